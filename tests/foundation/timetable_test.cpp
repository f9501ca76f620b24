// Timetable entries from setting texts and the due test on a fixed clock.
#include "foundation/timetable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brask {
namespace {

using Day = CalendarDate;
using At = TimeOfDay;

// Each row goes in by two ways: FromTexts, which hands back the parsed fields even of an unusable
// entry, and AddEntry, which keeps only a usable one.
TEST(Timetable, EntriesFromTexts) {
  struct Case {
    const char* label;
    const char* days;
    const char* start;
    const char* stop;
    // The character at position i, counted from 0, sets bit i + 1 when it is a capital X;
    // characters past the seventh are ignored. So " XXXXX " sets bits 2 to 6, which is 0x7C, and
    // "X-----X" sets bits 1 and 7, which is 0x82.
    uint32_t wantDays;
    // Seconds since midnight in whole minutes: "10:30:59" gives 10 * 3600 + 30 * 60 = 37800. A
    // text that does not read gives 0.
    uint32_t wantStart;
    uint32_t wantStop;
    // Usable takes at least one day and a start not after the stop. A stop of "24:00" reads as 0,
    // so it passes with start 00:00 but fails with 08:00, as 28800 > 0.
    bool wantUsable;
  } cases[] = {
      {"every day", "XXXXXXX", "00:00", "23:59", 0xFE, 0, 86340, true},
      {"working days", " XXXXX ", "08:00", "18:00", 0x7C, 28800, 64800, true},
      {"weekend", "X-----X", "00:00", "23:59", 0x82, 0, 86340, true},
      {"lower-case x sets nothing", "xxxxxxx", "00:00", "23:59", 0, 0, 86340, false},
      {"short days text", "X", "00:00", "12:00", 0x02, 0, 43200, true},
      {"long days text", "XXXXXXXX", "00:00", "12:00", 0xFE, 0, 43200, true},
      {"one-digit hour reads as 07:00", "XXXXXXX", "7:30", "12:00", 0xFE, 25200, 43200, true},
      {"seconds are cut off", "XXXXXXX", "10:00:30", "10:30:59", 0xFE, 36000, 37800, true},
      {"stop 24:00 does not read", "XXXXXXX", "00:00", "24:00", 0xFE, 0, 0, true},
      {"start after stop", "XXXXXXX", "08:00", "24:00", 0xFE, 28800, 0, false},
      {"start equals stop", "XXXXXXX", "10:00", "10:00", 0xFE, 36000, 36000, true},
      {"unreadable texts", "XXXXXXX", "ab", "", 0xFE, 0, 0, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TimetableEntry entry = TimetableEntry::FromTexts(c.days, c.start, c.stop, 60);
    EXPECT_EQ(entry.days, c.wantDays);
    EXPECT_EQ(entry.start, c.wantStart);
    EXPECT_EQ(entry.stop, c.wantStop);
    EXPECT_EQ(entry.every, 60u);
    EXPECT_EQ(entry.IsUsable(), c.wantUsable);
    Timetable table;
    table.AddEntry(c.days, c.start, c.stop, 60);
    EXPECT_EQ(table.EntryCount(), c.wantUsable ? 1u : 0u);
  }
}

// Working days 08:00-18:00 every 900 seconds and the weekend 00:00-23:59 every 3600 seconds,
// sharing one last run; 2026-12-07 is a Monday.
TEST(Timetable, DueOnAFixedClock) {
  FixedClock clock;
  ClockOverride use(clock);
  Timetable table;
  table.AddEntry(" XXXXX ", "08:00", "18:00", 900);
  table.AddEntry("X     X", "00:00", "23:59", 3600);
  // The stop is exclusive, so a window whose start equals its stop holds no second at all.
  table.AddEntry("XXXXXXX", "10:00", "10:00", 0); // kept, never matches
  ASSERT_EQ(table.EntryCount(), 3u);

  // The rows share one table and depend on their order: a row with markRun moves the last run that
  // later rows are measured from. After the run at 08:00:00, 08:14:59 is 899 seconds on and too
  // early, 08:15:00 is 900 and due.
  struct Step {
    const char* label;
    CalendarDate date;
    TimeOfDay time;
    bool markRun; // after the test
    bool wantDue;
  } steps[] = {
      {"Monday before the window", Day::Of(2026, 12, 7), At::Of(7, 59, 59), false, false},
      {"Monday window opens, never ran", Day::Of(2026, 12, 7), At::Of(8, 0, 0), true, true},
      {"one second before the interval", Day::Of(2026, 12, 7), At::Of(8, 14, 59), false, false},
      {"interval passed", Day::Of(2026, 12, 7), At::Of(8, 15, 0), false, true},
      {"stop is exclusive", Day::Of(2026, 12, 7), At::Of(18, 0, 0), false, false},
      {"last second of the window", Day::Of(2026, 12, 7), At::Of(17, 59, 59), true, true},
      {"Monday evening", Day::Of(2026, 12, 7), At::Of(20, 0, 0), false, false},
      {"Friday night run triggered early", Day::Of(2026, 12, 11), At::Of(23, 30, 0), true, false},
      {"Saturday waits for the Friday run", Day::Of(2026, 12, 12), At::Of(0, 0, 0), false, false},
      {"Saturday an hour after it", Day::Of(2026, 12, 12), At::Of(0, 30, 0), false, true},
      {"Saturday noon", Day::Of(2026, 12, 12), At::Of(12, 0, 0), true, true},
      {"weekend interval not yet passed", Day::Of(2026, 12, 12), At::Of(12, 59, 59), false, false},
      {"weekend interval passed", Day::Of(2026, 12, 12), At::Of(13, 0, 0), false, true},
      {"last minute is outside 00:00-23:59", Day::Of(2026, 12, 12), At::Of(23, 59, 0), false,
       false},
      {"Sunday midnight", Day::Of(2026, 12, 13), At::Of(0, 0, 0), true, true},
      {"Sunday 00:30 within the interval", Day::Of(2026, 12, 13), At::Of(0, 30, 0), false, false},
  };

  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    clock.SetLocal(s.date, s.time);
    EXPECT_EQ(table.IsDue(), s.wantDue);
    // A run is marked whether or not it was due. Friday 23:30 lies in no window, yet it counts:
    // Saturday 00:00 is only 1800 seconds later and waits, 00:30 is 3600 and due.
    if (s.markRun) {
      table.MarkRun();
      // The last run is a single stamp of date and time together, which lets an interval carry on
      // over midnight.
      EXPECT_EQ(table.LastRun(), (DateTime{s.date, s.time}.ToStampSeconds()));
      EXPECT_FALSE(table.IsDue());
    }
  }
}

TEST(Timetable, MarkRunRightAfterSetupWaitsOneInterval) {
  FixedClock clock(Day::Of(2026, 12, 8), At::Of(10, 0, 0));
  ClockOverride use(clock);
  Timetable table;
  EXPECT_FALSE(table.IsDue()); // no entries
  table.AddEntry("XXXXXXX", "00:00", "23:59", 300);
  // With no run marked yet there is no interval to wait for, so being inside the window is enough.
  EXPECT_TRUE(table.IsDue());
  table.MarkRun();
  // 299 seconds after the mark; the one second added below completes the 300.
  clock.SetLocal(Day::Of(2026, 12, 8), At::Of(10, 4, 59));
  EXPECT_FALSE(table.IsDue());
  clock.Advance(1);
  EXPECT_TRUE(table.IsDue());
}

// The owner tests and counts the entries while another thread adds entries and marks runs.
TEST(TimetableConcurrency, TestAndMarkFromTwoThreads) {
  FixedClock clock(Day::Of(2026, 12, 8), At::Of(10, 0, 0));
  ClockOverride use(clock);
  Timetable table;
  table.AddEntry("XXXXXXX", "00:00", "23:59", 10);
  std::atomic<bool> done{false};
  std::thread marker([&] {
    for (int i = 0; i < 2000; ++i) {
      table.MarkRun();
      clock.Advance(1);
      // True for i = 0, 100, ... 1900, so 20 entries join the one added before the thread started:
      // 21 in the end.
      if (i % 100 == 0) {
        table.AddEntry("XXXXXXX", "00:00", "23:59", 5);
      }
    }
    done.store(true);
  });
  uint32_t entries = 1;
  bool grewOnly = true;
  // What IsDue answers here depends on how the threads interleave, so its result is dropped; only
  // the entry count can be checked during the run.
  while (!done.load()) {
    (void)table.IsDue();
    uint32_t now = table.EntryCount();
    grewOnly = grewOnly && now >= entries && now <= 21;
    entries = now;
  }
  // The join comes before the final count and before the locals that the thread uses by reference
  // go away.
  marker.join();
  EXPECT_TRUE(grewOnly);
  EXPECT_EQ(table.EntryCount(), 21u);
}

} // namespace
} // namespace brask
