// Session threads answering MAIL FROM and RCPT TO at once: the greet-delay cache and the query
// cache are written and read from every thread, and each answer stays the one a single thread
// would give; the sender callbacks and the questions to the internal server open their own SMTP
// sessions side by side.
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"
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

// Sender callbacks and questions to the internal server from several session threads at once,
// against one scripted SMTP server that refuses every recipient: each thread opens sessions of
// its own while the callback and query caches fill.
TEST_F(SmtpPolicyConcurrency, VerificationSessionsRunSideBySide) {
  const NetworkLayerForTest network;
  {
    ScriptServer server(R"({"replies": {"RCPT": ["550 unknown"]}})");
    const std::string port = std::to_string(server.Port());
    GatewayServer& gateway =
        Apply({"ExchInboundDomain=corp.test", "InboundBlockCABA=1", "VerboseTransfer=0",
               "SMTPStaticRoute=sender.example:127.0.0.1:" + port, "ExchInboundEMailAddressQuery=1",
               "ExchInboundEMailAddressQueryInternal=1", "ExchHost=127.0.0.1",
               "ExchOutboundPort=" + port});
    gateway.machineName = "gw.example.test";
    gateway.TestRecipientQuery();
    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    constexpr int kAddresses = 3; // per thread: the later rounds answer from the caches
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          const std::string local =
              "u" + std::to_string(t) + "-" + std::to_string(round % kAddresses);
          SpoolMessage message;
          message.peer.SetAddress(Address("192.0.2.7"));
          message.peer.name = "mx.sender.example";
          EnvelopeRecipient sender(SharedString((local + "@sender.example").c_str()));
          EnvelopeRecipient recipient(SharedString((local + "@corp.test").c_str()));
          if (gateway.CheckConnectionAndSender(message, sender, t + 1) !=
                  kStatusSenderCallbackFailed ||
              gateway.CheckRecipientPolicy(message, recipient, t + 1) != kStatusUserUnknown) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // One callback and one query per address; the rest came from the caches.
    size_t asked = 0;
    for (const std::string& line : server.Commands()) {
      asked += line.find("RCPT TO:") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(asked, static_cast<size_t>(2 * kThreads * kAddresses));
  }
}

} // namespace
} // namespace brask
