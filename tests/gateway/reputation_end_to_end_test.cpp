// MAIL FROM from a real SMTP client (swaks) through the ESMTP engine into the gateway's
// connection and sender policy, with the country and DNS white-list zones on a dnsmasq. Clients
// on loopback or private addresses are always accepted (they never reach the country step), so
// the test runs in a network namespace of its own in which the client sends from the
// documentation address 198.51.100.25 (RFC 5737), bound on the namespace's loopback interface.
#include "net/socket.h"
#include "smtpserver/esmtp_session.h"
#include "smtpserver/smtp_server_callbacks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "reputation_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

constexpr const char* kClientAddress = "198.51.100.25";
constexpr uint32_t kSessionWaitMs = 20000;

// The gateway's MAIL FROM pass as the engine's sender check; every other callback keeps the
// engine's default.
class GatewayPolicyCallbacks : public SmtpServerCallbacks {
public:
  explicit GatewayPolicyCallbacks(GatewayServer& gateway) : gateway_(gateway) {}

  int CheckSender(SpoolMessage& message, EnvelopeRecipient& sender,
                  uint32_t /*declaredSize*/) override {
    return gateway_.CheckConnectionAndSender(message, sender, 1);
  }

private:
  GatewayServer& gateway_;
};

class ReputationEndToEndTest : public ReputationTest {
protected:
  void SetUp() override {
    if (access("/usr/bin/swaks", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
    }
    // The DNS server is started inside the namespace by each case.
    GatewayTest::SetUp();
  }

  void TearDown() override {
    if (access("/usr/bin/swaks", X_OK) == 0) {
      ReputationTest::TearDown();
    }
  }

  // One SMTP session from the client address up to MAIL FROM; swaks's transcript.
  std::string MailFrom(GatewayServer& gateway) {
    Socket listener;
    int port = 0;
    EXPECT_EQ(listener.Create(kTransportStream, 0), 0);
    BindLoopback(listener, port);
    EXPECT_EQ(listener.Listen(), 0);
    GatewayPolicyCallbacks callbacks(gateway);
    std::thread session([&] {
      if (listener.WaitSocket(kWaitReadable, kSessionWaitMs) != 0) {
        return;
      }
      SocketHandle handle = kNoSocketHandle;
      HostEntry peer;
      if (listener.AcceptIpv4(handle, peer, false) != 0) {
        return;
      }
      Socket server;
      server.AdoptHandle(handle, 0);
      server.Peer() = peer;
      static_cast<void>(
          RunEsmtpServerSession(server, callbacks, "Brask", "mx.test.invalid", 0, kServerEsmtp, 0));
    });
    const std::string output =
        RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) + " --local-interface " +
                   kClientAddress +
                   " --ehlo client.example.org --from someone@sender.example --to user@in.test"
                   " --quit-after MAIL --timeout 10 2>&1");
    session.join();
    return output;
  }
};

TEST_F(ReputationEndToEndTest, CountryRefusedUnlessWhiteListed) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* wantReply;
    std::vector<std::string> wantAsked;
  };

  const std::vector<std::string> country = {
      "InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=cn",
      "InboundBlockCTYSMTPLevel=1",   "InboundBlockSLS=1",
      "InboundBlockSLSSMTPLevel=1",   "SLS=bl.test"};
  auto whiteListed = country;
  whiteListed.insert(whiteListed.end(), {"InboundExclDNSWL=1", "DNSWLZone=wl.test"});
  const Case cases[] = {
      {"a country answer cn is refused at MAIL FROM",
       {"InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=cn", "InboundBlockCTYSMTPLevel=1"},
       "<** 550 5.7.1 country ip access denied; ip 198.51.100.25",
       {"25.100.51.198.cty.test"}},
      {"white-listed: MAIL FROM passes and no later check asks",
       whiteListed,
       "<-  250 ",
       {"25.100.51.198.wl.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool made = RunInPrivateNetwork([&] {
      ASSERT_TRUE(AddLoopbackAlias(kClientAddress));
      std::vector<std::string> records = ReputationRecords();
      records.push_back(ZoneListing(kClientAddress, "cty.test", "127.0.99.110"));
      records.push_back(ZoneListing(kClientAddress, "wl.test", "127.0.15.2"));
      records.push_back(ZoneListing(kClientAddress, "bl.test", "127.0.0.2"));
      ASSERT_NO_FATAL_FAILURE(StartServer(records));
      GatewayServer& gateway = Prepare(c.ini);
      const std::string transcript = MailFrom(gateway);
      const size_t mail = transcript.find(" -> MAIL FROM:<someone@sender.example>");
      ASSERT_NE(mail, std::string::npos) << transcript;
      EXPECT_NE(transcript.find(c.wantReply, mail), std::string::npos) << transcript;
      EXPECT_EQ(Questions(gateway), c.wantAsked);
      server_.Stop();
    });
    if (!made) {
      BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
    }
  }
}

} // namespace
} // namespace brask
