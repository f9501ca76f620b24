// DANE in the outbound delivery: "OutboundSMTPTLSVerifyDANE" on, the MX host and its TLSA records
// from a signed zone that unbound validates (nsd behind it, both on 127.0.0.1), the private exim
// on port 25 of a loopback address of the test's own presenting the test certificate after
// STARTTLS. The records the router fetched reach the handshake, whose session lines tell the
// outcome. With the signed zone's records (usable and authenticated) a certificate they do not
// match, or a host that offers no STARTTLS, defers the mail (RFC 7672 section 2.2: 4.7.5, retried
// until the message expires); the unsigned zone's records only show in the log.
#include "config/config_keys.h"
#include "net/dns_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "outbound_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/mailformat/dnssec_servers.h"
#include "tests/mailformat/run_program.h"
#include "tests/net/loopback_address_lease.h"

namespace brask {
namespace {

// The SHA-256 of the SubjectPublicKeyInfo of the test certificate, by the openssl CLI.
std::string ServerKeyDigest() {
  const std::string pem = std::string(BRASK_FIXTURES) + "/net/server.pem";
  std::string digest =
      RunProgram({"/bin/sh", "-c",
                  "openssl x509 -in '" + pem +
                      "' -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst "
                      "-sha256 -r"});
  return digest.substr(0, digest.find(' '));
}

// The MAIL commands exim has seen.
size_t MailCommands(const EximServer& exim) {
  size_t count = 0;
  for (const std::string& command : exim.LoggedCommands()) {
    count += command.rfind("MAIL FROM:", 0) == 0 ? 1 : 0;
  }
  return count;
}

class OutboundDaneTest : public OutboundDeliveryTest {
protected:
  void TearDown() override {
    SetDnsServerPort(53);
    dns_.Stop();
    OutboundDeliveryTest::TearDown();
  }

  // A gateway with DANE on that asks the validating resolver.
  GatewayServer& PrepareDane() {
    GatewayServer& gateway =
        PrepareOutbound({"OutboundESMTPTLS=1", "OutboundSMTPTLSVerify=1",
                         "OutboundSMTPTLSVerifyDANE=1", "VerboseTransfer=1", "VerboseTLS=1"});
    SetDnsServerPort(dns_.UnboundPort());
    gateway.mainRouter.SetUseUdp(true);
    SharedString text;
    EXPECT_EQ(gateway.mainRouter.ConfigureDnsServers("127.0.0.1", text), 0);
    return gateway;
  }

  DnssecServers dns_;
};

TEST_F(OutboundDaneTest, AuthenticatedRecordsDecideWhetherTheMailGoes) {
  // exim on port 25 (MX hosts are always asked on that port) of a loopback address of its own.
  const LoopbackAddressLease lease("127.0.46.", 25);
  const std::string address = lease.Address();
  ASSERT_FALSE(address.empty());
  const std::string digest = ServerKeyDigest();
  ASSERT_EQ(digest.size(), 64u);
  const std::string match = "3 1 1 " + digest;
  const std::string mismatch = "3 1 1 " + std::string(64, 'a');

  struct Case {
    const char* label;
    const std::string* record; // the TLSA record of "mail" in both zones
    bool startTls;             // exim offers STARTTLS
    const char* recipient;
    int wantDeferral;         // 0: delivered; else the queue's status
    const char* wantInStatus; // in the session's "Status:" line; nullptr: no TLS session
    bool wantDane;            // the cipher line says "(DANE verified)"
  };

  const Case cases[] = {
      {"authenticated records that name another key", &mismatch, true, "r1@dane.test",
       kStatusDaneMismatch, "invalid DANE", false},
      {"the same records unauthenticated: only logged", &mismatch, true, "r2@plain.test", 0,
       "DANE DNSSEC failed", false},
      {"authenticated records that match", &match, true, "r0@dane.test", 0, "DANE verified", true},
      {"authenticated records, no STARTTLS offered", &match, false, "r3@dane.test",
       kStatusDaneNoTls, nullptr, false},
  };
  const std::string* servedRecord = nullptr;
  std::unique_ptr<EximServer> exim;
  bool eximTls = false;
  int number = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (servedRecord != c.record) {
      dns_.Stop();
      ASSERT_NO_FATAL_FAILURE(
          dns_.Start(std::filesystem::path(Home()) / ("dns" + std::to_string(number)), 25,
                     {*c.record}, address));
      servedRecord = c.record;
    }
    if (exim == nullptr || eximTls != c.startTls) {
      exim.reset();
      exim = std::make_unique<EximServer>("accept", c.startTls ? "" : "tls_advertise_hosts =\n",
                                          address, 25);
      eximTls = c.startTls;
      if (!exim->Available()) {
        BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
      }
    }
    PrepareDane();
    const std::string name = "MSG000" + std::to_string(number++);
    QueueInternet(name, {c.recipient});
    const size_t mailsBefore = MailCommands(*exim);
    DeliverInternetRound();
    std::string logged;
    for (const std::string& line : LoggedLines()) {
      logged += line + "\n";
    }
    const std::string localPart = std::string(c.recipient).substr(0, 2);
    const std::vector<SpoolMessage> queued = InternetQueued();
    const std::vector<std::string> status = LinesWith("Status: ");
    const std::vector<std::string> deferred = LinesWith("DANE: delivery to ");
    if (c.wantDeferral == 0) {
      EXPECT_TRUE(queued.empty()) << logged;
      EXPECT_EQ(exim->Mail(localPart), UnixLines(MessageText(name)));
      EXPECT_TRUE(deferred.empty()) << logged;
    } else {
      // Nothing reached exim: no MAIL command after the session was judged.
      ASSERT_EQ(queued.size(), 1u) << logged;
      EXPECT_EQ(queued[0].lastStatus, c.wantDeferral);
      EXPECT_STREQ(queued[0].lastError.CStr(), "4.7.5");
      EXPECT_EQ(MailCommands(*exim), mailsBefore) << exim->MainLog();
      EXPECT_TRUE(exim->MailNow(localPart).empty());
      ASSERT_EQ(deferred.size(), 1u) << logged;
      EXPECT_NE(deferred[0].find("DANE: delivery to mail.dane.test [" + address + "] deferred"),
                std::string::npos)
          << deferred[0];
      EXPECT_NE(deferred[0].find("[" + std::to_string(c.wantDeferral) + "]"), std::string::npos)
          << deferred[0];
    }
    if (c.wantInStatus == nullptr) {
      EXPECT_TRUE(status.empty()) << logged;
    } else {
      ASSERT_EQ(status.size(), 1u) << logged;
      EXPECT_NE(status[0].find(c.wantInStatus), std::string::npos) << status[0];
      const std::vector<std::string> cipher = LinesWith("Cipher: ");
      ASSERT_EQ(cipher.size(), 1u);
      EXPECT_EQ(cipher[0].find(" (DANE verified)") != std::string::npos, c.wantDane) << cipher[0];
    }
    if (c.wantDeferral == kStatusDaneMismatch) {
      // Retried as a temporary failure, the mail goes back to its sender only when it expires:
      // the round after the expiry still sends nothing to the host and reports 4.7.5.
      clock_.Advance(2 * 86400);
      MarkLog();
      DeliverInternetRound();
      EXPECT_TRUE(InternetQueued().empty());
      EXPECT_EQ(MailCommands(*exim), mailsBefore);
      EXPECT_NE(NotificationTexts().find("4.7.5"), std::string::npos) << NotificationTexts();
    }
  }
}

} // namespace
} // namespace brask
