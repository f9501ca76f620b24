#!/usr/bin/env bash
# Checks that every C++ source and header follows .clang-format. Generated files (a "generated"
# note with "do not edit" in their first lines) are left as their generators write them.
# Usage: scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
# The files to check, NUL-separated: those git tracks, less the generated ones (one process reads
# the first three lines of each).
list=$(mktemp)
log=$(mktemp)
trap 'rm -f "$list" "$log"' EXIT
git ls-files -z '*.h' '*.cpp' | python3 -c '
import sys
for name in sys.stdin.buffer.read().split(b"\0"):
    if not name:
        continue
    with open(name, "rb") as f:
        head = b"".join(f.readline() for _ in range(3)).lower()
    if b"generated" in head and b"do not edit" in head:
        continue
    sys.stdout.buffer.write(name + b"\0")
' >"$list"
[ -s "$list" ] || exit 0
# Files in groups of 40, as many clang-formats at once as there are cores.
if [ "${1:-}" = --fix ]; then
  xargs -0 -n 40 -P "$(nproc)" clang-format -i <"$list"
  exit 0
fi
if ! xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror <"$list" 2>"$log"; then
  grep -E '^[^ ].*(warning|error):' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "run: bash scripts/check_format.sh --fix"
  exit 1
fi
