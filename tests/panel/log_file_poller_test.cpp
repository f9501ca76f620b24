// The log view's file half on the row store, without a display: the cut of a line into time,
// thread and activity, the fresh start of a large file, lines taken once their LF is written,
// the 1000-line limit per poll, a replaced file, bad UTF-8, and two real writers appending while
// the poller reads: the server's DailyLogFile with worker threads and a python3 process.
#include "config/platform/child_process.h"
#include "foundation/daily_log_file.h"
#include "panel/grid/log_view.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

using Row = std::array<std::string, 3>;

// Checks that a LogFilePoller turns the bytes of a growing file into the right grid rows. The
// tests write or append bytes, call Poll, and compare the store, read through Rows, with expected
// cells; most also check the poller's counts or read position. Time comes from a variable behind
// SetClock where waiting matters, so the two-second rule is tested without sleeping. The last two
// tests poll while other threads or a child process write, then advance the clock and poll until
// nothing is added before they compare.
std::string Utf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

std::vector<Row> Rows(GridRowStore& store) {
  std::vector<Row> rows;
  for (int row = 0; row < store.GetNumberRows(); ++row) {
    Row cells;
    for (int col = 0; col < 3; ++col) {
      const GridCell* cell = store.Cell(row, col);
      cells[static_cast<size_t>(col)] = cell != nullptr ? Utf8(cell->text) : "<none>";
    }
    rows.push_back(cells);
  }
  return rows;
}

// A log line of exactly 50 bytes with CR LF: "26-12-13 01:02:03 0007: line 00042 ......".
std::string NumberedLine(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "26-12-13 01:02:03 0007: line %05d", n);
  std::string line(text);
  line.append(48 - line.size(), '.');
  return line + "\r\n";
}

// The row expected for NumberedLine(n): the 24 characters of date, time and thread are taken off
// the 48, so the activity has the same 14 dots.
Row NumberedRow(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "line %05d", n);
  std::string activity(text);
  activity.append(48 - 24 - activity.size(), '.');
  return {"01:02:03", "0007", activity};
}

class LogFilePollerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
    char pattern[] = "/tmp/brask-logview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "KQ.LOG").string();
    // Rows reads columns 0 to 2, so the store needs them before the first poll.
    store_.AppendCols(3);
    poller_.SetPath(SharedString(path_.c_str()));
    poller_.SetClock([this] { return nowMs_; });
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next Poll. Truncating keeps the same file and only changes its content and size.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }

  void Append(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
  }

  fs::path dir_;
  std::string path_;
  int64_t nowMs_ = 1000;
  GridRowStore store_;
  // Must stay declared after store_, because it is constructed from it.
  LogFilePoller poller_{store_};
};

TEST_F(LogFilePollerTest, FilesAndTheirRowsOverTwoPolls) {
  struct Case {
    const char* label;
    std::string first;
    std::string second; // appended before the second poll
    bool replace;       // the second text replaces the file instead
    std::vector<Row> afterFirst;
    std::vector<Row> afterSecond;
  };

  // The activity starts at column 24 when a thread number and colon are present, and at column 18
  // when the message begins with a letter. Digits without a colon put the whole rest in the thread
  // cell. In the UTF-8 case the stray bytes FF and C3 each become one replacement character, while
  // the cut-off pair E2 82 becomes a single one.
  const Row kHello{"01:02:03", "0012", "hello there"};
  const std::vector<Case> cases = {
      {"thread number and text, CR LF",
       "26-12-13 01:02:03 0012: hello there\r\n",
       "",
       false,
       {kHello},
       {kHello}},
      {"message beginning with a letter, LF",
       "26-12-13 01:02:03 Server started\n",
       "",
       false,
       {{"01:02:03", "", "Server started"}},
       {{"01:02:03", "", "Server started"}}},
      {"continuation line",
       "                  continued text\r\n",
       "",
       false,
       {{"        ", "", "continued text"}},
       {{"        ", "", "continued text"}}},
      {"17 characters: time only",
       "26-12-13 01:02:03\r\n",
       "",
       false,
       {{"01:02:03", "", ""}},
       {{"01:02:03", "", ""}}},
      {"empty line and short line",
       "\nabc\n",
       "26-12-13 04:05:06 0001: x\n",
       false,
       {{"", "", ""}, {"", "", ""}},
       {{"", "", ""}, {"", "", ""}, {"04:05:06", "0001", "x"}}},
      {"thread without colon",
       "26-12-13 01:02:03 0099 no colon\n",
       "",
       false,
       {{"01:02:03", "0099 no colon", ""}},
       {{"01:02:03", "0099 no colon", ""}}},
      {"half line, rest in the next write",
       "26-12-13 01:02:03 0003: half",
       " done\r\n",
       false,
       {},
       {{"01:02:03", "0003", "half done"}}},
      {"half line ending in CR",
       "26-12-13 01:02:03 0003: cr\r",
       "\n",
       false,
       {},
       {{"01:02:03", "0003", "cr"}}},
      {"umlaut and invalid UTF-8",
       "26-12-13 01:02:03 0004: M\xC3\xBCller \xFF\xC3 ok \xE2\x82\n",
       "",
       false,
       {{"01:02:03", "0004", "M\xC3\xBCller \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD"}},
       {{"01:02:03", "0004", "M\xC3\xBCller \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD"}}},
      {"replaced by a smaller file",
       "26-12-13 01:02:03 0001: old one\r\n26-12-13 01:02:04 0001: old two\r\n",
       "26-12-14 00:00:01 new\r\n",
       true,
       {{"01:02:03", "0001", "old one"}, {"01:02:04", "0001", "old two"}},
       {{"00:00:01", "", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store_.RemoveAllRows();
    // A new poller for each case, since the read position and the fresh start belong to the
    // poller. The clock stands still here, so a half line cannot appear through the two-second
    // wait.
    LogFilePoller poller(store_);
    poller.SetPath(SharedString(path_.c_str()));
    poller.SetClock([this] { return nowMs_; });
    Write(c.first);
    poller.Poll();
    EXPECT_EQ(Rows(store_), c.afterFirst);
    if (c.replace) {
      // The replaced file shrinks from 66 bytes to 23, below the position already read; the old
      // rows must then give way to the new one.
      Write(c.second);
    } else {
      Append(c.second);
    }
    poller.Poll();
    EXPECT_EQ(Rows(store_), c.afterSecond);
    // After the second poll no byte may be left over, whichever way the text was split between the
    // two writes.
    EXPECT_EQ(poller.ReadPosition(), fs::file_size(path_));
  }
}

TEST_F(LogFilePollerTest, LargeFileShowsTheLinesAfterTheFirstLineEndFromSizeLess4000) {
  struct Case {
    const char* label;
    int lines;     // of 50 bytes
    int firstLine; // first line shown
  };

  // 200 lines are 10,000 bytes: byte 6000 starts line 120, which is read and dropped.
  const Case cases[] = {
      {"10,000 bytes", 200, 121},
      {"exactly 4000 bytes", 80, 0},
      {"4001 bytes", 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text;
    for (int n = 0; n < c.lines; ++n) {
      text += NumberedLine(n);
    }
    if (std::string(c.label) == "4001 bytes") {
      text = "x" + text;
    }
    Write(text);
    LogFilePoller poller(store_);
    poller.SetPath(SharedString(path_.c_str()));
    const LogFilePoller::Outcome outcome = poller.Poll();
    EXPECT_TRUE(outcome.freshStart);
    EXPECT_TRUE(outcome.fitPending);
    std::vector<Row> want;
    for (int n = c.firstLine; n < c.lines; ++n) {
      want.push_back(NumberedRow(n));
    }
    // Rows are not removed between the cases, so this also shows that a fresh start clears what
    // the case before left in the store.
    EXPECT_EQ(Rows(store_), want);
    EXPECT_EQ(poller.ReadPosition(), text.size());
  }
}

TEST_F(LogFilePollerTest, BacklogIsWorkedOffInPollsOfAThousandLines) {
  // One line is polled first so that the fresh start is over. Otherwise the 125,000 bytes appended
  // next would be cut to the last 4000.
  Write(NumberedLine(0));
  poller_.Poll();
  std::string more;
  for (int n = 1; n <= 2500; ++n) {
    more += NumberedLine(n);
  }
  Append(more);
  const int32_t want[] = {1000, 1000, 500, 0};
  for (int32_t added : want) {
    const LogFilePoller::Outcome outcome = poller_.Poll();
    EXPECT_EQ(outcome.added, added);
    EXPECT_FALSE(outcome.freshStart);
    // Each row stands for 50 bytes read: after the first of these polls there are 1001 rows and
    // the position is 50,050.
    EXPECT_EQ(poller_.ReadPosition(), 50u * static_cast<uint64_t>(1 + store_.GetNumberRows() - 1));
  }
  ASSERT_EQ(store_.GetNumberRows(), 2501);
  for (int n = 0; n <= 2500; n += 250) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Rows(store_)[static_cast<size_t>(n)], NumberedRow(n));
  }
}

TEST_F(LogFilePollerTest, UnterminatedLastPieceIsShownOnceTheFileStopsGrowing) {
  Write("26-12-13 01:02:03 0001: whole\n26-12-13 01:02:04 0002: cut of");
  EXPECT_EQ(poller_.Poll().added, 1);
  // The whole line is 24 + 5 characters and an LF; the position stays at its end while the cut-off
  // piece waits.
  EXPECT_EQ(poller_.ReadPosition(), 30u);
  nowMs_ += 1999;
  EXPECT_EQ(poller_.Poll().added, 0); // not two seconds without growth yet
  // Exactly 2000 ms since the poll that saw the file grow: the limit itself counts as waited.
  nowMs_ += 1;
  EXPECT_EQ(poller_.Poll().added, 1);
  EXPECT_EQ(Rows(store_).back(), (Row{"01:02:04", "0002", "cut of"}));
  EXPECT_EQ(poller_.ReadPosition(), fs::file_size(path_));
  // Growth starts the wait again.
  Append("\n26-12-13 01:02:05 tail");
  EXPECT_EQ(poller_.Poll().added, 1); // the empty rest of the shown piece
  nowMs_ += 2500;
  EXPECT_EQ(poller_.Poll().added, 1);
  EXPECT_EQ(Rows(store_).back(), (Row{"01:02:05", "", "tail"}));
}

TEST_F(LogFilePollerTest, MissingFileChangesNothing) {
  Write("26-12-13 01:02:03 0001: one\n");
  poller_.Poll();
  const uint64_t position = poller_.ReadPosition();
  fs::remove(path_);
  const LogFilePoller::Outcome outcome = poller_.Poll();
  EXPECT_FALSE(outcome.opened);
  EXPECT_EQ(poller_.ReadPosition(), position);
  EXPECT_EQ(store_.GetNumberRows(), 1);
  // A file not readable by this user also changes nothing (root reads every file).
  Write("26-12-13 01:02:03 0001: one\n26-12-13 01:02:04 0001: two\n");
  fs::permissions(path_, fs::perms::none);
  std::ifstream probe(path_);
  // Permissions do not stop root, so the check runs only where opening really fails. The file now
  // has a second line, so a poll that read it would change the row count.
  if (!probe.is_open()) {
    EXPECT_FALSE(poller_.Poll().opened);
    EXPECT_EQ(store_.GetNumberRows(), 1);
  }
}

TEST_F(LogFilePollerTest, BeforeFirstRowRunsOncePerPollThatAddsRows) {
  int calls = 0;
  Write("26-12-13 01:02:03 a\n26-12-13 01:02:04 b\n");
  poller_.Poll([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // Nothing was appended, so this poll adds no row and must not call back.
  poller_.Poll([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

// The server's writer in a program folder: worker threads write numbered lines and the main
// thread continuation lines while the poller reads. Every line appears once, in order.
class LogFilePollerWriterTest : public TempHomeTest {};

TEST_F(LogFilePollerWriterTest, DailyLogFileWithWorkerThreads) {
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows, kLogEncodingUtf8);
  log.WriteLine("Server started", true);
  GridRowStore store;
  store.AppendCols(3);
  LogFilePoller poller(store);
  int64_t now = 0;
  poller.SetClock([&] { return now; });
  poller.SetPath(SPath("KQ.LOG"));
  poller.Poll();
  ASSERT_EQ(store.GetNumberRows(), 1);

  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> workers;
  for (int t = 1; t <= kThreads; ++t) {
    // The log is shared by reference, but t is copied because the loop changes it while the
    // workers run.
    workers.emplace_back([&log, t] {
      for (int n = 0; n < kLines; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d: message %d", t, n);
        log.WriteLine(text, true);
      }
    });
  }
  // Polling between the writes makes the poller read while the workers are still appending.
  for (int n = 0; n < 50; ++n) {
    log.WriteLine("continued", false);
    poller.Poll();
  }
  // Joined before the next ASSERT: a failing one returns from the test, and destroying a running
  // thread object would end the process.
  for (std::thread& worker : workers) {
    worker.join();
  }
  now += 5000;
  // One poll takes at most 1000 lines, so a backlog may need several.
  while (poller.Poll().added > 0) {
  }

  // Workers are numbered from 1, so entry 0 stays unused.
  std::vector<int> next(kThreads + 1, 0);
  int continuations = 0;
  const std::vector<Row> rows = Rows(store);
  // 1 start line, 4 * 300 worker lines and 50 continuation lines make 1251 rows.
  ASSERT_EQ(rows.size(), 1u + kThreads * kLines + 50);
  for (size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (rows[i][0] == "        ") {
      EXPECT_EQ(rows[i][1], "");
      EXPECT_EQ(rows[i][2], "continued");
      ++continuations;
      continue;
    }
    const int thread = std::stoi(rows[i][1]);
    ASSERT_GE(thread, 1);
    ASSERT_LE(thread, kThreads);
    // The order between threads is not fixed, but each thread's own messages must count up without
    // a gap or a repeat.
    EXPECT_EQ(rows[i][2], "message " + std::to_string(next[static_cast<size_t>(thread)]++));
  }
  EXPECT_EQ(continuations, 50);
}

TEST_F(LogFilePollerWriterTest, Python3WriterInRandomBursts) {
  const std::string path = Path("KQ.LOG");
  std::ofstream(path, std::ios::binary) << "26-12-13 00:00:00 start\r\n";
  // Writes 3000 lines in pieces of 1 to 700 bytes, unbuffered, so a piece can end inside a line,
  // between CR and LF or inside the two-byte character. The fixed seed repeats the same piece
  // sizes in each run with the same Python.
  const std::string script =
      "import os, random, sys, time\n"
      "random.seed(7)\n"
      "data = b''.join(b'26-12-13 01:02:%02d %04d: burst line %d \\xc3\\xa4\\r\\n'"
      " % (n % 60, n % 7, n) for n in range(3000))\n"
      "with open(sys.argv[1], 'ab', buffering=0) as f:\n"
      "    i = 0\n"
      "    while i < len(data):\n"
      "        k = random.randint(1, 700)\n"
      "        f.write(data[i:i + k]); i += k\n"
      "        time.sleep(0.0005)\n";
  GridRowStore store;
  store.AppendCols(3);
  LogFilePoller poller(store);
  int64_t now = 0;
  poller.SetClock([&] { return now; });
  poller.SetPath(SharedString(path.c_str()));
  poller.Poll();
  ChildProcess child;
  ASSERT_EQ(StartChildProcess({"/usr/bin/python3", "-c", script, path}, false, child), 0);
  uint32_t exitCode = 1;
  bool ended = false;
  for (int slice = 0; slice < 600 && !ended; ++slice) { // at most 30 s
    poller.Poll();
    ended = WaitChildProcess(child, 50, exitCode);
  }
  if (!ended) {
    // Ended before the ASSERT below leaves the test, or the writer would go on running.
    KillChildProcess(child);
  }
  ASSERT_TRUE(ended);
  ASSERT_EQ(exitCode, 0u);
  now += 5000;
  while (poller.Poll().added > 0) {
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<Row> want;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // The expected cells come from SplitLogLine itself, so this test is about lines lost, doubled
    // or torn; the cut into cells is checked with literal texts in the table test above.
    const LogLineCells cells = SplitLogLine(line.data(), line.size());
    want.push_back({Utf8(cells.time), Utf8(cells.thread), Utf8(cells.activity)});
  }
  ASSERT_EQ(want.size(), 3001u);
  const std::vector<Row> got = Rows(store);
  // Rows are compared before the sizes, so a failure names the first row that differs instead of
  // only a wrong count.
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "first differing row " << i;
  }
  EXPECT_EQ(got.size(), want.size());
  // A literal check of the last line, independent of SplitLogLine for the expected text, including
  // its two-byte character.
  EXPECT_EQ(want.back()[2], "burst line 2999 \xC3\xA4");
}

} // namespace
} // namespace brask
