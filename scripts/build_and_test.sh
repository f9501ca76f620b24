#!/usr/bin/env bash
# Builds one configuration and runs its tests.
# Usage: scripts/build_and_test.sh asan|tsan|release
#   asan    Debug with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   tsan    Debug with ThreadSanitizer, only the concurrency tests (suites named *Concurrency)
#   release optimised build with the benchmarks, every test
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-asan}
jobs=$(nproc)
common=(-G Ninja -DBRASK_WERROR=ON -DBRASK_BUILD_TESTS=ON)
case "$preset" in
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined) ;;
  tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_BENCH=ON) ;;
  *) echo "unknown preset: $preset" >&2; exit 2 ;;
esac

build=build/$preset
cmake -S . -B "$build" "${common[@]}" "${args[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
filter=()
if [ "$preset" = tsan ]; then
  filter=(-R 'Concurrency\.')
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "${filter[@]}"
