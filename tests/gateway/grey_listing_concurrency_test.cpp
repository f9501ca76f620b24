// Grey-listing from many sessions at once: one triplet is decided under the table's lock, so of
// the simultaneous first attempts exactly one finds it new and the others see its entry; after
// the wait every attempt passes and counts once.
#include "foundation/process_state.h"
#include "senderchecks/grey_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

class GreyListingConcurrency : public GatewayTest {};

TEST_F(GreyListingConcurrency, OneTripletIsNewForOneSessionOnly) {
  SetRunning(true);
  GatewayServer& gateway = Apply({"InboundGreyList=1", "InboundGreyListCacheCompliantIP=0"});
  constexpr int kThreads = 8;
  constexpr int kTriplets = 50;
  const IpAddress client = Address("192.0.2.7");
  std::atomic<int> fresh{0};
  std::atomic<int> passed{0};
  const auto run = [&](int round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kTriplets; ++i) {
          const std::string sender = "s" + std::to_string(i) + "@sender.test";
          SharedString result;
          SharedString triplet;
          if (CheckGreyList(gateway, SharedString(sender.c_str()), "r@corp.test", client,
                            static_cast<uint32_t>(t + 1), result, triplet)) {
            passed.fetch_add(1);
          } else if (round == 0 && result == SharedString("new")) {
            fresh.fetch_add(1);
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  };
  run(0);
  EXPECT_EQ(fresh.load(), kTriplets);
  EXPECT_EQ(passed.load(), 0);
  clock_.Advance(301);
  run(1);
  EXPECT_EQ(passed.load(), kThreads * kTriplets);
  // Every pass raised the counter: 1 + the passes of the triplet.
  for (int i = 0; i < kTriplets; ++i) {
    const std::string text = "s" + std::to_string(i) + "@sender.testr@corp.test192.0.2.7";
    EXPECT_EQ(gateway.greyTripletTable.Count(DigestOfText(text.c_str()).data()),
              static_cast<uint32_t>(1 + kThreads));
  }
}

} // namespace
} // namespace brask
