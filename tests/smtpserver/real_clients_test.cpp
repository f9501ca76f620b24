// Real SMTP clients against the engine on 127.0.0.1: swaks (pipelining, STARTTLS, AUTH PLAIN,
// LOGIN and CRAM-MD5), python3 smtplib and "openssl s_client -starttls smtp"; and a raw client
// that pipelines a command behind STARTTLS, which must never be answered (RFC 3207 section 4.2).
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/tls_context.h"
#include "smtpserver/esmtp_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/openssl_peer.h"
#include "tests/smtpserver/session_harness.h"

namespace brask {
namespace {

// Offers STARTTLS and the three AUTH mechanisms together, because the clients below choose from
// what the EHLO reply lists.
constexpr uint64_t kFullOptions = kServerEsmtp | kServerAuth | kServerCramMd5Allowed | kServerDsn |
                                  kServerPipelining | kServerChunking | kServerSize |
                                  kServerCramMd5 | kServerAuthPlain | kServerAuthLogin |
                                  kServerStartTls | kServer8BitMime;

class RealClientsTest : public TempHomeTest {
protected:
  // The server's TLS context must exist before a session accepts STARTTLS. If the assertion fails,
  // GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
    NetworkStartup();
    ASSERT_EQ(CreateServerTlsContext(NetFixture("server.pem").c_str(),
                                     NetFixture("server.key").c_str(), "", 0),
              0);
  }

  void TearDown() override {
    SetLogSink(nullptr);
    NetworkShutdown();
    TempHomeTest::TearDown();
  }
};

// Success is judged three ways: by the 235 line in the transcript, by the exit status of swaks and
// by the recorded AUTH call. Each case needs its own session because swaks quits after AUTH.
TEST_F(RealClientsTest, SwaksAuthenticates) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }

  struct Case {
    const char* label;
    const char* arguments;
    const char* password;
    bool wantOk;
  };

  // The wrong password must also lead to one recorded AUTH call: the refusal comes from the
  // account check, not from a failed exchange before it.
  const Case cases[] = {
      {"PLAIN, pipelined", "--auth PLAIN --pipeline", kGoodPassword, true},
      {"LOGIN", "--auth LOGIN", kGoodPassword, true},
      {"CRAM-MD5", "--auth CRAM-MD5", kGoodPassword, true},
      {"PLAIN over STARTTLS", "--tls --auth PLAIN", kGoodPassword, true},
      {"CRAM-MD5 over STARTTLS", "--tls --auth CRAM-MD5", kGoodPassword, true},
      {"wrong password", "--auth LOGIN", "guess", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ListeningSession session(kFullOptions);
    int exitStatus = -1;
    const std::string output =
        RunCommand("swaks --server 127.0.0.1:" + std::to_string(session.Port()) +
                       " --ehlo client.example.org --timeout 10 --quit-after AUTH --auth-user " +
                       kGoodUser + " --auth-password '" + c.password + "' " + c.arguments + " 2>&1",
                   &exitStatus);
    // Join comes before the look at authCalls, so the session has finished recording. It returns 0
    // for the wrong password too, as a refused login is a normal end of a session.
    EXPECT_EQ(session.Join(), 0) << output;
    // swaks marks a server line with "<~" inside TLS and with "<-" in plain text, so both forms
    // count as success.
    const bool ok =
        output.find("<~  235 2.7.0 tim successfully authenticated") != std::string::npos ||
        output.find("<-  235 2.7.0 tim successfully authenticated") != std::string::npos;
    EXPECT_EQ(ok, c.wantOk) << output;
    EXPECT_EQ(exitStatus == 0, c.wantOk) << output;
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(session.callbacks.authCalls.size(), 1u) << output;
    EXPECT_EQ(session.callbacks.authCalls[0].user, kGoodUser);
  }
}

// One connection goes through plain EHLO, STARTTLS, a second EHLO and three logins, and each login
// must get 235.
TEST_F(RealClientsTest, PythonSmtplib) {
  ListeningSession session(kFullOptions);
  // smtplib forgets the extensions after starttls(), so the second ehlo() is needed before
  // has_extn() means anything. The auth_* methods read s.user and s.password, which login() would
  // normally set; calling auth() directly lets the script pick each mechanism. check_hostname must
  // be off before verify_mode may become CERT_NONE.
  const std::string script =
      "import smtplib, ssl\n"
      "s = smtplib.SMTP('127.0.0.1', " +
      std::to_string(session.Port()) +
      ", local_hostname='client.example.org', timeout=10)\n"
      "s.ehlo('client.example.org')\n"
      "print('before', s.has_extn('starttls'))\n"
      "ctx = ssl.create_default_context()\n"
      "ctx.check_hostname = False\n"
      "ctx.verify_mode = ssl.CERT_NONE\n"
      "print('tls', s.starttls(context=ctx)[0])\n"
      "s.ehlo('client.example.org')\n"
      "print('after', s.has_extn('starttls'), s.has_extn('auth'))\n"
      "s.user, s.password = 'tim', 'tanstaaftanstaaf'\n"
      "for name, method in (('PLAIN', s.auth_plain), ('LOGIN', s.auth_login),\n"
      "                     ('CRAM-MD5', s.auth_cram_md5)):\n"
      "    print(name, s.auth(name, method)[0])\n"
      "print('noop', s.noop()[0])\n"
      "print('quit', s.quit()[0])\n";
  const std::string path = Path("client.py");
  Put("client.py", script);
  int exitStatus = -1;
  // With stderr merged in, a Python traceback appears in the failure message and also breaks the
  // exact comparison below.
  const std::string output = RunCommand("python3 " + path + " 2>&1", &exitStatus);
  EXPECT_EQ(exitStatus, 0) << output;
  EXPECT_EQ(output, "before True\ntls 220\nafter False True\nPLAIN 235\nLOGIN 235\nCRAM-MD5 "
                    "235\nnoop 250\nquit 221\n");
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(RealClientsTest, OpensslStartTlsThenEhloWithoutStartTls) {
  ListeningSession session(kFullOptions);
  // -quiet also stops s_client from taking a line that starts with "Q" as its own quit command, so
  // QUIT reaches the server. -crlf turns each "\n" written below into the CRLF that SMTP needs.
  OpensslPeer client({"s_client", "-connect", "127.0.0.1:" + std::to_string(session.Port()),
                      "-starttls", "smtp", "-quiet", "-crlf"});
  // s_client greets, sends STARTTLS and finishes the handshake before it reads its input.
  client.Write("EHLO again.example.org\n");
  // A space after the code marks the last line of a multi-line reply; the lines before it have
  // "250-".
  ASSERT_TRUE(client.WaitForOutput("250 ", 10000)) << client.Output();
  client.Write("QUIT\n");
  ASSERT_TRUE(client.WaitForOutput("221 ", 10000)) << client.Output();
  const std::string& output = client.Output();
  EXPECT_NE(output.find("250-ENHANCEDSTATUSCODES"), std::string::npos) << output;
  EXPECT_NE(output.find("AUTH PLAIN LOGIN CRAM-MD5"), std::string::npos) << output;
  // Once TLS is active, the EHLO reply must no longer offer STARTTLS.
  EXPECT_EQ(output.find("STARTTLS"), std::string::npos) << output;
  client.CloseInput();
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(RealClientsTest, CommandPipelinedBehindStartTlsIsNeverAnswered) {
  // This test does the client side of the handshake in its own process, so it needs client
  // contexts besides the server context from SetUp.
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  EngineSession session;
  session.Start(kFullOptions);
  ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
  ASSERT_NE(session.Ask("EHLO c.example.org").find("250-STARTTLS"), std::string::npos);
  // Both commands go out together, so NOOP can already be in the server's input when it turns to
  // TLS. Ask returns only the reply to STARTTLS.
  EXPECT_EQ(session.Ask("STARTTLS\r\nNOOP"), "220 2.0.0 ready to start TLS");
  NetEndpoint endpoint;
  ASSERT_EQ(StartTlsHandshake(session.client, endpoint, "", "", nullptr), 0);
  // The first reply inside TLS answers the first command sent inside TLS.
  EXPECT_EQ(session.Ask("MAIL FROM:<a@example.org>"), "503 HELO or EHLO required");
  const std::string ehlo = session.Ask("EHLO c.example.org");
  EXPECT_EQ(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
  // The refusal leaves the session usable: NOOP and QUIT still get their normal replies.
  EXPECT_EQ(session.Ask("STARTTLS"), "503 5.5.1 TLS already active");
  EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
  EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
  EXPECT_EQ(session.Join(), 0);
}

TEST_F(RealClientsTest, RefusedHandshakeGoesOnInPlainText) {
  CaptureSink log;
  SetLogSink(&log); // reset in TearDown
  EngineSession session;
  session.Start(kFullOptions);
  ASSERT_EQ(session.Reply().substr(0, 4), "220 ");
  ASSERT_EQ(session.Ask("EHLO c.example.org").substr(0, 4), "250-");
  EXPECT_EQ(session.Ask("STARTTLS"), "220 2.0.0 ready to start TLS");
  // No TLS hello: plain text where the handshake expects a record. The handshake fails and drains
  // it; the session goes on and waits for commands.
  const size_t before = log.Lines().size();
  session.SendRaw("this is no TLS hello\r\n");
  // The failed handshake drains its input and then logs the failure: a command sent before that
  // would be drained with it.
  EXPECT_TRUE(Eventually([&log, before] { return log.Lines().size() > before; }));
  // The enhanced code "2.0.0" in this plain-text reply shows that the EHLO from before the failed
  // handshake still holds, unlike after a successful one.
  EXPECT_EQ(session.Ask("NOOP"), "250 2.0.0 ok");
  EXPECT_EQ(session.Ask("QUIT").substr(0, 4), "221 ");
  EXPECT_EQ(session.Join(), 0);
}

} // namespace
} // namespace brask
