#!/usr/bin/env bash
# Builds one configuration and runs its tests.
# Usage: scripts/build_and_test.sh asan|tsan|release
#   asan    Debug with AddressSanitizer and UndefinedBehaviorSanitizer, every test
#   tsan    Debug with ThreadSanitizer, only the concurrency tests (suites named *Concurrency);
#           without the administration program (one GUI thread, no concurrency tests)
#   release optimised build with the benchmarks, every test
#   fuzz    clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer: builds the fuzz
#           targets only and runs each for FUZZ_SECONDS (default 300) from its seed folder
# The tests labelled gui (real windows of braskpanel) run afterwards, several at once, each on a
# private X server of its own (GUI_JOBS servers, default three per core, at most 16); every other
# test runs without a display. Under ctest a test that lacks what scripts/deps.sh test installs,
# or root, fails; the tests skipped because the machine cannot offer what they need are listed
# with their reasons at the end (also when a test failed).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-asan}
jobs=$(nproc)
common=(-G Ninja -DBRASK_WERROR=ON -DBRASK_BUILD_TESTS=ON)
case "$preset" in
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBRASK_REQUIRE_PANEL=ON) ;;
  tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread -DBRASK_BUILD_PANEL=OFF
              -DBRASK_CONCURRENCY_TESTS_ONLY=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_BENCH=ON -DBRASK_REQUIRE_PANEL=ON) ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DBRASK_BUILD_PANEL=OFF
              -DSANITIZE=address,undefined,fuzzer-no-link -DBRASK_BUILD_FUZZ=ON) ;;
  *) echo "unknown preset: $preset" >&2; exit 2 ;;
esac

build=build/$preset
cmake -S . -B "$build" "${common[@]}" "${args[@]}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [ "$preset" = fuzz ]; then
  # Target, seed folder (under tests/fixtures); each run starts from a copy of its seeds. The
  # targets are built together and run side by side, as many at once as there are cores, each
  # for FUZZ_SECONDS; a run's output goes to its log, printed when it ends.
  targets=("smtpserver/esmtp_session_fuzz smtpserver/fuzz_seeds"
    "classifiers/checksum_request_fuzz classifiers/checksum_fuzz_seeds"
    "mailformat/mime_parser_fuzz mailformat/mime_fuzz_seeds"
    "mailformat/tnef_decoder_fuzz mailformat/tnef_fuzz_seeds")
  names=()
  for entry in "${targets[@]}"; do
    read -r target seeds <<<"$entry"
    names+=("$(basename "$target")")
  done
  cmake --build "$build" -j "$jobs" --target "${names[@]}"
  mkdir -p "$build/fuzz-logs"
  failed=0
  running=()
  finish_one() {
    local pid=$1 name=$2 lines=12
    if ! wait "$pid"; then
      failed=1
      lines=80
      echo "fuzz target $name failed:" >&2
    fi
    tail -n "$lines" "$build/fuzz-logs/$name.log"
  }
  for entry in "${targets[@]}"; do
    read -r target seeds <<<"$entry"
    name=$(basename "$target")
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    cp -n tests/fixtures/"$seeds"/* "$corpus"/
    "$build/tests/$target" -max_total_time="${FUZZ_SECONDS:-300}" -max_len=8192 -timeout=60 \
      -rss_limit_mb=4096 -print_final_stats=1 "$corpus" >"$build/fuzz-logs/$name.log" 2>&1 &
    running+=("$! $name")
    if [ ${#running[@]} -ge "$jobs" ]; then
      finish_one ${running[0]}
      running=("${running[@]:1}")
    fi
  done
  for entry in "${running[@]}"; do
    finish_one $entry
  done
  exit "$failed"
fi

started=$SECONDS
cmake --build "$build" -j "$jobs"
echo "== $preset build took $((SECONDS - started)) s"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
filter=()
if [ "$preset" = tsan ]; then
  filter=(-R 'Concurrency$')
fi
# Each suite writes its results beside its binary (cmake/DiscoverSuites.cmake); those of an
# earlier run go first, so that the list of skipped tests is this run's.
find "$build" -type d -name test-results -prune -exec rm -rf {} +
skipped() {
  echo "== $preset: tests skipped"
  python3 scripts/skipped_tests.py "$build"
}
# Most tests spend their time waiting for peers, time-outs and child programs rather than
# computing, so twice as many run at once as there are cores.
started=$SECONDS
status=0
ctest --test-dir "$build" --output-on-failure -j "$((2 * jobs))" --timeout 600 -LE gui \
  "${filter[@]}" || status=$?
echo "== $preset tests took $((SECONDS - started)) s"
if [ "$status" != 0 ]; then
  skipped
  exit "$status"
fi

panel=$build/panel/braskpanel
if [ "$preset" != tsan ] && [ -x "$panel" ]; then
  # The administration program never links OpenSSL, not even through another library.
  if ldd "$panel" | grep -E 'lib(ssl|crypto)\.so'; then
    echo "braskpanel is linked against OpenSSL" >&2
    exit 1
  fi
  # The GUI tests mostly wait for windows and input, so several run at once, each on a private X
  # server of its own (tests/panel/run_on_display.sh picks a free one). LeakSanitizer ignores
  # what the toolkit's own libraries keep until the end; GLib allocates with malloc so that it
  # can see the rest.
  started=$SECONDS
  # A GUI test waits for windows about half its time: three per core keep the cores busy, at most
  # 16 at once (each holds a few hundred MB under the sanitizer).
  gui_jobs=$((3 * jobs > 16 ? 16 : 3 * jobs))
  gui_jobs=${GUI_JOBS:-$gui_jobs}
  slots=$(mktemp -d)
  servers=()
  displays=()
  stop_servers() {
    if [ ${#servers[@]} -gt 0 ]; then
      kill "${servers[@]}" 2>/dev/null || true
      wait "${servers[@]}" 2>/dev/null || true
    fi
    rm -rf "$slots"
  }
  trap stop_servers EXIT
  for ((i = 0; i < gui_jobs; i++)); do
    # -displayfd: the server picks a free display number and writes it to descriptor 3.
    mkfifo "$slots/display-$i"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$slots/display-$i" \
      >"$slots/xvfb-$i.log" 2>&1 &
    servers+=($!)
    number=
    read -r -t 30 number <"$slots/display-$i" || true
    if [ -z "$number" ]; then
      echo "Xvfb did not start:" >&2
      cat "$slots/xvfb-$i.log" >&2
      exit 1
    fi
    displays+=(":$number")
  done
  # The toolkit allocates and frees without pause: allocation stacks of five frames, no filling
  # of new blocks and a quarantine of 16 MB of freed blocks (a use after free is found while its
  # block is still held there) take about an eighth off these tests' time. Overflows and leaks are
  # found as before, with shorter allocation stacks in their reports.
  BRASK_X_DISPLAYS="${displays[*]}" BRASK_X_SLOTS=$slots \
    ASAN_OPTIONS=$ASAN_OPTIONS:malloc_context_size=5:max_malloc_fill_size=0:quarantine_size_mb=16 \
    LSAN_OPTIONS=suppressions=$PWD/tests/panel/lsan.supp G_SLICE=always-malloc \
    ctest --test-dir "$build" --output-on-failure -j "$gui_jobs" --timeout 1500 -L gui || status=$?
  echo "== $preset GUI tests took $((SECONDS - started)) s"
fi
skipped
exit "$status"
