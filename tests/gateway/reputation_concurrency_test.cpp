// The DNS white list, URI lists, SenderBase and country checks from several threads at once while
// the housekeeping side runs the group and service tests again: a check waits for a group test
// and then sees the whole new list, the caches stay consistent, and no check ever reports a
// listing that the zones do not hold.
#include "senderchecks/reputation_answers.h"
#include "senderchecks/reputation_services.h"
#include "senderchecks/zone_groups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "reputation_fixture.h"

namespace brask {
namespace {

class ReputationConcurrency : public ReputationTest {};

TEST_F(ReputationConcurrency, ChecksWhileTheServicesAreTestedAgain) {
  GatewayServer& gateway =
      Prepare({"SLSCheck=1", "InboundExclDNSWL=1", "DNSWLZone=wl.test", "InboundBlockSURBL=1",
               "SURBLDefaultZone=uri.test", "InboundBlockCTYZone=cty.test",
               "InboundBlockCTYCountry=cn", "InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test"});
  ASSERT_EQ(gateway.zoneTables[kExclIpGroups].Count(), 1u);
  ASSERT_EQ(gateway.zoneTables[kSurblGroups].Count(), 1u);
  ASSERT_EQ(gateway.serviceStates[kCountryServiceAvailable].load(), 1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&gateway, &wrong, t] {
      for (int i = 0; i < 20; ++i) {
        const bool listed = (i + t) % 2 == 0;
        HostAddresses host;
        host.SetAddress(Address(listed ? "198.51.100.1" : "198.51.100.9"));
        if (gateway.IsIpOnDnsWhiteList(host) != listed) {
          wrong.fetch_add(1);
        }
        SharedString info;
        if (gateway.CheckSurbl(listed ? "bad.example" : "good.example", false, info) != listed) {
          wrong.fetch_add(1);
        }
        // The country flag drops to 0 while its test runs again: a blocked country may pass
        // then, an unblocked one is never refused.
        SharedString text;
        if (IsIpFromBlockedCountry(gateway, Address(listed ? "192.0.2.1" : "192.0.2.3"), text) &&
            !listed) {
          wrong.fetch_add(1);
        }
        StringArray answers;
        if (gateway.QuerySenderBase(Address("192.0.2.9"), answers)) {
          wrong.fetch_add(1);
        }
        CacheSenderBaseResult(gateway, Address("192.0.2.9"));
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    gateway.CheckExclusionListServices();
    gateway.CheckCountryService();
    gateway.CheckSurblServices();
    gateway.CheckSenderBaseService();
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(gateway.zoneTables[kExclIpGroups].Count(), 1u);
  EXPECT_TRUE(IsSenderBaseCached(gateway, Address("192.0.2.9")));
}

} // namespace
} // namespace brask
