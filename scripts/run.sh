#!/usr/bin/env bash
# Installs what is missing, builds braskgate and runs it in console mode.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
if ! grep -qs "add_executable(braskgate" gateway/CMakeLists.txt; then
  echo "braskgate arrives with the program entry; so far only its libraries build." >&2
  # Its own build folder: build/release (scripts/build_and_test.sh) builds the tests as well.
  cmake -S . -B build/gate -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_TESTS=OFF \
    -DBRASK_BUILD_PANEL=OFF >/dev/null
  cmake --build build/gate -j "$(nproc)"
  exit 0
fi
# Builds braskgate alone and starts it in console mode (Esc, Ctrl+C or SIGTERM stop it). Its
# program folder is BRASK_HOME when set, else the folder "run" at the top of the tree; the
# default configuration comes with the configuration set-up.
cmake -S . -B build/gate -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_TESTS=OFF \
  -DBRASK_BUILD_PANEL=OFF >/dev/null
cmake --build build/gate -j "$(nproc)" --target braskgate
export BRASK_HOME=${BRASK_HOME:-$PWD/run}
mkdir -p "$BRASK_HOME"
exec build/gate/gateway/braskgate "$@"
