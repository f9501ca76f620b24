// Tests of the daily log files on a fixed clock: line forms on file and screen, day rollover,
// purge walk, encodings (the UTF-8 files checked by python3), write cache, idle close, collected
// lines, and many threads logging at once.
#include "foundation/console_screen.h"
#include "foundation/daily_log_file.h"
#include "foundation/log.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/umask_override.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// A fresh program folder and a clock standing at 2026-12-12 23:59:58.
class DailyLogFileTest : public TempHomeTest {
protected:
  // The file of one day: "261212" gives KQ261212.LOG.
  std::string Day(const char* yymmdd) { return ReadFile("KQ" + std::string(yymmdd) + ".LOG"); }

  // The file without a date, which receives the same lines as the day file but starts empty when a
  // new day file is begun.
  std::string Current() { return ReadFile("KQ.LOG"); }

  // Two seconds before midnight, so that a small step of the clock reaches the next day. It must
  // be declared before the override that refers to it.
  FixedClock clock_{CalendarDate{.year = 2026, .month = 12, .day = 12},
                    TimeOfDay{.hour = 23, .minute = 59, .second = 58}};
  ClockOverride clockOverride_{clock_};
};

TEST_F(DailyLogFileTest, FileAndScreenLines) {
  std::string bytes;
  ConsoleScreen screen(false, 30, 6, [&](const std::string& b) { bytes += b; });
  ConsoleWindow window;
  // The window fills the 30 x 6 screen, so the frame leaves 4 rows of 28 characters.
  window.Create(screen, 0, 0, 5, 29);
  DailyLogFile log;
  // The first flag turns on the screen lines and the second the files; the number after the folder
  // is the age in days at which Purge deletes a day file.
  log.Configure(true, true, &window, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  log.WriteLine("first line", true);
  log.WriteLine("continued\twith a tab", false);
  log.WriteLine("a screen line longer than the box is cut", true);

  // The prefix is 18 characters: 8 for the date, 8 for the time and two blanks. A line written
  // with false gets 18 blanks instead, so that its text lines up, and the tab becomes one blank.
  const std::string want = "26-12-12 23:59:58 first line\r\n"
                           "                  continued with a tab\r\n"
                           "26-12-12 23:59:58 a screen line longer than the box is cut\r\n";
  EXPECT_EQ(Day("261212"), want);
  EXPECT_EQ(Current(), want);

  struct Row {
    int16_t row;
    const char16_t* want;
  };

  // On the screen the prefix is only "23:59 ", 6 characters, which leaves 22 of the 28 for the
  // text: the third line is cut after the "t" of "than", while the files keep it whole.
  const Row rows[] = {
      {1, u"\u2502"
          u"23:59 first line            \u2502"},
      {2, u"\u2502"
          u"      continued with a tab  \u2502"},
      {3, u"\u2502"
          u"23:59 a screen line longer t\u2502"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.row);
    EXPECT_TRUE(screen.RowText(row.row) == WideString(row.want));
  }
}

TEST_F(DailyLogFileTest, WithoutTerminalScreenLinesGoToStandardOutput) {
  if (isatty(STDOUT_FILENO) == 1) {
    BRASK_CANNOT_RUN(kMachineLacks) << "standard output is a terminal here";
  }
  DailyLogFile log;
  log.Configure(true, false, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  testing::internal::CaptureStdout();
  // The literal is split because e is a hexadecimal digit and would otherwise be read as part of
  // the \xDF escape.
  log.WriteLine("Gr\xFC\xDF"
                "e",
                true);
  // Standard output gets UTF-8 and a bare line feed, although the files are set to Windows-1252,
  // which end their lines with CR LF.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "23:59 Grüße\n");
  EXPECT_FALSE(fs::exists(dir_ / "KQ.LOG"));
}

// The time prefixes of the files and of standard output follow the clock line by line: lines of
// one second share them, and a change of any field (also one that keeps the seconds) shows.
TEST_F(DailyLogFileTest, PrefixesFollowTheClockLineByLine) {
  if (isatty(STDOUT_FILENO) == 1) {
    BRASK_CANNOT_RUN(kMachineLacks) << "standard output is a terminal here";
  }
  // Noon leaves room for the steps of a second, a minute and an hour without reaching midnight.
  clock_.SetLocal(CalendarDate{.year = 2026, .month = 12, .day = 12},
                  TimeOfDay{.hour = 12, .minute = 0, .second = 0});
  DailyLogFile log;
  log.Configure(true, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);

  struct Step {
    int64_t advance;
    const char* text;
    bool timeFlag;
  };

  // Each advance is added before its line is written. 60 changes only the minute, 3600 only the
  // hour and 86400 only the date, so a prefix kept too long because one field still matched would
  // show up here. The last step goes back a day.
  const Step steps[] = {
      {0, "a", true},  {0, "b", true},        {0, "c\x01", false}, {1, "d", true},
      {60, "e", true}, {3600, "f\xE9", true}, {86400, "g", true},  {-86400, "h", true},
  };
  testing::internal::CaptureStdout();
  for (const Step& step : steps) {
    clock_.Advance(step.advance);
    log.WriteLine(step.text, step.timeFlag);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "12:00 a\n12:00 b\n      c \n12:00 d\n"
                                                    "12:01 e\n13:01 f\xC3\xA9\n13:01 g\n"
                                                    "13:01 h\n");
  // Line h returns to the file of the 12th and is added behind f; g stands alone in the file of
  // the 13th. The control byte after c has become a blank.
  EXPECT_EQ(Day("261212"), "26-12-12 12:00:00 a\r\n26-12-12 12:00:00 b\r\n"
                           "                  c \r\n26-12-12 12:00:01 d\r\n"
                           "26-12-12 12:01:01 e\r\n26-12-12 13:01:01 f\xE9\r\n"
                           "26-12-12 13:01:01 h\r\n");
  EXPECT_EQ(Day("261213"), "26-12-13 13:01:01 g\r\n");
  // Back on a day whose file exists, the current file is appended to, not emptied.
  EXPECT_EQ(Current(), "26-12-13 13:01:01 g\r\n26-12-12 13:01:01 h\r\n");
}

TEST_F(DailyLogFileTest, MidnightStartsANewDayFileAndEmptiesTheCurrentFile) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  log.WriteLine("before midnight", true);
  // From 23:59:58 to 00:00:01 on the 13th. The change of day is noticed by the next WriteLine; no
  // housekeeping call is needed.
  clock_.Advance(3);
  log.WriteLine("after midnight", true);
  EXPECT_EQ(Day("261212"), "26-12-12 23:59:58 before midnight\r\n");
  EXPECT_EQ(Day("261213"), "26-12-13 00:00:01 after midnight\r\n");
  EXPECT_EQ(Current(), "26-12-13 00:00:01 after midnight\r\n");
}

TEST_F(DailyLogFileTest, IdleFilesCloseAndReopenAtTheirEnd) {
  clock_.SetLocal(CalendarDate{.year = 2026, .month = 12, .day = 12}, TimeOfDay{.hour = 12});
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  log.WriteLine("one", true);
  // The files close only when more than 120 seconds have passed since the last line, and only
  // Housekeep looks at that.
  clock_.Advance(120);
  log.Housekeep();
  EXPECT_TRUE(log.FilesOpen()) << "closed after exactly 120 seconds";
  clock_.Advance(1);
  log.Housekeep();
  EXPECT_FALSE(log.FilesOpen());
  // Writing opens the files again. It is still the same day, so the current file keeps "one" and
  // gets "two" behind it.
  log.WriteLine("two", true);
  EXPECT_TRUE(log.FilesOpen());
  EXPECT_EQ(Current(), "26-12-12 12:00:00 one\r\n26-12-12 12:02:01 two\r\n");
}

TEST_F(DailyLogFileTest, WriteCacheHoldsLinesUntilHousekeeping) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  // With the cache on, a line stays in memory until Housekeep writes it out, which happens here
  // although the clock has not moved.
  log.SetWriteCache(true);
  log.WriteLine("cached", true);
  EXPECT_EQ(Day("261212"), "");
  log.Housekeep();
  EXPECT_EQ(Day("261212"), "26-12-12 23:59:58 cached\r\n");
  EXPECT_EQ(Current(), "26-12-12 23:59:58 cached\r\n");
}

TEST_F(DailyLogFileTest, PurgeWalksBackUntil31DaysWithoutAFile) {
  struct Case {
    const char* label;
    std::vector<int> daysOld; // day files present before the purge
    std::vector<int> wantKept;
  };

  std::vector<int> lastForty;
  for (int d = 1; d <= 40; ++d) {
    lastForty.push_back(d);
  }
  // With a limit of 30 days, a file 29 days old stays and one of 30 days goes.
  std::vector<int> keptOfForty;
  for (int d = 1; d <= 29; ++d) {
    keptOfForty.push_back(d);
  }
  std::vector<int> fortyAnd70 = lastForty;
  fortyAnd70.push_back(70); // the 30th day after the last deletion (day 40) is still tried
  std::vector<int> fortyAnd71 = lastForty;
  fortyAnd71.push_back(71); // the 31st is not
  std::vector<int> keptWith71 = keptOfForty;
  keptWith71.push_back(71);
  // The walk begins at day 30 and gives up 30 days past its start or past the last file it
  // deleted. With nothing to delete it ends at day 60, so the file at 61 survives; a deletion at
  // day 40 carries it on to day 70, and 71 survives.
  const Case cases[] = {
      {"files for the last 40 days", lastForty, keptOfForty},
      {"the walk reaches day 70", fortyAnd70, keptOfForty},
      {"but not day 71", fortyAnd71, keptWith71},
      {"no file older than 29 days: tries 30 to 60", {5, 29, 61}, {5, 29, 61}},
      {"a file at day 60 is still found", {5, 60}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DailyLogFile log;
    log.Configure(false, true, nullptr, "KQ", "", 30, kTextKindWindows, kLogEncodingWindows);
    // Asks the log itself for the name, so the test creates and looks for exactly the files that
    // Purge will try.
    auto nameOf = [&](int daysOld) {
      DateTime day = DateTime::FromStampSeconds(StampSecondsNow() - daysOld * 86400u);
      SharedString dayName, currentName;
      log.MakeFileNames(day.date, dayName, currentName);
      return std::string(dayName.CStr());
    };
    for (int d : c.daysOld) {
      std::ofstream(nameOf(d)) << "x";
    }
    log.Purge();
    std::vector<int> kept;
    // Looks beyond day 71, the oldest file of the cases, so that no survivor is missed.
    for (int d = 0; d <= 80; ++d) {
      if (fs::exists(nameOf(d))) {
        kept.push_back(d);
      }
    }
    EXPECT_EQ(kept, c.wantKept);
    // Empties the folder, since files left by one case would lengthen the walk of the next.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      fs::remove(entry.path());
    }
  }
}

TEST_F(DailyLogFileTest, ANewDayFilePurgesOldOnes) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 2, kTextKindWindows, kLogEncodingWindows);
  std::ofstream(dir_ / "KQ261210.LOG") << "old\r\n"; // two days before the 12th
  std::ofstream(dir_ / "KQ261211.LOG") << "yesterday\r\n";
  // Purge is not called here: starting the file of the 12th sets it off. With a limit of 2, the
  // file two days old goes and yesterday's stays.
  log.WriteLine("first line of the day", true);
  EXPECT_FALSE(fs::exists(dir_ / "KQ261210.LOG"));
  EXPECT_TRUE(fs::exists(dir_ / "KQ261211.LOG"));
}

TEST_F(DailyLogFileTest, EncodingsOfTheFiles) {
  const SharedString windowsText = "Gr\xFC\xDF"
                                   "e \x80"; // "Grüße €" in Windows-1252
  // CP850 has ü at 0x81 and ß at 0xE1. It has no euro sign, so this text leaves it out, and the
  // Windows text gets a question mark there when written to an OEM file.
  const SharedString oemText = "Gr\x81\xE1"
                               "e"; // "Grüße" in CP850

  struct Case {
    const char* label;
    int textKind;
    int encoding;
    bool wide;
    std::string want; // after the 18-byte prefix, before CR LF
  };

  // In UTF-8 a surrogate pair becomes one four-byte character and a lone surrogate the replacement
  // character EF BF BD. In a Windows-1252 file each 16-bit unit without a match becomes a question
  // mark: two for the pair, one for the lone surrogate.
  const Case cases[] = {
      {"Windows text, UTF-8 file", kTextKindWindows, kLogEncodingUtf8, false, "Grüße €"},
      {"OEM text, UTF-8 file", kTextKindOem, kLogEncodingUtf8, false, "Grüße"},
      {"Windows text, OEM file", kTextKindWindows, kLogEncodingOem, false,
       "Gr\x81\xE1"
       "e ?"},
      {"OEM text, Windows file", kTextKindOem, kLogEncodingWindows, false,
       "Gr\xFC\xDF"
       "e"},
      {"Windows text, Windows file", kTextKindWindows, kLogEncodingWindows, false,
       "Gr\xFC\xDF"
       "e \x80"},
      {"wide text with a pair and a lone surrogate, UTF-8 file", kTextKindWindows, kLogEncodingUtf8,
       true, "Grüße € \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
      {"wide text, Windows file", kTextKindWindows, kLogEncodingWindows, true,
       "Gr\xFC\xDF"
       "e \x80 ?? ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A log appends to files that exist, so those of the previous case have to go first.
    fs::remove(dir_ / "KQ261212.LOG");
    fs::remove(dir_ / "KQ.LOG");
    {
      // The log lives only in this block, so it is gone before its file is read and checked.
      DailyLogFile log;
      log.Configure(false, true, nullptr, "KQ", "", 0, c.textKind, c.encoding);
      if (c.wide) {
        log.WriteLineWide(u"Gr\u00FC\u00DFe \u20AC \U0001F600 \xD800", true);
      } else {
        log.WriteLine(c.textKind == kTextKindOem ? oemText : windowsText, true);
      }
    }
    std::string content = Day("261212");
    // 18 bytes of prefix and 2 of CR LF. Stopping here on shorter content keeps the unsigned
    // size() - 20 below from wrapping around.
    ASSERT_GE(content.size(), 20u);
    EXPECT_EQ(content.substr(18, content.size() - 20), c.want);
    if (c.encoding == kLogEncodingUtf8) {
      // The strict handler makes python fail on the first malformed byte, and the exit status
      // carries that back.
      std::string check = "python3 -c \"import sys; open(sys.argv[1], encoding='utf-8', "
                          "errors='strict').read()\" " +
                          (dir_ / "KQ261212.LOG").string();
      int status = -1;
      RunCommand(check, &status);
      EXPECT_EQ(status, 0) << "not valid UTF-8";
    }
  }
}

TEST_F(DailyLogFileTest, CollectedLinesKeepThePrefixAndText) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingWindows);
  log.SetCollect(true);
  log.WriteLine("Gr\xFC\xDF"
                "e",
                true);
  log.WriteLineWide(u"wide", false);
  WideStringArray lines;
  // Collected lines come out as wide text whatever the encoding of the file. After this call with
  // true, later lines are no longer collected, and those already taken are not handed out again.
  log.TakeCollectedLines(lines, true);
  ASSERT_EQ(lines.Count(), 2u);
  // The array counts from 1; the check of the count above guards both accesses.
  EXPECT_TRUE(*lines.At(1) == WideString(u"26-12-12 23:59:58 Gr\u00FC\u00DFe"));
  EXPECT_TRUE(*lines.At(2) == WideString(u"                  wide"));
  log.WriteLine("not collected", true);
  WideStringArray more;
  log.TakeCollectedLines(more, false);
  EXPECT_EQ(more.Count(), 0u);
}

// The lines name peers, addresses and user names: a new day file and current file are the
// owner's and the group's, whatever the umask (a stricter one still narrows them).
TEST_F(DailyLogFileTest, NewFilesAreNotForOtherAccounts) {
  struct Case {
    const char* label;
    const char* prefix;
    mode_t umask;
    int wantMode;
  };

  // The mode is given when a file is created, so each case has its own prefix and thus two new
  // files.
  const Case cases[] = {
      {"umask 022", "UA", 022, 0640},
      {"umask 000", "UB", 0, 0640},
      {"umask 077", "UC", 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const UmaskOverride mask(c.umask);
    DailyLogFile log;
    log.Configure(false, true, nullptr, c.prefix, "", 0, kTextKindWindows, kLogEncodingWindows);
    log.WriteLine("250 2.1.5 bob@internal.test", true);
    EXPECT_EQ(ModeBitsOf(dir_ / (std::string(c.prefix) + "261212.LOG")), c.wantMode);
    EXPECT_EQ(ModeBitsOf(dir_ / (std::string(c.prefix) + ".LOG")), c.wantMode);
  }
}

using DailyLogFileConcurrency = DailyLogFileTest;

TEST_F(DailyLogFileConcurrency, ManyThreadsLogWholeLines) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingUtf8);
  // LogFormat reaches the log through this process-wide pointer, so it has to be taken back before
  // the log goes out of scope.
  SetLogSink(&log);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LogFormat("thread %d line %03d", t, i);
      }
    });
  }
  // All threads must be done before the sink is removed, or their remaining lines would miss the
  // file.
  for (std::thread& thread : threads) {
    thread.join();
  }
  SetLogSink(nullptr);
  // The clock stands still, so no change of day empties the current file and it must hold all the
  // lines.
  std::istringstream lines(Current());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline removes the line feed and leaves the CR as the last character. A line torn by
    // another thread would fail this check, and lost lines would lower the count below 8 x 200 =
    // 1,600.
    ASSERT_TRUE(line.size() > 18 && line.back() == '\r' && line.find("line ") != std::string::npos)
        << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
} // namespace brask
