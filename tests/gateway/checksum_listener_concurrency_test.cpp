// Two checksum-service listeners at once, fed by several clients, while the housekeeping side
// writes "CCX-A.dat": the shared list, the address queue and the counters lose nothing.
#include "classifiers/checksum_listener.h"
#include "gateway/gateway_counters.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checksum_listener_fixture.h"

namespace brask {
namespace {

class ChecksumListenerConcurrency : public ChecksumListenerTest {};

TEST_F(ChecksumListenerConcurrency, TwoListenersShareTheListAndTheQueue) {
  GatewayServer& gateway = Serve({});
  const int ports[2] = {port_, AddListener(gateway, "127.0.0.1")};
  constexpr int kClients = 4;
  constexpr int kRequests = 50;
  const ChecksumDigest digest = Filled(0x5C);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      UdpClient client("127.0.0.1");
      for (int r = 0; r < kRequests; ++r) {
        // Report-only with the address bit: every address is new once, and nothing answers.
        const std::string address = "10.9." + std::to_string(c) + "." + std::to_string(r);
        client.Send(Query(kChecksumFlagReportAddress | (3u << kChecksumModeShift), address.c_str(),
                          2, digest, 0),
                    ports[(c + r) % 2]);
      }
    });
  }
  std::set<std::string> written;
  const auto collect = [&] { static_cast<void>(gateway.WriteCcxAddressFile()); };
  for (std::thread& client : clients) {
    collect();
    client.join();
  }
  const uint32_t total = kClients * kRequests;
  ASSERT_TRUE(Eventually([&] { return gateway.counters[kCountChecksumListener1].load() == total; },
                         kLongWait));
  collect();
  EXPECT_EQ(gateway.checksumServiceList.Count(digest.data()), 2 * total);
  EXPECT_TRUE(gateway.checksumExchangeList.IsEmpty());
  std::istringstream lines(ReadFile("CCX-A.dat"));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(written.insert(line).second) << "written twice: " << line;
  }
  EXPECT_EQ(written.size(), total);
}

} // namespace
} // namespace brask
