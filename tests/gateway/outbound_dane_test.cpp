// DANE in the outbound delivery: "OutboundSMTPTLSVerifyDANE" on, the MX host and its TLSA records
// from a signed zone that unbound validates (nsd behind it, both on 127.0.0.1), the private exim
// on port 25 of a loopback address of the test's own presenting the test certificate after
// STARTTLS. The records the router fetched reach the handshake, whose session lines tell the
// outcome; the message is delivered either way (the outcome is only logged).
#include "config/config_keys.h"
#include "net/dns_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outbound_delivery_fixture.h"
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

class OutboundDaneTest : public OutboundDeliveryTest {
protected:
  void TearDown() override {
    SetDnsServerPort(53);
    dns_.Stop();
    OutboundDeliveryTest::TearDown();
  }

  DnssecServers dns_;
};

TEST_F(OutboundDaneTest, FetchedRecordsDecideTheCipherLine) {
  // exim on port 25 (MX hosts are always asked on that port) of a loopback address of its own.
  const LoopbackAddressLease lease("127.0.46.", 25);
  const std::string address = lease.Address();
  ASSERT_FALSE(address.empty());
  EximServer exim("accept", "", address, 25);
  if (!exim.Available()) {
    GTEST_SKIP() << "exim4 needs root and its own configuration";
  }
  const std::string digest = ServerKeyDigest();
  ASSERT_EQ(digest.size(), 64u);

  struct Case {
    const char* label;
    std::string record;
    const char* localPart;
    bool wantDane;
    const char* wantInStatus;
  };

  const Case cases[] = {
      {"the record matches the server's key", "3 1 1 " + digest, "r0", true, "DANE verified"},
      {"the record names another key", "3 1 1 " + std::string(64, 'a'), "r1", false,
       "invalid DANE"},
  };
  int number = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dns_.Stop();
    ASSERT_NO_FATAL_FAILURE(dns_.Start(
        std::filesystem::path(Home()) / ("dns" + std::to_string(number)), 25, {c.record}, address));
    GatewayServer& gateway =
        PrepareOutbound({"OutboundESMTPTLS=1", "OutboundSMTPTLSVerify=1",
                         "OutboundSMTPTLSVerifyDANE=1", "VerboseTransfer=1", "VerboseTLS=1"});
    SetDnsServerPort(dns_.UnboundPort());
    gateway.mainRouter.SetUseUdp(true);
    SharedString text;
    ASSERT_EQ(gateway.mainRouter.ConfigureDnsServers("127.0.0.1", text), 0);
    const std::string name = "MSG000" + std::to_string(number++);
    const std::string recipient = std::string(c.localPart) + "@dane.test";
    QueueInternet(name, {recipient.c_str()});
    DeliverInternetRound();
    std::string logged;
    for (const std::string& line : LoggedLines()) {
      logged += line + "\n";
    }
    EXPECT_TRUE(InternetQueued().empty()) << logged;
    EXPECT_EQ(exim.Mail(c.localPart), UnixLines(MessageText(name)));
    const std::vector<std::string> cipher = LinesWith("Cipher: ");
    ASSERT_EQ(cipher.size(), 1u);
    EXPECT_EQ(cipher[0].find(" (DANE verified)") != std::string::npos, c.wantDane) << cipher[0];
    const std::vector<std::string> status = LinesWith("Status: ");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find(c.wantInStatus), std::string::npos) << status[0];
  }
}

} // namespace
} // namespace brask
