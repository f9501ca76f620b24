// Server-side AUTH: the mechanism parser, the PLAIN decoder, the exchanges over loopback with the
// RFC 4616 and RFC 2195 vectors, the AUTH reply table and a verbose log that must not hold the
// password in any form.
#include "foundation/base64.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "smtpserver/smtp_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/std_strings.h"
#include "tests/smtpserver/session_harness.h"

namespace brask {
namespace {

// Offers all three mechanisms. CRAM-MD5 needs two bits: with kServerCramMd5Allowed cleared, the
// EHLO reply no longer lists it and AUTH CRAM-MD5 gets 504, even though kServerCramMd5 is still
// set. Cases below remove or add bits from this set.
constexpr uint64_t kAuthOptions = kServerEsmtp | kServerAuth | kServerCramMd5Allowed |
                                  kServerCramMd5 | kServerAuthPlain | kServerAuthLogin;

// The length is passed explicitly, so NUL bytes inside the input are encoded too. Callers must
// build such input with std::string(literal, count), because the one-argument constructor would
// stop at the first NUL.
std::string Base64(const std::string& bytes) {
  SharedString text;
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return text.CStr();
}

// The tests compare replies literally, so the fixture fixes the language to English before each
// one.
class SmtpAuthTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
  }
};

// The argument is what follows the word AUTH, with its leading blank or tab. Matching ignores case
// and takes the mechanism as a prefix, so " PLAINX" gives kAuthPlain with "X" as the response,
// while " CRAM" alone matches nothing.
TEST_F(SmtpAuthTest, ParseAuthMechanism) {
  struct Case {
    const char* label;
    const char* argument;
    AuthMechanism want;
    const char* wantResponse;
  };

  const Case cases[] = {
      {"LOGIN", " LOGIN", kAuthLogin, ""},
      {"lower case with response", " login  dGlt  ", kAuthLogin, "dGlt"},
      {"PLAIN with response", " PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm", kAuthPlain,
       "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
      {"CRAM-MD5", "\tCram-Md5", kAuthCramMd5, ""},
      {"the prefix decides", " PLAINX", kAuthPlain, "X"},
      {"unknown", " XOAUTH2 abc", kAuthNone, ""},
      {"empty", "", kAuthNone, ""},
      {"CRAM alone", " CRAM", kAuthNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The old content shows that the parser overwrites the response, also when it finds no
    // mechanism or no response.
    SharedString response("stale");
    EXPECT_EQ(ParseAuthMechanism(c.argument, response), c.want);
    EXPECT_EQ(Str(response), c.wantResponse);
  }
}

// The decoded text must be identity NUL user NUL password, with the user and the password both
// non-empty. An empty identity, or one equal to the user, is accepted.
TEST_F(SmtpAuthTest, DecodeAuthPlain) {
  struct Case {
    const char* label;
    // A std::string rather than a char pointer, because most rows build the value with Base64().
    std::string response;
    int want;
    const char* wantUser;
    const char* wantPassword;
  };

  // The counts include the NUL bytes: "tim\0tim\0pw" is 3 + 1 + 3 + 1 + 2 = 10. A wrong count
  // would cut the password or read past the literal, so change it together with the text.
  const Case cases[] = {
      // RFC 4616 section 4, the first two examples; the second asks to act for another identity.
      {"RFC 4616 without identity", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm", 0, "tim", "tanstaaftanstaaf"},
      {"RFC 4616 with another identity", Base64(std::string("Ursel\0Kurt\0xipj3plmq", 20)),
       kStatusAuthIdentityRefused, "Kurt", "xipj3plmq"},
      {"the identity is the user", Base64(std::string("tim\0tim\0pw", 10)), 0, "tim", "pw"},
      // The peer's bytes that once put the password into the 535 reply: no authorisation part.
      {"alice NUL password", Base64(std::string("alice\0password", 14)), kStatusAuthMalformed, "",
       ""},
      {"no response", "", kStatusAuthMalformed, "", ""},
      {"the empty response", "=", kStatusAuthMalformed, "", ""},
      {"one field", Base64("tim"), kStatusAuthMalformed, "", ""},
      {"no password", Base64(std::string("\0tim\0", 5)), kStatusAuthMalformed, "", ""},
      {"no user", Base64(std::string("\0\0pw", 4)), kStatusAuthMalformed, "", ""},
      {"a third NUL", Base64(std::string("\0tim\0pw\0rest", 12)), kStatusAuthMalformed, "", ""},
      {"not Base64", "!!!!", kStatusAuthMalformed, "", ""},
      {"Base64 without its padding", "AHRpbQB0YW5zdGFhZnRhbnN0YWF", kStatusAuthMalformed, "", ""},
      {"text after the padding", "AHRp=bQB0", kStatusAuthMalformed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both outputs start with old text because a malformed response must leave them empty. When
    // another identity is refused they are filled all the same, which lets the 535 reply name the
    // user.
    SharedString user("stale");
    SharedString password("stale");
    EXPECT_EQ(DecodeAuthPlain(c.response.c_str(), user, password), c.want);
    EXPECT_EQ(Str(user), c.wantUser);
    EXPECT_EQ(Str(password), c.wantPassword);
  }
}

// RFC 2195 section 2: the example challenge, user and digest.
TEST_F(SmtpAuthTest, CramMd5ExchangeWithTheRfcVector) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  RecordingCallbacks callbacks;
  // The session is built directly on the server socket and no engine runs, so the dialogue
  // function can be given the fixed challenge of the RFC instead of a generated one.
  EsmtpSession session(server, callbacks, kVersion, kOwnHost, 0, kAuthOptions, 0);
  const SharedString challenge("<1896.697170952@postoffice.reston.mci.net>");
  SharedString user;
  SharedString digest;
  // A value other than 0, so that success has to come from the dialogue itself.
  int code = -1;
  // The dialogue sends the challenge and then waits for the client's answer, so it needs its own
  // thread while the test thread plays the client.
  std::thread serverSide([&] { code = AuthCramMd5Dialogue(session, challenge, user, digest); });
  SharedString line;
  ASSERT_EQ(client.ReadLine(line, kClientWaitMs, 1000, nullptr), 0);
  EXPECT_EQ(Str(line), "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+");
  // The Base64 form of the user, one space and the digest in hexadecimal, closed by CRLF like
  // other lines of the exchange.
  const std::string answer = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n";
  ASSERT_EQ(client.SendAll(answer.data(), static_cast<uint32_t>(answer.size()), kClientWaitMs), 0);
  // The thread writes code, user and digest by reference; they may be read only after the join.
  serverSide.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Str(user), "tim");
  EXPECT_EQ(Str(digest), "b913a602c7eda7a495b4e6e7334d3890");
  // The dialogue returns the digest without judging it. Computing it again here ties kGoodPassword
  // to the RFC's key: changing that constant in the harness breaks this check.
  EXPECT_EQ(Str(HmacMd5Hex(challenge, kGoodPassword)), Str(digest)) << "the vector's key";
}

// One whole session as a table row: the options it starts with, the lines exchanged, how it ends
// and which attempts reach the callback.
struct AuthCase {
  const char* label;
  uint64_t options;
  std::vector<std::pair<std::string, std::string>> exchanges; // sent line, wanted reply
  // True when the server hangs up by itself after the last reply; otherwise the runner ends the
  // session with QUIT.
  bool wantClosed;
  // The exact attempts in order. An empty list means that AUTH was refused or cancelled before the
  // callback was asked.
  std::vector<RecordingCallbacks::AuthCall> wantCalls;
};

// Gives each case a fresh engine session, so no state carries over between rows. Wanted replies of
// several lines are written with "|" between the lines, as in the EHLO reply.
void RunAuthCases(const std::vector<AuthCase>& cases) {
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(c.label);
    EngineSession session;
    session.Start(c.options);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    for (const auto& [sent, want] : c.exchanges) {
      SCOPED_TRACE(sent);
      EXPECT_EQ(session.Ask(sent), want);
    }
    // After a hang-up there is nobody to take a QUIT, so the next read must report the closed
    // connection instead.
    if (c.wantClosed) {
      EXPECT_EQ(session.Line(), "<closed>");
    } else {
      session.SendRaw("QUIT\r\n");
    }
    // The result is 0 for a honeypot close as well as for QUIT; neither counts as a failed
    // session.
    EXPECT_EQ(session.Join(), 0);
    const auto& calls = session.callbacks.authCalls;
    // Stops here on a different count, since the loop below indexes both lists with the same i.
    ASSERT_EQ(calls.size(), c.wantCalls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].mechanism, c.wantCalls[i].mechanism);
      EXPECT_EQ(calls[i].user, c.wantCalls[i].user);
      EXPECT_EQ(calls[i].secret, c.wantCalls[i].secret);
      EXPECT_EQ(calls[i].challenge, c.wantCalls[i].challenge);
    }
  }
}

// The rows cover the points where AUTH can stop: 503 before EHLO, 502 after HELO or without
// kServerAuth, 504 for a mechanism that is unknown or not allowed, 501 for undecodable or
// cancelled data, and 535 for refused credentials. PLAIN for another identity gets 535 without a
// callback, although the password is the good one. PLAIN also works when the EHLO reply does not
// list it, as long as kServerAuth is set.
TEST_F(SmtpAuthTest, AuthReplies) {
  const std::string ehlo = "EHLO client.example.org";
  const std::string ehloReply =
      std::string("250-") + kOwnHost + "|250-ENHANCEDSTATUSCODES|250 AUTH PLAIN LOGIN CRAM-MD5";
  // 21 bytes: NUL, "tim", NUL and the 16 characters of the password.
  const std::string plainGood = Base64(std::string("\0tim\0tanstaaftanstaaf", 21));
  const std::string ok = "235 2.7.0 tim successfully authenticated";
  const std::string failed = "535 5.7.0 authentication of tim failed, access denied";
  // The two spaces are intended: the user name between them is empty, as after a LOGIN exchange of
  // empty lines.
  const std::string failedNoUser = "535 5.7.0 authentication of  failed, access denied";
  const std::string userPrompt = "334 VXNlcm5hbWU6";
  const std::string passwordPrompt = "334 UGFzc3dvcmQ6";
  const std::string cancelled = "501 5.7.0 authentication cancelled";
  const std::string undecodable = "501 5.5.2 cannot decode the authentication data";
  const std::string closing = std::string("554 5.5.2 ") + kOwnHost + " " + kVersion +
                              " transaction failed, closing transmission channel";
  RunAuthCases({
      {"PLAIN with the RFC 4616 response",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN " + plainGood, ok}},
       false,
       {{kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      // RFC 4954 section 4: the response follows an empty challenge.
      {"PLAIN without a response",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN", "334 "}, {plainGood, ok}},
       false,
       {{kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      {"PLAIN cancelled",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN", "334 "}, {"*", cancelled}, {"NOOP", "250 2.0.0 ok"}},
       false,
       {}},
      {"PLAIN without the authorisation part",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH PLAIN " + Base64(std::string("alice\0password", 14)), undecodable}},
       false,
       {}},
      {"PLAIN as the empty response",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN =", undecodable}},
       false,
       {}},
      {"PLAIN that is not Base64",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN " + plainGood + "!", undecodable}},
       false,
       {}},
      {"PLAIN for another identity",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH PLAIN " + Base64(std::string("alice\0tim\0tanstaaftanstaaf", 26)), failed}},
       false,
       {}},
      {"PLAIN accepted while not offered",
       kServerEsmtp | kServerAuth | kServerAuthLogin,
       {{ehlo, std::string("250-") + kOwnHost + "|250-ENHANCEDSTATUSCODES|250 AUTH LOGIN"},
        {"AUTH PLAIN " + plainGood, ok}},
       false,
       {{kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      {"LOGIN with both prompts, lower case",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"auth login", userPrompt},
        {Base64("tim"), passwordPrompt},
        {Base64("wrong"), failed}},
       false,
       {{kAuthLogin, "", "tim", "wrong"}}},
      {"LOGIN with the user name as initial response",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH LOGIN " + Base64("tim"), passwordPrompt},
        {Base64("tanstaaftanstaaf"), ok}},
       false,
       {{kAuthLogin, "", "tim", "tanstaaftanstaaf"}}},
      {"LOGIN with empty lines",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH LOGIN", userPrompt}, {"", passwordPrompt}, {"", failedNoUser}},
       false,
       {{kAuthLogin, "", "", ""}}},
      {"LOGIN with a line that is not Base64",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH LOGIN", userPrompt}, {"dGlt!", undecodable}},
       false,
       {}},
      {"LOGIN with an initial response that is not Base64",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH LOGIN dGlt=x", undecodable}},
       false,
       {}},
      {"LOGIN cancelled at the password",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH LOGIN " + Base64("tim"), passwordPrompt}, {"*", cancelled}},
       false,
       {}},
      {"CRAM-MD5 while NTLM is on",
       kAuthOptions & ~kServerCramMd5Allowed,
       {{ehlo, std::string("250-") + kOwnHost + "|250-ENHANCEDSTATUSCODES|250 AUTH PLAIN LOGIN"},
        {"AUTH CRAM-MD5", "504 5.7.4 unrecognized authentication type"}},
       false,
       {}},
      {"unknown mechanism",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH GSSAPI", "504 5.7.4 unrecognized authentication type"}},
       false,
       {}},
      {"1368 characters of initial response",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH PLAIN " + std::string(1368, 'A'), "535 5.7.0 too much authentication data"},
        {"AUTH PLAIN " + plainGood, ok}},
       false,
       {{kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      {"1364 characters are still taken",
       kAuthOptions,
       {{ehlo, ehloReply}, {"AUTH PLAIN " + std::string(1364, 'A'), undecodable}},
       false,
       {}},
      {"honeypot: a second AUTH closes, also after success",
       kAuthOptions | kServerHoneyPot,
       {{ehlo, ehloReply}, {"AUTH PLAIN " + plainGood, ok}, {"AUTH PLAIN " + plainGood, closing}},
       true,
       {{kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      {"refused AUTH leaves the session open",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH PLAIN " + Base64(std::string("\0tim\0bad", 8)), failed},
        {"AUTH PLAIN " + plainGood, ok}},
       false,
       {{kAuthPlain, "", "tim", "bad"}, {kAuthPlain, "", "tim", "tanstaaftanstaaf"}}},
      {"control characters in the user name stay inside the reply line",
       kAuthOptions,
       {{ehlo, ehloReply},
        {"AUTH PLAIN " + Base64(std::string("\0tim\r\n250 forged\0x\x7f", 19)),
         "535 5.7.0 authentication of tim??250 forged failed, access denied"},
        {"NOOP", "250 2.0.0 ok"}},
       false,
       {{kAuthPlain, "", "tim\r\n250 forged", "x\x7f"}}},
      {"before EHLO",
       kAuthOptions,
       {{"AUTH PLAIN " + plainGood, "503 HELO or EHLO required"}},
       false,
       {}},
      {"after HELO",
       kAuthOptions,
       {{"HELO client.example.org", std::string("250 ") + kOwnHost},
        {"AUTH PLAIN " + plainGood, "502 command not implemented"}},
       false,
       {}},
      {"AUTH not available",
       kServerEsmtp | kServerAuthPlain,
       {{ehlo, std::string("250-") + kOwnHost + "|250 ENHANCEDSTATUSCODES"},
        {"AUTH PLAIN " + plainGood, "502 5.5.1 command not implemented"}},
       false,
       {}},
  });
}

// Lines inside an AUTH exchange obey the command line limit too. One character more gets 500, then
// the connection closes and the callback is never asked.
TEST_F(SmtpAuthTest, OverLongExchangeLineEndsTheSession) {
  EngineSession session;
  session.Start(kAuthOptions);
  ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
  ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
  EXPECT_EQ(session.Ask("AUTH LOGIN"), "334 VXNlcm5hbWU6");
  EXPECT_EQ(session.Ask(std::string(kCommandLineLimit + 1, 'A')), "500 5.5.2 line too long");
  EXPECT_EQ(session.Line(), "<closed>");
  // Unlike the honeypot close, this end is reported as an error status.
  EXPECT_EQ(session.Join(), kStatusLineTooLong);
  EXPECT_TRUE(session.callbacks.authCalls.empty());
}

// The server makes up the challenge here, so the client side has to decode it from the prompt and
// compute the matching digest.
TEST_F(SmtpAuthTest, CramMd5OverTheSession) {
  EngineSession session;
  session.Start(kAuthOptions);
  ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
  ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
  const std::string prompt = session.Ask("AUTH CRAM-MD5");
  // Also guards the substr(4) below, which throws on a shorter string.
  ASSERT_EQ(prompt.substr(0, 4), "334 ");
  SharedString challenge;
  ASSERT_TRUE(TextSlice(SharedString(prompt.substr(4).c_str())).Base64DecodeToString(challenge));
  // <seconds.ticks.process.thread.random@host>
  EXPECT_EQ(challenge.At(0), '<');
  EXPECT_NE(Str(challenge).find(std::string("@") + kOwnHost + ">"), std::string::npos);
  const std::string digest = Str(HmacMd5Hex(challenge, kGoodPassword));
  EXPECT_EQ(session.Ask(Base64("tim " + digest)), "235 2.7.0 tim successfully authenticated");
  session.SendRaw("QUIT\r\n");
  EXPECT_EQ(session.Join(), 0);
  ASSERT_EQ(session.callbacks.authCalls.size(), 1u);
  // The callback gets the challenge beside the digest, because CRAM-MD5 never sends the password
  // and the check has to repeat the HMAC over the same challenge.
  EXPECT_EQ(session.callbacks.authCalls[0].challenge, Str(challenge));
  EXPECT_EQ(session.callbacks.authCalls[0].secret, digest);
}

// Sends one password through each mechanism, in good and malformed form, with verbose logging on,
// then searches every logged line for it.
TEST_F(SmtpAuthTest, VerboseLogHoldsNoSecret) {
  CaptureSink sink;
  // The log keeps a pointer to this local sink, so it must be detached before the test returns.
  SetLogSink(&sink);
  // Not the password the harness accepts, so complete attempts end in 535; it is also distinctive
  // enough that a match in the log cannot be chance.
  const std::string password = "S3cr3t-Pa55word";
  {
    EngineSession session;
    session.Start(kAuthOptions, kOptionVerbose);
    ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
    ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
    EXPECT_EQ(
        session.Ask("AUTH PLAIN " + Base64(std::string("\0tim\0", 5) + password)).substr(0, 4),
        "535 ");
    // Without the leading NUL the response is malformed. The 501 path has to mask its input just
    // as the 535 path does.
    EXPECT_EQ(
        session.Ask("AUTH PLAIN " + Base64("alice" + std::string(1, '\0') + password)).substr(0, 4),
        "501 ");
    EXPECT_EQ(session.Ask("AUTH LOGIN " + Base64("tim")).substr(0, 4), "334 ");
    // Here the password travels on a line of its own with no AUTH in front, so masking has to
    // depend on the state of the exchange, not on the command word.
    EXPECT_EQ(session.Ask(Base64(password)).substr(0, 4), "535 ");
    EXPECT_EQ(session.Ask("AUTH LOGIN").substr(0, 4), "334 ");
    EXPECT_EQ(session.Ask(Base64("tim")).substr(0, 4), "334 ");
    EXPECT_EQ(session.Ask(Base64(password)).substr(0, 4), "535 ");
    const std::string prompt = session.Ask("AUTH CRAM-MD5");
    SharedString challenge;
    ASSERT_TRUE(TextSlice(SharedString(prompt.substr(4).c_str())).Base64DecodeToString(challenge));
    EXPECT_EQ(
        session.Ask(Base64("tim " + Str(HmacMd5Hex(challenge, password.c_str())))).substr(0, 4),
        "535 ");
    session.SendRaw("QUIT\r\n");
    EXPECT_EQ(session.Join(), 0);
  }
  // Detached only after the inner block has joined and destroyed the session, so its last lines
  // are still captured.
  SetLogSink(nullptr);
  const std::vector<std::string> lines = sink.Lines();
  // The 12-character prefix catches a shortened log line: it stands for 9 bytes, the 5 of
  // "\0tim\0" and the first 4 of the password.
  const std::vector<std::string> forbidden = {
      password,
      Base64(password),
      Base64(std::string("\0tim\0", 5) + password),
      Base64(std::string("\0tim\0", 5) + password).substr(0, 12),
      Base64("alice" + std::string(1, '\0') + password),
  };
  // An empty log would pass the search above all too easily. These flags require that both kinds
  // of line were logged, and logged masked.
  bool sawAuthLine = false;
  bool sawMaskedLine = false;
  for (const std::string& line : lines) {
    for (const std::string& secret : forbidden) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // The command and mechanism stay readable and only the response is masked. The next test looks
    // for exchange lines masked as a whole; an AUTH PLAIN line cannot satisfy it, since its "< "
    // is followed by "AUTH".
    sawAuthLine = sawAuthLine || line.find("< AUTH PLAIN ********") != std::string::npos;
    sawMaskedLine = sawMaskedLine || line.find("< ********") != std::string::npos;
  }
  EXPECT_TRUE(sawAuthLine);
  EXPECT_TRUE(sawMaskedLine);
}

} // namespace
} // namespace brask
