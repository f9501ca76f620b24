// Helpers shared by the line and file transfers.
#include "net/transfer_private.h"

#include "foundation/date_time.h"
#include "foundation/process_state.h"

namespace brask {

uint32_t RemainingMs(uint32_t startTick, uint32_t totalMs) {
  const uint32_t elapsed = TicksElapsed(startTick, TicksNow());
  return elapsed >= totalMs ? 0 : totalMs - elapsed;
}

} // namespace brask
