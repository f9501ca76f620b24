// The readers of the counter block: the status dump against its golden file, the NAGIOS status
// line at and around its limits, the MRTG record, the console status line, the counter resets
// and the idle test.
#include "foundation/console_screen.h"
#include "foundation/process_constants.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/file_bytes.h"
#include "tests/foundation/tmux_session.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

std::string StatusFixture(const std::string& name) {
  return FileBytes(std::string(BRASK_FIXTURES) + "/gateway/" + name);
}

using GatewayStatusTest = GatewayTest;

// A screen row as narrow text (the status row is plain ASCII).
std::string RowText(const ConsoleScreen& screen, int16_t row) {
  const WideString text = screen.RowText(row);
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    out.push_back(static_cast<char>(text.At(i)));
  }
  return out;
}

// Replaces the first occurrence only and leaves the text as it is when the tag does not occur.
void Replace(std::string& text, const std::string& tag, const std::string& value) {
  const size_t at = text.find(tag);
  if (at != std::string::npos) {
    text.replace(at, tag.size(), value);
  }
}

// Puts count messages into the Internet queues.
void QueueInternet(GatewayServer& gateway, int count) {
  // One empty message is enough, as the tests look only at how many are queued. This number is the
  // S-O value of the status texts and slot 2 of the MRTG record.
  SpoolMessage message;
  for (int i = 0; i < count; ++i) {
    static_cast<void>(gateway.internetQueues.AddToQueue(message, "relay.example"));
  }
}

// The counterpart for the internal queues, seen as E-O in the status texts and as slot 16 of the
// MRTG record.
void QueueInternal(GatewayServer& gateway, int count) {
  SpoolMessage message;
  for (int i = 0; i < count; ++i) {
    static_cast<void>(gateway.internalQueues.AddToQueue(message, "mailstore.example"));
  }
}

TEST_F(GatewayStatusTest, DumpMatchesGoldenFileWithOptionalRowsOff) {
  GatewayServer& gateway = Build({});
  gateway.versionText = "5.1.0";
  // Interval rows 10, 20, ... so that a row read from the wrong position shows.
  for (int32_t row = 0; row < kCountRows; ++row) {
    gateway.counters[kIntervalCounterFirst + row].store(static_cast<uint32_t>(10 * (row + 1)));
    // The MRTG rows all get 7, which is no multiple of 10, so a dump line read from this block
    // instead of the interval block differs from the golden file.
    gateway.counters[kMrtgCounterFirst + row].store(7);
  }
  // Kilobytes: 0 stays 0, 1023 bytes show as 1, 1024 as 1, 3 MiB + 5 as 3072.
  gateway.counters[kCountBytesReceivedInternet].store(0);
  gateway.counters[kCountBytesReceivedInternal].store(1023);
  gateway.counters[kCountBytesSentInternet].store(1024);
  // 3145733 bytes divided by 1024 is a little over 3072 and is shown as 3072, so the division
  // rounds down. The 1 shown for 1023 bytes is therefore a special case that keeps a small amount
  // from looking like none.
  gateway.counters[kCountBytesSentInternal].store(3 * 1048576 + 5);
  for (int32_t i = 0; i < 6; ++i) {
    // Six different values, 101 to 106, so that two swapped work counters show up in the dump.
    gateway.counters[kWorkCounterFirst + i].store(static_cast<uint32_t>(101 + i));
  }
  QueueInternet(gateway, 7);

  ASSERT_TRUE(gateway.WriteStatusDump());

  std::string want = StatusFixture("CONST-A.ref");
  // Stops here when the reference file is missing or empty, before a long and misleading text
  // comparison.
  ASSERT_FALSE(want.empty());
  // The start of the test process differs from run to run, so the reference file holds a tag that
  // is filled in here with the same formatting functions.
  Replace(want, "<PROCESSSTART>",
          std::string(FormatCalendarDate(ProcessStartDate(), 1).CStr()) + " " +
              FormatTimeOfDay(ProcessStartTime(), 1).CStr());
  EXPECT_EQ(ReadFile("CONST-A.dat"), want);
  EXPECT_TRUE(std::filesystem::exists(Path("CONHO-A.dat")));
  EXPECT_EQ(ReadFile("CONHO-A.dat"), "") << "no Internet connection is open";

  // The log: an empty line, the 24 lines, an empty line; nothing for the empty host list.
  const std::vector<std::string> lines = sink_.Lines();
  // 1 + 24 + 1. The sink has been collecting since SetUp, so the count also requires that building
  // a gateway without settings logs nothing.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines[1], "                              Version: 5.1.0");
  EXPECT_EQ(lines[24], "                      Running Threads: 0");
  EXPECT_EQ(lines.back(), "");
}

TEST_F(GatewayStatusTest, DumpOptionalRows) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<std::string> wantLabels;
  };

  // The first four cases switch their rows on by a setting. The last has no setting: its row
  // appears because messages were counted as not scanned.
  const Case cases[] = {
      {"loop table", {"MsgLoop=1"}, {"            Suspicious messages table: 0 / 0"}},
      {"Bayes learning only",
       {"InboundBayesLearn=1"},
       {"       Bayes message count (good/bad): 1 / 1",
        "          Bayes word count (good/bad): 0 / 0"}},
      {"white list", {"OutboundAddressWhiteList=1"}, {"                           White List: 0"}},
      {"grey list", {"InboundGreyList=1"}, {"  Greylist (triplets/blocked/good IP): 0 / 110 / 0"}},
      {"messages whose scan could not run", {}, {"Messages not scanned (inbound/outbound): 2 / 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Build(c.ini);
    // Stored in every case but visible only with the grey list on, so the other cases also show
    // that a counter alone does not bring up that row.
    gateway.counters[kIntervalCounterFirst + kCountGreyBlocked].store(110);
    // Picks out the last case. Index 0 is the inbound count and index 1 the outbound one, which
    // gives "2 / 1".
    if (c.ini.empty()) {
      gateway.scanFailedMessages[0].store(2);
      gateway.scanFailedMessages[1].store(1);
    }
    ASSERT_TRUE(gateway.WriteStatusDump());
    const std::string dump = ReadFile("CONST-A.dat");
    for (const std::string& label : c.wantLabels) {
      // The line ends on both sides make this a match of a whole line; a label that is only part
      // of a longer line does not count.
      EXPECT_NE(dump.find("\r\n" + label + "\r\n"), std::string::npos) << label;
    }
    // 24 fixed lines, the optional ones before "Running Threads".
    size_t count = 0;
    // Goes on two characters behind each hit, the length of CR LF, so each line end is counted
    // once.
    for (size_t at = dump.find("\r\n"); at != std::string::npos; at = dump.find("\r\n", at + 2)) {
      ++count;
    }
    EXPECT_EQ(count, 24 + c.wantLabels.size());
    // The last "Running Threads" line has to start exactly its own length before the end of the
    // dump, so no optional row can follow it.
    EXPECT_EQ(dump.rfind("                      Running Threads: "),
              dump.size() - std::string("                      Running Threads: 0\r\n").size());
  }
}

TEST_F(GatewayStatusTest, NagiosStates) {
  const std::string info0 = " - (S-O: 0, S-I: 0, E-O: 0,E-I: 0,C-I: 0,C-O: 0)";

  struct Case {
    const char* label;
    int internetQueued;  // S-O
    uint32_t runningOut; // S-I
    int internalQueued;  // E-O
    uint32_t incoming;   // C-I + 1 (the monitoring connection)
    uint32_t outgoing;   // C-O
    std::string want;
  };

  // A limit counts as reached at equality, although the text prints ">": 15 gives a warning for
  // S-O, 14 does not. One incoming connection is the monitoring client itself and is taken off, so
  // 3 shows as 2, while 0 stays 0 and does not wrap. In the critical row only S-O (40, limit 30)
  // and C-O (20, limit 20) are named; S-I 16, E-O 15 and C-I 10 have reached just their warning
  // limits and appear only in the summary.
  const Case cases[] = {
      {"all zero", 0, 0, 0, 0, 0, "OK" + info0},
      {"only the monitoring connection", 0, 0, 0, 1, 0, "OK" + info0},
      {"S-O 40 as in the example", 40, 0, 0, 0, 0,
       "CRITICAL - S-O: 40 > 30 - (S-O: 40, S-I: 0, E-O: 0,E-I: 0,C-I: 0,C-O: 0)"},
      {"S-O equal to its warning limit", 15, 0, 0, 0, 0,
       "WARNING - S-O: 15 > 15 - (S-O: 15, S-I: 0, E-O: 0,E-I: 0,C-I: 0,C-O: 0)"},
      {"S-O one below its warning limit", 14, 0, 0, 0, 0,
       "OK - (S-O: 14, S-I: 0, E-O: 0,E-I: 0,C-I: 0,C-O: 0)"},
      {"S-I equal to its critical limit", 0, 30, 0, 0, 0,
       "CRITICAL - S-I: 30 > 30 - (S-O: 0, S-I: 30, E-O: 0,E-I: 0,C-I: 0,C-O: 0)"},
      {"two clients and the monitoring client", 0, 0, 0, 3, 0,
       "OK - (S-O: 0, S-I: 0, E-O: 0,E-I: 0,C-I: 2,C-O: 0)"},
      {"critical lists only the values at a critical limit", 40, 16, 15, 11, 20,
       "CRITICAL - S-O: 40 > 30 - C-O: 20 > 20 - (S-O: 40, S-I: 16, E-O: 15,E-I: 0,C-I: 10,C-O: "
       "20)"},
      {"warnings in order S-I, S-O, E-I, E-O, C-I, C-O", 15, 15, 15, 11, 10,
       "WARNING - S-I: 15 > 15 - S-O: 15 > 15 - E-O: 15 > 15 - C-I: 10 > 10 - C-O: 10 > 10"
       " - (S-O: 15, S-I: 15, E-O: 15,E-I: 0,C-I: 10,C-O: 10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new gateway for each row, so the queues start empty and the counts of one row do not add
    // to the next.
    GatewayServer& gateway = Build({});
    QueueInternet(gateway, c.internetQueued);
    QueueInternal(gateway, c.internalQueued);
    gateway.counters[kRunningOutboundCounter].store(c.runningOut);
    gateway.counters[kIncomingInternetCounter].store(c.incoming);
    gateway.counters[kConnectionsInternetCounter].store(c.outgoing);
    SharedString reply;
    // The result 1 reports that a reply was built; it does not carry the state. OK, WARNING and
    // CRITICAL all return 1.
    EXPECT_EQ(gateway.BuildMonitorStatusReply(reply), 1u);
    EXPECT_EQ(std::string(reply.CStr()), c.want);
  }
}

TEST_F(GatewayStatusTest, NagiosTemplatesFromSettings) {
  // Two queued messages reach the warning limit 2 but not the critical limit 3. <INFO> stands
  // twice in the error template to show that each occurrence is replaced.
  GatewayServer& gateway = Build({"NAGIOSLimitWarnOutboundSMTP=2", "NAGIOSLimitCritOutboundSMTP=3",
                                  "NAGIOSTemplError=[<INFO>=<VALUE>/<LIMIT> <INFO>]",
                                  "NAGIOSTemplInfo= so=<OUTBOUNDSMTP>"});
  QueueInternet(gateway, 2);
  SharedString reply;
  ASSERT_EQ(gateway.BuildMonitorStatusReply(reply), 1u);
  // Blanks around a value in the file are trimmed, so the info text starts at "so=".
  EXPECT_STREQ(reply.CStr(), "WARNING[S-O=2/2 S-O]so=2");
}

TEST_F(GatewayStatusTest, MrtgRecord) {
  GatewayServer& gateway = Build({});
  for (int32_t row = 0; row < kCountRows; ++row) {
    // Row n holds 1000 + n, so each expected value below tells which row it was read from. The
    // interval rows get 1, which no slot expects, to expose a read from the wrong block.
    gateway.counters[kMrtgCounterFirst + row].store(static_cast<uint32_t>(1000 + row));
    gateway.counters[kIntervalCounterFirst + row].store(1);
  }
  for (int32_t i = 0; i < 6; ++i) {
    // The work counters hold 201 to 206 and cannot be mistaken for a row value.
    gateway.counters[kWorkCounterFirst + i].store(static_cast<uint32_t>(201 + i));
  }
  QueueInternet(gateway, 3);
  QueueInternal(gateway, 4);
  // One late and two very late deliveries out of three: 1000 / 3 gives 333 and 2000 / 3 gives 666
  // in slots 23 and 24, both rounded down.
  gateway.deliveryAgeCounters[kDeliveriesCounted].store(3);
  gateway.deliveryAgeCounters[kDeliveriesLate].store(1);
  gateway.deliveryAgeCounters[kDeliveriesVeryLate].store(2);

  MonitoringCounterRecord record{};
  ASSERT_EQ(gateway.GetMrtgCounters(record), 1u);
  // Pairs of slot and value. Values from 1000 up are counter rows: slot 25 with 1009 is row 9,
  // slot 26 with 1008 is row 8. The slots do not follow the row order, so each pair has to be kept
  // as it is. Rows 0 to 17 and the six work counters each appear exactly once.
  const std::vector<std::pair<int, uint32_t>> want = {
      {1, 206},   {2, 3},     {3, 1000},  {4, 1002},  {5, 1004},  {6, 1006},  {7, 203},
      {8, 201},   {15, 205},  {16, 4},    {17, 1005}, {18, 1007}, {19, 1001}, {20, 1003},
      {21, 204},  {22, 202},  {23, 333},  {24, 666},  {25, 1009}, {26, 1008}, {27, 1010},
      {28, 1013}, {29, 1011}, {30, 1012}, {31, 1014}, {32, 1015}, {33, 1016}, {34, 1017},
  };
  for (const auto& [slot, value] : want) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(record[static_cast<size_t>(slot)], value);
  }
  // These six slots carry no counter and have to stay 0, as the record was initialised.
  for (int slot = 9; slot <= 14; ++slot) {
    EXPECT_EQ(record[static_cast<size_t>(slot)], 0u) << slot;
  }

  // The per-mille slots are 0 without counted deliveries, and the product does not overflow.
  gateway.deliveryAgeCounters[kDeliveriesCounted].store(0);
  MonitoringCounterRecord none{};
  ASSERT_EQ(gateway.GetMrtgCounters(none), 1u);
  EXPECT_EQ(none[23], 0u);
  EXPECT_EQ(none[24], 0u);
  // 4000000000 still fits into 32 bits, but times 1000 it does not. With a 64-bit product the
  // results are 1000 for 4000000000 out of 4000000000 and 500 for half of that; a wrapped product
  // would give other numbers.
  gateway.deliveryAgeCounters[kDeliveriesCounted].store(4000000000u);
  gateway.deliveryAgeCounters[kDeliveriesLate].store(4000000000u);
  gateway.deliveryAgeCounters[kDeliveriesVeryLate].store(2000000000u);
  MonitoringCounterRecord large{};
  ASSERT_EQ(gateway.GetMrtgCounters(large), 1u);
  EXPECT_EQ(large[23], 1000u);
  EXPECT_EQ(large[24], 500u);
}

TEST_F(GatewayStatusTest, StatusLineDrawsOncePerSecond) {
  GatewayServer& gateway = Build({});
  // "Sent" adds the Internet and the internal count: 3 + 4 = 7.
  gateway.counters[kIntervalCounterFirst + kCountSentInternet].store(3);
  gateway.counters[kIntervalCounterFirst + kCountSentInternal].store(4);
  gateway.counters[kIntervalCounterFirst + kCountReceivedInternet].store(1234567);
  gateway.counters[kRunningOutboundCounter].store(2);
  gateway.counters[kRunningInboundCounter].store(12345);
  // "Con" is a sum as well: one incoming Internet connection and two internal ones show as 3.
  gateway.counters[kIncomingInternetCounter].store(1);
  gateway.counters[kConnectionsInternalCounter].store(2);
  QueueInternet(gateway, 5);

  std::string bytes;
  // The screen hands its output to the lambda instead of a terminal. The collected bytes show
  // whether a call has drawn anything, while RowText reads the resulting cells.
  ConsoleScreen screen(false, 80, 25, [&bytes](const std::string& b) { bytes += b; });
  gateway.DrawStatusLineOn(screen);
  const std::string top = RowText(screen, 0);
  // The date fills columns 62 to 69 and the time columns 71 to 78, with one blank between them.
  // Both come from the fixture's clock.
  EXPECT_EQ(top.substr(62, 8), "26-03-14");
  EXPECT_EQ(top.substr(71, 8), "12:00:00");
  EXPECT_EQ(screen.CellAttributes(0, 62), 0x30) << "black on cyan";
  const std::string status = RowText(screen, 24);
  // Each field has a fixed width and is padded with blanks, so a shorter number wipes out the
  // digits of a longer one drawn before.
  EXPECT_EQ(status.substr(1, 12), "Sent: 7     ");
  EXPECT_EQ(status.substr(14, 12), "Recv: 123456") << "cut to six characters";
  EXPECT_EQ(status.substr(27, 9), "S-O: 5   ");
  EXPECT_EQ(status.substr(37, 9), "S-I: 2   ");
  EXPECT_EQ(status.substr(47, 9), "E-O: 0   ");
  // 12345 is cut to the four characters this field has room for; the cut keeps the leading digits.
  EXPECT_EQ(status.substr(57, 9), "E-I: 1234");
  EXPECT_EQ(status.substr(67, 11), "Con: 3     ");

  // Within the same second a second call draws nothing.
  const std::string drawn = bytes;
  // A changed count makes the check meaningful: if the call did draw, the output would grow.
  gateway.counters[kIntervalCounterFirst + kCountSentInternet].store(99);
  gateway.DrawStatusLineOn(screen);
  EXPECT_EQ(bytes, drawn);
  // The next second draws again.
  clock_.Advance(1);
  gateway.DrawStatusLineOn(screen);
  EXPECT_NE(bytes, drawn);
  // 99 + 4 = 103. The count changed during the previous second is not lost, it only appears with
  // the next drawing.
  EXPECT_EQ(RowText(screen, 24).substr(1, 12), "Sent: 103   ");
}

// The last row of the pane and the time at the top right.
struct PaneState {
  std::string status;
  std::string clock;
};

PaneState ReadPane(TmuxSession& tmux) {
  const std::vector<std::string> rows = SplitLines(tmux.Capture("-p"));
  PaneState state;
  // With any other number of rows both texts stay empty, so the comparisons in the test fail
  // instead of reading a wrong row.
  if (rows.size() == 25) {
    state.status = rows[24];
    // Date, blank and time take 17 characters from column 62, which needs a row of at least 79. A
    // shorter row is returned whole, so that substr does not throw and the failure message shows
    // what was there.
    state.clock = rows[0].size() >= 79 ? rows[0].substr(62, 17) : rows[0];
  }
  return state;
}

// A plain TEST without the fixture: the status line is drawn by a separate driver program inside
// the tmux pane, which moves on by one step at each Enter.
TEST(GatewayStatusOnTerminal, StatusLineInTmux) {
  TmuxSession tmux(BRASK_STATUS_LINE_DRIVER, "status", 80, 25);
  // Waiting for the step text keeps the pane from being read before the driver has drawn. On
  // failure the message contains the pane as it was.
  ASSERT_TRUE(tmux.WaitFor("step 1")) << tmux.Capture();
  PaneState first = ReadPane(tmux);
  EXPECT_EQ(first.clock, "26-03-14 12:00:00");
  // Covers the first 40 columns only, up to the label S-I; the end of the row is checked on its
  // own in the next line.
  EXPECT_EQ(first.status.substr(0, 40), " Sent: 7      Recv: 0      S-O: 0    S-I");
  EXPECT_EQ(first.status.substr(67), "Con: 2") << "the pane drops trailing blanks";

  // A redraw within the same second leaves the row as it was.
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitFor("step 2")) << tmux.Capture();
  // Compares with the first capture rather than with a fixed text, so it states just that nothing
  // in the row changed.
  EXPECT_EQ(ReadPane(tmux).status, first.status);

  // The next second draws the new count.
  tmux.Enter();
  ASSERT_TRUE(tmux.WaitFor("step 3")) << tmux.Capture();
  PaneState third = ReadPane(tmux);
  EXPECT_EQ(third.clock, "26-03-14 12:00:01");
  EXPECT_EQ(third.status.substr(1, 12), "Sent: 99    ");
  tmux.Enter();
}

TEST_F(GatewayStatusTest, CounterResetsAndIdle) {
  GatewayServer& gateway = Build({});
  // One call raises the interval row and the MRTG row together; without a second argument it adds
  // 1.
  gateway.CountEvent(kCountSpam, 2);
  gateway.CountEvent(kCountBlocked);
  gateway.CountEvent(kCountRows); // outside the block: ignored
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst + kCountSpam].load(), 2u);
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + kCountSpam].load(), 2u);
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + kCountBlocked].load(), 1u);
  gateway.deliveryAgeCounters[kDeliveriesLate].store(5);

  // Empties the interval rows only. The MRTG rows keep their totals, and the delivery age counters
  // wait for their own reset below.
  gateway.ClearDailyCounters();
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst + kCountSpam].load(), 0u);
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + kCountSpam].load(), 2u) << "never emptied";
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesLate].load(), 5u);
  gateway.ClearOutboundRateCounters();
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesLate].load(), 0u);

  // The MRTG rows still hold counts here, so past events do not keep the gateway from being idle;
  // only present work does.
  EXPECT_EQ(gateway.IsIdle(), 1u);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    gateway.counters[kWorkCounterFirst + i].store(1);
    EXPECT_EQ(gateway.IsIdle(), 0u);
    // Back to 0, so that the next round tests its counter alone. Without this, the first counter
    // would hide a later one that IsIdle does not look at.
    gateway.counters[kWorkCounterFirst + i].store(0);
  }
  // With all work counters at 0, a single waiting message is enough to make the gateway busy.
  gateway.outboundWaiting.Append(SpoolMessage());
  EXPECT_EQ(gateway.IsIdle(), 0u);
  gateway.outboundWaiting.Clear();
  EXPECT_EQ(gateway.IsIdle(), 1u);
}

TEST_F(GatewayStatusTest, MessageLoopStatistics) {
  GatewayServer& gateway = Build({});
  MessageLoopEntry entry;
  entry.times.Append(1);
  entry.times.Append(2);
  gateway.loopCheckTable.Append(entry);
  gateway.loopCheckTable.Append(entry);
  // Two odd start values, so that an untouched output can be told from one set to 0. The table
  // holds two entries at this point, yet with MsgLoop off they are not reported.
  uint32_t pairs = 77;
  uint32_t messages = 78;
  gateway.GetMessageLoopStatistics(pairs, messages);
  EXPECT_EQ(pairs, 77u) << "MsgLoop off: unchanged";
  EXPECT_EQ(messages, 78u);

  // Build destroys the previous gateway, so the reference "gateway" must not be used after this
  // line. The new object starts with an empty table.
  GatewayServer& looping = Build({"MsgLoop=1"});
  looping.loopCheckTable.Append(entry);
  // The first entry was stored as a copy, so this third time belongs only to the entry appended
  // next.
  entry.times.Append(3);
  looping.loopCheckTable.Append(entry);
  looping.GetMessageLoopStatistics(pairs, messages);
  // Two entries make two pairs, and their times add up to the messages: 2 + 3 = 5.
  EXPECT_EQ(pairs, 2u);
  EXPECT_EQ(messages, 5u);
}

} // namespace
} // namespace brask
