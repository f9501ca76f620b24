#!/usr/bin/env bash
# The first failure of a large queue while another program keeps gigabytes unwritten on the
# spool's file system, at full size: runs the whole-program test
# tests/integration/dirty_disk_batch_test.cpp with QUEUED messages for the internal server and as
# many for an Internet host that is down (BRASK_DIRTY_QUEUED, 6000), once without the other writer
# and once with DIRTY_MB megabytes written without a sync just before each start (BRASK_DIRTY_MB,
# 3072), with a retry delay of BRASK_DIRTY_RETRY seconds (120: the states come due a minute after
# the failures, and a batch ends before the next round of its queue), and prints its figures:
#   batch_began_s   from the first failures to the first retry state written (half a retry delay)
#   batch_s         from there to the last of the retry states on disk
#   up_delivery_s   from the 250 of a message for an Internet destination that is up, sent when
#                   the batch began, to its arrival there
#   kill_to_end_s   from a SIGKILL in the middle of such a batch to the end of the process (the
#                   next start can run only then: it takes the program folder's lock)
# BRASK_DIRTY_GATE=<another braskgate> (an older build) measures that program instead; the test's
# own checks then tell what it does differently. The program folders lie below /tmp, which must be
# on the disk that is measured. Arguments go to the test program.
set -uo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DBRASK_WERROR=ON -DBRASK_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Release -DBRASK_BUILD_BENCH=ON -DBRASK_REQUIRE_PANEL=ON >/dev/null
cmake --build build/release --target braskgate integration_tests -j 4 >/dev/null || exit 1
export BRASK_DIRTY_QUEUED="${BRASK_DIRTY_QUEUED:-6000}"
export BRASK_DIRTY_RETRY="${BRASK_DIRTY_RETRY:-120}"
dirty="${BRASK_DIRTY_MB:-3072}"
status=0
for mb in 0 "$dirty"; do
  echo "== other writer: ${mb} MB unwritten, ${BRASK_DIRTY_QUEUED} messages per queue"
  sync
  BRASK_DIRTY_MB="$mb" build/release/tests/integration/integration_tests \
    --gtest_filter='DirtyDiskGateTest.*' "$@" |
    grep -E '^(dirty_mb|batch_|up_delivery|kill_to_end|\[  (FAILED|PASSED) )' || status=1
done
exit "$status"
