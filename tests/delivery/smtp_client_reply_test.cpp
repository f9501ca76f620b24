// The SMTP client's reading and classification of replies, against a scripted server on loopback
// that sends exact lines: multi-line replies with noise, the result and enhanced code of every
// context with and without ENHANCEDSTATUSCODES, the option bits that turn rejections temporary,
// the remote rejection texts, RSET, and the limits on a reply.
#include "delivery/smtp_client_session.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"

namespace brask {
namespace {

// Drives the reading and the classification of replies, mostly over one open connection per test.
// In the two classification tests a single case list serves twice: NoopScript turns it into the
// server's answers to NOOP, and RunCases sends one NOOP per case, reads the answer and classifies
// its last line. Both must walk the list in the same order, since the position alone ties an
// answer to its case. The other tests check the plain code table, the reader's limits, RSET with
// QUIT and the clean-up of transcript lines.
struct ReplyCase {
  const char* label;
  const char* reply; // sent to NOOP as it stands (CR LF after each line)
  int32_t context;
  uint64_t options;
  int want;
  const char* wantEnhanced; // "-" for untouched
};

// Sends NOOP for every case, reads the reply and classifies it in the case's context.
void RunCases(SmtpClientSession& session, const std::vector<ReplyCase>& cases) {
  const ConnectionFlags flags = 0;
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A failure leaves this function and skips the cases that remain, as later answers would no
    // longer match their cases.
    ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
    StringArray lines;
    ASSERT_EQ(session.ReadReply(lines, 5000, &flags), 0);
    // No reply produces this mark, so finding it afterwards proves that the classification left
    // the code alone, as for a 354 in the data context.
    SharedString enhanced = "-";
    // The last line alone is classified; for "250-first", "no code here", "250 last" that is "250
    // last". The context comes from the case, although the command on the wire was a NOOP.
    EXPECT_EQ(session.ParseSmtpReply(c.context, *lines.Last(), enhanced, &c.options), c.want);
    EXPECT_STREQ(enhanced.CStr(), c.wantEnhanced);
  }
}

std::string NoopScript(const std::string& ehlo, const std::vector<ReplyCase>& cases) {
  std::vector<std::string> replies;
  for (const ReplyCase& c : cases) {
    // A reply of several lines stays one entry, so it answers a single NOOP.
    replies.emplace_back(c.reply);
  }
  return R"({"replies": {"EHLO": [)" + Json(ehlo) + R"(], "NOOP": )" + JsonList(replies) + "}}";
}

using SmtpClientReplyTest = SmtpClientTest;

TEST_F(SmtpClientReplyTest, ClassificationWithoutEnhancedStatusCodes) {
  // Lets the same text run with and without the bit: "554 blocked, see MAPS DUL" to RCPT is
  // temporary with 4.3.0 when it is set, permanent with 5.2.1 when it is clear.
  const uint64_t dialUp = kAllLow | kClientDialUpTemporary;
  // Without a carried code the context counts: 550 gives 5.1.1 for RCPT TO but 5.1.8 for MAIL
  // FROM, and 452 gives 4.3.1 in general but 4.3.2 at the greeting. Known texts go before the
  // number: 551 is 5.1.1 until the chainletter text makes it 5.7.0, and the 451 about bare line
  // feeds becomes permanent with 5.6.3. The dial-up texts match by exact case, so "Maps Dul" is
  // not recognised.
  const std::vector<ReplyCase> cases = {
      {"354 in context 6 leaves the code", "354 go ahead", kReplyData, kAllLow, 0, "-"},
      {"250 after noise", "250-first\r\nno code here\r\n250 last", kReplyGeneral, kAllLow, 0, "-"},
      {"590 general", "590 what?", kReplyGeneral, kAllLow, kStatusUnknownCommand, "5.5.4"},
      {"590 greeting", "590 what?", kReplyGreeting, kAllLow, kStatusUnknownCommand, "5.5.4"},
      {"590 auth", "590 what?", kReplyAuth, kAllLow, kStatusUnknownCommand, "5.5.4"},
      {"590 data", "590 what?", kReplyData, kAllLow, kStatusUnknownCommand, "5.5.4"},
      {"452 general", "452 full", kReplyGeneral, kAllLow, kStatusTemporaryProblem, "4.3.1"},
      {"452 greeting: fixed row", "452 full", kReplyGreeting, kAllLow, kStatusTemporaryProblem,
       "4.3.2"},
      {"421 greeting", "421 closing", kReplyGreeting, kAllLow, kStatusTemporaryProblem, "4.3.2"},
      {"525 rcpt: fixed row not cut", "525 reactivate", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.7.13"},
      {"550 rcpt from the table", "550 disabled", kReplyRcptTo, kAllLow, kStatusPermanentProblem,
       "5.1.1"},
      // A code in the reply is the server's reason even without ENHANCEDSTATUSCODES announced.
      {"carried code without the keyword", "550 5.7.13 disabled", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.7.13"},
      {"554 5.0.0 after the data stands", "554 5.0.0 refused", kReplyData, kAllLow,
       kStatusPermanentProblem, "5.0.0"},
      {"three-digit detail", "554 5.7.100 policy", kReplyData, kAllLow, kStatusPermanentProblem,
       "5.7.100"},
      {"code at the end of the line", "452 4.3.1", kReplyData, kAllLow, kStatusTemporaryProblem,
       "4.3.1"},
      {"class other than the reply's", "554 4.7.1 odd", kReplyData, kAllLow,
       kStatusPermanentProblem, "5.2.1"},
      {"an address, not a code", "554 5.0.0.1 is listed", kReplyData, kAllLow,
       kStatusPermanentProblem, "5.2.1"},
      {"four-digit detail", "554 5.7.1000 odd", kReplyData, kAllLow, kStatusPermanentProblem,
       "5.2.1"},
      {"no blank after the reply code", "5545.0.0 odd", kReplyData, kAllLow,
       kStatusPermanentProblem, "5.2.1"},
      {"550 mail from", "550 no", kReplyMailFrom, kAllLow, kStatusPermanentProblem, "5.1.8"},
      {"552 mail from", "552 big", kReplyMailFrom, kAllLow, kStatusPermanentProblem, "5.3.4"},
      {"599 mail from default", "599 odd", kReplyMailFrom, kAllLow, kStatusPermanentProblem,
       "5.1.7"},
      {"449 rcpt default", "449 odd", kReplyRcptTo, kAllLow, kStatusTemporaryProblem, "4.1.3"},
      {"535 auth default", "535 bad", kReplyAuth, kAllLow, kStatusPermanentProblem, "5.7.1"},
      {"454 auth default", "454 later", kReplyAuth, kAllLow, kStatusTemporaryProblem, "4.7.1"},
      {"501 data from the code table", "501 syntax", kReplyData, kAllLow, kStatusPermanentProblem,
       "5.5.2"},
      {"dial-up text, bit 44 set", "554 blocked, see MAPS DUL", kReplyRcptTo, dialUp,
       kStatusTemporaryProblem, "4.3.0"},
      {"dial-up text, bit 44 clear", "554 blocked, see MAPS DUL", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.2.1"},
      {"dial-up text in another case", "554 blocked, see Maps Dul", kReplyRcptTo, dialUp,
       kStatusPermanentProblem, "5.2.1"},
      {"dial-up zone in a mail from refusal", "550 listed at dialups.mail-abuse.org",
       kReplyMailFrom, dialUp, kStatusTemporaryProblem, "4.3.0"},
      {"dial-up page in a data refusal", "554 see http://www.mail-abuse.org/dul/enduser.htm",
       kReplyData, dialUp, kStatusTemporaryProblem, "4.3.0"},
      {"ISP text", "550 Please use your ISPs mail server", kReplyRcptTo, dialUp,
       kStatusTemporaryProblem, "4.3.0"},
      {"bit 46: 5xx to mail from", "553 refused", kReplyMailFrom,
       kAllLow | kClientMailFromTemporary, kStatusTemporaryProblem, "4.3.0"},
      {"bit 47: 5xx to rcpt", "551 The chainletter is a hoax.", kReplyRcptTo,
       kAllLow | kClientRcptToTemporary, kStatusTemporaryProblem, "4.3.0"},
      {"chainletter", "551 The chainletter is a hoax.", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.7.0"},
      {"551 other", "551 try elsewhere", kReplyRcptTo, kAllLow, kStatusPermanentProblem, "5.1.1"},
      {"unknown user text", "554 delivery error: dd This user doesn't have a yahoo.com account",
       kReplyData, kAllLow, kStatusPermanentProblem, "5.1.1"},
      {"over quota text", "554 delivery error: dd User is over the quota. You can try again",
       kReplyData, kAllLow, kStatusPermanentProblem, "5.2.2"},
      {"bare line feeds", "451 See http://pobox.com/~djb/docs/smtplf.html.", kReplyData, kAllLow,
       kStatusPermanentProblem, "5.6.3"},
      {"451 other after data", "451 local error", kReplyData, kAllLow, kStatusTemporaryProblem,
       "4.3.0"},
  };
  ScriptServer server(NoopScript("250 peer.example", cases));
  SmtpClientSession session;
  // The session is opened with the common options; a case's own bits reach the classification
  // alone and cannot change the greeting or EHLO.
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  RunCases(session, cases);
}

// With the keyword announced, a carried code normally stands, but for RCPT TO two vague ones are
// replaced: 553 with 5.3.0 and 550 with 5.0.0 both become 5.1.1. The same 553 5.3.0 to MAIL FROM
// is kept. A reply without a code still gets one from its number and context, as the bare "552"
// after the data gives 5.2.2.
TEST_F(SmtpClientReplyTest, ClassificationWithEnhancedStatusCodes) {
  const std::vector<ReplyCase> cases = {
      {"5.7.13 is kept whole", "550 5.7.13 disabled", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.7.13"},
      {"carried code stands", "450 4.7.1 greylisted", kReplyRcptTo, kAllLow,
       kStatusTemporaryProblem, "4.7.1"},
      {"553 5.3.0 becomes 5.1.1", "553 5.3.0 no such user", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.1.1"},
      {"550 5.0.0 becomes 5.1.1", "550 5.0.0 unknown", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.1.1"},
      {"553 5.3.0 kept for mail from", "553 5.3.0 refused", kReplyMailFrom, kAllLow,
       kStatusPermanentProblem, "5.3.0"},
      {"no code after the number", "550 mailbox unknown", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.1.1"},
      {"a line of three digits", "552", kReplyData, kAllLow, kStatusPermanentProblem, "5.2.2"},
      {"two-character noise skipped", "55\r\n550 5.1.1 gone", kReplyRcptTo, kAllLow,
       kStatusPermanentProblem, "5.1.1"},
  };
  ScriptServer server(NoopScript("250-peer.example\r\n250 ENHANCEDSTATUSCODES", cases));
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  // Checks the precondition of the whole test: if the keyword were not recognised, the cases would
  // run in the mode of the test before.
  ASSERT_NE(session.FindKeyword("ENHANCEDSTATUSCODES"), 0u);
  RunCases(session, cases);
}

TEST_F(SmtpClientReplyTest, ReplyCodeTable) {
  struct Case {
    int32_t code;
    bool want;
    const char* wantText;
  };

  // 550 and 450 have no row because their meaning depends on the context; the lookup then returns
  // false and must leave the text as it was.
  const Case cases[] = {{421, true, "4.3.2"}, {451, true, "4.3.0"}, {452, true, "4.3.1"},
                        {500, true, "5.5.1"}, {501, true, "5.5.2"}, {503, true, "5.5.0"},
                        {590, true, "5.5.4"}, {550, false, "-"},    {450, false, "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SharedString text = "-";
    EXPECT_EQ(ReplyCodeToEnhancedCode(c.code, text), c.want);
    EXPECT_STREQ(text.CStr(), c.wantText);
  }
}

TEST_F(SmtpClientReplyTest, LineThatIsNoProperCode) {
  // A reader never hands such a line over (it needs three digits); the classification alone
  // reads the number at its start.
  SmtpClientSession session;
  // A variable is needed because the call takes the address of the option word. The session is not
  // connected: classifying a line needs no socket.
  const uint64_t options = kAllLow;
  SharedString enhanced;
  // The digits end after the 4, which is enough to make the reply temporary and to give the code
  // its class, 4.5.0.
  EXPECT_EQ(session.ParseSmtpReply(kReplyGeneral, "4AB broken", enhanced, &options),
            kStatusTemporaryProblem);
  EXPECT_STREQ(enhanced.CStr(), "4.5.0");
}

TEST_F(SmtpClientReplyTest, ReadingReplies) {
  // The three entries answer the three NOOPs below in turn; "raw:" sends its text without adding a
  // line end.
  ScriptServer server(R"({"replies": {"NOOP": ["250-a\r\nnoise\r\n250 b", "250", "raw:25"]}})");
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  const ConnectionFlags flags = 0;
  StringArray lines;
  ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
  EXPECT_EQ(session.ReadReply(lines, 5000, &flags), 0);
  // The noise line is dropped, and the continuation line is kept with its dash.
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"250-a", "250 b"}));
  ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
  EXPECT_EQ(session.ReadReply(lines, 5000, &flags), 0);
  // The array still held two lines from the read before, so a single entry shows that ReadReply
  // replaces the old content. Three digits with nothing after them also end a reply.
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"250"}));
  // "25" without a line end, then nothing: the read runs out with the socket's own code.
  ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
  // The short limit of 10 ms is there because this read is meant to run out; 5000 would merely
  // make the test wait longer.
  EXPECT_EQ(session.ReadReply(lines, 10, &flags), kStatusReadTimeout);
}

TEST_F(SmtpClientReplyTest, ReplyLimits) {
  // With "250 " in front the line is 14 characters over the limit.
  const std::string longLine = "250 " + std::string(kMaxReplyLineLength + 10, 'x');
  std::string manyLines;
  // One continuation line more than allowed, so the limit is passed before the closing "250 end"
  // can finish the reply.
  for (uint32_t i = 0; i < kMaxReplyLines + 1; ++i) {
    manyLines += "250-line\r\n";
  }
  manyLines += "250 end";
  ScriptServer server(R"({"replies": {"NOOP": [)" + Json(longLine) + "," + Json(manyLines) +
                      R"(, "250 ok"]}})");
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  const ConnectionFlags flags = 0;
  StringArray lines;
  ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
  // A reply over a limit is reported with the session time-out status, not with the read time-out
  // that a silent peer gives.
  EXPECT_EQ(session.ReadReply(lines, 5000, &flags), kStatusSessionTimeout);
  // The connection must still take a command after the overlong line. That line's tail consists of
  // x alone, so a part left unread would count as noise in the next read.
  ASSERT_EQ(SendCommandLine(session.GetSocket(), "NOOP", 5000, &flags), 0);
  EXPECT_EQ(session.ReadReply(lines, 5000, &flags), kStatusSessionTimeout);
  // The lines up to the limit stay in the array; the one beyond it is not added.
  EXPECT_EQ(lines.Count(), kMaxReplyLines);
}

TEST_F(SmtpClientReplyTest, ResetAndQuit) {
  struct Case {
    const char* label;
    const char* rset;
    int want;
  };

  // A 502 would be permanent elsewhere, as in the 5xx cases above, but a refused RSET says nothing
  // against a message, so Reset reports it as temporary.
  const Case cases[] = {
      {"accepted", "250 ok", 0},
      {"502 counts as temporary", "502 not here", kStatusTemporaryProblem},
      {"421 stays temporary", "421 closing", kStatusTemporaryProblem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies": {"RSET": [)" + Json(c.rset) + "]}}");
    SmtpClientSession session;
    ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
    const uint64_t options = kAllLow;
    const ConnectionFlags flags = 0;
    EXPECT_EQ(session.Reset(&options, &flags), c.want);
    // QUIT must still work after a refused RSET, and its own result does not carry the earlier
    // failure.
    EXPECT_EQ(session.Quit(&options, &flags), 0);
    EXPECT_EQ(session.Close(&flags), 0);
    // Checked after Close, the last of the three steps: RSET and QUIT both need the open
    // connection.
    EXPECT_FALSE(session.GetSocket().HasHandle());
    // A single RSET in the list shows that a refusal is not followed by a second attempt.
    EXPECT_EQ(CommandTexts(server.Commands()),
              (std::vector<std::string>{"EHLO client.example", "RSET", "QUIT"}));
  }
}

// Both helpers are static and append to the array they are given, so exchanges pile up in the
// order of the calls and no session is needed.
TEST_F(SmtpClientReplyTest, TranscriptLines) {
  StringArray transcript;
  StringArray reply;
  reply.Append("550-first\r");
  // Covers two rules at once: the line feed inside becomes a blank and the blanks at the end go,
  // which leaves "550 second line".
  reply.Append("550 second\nline  ");
  // The command is trimmed in the same way and goes in once, before the lines of its reply.
  SmtpClientSession::AddTranscriptExchange(transcript, "RCPT TO:<a@b>  ", reply);
  SmtpClientSession::AddTranscriptPair(transcript, "DATA", "354 go\r\n");
  EXPECT_EQ(Texts(transcript), (std::vector<std::string>{"RCPT TO:<a@b>", "550-first",
                                                         "550 second line", "DATA", "354 go"}));
}

} // namespace
} // namespace brask
