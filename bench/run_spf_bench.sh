#!/usr/bin/env bash
# Runs the SPF benchmark (bench/spf_check_bench.cpp) against libspf2: installs libspf2-dev and
# dnsmasq when missing, builds the benchmark in the release build and runs it. Needs root: the
# benchmark makes its own network and mount namespace. Arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for p in libspf2-dev dnsmasq-base; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build/release -G Ninja -DBRASK_WERROR=ON -DBRASK_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_BENCH=ON -DBRASK_REQUIRE_PANEL=ON >/dev/null
cmake --build build/release --target spf_check_bench -j 4
build/release/bench/spf_check_bench "$@"
