// The SMTP listener with real clients (swaks, python3 smtplib) against the SPF verdict at MAIL
// FROM and the auto-blocked addresses: SPF records from a dnsmasq that logs every query, three
// refused recipients that make the client's next connection drop at accept. Loopback and private
// clients are internal (never evaluated, never blocked), so each case runs in a network namespace
// of its own in which the client sends from the documentation address 198.51.100.25
// (RFC 5737), an alias of the namespace's loopback interface.
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "listener_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/net/dns_router_setup.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

constexpr const char* kCheckedClientAddress = "198.51.100.25";

class SenderChecksEndToEndTest : public ListenerTest {
protected:
  void SetUp() override {
    if (access("/usr/bin/swaks", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
    }
    ListenerTest::SetUp();
  }

  void TearDown() override {
    if (access("/usr/bin/swaks", X_OK) == 0) {
      ListenerTest::TearDown();
      SetDnsServerPort(53);
    }
  }

  // How often the log names the domain in a question ("query[TXT] fail.test from ...").
  size_t QuestionsFor(const std::string& logPath, const std::string& domain) const {
    std::ifstream in(logPath);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
      count += line.find("query[") != std::string::npos &&
                       line.find("] " + domain + " ") != std::string::npos
                   ? 1
                   : 0;
    }
    return count;
  }

  // The swaks session from the client to the listener: MAIL FROM and the recipients (comma-
  // separated), ending after RCPT. Its transcript.
  static std::string Swaks(const char* client, int port, const char* sender, const char* to) {
    return RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) + " --local-interface " +
                      client + " --ehlo client.example.org --from " + sender + " --to " + to +
                      " --quit-after RCPT --timeout 10 2>&1");
  }
};

// An SPF record that fails the client refuses MAIL FROM with status 82's reply; a second MAIL
// FROM in the same session takes the verdict of the first and asks the DNS nothing.
TEST_F(SenderChecksEndToEndTest, SpfFailRefusesMailFromOnce) {
  const bool made = RunInPrivateNetwork([&] {
    ASSERT_TRUE(AddLoopbackAlias(kCheckedClientAddress));
    DnsTestServer dns;
    const std::string log = Path("spf-queries.log");
    ASSERT_NO_FATAL_FAILURE(dns.StartDnsmasqLogged(
        {"--txt-record=fail.test,v=spf1 -all", "--txt-record=marker.test,v=spf1 ?all"}, log));
    GatewayServer& gateway = Gateway({"InboundBlockSPF=1", "InboundBlockSPFSMTPLevel=1",
                                      "InboundSPFCache=0", "ExchInboundDomain=corp.test"});
    UseTestServer(dns, gateway.mainRouter);
    const int port = Listen(gateway, "127.0.0.1");
    const std::vector<std::string> replies = SplitLines(RunCommand(
        std::string("python3 ") + BRASK_FIXTURES + "/gateway/listener/mail_twice.py 127.0.0.1 " +
        std::to_string(port) + " " + kCheckedClientAddress + " someone@fail.test"));
    ASSERT_EQ(replies.size(), 2u);
    for (const std::string& reply : replies) {
      EXPECT_EQ(reply.rfind("MAIL 550 5.7.1 SPF access denied; see ", 0), 0u) << reply;
    }
    // Every question made before the marker's is in the log once the marker's is.
    HostAddresses marker;
    marker.SetAddress(Address("198.18.0.1"));
    EXPECT_EQ(gateway.EvaluatePhishingSpf(marker, "marker.test", 0), kSpfNeutral);
    EXPECT_TRUE(WaitFor([&] { return QuestionsFor(log, "marker.test") != 0; }));
    EXPECT_EQ(QuestionsFor(log, "fail.test"), 1u);
    StopThreads();
    dns.Stop();
  });
  if (!made) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
  }
}

// Three refused recipients are three offences of the client's address; its next connection is
// dropped at accept without a word, unless the address is excluded or the drop at connection
// level is off.
TEST_F(SenderChecksEndToEndTest, RefusedRecipientsAutoBlockTheClient) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool wantDropped;
  };

  const Case cases[] = {
      {"three offences", {}, true},
      {"the address excluded", {"InboundExclBlockABIPIP=198.51.100.0/24"}, false},
      {"no drop at connection level", {"InboundBlockABIPConnection=0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool made = RunInPrivateNetwork([&] {
      ASSERT_TRUE(AddLoopbackAlias(kCheckedClientAddress));
      std::vector<std::string> ini = {"InboundBlockABIP=1", "InboundBlockABIPConnection=1",
                                      "ExchInboundDomain=corp.test"};
      ini.insert(ini.end(), c.ini.begin(), c.ini.end());
      GatewayServer& gateway = Gateway(ini);
      const int port = Listen(gateway, "127.0.0.1");
      const std::string transcript =
          Swaks(kCheckedClientAddress, port, "someone@sender.example",
                "a@elsewhere.example,b@elsewhere.example,c@elsewhere.example");
      size_t refused = 0;
      for (const std::string& line : SplitLines(transcript)) {
        refused += line.rfind("<** 551 5.7.1 relaying denied", 0) == 0 ? 1 : 0;
      }
      EXPECT_EQ(refused, 3u) << transcript;
      uint32_t offences = 0;
      static_cast<void>(gateway.autoBlockIpTable.LookupText(kCheckedClientAddress, offences, 0));
      EXPECT_EQ(offences, 3u);

      MarkLog();
      RawClient next(kCheckedClientAddress, port);
      const std::string words = next.FirstWords();
      if (c.wantDropped) {
        EXPECT_EQ(words, "CLOSED");
        ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
        EXPECT_EQ(
            LinesWith(std::string("Connection auto dropped with ") + kCheckedClientAddress).size(),
            1u)
            << LogLines().size() << " lines";
      } else {
        EXPECT_EQ(words.rfind("220 ", 0), 0u) << words;
        EXPECT_TRUE(LinesWith("Connection auto dropped with ").empty());
      }
      StopThreads();
    });
    if (!made) {
      BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
    }
  }
}

} // namespace
} // namespace brask
