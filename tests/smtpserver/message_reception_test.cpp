// DATA, BDAT and XBDATA over loopback into real spool files: the stored bytes compared exactly
// (dot removal, the CR LF before the end mark, the smuggling forms that are message text), chunked
// messages, the compressed transfer with streams made by python3 zlib, size limits that read the
// rest and store nothing, the refusals at the end of data (a header block past its bound, parts
// nested too deep, DATA or MAIL after BDAT) and the Received field against golden files on a fixed
// clock.
#include "foundation/date_time.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_message.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/message_receive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/hostile_messages.h"
#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

constexpr uint64_t kReceptionOptions =
    kServerEsmtp | kServerDsn | kServerPipelining | kServerChunking | kServerSize | kServerXbdata;
const std::string kFixtures = std::string(BRASK_FIXTURES) + "/smtpserver/";

// The text as one zlib stream (RFC 1950), as a peer gateway sends XBDATA.
std::string Deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                      6),
            Z_OK);
  packed.resize(size);
  return packed;
}

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class MessageReceptionTest : public SpoolHomeTest {
protected:
  // Greets with EHLO and builds a transaction with one recipient.
  static void Envelope(EngineSession& session) {
    session.Reply();
    session.Ask("EHLO client.example");
    EXPECT_EQ(session.Ask("MAIL FROM:<a@b.example>"), "250 2.1.0 originator <a@b.example> ok");
    EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"), "250 2.1.5 recipient <u@d.example> ok");
  }

  static void Quit(EngineSession& session) {
    EXPECT_EQ(session.Ask("QUIT").substr(0, 3), "221");
    EXPECT_EQ(session.Join(), 0);
  }
};

struct DataCase {
  const char* label;
  std::string sent; // after "354"
  std::string stored;
};

TEST_F(MessageReceptionTest, DataStoresExactlyWhatWasSent) {
  const std::vector<DataCase> cases = {
      {"plain", "Subject: x\r\n\r\nbody\r\n.\r\n", "Subject: x\r\n\r\nbody\r\n"},
      {"two dots and x", "..x\r\n.\r\n", ".x\r\n"},
      {"dot inside a line", "a.b\r\n. x\r\n.\r\n", "a.b\r\n x\r\n"},
      {"empty message", ".\r\n", ""},
      {"CR LF before the mark kept", "a\r\n\r\n.\r\n", "a\r\n\r\n"},
      {"LF . CR LF is text", "a\n.\r\nb\r\n.\r\n", "a\n.\r\nb\r\n"},
      {"CR LF . LF is text (its dot begins a line)", "a\r\n.\nb\r\n.\r\n", "a\r\n\nb\r\n"},
      {"bare CR . CR LF is text", "a\r.\r\nb\r\n.\r\n", "a\r.\r\nb\r\n"},
      {"dot CR LF dot", "a\r\n..\r\n.\r\n", "a\r\n.\r\n"},
      {"no final CR LF before a dot line", "a\r\n.x\r\n.\r\n", "a\r\nx\r\n"},
      {"NUL and 8-bit bytes", std::string("\0\xff\r\n.\r\n", 7), std::string("\0\xff\r\n", 4)},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.transactionId = "T1";
    session.Start(kReceptionOptions | kServerNoReceived);
    Envelope(session);
    EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
    // The command behind the end mark is not part of the message: it is answered afterwards.
    session.SendRaw(c.sent + "NOOP\r\n");
    EXPECT_EQ(session.Reply(), "250 2.6.0 message accepted (T1)");
    EXPECT_EQ(session.Reply(), "250 2.0.0 ok");
    Quit(session);
    ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U);
    EXPECT_EQ(session.callbacks.receivedFiles[0], c.stored);
    EXPECT_EQ(session.callbacks.receivedSizes[0], c.stored.size());
    const SpoolMessage& message = session.callbacks.received[0];
    EXPECT_STREQ(message.sender.address.CStr(), "a@b.example");
    EXPECT_STREQ(message.messageId.CStr(), "T1");
    EXPECT_NE(message.queueTime, 0U);
    EXPECT_EQ(session.callbacks.bandwidthCalls, 1);
  }
}

TEST_F(MessageReceptionTest, MessageIdFallsBackToTheFileName) {
  EngineSession session;
  session.Start(kReceptionOptions | kServerNoReceived);
  Envelope(session);
  session.Ask("DATA");
  session.SendRaw("x\r\n.\r\n");
  const std::string reply = session.Reply();
  Quit(session);
  ASSERT_EQ(session.callbacks.receivedPaths.size(), 1U);
  const std::filesystem::path path = session.callbacks.receivedPaths[0];
  EXPECT_EQ(path.parent_path().filename(), "MSG-IN");
  EXPECT_EQ(path.extension(), ".TMP");
  EXPECT_EQ(reply, "250 2.6.0 message accepted (" + path.stem().string() + ")");
}

struct RefusalCase {
  const char* label;
  int result;
  std::string reply;
};

TEST_F(MessageReceptionTest, RefusalAtTheEndOfDataDeletesTheFile) {
  const std::vector<RefusalCase> cases = {
      {"size", 68, "552 5.3.4 message exceeds message size limit"},
      {"not stored", 63, "452 4.3.1 mail system failed to handle the data"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.messageResult = c.result;
    session.Start(kReceptionOptions);
    Envelope(session);
    session.Ask("DATA");
    session.SendRaw("x\r\n.\r\n");
    EXPECT_EQ(session.Reply(), c.reply);
    // The transaction is over: a new DATA finds no envelope.
    EXPECT_EQ(session.Ask("DATA"), "554 5.5.0 no valid recipients given");
    Quit(session);
    EXPECT_TRUE(InboundFiles().empty());
  }
}

TEST_F(MessageReceptionTest, DataWithoutValidEnvelope) {
  struct Case {
    const char* label;
    int recipientResult;
    std::string reply;
  };

  const std::vector<Case> cases = {
      {"permanent refusal", 77, "554 5.5.0 no valid recipients given"},
      {"temporary refusal", 79, "454 4.5.0 no valid recipients given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.recipientResults["u@d.example"] = c.recipientResult;
    session.Start(kReceptionOptions);
    session.Reply();
    session.Ask("EHLO client.example");
    session.Ask("MAIL FROM:<a@b.example>");
    session.Ask("RCPT TO:<u@d.example>");
    EXPECT_EQ(session.Ask("DATA"), c.reply);
    Quit(session);
  }
}

TEST_F(MessageReceptionTest, HoneypotClosesAtTheSecondDataWithoutRecipients) {
  EngineSession session;
  session.Start(kReceptionOptions | kServerHoneyPot);
  session.Reply();
  session.Ask("EHLO client.example");
  EXPECT_EQ(session.Ask("DATA"), "554 5.5.0 no valid recipients given");
  EXPECT_EQ(session.Ask("DATA").substr(0, 10), "554 5.5.2 ");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(MessageReceptionTest, OversizedDataIsReadToItsEndAndRefused) {
  EngineSession session;
  session.Start(kReceptionOptions, 0, 100);
  Envelope(session);
  EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += "0123456789\r\n";
  }
  session.SendRaw(body + ".\r\n");
  EXPECT_EQ(session.Reply(), "552 5.3.4 message exceeds message size limit");
  EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
  Quit(session);
  EXPECT_TRUE(session.callbacks.received.empty());
  EXPECT_TRUE(InboundFiles().empty());
}

TEST_F(MessageReceptionTest, ConnectionLostDuringDataLeavesNoFile) {
  EngineSession session;
  session.Start(kReceptionOptions);
  Envelope(session);
  EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
  session.SendRaw("half a message\r\n");
  static_cast<void>(session.client.Close(0, nullptr));
  EXPECT_EQ(session.Join(), kStatusPeerClosed);
  EXPECT_TRUE(session.callbacks.received.empty());
  EXPECT_TRUE(InboundFiles().empty());
}

TEST_F(MessageReceptionTest, ChunkedMessages) {
  // Lines of the longest length a header line may have (998 characters and CR LF).
  const std::string thousand = std::string(998, 'a') + "\r\n";
  const std::string fiveHundred = std::string(498, 'b') + "\r\n";
  EngineSession session;
  session.callbacks.transactionId = "B1";
  session.Start(kReceptionOptions | kServerNoReceived);
  Envelope(session);
  session.SendRaw("BDAT 1000\r\n" + thousand);
  EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
  session.SendRaw("BDAT 500 LAST\r\n" + fiveHundred);
  EXPECT_EQ(session.Reply(), "250 2.6.0 message accepted (B1)");
  // BDAT 0 LAST after a chunk ends the message without reading more.
  session.Ask("MAIL FROM:<a@b.example>");
  session.Ask("RCPT TO:<u@d.example>");
  session.SendRaw("BDAT 3\r\nxyzBDAT 0 last\r\nNOOP\r\n");
  EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
  EXPECT_EQ(session.Reply(), "250 2.6.0 message accepted (B1)");
  EXPECT_EQ(session.Reply(), "250 2.0.0 ok");
  Quit(session);
  ASSERT_EQ(session.callbacks.receivedFiles.size(), 2U);
  EXPECT_EQ(session.callbacks.receivedFiles[0], thousand + fiveHundred);
  EXPECT_EQ(session.callbacks.receivedFiles[1], "xyz");
  EXPECT_TRUE(InboundFiles().size() == 2U);
}

// DATA, XBDATA, MAIL or RCPT after a BDAT chunk of the same transaction is a bad sequence (RFC
// 3030 section 2, RFC 5321 section 4.1.4): refused with 503, the chunk kept, no recipient added,
// and BDAT LAST finishes the message with every byte. RSET ends the transaction and drops the
// chunk: the next message is only its own bytes.
TEST_F(MessageReceptionTest, CommandsAfterAChunkAreRefusedAndTheChunkKept) {
  struct Case {
    const char* command;
    const char* wantReply;
    std::string wantStored;
    const char* wantSender;
  };

  const char* const refusal = "503 5.5.1 BDAT chunks in progress: end them with BDAT LAST";
  const Case cases[] = {
      {"DATA", refusal, "hello world\r\n", "a@b.example"},
      {"XBDATA SIZE=10 TYPE=RFCZR", refusal, "hello world\r\n", "a@b.example"},
      {"MAIL FROM:<c@d.example>", refusal, "hello world\r\n", "a@b.example"},
      {"RCPT TO:<v@d.example>", refusal, "hello world\r\n", "a@b.example"},
      {"RSET", "250 2.0.0 ok", "world\r\n", "c@d.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EngineSession session;
    session.callbacks.transactionId = "B2";
    session.Start(kReceptionOptions | kServerNoReceived);
    Envelope(session);
    session.SendRaw("BDAT 6\r\nhello ");
    EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
    EXPECT_EQ(session.Ask(c.command), c.wantReply);
    if (std::string(c.command) == "RSET") {
      EXPECT_EQ(session.Ask("MAIL FROM:<c@d.example>"), "250 2.1.0 originator <c@d.example> ok");
      EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"), "250 2.1.5 recipient <u@d.example> ok");
    }
    session.SendRaw("BDAT 7 LAST\r\nworld\r\n");
    EXPECT_EQ(session.Reply(), "250 2.6.0 message accepted (B2)");
    Quit(session);
    ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U);
    EXPECT_EQ(session.callbacks.receivedFiles[0], c.wantStored);
    ASSERT_EQ(session.callbacks.received.size(), 1U);
    EXPECT_STREQ(session.callbacks.received[0].sender.address.CStr(), c.wantSender);
    EXPECT_EQ(session.callbacks.received[0].recipients.Count(), 1U);
  }
}

TEST_F(MessageReceptionTest, ChunkWithoutSenderIsReadAndRefused) {
  EngineSession session;
  session.Start(kReceptionOptions | kServerNoReceived);
  session.Reply();
  session.Ask("EHLO client.example");
  session.SendRaw("BDAT 6 LAST\r\nNOOP\r\nNOOP\r\n");
  EXPECT_EQ(session.Reply(), "554 5.5.0 no valid recipients given");
  EXPECT_EQ(session.Reply(), "250 2.0.0 ok"); // the second NOOP; the first was chunk data
  Quit(session);
  EXPECT_TRUE(InboundFiles().empty());
}

TEST_F(MessageReceptionTest, InvalidChunkSizeEndsTheSession) {
  for (const char* size : {"-5", "12AB", "9999999999", "LAST"}) {
    SCOPED_TRACE(size);
    EngineSession session;
    session.Start(kReceptionOptions);
    Envelope(session);
    EXPECT_EQ(session.Ask(std::string("BDAT ") + size), "501 5.5.4 invalid BDAT chunk size");
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), 0);
    EXPECT_TRUE(InboundFiles().empty());
  }
}

// RFC 3030 section 2: BDAT takes a size and, alone after it, the end marker LAST. Anything else
// after a valid size is refused with 501 once the chunk is read (its bytes never become
// commands), and the transaction ends, so that no later chunk finishes a message without it.
TEST_F(MessageReceptionTest, OnlyLastMayFollowTheChunkSize) {
  const std::string refusal = "501 5.5.4 invalid BDAT parameter: only LAST may follow the size";
  for (const char* argument :
       {"5 NOTLAST", "5 LASTX", "5 LAST LAST", "5 X", "5 LAST;", "5 X LAST"}) {
    SCOPED_TRACE(argument);
    EngineSession session;
    session.Start(kReceptionOptions | kServerNoReceived);
    Envelope(session);
    session.SendRaw("BDAT 3\r\nabc");
    EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
    session.SendRaw(std::string("BDAT ") + argument + "\r\nHELP\r");
    EXPECT_EQ(session.Reply(), refusal);
    EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok"); // "211" would mean chunk bytes became commands
    session.SendRaw("BDAT 2 LAST\r\nde");
    EXPECT_EQ(session.Reply(), "554 5.5.0 no valid recipients given");
    Quit(session);
    EXPECT_TRUE(session.callbacks.received.empty());
    EXPECT_TRUE(InboundFiles().empty());
  }
  for (const char* argument : {"5 last", "5 Last", " 5  LAST "}) {
    SCOPED_TRACE(argument);
    EngineSession session;
    session.Start(kReceptionOptions | kServerNoReceived);
    Envelope(session);
    session.SendRaw(std::string("BDAT ") + argument + "\r\nhello");
    EXPECT_EQ(session.Reply().substr(0, 9), "250 2.6.0");
    Quit(session);
    ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U);
    EXPECT_EQ(session.callbacks.receivedFiles[0], "hello");
  }
}

TEST_F(MessageReceptionTest, OversizedChunksAreReadAndRefused) {
  EngineSession session;
  session.Start(kReceptionOptions | kServerNoReceived, 0, 100);
  Envelope(session);
  session.SendRaw("BDAT 60\r\n" + std::string(60, 'x'));
  EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
  // The limit counts the chunks together; the rest of the chunk is read, not taken as commands.
  session.SendRaw("BDAT 60 LAST\r\n" + std::string(54, 'y') + "HELP\r\n");
  EXPECT_EQ(session.Reply(), "552 5.3.4 message exceeds message size limit");
  EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok"); // "211" would mean chunk bytes became commands
  Quit(session);
  EXPECT_TRUE(session.callbacks.received.empty());
  EXPECT_TRUE(InboundFiles().empty());
}

// What the processing could not take is refused at the end of the data, by every transfer, and
// nothing is stored: parts nested as deep as the parser goes (once accepted with 250 and then
// dropped), a header block past its bound, of the message or of a message attached to it at any
// level (once held whole in memory by the parser), and a header line that cannot be relayed as
// one line (RFC 5322 section 2.1.1).
TEST_F(MessageReceptionTest, StructureTheProcessingCannotTakeIsRefused) {
  struct Case {
    const char* label;
    std::string text;
    std::string reply;
  };

  const Case cases[] = {
      {"24 nested multiparts", NestedMultiparts(24), "554 5.6.0 MIME parts nested too deeply"},
      {"1,100 folded lines and 100,000 fields", FoldedFieldThenFields(1100, 100000),
       "552 5.3.4 message header exceeds the header size limit"},
      {"23 nested multiparts", NestedMultiparts(23), "250 2.6.0 message accepted (S1)"},
      {"an attached message of 1,100 folded lines and 100,000 fields",
       AttachedMessage(FoldedFieldThenFields(1100, 100000)),
       "552 5.3.4 message header exceeds the header size limit"},
      {"the same in base64", AttachedMessage(FoldedFieldThenFields(1100, 100000), true),
       "552 5.3.4 message header exceeds the header size limit"},
      {"a message attached to an attached message",
       NestedAttachedMessages(FoldedFieldThenFields(1, 10000), 2),
       "552 5.3.4 message header exceeds the header size limit"},
      {"an attached message of 10,000 fields", AttachedMessage(FoldedFieldThenFields(1, 9999)),
       "250 2.6.0 message accepted (S1)"},
      {"a header line of 999 characters", "X: " + std::string(996, 'x') + "\r\n\r\nbody\r\n",
       "554 5.6.0 message line longer than 998 octets"},
      {"a header line of 900 KiB", "X: " + std::string(900 * 1024, 'x') + "\r\n\r\nbody\r\n",
       "554 5.6.0 message line longer than 998 octets"},
      {"a header line of 998 characters", "X: " + std::string(995, 'x') + "\r\n\r\nbody\r\n",
       "250 2.6.0 message accepted (S1)"},
      {"a body line of 20 MiB", "Subject: x\r\n\r\n" + std::string(20 << 20, 'b') + "\r\n",
       "554 5.6.0 message line longer than 998 octets"},
      {"a body line of 998 characters", "Subject: x\r\n\r\n" + std::string(998, 'b') + "\r\n",
       "250 2.6.0 message accepted (S1)"},
  };
  for (const char* transfer : {"DATA", "BDAT", "XBDATA"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " by " + transfer);
      EngineSession session;
      session.callbacks.transactionId = "S1";
      const size_t filesBefore = InboundFiles().size(); // files taken by earlier cases stay
      session.Start(kReceptionOptions);
      Envelope(session);
      const std::string verb = transfer;
      if (verb == "DATA") {
        EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
        session.SendRaw(c.text + ".\r\n");
      } else if (verb == "BDAT") {
        const size_t half = c.text.size() / 2;
        session.SendRaw("BDAT " + std::to_string(half) + "\r\n" + c.text.substr(0, half));
        EXPECT_EQ(session.Reply(), "250 2.0.0 message part ok");
        session.SendRaw("BDAT " + std::to_string(c.text.size() - half) + " LAST\r\n" +
                        c.text.substr(half));
      } else {
        const std::string packed = Deflated(c.text);
        EXPECT_EQ(session.Ask("XBDATA SIZE=" + std::to_string(packed.size()) + " TYPE=RFCZR"),
                  "354 ready to receive binary data");
        session.SendRaw(packed);
      }
      EXPECT_EQ(session.Reply(), c.reply);
      EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
      Quit(session);
      const bool accepted = c.reply.rfind("250 ", 0) == 0;
      EXPECT_EQ(session.callbacks.received.size(), accepted ? 1U : 0U);
      EXPECT_EQ(InboundFiles().size(), filesBefore + (accepted ? 1U : 0U));
    }
  }
}

struct XbdataCase {
  const char* label;
  std::string command;
  std::string payload;
  std::string reply;
  std::string stored; // "-" when no message is taken
};

TEST_F(MessageReceptionTest, CompressedTransfer) {
  const std::string rfczr = FixtureBytes("xbdata_rfczr.z");
  const std::string rfcz = FixtureBytes("xbdata_rfcz.z");
  const std::string message = FixtureBytes("xbdata_message.txt");
  const std::string corrupt = "this is not a zlib stream at all";
  const std::vector<XbdataCase> cases = {
      {"RFCZR", "XBDATA SIZE=" + std::to_string(rfczr.size()) + " TYPE=RFCZR PRIO=1", rfczr,
       "250 2.6.0 message accepted (X1)", message},
      {"RFCZ", "XBDATA size=" + std::to_string(rfcz.size()) + " type=rfcz", rfcz,
       "250 2.6.0 message accepted (X1)", message},
      {"corrupt stream", "XBDATA SIZE=" + std::to_string(corrupt.size()) + " TYPE=RFCZR", corrupt,
       "577 5.7.7 message integrity failure", "-"},
      {"no SIZE", "XBDATA TYPE=RFCZR", "", "577 5.7.7 message integrity failure", "-"},
      {"SIZE=0", "XBDATA SIZE=0 TYPE=RFCZR", "", "577 5.7.7 message integrity failure", "-"},
      {"TYPE=ZIP", "XBDATA SIZE=10 TYPE=ZIP", "", "590 5.5.0 XBDATA option not supported", "-"},
      {"no TYPE", "XBDATA SIZE=10", "", "590 5.5.0 XBDATA option not supported", "-"},
  };
  for (const XbdataCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.transactionId = "X1";
    const size_t filesBefore = InboundFiles().size(); // files taken by earlier cases stay
    session.Start(kReceptionOptions | kServerNoReceived);
    Envelope(session);
    const std::string first = session.Ask(c.command);
    if (!c.payload.empty()) {
      EXPECT_EQ(first, "354 ready to receive binary data");
      session.SendRaw(c.payload);
      EXPECT_EQ(session.Reply(), c.reply);
    } else {
      EXPECT_EQ(first, c.reply);
    }
    // The session goes on in every case.
    EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
    Quit(session);
    if (c.stored == "-") {
      EXPECT_TRUE(session.callbacks.received.empty());
      EXPECT_EQ(InboundFiles().size(), filesBefore);
      continue;
    }
    ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U);
    EXPECT_EQ(session.callbacks.receivedFiles[0], c.stored);
  }
}

TEST_F(MessageReceptionTest, CompressedTransferPriority) {
  const std::string rfczr = FixtureBytes("xbdata_rfczr.z");
  EngineSession session;
  session.Start(kReceptionOptions | kServerNoReceived);
  Envelope(session);
  EXPECT_EQ(session.Ask("XBDATA SIZE=" + std::to_string(rfczr.size()) + " TYPE=RFCZR PRIO=1"),
            "354 ready to receive binary data");
  session.SendRaw(rfczr);
  EXPECT_EQ(session.Reply().substr(0, 10), "250 2.6.0 ");
  Quit(session);
  ASSERT_EQ(session.callbacks.received.size(), 1U);
  EXPECT_EQ(session.callbacks.received[0].priority, 1);
}

TEST_F(MessageReceptionTest, CompressedTransferCountsInflatedBytes) {
  // 20 MB of zeros in 20 KB of payload against a 1 MB limit.
  const std::string zeros = FixtureBytes("xbdata_zeros_20mb.z");
  ASSERT_LT(zeros.size(), 30000U);
  EngineSession session;
  session.Start(kReceptionOptions, 0, 1048576);
  Envelope(session);
  EXPECT_EQ(session.Ask("XBDATA SIZE=" + std::to_string(zeros.size()) + " TYPE=RFCZR"),
            "354 ready to receive binary data");
  session.SendRaw(zeros);
  EXPECT_EQ(session.Reply(), "552 5.3.4 message exceeds message size limit");
  EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
  Quit(session);
  EXPECT_TRUE(InboundFiles().empty());
}

TEST_F(MessageReceptionTest, CompressedTransferWithoutEnvelopeEndsTheSession) {
  EngineSession session;
  session.Start(kReceptionOptions);
  session.Reply();
  session.Ask("EHLO client.example");
  session.SendRaw("XBDATA SIZE=10 TYPE=RFCZR\r\n");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(MessageReceptionTest, ReceivedFieldThroughTheEngine) {
  FixedClock clock(CalendarDate::Of(2026, 3, 1), TimeOfDay::Of(9, 5, 7));
  ClockOverride useClock(clock);
  EngineSession session;
  GiveLoopbackPeer(session.server);
  session.Start(kReceptionOptions);
  Envelope(session);
  session.Ask("DATA");
  session.SendRaw("Subject: x\r\n\r\n.\r\n");
  EXPECT_EQ(session.Reply().substr(0, 10), "250 2.6.0 ");
  Quit(session);
  ASSERT_EQ(session.callbacks.receivedFiles.size(), 1U);
  ExpectMatchesRef(kFixtures + "received_engine.ref", session.callbacks.receivedFiles[0]);
}

struct TraceCase {
  const char* label;
  bool tls;
  uint64_t options;
  int recipients;
  const char* ref;
};

TEST_F(MessageReceptionTest, ReceivedFieldGoldens) {
  FixedClock clock(CalendarDate::Of(2026, 12, 13), TimeOfDay::Of(4, 5, 6));
  ClockOverride useClock(clock);
  const std::vector<TraceCase> cases = {
      {"plain", false, 0, 1, "received_plain.ref"},
      {"TLS", true, 0, 1, "received_tls.ref"},
      {"for one", false, kServerReceivedFor, 1, "received_for_one.ref"},
      {"for seven", true, kServerReceivedFor, 7, "received_for_seven.ref"},
      {"suppressed", true, kServerNoReceived | kServerReceivedFor, 7, "received_none.ref"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage message;
    for (int i = 1; i <= c.recipients; ++i) {
      EnvelopeRecipient recipient(
          SharedString(("recipient-number-" + std::to_string(i) + "@some-domain.example").c_str()));
      ASSERT_TRUE(message.AddRecipientIfAbsent(recipient));
    }
    ReceivedTrace trace;
    trace.versionText = kVersion;
    trace.ownHostName = kOwnHost;
    trace.peerText = "client.example ([127.0.0.1])";
    trace.tlsActive = c.tls;
    trace.shortTlsText = "(TLSv1.3:TLS_AES_256_GCM_SHA384:256)";
    trace.options = c.options;
    DiskFile file(SPath("trace.txt"));
    ASSERT_TRUE(file.Open(kFileModeCreate));
    EXPECT_EQ(WriteSessionReceivedHeader(file, message, trace), 0);
    ASSERT_TRUE(file.Close());
    ExpectMatchesRef(kFixtures + c.ref, ReadFile("trace.txt"));
  }
}

} // namespace
} // namespace brask
