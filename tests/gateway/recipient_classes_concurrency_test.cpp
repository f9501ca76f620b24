// Delivery threads reporting the internal server down and up at once: each change of the flag is
// reported to exactly one of them, so its log line is written once. Meanwhile session threads
// classify peers and recipients, and the delay counters are counted without a lock.
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using RecipientClassesConcurrency = GatewayTest;

TEST_F(RecipientClassesConcurrency, EachFlagChangeReportedOnce) {
  GatewayServer& gateway =
      Apply({"InboundSMTPAutoDisableOnExchHostError=1", "ExchInboundDomain=corp.test",
             "ExchInboundSubDomain=1", "SMTPRelayAllowRule=10.0.0.0/8::"});
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> downChanges{0};
  std::atomic<int> upChanges{0};
  std::atomic<int> misclassified{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      IpAddress peer;
      EXPECT_TRUE(IpAddress::Parse(peer, TextSlice("10.1.2.3")));
      for (int round = 0; round < kRounds; ++round) {
        // Every thread first sees the server fail, then work again, in each round.
        downChanges += gateway.SetExchangeDown(true) ? 1 : 0;
        EnvelopeRecipient recipient(SharedString("user@sub.corp.test"));
        EnvelopeRecipient sender(SharedString("s@example.test"));
        if (!gateway.IsInternalDelivery(recipient) ||
            !gateway.IsRelayAllowed(sender, peer, SharedString())) {
          ++misclassified;
        }
        gateway.RecordDeliveryDelay(StampSecondsNow());
        upChanges += gateway.SetExchangeDown(false) ? 1 : 0;
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  // The flag alternates: every change up follows one change down.
  EXPECT_GE(downChanges.load(), 1);
  EXPECT_EQ(downChanges.load(), upChanges.load());
  EXPECT_EQ(gateway.inboundDisabledByExchHost.load(), 0);
  EXPECT_EQ(misclassified.load(), 0);
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(),
            static_cast<uint32_t>(kThreads * kRounds));
}

} // namespace
} // namespace brask
