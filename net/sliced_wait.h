// The sliced wait on which every time-out of the network layer rests: a wait of any length is a
// series of readiness checks of at most 10 seconds, and the run flag is read before each one, so
// a stop request ends any wait within one slice.
//
// May be called from any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace brask {

// The longest single readiness check.
constexpr uint32_t kWaitSliceMilliseconds = 10000;

// One readiness check of at most the given milliseconds: 0 when ready, kStatusTimeout when
// nothing became ready, any other code to end the wait with.
using WaitSliceFunction = std::function<int(uint32_t milliseconds)>;

// Waits up to timeoutMs in slices of at most kWaitSliceMilliseconds: while the run flag is set,
// yields once when yieldFirst is set (a TLS session may finish its work meanwhile), then runs
// waitSlice with the smaller of the remaining time and one slice. Returns 0 when it reports ready,
// its code when it fails, kStatusTimeout when the whole time-out passed (a time-out of 0 makes one
// check), kStatusStopping as soon as the run flag is found cleared.
[[nodiscard]] int RunSlicedWait(uint32_t timeoutMs, bool yieldFirst,
                                const WaitSliceFunction& waitSlice);

// Pauses for milliseconds through the tick source in slices of at most sliceMs, ending as soon
// as the run flag is cleared or no more than 1 ms is left. True when the run flag is still set
// afterwards.
bool PauseWhileRunning(uint32_t milliseconds, uint32_t sliceMs);

} // namespace brask
