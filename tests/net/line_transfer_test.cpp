// Line transfer over loopback: ReadLine with pipelined input, bytes 0, lone LFs, closing peers,
// over-long lines and time-outs; command lines and their masked log lines; line lists; the
// collecting and draining readers; the honeypot reply.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/ptr_array.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/loopback_pair.h"

namespace brask {
namespace {

// Most tests here run the line functions against a peer on a connected loopback pair and are
// driven by case tables. One end sends raw bytes, the other reads them through the function under
// test, and the test compares the status, the text and often the bytes the socket still holds,
// because a reader that takes too much would lose the next command. Peers that must act while a
// reader waits run in a thread joined before its sockets go away. The run flag and the log sink
// outlive a single test, so both are put back after use.
constexpr uint32_t kLineWaitMs = 5000;
// Passing the address of this value turns logging on for a call; calls given a null pointer
// instead leave no log line, as the QUIT line of the masking test shows.
const uint64_t kVerbose = kOptionVerbose | kOptionNoNumberPrefix;

class LineTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetRunning(true);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client_, server_));
  }

  // Tests that clear the run flag end with it still cleared; waits in later tests of the same
  // process would then stop early with kStatusStopping.
  void TearDown() override { SetRunning(true); }

  void Send(Socket& socket, const std::string& bytes) {
    ASSERT_EQ(socket.SendAll(bytes.data(), static_cast<uint32_t>(bytes.size()), kLineWaitMs), 0);
  }

  // Exactly n bytes that the socket still holds (read-ahead included).
  std::string Receive(Socket& socket, size_t n) {
    std::string bytes(n, '\0');
    uint32_t count = 0;
    EXPECT_EQ(socket.ReceiveWithTimeout(bytes.data(), static_cast<uint32_t>(n), count, kLineWaitMs),
              0);
    // Cut to what arrived, so that a short receive is compared as the partial text and not with a
    // tail of zero bytes.
    bytes.resize(count);
    return bytes;
  }

  // True when the peer has acknowledged every byte sent on the socket (none is still on its way).
  static bool AllAcknowledged(Socket& socket) {
    // SIOCOUTQ gives the number of sent bytes the peer's TCP has not acknowledged yet. At 0 they
    // have reached the peer's kernel, whether or not the peer has read them.
    int unacknowledged = -1;
    return ioctl(socket.Handle(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
  }

  // True when nothing more arrives within a short wait.
  bool NothingPending(Socket& socket) {
    // A byte that does arrive is taken from the stream, so call this after the leftover bytes have
    // been compared. A status other than the time-out counts as false.
    char byte = 0;
    uint32_t count = 0;
    return socket.ReceiveWithTimeout(&byte, 1, count, 50) == kStatusReadTimeout;
  }

  Socket client_;
  Socket server_;
};

TEST_F(LineTransferTest, ReadLine) {
  struct Case {
    const char* label;
    std::vector<std::string> pieces; // sent one after the other with a short pause
    bool closeAfter;
    uint32_t maxLength;
    int want;
    std::string wantLine;
    std::string wantLeft; // what the socket still holds afterwards
  };

  // The limit leaves out the closing CR LF: with 10, "0123456789" passes even when its LF comes in
  // a later segment, and one byte more is too long. A too-long line is still consumed through its
  // CR LF, so "NOOP\r\n" is what remains. Twenty bytes 0 would be dropped to an empty line, yet
  // they fail a limit of 10 because they are counted before being dropped.
  const Case cases[] = {
      {"second pipelined line stays unread",
       {"EHLO a.example\r\nMAIL FROM:<a@b>\r\n"},
       false,
       512,
       0,
       "EHLO a.example",
       "MAIL FROM:<a@b>\r\n"},
      {"byte 0 is dropped", {std::string("NO\0OP\r\n", 7)}, false, 512, 0, "NOOP", ""},
      {"a lone LF stays in the line", {"a\nb\r\nc"}, false, 512, 0, "a\nb", "c"},
      {"a lone CR stays in the line", {"a\rb\r\n"}, false, 512, 0, "a\rb", ""},
      {"CR LF split over two segments",
       {"DATA\r", "\nQUIT\r\n"},
       false,
       512,
       0,
       "DATA",
       "QUIT\r\n"},
      {"empty line", {"\r\nx"}, false, 512, 0, "", "x"},
      {"peer closes in the middle of a line", {"HEL"}, true, 512, kStatusPeerClosed, "", ""},
      {"line of exactly the limit", {"0123456789\r\n"}, false, 10, 0, "0123456789", ""},
      {"CR at the limit, LF later", {"0123456789\r", "\n"}, false, 10, 0, "0123456789", ""},
      {"over-long line is dropped to its end",
       {"0123456789X\r\nNOOP\r\n"},
       false,
       10,
       kStatusLineTooLong,
       "",
       "NOOP\r\n"},
      {"over-long line in pieces",
       {"01234", "56789", "XYZ\r", "\nRSET\r\n"},
       false,
       10,
       kStatusLineTooLong,
       "",
       "RSET\r\n"},
      {"bytes 0 count against the limit",
       {std::string(20, '\0') + "\r\nQUIT\r\n"},
       false,
       10,
       kStatusLineTooLong,
       "",
       "QUIT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    // A failed ASSERT inside the helper ends the helper alone; the wrapper ends the test too,
    // before the peer thread starts on unconnected sockets.
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    // Sending from a second thread lets ReadLine wait while pieces come in. The 20 ms pause makes
    // it likely that "DATA\r" and "\nQUIT\r\n" are received separately, which is what the split
    // cases need.
    std::thread peer([&] {
      for (const std::string& piece : c.pieces) {
        Send(client, piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (c.closeAfter) {
        EXPECT_EQ(client.Close(kLineWaitMs, nullptr), 0);
      }
    });
    // Starting with a text shows that failures clear the line too: the closed and over-long cases
    // expect "" and not "stale".
    SharedString line("stale");
    const int got = server.ReadLine(line, kLineWaitMs, c.maxLength, nullptr);
    peer.join();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(std::string(line.Data(), line.Length()), c.wantLine);
    if (!c.wantLeft.empty()) {
      EXPECT_EQ(Receive(server, c.wantLeft.size()), c.wantLeft);
    }
    if (!c.closeAfter) {
      EXPECT_TRUE(NothingPending(server));
    }
  }
}

TEST_F(LineTransferTest, ReadLineTimeOutsAndStop) {
  SharedString line;
  EXPECT_EQ(server_.ReadLine(line, 100, 512, nullptr), kStatusReadTimeout);
  Send(client_, "PARTIAL");
  // An unfinished line followed by silence gives the same status as no input, and the part
  // received is not handed out.
  EXPECT_EQ(server_.ReadLine(line, 100, 512, nullptr), kStatusReadTimeout);
  EXPECT_TRUE(line.IsEmpty());

  // An over-long line that never ends is given up at the time-out, not read forever.
  std::atomic<bool> feeding{true};
  // The feeder never sends CR LF, so a time-out restarted by each receive would not run out; the
  // 300 ms have to cover the whole call. When reading stops, the socket buffers can fill up, and
  // the 100 ms limit on SendAll lets the thread leave instead of holding up the join.
  std::thread peer([&] {
    const std::string chunk(1000, 'x');
    while (feeding.load()) {
      if (client_.SendAll(chunk.data(), 1000, 100) != 0) {
        break;
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server_.ReadLine(line, 300, 100, nullptr), kStatusReadTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  feeding = false;
  peer.join();

  // A new pair is needed because the first may still hold unread "x" bytes from the feeder.
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  SetRunning(false);
  EXPECT_EQ(server.ReadLine(line, 60000, 512, nullptr), kStatusStopping);
}

TEST(LoggedLineText, MasksCredentials) {
  struct Case {
    const char* label;
    const char* line;
    LineSecrecy secrecy;
    const char* want;
  };

  // Masking follows the command or field name in any letter case and writes that name in a fixed
  // form, so "pAsS x" becomes "PASS ********". Without text after the blank there is nothing to
  // hide and the line stays as it is. A line marked kSecret loses its whole text, since nothing in
  // it tells that it is a credential.
  const Case cases[] = {
      {"PASS with a password", "PASS geheim", LineSecrecy::kPlain, "PASS ********"},
      {"PASS in other letter case", "pAsS x", LineSecrecy::kPlain, "PASS ********"},
      {"the command alone", "PASS", LineSecrecy::kPlain, "PASS"},
      {"command and blank only", "PASS ", LineSecrecy::kPlain, "PASS "},
      {"PASSWORD is no PASS command", "PASSWORD x", LineSecrecy::kPlain, "PASSWORD x"},
      {"Authorization field", "Authorization: Basic dXNlcjpwdw==", LineSecrecy::kPlain,
       "Authorization: ********"},
      {"authorization in lower case", "authorization:NTLM TlRMTVNTUAAB", LineSecrecy::kPlain,
       "Authorization: ********"},
      {"a line the caller marks secret", "dXNlcgBwYXNz", LineSecrecy::kSecret, "********"},
      {"an ordinary line", "MAIL FROM:<a@b.example>", LineSecrecy::kPlain,
       "MAIL FROM:<a@b.example>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(LoggedLineText(c.line, c.secrecy).CStr(), c.want);
  }
}

// The log lines are the behaviour here: a credential must never reach them.
TEST_F(LineTransferTest, CommandLinesAreSentAndLoggedMasked) {
  CaptureSink log;
  SetLogSink(&log);
  EXPECT_EQ(SendCommandLine(client_, "PASS secret", kLineWaitMs, &kVerbose), 0);
  EXPECT_EQ(
      SendCommandLine(client_, "AUTH PLAIN AGEAYg==", kLineWaitMs, &kVerbose, LineSecrecy::kSecret),
      0);
  EXPECT_EQ(SendCommandLine(client_, "QUIT", kLineWaitMs, nullptr), 0);
  SharedString line;
  EXPECT_EQ(server_.ReadLine(line, kLineWaitMs, 512, &kVerbose), 0);
  EXPECT_STREQ(line.CStr(), "PASS secret") << "the line itself is not masked";
  EXPECT_EQ(server_.ReadLine(line, kLineWaitMs, 512, &kVerbose, LineSecrecy::kSecret), 0);
  EXPECT_EQ(server_.ReadLine(line, kLineWaitMs, 512, nullptr), 0);
  // The sink is a local object, so it is detached before it goes out of scope.
  SetLogSink(nullptr);
  const std::vector<std::string> want = {"> PASS ********", "> ********", "< PASS ********",
                                         "< ********"};
  EXPECT_EQ(log.Lines(), want);
}

TEST_F(LineTransferTest, SendLinesJoinsWithCrLf) {
  StringArray lines;
  lines.Append("HTTP/1.1 GET /a");
  lines.Append("");
  lines.Append("Authorization: Basic eA==");
  CaptureSink log;
  SetLogSink(&log);
  EXPECT_EQ(client_.SendLines(lines, kLineWaitMs, &kVerbose), 0);
  SetLogSink(nullptr);
  // An empty element still sends its CR LF, which makes 17 + 2 + 27 = 46 bytes here. Masking
  // touches the log alone; the peer gets the field unchanged.
  const std::string want = "HTTP/1.1 GET /a\r\n\r\nAuthorization: Basic eA==\r\n";
  EXPECT_EQ(Receive(server_, want.size()), want);
  const std::vector<std::string> wantLog = {"> HTTP/1.1 GET /a", "> ", "> Authorization: ********"};
  EXPECT_EQ(log.Lines(), wantLog);
}

TEST_F(LineTransferTest, ReadLinesUntilEmpty) {
  struct Case {
    const char* label;
    std::string input;
    int want;
    std::vector<std::string> wantLines;
    std::string wantLeft;
    int32_t maxLines = INT32_MAX;
  };

  // The closing empty line is consumed but neither stored nor counted, so two lines pass a limit
  // of 2. With a third, "C: 3" has been read when the limit is noticed: it is not stored, and the
  // empty line after it stays in the socket. Lines read before a failure remain in the list.
  const Case cases[] = {
      {"header lines up to the empty line",
       "A: 1\r\nB: 2\r\n\r\nbody",
       0,
       {"A: 1", "B: 2"},
       "body"},
      {"empty line first", "\r\nrest", 0, {}, "rest"},
      {"no empty line within the time", "A: 1\r\n", kStatusReadTimeout, {"A: 1"}, ""},
      {"exactly the line limit", "A: 1\r\nB: 2\r\n\r\nbody", 0, {"A: 1", "B: 2"}, "body", 2},
      {"one line past the limit",
       "A: 1\r\nB: 2\r\nC: 3\r\n\r\n",
       kStatusDataOverLimit,
       {"A: 1", "B: 2"},
       "\r\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    Send(client, c.input);
    StringArray lines;
    EXPECT_EQ(ReadLinesUntilEmpty(server, lines, 300, 512, nullptr, c.maxLines), c.want);
    std::vector<std::string> got;
    // StringArray counts from 1, so the loop runs up to and including Count().
    for (uint32_t i = 1; i <= lines.Count(); ++i) {
      got.emplace_back(lines.At(i)->CStr());
    }
    EXPECT_EQ(got, c.wantLines);
    if (!c.wantLeft.empty()) {
      EXPECT_EQ(Receive(server, c.wantLeft.size()), c.wantLeft);
    }
  }
}

TEST_F(LineTransferTest, ReadUntilClosed) {
  struct Case {
    const char* label;
    std::string input;
    bool close;
    uint32_t maxLength;
    int want;
    std::string wantText;
  };

  // A time-out is success once some text other than spaces has come; spaces alone stay in the text
  // but give kStatusReadTimeout. A close is success even without text. Past the limit the first
  // 4500 of 5000 bytes are kept.
  const Case cases[] = {
      {"text then close", "line 1\r\nline 2\r\n", true, 1000, 0, "line 1\r\nline 2\r\n"},
      {"text then time-out still succeeds", "partial answer", false, 1000, 0, "partial answer"},
      {"nothing then time-out", "", false, 1000, kStatusReadTimeout, ""},
      {"only spaces then time-out", "   ", false, 1000, kStatusReadTimeout, "   "},
      {"close without text", "", true, 1000, 0, ""},
      {"more than the limit", std::string(5000, 'z'), true, 4500, kStatusDataOverLimit,
       std::string(4500, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    if (!c.input.empty()) {
      Send(client, c.input);
    }
    if (c.close) {
      ASSERT_EQ(client.Close(kLineWaitMs, nullptr), 0);
    }
    SharedString text;
    EXPECT_EQ(server.ReadUntilClosed(text, 300, c.maxLength), c.want);
    EXPECT_EQ(std::string(text.Data(), text.Length()), c.wantText);
  }
}

TEST_F(LineTransferTest, DrainInputEmptiesReadAheadAndSocket) {
  Send(client_, "QUIT\r\n" + std::string(10000, 'g'));
  SharedString line;
  ASSERT_EQ(server_.ReadLine(line, kLineWaitMs, 512, nullptr), 0); // part of the rest is read ahead
  // Every byte has reached the server's side before the drain: none can come after it.
  ASSERT_TRUE(Eventually([this] { return AllAcknowledged(client_); }));
  // kWsaWouldBlock is the normal end of a drain: the connection is open and has nothing more to
  // give.
  EXPECT_EQ(server_.DrainInput(nullptr), kWsaWouldBlock);
  EXPECT_TRUE(NothingPending(server_));
  // A "g" left in the read-ahead would now appear in front of NOOP, so this exchange also shows
  // that the drained socket can still be used.
  Send(client_, "NOOP\r\n");
  EXPECT_EQ(server_.ReadLine(line, kLineWaitMs, 512, nullptr), 0);
  EXPECT_STREQ(line.CStr(), "NOOP");
  ASSERT_EQ(client_.Close(kLineWaitMs, nullptr), 0);
  EXPECT_EQ(server_.DrainInput(nullptr), kStatusPeerClosed);
}

TEST_F(LineTransferTest, TarpitHoldsThePeerAndLogsTheTime) {
  CaptureSink log;
  SetLogSink(&log);
  std::string got;
  std::thread peer([&] {
    // "220 welcome\r\n" has 13 bytes and the two "!" make 15. The close that follows is what ends
    // TarpitReply, with a transport error.
    got = Receive(client_, 15); // the reply and two "!", a second apart
    EXPECT_EQ(client_.Close(0, nullptr), 0);
  });
  const int code = TarpitReply(server_, "220 welcome\r\n", &kVerbose);
  peer.join();
  SetLogSink(nullptr);
  EXPECT_TRUE(IsTransportError(code)) << code;
  EXPECT_EQ(got, "220 welcome\r\n!!");
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The pattern refuses 0 seconds, as the peer was held for at least two of the one-second steps.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("HoneyPot-Seconds: [1-9][0-9]*s"))) << lines[0];
}

TEST_F(LineTransferTest, TarpitEndsWhenStopping) {
  DelayedAction stopper(std::chrono::milliseconds(300), [] { SetRunning(false); });
  EXPECT_EQ(TarpitReply(server_, "220 x\r\n", &kVerbose), kStatusStopping);
  // The end is noted before the join, so that the time spent joining is not measured.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(2700));
}

} // namespace
} // namespace brask
