// The ESMTP engine's frame over loopback: byte-exact reply tables after HELO and after EHLO, the
// EHLO keyword list per switch, the greeting variants, the honeypot counters, the over-long line
// and the time-outs on an injected tick count.
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/smtpserver/session_harness.h"

namespace brask {
namespace {

// The base switches for most tests. The special modes (honeypot, overload, greet delay, FQDN
// check) are left out, so a test adds the one it needs with |. The order here has no effect on the
// EHLO reply, which lists its keywords in the engine's own order.
constexpr uint64_t kSessionOptions = kServerEsmtp | kServerAuth | kServerCramMd5Allowed |
                                     kServerDsn | kServerPipelining | kServerChunking |
                                     kServerSize | kServerCramMd5 | kServerAuthPlain |
                                     kServerAuthLogin | kServer8BitMime;
const std::string kGreeting = std::string("220 ") + kOwnHost + " ESMTP " + kVersion;
// Holds no reply code, because the prefix depends on the session's mode: "221 " before EHLO or
// after HELO, "221 2.0.0 " after EHLO.
const std::string kClosing =
    std::string(kOwnHost) + " " + kVersion + " closing transmission channel";
// Used after "554 " or, once EHLO has been accepted, after "554 5.5.2 ".
const std::string kFailed =
    std::string(kOwnHost) + " " + kVersion + " transaction failed, closing transmission channel";

// Sets the process state that the sessions depend on. One test clears the run flag to stop its
// session, so the flag is set again both before and after each test. Otherwise a test that ended
// early could stop the sessions of the next one. English is chosen because expected texts are
// compared word for word.
class EsmtpSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
  }

  void TearDown() override { SetRunning(true); }
};

// One command and its full expected reply, where the lines of a multi-line reply are joined by
// "|". The command is a std::string and not a C string because one row has a NUL byte inside it,
// at which a C string would end.
struct Exchange {
  std::string command;
  std::string want;
};

// The exchanges of one case share a connection and run in order, so a row's result can depend on
// the rows before it. Adding or moving a HELO or EHLO row changes what the later rows must expect.
struct DialogueCase {
  const char* label;
  uint64_t options;
  std::vector<Exchange> exchanges;
};

// Opens a new session for each case, so no greeting mode carries over from one case to the next. A
// wrong reply is reported and the dialogue goes on, but a missing 220 greeting leaves the function
// and skips the remaining cases.
void RunDialogues(const std::vector<DialogueCase>& cases) {
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(c.options);
    // Only the code is compared, since the rest of the greeting varies with the switches: the word
    // ESMTP is missing when that switch is off.
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    for (const Exchange& exchange : c.exchanges) {
      SCOPED_TRACE(exchange.command);
      const std::string got = session.Ask(exchange.command);
      EXPECT_EQ(got, exchange.want) << "got " << got << ", want " << exchange.want;
    }
    // The reply to QUIT is not checked here, because its form depends on the mode in which the
    // dialogue ended.
    session.SendRaw("QUIT\r\n");
    session.Join();
  }
}

TEST_F(EsmtpSessionTest, RepliesBeforeAndAfterTheGreeting) {
  // SIZE has no number here because RunDialogues starts its sessions without a size.
  // KeywordListPerSwitch covers the form with a number.
  const std::string ehloReply = "250-" + std::string(kOwnHost) +
                                "|250-ENHANCEDSTATUSCODES|250-DSN|250-PIPELINING|250-8BITMIME"
                                "|250-CHUNKING|250-SIZE|250 AUTH PLAIN LOGIN CRAM-MD5";
  // This is not the same text as the 252 reply in VrfyAnswers, which says "will take message and
  // attempt delivery" without "for this user". The two cannot share one constant.
  const std::string vrfy252 = "252 Unable to VRFY user ( e.g. info is not local ), but will take "
                              "message for this user and attempt delivery";
  // The cases pin how the greeting mode moves. HELO after EHLO switches enhanced codes off again,
  // so NOOP goes from "250 2.0.0 ok" back to "250 ok". A refused greeting changes nothing: NOOP
  // still gets "250 ok" after a refused first EHLO, and still "250 2.0.0 ok" when the refused EHLO
  // follows an accepted one. The NUL row gives its length of 5, as the literal would otherwise be
  // cut to "NO".
  RunDialogues({
      {"before any greeting",
       kSessionOptions,
       {{"MAIL FROM:<a@example.org>", "503 HELO or EHLO required"},
        {"NOOP", "250 ok"},
        {"HELP", "503 HELO or EHLO required"},
        {"VRFY a@example.org", "503 HELO or EHLO required"},
        {"AUTH PLAIN", "503 HELO or EHLO required"},
        {"STARTTLS", "503 HELO or EHLO required"},
        {"RSET", "250 ok"}}},
      {"after HELO: no enhanced codes",
       kSessionOptions,
       {{"helo   client.example.org  ", std::string("250 ") + kOwnHost},
        {"NOOP", "250 ok"},
        {"NOOPextra", "250 ok"},
        {"  noop", "250 ok"},
        {"HELP", "211 no help available"},
        {"RSET", "250 ok"},
        {"AUTH LOGIN", "502 command not implemented"},
        {"ETRN example.org", "502 command not implemented"},
        {"VRFY not an address", "553 User ambiguous"},
        {"VRFY a@example.org", vrfy252},
        {"XYZZY", "502 command not implemented"}}},
      {"after EHLO: enhanced codes",
       kSessionOptions,
       {{"EHLO client.example.org", ehloReply},
        {"NOOP", "250 2.0.0 ok"},
        {"HELP", "211 2.3.3 no help available"},
        {"RSET", "250 2.0.0 ok"},
        {"VRFY <<<", "553 User ambiguous"},
        {"XYZZY", "502 5.5.1 command not implemented"},
        {"AUTH XOAUTH2", "504 5.7.4 unrecognized authentication type"},
        {"HELO again.example.org", std::string("250 ") + kOwnHost},
        {"NOOP", "250 ok"}}},
      {"ESMTP off",
       kServerAuth,
       {{"EHLO client.example.org", "502 command not implemented"},
        {"FOO", "503 HELO required"},
        {"HELO client.example.org", std::string("250 ") + kOwnHost},
        {"EHLO client.example.org", "502 command not implemented"},
        {"AUTH PLAIN", "502 command not implemented"}}},
      {"blank greeting argument",
       kSessionOptions,
       {{"HELO", std::string("250 ") + kOwnHost}, {"EHLO   ", ehloReply}}},
      {"blank greeting argument refused",
       kSessionOptions | kServerEnforceFqdn,
       {{"HELO  ", "501 HELO requires domain address"},
        {"EHLO", "501 EHLO requires domain address"},
        {"NOOP", "250 ok"},
        {"EHLO client.example.org", ehloReply},
        {"EHLO", "501 EHLO requires domain address"},
        {"NOOP", "250 2.0.0 ok"}}},
      {"NUL bytes are dropped from a command line",
       kSessionOptions,
       {{std::string("NO\0OP", 5), "250 ok"}}},
  });
}

// The code set by the callback chooses the reply. With 250 the callback's own text is sent; with
// 251, 550 and 553 that text is dropped for a fixed one. A code outside this set, such as 421,
// becomes a 252 and does not reach the client. None of these replies has an enhanced code,
// although the session is in EHLO mode and QUIT is answered with "221 2.0.0".
TEST_F(EsmtpSessionTest, VrfyAnswers) {
  struct Case {
    const char* label;
    int code;
    const char* text;
    const char* want;
  };

  const Case cases[] = {
      {"callback text kept", 250, "Tim <tim@example.org>", "250 Tim <tim@example.org>"},
      {"not local", 251, "ignored",
       "251 User not local, but will take message for this user and attempt delivery"},
      {"no match", 550, "ignored", "550 String does not match anything"},
      {"ambiguous", 553, "ignored", "553 User ambiguous"},
      {"unknown code", 421, "ignored",
       "252 Unable to VRFY user ( e.g. info is not local ), but will take message and attempt "
       "delivery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.vrfyCode = c.code;
    session.callbacks.vrfyText = c.text;
    session.Start(kSessionOptions);
    ASSERT_EQ(session.Reply(), kGreeting);
    ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
    EXPECT_EQ(session.Ask("VRFY  Tim@Example.org "), c.want);
    EXPECT_EQ(session.Ask("QUIT"), "221 2.0.0 " + kClosing);
    EXPECT_EQ(session.Join(), 0);
    // Checked after Join, when the session has ended and can add no more entries. One VRFY must
    // ask the callback exactly once.
    ASSERT_EQ(session.callbacks.vrfyArguments.size(), 1u);
  }
}

// Each row gives a set of switches and the keyword lines they must produce. The host line is left
// out of want and added through head. An empty want means that EHLO itself is refused, because the
// ESMTP switch is off.
TEST_F(EsmtpSessionTest, KeywordListPerSwitch) {
  struct Case {
    const char* label;
    uint64_t options;
    uint32_t size;
    // Keywords that the callback adds; they come after the engine's own. The last line of the
    // whole reply has "250 " instead of "250-", so an added keyword also changes the line before
    // it: XBDATA ends the list in one row and is "250-XBDATA" in another.
    std::vector<std::string> extra;
    std::string want;
  };

  const std::string head = "250-" + std::string(kOwnHost) + "|";
  // The AUTH rows show that the line needs the AUTH switch and at least one usable mechanism; with
  // none, no empty AUTH line is sent. CRAM-MD5 counts as usable only with both of its switches, so
  // each one alone gives the same list as no mechanism.
  const Case cases[] = {
      {"only ESMTP", kServerEsmtp, 0, {}, "250 ENHANCEDSTATUSCODES"},
      {"every plain keyword in order",
       kServerEsmtp | kServerChunking | kServerPriority | kServer8BitMime | kServerPipelining |
           kServerDsn | kServerSize | kServerXbdata,
       10485760,
       {},
       "250-ENHANCEDSTATUSCODES|250-DSN|250-PIPELINING|250-8BITMIME|250-PRIORITY|250-CHUNKING"
       "|250-SIZE 10485760|250 XBDATA"},
      {"switches without ESMTP do nothing", kServerDsn | kServerSize, 0, {}, ""},
      {"AUTH needs switch 1", kServerEsmtp | kServerAuthPlain, 0, {}, "250 ENHANCEDSTATUSCODES"},
      {"AUTH without a listed mechanism",
       kServerEsmtp | kServerAuth,
       0,
       {},
       "250 ENHANCEDSTATUSCODES"},
      {"old-style LOGIN keyword first",
       kServerEsmtp | kServerAuth | kServerAuthOldLogin | kServerAuthLogin,
       0,
       {},
       "250-ENHANCEDSTATUSCODES|250-AUTH=LOGIN|250 AUTH LOGIN"},
      {"CRAM-MD5 needs switch 2",
       kServerEsmtp | kServerAuth | kServerCramMd5,
       0,
       {},
       "250 ENHANCEDSTATUSCODES"},
      {"CRAM-MD5 needs switch 15",
       kServerEsmtp | kServerAuth | kServerCramMd5Allowed,
       0,
       {},
       "250 ENHANCEDSTATUSCODES"},
      {"CRAM-MD5 alone",
       kServerEsmtp | kServerAuth | kServerCramMd5Allowed | kServerCramMd5,
       0,
       {},
       "250-ENHANCEDSTATUSCODES|250 AUTH CRAM-MD5"},
      {"STARTTLS without a server context",
       kServerEsmtp | kServerStartTls,
       0,
       {},
       "250 ENHANCEDSTATUSCODES"},
      {"the gateway's keywords last",
       kServerEsmtp | kServerXbdata,
       0,
       {"XBRASK30"},
       "250-ENHANCEDSTATUSCODES|250-XBDATA|250 XBRASK30"},
  };
  FreeTlsContexts(); // no server context: STARTTLS is not offered
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.callbacks.extraKeywords = c.extra;
    session.Start(c.options, 0, c.size);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    const std::string got = session.Ask("EHLO client.example.org");
    if (c.want.empty()) {
      EXPECT_EQ(got, "502 command not implemented");
    } else {
      EXPECT_EQ(got, head + c.want);
      // Built once: a second EHLO gives the same list without asking again.
      EXPECT_EQ(session.Ask("EHLO client.example.org"), head + c.want);
    }
    session.SendRaw("QUIT\r\n");
    session.Join();
    // Two EHLO commands were accepted but the callback ran once, since the list is kept after the
    // first. With ESMTP off the refused EHLO must not ask for keywords at all, hence 0.
    EXPECT_EQ(session.callbacks.keywordCalls, c.want.empty() ? 0 : 1);
  }
}

// Each block has its own scope, so its session is destroyed before the next block starts another.
TEST_F(EsmtpSessionTest, GreetingVariants) {
  {
    SCOPED_TRACE("banner lines");
    EngineSession session;
    // Banner lines from the callback replace the whole usual greeting, host name and version
    // included. Two lines become a multi-line reply: "220-" on the first and "220 " on the last.
    session.callbacks.banner = {"first line", "second line"};
    session.Start(kSessionOptions);
    EXPECT_EQ(session.Reply(), "220-first line|220 second line");
    EXPECT_EQ(session.callbacks.bannerKinds, std::vector<int>{1});
    session.SendRaw("QUIT\r\n");
    EXPECT_EQ(session.Reply(), "221 " + kClosing);
  }
  {
    SCOPED_TRACE("without ESMTP");
    EngineSession session;
    session.Start(0);
    EXPECT_EQ(session.Reply(), std::string("220 ") + kOwnHost + " " + kVersion);
    session.SendRaw("QUIT\r\n");
  }
  {
    SCOPED_TRACE("refused under overload");
    EngineSession session;
    session.callbacks.refuseConnection = true;
    session.Start(kSessionOptions | kServerOverload);
    EXPECT_EQ(session.Reply(), "421 service not available, closing transmission channel");
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), 0);
  }
  {
    SCOPED_TRACE("refusal asked only under overload");
    EngineSession session;
    // The callback would refuse, but without the overload switch the engine does not act on it, so
    // the normal greeting must come.
    session.callbacks.refuseConnection = true;
    session.Start(kSessionOptions);
    EXPECT_EQ(session.Reply(), kGreeting);
    session.SendRaw("QUIT\r\n");
  }
  {
    SCOPED_TRACE("early talker during the greet delay");
    EngineSession session;
    session.callbacks.greetDelayMs = 5000;
    // Sent before Start, so the bytes are already waiting when the delay begins and the test does
    // not depend on timing. The long delay of 5000 ms is not waited out, as early input ends it.
    session.SendRaw("EHLO eager.example.org\r\n");
    session.Start(kSessionOptions | kServerGreetDelay);
    EXPECT_EQ(session.Reply(), "554 follow the rules of RFC 2821, closing transmission channel");
    EXPECT_EQ(session.Line(), "<closed>");
    EXPECT_EQ(session.Join(), 0);
  }
  {
    SCOPED_TRACE("a patient client is greeted after the delay");
    EngineSession session;
    // This delay really passes, so it is kept short. The client sends nothing until it has the
    // greeting; earlier input would bring the 554 of the block above.
    session.callbacks.greetDelayMs = 150;
    session.Start(kSessionOptions | kServerGreetDelay);
    EXPECT_EQ(session.Reply(), kGreeting);
    session.SendRaw("QUIT\r\n");
  }
  {
    SCOPED_TRACE("the client leaves during the greet delay");
    EngineSession session;
    session.callbacks.greetDelayMs = 5000;
    session.Start(kSessionOptions | kServerGreetDelay);
    ASSERT_EQ(session.client.Close(0, nullptr), 0);
    const int status = session.Join();
    // Both results are right: the end of the connection can show up as an orderly close or as a
    // reset.
    EXPECT_TRUE(status == kStatusPeerClosed || status == kWsaConnectionReset) << status;
  }
}

// The count passed to the callback grows with each RSET, and the command that reaches the limit is
// itself refused. With a limit of 3 the counts 1 and 2 are answered with 250, and count 3 gets the
// 451 and the close.
TEST_F(EsmtpSessionTest, RsetLimitEndsTheSession) {
  EngineSession session;
  session.callbacks.messageLimit = 3;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
  EXPECT_EQ(session.Ask("RSET"), "250 2.0.0 ok");
  EXPECT_EQ(session.Ask("RSET"), "250 2.0.0 ok");
  EXPECT_EQ(session.Ask("RSET"), "451 4.3.2 too many messages");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
  EXPECT_EQ(session.callbacks.rsetCounts, (std::vector<uint32_t>{1, 2, 3}));
}

// Every end of a session is told once (OnSessionEnding), before the reply that ends it, so that a
// client that connects again as soon as it has the reply finds its ended session no longer
// counted; QUIT is told as the client's own end, every other end not.
TEST_F(EsmtpSessionTest, EveryEndIsToldOnceBeforeItsReply) {
  struct Case {
    const char* label;
    uint64_t options;
    std::vector<std::string> commands; // after EHLO (the refused greeting: none, no EHLO)
    std::string wantLast;              // the reply that ends the session ("" none)
    bool wantQuit;
    // Zero leaves the bound off: the honeypot row sends four NOOPs without meeting it. With 2, the
    // second NOOP already ends the session.
    uint32_t junkLimit = 0;
  };

  const Case cases[] = {
      {"QUIT", kSessionOptions, {"QUIT"}, "221 2.0.0 " + kClosing, true},
      {"the message limit", kSessionOptions, {"RSET"}, "451 4.3.2 too many messages", false},
      {"the honeypot",
       kSessionOptions | kServerHoneyPot,
       {"NOOP", "NOOP", "NOOP", "NOOP", "NOOP"},
       "554 5.5.2 " + kFailed,
       false},
      {"the junk bound",
       kSessionOptions,
       {"NOOP", "NOOP"},
       std::string("421 4.7.0 ") + kOwnHost +
           " too many commands without a message, closing transmission channel",
       false,
       2},
      {"the refused greeting",
       kSessionOptions | kServerOverload,
       {},
       "421 service not available, closing transmission channel",
       false},
      {"the client leaves", kSessionOptions, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    // These settings are the same for every row, but each one acts only where a row calls for it:
    // the limit of 1 is met by the first RSET, and the refusal counts only with the overload
    // switch.
    session.callbacks.messageLimit = 1;
    session.callbacks.bounds.junkCommandLimit = c.junkLimit;
    session.callbacks.refuseConnection = true;
    session.Start(c.options);
    // A refused session gets neither a 220 nor an EHLO, so it is checked apart. The end must be on
    // record as soon as the 421 is read, and after Join there must still be only one entry.
    if ((c.options & kServerOverload) != 0) {
      EXPECT_EQ(session.Line(), c.wantLast);
      EXPECT_EQ(session.callbacks.SessionEnds(), std::vector<bool>{c.wantQuit});
      EXPECT_EQ(session.Join(), 0);
      EXPECT_EQ(session.callbacks.SessionEnds().size(), 1U);
      continue;
    }
    ASSERT_EQ(session.Reply(), kGreeting);
    ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
    for (size_t i = 0; i < c.commands.size(); ++i) {
      const std::string reply = session.Ask(c.commands[i]);
      if (i + 1 < c.commands.size()) {
        EXPECT_TRUE(session.callbacks.SessionEnds().empty()) << c.commands[i];
        continue;
      }
      EXPECT_EQ(reply, c.wantLast);
      EXPECT_EQ(session.callbacks.SessionEnds(), std::vector<bool>{c.wantQuit})
          << "told before the reply went out";
    }
    // The row of the leaving client has no commands, so the loop above did nothing and the close
    // here is what ends the session.
    if (c.wantLast.empty()) {
      ASSERT_EQ(session.client.Close(0, nullptr), 0);
    }
    static_cast<void>(session.Join());
    EXPECT_EQ(session.callbacks.SessionEnds(), std::vector<bool>{c.wantQuit}) << "told once";
  }
}

// Four commands of one kind get their normal reply and the fifth ends the session with 554. The
// count also runs before any greeting, where the 554 has no "5.5.2". Without the switch, eight in
// a row are answered normally and QUIT still works.
TEST_F(EsmtpSessionTest, HoneypotThresholds) {
  struct Case {
    const char* label;
    std::string command;
    bool honeypot;
    bool afterEhlo;
    std::string normalReply;
  };

  const Case cases[] = {
      {"NOOP", "NOOP", true, true, "250 2.0.0 ok"},
      {"HELP", "HELP", true, true, "211 2.3.3 no help available"},
      {"unknown after EHLO", "BOGUS", true, true, "502 5.5.1 command not implemented"},
      {"unknown before the greeting", "BOGUS", true, false, "503 HELO or EHLO required"},
      {"NOOP without the honeypot", "NOOP", false, true, "250 2.0.0 ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(kSessionOptions | (c.honeypot ? kServerHoneyPot : 0));
    ASSERT_EQ(session.Reply(), kGreeting);
    if (c.afterEhlo) {
      ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
    }
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(session.Ask(c.command), c.normalReply) << "command " << i;
    }
    if (c.honeypot) {
      EXPECT_EQ(session.Ask(c.command),
                std::string("554 ") + (c.afterEhlo ? "5.5.2 " : "") + kFailed);
      EXPECT_EQ(session.Line(), "<closed>");
    } else {
      for (int i = 5; i <= 8; ++i) {
        EXPECT_EQ(session.Ask(c.command), c.normalReply) << "command " << i;
      }
      EXPECT_EQ(session.Ask("QUIT"), "221 2.0.0 " + kClosing);
    }
    EXPECT_EQ(session.Join(), 0);
  }
}

TEST_F(EsmtpSessionTest, PipelinedCommandsAnsweredInOrder) {
  EngineSession session;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  // All commands go out in one write, so the engine must keep the rest of what it has read while
  // it answers each line. Bytes lost between two commands would show as a missing reply.
  session.SendRaw("EHLO c.example.org\r\nNOOP\r\nHELP\r\nRSET\r\nVRFY x\r\nQUIT\r\n");
  EXPECT_EQ(session.Reply().substr(0, 4), "250-");
  EXPECT_EQ(session.Reply(), "250 2.0.0 ok");
  EXPECT_EQ(session.Reply(), "211 2.3.3 no help available");
  EXPECT_EQ(session.Reply(), "250 2.0.0 ok");
  EXPECT_EQ(session.Reply(), "553 User ambiguous");
  EXPECT_EQ(session.Reply(), "221 2.0.0 " + kClosing);
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(EsmtpSessionTest, OverLongLineEndsTheSession) {
  EngineSession session;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
  // One character over the limit, not counting the line end. LongestLineStillRead checks the other
  // side of this boundary, so the two tests belong together when the limit changes.
  std::string line(kCommandLineLimit + 1, 'A');
  EXPECT_EQ(session.Ask(line), "500 5.5.2 line too long");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), kStatusLineTooLong);
}

TEST_F(EsmtpSessionTest, LongestLineStillRead) {
  EngineSession session;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  // The four letters of NOOP plus the limit less 4 give a line of exactly the limit. It still
  // counts as NOOP because a verb needs no blank after it.
  EXPECT_EQ(session.Ask("NOOP" + std::string(kCommandLineLimit - 4, 'x')), "250 ok");
  EXPECT_EQ(session.Ask("QUIT"), "221 " + kClosing);
  EXPECT_EQ(session.Join(), 0);
}

// An endless line: memory stays bounded while it is dropped, and the session ends with the
// client's close (no reply can be sent to a line that never ends).
TEST_F(EsmtpSessionTest, EndlessLineIsDroppedUntilTheClientLeaves) {
  EngineSession session;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  const std::string chunk(65536, 'B');
  // 64 chunks of 65536 bytes are 4 MiB without a line end. The engine has to go on reading and
  // dropping them, or the socket buffers would fill up and the client's sends could not finish.
  for (int i = 0; i < 64; ++i) {
    ASSERT_NO_FATAL_FAILURE(session.SendRaw(chunk));
  }
  ASSERT_EQ(session.client.Close(0, nullptr), 0);
  const int status = session.Join();
  EXPECT_TRUE(status == kStatusPeerClosed || status == kWsaConnectionReset) << status;
}

// A tick count that moves on by step milliseconds at every reading on the session's thread
// (the one that called Bind). Every other thread (the test's client) keeps the real clock: the
// session's jumps must not use up the client's own time limits while it waits for a reply.
class SteppingTicks final : public TickSource {
public:
  explicit SteppingTicks(uint32_t step) : step_(step) {}

  // Has to run on the session's thread. Until then thread_ holds the default id, which matches no
  // running thread, so every caller gets the real clock.
  void Bind() { thread_ = std::this_thread::get_id(); }

  // fetch_add returns the value before the step, so the bound thread reads 1000 first, then 1000 +
  // step, then 1000 + 2 * step.
  uint32_t Now() const override { return Bound() ? now_.fetch_add(step_) : system_.Now(); }

  // On the bound thread the whole pause is added to the counter, but at most 1 ms really passes. A
  // loop that waits by pausing thus reaches its deadline quickly and still gives other threads
  // time to run.
  void Pause(uint32_t milliseconds) const override {
    if (!Bound()) {
      system_.Pause(milliseconds);
      return;
    }
    now_.fetch_add(milliseconds);
    system_.Pause(milliseconds == 0 ? 0 : 1);
  }

private:
  bool Bound() const { return std::this_thread::get_id() == thread_.load(); }

  uint32_t step_;
  // Atomic because the session's thread writes it in Bind while the client's thread may be
  // comparing it in Bound.
  std::atomic<std::thread::id> thread_{};
  mutable std::atomic<uint32_t> now_{1000};
  SystemTicks system_;
};

TEST_F(EsmtpSessionTest, IdleClientIsDroppedAfterTheCommandTimeout) {
  CaptureSink sink;
  // The sink is a local object, so the log must be set back before the test returns. The checks up
  // to that point are EXPECT and not ASSERT, since an early return would leave the log with a
  // destroyed sink.
  SetLogSink(&sink);
  // Any two readings lie further apart than the command time-out, so the first wait for a command
  // has expired without real waiting.
  SteppingTicks ticks(kCommandTimeoutMs + 1);
  TickSourceOverride use(ticks);
  EngineSession session;
  // The function passed to Start binds the tick count to the session's thread. The ticks are
  // declared before the override and the session, so they are destroyed last and outlive both
  // users.
  session.Start(kSessionOptions, 0, 0, [&ticks] { ticks.Bind(); });
  EXPECT_EQ(session.Reply(), kGreeting);
  // RFC 5321 section 3.8: the reason before the close.
  EXPECT_EQ(session.Line(), std::string("421 4.4.2 ") + kOwnHost +
                                " timeout exceeded, closing transmission channel");
  EXPECT_EQ(session.Line(), "<closed>");
  EXPECT_EQ(session.Join(), kStatusReadTimeout);
  SetLogSink(nullptr);
  bool logged = false;
  for (const std::string& line : sink.Lines()) {
    logged = logged || line.find("Client not responding") != std::string::npos;
  }
  EXPECT_TRUE(logged) << "the line of status 8";
}

// The 300 seconds cover the whole line: a client that trickles one byte at a time does not keep
// the session alive for ever.
TEST_F(EsmtpSessionTest, TricklingClientMeetsTheWholeLineDeadline) {
  // Each reading uses a twentieth of the time-out, so about 20 readings use up all of it. If each
  // byte started the time anew, the steady trickle would keep the session alive and Join would not
  // give the time-out status.
  SteppingTicks ticks(kCommandTimeoutMs / 20);
  TickSourceOverride use(ticks);
  EngineSession session;
  session.Start(kSessionOptions, 0, 0, [&ticks] { ticks.Bind(); });
  ASSERT_EQ(session.Reply(), kGreeting);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 500 && !stop.load(); ++i) {
      // The byte is never a line end, so the command stays incomplete. A failed send means the
      // session has closed its side, and the thread stops early.
      if (session.client.SendAll("N", 1, 1000) != 0) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Only EXPECT may be used while the thread runs: an ASSERT would return before the join, and
  // destroying a joinable std::thread ends the whole program.
  EXPECT_EQ(session.Join(), kStatusReadTimeout);
  stop = true;
  trickle.join();
}

TEST_F(EsmtpSessionTest, ClearedRunFlagEndsWithoutReply) {
  EngineSession session;
  session.Start(kSessionOptions);
  ASSERT_EQ(session.Reply(), kGreeting);
  ASSERT_EQ(session.Ask("NOOP"), "250 ok");
  // The answered NOOP above shows that the session is already in its command loop, so the flag is
  // cleared there and not during the greeting.
  SetRunning(false);
  // The session finds the flag cleared before its next read (status 0), while it waits (status
  // 1), or after reading and answering the first NOOP (status 0). The second is never answered.
  session.SendRaw("NOOP\r\nNOOP\r\n");
  const int status = session.Join();
  SetRunning(true); // the client's own reads look at the flag as well
  EXPECT_TRUE(status == 0 || status == kStatusStopping) << status;
  std::string line = session.Line();
  // Only status 0 allows for one answered NOOP, which is skipped here. After kStatusStopping the
  // wait was cut off before a command was read, so a "250 ok" would fail the check below.
  if (status == 0 && line == "250 ok") {
    line = session.Line();
  }
  EXPECT_EQ(line, "<closed>");
}

// The match is a plain prefix test that ignores case, so "noopx" counts as NOOP while the shorter
// "NOO" does not. Leading blanks are not skipped here, yet the dialogue table has "  noop"
// answered with 250, so they must be removed before this call. The colon is part of the verb "MAIL
// FROM:", and a blank in its place is no match.
TEST_F(EsmtpSessionTest, StartsWithVerbNeedsNoBlank) {
  struct Case {
    const char* line;
    const char* verb;
    bool want;
  };

  const Case cases[] = {
      {"NOOP", "NOOP", true},
      {"noopx", "NOOP", true},
      {"NOO", "NOOP", false},
      {"", "NOOP", false},
      {" NOOP", "NOOP", false},
      {"MAIL FROM:<>", "MAIL FROM:", true},
      {"MAIL FROM <>", "MAIL FROM:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StartsWithVerb(TextSlice::FromCString(c.line), TextSlice::FromCString(c.verb)),
              c.want);
  }
}

} // namespace
} // namespace brask
