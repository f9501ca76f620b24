// Many sessions at once: 20 clients send through one listener at the same time, every message is
// accepted with its own transaction id and reaches the spool; the transaction counter gives
// distinct values to threads that ask at once.
#include "smtpserver/inbound_session_callbacks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listener_fixture.h"

namespace brask {
namespace {

class SmtpListenerConcurrency : public ListenerTest {};

TEST_F(SmtpListenerConcurrency, TwentySessionsGetDistinctTransactionIds) {
  GatewayServer& gateway = Gateway({"InboundQueueMaxThread=4", "OutboundQueueMaxThread=4"});
  const int port = Listen(gateway, "127.0.0.1");
  const std::vector<std::string> replies =
      Send(port, "127.0.1.30", "alice@ext.test", "bob@corp.test", 40, 20);
  ASSERT_EQ(replies.size(), 40U);
  std::set<std::string> ids;
  for (const std::string& reply : replies) {
    const std::string accepted = "DATA 250 2.6.0 message accepted (";
    ASSERT_EQ(reply.rfind(accepted, 0), 0U) << reply;
    ids.insert(reply.substr(accepted.size()));
  }
  EXPECT_EQ(ids.size(), 40U);
  ASSERT_TRUE(WaitFor([&] { return Drained(gateway) && Files("MSG-OUT", ".ONX").size() == 40; }));
  EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  EXPECT_EQ(gateway.IntervalCounters()[kCountReceivedInternet].load(), 40U);
  EXPECT_EQ(gateway.counters[kIncomingInternetCounter].load(), 0U);
}

TEST_F(SmtpListenerConcurrency, TransactionCounterGivesDistinctValues) {
  GatewayServer& gateway = Gateway({});
  constexpr int kThreads = 20;
  constexpr int kEach = 500;
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      InboundSessionCallbacks callbacks(t + 1, &gateway, 0);
      for (int i = 0; i < kEach; ++i) {
        SharedString id;
        callbacks.NewTransactionId(id);
        taken[t].emplace_back(id.CStr());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::string> all;
  for (const std::vector<std::string>& ids : taken) {
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

} // namespace
} // namespace brask
