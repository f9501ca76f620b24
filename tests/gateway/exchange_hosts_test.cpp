// The internal hosts to deliver to: "ExchHost" and its aliases resolved through the gateway's DNS
// servers (a dnsmasq on loopback) at "ExchOutboundPort", IPv6 addresses only when allowed, and
// the second try through the system resolver when the DNS servers know none of the names (a
// hosts file of the test's own, read under nss_wrapper in a child run of this test binary).
#include "foundation/status_codes.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/foundation/run_command.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

class ExchangeHostsTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    server_.StartDnsmasq(
        {"--host-record=exch.test,192.0.2.5,2001:db8::5", "--host-record=exch2.test,192.0.2.6"});
  }

  void TearDown() override {
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }

  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer server_;
};

TEST_F(ExchangeHostsTest, HostAndAliasesInOrder) {
  NetworkStartup();
  const bool ipv6 = (NetworkFlags() & kNetIpv6Sockets) != 0;

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int wantStatus;
    std::string wantTargets;
  };

  const Case cases[] = {
      {"host, aliases and an address literal, IPv4 only",
       {"ExchHost=exch.test", "ExchHostAlias=exch2.test", "ExchHostAlias=192.0.2.9",
        "ExchOutboundPort=2525"},
       0,
       "exch.test [192.0.2.5] 2525 4; exch2.test [192.0.2.6] 2525 4; 192.0.2.9 [192.0.2.9] 2525 4"},
      {"IPv6 allowed",
       {"ExchHost=exch.test", "OutboundExchIPv6=1"},
       0,
       ipv6 ? "exch.test [192.0.2.5] 25 4; exch.test [2001:db8:0:0:0:0:0:5] 25 4"
            : "exch.test [192.0.2.5] 25 4"},
      {"port 0 is 25",
       {"ExchHost=exch2.test", "ExchOutboundPort=0"},
       0,
       "exch2.test [192.0.2.6] 25 4"},
      {"one name unknown, the other resolves",
       {"ExchHost=nowhere.test", "ExchHostAlias=exch2.test"},
       0,
       "nowhere.test [] 25 4; exch2.test [192.0.2.6] 25 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    DeliveryTargetArray targets;
    EXPECT_EQ(gateway.GetExchangeHosts(targets), c.wantStatus);
    EXPECT_EQ(DeliveryTargetsText(targets), c.wantTargets);
  }
}

// Runs the next test again in a child under nss_wrapper, whose hosts file stands in for the
// system's.
TEST_F(ExchangeHostsTest, SystemResolverRetry) {
  Put("hosts", "192.0.2.77 exch.hosts.test\n");
  const std::string command =
      "BRASK_NSS_CHILD=1 NSS_WRAPPER_DISABLE_DEEPBIND=1 NSS_WRAPPER_HOSTS='" + Path("hosts") +
      "' LD_PRELOAD=libnss_wrapper.so ASAN_OPTIONS=verify_asan_link_order=0 /proc/" +
      std::to_string(getpid()) +
      "/exe --gtest_filter=ExchangeHostsTest.DISABLED_SystemResolverRetryUnderNssWrapper "
      "--gtest_also_run_disabled_tests 2>&1";
  int status = -1;
  const std::string output = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Disabled: it runs only in the child that SystemResolverRetry starts.
TEST_F(ExchangeHostsTest, DISABLED_SystemResolverRetryUnderNssWrapper) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
  ASSERT_NE(std::getenv("BRASK_NSS_CHILD"), nullptr) << "runs in the child of SystemResolverRetry";
  GatewayServer& gateway = Prepare({"ExchHost=exch.hosts.test"});
  // The DNS server does not know the name: only the system resolver's retry finds it.
  StringArray names;
  names.Append(SharedString("exch.hosts.test"));
  DeliveryTargetArray direct;
  const uint64_t ipv4Only = kDnsOptionIpv4Only;
  EXPECT_EQ(gateway.mainRouter.ResolveHostList(names, 25, direct, &ipv4Only), kStatusDnsNoHost);
  DeliveryTargetArray targets;
  EXPECT_EQ(gateway.GetExchangeHosts(targets), 0);
  EXPECT_EQ(DeliveryTargetsText(targets), "exch.hosts.test [192.0.2.77] 25 4");

  GatewayServer& nowhere = Prepare({"ExchHost=nowhere.hosts.test"});
  DeliveryTargetArray none;
  EXPECT_EQ(nowhere.GetExchangeHosts(none), kStatusDnsNoHost);
  EXPECT_EQ(DeliveryTargetsText(none), "nowhere.hosts.test [] 25 4")
      << "only the second try's targets";
}

} // namespace
} // namespace brask
