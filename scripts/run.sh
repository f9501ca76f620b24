#!/usr/bin/env bash
# Installs what is missing, builds braskgate alone and starts it in console mode (Esc, Ctrl+C or
# SIGTERM stop it). Its program folder is BRASK_HOME when set, else the folder "run" at the top of
# the tree; a folder without "brask.ini" gets the ready default configuration
# (gateway/program/brask.ini: everything on 127.0.0.1), readable by its owner only.
# JOBS is the number of compile jobs the build runs at once (default: one per core), e.g.
#   JOBS=2 bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/run.sh: JOBS must be a whole number of at least 1, not \"$jobs\"" >&2
  exit 2
fi
bash scripts/deps.sh build
# Its own build folder: build/release (scripts/build_and_test.sh) builds the tests as well.
cmake -S . -B build/gate -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_TESTS=OFF \
  -DBRASK_BUILD_PANEL=OFF >/dev/null
cmake --build build/gate -j "$jobs" --target braskgate
export BRASK_HOME=${BRASK_HOME:-$PWD/run}
mkdir -p "$BRASK_HOME"
if [ ! -e "$BRASK_HOME/brask.ini" ]; then
  install -m 0600 gateway/program/brask.ini "$BRASK_HOME/brask.ini"
fi
exec build/gate/gateway/braskgate "$@"
