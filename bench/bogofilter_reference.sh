#!/usr/bin/env bash
# The reference of bayes_score_bench: Debian's packaged bogofilter, trained on the same half of
# the corpus in a word list of its own (a temporary folder), then run in bulk mode over the same
# test files. Installs the package when it is missing.
# Usage: bench/bogofilter_reference.sh TRAIN_LIST TEST_LIST
#   TRAIN_LIST  a file naming one training message per line ("ham-*" wanted, "spam-*" spam)
#   TEST_LIST   a file naming one message to rate per line
# Prints the CPU seconds (user + system) per rated message; prints nothing and fails when
# bogofilter cannot be run.
set -euo pipefail
[ $# -eq 2 ] || exit 2
if ! command -v bogofilter >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends bogofilter \
    >/dev/null 2>&1 || exit 1
fi
words=$(mktemp -d /tmp/brask-bogofilter-XXXXXX)
trap 'rm -rf "$words"' EXIT
grep '/ham-' "$1" | xargs bogofilter -d "$words" -n -B >/dev/null
grep '/spam-' "$1" | xargs bogofilter -d "$words" -s -B >/dev/null
python3 - "$words" "$2" <<'PY'
import resource
import subprocess
import sys

words, listing = sys.argv[1], sys.argv[2]
files = [line.strip() for line in open(listing) if line.strip()]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run(["bogofilter", "-d", words, "-T", "-B"] + files, check=True,
               stdout=subprocess.DEVNULL)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print(f"{cpu / len(files):.9f}")
PY
