// Transfer rates, priority steps, enhanced status code shapes and size limits.
#include "foundation/gateway_utils.h"
#include "foundation/platform/process_info.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace brask {
namespace {

// Pins the edges of small helpers by tables of inputs and wanted results, and runs the rate
// functions on temporary files under /tmp as well. The tests share no state. In the tables the
// trace names the row and the expectations go on after a failure, so one bad row does not hide the
// next.
TEST(GatewayUtils, TransferRate) {
  struct Case {
    const char* label;
    uint64_t size;
    uint32_t start;
    uint32_t now;
    uint32_t want;
  };

  // In the wrapped row the start lies 1000 ticks before zero, so 3000 ticks have passed. The
  // result counts one fewer, 2999, which is 2 whole seconds, and 3000 / 2 gives 1500 instead of
  // 1000.
  const Case cases[] = {
      {"2.5 seconds count as 2", 5000000, 1000, 3500, 2500000},
      {"under a second counts as one", 5000000, 1000, 1800, 5000000},
      {"empty file", 0, 1000, 9000, 0},
      {"wrapped tick counter, one lower", 3000, 0xFFFFFC18u, 2000, 1500},
      {"only the low 32 bits of the size", (uint64_t{1} << 32) + 10, 0, 500, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TransferRateOfSize(c.size, c.start, c.now), c.want);
  }
}

TEST(GatewayUtils, TransferRateOfAFile) {
  char pattern[] = "/tmp/brask-rate-XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  DiskFile file{SharedString(pattern)};
  ASSERT_TRUE(file.Open(kFileModeRead));
  EXPECT_EQ(TransferRate(file, TickCount()), 10u) << "under a second counts as one";
  // Five seconds back gives 10 / 5 = 2, which holds until a sixth full second has passed.
  EXPECT_EQ(TransferRate(file, TickCount() - 5000), 2u);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(TransferRateOfPath(SharedString(pattern), TickCount() - 2000), 5u);
  unlink(pattern);
  EXPECT_EQ(TransferRateOfPath(SharedString(pattern), TickCount()), 0u) << "a missing file";
  char emptyPattern[] = "/tmp/brask-rate-XXXXXX";
  const int empty = mkstemp(emptyPattern);
  ASSERT_GE(empty, 0);
  close(empty);
  EXPECT_EQ(TransferRateOfPath(SharedString(emptyPattern), TickCount()), 0u) << "an empty file";
  unlink(emptyPattern);
}

TEST(GatewayUtils, PrioritySteps) {
  // A larger number is a lower priority: lowering stops at 5, raising stops at 1, and 0 stays 0.
  EXPECT_EQ(LowerPriority(5), 5);
  EXPECT_EQ(LowerPriority(3), 4);
  EXPECT_EQ(RaisePriority(1), 1);
  EXPECT_EQ(RaisePriority(0), 0);
  EXPECT_EQ(RaisePriority(4), 3);
}

TEST(GatewayUtils, EnhancedStatusCodeShape) {
  struct Case {
    const char* text;
    bool want;
  };

  // A two-digit middle part is refused while a two-digit last part passes, and text may follow
  // after a space.
  const Case cases[] = {{"5.1.1", true},   {"4.7.0 greylisted", true},
                        {"2.0.0", true},   {"5.1.10", true},
                        {"5.10.1", false}, {"550 5.1.1", false},
                        {"3.0.0", false},  {"5.1.", false},
                        {"", false},       {"5x1.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsEnhancedStatusCode(TextSlice::FromCString(c.text)), c.want);
  }
}

TEST(GatewayUtils, SplitOffPort) {
  struct Case {
    const char* text;
    const char* wantText;
    int32_t want;
  };

  // The text is cut at the first colon and the number ends at the next one; a missing number and 0
  // both come back as 1.
  const Case cases[] = {{"zone.example:3", "zone.example", 3},
                        {"zone.example:0", "zone.example", 1},
                        {"zone.example", "zone.example", 1},
                        {"zone.example:", "zone.example", 1},
                        {"a:2:5", "a", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SharedString text = c.text;
    EXPECT_EQ(SplitOffPort(text), c.want);
    EXPECT_STREQ(text.CStr(), c.wantText);
  }
}

TEST(GatewayUtils, SizeLimits) {
  // A second value of 5000 governs over the 1000, a second value of 0 leaves the first in force,
  // and two zeros mean no limit. A size equal to the limit passes.
  EXPECT_TRUE(ExceedsSizeLimit(1000, 0, 1001));
  EXPECT_FALSE(ExceedsSizeLimit(1000, 0, 1000));
  EXPECT_FALSE(ExceedsSizeLimit(1000, 5000, 1001));
  EXPECT_TRUE(ExceedsSizeLimit(1000, 5000, 5001));
  EXPECT_FALSE(ExceedsSizeLimit(0, 0, 0xFFFFFFFFu));
  EXPECT_FALSE(ExceedsSizeLimit(1000, 0, 0));
}

} // namespace
} // namespace brask
