// The auto white list used from several threads at once: session threads querying and adding,
// a thread deleting, the peer self test flipping the peer flag and the listener serving a peer,
// all on one gateway (run under ThreadSanitizer by the tsan stage).
#include "gateway/awl_peer_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "awl_fixture.h"

namespace brask {
namespace {

class AwlConcurrency : public AwlTest {};

TEST_F(AwlConcurrency, QueriesUpdatesDeletesAndTheListenerRunTogether) {
  ScriptedUdpPeer peer;
  peer.Answer(ScriptedUdpPeer::Reply::Listed);
  GatewayServer& gateway =
      WithScriptedPeer(peer, {"ThreadStartupDelay=0", "InboundAWLAllowIP=127.0.0.1"});
  auto* listener = new AwlPeerListener(&gateway, "127.0.0.1", 0);
  listener->SetAutoDelete(false);
  std::unique_ptr<AwlPeerListener> owned(listener);
  ASSERT_EQ(listener->Start(true), 1);
  gateway.ready.store(1);
  const int port = listener->BoundPort();

  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> found{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string address = "c" + std::to_string(t) + "-" + std::to_string(i) + "@ext.test";
        StringArray one;
        one.Append(SharedString(address.c_str()));
        static_cast<void>(UpdateAutoWhiteList(gateway, "", one, false, false, 1 + t));
        found += QueryAutoWhiteList(gateway, "", address.c_str(), false, 1 + t);
        static_cast<void>(QueryAutoWhiteList(gateway, "", "miss@ext.test", false, 1 + t));
        if (i % 4 == 0) {
          static_cast<void>(DeleteFromAutoWhiteList(gateway, "", address.c_str(), 1 + t));
        }
      }
    });
  }
  workers.emplace_back([&] {
    for (int i = 0; i < 5; ++i) {
      gateway.CheckWhiteListPeers();
    }
  });
  workers.emplace_back([&] {
    for (int i = 0; i < 40; ++i) {
      static_cast<void>(UdpExchange(port, QueryDatagram("c0-1@ext.test", 9), 1000));
    }
  });
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(found.load(), kThreads * kRounds); // each address was added before it was asked
  static_cast<void>(gateway.threads.StopAll(SharedString(), 10));
}

} // namespace
} // namespace brask
