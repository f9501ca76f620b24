// The priority-ordered waiting lists of received messages.
#include "pipeline/waiting_list.h"

#include "foundation/lock.h"

#include <cstdint>

namespace brask {

void EnqueueByPriority(SpoolMessageArray& list, const SpoolMessage& message) {
  const auto priority = static_cast<uint32_t>(message.priority);
  LockGuard guard(list);
  const SpoolMessage* last = list.Last();
  // The list is sorted, so when its last item has the same priority nothing lower can follow, and
  // appending keeps the order of arrival.
  if (priority == 5 || last == nullptr || static_cast<uint32_t>(last->priority) == priority) {
    list.Append(message);
    return;
  }
  const uint32_t count = list.Count();
  // With priorities 1, 3, 3, 5 waiting, a new 3 stops at position 4 and goes in before the 5.
  for (uint32_t position = 1; position <= count; ++position) {
    if (static_cast<uint32_t>(list.At(position)->priority) > priority) {
      list.InsertAt(position, message);
      return;
    }
  }
  list.Append(message);
}

bool TakeFirstMessage(SpoolMessageArray& list, SpoolMessage& messageOut) {
  if (list.Count() == 0) {
    return false;
  }
  LockGuard guard(list);
  // Another thread may have taken the last item since the unlocked count, and First would then
  // have nothing to give.
  if (list.Count() == 0) {
    return false;
  }
  messageOut.Assign(*list.First());
  list.RemoveAt(1);
  return true;
}

} // namespace brask
