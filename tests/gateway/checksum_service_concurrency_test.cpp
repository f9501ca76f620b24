// Checksum queries of several message threads at once, while the probe rewrites the port,
// version and available flag that the queries read: every query gets its own answer.
#include "classifiers/checksum_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_checksum_server.h"
#include "gateway_fixture.h"

namespace brask {
namespace {

class ChecksumServiceConcurrency : public GatewayTest {
protected:
  NetworkLayerForTest network_;
};

TEST_F(ChecksumServiceConcurrency, QueriesRunBesideTheProbe) {
  FakeChecksumServer server(0, Reply{.flags3 = 0x80});
  GatewayServer& gateway =
      Apply({"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1",
             "OutboundCCSPort=" + std::to_string(server.Port()), "OutboundCCSVerMin=1"});
  gateway.CheckChecksumService();
  ASSERT_EQ(gateway.serviceStates[kServiceChecksumAvailable].load(), 1);
  constexpr int kThreads = 4;
  constexpr int kQueries = 16;
  std::atomic<int> listed{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int q = 0; q < kQueries; ++q) {
        uint8_t digest[16] = {};
        digest[0] = static_cast<uint8_t>(t);
        digest[1] = static_cast<uint8_t>(q);
        int32_t result = -1;
        const int code =
            gateway.QueryChecksumService(Address("192.0.2.9"), 1, digest, false, false, result);
        (code == 0 && result == 1 ? listed : failed).fetch_add(1);
      }
    });
  }
  for (int round = 0; round < 4; ++round) {
    gateway.CheckChecksumService();
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(listed.load(), kThreads * kQueries);
  EXPECT_EQ(failed.load(), 0);
  std::set<std::string> labels;
  for (const Received& r : server.Queries()) {
    EXPECT_EQ(r.version, 1);
    labels.insert(r.label);
  }
  // Every message's record arrived; the probe's test record is one more.
  EXPECT_EQ(labels.size(), static_cast<size_t>(kThreads * kQueries + 1));
}

} // namespace
} // namespace brask
