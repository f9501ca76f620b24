#!/usr/bin/env bash
# Runs one GUI test program on a private X server of its own for its whole run, so that several
# GUI tests can run side by side without sharing pointer, keyboard focus or windows.
#
# scripts/build_and_test.sh starts the servers and names them in BRASK_X_DISPLAYS (":N :M ..."),
# with BRASK_X_SLOTS naming a folder for the lock files. A test takes the first display whose lock
# it can get and holds the lock (an inherited descriptor) until it ends. Without BRASK_X_DISPLAYS
# (the discovery of the test names at build time, or a developer running the tests under
# xvfb-run by hand) the program runs as it is, on whatever DISPLAY says.
set -u

if [ -z "${BRASK_X_DISPLAYS:-}" ] || [ -z "${BRASK_X_SLOTS:-}" ]; then
  exec "$@"
fi

displays=($BRASK_X_DISPLAYS)
while true; do
  for display in "${displays[@]}"; do
    exec {slot}>"$BRASK_X_SLOTS/${display#:}.lock"
    if flock -n "$slot"; then
      export DISPLAY=$display
      exec "$@"
    fi
    exec {slot}>&-
  done
  # More tests than servers (a ctest -j above the count): wait for one to come free.
  sleep 0.2
done
