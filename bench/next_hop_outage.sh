#!/usr/bin/env bash
# Short outages of the smart host and the internal server with the real braskgate on its
# registered retry delays: runs the whole-program test tests/integration/next_hop_outage_test.cpp
# at full size. 20 new messages a second in each direction for 5 minutes while both next hops are
# up 30 seconds and down 30 seconds (listener closed, open connections cut) in turn, then up.
# Prints, for each direction, the messages answered 250, delivered, missing and delivered twice,
# and the median and largest time from a message's 250 to its arrival. The test fails when a
# message is missing, arrives more than 90 seconds after its 250, or more doubles came than cut
# connections.
#
# Settings from the environment (defaults in brackets): BRASK_HOP_CYCLES (5), BRASK_HOP_UP
# (30), BRASK_HOP_DOWN (30), BRASK_HOP_RATE (20), BRASK_HOP_PROGRAM (another braskgate,
# such as an older build; default the one the test was built with), BUILD (build/release).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
export BRASK_HOP_CYCLES=${BRASK_HOP_CYCLES:-5}
export BRASK_HOP_UP=${BRASK_HOP_UP:-30}
export BRASK_HOP_DOWN=${BRASK_HOP_DOWN:-30}
export BRASK_HOP_RATE=${BRASK_HOP_RATE:-20}
cmake --build "$build" --target braskgate integration_tests -j 4 >/dev/null || exit 1
log=$(mktemp)
"$build"/tests/integration/integration_tests --gtest_filter='NextHopOutageTest.*' 2>&1 |
  tee "$log"
status=${PIPESTATUS[0]}
echo
grep '^figures' "$log"
rm -f "$log"
exit "$status"
