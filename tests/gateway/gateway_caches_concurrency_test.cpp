// The clock thread's expiry and save running while connection and pipeline threads use the
// caches and the loop-check table.
#include "gateway/gateway_server.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using GatewayCachesConcurrency = GatewayTest;

TEST_F(GatewayCachesConcurrency, ExpiryRunsBesideAdditions) {
  GatewayServer& gateway =
      Apply({"MsgLoop=TRUE", "MsgLoopPeriod=60", "InboundSLSCache=TRUE", "InboundSPFCache=TRUE"});
  ASSERT_TRUE(InitSenderCheckCaches(gateway));
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string text = "198.51." + std::to_string(t) + "." + std::to_string(i);
        gateway.slsCache.Add(DigestOfText(text.c_str()), 1, StampSecondsNow());
        MessageLoopEntry entry;
        entry.sender = text.c_str();
        // Stamped 120 seconds back against a period of 60, so an entry is already due for expiry
        // when it is added.
        entry.times.Append(static_cast<int32_t>(StampSecondsNow() - 120));
        entry.texts.Append(u"loop");
        gateway.loopCheckTable.Append(entry);
        gateway.IntervalCounters()[t].fetch_add(1);
      }
    });
  }
  std::thread clock([&] {
    while (!stop.load()) {
      gateway.ExpireCaches();
    }
  });
  // The workers are joined before the stop flag is set, so expiry keeps looping until the last
  // addition is done.
  for (std::thread& worker : workers) {
    worker.join();
  }
  stop.store(true);
  clock.join();
  // An entry added after the clock thread's last pass would still be there, so one more pass runs
  // before counting.
  gateway.ExpireCaches();
  EXPECT_EQ(gateway.loopCheckTable.Count(), 0u) << "every entry was older than the period";
  // 3 threads times 300 digests, stamped with the current time, so expiry must leave them.
  EXPECT_EQ(gateway.slsCache.UsedSlots(), 900);
  EXPECT_EQ(gateway.IntervalCounters()[2].load(), 300u);
}

} // namespace
} // namespace brask
