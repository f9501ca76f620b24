#!/usr/bin/env bash
# The whole test command: installs what is missing, builds and runs every test
# (layering and format checks, an ASan+UBSan build for all tests, then a ThreadSanitizer build for
# the concurrency tests, then the fuzz targets for a bounded time). Each stage prints how long it
# took, and each test stage the tests it skipped with their reasons (only what the machine itself
# cannot offer skips; a test that lacks what the install step provides, or root, fails).
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local started=$SECONDS
  "$@"
  echo "== stage '$*' took $((SECONDS - started)) s"
}

stage bash scripts/deps.sh test
stage bash scripts/check_layering.sh
stage bash scripts/check_format.sh
stage bash scripts/build_and_test.sh asan
stage bash scripts/build_and_test.sh tsan
FUZZ_SECONDS=${FUZZ_SECONDS:-60} stage bash scripts/build_and_test.sh fuzz
# Once more at the end, where it is seen: what the test stages skipped, and why.
echo "== tests skipped (asan and tsan stages)"
python3 scripts/skipped_tests.py build/asan build/tsan
