// MergePriority: see queue_priority.h.
#include "delivery/queue_priority.h"

#include <algorithm>

namespace brask {

namespace {
constexpr uint32_t kHighestPriority = 1;
constexpr uint32_t kLowestPriority = 5;
} // namespace

uint32_t MergePriority(uint32_t queuePriority, uint32_t headerPriority) {
  if (queuePriority == kHighestPriority || headerPriority == kHighestPriority) {
    return kHighestPriority;
  }
  // Tested before the minimum below, which would otherwise let a normal priority hide an explicit
  // lowest one: 3 and 5 give 5.
  if (queuePriority == kLowestPriority || headerPriority == kLowestPriority) {
    return kLowestPriority;
  }
  // Values outside 1 to 5 are not clamped.
  return std::min(queuePriority, headerPriority);
}

} // namespace brask
