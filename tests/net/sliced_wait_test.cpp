// The slicing of long waits and the run-flag test between slices, without real waiting.
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/sliced_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace brask {
namespace {

// Each test starts and ends with the process-wide run flag set, because the tests here clear it
// and a flag left cleared would stop the waits of whatever runs next in the same process.
class SlicedWaitTest : public ::testing::Test {
protected:
  void SetUp() override { SetRunning(true); }

  void TearDown() override { SetRunning(true); }
};

TEST_F(SlicedWaitTest, SlicesAndResults) {
  struct Case {
    const char* label;
    // The result of each slice in turn (kStatusTimeout: nothing ready).
    std::vector<int> results;
    // The lengths the check must be handed, in order: 25000 ms gives 10000, 10000 and the
    // remaining 5000.
    std::vector<uint32_t> wantSlices;
    uint32_t timeout;
    // The slice that clears the run flag, 0 for none.
    uint32_t clearRunFlagInSlice;
    int want;
  };

  const Case cases[] = {
      {"25 s in three slices, then time-out", {7, 7, 7}, {10000, 10000, 5000}, 25000, 0, 7},
      {"run flag cleared in the second slice", {7, 7, 7}, {10000, 10000}, 25000, 2, 1},
      {"ready in the second slice", {7, 0}, {10000, 10000}, 25000, 0, 0},
      {"a failing check ends the wait", {10038}, {10000}, 30000, 0, 10038},
      {"time-out 0 checks once", {7}, {0}, 0, 0, 7},
      {"exactly one slice", {7}, {10000}, 10000, 0, 7},
      {"just over one slice", {7, 7}, {10000, 1}, 10001, 0, 7},
      {"largest time-out keeps slicing", {7, 7, 0}, {10000, 10000, 10000}, 0xFFFFFFFFu, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case that clears the flag leaves it cleared, and the next case would then stop before
    // its first slice.
    SetRunning(true);
    std::vector<uint32_t> slices;
    const int got = RunSlicedWait(c.timeout, false, [&](uint32_t slice) {
      slices.push_back(slice);
      // The slice is already recorded, so the size is its number counted from 1 and a 0 in the
      // table never matches.
      if (slices.size() == size_t{c.clearRunFlagInSlice}) {
        SetRunning(false);
      }
      // A slice beyond the script reports ready, so a wait that runs too long ends and fails the
      // comparison of slices instead of going on, which matters most for the 0xFFFFFFFF time-out.
      return slices.size() <= c.results.size() ? c.results[slices.size() - 1] : 0;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(slices, c.wantSlices);
  }
}

TEST_F(SlicedWaitTest, StoppedBeforeTheFirstSliceChecksNothing) {
  SetRunning(false);
  int checks = 0;
  EXPECT_EQ(RunSlicedWait(5000, false,
                          [&](uint32_t) {
                            ++checks;
                            return 0;
                          }),
            kStatusStopping);
  EXPECT_EQ(checks, 0);
}

TEST_F(SlicedWaitTest, YieldsBeforeEverySliceOnlyWhenAsked) {
  for (bool yieldFirst : {false, true}) {
    SCOPED_TRACE(yieldFirst ? "yielding" : "not yielding");
    ManualTicks ticks;
    TickSourceOverride use(ticks);
    EXPECT_EQ(RunSlicedWait(20000, yieldFirst, [](uint32_t) { return kStatusTimeout; }),
              kStatusTimeout);
    // 20000 ms make two slices of 10000, with one yield before each.
    EXPECT_EQ(ticks.Pauses(), yieldFirst ? 2u : 0u);
    EXPECT_EQ(ticks.Now(), 0u) << "a yield is a pause of 0 ms";
  }
}

} // namespace
} // namespace brask
