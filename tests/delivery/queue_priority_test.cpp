// MergePriority: an explicit highest priority beats an explicit lowest one; between the middle
// values the higher priority (smaller number) wins; the order of the two does not matter.
#include "delivery/queue_priority.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

TEST(QueuePriority, MergePriority) {
  struct Case {
    uint32_t a;
    uint32_t b;
    uint32_t want;
  };

  const Case cases[] = {
      {5, 1, 1}, {1, 5, 1}, {2, 5, 5}, {5, 2, 5}, {4, 2, 2}, {2, 4, 2}, {3, 3, 3},
      {1, 1, 1}, {5, 5, 5}, {3, 4, 3}, {4, 3, 3}, {1, 3, 1}, {3, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MergePriority(" << c.a << ", " << c.b << ")");
    EXPECT_EQ(MergePriority(c.a, c.b), c.want);
  }
}

} // namespace
} // namespace brask
