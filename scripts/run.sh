#!/usr/bin/env bash
# Installs what is missing, builds braskgate and runs it in console mode on a default configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
if [ ! -f gateway/CMakeLists.txt ]; then
  echo "braskgate arrives with the gateway core; so far only its libraries build." >&2
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release -j "$(nproc)"
  exit 0
fi
