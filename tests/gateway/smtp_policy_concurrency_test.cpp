// Session threads answering MAIL FROM and RCPT TO at once: the greet-delay cache and the query
// cache are written and read from every thread, and each answer stays the one a single thread
// would give.
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using SmtpPolicyConcurrency = GatewayTest;

TEST_F(SmtpPolicyConcurrency, SessionsShareTheCaches) {
  GatewayServer& gateway = Apply({"ExchInboundDomain=corp.test", "InboundSMTPGreetDelay=1",
                                  "InboundSMTPValidatePTR=1", "ExchInboundEMailAddress=1"});
  gateway.userCacheUsable.store(1);
  ASSERT_TRUE(gateway.localAddressTable.TouchText("known@corp.test", 1, false));
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string peer = "192.0.2." + std::to_string(1 + (t * kRounds + round) % 250);
        SpoolMessage message;
        message.peer.SetAddress(Address(peer.c_str())); // the name is the address text
        if (round % 2 == 0) {
          message.peer.name = "mx.example";
        }
        EnvelopeRecipient sender(SharedString("a@example.test"));
        const int want = round % 2 == 0 ? 0 : kStatusSenderIpNoPtr;
        if (gateway.CheckConnectionAndSender(message, sender, t + 1) != want ||
            !gateway.IsInGreetDelayCache(Address(peer.c_str()))) {
          ++wrong;
        }
        EnvelopeRecipient known(SharedString("known@corp.test"));
        EnvelopeRecipient other(SharedString("other@corp.test"));
        if (gateway.CheckRecipientPolicy(message, known, t + 1) != 0 ||
            gateway.CheckRecipientPolicy(message, other, t + 1) != kStatusUserUnknown) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
