// Session threads handing received messages over while the housekeeping thread starts workers
// for the waiting lists and the workers take from them: every message is processed once, and the
// running counts end at 0.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

class ProcessingDispatchConcurrency : public ProcessingTest {};

TEST_F(ProcessingDispatchConcurrency, SessionsHandOverWhileHousekeepingStartsWorkers) {
  constexpr int kSessions = 6;
  constexpr int kPerSession = 15;
  GatewayServer& gateway =
      Prepare({"InboundQueueMaxThread=2", "OutboundQueueMaxThread=2", "Verbose=0"});
  std::vector<std::vector<SpoolMessage>> received(kSessions);
  for (int session = 0; session < kSessions; ++session) {
    for (int i = 0; i < kPerSession; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "MSG%02d%03d", session, i);
      const std::string n = std::string(name).substr(3);
      const std::string inside = "a" + n + "@corp.test";
      const std::string outside = "b" + n + "@ext.test";
      std::vector<const char*> recipients;
      if (i % 3 != 1) {
        recipients.push_back(inside.c_str());
      }
      if (i % 3 != 0) {
        recipients.push_back(outside.c_str());
      }
      received[session].push_back(Received(name, "s@ext.test", recipients, 1 + i % 5));
    }
  }
  gateway.ready.store(1);
  std::atomic<bool> handing{true};
  std::thread housekeeping([&] {
    while (handing.load() || !Drained(gateway)) {
      gateway.StartQueuedProcessing();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> sessions;
  for (int session = 0; session < kSessions; ++session) {
    sessions.emplace_back([&gateway, &received, session] {
      for (SpoolMessage& message : received[session]) {
        // A session number that is not registered: no serialize wait.
        gateway.AcceptReceivedMessage(message, 100000 + session);
      }
    });
  }
  for (std::thread& session : sessions) {
    session.join();
  }
  handing.store(false);
  housekeeping.join();
  ASSERT_TRUE(WaitFor([&] { return Drained(gateway) && Files("MSG-IN", ".INX").empty(); }));
  // Each mixed message became two copies: one per side.
  const size_t mixed = static_cast<size_t>(kSessions) * (kPerSession / 3);
  EXPECT_EQ(Files("MSG-OUT", ".ONX").size(), kSessions * kPerSession + mixed);
  EXPECT_EQ(gateway.counters[kRunningInboundCounter].load(), 0U);
  EXPECT_EQ(gateway.counters[kRunningOutboundCounter].load(), 0U);
}

} // namespace
} // namespace brask
