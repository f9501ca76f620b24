// Sliced waits with the run-flag test between slices.
#include "net/sliced_wait.h"

#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"

#include <algorithm>

namespace brask {

// Both waits count down the slices they hand out rather than reading a clock, so time spent
// between slices lengthens the total.
int RunSlicedWait(uint32_t timeoutMs, bool yieldFirst, const WaitSliceFunction& waitSlice) {
  uint32_t remaining = timeoutMs;
  while (IsRunning()) {
    if (yieldFirst) {
      PauseTicks(0);
    }
    const uint32_t slice = std::min(remaining, kWaitSliceMilliseconds);
    const int code = waitSlice(slice);
    if (code != kStatusTimeout) {
      return code;
    }
    // A slice never exceeds remaining, so this unsigned subtraction cannot wrap: 25000 runs as
    // 10000, 10000 and 5000.
    remaining -= slice;
    if (remaining == 0) {
      return kStatusTimeout;
    }
  }
  return kStatusStopping;
}

bool PauseWhileRunning(uint32_t milliseconds, uint32_t sliceMs) {
  uint32_t left = milliseconds;
  while (left > 1 && IsRunning()) {
    // sliceMs must be above 0; otherwise left never shrinks and the loop runs until a stop.
    const uint32_t slice = std::min(left, sliceMs);
    PauseTicks(slice);
    left -= slice;
  }
  return IsRunning();
}

} // namespace brask
