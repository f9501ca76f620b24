// Helpers shared by the line and file transfers.
#include "net/transfer_private.h"

#include "foundation/date_time.h"
#include "foundation/process_state.h"

#include <algorithm>
#include <climits>

namespace brask {

void PauseWhileRunning(uint32_t milliseconds, uint32_t sliceMs) {
  uint32_t left = milliseconds;
  while (left > 1 && IsRunning()) {
    const uint32_t slice = std::min(left, sliceMs);
    PauseTicks(slice);
    left -= slice;
  }
}

uint32_t RemainingMs(uint32_t startTick, uint32_t totalMs) {
  const uint32_t elapsed = TicksElapsed(startTick, TicksNow());
  return elapsed >= totalMs ? 0 : totalMs - elapsed;
}

void AppendGrowing(SharedString& text, const char* bytes, int32_t n) {
  const int64_t needed = static_cast<int64_t>(text.Length()) + n;
  if (needed >= text.Capacity()) {
    const int64_t doubled = 2 * static_cast<int64_t>(text.Capacity());
    text.Reserve(static_cast<int32_t>(std::min<int64_t>(std::max(needed, doubled), INT_MAX - 64)));
  }
  text.Append(bytes, n);
}

} // namespace brask
