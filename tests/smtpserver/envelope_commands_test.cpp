// MAIL FROM and RCPT TO over loopback against the recording callbacks: the reply for every answer
// of CheckSender and CheckRecipient after EHLO (enhanced codes) and after HELO, the ESMTP
// parameters (SIZE, ENVID, RET, ORCPT, NOTIFY, PRIORITY), source routes, repair, the ": <" flag,
// duplicate recipients, the honeypot and the bad-mail limit; and the parameter splitting itself.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "smtpserver/esmtp_parameters.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/smtpserver/session_harness.h"
#include "tests/smtpserver/spool_home.h"

namespace brask {
namespace {

// Each session test sets the answers the callbacks will give, starts a server with a set of
// options, reads the greeting line, and then sends one command at a time and compares the reply.
// The answers are in place before Start, and the recorded calls are read after Join, when the
// session has ended. These calls matter as much as the replies, because they show whether a
// command was refused before or after the policy was asked. The EsmtpParameters tests need no
// session and call the parsing functions directly. This constant is the common set of options;
// cases add a switch with a bitwise OR or, for DSN, clear one.
constexpr uint64_t kEnvelopeOptions =
    kServerEsmtp | kServerDsn | kServerPipelining | kServerChunking | kServerSize | kServer8BitMime;

using EnvelopeCommandsTest = SpoolHomeTest;

// One greeting, then MAIL FROM:<a@b.example> with the sender answer, and the reply wanted.
struct SenderCase {
  const char* label;
  // Value that CheckSender returns; 0 accepts the sender, and a number without a reply of its own
  // falls through to the "unknown security problem" text with the number in brackets.
  int result;
  std::string ehloReply; // with EHLO
  std::string heloReply; // with HELO
};

// Runs 16 answers after both greetings, so 32 sessions. In each pair the two replies differ only
// by the enhanced code: answer 67 gives "550 5.7.1 access denied" after EHLO and "550 access
// denied" after HELO. Both strings are written out in full instead of deriving one from the other,
// so an error in dropping the code cannot hide in the test.
TEST_F(EnvelopeCommandsTest, SenderRepliesForEveryAnswer) {
  const std::vector<SenderCase> cases = {
      {"accepted", 0, "250 2.1.0 originator <a@b.example> ok", "250 originator <a@b.example> ok"},
      {"67", 67, "550 5.7.1 access denied", "550 access denied"},
      {"69", 69, "550 5.1.8 sender domain must resolve", "550 sender domain must resolve"},
      {"70", 70, "451 4.1.8 sender domain must resolve", "451 sender domain must resolve"},
      {"71", 71, "550 5.7.1 spam access denied; ip 127.0.0.1; see listed by sls.example",
       "550 spam access denied; ip 127.0.0.1; see listed by sls.example"},
      {"72", 72, "530 5.7.0 must issue a STARTTLS command first",
       "530 must issue a STARTTLS command first"},
      {"73", 73, "550 5.1.8 sender IP must have reverse lookup (DNS PTR); ip 127.0.0.1",
       "550 sender IP must have reverse lookup (DNS PTR); ip 127.0.0.1"},
      {"74", 74, "550 5.1.8 sender HELO/EHLO FQDN must resolve",
       "550 sender HELO/EHLO FQDN must resolve"},
      {"75", 75, "451 4.1.8 sender HELO/EHLO FQDN must resolve",
       "451 sender HELO/EHLO FQDN must resolve"},
      {"76", 76, "550 5.1.8 sender domain must resolve to pass enhanced check",
       "550 sender domain must resolve to pass enhanced check"},
      {"78", 78, "530 5.7.1 blank sender not allowed", "530 blank sender not allowed"},
      {"82", 82, "550 5.7.1 SPF access denied; see https://www.example.com/spf.html",
       "550 SPF access denied; see https://www.example.com/spf.html"},
      {"83", 83, "550 5.7.1 country ip access denied; ip 127.0.0.1",
       "550 country ip access denied; ip 127.0.0.1"},
      {"85", 85, "550 5.7.1 auto ip access denied; ip 127.0.0.1",
       "550 auto ip access denied; ip 127.0.0.1"},
      {"87", 87, "550 5.7.1 unable to validate sender address using callback",
       "550 unable to validate sender address using callback"},
      {"other", 99, "550 5.7.0 unknown security problem [99]", "550 unknown security problem [99]"},
  };
  for (const SenderCase& c : cases) {
    // Each pass needs a fresh session, because the greeting decides the form of the replies and
    // the sender answer is fixed before the start.
    for (const bool ehlo : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (ehlo ? " after EHLO" : " after HELO"));
      EngineSession session;
      session.callbacks.senderResult = c.result;
      // Set for every case, but only the reply to answer 71 may quote it, after "see "; the exact
      // comparisons of the other cases would fail if the text leaked into them.
      session.callbacks.slsTextToSet = "listed by sls.example";
      // The replies for 71, 73, 83 and 85 name the peer's address, so the server must be given one
      // before it starts.
      GiveLoopbackPeer(session.server);
      session.Start(kEnvelopeOptions);
      // Takes the server's opening line off the connection. Without this read, each later Ask
      // would compare its command with the reply to the one before.
      session.Reply();
      session.Ask(ehlo ? "EHLO client.example" : "HELO client.example");
      EXPECT_EQ(session.Ask("MAIL FROM:<a@b.example>"), ehlo ? c.ehloReply : c.heloReply);
      // No recipient (or, refused, no transaction): DATA finds no valid envelope; only the
      // temporary refusals turn its 554 into 454.
      const bool temporary = c.result == 70 || c.result == 75;
      // Only the three-digit code is compared here; the wording of the DATA refusal is checked in
      // OrderAndDeclaredSize.
      EXPECT_EQ(session.Ask("DATA").substr(0, 3), temporary ? "454" : "554");
      session.Ask("QUIT");
      EXPECT_EQ(session.Join(), 0);
    }
  }
}

// One RCPT TO after an accepted MAIL FROM.
struct RecipientCase {
  const char* label;
  // Switches added to kEnvelopeOptions for this case alone; 0 means the common set is enough.
  uint64_t extraOptions;
  std::string command;
  // Answer of CheckRecipient; it is stored only when it is not 0, since a recipient without an
  // entry is accepted.
  int result;
  // Address the callbacks put in place of the one given in the command; empty means no
  // translation.
  std::string rewriteTo;
  std::string want;
};

// Covers the answer numbers and the ways an address can change before it is echoed. With the
// repair switch, "d.ex;ample" is cut at the semicolon to "d.ex" and accepted with 2.1.3; without
// it the same command gets 501, and "<@>" gets 501 even with the switch. A translation is
// mentioned in the refusals for 66 and 81 but not in the one for 80. An unlisted number such as 12
// is a temporary 451 here, whereas an unlisted sender answer is a permanent 550.
TEST_F(EnvelopeCommandsTest, RecipientRepliesForEveryAnswer) {
  const std::string to = "RCPT TO:<u@d.example>";
  const std::vector<RecipientCase> cases = {
      {"accepted", 0, to, 0, "", "250 2.1.5 recipient <u@d.example> ok"},
      {"repaired", kServerRepairRecipient, "RCPT TO:<u@d.ex;ample>", 0, "",
       "250 2.1.3 recipient was invalid and has been converted to <u@d.ex>"},
      {"not repaired without switch", 0, "RCPT TO:<u@d.ex;ample>", 0, "",
       "501 5.1.3 invalid recipient address"},
      {"invalid", kServerRepairRecipient, "RCPT TO:<@>", 0, "",
       "501 5.1.3 invalid recipient address"},
      {"translated", 0, to, 0, "v@e.example",
       "250 2.1.3 recipient was translated to <v@e.example>"},
      {"66", 0, to, 66, "", "551 5.7.1 relaying denied"},
      {"66 translated", 0, to, 66, "v@e.example",
       "551 5.7.1 relaying denied (recipient was translated to <v@e.example>)"},
      {"68", 0, to, 68, "", "552 5.3.4 message exceeds message size limit"},
      {"77", 0, to, 77, "", "551 5.1.1 user does not exist"},
      {"79", 0, to, 79, "",
       "451 4.7.1 message delayed, see https://www.example.com/greylisting.html ; Please try "
       "again later"},
      {"80", 0, to, 80, "v@e.example", "550 5.7.1 ip address access denied"},
      {"81", 0, to, 81, "v@e.example",
       "550 5.7.1 e-mail address access denied (recipient was translated to <v@e.example>)"},
      {"82", 0, to, 82, "", "550 5.7.1 SPF access denied; see https://www.example.com/spf.html"},
      {"84", 0, to, 84, "", "452 4.5.3 Too many recipients"},
      {"88", 0, to, 88, "", "550 5.7.1 self-sending spam access denied"},
      {"other", 0, to, 12, "", "451 4.7.1 relaying denied"},
      {"source route", 0, "RCPT TO:<@relay.example,@r2.example:u@d.example>", 0, "",
       "250 2.1.5 recipient <u@d.example> ok"},
      {"no brackets", 0, "RCPT TO:u@d.example NOTIFY=NEVER", 0, "",
       "250 2.1.5 recipient <u@d.example> ok"},
      {"ORCPT with a control byte", 0, "RCPT TO:<u@d.example> ORCPT=rfc822;u+0Ax@d.example", 0, "",
       "501 5.5.4 invalid ORCPT parameter"},
  };
  for (const RecipientCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    if (c.result != 0) {
      // The answer is filed under the address CheckRecipient will look up, which is the translated
      // one when there is a translation. Filed under the original address, the "66 translated"
      // case would find no entry and be accepted.
      session.callbacks.recipientResults[c.rewriteTo.empty() ? "u@d.example" : c.rewriteTo] =
          c.result;
    }
    if (!c.rewriteTo.empty()) {
      session.callbacks.rewrites["u@d.example"] = c.rewriteTo;
    }
    session.Start(kEnvelopeOptions | c.extraOptions);
    session.Reply();
    session.Ask("EHLO client.example");
    session.Ask("MAIL FROM:<a@b.example>");
    EXPECT_EQ(session.Ask(c.command), c.want);
    session.Ask("QUIT");
    EXPECT_EQ(session.Join(), 0);
  }
}

// Text slot 2 replaces the wording for sender answer 71, slot 3 that for recipient answer 79 and
// slot 4 that for recipient answer 82. The status code and the enhanced code in front stay as they
// are, so a configured text changes only what a person reads.
TEST_F(EnvelopeCommandsTest, ConfiguredTextsReplaceTheDefaults) {
  // Two sessions are needed: a sender refused with 71 leaves no transaction, and RCPT TO would
  // then get 503 instead of the configured texts for 79 and 82.
  for (const int senderResult : {71, 0}) {
    EngineSession session;
    session.callbacks.replyTexts[2] = "blocked, see the local page";
    session.callbacks.replyTexts[3] = "wait a little";
    // CR and LF are each turned into one space, which is why the expected reply has two spaces
    // between "no" and "250". Sent unchanged, the second half would reach the client as a
    // separate, positive reply.
    session.callbacks.replyTexts[4] = "spf says no\r\n250 forged";
    session.callbacks.senderResult = senderResult;
    session.callbacks.recipientResults["g@d.example"] = 79;
    session.callbacks.recipientResults["s@d.example"] = 82;
    session.Start(kEnvelopeOptions | kServerHideSlsInfo);
    session.Reply();
    session.Ask("EHLO client.example");
    if (senderResult != 0) {
      EXPECT_EQ(session.Ask("MAIL FROM:<a@b.example>"), "550 5.7.1 blocked, see the local page");
    } else {
      session.Ask("MAIL FROM:<a@b.example>");
      EXPECT_EQ(session.Ask("RCPT TO:<g@d.example>"), "451 4.7.1 wait a little");
      // Control characters of a configured text cannot start a reply line of their own.
      EXPECT_EQ(session.Ask("RCPT TO:<s@d.example>"), "550 5.7.1 spf says no  250 forged");
    }
    session.Ask("QUIT");
    EXPECT_EQ(session.Join(), 0);
  }
}

// Same answer 71 as in SenderRepliesForEveryAnswer, but with kServerHideSlsInfo the "; see ..."
// part is dropped although the callback supplied a text. The peer's address is still shown, so the
// switch hides only the list information.
TEST_F(EnvelopeCommandsTest, HiddenSlsInformation) {
  EngineSession session;
  session.callbacks.senderResult = 71;
  session.callbacks.slsTextToSet = "listed";
  GiveLoopbackPeer(session.server);
  session.Start(kEnvelopeOptions | kServerHideSlsInfo);
  session.Reply();
  session.Ask("EHLO client.example");
  EXPECT_EQ(session.Ask("MAIL FROM:<a@b.example>"), "550 5.7.1 spam access denied; ip 127.0.0.1");
  session.Ask("QUIT");
  EXPECT_EQ(session.Join(), 0);
}

// One MAIL FROM or its SOML or SAML form, with both the reply and the values that reached
// CheckSender. The two are checked separately because a parameter can be ignored without any trace
// in the reply.
struct SenderPathCase {
  const char* label;
  uint64_t extraOptions;
  bool ehlo;
  std::string command;
  std::string want;
  std::string sender;    // what CheckSender saw ("-" when it was not asked)
  uint32_t declaredSize; // ditto
  // Flags built from ENVID and RET; 0 when neither was recognised or when the session ignores DSN
  // parameters.
  uint32_t dsnFlags;
  // The ENVID value exactly as sent: "QQ+2Bx" keeps its +2B, unlike an ORCPT value, which is
  // decoded before CheckRecipient sees it.
  std::string dsnText;
};

// Edge cases of the path and its parameters. SIZE=99999999999 does not fit in 32 bits and is held
// at 4294967295 instead of wrapping to a small number that would pass a limit. RET is matched
// without regard to case but as a whole word: "hdrs" sets RetHeaders and "FULLER" sets nothing. An
// invalid path gets 501, or with kServerBlankInvalidReturnPath goes on to CheckSender as the blank
// sender.
TEST_F(EnvelopeCommandsTest, SenderPathsAndParameters) {
  const std::vector<SenderPathCase> cases = {
      {"blank sender", 0, true, "MAIL FROM:<>", "250 2.1.0 originator <> ok", "", 0, 0, ""},
      {"SIZE after EHLO", 0, true, "MAIL FROM:<a@b.example> SIZE=12345",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 12345, 0, ""},
      {"SIZE after HELO ignored", 0, false, "MAIL FROM:<a@b.example> SIZE=12345",
       "250 originator <a@b.example> ok", "a@b.example", 0, 0, ""},
      {"SIZE beyond 32 bits held", 0, true, "MAIL FROM:<a@b.example> SIZE=99999999999",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 4294967295U, 0, ""},
      {"no brackets", 0, true, "MAIL FROM:a@b.example SIZE=7",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 7, 0, ""},
      {"source route", 0, true, "MAIL FROM:<@relay.example:a@b.example>",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0, 0, ""},
      {"space after colon", 0, true, "MAIL FROM: <a@b.example>",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0, 0, ""},
      {"ENVID and RET=HDRS", 0, true, "MAIL FROM:<a@b.example> ENVID=QQ+2Bx RET=hdrs",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0,
       EnvelopeRecipient::HasEnvid | EnvelopeRecipient::RetHeaders, "QQ+2Bx"},
      {"RET=FULL", 0, true, "MAIL FROM:<a@b.example> RET=FULL",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0, EnvelopeRecipient::RetFull, ""},
      {"RET other word", 0, true, "MAIL FROM:<a@b.example> RET=FULLER",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0, 0, ""},
      {"invalid path", 0, true, "MAIL FROM:<a@@b>", "501 5.1.7 invalid return path", "-", 0, 0, ""},
      {"invalid path converted", kServerBlankInvalidReturnPath, true, "MAIL FROM:<a@@b>",
       "250 2.1.7 invalid originator address converted to <>", "", 0, 0, ""},
      {"SOML", 0, true, "SOML FROM:<a@b.example>", "250 2.1.0 originator <a@b.example> ok",
       "a@b.example", 0, 0, ""},
      {"SAML lower case", 0, true, "saml from:<a@b.example>",
       "250 2.1.0 originator <a@b.example> ok", "a@b.example", 0, 0, ""},
  };
  for (const SenderPathCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(kEnvelopeOptions | c.extraOptions);
    session.Reply();
    session.Ask(c.ehlo ? "EHLO client.example" : "HELO client.example");
    EXPECT_EQ(session.Ask(c.command), c.want);
    session.Ask("QUIT");
    EXPECT_EQ(session.Join(), 0);
    const RecordingCallbacks& calls = session.callbacks;
    // The command itself is recorded even when its path is refused, so this count is 1 in every
    // case, including the one where CheckSender is not asked.
    ASSERT_EQ(calls.mailCommands.size(), 1U);
    // A dash stands for "not asked" because the empty string is a real value here: the blank
    // sender is passed to CheckSender as "".
    if (c.sender == "-") {
      EXPECT_TRUE(calls.senders.empty());
      continue;
    }
    // ASSERT, not EXPECT, since the lines below index element 0 and must not run on an empty
    // vector.
    ASSERT_EQ(calls.senders.size(), 1U);
    EXPECT_EQ(calls.senders[0], c.sender);
    EXPECT_EQ(calls.declaredSizes[0], c.declaredSize);
    EXPECT_EQ(calls.senderFlags[0], c.dsnFlags);
    EXPECT_EQ(calls.senderDsnTexts[0], c.dsnText);
  }
}

// A MAIL FROM with a malformed path must not reset the envelope built before it. If it did, DATA
// would answer 554 for want of a recipient instead of 354.
TEST_F(EnvelopeCommandsTest, InvalidReturnPathLeavesTheTransaction) {
  EngineSession session;
  session.Start(kEnvelopeOptions);
  session.Reply();
  session.Ask("EHLO client.example");
  session.Ask("MAIL FROM:<a@b.example>");
  session.Ask("RCPT TO:<u@d.example>");
  EXPECT_EQ(session.Ask("MAIL FROM:<not valid>"), "501 5.1.7 invalid return path");
  // The earlier sender and recipient still stand: DATA goes ahead.
  EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
  // A single dot on its own line ends an empty message, so that the next command is not read as
  // message data.
  session.SendRaw(".\r\n");
  session.Reply();
  session.Ask("QUIT");
  session.Join();
}

// One RCPT TO whose parameters must not affect the reply, only what is recorded. The DSN values
// are seen at CheckRecipient, while the priority and the space flag are found only on the finished
// message.
struct RecipientParameterCase {
  const char* label;
  uint64_t extraOptions;
  std::string command;
  uint32_t dsnFlags;
  std::string dsnText;
  // Priority of the received message; 3 is the result when PRIORITY is absent or has an unusable
  // value such as 9.
  int32_t priority;
  // Whether the message is marked because a space stood between "RCPT TO:" and the bracket; the
  // command is accepted either way.
  bool spaceFlag;
};

// Each case goes through DATA to a complete message, because priority and space flag cannot be
// checked before one is received. NEVER wins over other NOTIFY words, so "NEVER,SUCCESS" leaves
// NotifyNever alone. In an ORCPT value "+2B" is a hex-coded byte and becomes "+", so "u+2Bx" is
// recorded as "u+x".
TEST_F(EnvelopeCommandsTest, RecipientParameters) {
  const std::vector<RecipientParameterCase> cases = {
      {"plain", 0, "RCPT TO:<u@d.example>", 0, "", 3, false},
      {"space after colon", 0, "RCPT TO: <u@d.example>", 0, "", 3, true},
      {"NOTIFY=success,delay", 0, "RCPT TO:<u@d.example> NOTIFY=success,delay",
       EnvelopeRecipient::NotifySuccess | EnvelopeRecipient::NotifyDelay, "", 3, false},
      {"NOTIFY=NEVER,SUCCESS", 0, "RCPT TO:<u@d.example> NOTIFY=NEVER,SUCCESS",
       EnvelopeRecipient::NotifyNever, "", 3, false},
      {"NOTIFY=FAILURE", 0, "RCPT TO:<u@d.example> NOTIFY=FAILURE",
       EnvelopeRecipient::NotifyFailure, "", 3, false},
      {"ORCPT decoded", 0, "RCPT TO:<u@d.example> ORCPT=rfc822;u+2Bx@d.example",
       EnvelopeRecipient::HasOrcpt, "rfc822;u+x@d.example", 3, false},
      {"PRIORITY=1", 0, "RCPT TO:<u@d.example> PRIORITY=1", 0, "", 1, false},
      {"PRIORITY=9 ignored", 0, "RCPT TO:<u@d.example> PRIORITY=9", 0, "", 3, false},
  };
  for (const RecipientParameterCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(kEnvelopeOptions | c.extraOptions);
    session.Reply();
    session.Ask("EHLO client.example");
    session.Ask("MAIL FROM:<a@b.example>");
    EXPECT_EQ(session.Ask(c.command), "250 2.1.5 recipient <u@d.example> ok");
    EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
    session.SendRaw(".\r\n");
    session.Reply();
    session.Ask("QUIT");
    session.Join();
    const RecordingCallbacks& calls = session.callbacks;
    ASSERT_EQ(calls.recipients.size(), 1U);
    EXPECT_EQ(calls.recipientFlags[0], c.dsnFlags);
    EXPECT_EQ(calls.recipientDsnTexts[0], c.dsnText);
    // Guards the two element accesses that follow; exactly one message must have come out of the
    // session.
    ASSERT_EQ(calls.received.size(), 1U);
    EXPECT_EQ(calls.received[0].priority, c.priority);
    EXPECT_EQ((calls.received[0].flags & SpoolMessage::SpaceAfterRcptToColon) != 0, c.spaceFlag);
  }
}

// Unusable DSN parameters are ignored, not refused: both commands must still reach the policy,
// once each, with flags of 0. The first pass uses EHLO on a server without the DSN option, the
// second HELO on a server that has it, so either condition alone is enough.
TEST_F(EnvelopeCommandsTest, DsnParametersIgnoredWithoutDsnOrAfterHelo) {
  for (const bool ehlo : {true, false}) {
    SCOPED_TRACE(ehlo ? "EHLO without DSN" : "HELO");
    EngineSession session;
    // Clears only the DSN bit, leaving the other options as in the remaining tests.
    session.Start(ehlo ? (kEnvelopeOptions & ~kServerDsn) : kEnvelopeOptions);
    session.Reply();
    session.Ask(ehlo ? "EHLO client.example" : "HELO client.example");
    session.Ask("MAIL FROM:<a@b.example> ENVID=x RET=FULL");
    session.Ask("RCPT TO:<u@d.example> NOTIFY=NEVER ORCPT=rfc822;u@d.example PRIORITY=2");
    session.Ask("QUIT");
    session.Join();
    const RecordingCallbacks& calls = session.callbacks;
    ASSERT_EQ(calls.senderFlags.size(), 1U);
    EXPECT_EQ(calls.senderFlags[0], 0U);
    ASSERT_EQ(calls.recipientFlags.size(), 1U);
    EXPECT_EQ(calls.recipientFlags[0], 0U);
  }
}

// The second address differs only in letter case, in the local part as well as in the domain. The
// client gets 250 both times with its own spelling echoed, and the duplicate shows only in the
// received message, which holds one recipient.
TEST_F(EnvelopeCommandsTest, DuplicateRecipientKeptOnce) {
  EngineSession session;
  session.Start(kEnvelopeOptions);
  session.Reply();
  session.Ask("EHLO client.example");
  session.Ask("MAIL FROM:<a@b.example>");
  EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"), "250 2.1.5 recipient <u@d.example> ok");
  EXPECT_EQ(session.Ask("RCPT TO:<U@D.example>"), "250 2.1.5 recipient <U@D.example> ok");
  EXPECT_EQ(session.Ask("DATA"), "354 start mail input");
  session.SendRaw(".\r\n");
  session.Reply();
  session.Ask("QUIT");
  session.Join();
  ASSERT_EQ(session.callbacks.received.size(), 1U);
  EXPECT_EQ(session.callbacks.received[0].recipients.Count(), 1U);
}

// Commands out of order and sizes over the limit are refused before any policy question:
// RCPT TO without an accepted MAIL FROM (RFC 5321 section 4.1.4), and a declared SIZE above the
// announced one at MAIL FROM (RFC 1870 section 6.1), which leaves the transaction as it was.
TEST_F(EnvelopeCommandsTest, OrderAndDeclaredSize) {
  struct Case {
    const char* label;
    int senderResult;
    std::vector<std::pair<std::string, std::string>> dialogue; // command, reply
    // Number of CheckSender calls over the whole dialogue. In the SIZE case two MAIL FROM commands
    // are sent but only one is counted, because the 1001 is refused before the policy is asked.
    size_t wantSenderChecks;
    // Number of CheckRecipient calls; it stays 0 where RCPT TO is answered with 503.
    size_t wantRecipientChecks;
  };

  const Case cases[] = {
      {"RCPT before MAIL",
       0,
       {{"RCPT TO:<early@d.example>", "503 5.5.1 need MAIL command"},
        {"DATA", "554 5.5.0 no valid recipients given"}},
       0,
       0},
      {"RCPT after a refused MAIL",
       kStatusAccessDenied,
       {{"MAIL FROM:<spammer@b.example>", "550 5.7.1 access denied"},
        {"RCPT TO:<probe@d.example>", "503 5.5.1 need MAIL command"}},
       1,
       0},
      {"SIZE above the announced limit",
       0,
       {{"MAIL FROM:<a@b.example> SIZE=1001", "552 5.3.4 message size exceeds fixed maximum "
                                              "message size"},
        {"RCPT TO:<u@d.example>", "503 5.5.1 need MAIL command"},
        {"MAIL FROM:<a@b.example> SIZE=1000", "250 2.1.0 originator <a@b.example> ok"},
        {"RCPT TO:<u@d.example>", "250 2.1.5 recipient <u@d.example> ok"}},
       1,
       1},
      {"a refused SIZE keeps the transaction",
       0,
       {{"MAIL FROM:<a@b.example>", "250 2.1.0 originator <a@b.example> ok"},
        {"RCPT TO:<u@d.example>", "250 2.1.5 recipient <u@d.example> ok"},
        {"MAIL FROM:<a@b.example> SIZE=99999999999", "552 5.3.4 message size exceeds fixed "
                                                     "maximum message size"},
        {"DATA", "354 start mail input"}},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.senderResult = c.senderResult;
    // The last argument is the announced size limit. A message may be exactly that large:
    // SIZE=1000 is accepted and SIZE=1001 is the first value refused.
    session.Start(kEnvelopeOptions, 0, 1000);
    session.Reply();
    session.Ask("EHLO client.example");
    for (const auto& [command, reply] : c.dialogue) {
      // The command is added to the failure text, since the trace label names only the case and
      // not the step of the dialogue.
      EXPECT_EQ(session.Ask(command), reply) << command;
    }
    session.SendRaw(".\r\n"); // ends the message data of the last case, else an unknown command
    session.Reply();
    session.Ask("QUIT");
    session.Join();
    EXPECT_EQ(session.callbacks.senders.size(), c.wantSenderChecks);
    EXPECT_EQ(session.callbacks.recipients.size(), c.wantRecipientChecks);
  }
}

// With kServerHoneyPot, relay refusals are counted within the session. Four of them get the
// ordinary 551; the fifth is answered with 554 and the connection is closed by the server, so the
// test sends no QUIT and expects the end of the connection next.
TEST_F(EnvelopeCommandsTest, HoneypotClosesAtTheFifthRelayRefusal) {
  EngineSession session;
  session.callbacks.recipientResults["u@d.example"] = 66;
  session.Start(kEnvelopeOptions | kServerHoneyPot);
  session.Reply();
  session.Ask("EHLO client.example");
  session.Ask("MAIL FROM:<a@b.example>");
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"), "551 5.7.1 relaying denied");
  }
  EXPECT_EQ(session.Ask("RCPT TO:<u@d.example>"),
            std::string("554 5.5.2 ") + kOwnHost + " " + kVersion +
                " transaction failed, closing transmission channel");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
}

// The third refusal still gets its normal reply, and the connection then closes without a further
// line, which is what "quietly" means here. The recorded counts are 1, 1, 2: three refusals, of
// which one did not raise the count, and the session ends when the count reaches the limit of 2.
TEST_F(EnvelopeCommandsTest, BadMailLimitEndsTheSessionQuietly) {
  EngineSession session;
  session.callbacks.recipientResults["x@d.example"] = 77;
  session.callbacks.badMailLimit = 2;
  session.Start(kEnvelopeOptions);
  session.Reply();
  session.Ask("EHLO client.example");
  session.Ask("MAIL FROM:<a@b.example>");
  EXPECT_EQ(session.Ask("RCPT TO:<x@d.example>"), "551 5.1.1 user does not exist");
  EXPECT_EQ(session.Ask("RCPT TO:<bad address>"), "501 5.1.3 invalid recipient address");
  EXPECT_EQ(session.Ask("RCPT TO:<x@d.example>"), "551 5.1.1 user does not exist");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
  EXPECT_EQ(session.callbacks.badMailCounts, (std::vector<uint32_t>{1, 1, 2}));
}

// Before HELO or EHLO all three commands get the same 503, without an enhanced code because no
// EHLO has been given. The empty mailCommands shows that MAIL FROM was stopped earlier than a
// malformed path is, since that one is still recorded.
TEST_F(EnvelopeCommandsTest, EnvelopeCommandsNeedAGreeting) {
  EngineSession session;
  session.Start(kEnvelopeOptions);
  session.Reply();
  for (const char* command : {"MAIL FROM:<a@b.example>", "RCPT TO:<u@d.example>", "DATA"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(session.Ask(command), "503 HELO or EHLO required");
  }
  session.Ask("QUIT");
  session.Join();
  EXPECT_TRUE(session.callbacks.mailCommands.empty());
}

// Input and expected result of one split: the argument is the text that follows the colon of MAIL
// FROM or RCPT TO, and the pairs are the parameters in their order of appearance.
struct SplitCase {
  const char* label;
  std::string argument;
  std::string path;
  std::vector<std::pair<std::string, std::string>> parameters;
};

// A bracketed path ends at ">", a bare one at the first blank. If the closing bracket is missing,
// everything after "<" is taken as the path and no parameters result, so "<a@b SIZE=5" gives the
// path "a@b SIZE=5". A word without "=" becomes a parameter with an empty value, and repeated or
// trailing blanks add none.
TEST(EsmtpParameters, PathAndParameterSplitting) {
  const std::vector<SplitCase> cases = {
      {"bracketed", " <a@b> SIZE=5  BODY=8BITMIME ", "a@b", {{"SIZE", "5"}, {"BODY", "8BITMIME"}}},
      {"empty path", "<>", "", {}},
      {"bare", "a@b X", "a@b", {{"X", ""}}},
      {"no closing bracket", "<a@b SIZE=5", "a@b SIZE=5", {}},
      {"tab separated", "<a@b>\tSIZE=1", "a@b", {{"SIZE", "1"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString path;
    NameValueList parameters;
    ParseEsmtpPathAndParameters(c.argument.c_str(), path, parameters);
    EXPECT_STREQ(path.CStr(), c.path.c_str());
    ASSERT_EQ(parameters.Count(), c.parameters.size());
    // NameValueList counts from 1 and the expected vector from 0, hence the i - 1 on the
    // right-hand side.
    for (uint32_t i = 1; i <= parameters.Count(); ++i) {
      EXPECT_STREQ(parameters.At(i)->name.CStr(), c.parameters[i - 1].first.c_str());
      EXPECT_STREQ(parameters.At(i)->value.CStr(), c.parameters[i - 1].second.c_str());
    }
  }
}

// Expected outcome of reading a BDAT size; the size is meaningful only when valid is true.
struct BdatSizeCase {
  const char* argument;
  bool valid;
  uint32_t size;
};

// The largest accepted size is 4294967295; one more is refused instead of wrapping to 0. A value
// of 1 written with 14 digits is refused too, so the length of the number counts as well as its
// value. The number may be followed by a blank and a word, but not directly by letters as in
// "12AB".
TEST(EsmtpParameters, BdatSizes) {
  const std::vector<BdatSizeCase> cases = {
      {"1000", true, 1000},
      {"500 LAST", true, 500},
      {"0 LAST", true, 0},
      {"4294967295", true, 4294967295U},
      {"4294967296", false, 0},
      {"9999999999", false, 0},
      {"-5", false, 0},
      {"12AB", false, 0},
      {"", false, 0},
      {"LAST", false, 0},
      {"00000000000001", false, 0},
  };
  for (const BdatSizeCase& c : cases) {
    SCOPED_TRACE(c.argument);
    // 77 is not an expected size in any case, so a parser that reports success without storing the
    // size is noticed.
    uint32_t size = 77;
    EXPECT_EQ(ParseBdatSize(c.argument, size), c.valid);
    if (c.valid) {
      EXPECT_EQ(size, c.size);
    }
  }
}

// Separates two kinds of failure. Anything wrong with the number is kBadSize, including "5LAST"
// without a blank. A good number followed by anything but a single LAST, in either letter case, is
// kBadKeyword, and the size is still delivered: "5 NOTLAST" yields 5.
TEST(EsmtpParameters, BdatArguments) {
  struct Case {
    const char* argument;
    BdatArgument want;
    // Compared for kValid and kBadKeyword only; the 0 in the kBadSize rows is filler.
    uint32_t wantSize;
    bool wantLast;
  };

  const Case cases[] = {
      {"5", BdatArgument::kValid, 5, false},
      {"5 LAST", BdatArgument::kValid, 5, true},
      {"5 last", BdatArgument::kValid, 5, true},
      {" 5  LAST ", BdatArgument::kValid, 5, true},
      {"0 LAST", BdatArgument::kValid, 0, true},
      {"5 NOTLAST", BdatArgument::kBadKeyword, 5, false},
      {"5 LASTX", BdatArgument::kBadKeyword, 5, false},
      {"5 LAST X", BdatArgument::kBadKeyword, 5, false},
      {"5 X LAST", BdatArgument::kBadKeyword, 5, false},
      {"5 LAST LAST", BdatArgument::kBadKeyword, 5, false},
      {"LAST", BdatArgument::kBadSize, 0, false},
      {"5LAST", BdatArgument::kBadSize, 0, false},
      {"-5 LAST", BdatArgument::kBadSize, 0, false},
      {"", BdatArgument::kBadSize, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    uint32_t size = 77;
    // Starts as true so that the expected false has to be written by the parser, on failure too; a
    // leftover true would mark a refused chunk as the last one.
    bool last = true;
    EXPECT_EQ(static_cast<int>(ParseBdatArgument(c.argument, size, last)),
              static_cast<int>(c.want));
    EXPECT_EQ(last, c.wantLast);
    if (c.want != BdatArgument::kBadSize) {
      EXPECT_EQ(size, c.wantSize);
    }
  }
}

// A byte 0, a control character, DEL or an 8-bit byte in a MAIL FROM or RCPT TO path is refused
// with 501: never removed, converted to the blank sender or repaired, and the policy is not
// asked. A byte 0 anywhere in the line refuses it (the line reader leaves it out, so its place is
// not known).
TEST_F(EnvelopeCommandsTest, ControlAndEightBitBytesInAddressesAreRefused) {
  using namespace std::string_literals;

  // One line carrying a forbidden byte. The cases with kServerBlankInvalidReturnPath or
  // kServerRepairRecipient show that these switches, which rescue other malformed addresses, do
  // not apply here.
  struct Case {
    const char* label;
    uint64_t extraOptions;
    // A std::string, because the length has to include a byte 0. The literals containing one need
    // the s suffix; converted from a plain character pointer they would end at that byte and the
    // test would send a shortened command.
    std::string command;
  };

  const Case cases[] = {
      {"byte 0", 0, "MAIL FROM:<a\0b@example.org>"s},
      {"byte 0 with invalid paths made blank", kServerBlankInvalidReturnPath,
       "MAIL FROM:<a\0b@example.org>"s},
      {"byte 0 in a parameter", 0, "MAIL FROM:<a@example.org> SIZE=1\0"s},
      {"control character", kServerBlankInvalidReturnPath, "MAIL FROM:<a@example.org\x01>"},
      {"tab", 0, "MAIL FROM:<a\tb@example.org>"},
      {"DEL", 0, "MAIL FROM:<a\x7f@example.org>"},
      {"8-bit byte", kServerBlankInvalidReturnPath, "MAIL FROM:<a@example.org\xff>"},
      {"without brackets", 0, "MAIL FROM:a\x1b@example.org"},
      {"byte 0 in a recipient", 0, "RCPT TO:<b\0ob@internal.test>"s},
      {"byte 0 with repair", kServerRepairRecipient, "RCPT TO:<b\0ob@internal.test>"s},
      {"8-bit byte in a recipient", 0, "RCPT TO:<bob@internal.test\xff>"},
      {"8-bit byte with repair", kServerRepairRecipient, "RCPT TO:<bob@internal.test\xff>"},
      {"escape with repair", kServerRepairRecipient, "RCPT TO:<bob\x1b@internal.test>"},
      {"byte 0 in a recipient parameter", 0, "RCPT TO:<bob@internal.test> NOTIFY=NEVER\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // rfind with position 0 can match only at the start, so this tests whether the command begins
    // with MAIL; it selects the replies and the recorded list below.
    const bool mail = c.command.rfind("MAIL", 0) == 0;
    EngineSession session;
    session.Start(kEnvelopeOptions | c.extraOptions);
    session.Reply();
    session.Ask("EHLO client.example");
    // A recipient case needs an accepted sender first, otherwise the reply would be 503 and the
    // address would not be examined.
    if (!mail) {
      session.Ask("MAIL FROM:<a@example.org>");
    }
    EXPECT_EQ(session.Ask(c.command),
              mail ? "501 5.1.7 invalid return path" : "501 5.1.3 invalid recipient address");
    // The next clean line is taken as it stands.
    EXPECT_EQ(session.Ask(mail ? "MAIL FROM:<a@example.org>" : "RCPT TO:<bob@internal.test>"),
              mail ? "250 2.1.0 originator <a@example.org> ok"
                   : "250 2.1.5 recipient <bob@internal.test> ok");
    session.Ask("QUIT");
    EXPECT_EQ(session.Join(), 0);
    // The policy was asked about the clean address only.
    const RecordingCallbacks& calls = session.callbacks;
    // Comparing the whole list proves two things at once: the refused address is absent and the
    // clean one was asked about exactly once.
    EXPECT_EQ(mail ? calls.senders : calls.recipients,
              std::vector<std::string>{mail ? "a@example.org" : "bob@internal.test"});
  }
}

} // namespace
} // namespace brask
