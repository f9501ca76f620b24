// Opening SMTP client connections against peers on loopback: the EHLO keywords, the fall-back to
// HELO, refused greetings, STARTTLS into a private exim instance, STARTTLS with injected plain-text
// bytes, refused STARTTLS with and without TLS required, handshakes that always fail, and implicit
// TLS to openssl s_server.
#include "delivery/smtp_client_session.h"
#include "foundation/status_codes.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

// Opens SMTP sessions against scripted peers, a private exim and openssl s_server, and checks what
// is left after the open: the result code, the keywords, the TLS state and the commands the server
// saw. TlsScript gives a scripted server its certificate and key; the text passed to it is placed
// directly after the "tls" object and so must begin with a comma. The fixture creates the client
// TLS contexts once per test, before a session is opened. Where a handshake is made to fail, the
// command log shows on which connection the client went on.
std::string TlsScript(const std::string& rest) {
  return R"({"tls": {"cert": )" + Json(NetFixture("server.pem")) + R"(, "key": )" +
         Json(NetFixture("server.key")) + "}" + rest + "}";
}

class SmtpClientOpenTest : public SmtpClientTest {
protected:
  // The base SetUp comes first because it starts the network layer and creates the application
  // context; the TLS contexts have to exist before a session can start a handshake.
  void SetUp() override {
    SmtpClientTest::SetUp();
    ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  }
};

TEST_F(SmtpClientOpenTest, EhloKeywords) {
  struct Case {
    const char* label;
    const char* ehlo;
    std::vector<std::string> wantKeywords;
    bool wantSize;
    uint32_t wantLimit;
  };

  // The first EHLO line is dropped when it looks like a host name, that is, when it contains a
  // dot: "mail.example" goes, "localhost" stays. Keywords keep their spelling but lose trailing
  // blanks, and SIZE is found in lower case too; without a number it still counts as present, with
  // limit 0.
  const Case cases[] = {
      {"host name line dropped",
       "250-mail.example\r\n250-SIZE 1000\r\n250 PIPELINING",
       {"SIZE 1000", "PIPELINING"},
       true,
       1000},
      {"a name without a dot is a keyword", "250 localhost", {"localhost"}, false, 0},
      {"SIZE without a number",
       "250-mail.example\r\n250-size  \r\n250 8BITMIME",
       {"size", "8BITMIME"},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + "]}}");
    SmtpClientSession session;
    ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
    EXPECT_EQ(Texts(session.Keywords()), c.wantKeywords);
    // 77 is none of the wanted limits, so a call that returns true without setting the value is
    // noticed.
    uint32_t limit = 77;
    EXPECT_EQ(session.GetSizeLimit(limit), c.wantSize);
    if (c.wantSize) {
      EXPECT_EQ(limit, c.wantLimit);
    }
    EXPECT_FALSE(session.TlsActive());
  }
}

TEST_F(SmtpClientOpenTest, GreetingAndHelloFailures) {
  struct Case {
    const char* label;
    std::string script;
    uint64_t options;
    int want;
    const char* wantEnhanced;
    std::vector<std::string> wantTranscript;
    std::vector<std::string> wantCommands;
  };

  // The transcript of a failed open depends on how far it got: a refused HELO is recorded with the
  // command and its reply, a refused greeting with the reply lines alone, as nothing had been sent
  // yet. Clearing kClientEsmtp makes the client start with HELO at once.
  const Case cases[] = {
      {"EHLO refused: HELO follows",
       R"({"replies": {"EHLO": ["500 unknown"]}})",
       kAllLow,
       0,
       "",
       {},
       {"EHLO client.example", "HELO client.example"}},
      {"closed after EHLO: no HELO",
       R"({"replies": {"EHLO": ["close"]}})",
       kAllLow,
       kStatusPeerClosed,
       "",
       {},
       {"EHLO client.example"}},
      {"HELO refused",
       R"({"replies": {"HELO": ["550 go away"]}})",
       kAllLow & ~kClientEsmtp,
       kStatusPermanentProblem,
       "5.4.0",
       {"HELO client.example", "550 go away"},
       {"HELO client.example"}},
      {"greeting 554",
       R"({"greeting": "554-busy\r\n554 go away"})",
       kAllLow,
       kStatusPermanentProblem,
       "5.4.0",
       {"554-busy", "554 go away"},
       {}},
      {"greeting 421",
       R"({"greeting": "421 later"})",
       kAllLow,
       kStatusTemporaryProblem,
       "4.3.2",
       {"421 later"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(c.script);
    SmtpClientSession session;
    StringArray transcript;
    SharedString enhanced;
    EXPECT_EQ(OpenSession(session, server.Endpoint(), c.options, &transcript, &enhanced), c.want);
    EXPECT_STREQ(enhanced.CStr(), c.wantEnhanced);
    EXPECT_EQ(Texts(transcript), c.wantTranscript);
    // True for the successful case as well: a session opened by HELO has no keywords.
    EXPECT_EQ(session.Keywords().Count(), 0u);
    // Close sends no QUIT, as the wanted command lists show.
    session.Close(nullptr);
    EXPECT_EQ(CommandTexts(server.Commands()), c.wantCommands);
  }
}

TEST_F(SmtpClientOpenTest, NoConnection) {
  SmtpClientSession session;
  const int port = FreeLoopbackTcpPort(); // nobody listens there
  // The socket error itself is returned here, not one of the kStatus values.
  EXPECT_EQ(OpenSession(session, LoopbackEndpoint(port), kAllLow), kWsaConnectionRefused);
}

// Opens two sessions to the same exim, one allowed to use TLS and one not, and tells them apart by
// the keywords left at the end. FindKeyword gives 0 for a keyword that is missing.
TEST_F(SmtpClientOpenTest, StartTlsIntoExim) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool)
        << "exim4 cannot run as a private instance here (scripts/deps.sh test, root)";
  }
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, exim.Endpoint(), kAllLow), 0) << exim.MainLog();
  EXPECT_TRUE(session.TlsActive());
  // The keywords are those of the EHLO over TLS: no STARTTLS any more.
  EXPECT_EQ(session.FindKeyword("STARTTLS"), 0u);
  // Shows that the list was filled again after the handshake; an empty one would also lack
  // STARTTLS.
  EXPECT_NE(session.FindKeyword("CHUNKING"), 0u);
  const uint64_t options = kAllLow;
  EXPECT_EQ(session.Quit(&options, nullptr), 0);

  // Without the TLS bit the session stays in plain text.
  SmtpClientSession plain;
  ASSERT_EQ(OpenSession(plain, exim.Endpoint(), kAllLow & ~kClientTls), 0);
  EXPECT_FALSE(plain.TlsActive());
  EXPECT_NE(plain.FindKeyword("STARTTLS"), 0u);
}

TEST_F(SmtpClientOpenTest, StartTlsDropsInjectedBytesAndGreetsAgain) {
  // The injected line travels in plain text before the handshake. If it were kept, it would be
  // taken as the answer to the EHLO over TLS, and AFTERTLS would not be among the keywords. The
  // two EHLO replies are used in turn, the first in plain text and the second over TLS.
  ScriptServer server(TlsScript(R"(, "tls_inject": "250 injected\r\n",
      "replies": {"EHLO": ["250-peer.example\r\n250 STARTTLS", "250-peer.example\r\n250 AFTERTLS"]})"));
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  EXPECT_TRUE(session.TlsActive());
  EXPECT_NE(session.GetSocket().TlsSession(), nullptr);
  // The keywords are those of the EHLO over TLS; the injected line answered nothing.
  EXPECT_EQ(Texts(session.Keywords()), (std::vector<std::string>{"AFTERTLS"}));
  const uint64_t options = kAllLow;
  EXPECT_EQ(session.Quit(&options, nullptr), 0);
  session.Close(nullptr);
  EXPECT_EQ(
      CommandTexts(server.Commands()),
      (std::vector<std::string>{"EHLO client.example", "STARTTLS", "EHLO client.example", "QUIT"}));
}

TEST_F(SmtpClientOpenTest, StartTlsRefused) {
  struct Case {
    const char* label;
    const char* reply;
    uint64_t options;
    int want;
  };

  const Case cases[] = {
      {"454 with TLS required", "454 not now", kAllLow | kClientTlsRequired,
       kStatusTemporaryProblem},
      {"554 with TLS required: plain text", "554 never", kAllLow | kClientTlsRequired, 0},
      {"454 without TLS required: plain text", "454 not now", kAllLow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(
        R"({"replies": {"EHLO": ["250-peer.example\r\n250 STARTTLS"], "STARTTLS": [)" +
        Json(c.reply) + "]}}");
    SmtpClientSession session;
    SharedString enhanced;
    StringArray transcript;
    EXPECT_EQ(OpenSession(session, server.Endpoint(), c.options, &transcript, &enhanced), c.want);
    EXPECT_FALSE(session.TlsActive());
    // Only an open that fails fills in the enhanced code and the transcript with the refused
    // command and its reply.
    if (c.want != 0) {
      EXPECT_STREQ(enhanced.CStr(), "4.5.0");
      EXPECT_EQ(Texts(transcript), (std::vector<std::string>{"STARTTLS", c.reply}));
    }
  }
}

// The server closes the connection at each handshake, so every new try needs a new connection. The
// open still succeeds, and the attempt count covers all of the connections.
TEST_F(SmtpClientOpenTest, HandshakeFailsEveryTime) {
  ScriptServer server(TlsScript(R"(, "tls_fail": "close",
      "replies": {"EHLO": ["250-peer.example\r\n250 STARTTLS"]})"));
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  EXPECT_FALSE(session.TlsActive());
  EXPECT_EQ(session.GetSocket().TlsAttempts(), 3u);
  const std::vector<std::string> commands = server.Commands();
  // Three connections try STARTTLS; the fourth goes on in plain text.
  for (int connection = 1; connection <= 3; ++connection) {
    SCOPED_TRACE(connection);
    EXPECT_EQ(CommandTexts(commands, connection),
              (std::vector<std::string>{"EHLO client.example", "STARTTLS"}));
  }
  EXPECT_EQ(CommandTexts(commands, 4), (std::vector<std::string>{"EHLO client.example"}));
}

// Here the connection outlives the failed handshake, so the client stays on it: one attempt, two
// NOOPs after STARTTLS and no second EHLO, which is why the first keyword list remains valid.
TEST_F(SmtpClientOpenTest, HandshakeFailsButServerGoesOnInPlainText) {
  ScriptServer server(TlsScript(R"(, "tls_fail": "continue",
      "replies": {"EHLO": ["250-peer.example\r\n250 STARTTLS"]})"));
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, server.Endpoint(), kAllLow), 0);
  EXPECT_FALSE(session.TlsActive());
  EXPECT_EQ(session.GetSocket().TlsAttempts(), 1u);
  // The keywords of the first greeting stay.
  EXPECT_NE(session.FindKeyword("STARTTLS"), 0u);
  EXPECT_EQ(CommandTexts(server.Commands()),
            (std::vector<std::string>{"EHLO client.example", "STARTTLS", "NOOP", "NOOP"}));
}

TEST_F(SmtpClientOpenTest, ImplicitTlsToOpensslServer) {
  const int port = FreeLoopbackTcpPort();
  // The server takes one connection and then ends (-naccept 1); -crlf turns the plain line feeds
  // written below into the CR LF that SMTP needs.
  OpensslPeer server({"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                      NetFixture("server.pem"), "-key", NetFixture("server.key"), "-naccept", "1",
                      "-crlf"});
  // Connecting before the server listens would be refused, so its ACCEPT line is awaited first.
  ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
  // The greeting and the EHLO reply are written in one go before the client connects, so the
  // client may receive both together and has to keep the second for its EHLO.
  server.Write("220 tls.example ESMTP\n250-tls.example\n250 SIZE 5000\n");
  SmtpClientSession session;
  ASSERT_EQ(OpenSession(session, LoopbackEndpoint(port, kEndpointStartsWithTls), kAllLow), 0)
      << server.Output();
  EXPECT_TRUE(session.TlsActive());
  EXPECT_EQ(Texts(session.Keywords()), (std::vector<std::string>{"SIZE 5000"}));
  // The server prints what it has decrypted, so this shows that the EHLO went through the TLS
  // connection.
  EXPECT_TRUE(server.WaitForOutput("EHLO client.example")) << server.Output();
  session.Close(nullptr);
}

} // namespace
} // namespace brask
