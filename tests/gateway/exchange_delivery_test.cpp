// Delivery to the internal mail server against real receivers on 127.0.0.1: a private exim for
// stored messages, refusals, deferrals and DSN parameters, and the scripted server for the
// replies exim cannot be made to give (a 4xx or 5xx after the data, a silent server, a closed
// connection, the keywords of another gateway or an internal mail server). Retries, expiry and
// the connection cache run under the test's FixedClock.
#include "config/config_keys.h"
#include "foundation/password_scramble.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exchange_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Three queued messages meet a limit of one. The count is 1 after MSG00001, which does not pass
// the limit, and 2 after MSG00002, which does, so the client sends QUIT and MSG00003 stays queued
// for a later round. The test therefore needs at least three messages: with two, a limit that was
// never applied would look the same.
TEST_F(ExchangeDeliveryTest, MessagesReachEximUnchangedAndTheCountLimitEndsTheConnection) {
  // One message per connection allowed: the limit is passed only after the second message.
  EximServer exim("accept", "log_selector = +smtp_connection\n");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  GatewayServer& gateway = Prepare(exim.Port(), {"InboundSMTPMaxCountSession=1"});
  Queue("MSG00001", {"r0@corp.test"});
  // Two recipients in one message let the later checks tell a count of messages from a count of
  // recipients.
  Queue("MSG00002", {"r1@corp.test", "r2@corp.test"});
  Queue("MSG00003", {"r3@corp.test"});

  DeliverRound();

  // The sent text has CR LF line ends and exim stores LF, so the expected text goes through
  // UnixLines. Everything else must match byte for byte, which also shows that no header was added
  // on the way.
  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00001")));
  EXPECT_EQ(exim.Mail("r1"), UnixLines(MessageText("MSG00002")));
  EXPECT_EQ(exim.Mail("r2"), UnixLines(MessageText("MSG00002")));
  const std::string log = exim.MainLog();
  size_t connections = 0; // each ended by the client's QUIT
  // Each search starts one character after the previous hit, so every occurrence is counted once
  // and the loop ends when find returns npos.
  for (size_t at = log.find("closed by QUIT"); at != std::string::npos;
       at = log.find("closed by QUIT", at + 1)) {
    ++connections;
  }
  EXPECT_EQ(connections, 1u) << log;
  // The address of the third message is absent from exim's log, so the message was not even
  // offered to the server.
  EXPECT_EQ(log.find("r3@corp.test"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.TXT")));
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.ONX")));
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00002.TXT")));
  const std::vector<SpoolMessage> left = Queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_STREQ(left[0].messageId.CStr(), "MSG00003");
  // A message the round did not get to is not charged with an attempt, so ending a connection at
  // the limit does not bring it closer to failure.
  EXPECT_EQ(left[0].attempts, 0u);
  // The counter goes up per message, not per recipient: two messages with three recipients in all
  // give 2.
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst + kCountSentInternal].load(), 2u);
  // This one reads 0 after the round although a connection was made, so it is not a running total.
  EXPECT_EQ(gateway.counters[kConnectionsInternalCounter].load(), 0u);
  EXPECT_EQ(LinesWith("Connecting with Exchange at 127.0.0.1 [127.0.0.1] Port:" +
                      std::to_string(exim.Port()))
                .size(),
            1u);
  EXPECT_EQ(LinesWith("Connection closed with Exchange at 127.0.0.1").size(), 1u);
  EXPECT_TRUE(Notifications().empty());
}

// Message files that went wrong after they were queued: deleted, replaced by a FIFO or a link, cut
// short. Each is checked before its transaction, never sent (no MAIL FROM for it) and ends its
// entry without a report: the deleted one with its control file removed, the others moved aside
// with their control files, each with a line naming the file and the reason. The whole message
// behind them goes in the same connection.
TEST_F(ExchangeDeliveryTest, DamagedMessageFilesEndTheirEntriesAndTheRestIsDelivered) {
  // The script names no special replies, so the server accepts what it is sent and whatever is
  // missing from its commands was held back by the client.
  ScriptServer server(R"({"replies":{}})");
  Prepare(server.Port(), {});
  Queue("MSG00001", {"r1@corp.test"});
  Queue("MSG00002", {"r2@corp.test"});
  Queue("MSG00003", {"r3@corp.test"});
  Queue("MSG00004", {"r4@corp.test"});
  Queue("MSG00005", {"r5@corp.test"});
  // Only the message file goes. The control file stays behind, and the delivery has to clean it up
  // itself.
  fs::remove(Path("MSG-OUT/MSG00001.TXT"));
  // The regular file must be removed first, because mkfifo fails with EEXIST when the path is
  // taken.
  fs::remove(Path("MSG-OUT/MSG00002.TXT"));
  // Opening a FIFO for reading blocks until a writer appears, and there is none here. A delivery
  // that simply opened the file would hang, so the kind of file has to be checked first.
  ASSERT_EQ(mkfifo(Path("MSG-OUT/MSG00002.TXT").c_str(), 0600), 0);
  // These 30 bytes are still a regular, readable file. Only the size recorded in the control file
  // at queueing time shows that the rest is gone.
  const std::string cut = "From: sender@example.org\r\nSubj";
  Put("MSG-OUT/MSG00003.TXT", cut);
  // The content stays whole under another name and the link leads to it, so the size is still
  // right and the link itself is the only thing wrong.
  fs::rename(Path("MSG-OUT/MSG00005.TXT"), Path("elsewhere.txt"));
  ASSERT_EQ(symlink(Path("elsewhere.txt").c_str(), Path("MSG-OUT/MSG00005.TXT").c_str()), 0);

  DeliverRound();

  // The list is compared as a whole. All five messages have the same sender, so the single RCPT
  // shows which one was sent, and the absence of RSET shows that no transaction was opened for a
  // damaged one before it.
  EXPECT_EQ(CommandTexts(server.Commands()),
            (std::vector<std::string>{"EHLO gate.corp.test", "MAIL FROM:<sender@example.org>",
                                      "RCPT TO:<r4@corp.test>", "DATA", "QUIT"}));
  EXPECT_EQ(server.Data(1), MessageText("MSG00004"));
  EXPECT_TRUE(Queued().empty());
  EXPECT_TRUE(Notifications().empty());
  std::vector<std::string> spooled;
  // The folder must be completely empty: the delivered message, the deleted one and the three
  // moved aside may leave neither a message file nor a control file.
  for (const auto& entry : fs::directory_iterator(Path("MSG-OUT"))) {
    spooled.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(spooled.empty()) << spooled.size();
  for (const char* name : {"MSG00002.TXT", "MSG00002.ONX", "MSG00003.TXT", "MSG00003.ONX",
                           "MSG00005.TXT", "MSG00005.ONX"}) {
    // symlink_status looks at the entry itself and does not follow it, so the moved link of
    // MSG00005 counts whether or not its target can be reached. MSG00001 is not in the list, as
    // nothing of it is moved aside.
    EXPECT_TRUE(fs::exists(fs::symlink_status(Path("MSG-ASIDE/" + std::string(name))))) << name;
  }
  EXPECT_EQ(LinesWith(Path("MSG-OUT/MSG00001.TXT") +
                      " cannot be used, it is missing: No such file or directory (errno 2); "
                      "nothing of the message is left: its control file " +
                      Path("MSG-OUT/MSG00001.ONX") + " was removed and no report is sent")
                .size(),
            1u);
  EXPECT_EQ(LinesWith(Path("MSG-OUT/MSG00002.TXT") + " (0 bytes), it is a FIFO, not a regular file")
                .size(),
            1u);
  // The size found appears twice in the line, in the brackets and after "it holds", both times as
  // 30, next to the larger size from the control file.
  const std::string cutSize = std::to_string(cut.size());
  EXPECT_EQ(LinesWith(Path("MSG-OUT/MSG00003.TXT") + " (" + cutSize + " bytes), it holds " +
                      cutSize + " bytes, but its control file recorded " +
                      std::to_string(MessageText("MSG00003").size()) + " bytes")
                .size(),
            1u);
  // The size in the line is that of the file the link leads to, not the length of the link's own
  // path.
  EXPECT_EQ(LinesWith(Path("MSG-OUT/MSG00005.TXT") + " (" +
                      std::to_string(MessageText("MSG00005").size()) +
                      " bytes), it is a symbolic link, not a regular file")
                .size(),
            1u);
}

TEST_F(ExchangeDeliveryTest, RefusedConnectionMovesEveryNextTryAndFlagsTheServerDownOnce) {
  struct Case {
    const char* label;
    const char* autoDisable;
    // The flag and the number of log lines are checked apart: two failed rounds set the flag again
    // to the same value, but the line may be logged only at the first.
    int wantDisabledFlag;
    size_t wantDisableLines;
  };

  const Case cases[] = {
      {"auto disable off", "0", 0, 0},
      {"auto disable on", "1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HeldLoopbackPort closed(HeldLoopbackPort::kClosed); // no test beside this one can take it
    const int port = closed.Port();
    // Prepare also calls MarkLog, so the line counts below start from zero in each case although
    // the cases share one log.
    GatewayServer& gateway =
        Prepare(port, {std::string("InboundSMTPAutoDisableOnExchHostError=") + c.autoDisable});
    Queue("MSG0000A", {"r0@corp.test"});
    Queue("MSG0000B", {"r1@corp.test"});
    const StampSeconds start = Now();

    DeliverRound();
    // The step of 400 seconds goes past the 300-second retry interval, so the second failure falls
    // at a time when both messages are due again.
    clock_.Advance(400);
    DeliverRound(); // a second failure: the flag is already set

    // This loop would check nothing if the queue were empty, which is why the size is checked
    // separately after it.
    for (const SpoolMessage& message : Queued()) {
      SCOPED_TRACE(message.messageId.CStr());
      EXPECT_EQ(message.attempts, 2u);
      // The interval counts from the latest failure, not from the first: the second round runs at
      // start + 400, so the next try is start + 700.
      EXPECT_EQ(message.nextTry, start + 400 + 300);
      EXPECT_NE(message.lastStatus, 0);
      // No server answered, so the status must be one of the transport errors and not one taken
      // from an SMTP reply.
      EXPECT_TRUE(IsTransportError(message.lastStatus)) << message.lastStatus;
    }
    EXPECT_EQ(Queued().size(), 2u);
    EXPECT_EQ(gateway.inboundDisabledByExchHost.load(), c.wantDisabledFlag);
    EXPECT_EQ(LinesWith("Auto disabling inbound SMTP connections").size(), c.wantDisableLines);

    // The next connection that succeeds records the server as working again.
    ScriptServer server("{}");
    // The endpoint is passed in directly, so the closed port still in the settings does not
    // matter. The one connection clears the flag and also delivers both waiting messages.
    EXPECT_EQ(DeliverTo(server.Endpoint()), 1);
    EXPECT_EQ(gateway.inboundDisabledByExchHost.load(), 0);
    // The enabling line is expected as often as the disabling one: a server that was never flagged
    // down comes back without a line.
    EXPECT_EQ(LinesWith("Auto enabling inbound SMTP connections").size(), c.wantDisableLines);
    EXPECT_TRUE(Queued().empty());
  }
}

// A message failed as a whole by the reply to its data (or by the lack of one). The second
// message of the queue is accepted when the connection gets that far.
TEST_F(ExchangeDeliveryTest, WholeMessageFailuresFollowTheSwitches) {
  struct Case {
    const char* label;
    std::string replies; // the script's replies after EHLO
    std::vector<std::string> ini;
    // In every row that keeps MSG0000C it stands behind MSG0000D, although it was queued first.
    std::vector<std::string> wantLeft; // queue order afterwards
    int32_t wantStatus;                // lastStatus of a kept message
    uint32_t wantAttemptsOfD;          // 1 when the whole queue was rescheduled
    // The EHLO reply below does not announce CHUNKING, so the rows with true show that the host is
    // listed even when the failed transfer did not use BDAT.
    bool wantBdatListed;
    // QUIT is expected only where the server answered the data. After silence or a closed
    // connection the client leaves without it.
    bool wantQuit;
  };

  // The replies of a list are used in turn: the first message gets the 451 and the second the 250,
  // provided the client goes on to it over the same connection.
  const std::string tempAfterData = R"("DATA-END":["451 4.3.0 try later","250 stored"])";
  const std::string tooBig = R"("DATA-END":["552 5.3.4 message too big","250 stored"])";
  // With the defaults, a refusal after the data takes MSG0000C off the queue and MSG0000D is
  // delivered next. With the switch at 0, MSG0000C stays with one attempt and MSG0000D is not
  // tried in this round, hence its 0 attempts. Only the rows where the whole queue waits charge
  // MSG0000D as well.
  const Case cases[] = {
      {"4xx after the data, permanent by default", tempAfterData, {}, {}, 0, 0, false, true},
      {"4xx after the data, switch off",
       tempAfterData,
       {"OutboundExch4xxIsPermanentError=0"},
       {"MSG0000D", "MSG0000C"},
       61,
       0,
       true,
       true},
      {"552 5.3.4 honoured", tooBig, {}, {}, 0, 0, false, true},
      {"552 5.3.4 not honoured",
       tooBig,
       {"OutboundExchHonorPermanentError=0"},
       {"MSG0000D", "MSG0000C"},
       60,
       0,
       true,
       true},
      {"time-out after the data, permanent by default: the loop ends",
       R"("DATA-END":["silent"])",
       {"OutboundExchTimeout_DATA_After=1"},
       {"MSG0000D"},
       0,
       0,
       true,
       false},
      {"time-out, switch off: the whole queue waits",
       R"("DATA-END":["silent"])",
       {"OutboundExchTimeout_DATA_After=1", "OutboundExchDATATimeoutIsPermanentError=0"},
       {"MSG0000D", "MSG0000C"},
       kStatusReadTimeout,
       1,
       true,
       false},
      {"421 to MAIL, then RSET unanswered: the second message is not tried",
       R"("MAIL":["421 4.3.2 closing"],"RSET":["close"])",
       {},
       {"MSG0000D"},
       0,
       0,
       false,
       false},
      {"connection closed at MAIL: the whole queue waits",
       R"("MAIL":["close"])",
       {},
       {"MSG0000D", "MSG0000C"},
       kStatusPeerClosed,
       1,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // In the raw string the line ends stay as JSON escapes, which the script's parser turns into
    // real CR LF. Real line breaks inside a JSON string would not be valid.
    ScriptServer server(R"({"replies":{"EHLO":["250-ok\r\n250-ENHANCEDSTATUSCODES\r\n250 SIZE"],)" +
                        c.replies + "}}");
    GatewayServer& gateway = Prepare(server.Port(), c.ini);
    Queue("MSG0000C", {"r0@corp.test", "r1@corp.test"});
    Queue("MSG0000D", {"r2@corp.test"});
    const StampSeconds start = Now();

    DeliverRound();

    std::vector<std::string> left;
    for (const SpoolMessage& message : Queued()) {
      left.emplace_back(message.messageId.CStr());
      SCOPED_TRACE(message.messageId.CStr());
      if (message.messageId.Equals("MSG0000C")) {
        EXPECT_EQ(message.lastStatus, c.wantStatus);
        EXPECT_EQ(message.attempts, 1u);
        EXPECT_EQ(message.nextTry, start + 300);
      } else {
        // MSG0000D never fails by itself here; an attempt on it can only come from rescheduling
        // the whole queue.
        EXPECT_EQ(message.attempts, c.wantAttemptsOfD);
      }
    }
    EXPECT_EQ(left, c.wantLeft);
    // The expectation comes from the queue just read, so the file must exist exactly when the
    // message is still queued.
    const bool removedC = std::find(left.begin(), left.end(), "MSG0000C") == left.end();
    EXPECT_EQ(fs::exists(Path("MSG-OUT/MSG0000C.TXT")), !removedC);
    EXPECT_EQ(gateway.IsBdatAutoDisabled("127.0.0.1"), c.wantBdatListed);
    bool quit = false;
    for (const std::string& command : CommandTexts(server.Commands())) {
      quit = quit || command == "QUIT";
    }
    EXPECT_EQ(quit, c.wantQuit);
  }
}

// The RSET before the second message of a connection, in the pipelined group or alone: refused,
// it is no failure of that message (untouched, no notification), and the connection ends with
// QUIT; answered, the message goes on the same connection.
TEST_F(ExchangeDeliveryTest, ResetBeforeTheSecondMessageWithAndWithoutPipelining) {
  struct Case {
    const char* label;
    const char* ehlo;
    const char* reset;
    std::vector<std::string> wantLeft;
    std::vector<std::string> wantCommands; // from the first DATA on
  };

  const char* pipelined = R"(250-ok\r\n250-ENHANCEDSTATUSCODES\r\n250 PIPELINING)";
  const char* plain = R"(250-ok\r\n250 ENHANCEDSTATUSCODES)";
  // With pipelining the client sends these and the DATA after them without waiting for the
  // replies, so the server records all of them even when it refuses the RSET. Without pipelining,
  // a refused RSET is followed by QUIT alone.
  const std::vector<std::string> grouped = {"RSET", "MAIL FROM:<sender@example.org>",
                                            "RCPT TO:<r2@corp.test>"};
  // The same list serves both rows with an answered RSET, because the server records the order of
  // the commands and not how they were grouped when sent.
  std::vector<std::string> both = {"DATA"};
  both.insert(both.end(), grouped.begin(), grouped.end());
  both.insert(both.end(), {"DATA", "QUIT"});
  // DATA closes the pipelined group; its go-ahead after the refused RSET is answered by closing
  // the connection, so no message data (not even an empty message) and no QUIT follow.
  std::vector<std::string> refusedInGroup = {"DATA"};
  refusedInGroup.insert(refusedInGroup.end(), grouped.begin(), grouped.end());
  refusedInGroup.emplace_back("DATA");
  const Case cases[] = {
      {"pipelined, RSET answered", pipelined, "250 ok", {}, both},
      {"pipelined, RSET refused", pipelined, "500 5.5.1 no", {"MSG0000D"}, refusedInGroup},
      {"not pipelined, RSET answered", plain, "250 ok", {}, both},
      {"not pipelined, RSET refused",
       plain,
       "500 5.5.1 no",
       {"MSG0000D"},
       {"DATA", "RSET", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies":{"EHLO":[")" + std::string(c.ehlo) + R"("],"RSET":[")" +
                        c.reset + R"("]}})");
    Prepare(server.Port(), {});
    Queue("MSG0000C", {"r0@corp.test", "r1@corp.test"});
    Queue("MSG0000D", {"r2@corp.test"});

    DeliverRound();

    std::vector<std::string> left;
    for (const SpoolMessage& message : Queued()) {
      left.emplace_back(message.messageId.CStr());
      // The loop runs only in the rows that keep MSG0000D: the refused RSET belongs to the
      // connection, so the message gets neither an attempt nor a status.
      EXPECT_EQ(message.attempts, 0u);
      EXPECT_EQ(message.lastStatus, 0);
    }
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_TRUE(Notifications().empty());
    const std::vector<std::string> commands = CommandTexts(server.Commands());
    // The search skips the EHLO and the first message's MAIL and RCPT. If no DATA was sent, the
    // result is an empty list, which matches no row.
    const auto data = std::find(commands.begin(), commands.end(), "DATA");
    EXPECT_EQ(std::vector<std::string>(data, commands.end()), c.wantCommands);
  }
}

TEST_F(ExchangeDeliveryTest, ServerCheckRefusesAnotherGatewayAndHostsWithoutTheMarkers) {
  struct Case {
    const char* label;
    // The text goes into a JSON string, so the backslashes are doubled here, where the literals
    // are not raw.
    std::string ehlo;
    std::vector<std::string> wantLines;
    bool wantDelivered;
  };

  // The mark of another gateway outweighs the others: the first row announces XEXCH50 too and is
  // still refused, while the third is accepted on XEXCH50 alone.
  const Case cases[] = {
      {"another gateway of this system",
       "250-gate.example\\r\\n250-XBRASK30\\r\\n250 XEXCH50",
       {"Error: Brask found at 127.0.0.1!",
        "No message will be sent to this host to prevent infinite loops",
        "Most likely the port or the IP address of the Exchange server is wrong",
        "You can disable this checking in BraskPanel if you are sure that the setting is correct"},
       false},
      {"no internal mail server markers",
       "250-mx.example\\r\\n250 PIPELINING",
       {"Error: No Exchange server found at 127.0.0.1!",
        "No message will be sent to this host to prevent infinite loops",
        "Most likely the name or IP address of the Exchange server is wrong",
        "You can disable the checking in BraskPanel if your host is not an Exchange server"},
       false},
      {"XEXCH50 announced", "250-exch.example\\r\\n250 XEXCH50", {}, true},
      {"XQTERN30 announced", "250-exch.example\\r\\n250 XQTERN30", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server("{\"replies\":{\"EHLO\":[\"" + c.ehlo + "\"]}}");
    // The check has to be switched on here. Without this setting, servers announcing none of these
    // keywords are delivered to, as the RSET test shows.
    Prepare(server.Port(), {"CheckExchange=1"});
    Queue("MSG0000E", {"r0@corp.test"});
    DeliverRound();

    std::vector<std::string> logged;
    const std::vector<std::string> lines = LoggedLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      // The first line of a refusal is found by its ending, and that line and the next three are
      // taken, four in all. An accepted server logs no such line, so the list stays empty.
      if (lines[i].find("found at 127.0.0.1!") != std::string::npos) {
        for (size_t j = i; j < i + 4 && j < lines.size(); ++j) {
          // Cuts the prefix up to the first colon and blank, so "0000: Error: Brask found" becomes
          // "Error: Brask found" and the expected texts need no thread number.
          logged.push_back(lines[j].substr(lines[j].find(": ") + 2));
        }
      }
    }
    EXPECT_EQ(logged, c.wantLines);
    bool mailFrom = false;
    bool quit = false;
    for (const std::string& command : CommandTexts(server.Commands())) {
      mailFrom = mailFrom || command.rfind("MAIL FROM:", 0) == 0;
      quit = quit || command == "QUIT";
    }
    EXPECT_EQ(mailFrom, c.wantDelivered);
    EXPECT_EQ(quit, c.wantDelivered); // a refused host is dropped without QUIT
    EXPECT_EQ(Queued().empty(), c.wantDelivered);
    if (!c.wantDelivered) {
      // Refusing the host counts as a failed attempt, unlike a message that a round simply did not
      // reach.
      EXPECT_EQ(Queued()[0].attempts, 1u);
    }
  }
}

TEST_F(ExchangeDeliveryTest, AuthIsSkippedWhenTheServerOffersNone) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  // The "10" in front marks a password in plain form and is not part of it, so the password is
  // "secret". Credentials that are set but cannot be used must not stop the delivery.
  Prepare(exim.Port(),
          {"OutboundExchAuth=1", "OutboundExchAuthUser=gate", "OutboundExchAuthPassword=10secret"});
  Queue("MSG0000F", {"r0@corp.test"});
  DeliverRound();
  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG0000F")));
  EXPECT_TRUE(Queued().empty());
}

// The server offers AUTH and then refuses it. That fails the host for the whole queue: the message
// is kept with one attempt and a next try 300 seconds later.
TEST_F(ExchangeDeliveryTest, AuthRefusedReschedulesTheQueueWithoutQuit) {
  ScriptServer server(R"({"replies":{"EHLO":["250-ok\r\n250 AUTH PLAIN LOGIN"],)"
                      R"("AUTH":["535 5.7.8 no"]}})");
  Prepare(server.Port(),
          {"OutboundExchAuth=1", "OutboundExchAuthUser=gate", "OutboundExchAuthPassword=10secret"});
  Queue("MSG0000G", {"r0@corp.test"});
  const StampSeconds start = Now();
  DeliverRound();
  const std::vector<SpoolMessage> left = Queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_EQ(left[0].nextTry, start + 300);
  for (const std::string& command : CommandTexts(server.Commands())) {
    EXPECT_NE(command, "QUIT");
    EXPECT_EQ(command.find("secret"), std::string::npos);
  }
  // The whole log is searched, not only the lines since the mark, so lines logged before Prepare
  // set it are covered too.
  for (const std::string& line : sink_.Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST_F(ExchangeDeliveryTest, ExchangeAuthReadsTheScrambledPassword) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool want;
    const char* wantUser;
    const char* wantPassword;
  };

  // The key must be the one of the kAuth kind, as that is the kind GetExchangeAuth has to undo.
  // The std::string takes a copy of the text before the temporary result is destroyed.
  const std::string scrambled =
      ScramblePassword("s3cret pass", PasswordKey(PasswordKind::kAuth), true).CStr();
  // The password has a blank inside and three more are added behind the scrambled text. Only the
  // added ones may disappear, so "s3cret pass" must come back with its inner blank.
  const Case cases[] = {
      {"off: outputs untouched", {"OutboundExchAuthUser=gate"}, false, "keep", "keep"},
      {"scrambled, trailing blanks",
       {"OutboundExchAuth=1", "OutboundExchAuthUser=gate",
        "OutboundExchAuthPassword=" + scrambled + "   "},
       true,
       "gate",
       "s3cret pass"},
      {"plain form",
       {"OutboundExchAuth=1", "OutboundExchAuthUser=u", "OutboundExchAuthPassword=10plain"},
       true,
       "u",
       "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    // The preset values show whether the call wrote anything: in the first row a user is
    // configured but authentication is not switched on, and both must still read "keep".
    SharedString user = "keep";
    SharedString password = "keep";
    EXPECT_EQ(gateway.GetExchangeAuth(user, password), c.want);
    EXPECT_STREQ(user.CStr(), c.wantUser);
    EXPECT_STREQ(password.CStr(), c.wantPassword);
  }
}

TEST_F(ExchangeDeliveryTest, OptionWordsFollowTheSwitches) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    SmtpClientOptions wantOptions;
    ConnectionFlags wantFlags;
  };

  // Without OutboundExchFlags the word starts with all 32 bits set and switches take single bits
  // away, so the expected value is written as all bits less those. With the word at 0, just the
  // bits that are set one by one remain.
  const SmtpClientOptions all32 = 0xFFFFFFFFu;
  const Case cases[] = {
      {"defaults",
       {},
       (all32 & ~kClientXbdata) | kClientCollectRefusals | kClientPipelineData,
       kOptionVerbose},
      {"flags word 0, everything switched on",
       {"OutboundExchFlags=0", "OutboundESMTPXBDATA=1", "InboundESMTPConvDSNNeverToNullSender=0",
        "VerboseTransfer=1", "VerboseTLS=1", "OutboundExchTLSVerify=1",
        "OutboundExchTLSVerifyOCSPAndCLR=1"},
       kClientEsmtp | kClientDsn | kClientPipelining | kClientXbdata | kClientChunking |
           kClientSize | kClientAuthNtlm | kClientTls | kClientPriority | kClientCollectRefusals |
           kClientPipelineData | kClientPassNotifyNever,
       kOptionVerbose | kOptionTlsSessionLog | kOptionTlsVerifyPeer | kOptionTlsRevocation},
      {"TLS session lines only with the transfer lines",
       {"VerboseTLS=1", "VerboseTransfer=0", "OutboundESMTP=0"},
       (all32 & ~(kClientXbdata | kClientEsmtp)) | kClientCollectRefusals | kClientPipelineData,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Apply(c.ini);
    // Neither function takes an argument, so both work from the settings that Apply has just
    // loaded, and each row must apply its own before the comparison.
    EXPECT_EQ(ExchangeClientOptions(), c.wantOptions);
    EXPECT_EQ(ExchangeConnectionFlags(), c.wantFlags);
  }
}

// The host as it is prepared: TLS at connect on the implicit TLS port, and no connection at all
// to an IPv6 host while IPv6 is not allowed.
TEST_F(ExchangeDeliveryTest, ImplicitTlsPortAndProhibitedIpv6) {
  // The client contexts must exist before the round below, which opens a TLS connection.
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  ScriptServer tlsServer(R"({"implicit_tls": true, "tls": {"cert": )" +
                         Json(NetFixture("server.pem")) + R"(, "key": )" +
                         Json(NetFixture("server.key")) + "}}");
  // These lines come after the defaults of Prepare and override its OutboundESMTPTLS=0. Naming the
  // server's own port as the automatic one makes the client start TLS at connect; this server
  // expects a handshake first, so a plain EHLO would get nowhere.
  Prepare(tlsServer.Port(),
          {"OutboundESMTPTLS=1", "InboundESMTPTLSAutoPort=" + std::to_string(tlsServer.Port())});
  Queue("MSG0000H", {"r0@corp.test"});
  DeliverRound();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(tlsServer.Data(1), MessageText("MSG0000H"));

  ScriptServer plain("{}");
  Prepare(plain.Port(), {});
  Queue("MSG0000I", {"r0@corp.test"});
  NetEndpoint ipv6 = plain.Endpoint();
  IpAddress loopback6;
  ASSERT_TRUE(IpAddress::Parse(loopback6, TextSlice::FromCString("::1")));
  // The IPv4 address has to go first, or the host would still have an address that is allowed and
  // the message could be delivered there.
  ipv6.host.addresses.Clear();
  ipv6.host.addresses.Append(loopback6);
  EXPECT_EQ(DeliverTo(ipv6), 0);
  const std::vector<SpoolMessage> left = Queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].lastStatus, kStatusIpv6Prohibited);
  // The attempt counts although no connection was made, so a host that may not be used still moves
  // its messages towards the next try.
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_TRUE(plain.Commands().empty());
}

// The Internet queues' display (the outbound scheduler's) carries the calling thread's number
// on every line, the empty ones included.
TEST_F(ExchangeDeliveryTest, InternetQueueDisplayLinesCarryTheThreadNumber) {
  // Nothing connects in this test; the port only fills the setting.
  GatewayServer& gateway = Prepare(FreeLoopbackTcpPort(), {});
  Put("MSG-OUT/MSG0000J.TXT", MessageText("MSG0000J"));
  SpoolMessage message;
  message.messagePath = SPath("MSG-OUT/MSG0000J.TXT");
  message.sender = EnvelopeRecipient("sender@corp.test");
  message.recipients.Append(EnvelopeRecipient("user@example.net"));
  // Sets the expiry to one hour after now, from the test's fixed clock, so the times in the
  // display do not change between runs.
  message.SetQueueTimes(3600);
  ASSERT_EQ(QueueInternetForTest(gateway.internetQueues, message,
                                 [](const SharedString& domain) { return domain; }),
            0);
  ExchangeConnectionManager thread(&gateway); // not started: thread number 0
  // Sets the mark again after Prepare and the queueing, so that LoggedLines holds the display's
  // lines and nothing else.
  MarkLog();
  LogInternetQueueDisplay(gateway, thread);
  // The priority was not set above, so 3 is the default of a SpoolMessage. The file is far smaller
  // than 1024 bytes and is still shown as 1K, not 0K.
  const std::vector<std::string> want = {"0000: ",
                                         "0000:      To: user@example.net",
                                         "0000:    From: sender@corp.test",
                                         "0000:    File: " + Path("MSG-OUT/MSG0000J.TXT") + " 1K",
                                         "0000:    Prio: 3",
                                         "0000:  Object: example.net-31"};
  const std::vector<std::string> lines = LoggedLines();
  // This must stop the test on a mismatch, because the lines below take fixed positions up to
  // index 8.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), want);
  // Only the start of this line is compared, up to the first time; what follows it is left
  // unchecked.
  EXPECT_EQ(lines[6].rfind("0000: S/N/E/T: 26-03-14 12:00 ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7], "0000:  Status: Not started, maybe delayed start");
  EXPECT_EQ(lines[8], "0000: ");
}

} // namespace
} // namespace brask
