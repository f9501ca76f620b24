// What one session may take of the server, over loopback: the wait for the client's next line
// (before the first command, between commands, shortened under stress, ended at once when the
// slot went to another connection, the session's whole time), each answered "421 4.4.2" before
// the close; the commands that advance no transaction, answered "421 4.7.0" past their bound;
// and a failed AUTH: the wait the gateway asks for before the 535 (on a manual tick count), the
// refusal "454 4.7.0" without any exchange or, for every mechanism, once the credentials are in,
// the right password still taken.
#include "foundation/base64.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/ip_text.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/openssl_peer.h"
#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

constexpr uint64_t kBoundsOptions =
    kServerEsmtp | kServerAuth | kServerAuthPlain | kServerAuthLogin | kServerPipelining;
const std::string kIdleNotice =
    std::string("421 4.4.2 ") + kOwnHost + " timeout exceeded, closing transmission channel";
const std::string kSessionTimeNotice =
    std::string("421 4.4.2 ") + kOwnHost + " session time exceeded, closing transmission channel";
const std::string kJunkNotice =
    std::string("421 4.7.0 ") + kOwnHost +
    " too many commands without a message, closing transmission channel";
const std::string kRecipientsNotice =
    std::string("421 4.7.0 ") + kOwnHost +
    " too many recipients without a message, closing transmission channel";
const std::string kSlowNotice = std::string("421 4.4.2 ") + kOwnHost +
                                " data arriving too slowly, closing transmission channel";
const std::string kTakenOverNotice =
    std::string("421 4.7.0 ") + kOwnHost +
    " connection taken over for a new peer, closing transmission channel";

std::string PlainResponse(const std::string& user, const std::string& password) {
  const std::string bytes = std::string(1, '\0') + user + std::string(1, '\0') + password;
  SharedString text;
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return text.CStr();
}

class SessionBoundsTest : public SpoolHomeTest {
protected:
  void TearDown() override {
    SetRunning(true);
    SpoolHomeTest::TearDown();
  }

  // A session closed inside a message's data: the close, its status, one transfer told begun and
  // ended, the wait told timed out last (so the address cools), no message file left.
  void ExpectClosedInItsData(EngineSession& session, int wantStatus) {
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), wantStatus);
    EXPECT_EQ(session.callbacks.dataTransfers, std::vector<bool>({true, false}));
    ASSERT_FALSE(session.callbacks.clientWaits.empty());
    EXPECT_EQ(session.callbacks.clientWaits.back(), ClientWait::kTimedOut);
    EXPECT_TRUE(InboundFiles().empty()) << "the partial message is gone";
  }
};

// A client that keeps the server waiting hears why before the close, also before its EHLO.
TEST_F(SessionBoundsTest, WaitsForTheClientEndWith421) {
  struct Case {
    const char* label;
    std::vector<std::string> commands; // sent first, each answered
    uint32_t commandWaitMs;
    uint32_t sessionTimeMs;
    uint32_t waitLimitMs; // what GetWaitLimit answers
    std::string wantNotice;
    int wantStatus;
  };

  const uint32_t normal = RecordingCallbacks::kNormalWait;
  const Case cases[] = {
      {"idle before the first command", {}, 300, 0, normal, kIdleNotice, kStatusReadTimeout},
      {"idle after EHLO", {"EHLO c.test"}, 300, 0, normal, kIdleNotice, kStatusReadTimeout},
      {"the wait shortened under stress",
       {"EHLO c.test"},
       300000,
       0,
       300,
       kIdleNotice,
       kStatusReadTimeout},
      {"the slot went to another connection",
       {"EHLO c.test", "NOOP"},
       300000,
       0,
       0,
       kTakenOverNotice,
       kStatusSlotTakenOver},
      {"the session's time is over",
       {},
       300000,
       400,
       normal,
       kSessionTimeNotice,
       kStatusSessionTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.commandWaitMs = c.commandWaitMs;
    session.callbacks.bounds.sessionTimeMs = c.sessionTimeMs;
    session.Start(kBoundsOptions);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    for (const std::string& command : c.commands) {
      EXPECT_EQ(session.Ask(command).substr(0, 3), "250") << command;
    }
    session.callbacks.waitLimitMs = c.waitLimitMs;
    EXPECT_EQ(session.Line(), c.wantNotice);
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), c.wantStatus);
    // Every wait for the client was told begun and answered, the last one timed out.
    const std::vector<ClientWait>& waits = session.callbacks.clientWaits;
    ASSERT_EQ(waits.size(), 2 * (c.commands.size() + 1));
    for (size_t i = 0; i < waits.size(); ++i) {
      const ClientWait want = i % 2 == 0              ? ClientWait::kBegins
                              : i + 1 == waits.size() ? ClientWait::kTimedOut
                                                      : ClientWait::kAnswered;
      EXPECT_EQ(waits[i], want) << i;
    }
  }
}

// Commands that advance no transaction are bounded: past the bound the next such command (or a
// MAIL FROM or RCPT TO) is answered "421 4.7.0" and the session closed; a recipient that is added
// is not counted, one that adds nothing (a duplicate, a refusal) is; DATA and QUIT are never
// counted nor refused. RCPT TO commands without a message have a bound of their own. An accepted
// message starts both counts again.
TEST_F(SessionBoundsTest, CommandsWithoutAMessageAreBounded) {
  struct Case {
    const char* label;
    uint32_t limit;
    int senderResult;                                           // CheckSender's answer
    std::vector<std::pair<std::string, std::string>> exchanges; // sent, wanted reply's start
    bool wantClosed;
    uint32_t recipientLimit = 0;
  };

  const Case cases[] = {
      {"a NOOP loop",
       3,
       0,
       {{"EHLO c.test", "250-"}, {"NOOP", "250 "}, {"NOOP", "250 "}, {"NOOP", kJunkNotice}},
       true},
      {"an RSET loop before EHLO",
       3,
       0,
       {{"RSET", "250 "}, {"RSET", "250 "}, {"RSET", "250 "}, {"RSET", kJunkNotice}},
       true},
      {"HELO, EHLO, VRFY, HELP and unknown commands",
       5,
       0,
       {{"HELO c.test", "250 "},
        {"EHLO c.test", "250-"},
        {"VRFY bob@example.org", "252 "},
        {"HELP", "211 "},
        {"XYZZY", "502 "},
        {"VRFY bob@example.org", kJunkNotice}},
       true},
      {"refused senders count, and MAIL FROM itself is refused at the bound",
       3,
       kStatusRelayDenied,
       {{"EHLO c.test", "250-"},
        {"MAIL FROM:<a@example.org>", "5"},
        {"MAIL FROM:<a@example.org>", "5"},
        {"MAIL FROM:<a@example.org>", kJunkNotice}},
       true},
      {"added recipients, DATA and QUIT are neither counted nor refused",
       2,
       0,
       {{"EHLO c.test", "250-"},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<c@example.org>", "250 "},
        {"RCPT TO:<d@example.org>", "250 "},
        {"RSET", "250 "},
        {"DATA", "554 "},
        {"DATA", "554 "},
        {"QUIT", "221 "}},
       true},
      {"a recipient named again adds nothing and counts",
       3,
       0,
       {{"EHLO c.test", "250-"},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<c@example.org>", kJunkNotice}},
       true},
      {"refused recipients and RCPT without MAIL count",
       3,
       0,
       {{"EHLO c.test", "250-"},
        {"RCPT TO:<b@example.org>", "503 "},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<unknown@example.org>", "551 "},
        {"RCPT TO:<b@example.org>", kJunkNotice}},
       true},
      {"recipients without a message are bounded",
       0,
       0,
       {{"EHLO c.test", "250-"},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<c@example.org>", "250 "},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<d@example.org>", "250 "},
        {"RCPT TO:<e@example.org>", kRecipientsNotice}},
       true,
       3},
      {"an accepted message starts the recipients' count again",
       0,
       0,
       {{"EHLO c.test", "250-"},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<c@example.org>", "250 "},
        {"DATA", "354 "},
        {"Subject: one\r\n\r\nbody\r\n.", "250 "},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"RCPT TO:<c@example.org>", "250 "},
        {"RCPT TO:<d@example.org>", kRecipientsNotice}},
       true,
       2},
      {"an accepted message starts the count again",
       3,
       0,
       {{"EHLO c.test", "250-"},
        {"NOOP", "250 "},
        {"MAIL FROM:<a@example.org>", "250 "},
        {"RCPT TO:<b@example.org>", "250 "},
        {"DATA", "354 "},
        {"Subject: one\r\n\r\nbody\r\n.", "250 "},
        {"NOOP", "250 "},
        {"NOOP", "250 "},
        {"NOOP", "250 "},
        {"NOOP", kJunkNotice}},
       true},
      {"no bound", 0, 0, std::vector<std::pair<std::string, std::string>>(60, {"NOOP", "250 "}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.junkCommandLimit = c.limit;
    session.callbacks.bounds.recipientCommandLimit = c.recipientLimit;
    session.callbacks.senderResult = c.senderResult;
    session.callbacks.recipientResults["unknown@example.org"] = kStatusUserUnknown;
    session.Start(kBoundsOptions);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    for (const auto& [sent, want] : c.exchanges) {
      SCOPED_TRACE(sent);
      const std::string got = session.Ask(sent);
      EXPECT_EQ(got.substr(0, want.size()), want) << "got " << got;
    }
    if (!c.wantClosed) {
      EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    }
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), 0);
  }
}

// Drips one byte of 'x' every dripMs on the client's handle until stopped or the server closes.
class DataDrip {
public:
  DataDrip(EngineSession& session, int dripMs) {
    if (dripMs <= 0) {
      return;
    }
    thread_ = std::thread([this, &session, dripMs] {
      while (!stop_.load() &&
             send(session.client.Handle(), "x", 1, MSG_NOSIGNAL) == 1) { // raw: thread-safe
        std::this_thread::sleep_for(std::chrono::milliseconds(dripMs));
      }
    });
  }

  ~DataDrip() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  DataDrip(const DataDrip&) = delete;
  DataDrip& operator=(const DataDrip&) = delete;

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A session whose slot went to a new connection hears why, never as a time-out of its own, and
// the log says the same once, with the peer: the address over its share (and whether the session
// finished the message it was receiving first), the longest idle, the longest without a message.
// A wait that ran out is logged once with the peer too.
TEST_F(SessionBoundsTest, TakenOverOrTimedOutSessionsSayWhyOnce) {
  struct Case {
    const char* label;
    TakeOver why;
    uint32_t waitLimitMs;
    std::string wantReason; // after "connection taken over for a new peer" in the reply
    std::string wantLogged;
    int wantStatus;
  };

  const std::string takenOver =
      "421 4.7.0 " + std::string(kOwnHost) + " connection taken over for a new peer";
  const Case cases[] = {
      {"its address over its share",
       {TakeOver::Reason::kAddressShare, 0, 5, 4},
       0,
       ": 5 connections from your address, more than its share of 4",
       "taken over for a new peer: 5 connections from its address, more than its share of 4",
       kStatusSlotTakenOver},
      {"its address over its share, once the message it received was done",
       {TakeOver::Reason::kAddressShare, 0, 5, 4, true},
       0,
       ": 5 connections from your address, more than its share of 4",
       "taken over for a new peer once its message was done: 5 connections from its address, more "
       "than its share of 4",
       kStatusSlotTakenOver},
      {"idle longest",
       {TakeOver::Reason::kIdle, 7, 0, 0},
       0,
       ": idle for 7 s",
       "taken over for a new peer: idle for 7 s",
       kStatusSlotTakenOver},
      {"longest without a message",
       {TakeOver::Reason::kNoMessage, 45, 0, 0},
       0,
       ": no message for 45 s",
       "taken over for a new peer: no message for 45 s",
       kStatusSlotTakenOver},
      {"its own wait ran out", {}, 300, "", "Client not responding [8]", kStatusReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CaptureSink sink;
    SetLogSink(&sink);
    EngineSession session;
    HostAddresses peer = HostAddresses::FromName("client.example");
    peer.SetAddress(Address("192.0.2.7"));
    session.server.Peer().SetSingle(peer);
    session.callbacks.takeOver = c.why;
    session.Start(kBoundsOptions);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    EXPECT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    session.callbacks.waitLimitMs = c.waitLimitMs;
    const std::string notice = session.Line();
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), c.wantStatus);
    SetLogSink(nullptr);
    if (c.wantStatus == kStatusSlotTakenOver) {
      EXPECT_EQ(notice, takenOver + c.wantReason + ", closing transmission channel");
    } else {
      EXPECT_EQ(notice, kIdleNotice);
    }
    std::vector<std::string> aboutThePeer;
    for (const std::string& line : sink.Lines()) {
      if (line.find("192.0.2.7") != std::string::npos) {
        aboutThePeer.push_back(line);
      }
      EXPECT_EQ(line.find(c.wantStatus == kStatusSlotTakenOver ? "not responding" : "taken over"),
                std::string::npos)
          << line;
    }
    ASSERT_EQ(aboutThePeer.size(), 1U);
    EXPECT_NE(aboutThePeer[0].find(c.wantLogged), std::string::npos) << aboutThePeer[0];
  }
}

// A message's data is bounded like a command line: a client that sends nothing after the go-ahead
// (or after its BDAT command), one slower than the least rate, one whose session's time runs out
// inside the data and one whose slot went to another connection each hear "421 4.4.2" and why,
// and the connection closes. The slot table hears of the transfer and, last, of the wait that
// timed out (so the address cools).
TEST_F(SessionBoundsTest, SlowOrSilentDataEndsWith421) {
  struct Case {
    const char* label;
    const char* command; // DATA, or a BDAT chunk
    int dripMs;          // one byte every dripMs once the data may begin (0: none)
    uint32_t waitLimitMs;
    DataPace pace;
    uint32_t sessionTimeMs;
    std::string wantNotice;
    int wantStatus;
  };

  const uint32_t normal = RecordingCallbacks::kNormalWait;
  const Case cases[] = {
      {"nothing after the 354", "DATA", 0, 300, {}, 0, kIdleNotice, kStatusReadTimeout},
      {"a BDAT chunk that gets no byte",
       "BDAT 100 LAST",
       0,
       300,
       {},
       0,
       kIdleNotice,
       kStatusReadTimeout},
      {"data slower than the least rate",
       "DATA",
       100,
       normal,
       {1000, 1000},
       0,
       kSlowNotice,
       kStatusDataTooSlow},
      {"a BDAT chunk slower than the least rate",
       "BDAT 100000 LAST",
       100,
       normal,
       {1000, 1000},
       0,
       kSlowNotice,
       kStatusDataTooSlow},
      {"the session's time runs out inside the data",
       "DATA",
       100,
       normal,
       {},
       2500,
       kSessionTimeNotice,
       kStatusSessionTimeout},
      {"the slot went to another connection",
       "BDAT 100000 LAST",
       100,
       0,
       {},
       0,
       kTakenOverNotice,
       kStatusSlotTakenOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.sessionTimeMs = c.sessionTimeMs;
    session.callbacks.dataPace = c.pace;
    session.Start(kBoundsOptions | kServerChunking);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    const std::string command = c.command;
    if (command == "DATA") {
      ASSERT_EQ(session.Ask(command).substr(0, 4), "354 ");
    } else {
      session.SendRaw(command + "\r\n");
    }
    // The limit counts for the data, not for the command before it.
    ASSERT_TRUE(Eventually([&] {
      const std::lock_guard<std::mutex> guard(session.callbacks.waitMutex);
      return !session.callbacks.dataTransfers.empty();
    }));
    session.callbacks.waitLimitMs = c.waitLimitMs;
    {
      DataDrip drip(session, c.dripMs);
      EXPECT_EQ(session.Line(), c.wantNotice);
    }
    ExpectClosedInItsData(session, c.wantStatus);
  }
}

// Data that keeps to the least rate is taken whole, in one DATA or in BDAT chunks, with the
// waits short and the session's time set: the bounds never cut an honest transfer.
TEST_F(SessionBoundsTest, DataAtTheLeastRateIsTaken) {
  struct Case {
    const char* label;
    std::vector<std::string> commands; // each followed by 20 parts of 1000 bytes, 50 ms apart
    std::string end;                   // sent after the last part
  };

  const Case cases[] = {
      {"DATA", {"DATA"}, "\r\n.\r\n"},
      {"BDAT chunks", {"BDAT 20000", "BDAT 20000 LAST"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.sessionTimeMs = 60000;
    session.callbacks.dataPace = {4096, 500}; // 20,000 bytes a second come
    session.Start(kBoundsOptions | kServerChunking);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    session.callbacks.waitLimitMs = 1000; // each wait shortened: the parts come every 50 ms
    for (size_t i = 0; i < c.commands.size(); ++i) {
      session.SendRaw(c.commands[i] + "\r\n");
      if (c.commands[i] == "DATA") {
        ASSERT_EQ(session.Reply().substr(0, 4), "354 ");
      }
      for (int part = 0; part < 20; ++part) {
        session.SendRaw("Line " + std::string(993, 'y') + "\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (i + 1 < c.commands.size()) {
        EXPECT_EQ(session.Reply().substr(0, 4), "250 ");
      }
    }
    session.SendRaw(c.end + "QUIT\r\n"); // pipelined: no wait in between
    EXPECT_EQ(session.Reply().substr(0, 10), "250 2.6.0 ");
    EXPECT_EQ(session.Reply().substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
    ASSERT_EQ(session.callbacks.received.size(), 1U);
    EXPECT_GE(session.callbacks.receivedSizes[0], 20000U);
  }
}

// The least rate measures the chunks of one BDAT message together, with the waits between them:
// small chunks whose bytes drip, or quick chunks with pauses between them, are closed with
// "421 4.4.2" although no single chunk lasts a window.
TEST_F(SessionBoundsTest, SlowChunksOfOneMessageEndWith421) {
  struct Case {
    const char* label;
    int insideChunkMs;  // between the two bytes of each chunk
    int betweenChunkMs; // after each chunk's 250
  };

  const Case cases[] = {
      {"the bytes of each chunk drip", 200, 0},
      {"pauses between quick chunks", 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.sessionTimeMs = 60000;
    session.callbacks.dataPace = {1000, 500}; // some 10 bytes a second come
    session.Start(kBoundsOptions | kServerChunking);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    session.callbacks.waitLimitMs = 1000;
    std::string reply;
    for (int chunk = 0; chunk < 15; ++chunk) {
      // The server may close at any chunk: a send that fails shows in the reply.
      const std::string first = "BDAT 2\r\nx";
      static_cast<void>(session.client.SendAll(first.data(), 9, kClientWaitMs));
      std::this_thread::sleep_for(std::chrono::milliseconds(c.insideChunkMs));
      static_cast<void>(session.client.SendAll("x", 1, kClientWaitMs));
      reply = session.Reply();
      if (reply != "250 2.0.0 message part ok") {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(c.betweenChunkMs));
    }
    EXPECT_EQ(reply, kSlowNotice);
    ExpectClosedInItsData(session, kStatusDataTooSlow);
  }
}

// The least rate judges the client, not this side's own delays: with the server late to read
// (its clock moved on by ten windows between the go-ahead and its first read, as a busy disk or
// a starved processor would), a message whose data has all come is taken, in one DATA or a BDAT
// LAST chunk, where the rate alone would have cut it.
TEST_F(SessionBoundsTest, DataThatHasAllComeIsTakenHoweverLateTheServerReads) {
  struct Case {
    const char* label;
    std::string command; // DATA (answered 354 before the data), or a BDAT chunk with its bytes
    std::string data;
  };

  const std::string message = "Subject: late\r\n\r\nshort\r\n";
  const Case cases[] = {
      {"DATA", "DATA", message + ".\r\n"},
      {"BDAT LAST", "BDAT " + std::to_string(message.size()) + " LAST\r\n" + message, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    EngineSession session;
    session.callbacks.dataPace = {4096, 1000};
    const size_t unread = c.data.empty() ? message.size() : c.data.size();
    std::atomic<bool> ready{true};
    session.callbacks.onDataTransfer = [&](bool receiving) {
      if (receiving) {
        // The bytes are all there before the server reads any, and it reads them ten windows
        // after the transfer began.
        ready = Eventually([&] { return session.server.UnreadInput() >= unread; });
        ticks.Advance(10000);
      }
    };
    session.Start(kBoundsOptions | kServerChunking);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    if (c.data.empty()) {
      session.SendRaw(c.command);
    } else {
      ASSERT_EQ(session.Ask(c.command).substr(0, 4), "354 ");
      session.SendRaw(c.data);
    }
    EXPECT_EQ(session.Reply().substr(0, 10), "250 2.6.0 ");
    EXPECT_TRUE(ready.load());
    EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
    EXPECT_EQ(session.callbacks.received.size(), 1U);
  }
}

// Bytes that have arrived count towards the least rate whether or not the server has read them
// (still with the system, or read ahead), and only once: the window after the one they kept
// counts only what came after them.
TEST_F(SessionBoundsTest, BytesWaitingUnreadCountTowardsTheLeastRate) {
  struct Case {
    const char* label;
    size_t sent;    // bytes the client sent in the first window
    bool readAhead; // one byte taken by the transfer's read, which read the rest ahead
    int wantFirst;  // the verdict at the end of the first window
  };

  const Case cases[] = {
      {"nothing came", 0, false, kStatusDataTooSlow},
      {"a byte short, with the system", 999, false, kStatusDataTooSlow},
      {"the window's bytes, with the system", 1000, false, 0},
      {"one byte read, the rest read ahead", 1000, true, 0},
      {"a byte short, read ahead", 999, true, kStatusDataTooSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    RecordingCallbacks callbacks;
    callbacks.dataPace = {1000, 1000}; // 1000 bytes in each window of a second
    EsmtpSession session(server, callbacks, kVersion, kOwnHost, 0, kBoundsOptions, 0);
    DataTransfer transfer(session);
    transfer.Begin(0);
    const std::string bytes(c.sent, 'x');
    ASSERT_EQ(client.SendAll(bytes.data(), static_cast<uint32_t>(bytes.size()), kClientWaitMs), 0);
    ASSERT_TRUE(Eventually([&] { return server.UnreadInput() == c.sent; }));
    if (c.readAhead) {
      uint8_t byte = 0;
      uint32_t got = 0;
      ASSERT_EQ(server.ReceiveOnce(&byte, 1, got), 0);
      ASSERT_EQ(server.UnreadInput(), c.sent - 1);
    }
    ticks.Advance(1000);
    EXPECT_EQ(transfer.Check(c.readAhead ? 1 : 0), c.wantFirst);
    if (c.wantFirst == 0) {
      // The next window: the bytes counted before are read now, and nothing new came.
      std::vector<uint8_t> rest(c.sent);
      uint32_t got = 0;
      ASSERT_EQ(server.ReceiveWithTimeout(
                    rest.data(), static_cast<uint32_t>(rest.size()) - (c.readAhead ? 1 : 0), got,
                    kClientWaitMs),
                0);
      ticks.Advance(1000);
      EXPECT_EQ(transfer.Check(c.sent), kStatusDataTooSlow);
    }
    transfer.End();
  }
}

// A message's data counts as coming, for the slot table, from its first byte to the reply that
// ends it: over all the chunks of a BDAT message and the commands between them, and up to the
// message's acceptance. RSET ends the chunks' transfer.
TEST_F(SessionBoundsTest, ReceivingLastsFromTheFirstChunkToTheFinalReply) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> exchanges; // raw bytes sent, reply's start
    std::vector<bool> wantTransfers;
  };

  const Case cases[] = {
      {"DATA",
       {{"DATA\r\n", "354 "}, {"Subject: one\r\n\r\nbody\r\n.\r\n", "250 2.6.0 "}},
       {true, false}},
      {"BDAT chunks with a command between them",
       {{"BDAT 10\r\n0123456789", "250 2.0.0 "},
        {"NOOP\r\n", "250 "},
        {"BDAT 12 LAST\r\nSubject: x\r\n", "250 2.6.0 "}},
       {true, false}},
      {"RSET ends the chunks' transfer",
       {{"BDAT 10\r\n0123456789", "250 2.0.0 "},
        {"RSET\r\n", "250 "},
        {"MAIL FROM:<a@example.org>\r\n", "250 "},
        {"RCPT TO:<b@example.org>\r\n", "250 "},
        {"BDAT 12 LAST\r\nSubject: y\r\n", "250 2.6.0 "}},
       {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(kBoundsOptions | kServerChunking);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    for (const auto& [sent, want] : c.exchanges) {
      SCOPED_TRACE(sent);
      session.SendRaw(sent);
      const std::string got = session.Reply();
      EXPECT_EQ(got.substr(0, want.size()), want) << "got " << got;
    }
    EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
    EXPECT_EQ(session.callbacks.dataTransfers, c.wantTransfers);
    EXPECT_EQ(session.callbacks.receivingAtReceipt, std::vector<bool>({true}));
  }
}

// Recipients refused for now (past the recipient limit, grey-listed) are no junk: a client that
// names more recipients than one message takes hears the temporary refusal for the rest and then
// sends the message to those accepted (RFC 5321 section 4.5.3.1.10). The recipients bound still
// ends a session that keeps naming them.
TEST_F(SessionBoundsTest, RecipientsRefusedForNowAreNoJunk) {
  struct Case {
    const char* label;
    int refusal; // CheckRecipient's answer for the recipients after the first
    std::string wantRefusal;
    uint32_t recipientLimit;
    bool wantClosed; // by the recipients bound
  };

  const Case cases[] = {
      {"past the recipient limit", kStatusTooManyRecipients, "452 4.5.3 ", 40, false},
      {"grey-listed", kStatusGreylisting, "451 4.7.1 ", 40, false},
      {"the recipients bound", kStatusTooManyRecipients, "452 4.5.3 ", 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.junkCommandLimit = 3;
    session.callbacks.bounds.recipientCommandLimit = c.recipientLimit;
    for (int i = 1; i <= 10; ++i) {
      session.callbacks.recipientResults["r" + std::to_string(i) + "@example.org"] = c.refusal;
    }
    session.Start(kBoundsOptions);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    std::string reply;
    for (int i = 1; i <= 10; ++i) {
      reply = session.Ask("RCPT TO:<r" + std::to_string(i) + "@example.org>");
      if (reply.substr(0, c.wantRefusal.size()) != c.wantRefusal) {
        break;
      }
    }
    if (c.wantClosed) {
      EXPECT_EQ(reply, kRecipientsNotice);
    } else {
      EXPECT_EQ(reply.substr(0, c.wantRefusal.size()), c.wantRefusal) << reply;
      EXPECT_EQ(session.Ask("DATA").substr(0, 4), "354 ");
      EXPECT_EQ(session.Ask("Subject: one\r\n\r\nbody\r\n.").substr(0, 10), "250 2.6.0 ");
      EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
      ASSERT_EQ(session.callbacks.received.size(), 1U);
      EXPECT_EQ(session.callbacks.received[0].recipients.Count(), 1U);
    }
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), 0);
  }
}

// With TLS the data comes out a whole record at a time: a sender a little above the least rate
// whose records arrive further apart than a window is taken all the same, while one that only
// trickles is still closed once the rate over the longer window passes a record.
TEST_F(SessionBoundsTest, TlsRecordsAtTheLeastRateAreTaken) {
  NetworkStartup();
  ASSERT_EQ(CreateServerTlsContext(NetFixture("server.pem").c_str(),
                                   NetFixture("server.key").c_str(), "", 0),
            0);
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);

  struct Case {
    const char* label;
    DataPace pace;
    std::string part; // each part one record
    int parts;
    int apartMs;
    std::string want; // the reply after the parts and the end of the data
  };

  std::string record;
  for (int line = 0; line < 32; ++line) {
    record += "Line " + std::string(505, 'y') + "\r\n"; // 512 bytes
  }
  const Case cases[] = {
      // Some 7450 bytes a second, none in some windows.
      {"records of 16384 bytes 2.2 s apart", {7000, 1000}, record, 3, 2200, "250 2.6.0 "},
      {"a byte every 200 ms", {8192, 500}, "x", 40, 200, kSlowNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.sessionTimeMs = 60000;
    session.callbacks.dataPace = c.pace;
    session.Start(kBoundsOptions | kServerStartTls);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("STARTTLS"), "220 2.0.0 ready to start TLS");
    NetEndpoint endpoint;
    ASSERT_EQ(StartTlsHandshake(session.client, endpoint, "", "", nullptr), 0);
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    ASSERT_EQ(session.Ask("MAIL FROM:<a@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("RCPT TO:<b@example.org>").substr(0, 4), "250 ");
    ASSERT_EQ(session.Ask("DATA").substr(0, 4), "354 ");
    session.callbacks.waitLimitMs = 5000;
    bool sent = true;
    for (int i = 0; i < c.parts && sent; ++i) {
      if (i != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.apartMs));
      }
      // The server may have closed: a send that fails ends the parts.
      sent = session.client.SendAll(c.part.data(), static_cast<uint32_t>(c.part.size()),
                                    kClientWaitMs) == 0;
    }
    if (sent) {
      static_cast<void>(session.client.SendAll("\r\n.\r\n", 5, kClientWaitMs));
    }
    const std::string reply = session.Reply();
    EXPECT_EQ(reply.substr(0, c.want.size()), c.want) << reply;
    if (c.want == kSlowNotice) {
      EXPECT_EQ(session.Join(), kStatusDataTooSlow);
      EXPECT_TRUE(session.callbacks.received.empty());
    } else {
      EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
      EXPECT_EQ(session.Join(), 0);
      ASSERT_EQ(session.callbacks.received.size(), 1U);
      EXPECT_GE(session.callbacks.receivedSizes[0], 3U * 16384U);
    }
  }
  FreeTlsContexts();
  NetworkShutdown();
}

// After the go-ahead to STARTTLS a client that never begins the handshake hears "421 4.4.2" in
// plain text (nothing of TLS happened yet), also when the session's time runs out; one that
// begins its hello and stalls is closed without a word, since nothing but TLS may go inside an
// unfinished handshake. Either way the slot table hears of the wait that timed out.
TEST_F(SessionBoundsTest, SilentOrStalledHandshakeEndsTheSession) {
  NetworkStartup();
  ASSERT_EQ(CreateServerTlsContext(NetFixture("server.pem").c_str(),
                                   NetFixture("server.key").c_str(), "", 0),
            0);

  struct Case {
    const char* label;
    std::string sent; // after the go-ahead
    uint32_t waitLimitMs;
    uint32_t sessionTimeMs;
    std::string want; // the first line the client reads then
    int wantStatus;
  };

  const uint32_t normal = RecordingCallbacks::kNormalWait;
  // A TLS record header announcing a 200-byte ClientHello, and the first bytes of it.
  const std::string begunHello("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
  const Case cases[] = {
      {"nothing after the go-ahead", "", 300, 0, kIdleNotice, kStatusReadTimeout},
      {"the session's time runs out first", "", normal, 1500, kSessionTimeNotice,
       kStatusSessionTimeout},
      {"a hello begun and stalled", begunHello, 300, 0, "<closed>", kStatusTimeout},
      {"the slot went to another connection first", "", 0, 0, kTakenOverNotice,
       kStatusSlotTakenOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.bounds.sessionTimeMs = c.sessionTimeMs;
    session.Start(kBoundsOptions | kServerStartTls);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_NE(session.Ask("EHLO c.test").find("250-STARTTLS"), std::string::npos);
    ASSERT_EQ(session.Ask("STARTTLS"), "220 2.0.0 ready to start TLS");
    if (!c.sent.empty()) {
      session.SendRaw(c.sent);
    }
    session.callbacks.waitLimitMs = c.waitLimitMs;
    EXPECT_EQ(session.Line(), c.want);
    if (c.want != "<closed>") {
      EXPECT_EQ(session.Line(), "<closed>");
    }
    EXPECT_EQ(session.Join(), c.wantStatus);
    ASSERT_FALSE(session.callbacks.clientWaits.empty());
    EXPECT_EQ(session.callbacks.clientWaits.back(), ClientWait::kTimedOut);
  }
  FreeTlsContexts();
  NetworkShutdown();
}

// A failed AUTH waits as long as the gateway asks before the 535 (the tick count shows the wait,
// taken in slices); a refused peer gets "454 4.7.0" without any exchange, whatever it sends; the
// right password is taken at once.
TEST_F(SessionBoundsTest, FailedAuthWaitsAndRefusedAuthGetsNoExchange) {
  struct Case {
    const char* label;
    bool refused;
    std::string response;
    std::string wantReply;
    std::vector<std::string> wantFailedUsers;
    uint32_t wantWaitMs;
  };

  const Case cases[] = {
      {"a wrong password",
       false,
       PlainResponse("tim", "guess"),
       "535 5.7.0 authentication of tim failed, access denied",
       {"tim"},
       7000},
      {"an unknown user",
       false,
       PlainResponse("root", kGoodPassword),
       "535 5.7.0 authentication of root failed, access denied",
       {"root"},
       7000},
      {"the right password",
       false,
       PlainResponse(kGoodUser, kGoodPassword),
       "235 2.7.0 tim successfully authenticated",
       {},
       0},
      {"refused, even with the right password",
       true,
       PlainResponse(kGoodUser, kGoodPassword),
       "454 4.7.0 too many failed authentication attempts, try again later",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    EngineSession session;
    session.callbacks.authRefused = c.refused;
    session.callbacks.authFailDelayMs = 7000;
    session.Start(kBoundsOptions);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    const uint32_t before = ticks.Now();
    EXPECT_EQ(session.Ask("AUTH PLAIN " + c.response), c.wantReply);
    EXPECT_EQ(ticks.Now() - before, c.wantWaitMs);
    EXPECT_EQ(session.callbacks.failedUsers, c.wantFailedUsers);
    EXPECT_EQ(session.callbacks.authCalls.size(), c.refused ? 0U : 1U);
    EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
  }
}

std::string BoundsBase64(const std::string& text) {
  SharedString encoded;
  Base64Encode(text.data(), static_cast<int32_t>(text.size()), encoded);
  return encoded.CStr();
}

// The lock is asked again once the credentials are in, for every mechanism: a dialogue opened
// before the lock gets "454 4.7.0" and its credentials are never checked. An admitted check
// waits as long as the gateway asks before it begins (then the failure's own wait), and a
// success ends the check.
TEST_F(SessionBoundsTest, CredentialsMeetTheLockWhenTheyArrive) {
  struct Step {
    std::string line;
    std::string wantReplyStart; // the reply begins with it
  };

  struct Case {
    const char* label;
    bool refused;
    std::vector<Step> steps; // the last reply is the AUTH's answer
    int wantChecks;
    uint32_t wantWaitMs;
    int wantEnded;
  };

  const std::string locked = "454 4.7.0 too many failed authentication attempts, try again later";
  const std::string right = PlainResponse(kGoodUser, kGoodPassword);
  const std::string wrong = PlainResponse(kGoodUser, "guess");
  const Case cases[] = {
      {"PLAIN with an initial response", true, {{"AUTH PLAIN " + right, locked}}, 0, 0, 0},
      {"PLAIN after the empty challenge", true, {{"AUTH PLAIN", "334 "}, {right, locked}}, 0, 0, 0},
      {"LOGIN",
       true,
       {{"AUTH LOGIN", "334 VXNlcm5hbWU6"},
        {BoundsBase64(kGoodUser), "334 UGFzc3dvcmQ6"},
        {BoundsBase64(kGoodPassword), locked}},
       0,
       0,
       0},
      {"CRAM-MD5",
       true,
       {{"AUTH CRAM-MD5", "334 "},
        {BoundsBase64(std::string(kGoodUser) + " 0123456789abcdef0123456789abcdef"), locked}},
       0,
       0,
       0},
      {"admitted: the right password after the wait",
       false,
       {{"AUTH PLAIN " + right, "235 2.7.0 tim successfully authenticated"}},
       1,
       3000,
       1},
      {"admitted: a wrong password after both waits",
       false,
       {{"AUTH PLAIN " + wrong, "535 5.7.0 authentication of tim failed"}},
       1,
       3000 + 7000,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(1000);
    TickSourceOverride use(ticks);
    EngineSession session;
    session.callbacks.authCheckRefused = c.refused;
    session.callbacks.authCheckWaitMs = 3000;
    session.callbacks.authFailDelayMs = 7000;
    session.Start(kBoundsOptions | kServerCramMd5Allowed | kServerCramMd5);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
    const uint32_t before = ticks.Now();
    for (const Step& step : c.steps) {
      const std::string reply = session.Ask(step.line);
      EXPECT_EQ(reply.substr(0, step.wantReplyStart.size()), step.wantReplyStart) << reply;
    }
    EXPECT_EQ(ticks.Now() - before, c.wantWaitMs);
    EXPECT_EQ(session.callbacks.authCalls.size(), static_cast<size_t>(c.wantChecks));
    EXPECT_EQ(session.callbacks.failedUsers.size(),
              static_cast<size_t>(c.wantChecks - c.wantEnded));
    EXPECT_EQ(session.callbacks.authChecksEnded, c.wantEnded);
    EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
    EXPECT_EQ(session.Join(), 0);
  }
}

// A stop ends the wait after a failed AUTH within a slice, and the session without a reply.
TEST_F(SessionBoundsTest, StopEndsTheWaitAfterAFailedAuth) {
  EngineSession session;
  session.callbacks.authFailDelayMs = 600000;
  session.Start(kBoundsOptions);
  ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
  ASSERT_EQ(session.Ask("EHLO c.test").substr(0, 4), "250-");
  session.SendRaw("AUTH PLAIN " + PlainResponse("tim", "guess") + "\r\n");
  ASSERT_TRUE(Eventually([&] { return session.callbacks.authFailures.load() == 1; }));
  SetRunning(false);
  EXPECT_EQ(session.Join(), kStatusStopping);
  SetRunning(true);
  EXPECT_EQ(session.Line(), "<closed>");
}

} // namespace
} // namespace brask
