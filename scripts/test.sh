#!/usr/bin/env bash
# The whole test command: installs what is missing, builds and runs every test
# (layering and format checks, an ASan+UBSan build for all tests, then a ThreadSanitizer build for
# the concurrency tests, then the fuzz targets for a bounded time).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
bash scripts/check_layering.sh
bash scripts/check_format.sh
bash scripts/build_and_test.sh asan
bash scripts/build_and_test.sh tsan
FUZZ_SECONDS=${FUZZ_SECONDS:-120} bash scripts/build_and_test.sh fuzz
