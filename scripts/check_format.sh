#!/usr/bin/env bash
# Checks that every C++ source and header follows .clang-format. Generated files (a "generated"
# note with "do not edit" in their first lines) are left as their generators write them.
# Usage: scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
files=()
while IFS= read -r f; do
  if head -n 3 "$f" | grep -qi 'generated' && head -n 3 "$f" | grep -qi 'do not edit'; then
    continue
  fi
  files+=("$f")
done < <(git ls-files '*.h' '*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2> "$log"; then
  grep -E '^[^ ].*(warning|error):' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "run: bash scripts/check_format.sh --fix"
  exit 1
fi
