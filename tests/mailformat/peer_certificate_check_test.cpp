// The client handshake's peer checks end to end: our client against "openssl s_server" on
// 127.0.0.1 with the committed certificates of tests/fixtures/mailformat/peer/ (made by
// make_peer_certificates.sh), the session log lines compared with golden files, and the outcome
// recorded on the Socket.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "mailformat/cert_status.h"
#include "mailformat/peer_certificate_check.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/socket.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/golden_ref.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

std::string PeerFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/mailformat/peer/" + name;
}

constexpr uint64_t kAllPeerBits =
    kOptionTlsVerifyPeer | kOptionTlsRevocation | kOptionTlsSessionLog | kOptionTlsFingerprint;

class PeerCertificateCheckTest : public HttpHomeTest {
protected:
  void SetUp() override {
    HttpHomeTest::SetUp();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("SSL_CERT_FILE", (home_ / "no-such-file.pem").c_str(), 1);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs
    setenv("SSL_CERT_DIR", (home_ / "no-such-folder").c_str(), 1);
    SetCurrentLanguage(kLanguageEnglish);
    NetworkStartup();
    ASSERT_EQ(CreateClientTlsContexts(PeerFixture("root.pem").c_str(), "", 0), 0);
    SetTlsPeerCheck(CheckTlsPeerCertificate);
  }

  void TearDown() override {
    SetTlsPeerCheck(nullptr);
    NetworkShutdown();
    SetCurrentLanguage(kLanguageEnglish);
    unsetenv("SSL_CERT_FILE"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    unsetenv("SSL_CERT_DIR");  // NOLINT(concurrency-mt-unsafe)
    HttpHomeTest::TearDown();
  }

  // One handshake of a fresh socket (connection number 42) against s_server presenting the leaf
  // with its intermediate; the log lines it wrote go to linesOut.
  void Handshake(const char* host, uint64_t options, Socket& client,
                 std::vector<std::string>& linesOut) {
    const int port = ClosedLoopbackPort(false);
    OpensslPeer server({"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                        PeerFixture("tls.pem"), "-key", PeerFixture("tls.key"), "-cert_chain",
                        PeerFixture("inter.pem"), "-naccept", "1"});
    ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
    ASSERT_EQ(client.Create(kTransportStream, 0), 0);
    ASSERT_EQ(client.ConnectWithTimeout(kLoopbackIpv4, port, 10000, nullptr), 0);
    client.SetConnectionNumber(42);
    client.SetRevocation((home_ / "CRL").c_str(), "", 0);
    NetEndpoint endpoint;
    endpoint.host.name = host;
    CaptureSink sink;
    SetLogSink(&sink);
    const int result = StartTlsHandshake(client, endpoint, "", "", &options);
    SetLogSink(nullptr);
    EXPECT_EQ(result, 0) << server.Output();
    linesOut = sink.Lines();
    EXPECT_EQ(client.Close(0, nullptr), 0);
    server.CloseInput();
    server.WaitForEnd();
  }
};

std::string TextOfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST_F(PeerCertificateCheckTest, SessionLinesAndRecordedOutcome) {
  struct Case {
    const char* label;
    const char* host;
    uint32_t language;
    uint64_t options;
    const char* ref;
    bool wantMatch;
    uint32_t wantReason; // 0: not verified
  };

  const Case cases[] = {
      {"names match", "mail.test.invalid", kLanguageEnglish, kAllPeerBits, "session_en.ref", true,
       kCertValidTrusted},
      {"German labels", "MX.test.invalid", kLanguageGerman, kAllPeerBits, "session_de.ref", true,
       kCertValidTrusted},
      {"name differs: still 0, the status is logged", "other.test.invalid", kLanguageEnglish,
       kAllPeerBits, "session_other_host.ref", false, kCertValidTrusted},
      {"library's own result without verification", "mail.test.invalid", kLanguageEnglish,
       kOptionTlsSessionLog, "session_unverified.ref", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    Socket client;
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(Handshake(c.host, c.options, client, lines));
    SetCurrentLanguage(kLanguageEnglish);
    ExpectMatchesRef(PeerFixture(c.ref), TextOfLines(lines));
    const TlsPeerOutcome& outcome = client.PeerOutcome();
    EXPECT_TRUE(outcome.checked);
    EXPECT_EQ(outcome.nameMatch, c.wantMatch);
    EXPECT_TRUE(outcome.chainGood);
    EXPECT_FALSE(outcome.daneUsed);
    EXPECT_EQ(outcome.verified, c.wantReason != 0);
    if (c.wantReason != 0) {
      EXPECT_EQ(CertStatusReason(outcome.status), c.wantReason);
      EXPECT_EQ(outcome.findings, kCertFlagNoCrl | kCertFlagNoOcsp) << "no pointers, no request";
      // The recorded status is the one of the log's status line.
      ASSERT_GE(lines.size(), 2u);
      const std::string statusLine = lines[1];
      const std::string text = outcome.statusText.CStr();
      ASSERT_GE(statusLine.size(), text.size());
      EXPECT_EQ(statusLine.substr(statusLine.size() - text.size()), text);
    }
  }
}

TEST_F(PeerCertificateCheckTest, WithoutHookNothingIsCheckedOrLogged) {
  SetTlsPeerCheck(nullptr);
  Socket client;
  std::vector<std::string> lines;
  ASSERT_NO_FATAL_FAILURE(Handshake("mail.test.invalid", kAllPeerBits, client, lines));
  EXPECT_TRUE(lines.empty()) << TextOfLines(lines);
  EXPECT_FALSE(client.PeerOutcome().checked);
}

TEST_F(PeerCertificateCheckTest, UntrustedStoreShowsInStatusAndSuffix) {
  // Contexts without a CA file: the chain reaches no trusted root.
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  Socket client;
  std::vector<std::string> lines;
  ASSERT_NO_FATAL_FAILURE(Handshake("mail.test.invalid", kAllPeerBits, client, lines));
  const TlsPeerOutcome& outcome = client.PeerOutcome();
  EXPECT_TRUE(outcome.verified);
  EXPECT_FALSE(outcome.chainGood);
  EXPECT_TRUE(outcome.nameMatch);
  // An empty store drops the trust requirement: valid, trust not decided.
  EXPECT_EQ(CertStatusReason(outcome.status), kCertValid) << outcome.statusText.CStr();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_NE(lines[5].find(" (CN verified)"), std::string::npos) << lines[5];
}

} // namespace
} // namespace brask
