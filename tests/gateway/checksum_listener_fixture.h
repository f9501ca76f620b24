// The fixture of the checksum-service listener tests: a gateway with one listener on loopback on a
// port the system chooses, a UDP client bound to a loopback source address, the query datagram of
// a record, and the stop of every thread at the end.
#pragma once

#include "classifiers/checksum_listener.h"
#include "classifiers/checksum_record.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway_fixture.h"

namespace brask {

using Bytes = std::vector<uint8_t>;

inline ChecksumDigest Filled(uint8_t byte) {
  ChecksumDigest digest;
  digest.fill(byte);
  return digest;
}

// A query datagram as the gateway's client builds it.
inline Bytes Query(uint32_t flags, const char* address, uint16_t recipients,
                   const ChecksumDigest& digest, int32_t version) {
  ChecksumRecord record;
  record.flags = flags;
  record.clientId = 7;
  record.senderIpv4 = Address(address).ipv4;
  record.recipientCount = recipients;
  record.digest = digest;
  ByteBuffer buffer;
  int32_t length = 0;
  uint16_t id = 0;
  BuildChecksumQuery(record, version, buffer, length, id);
  return Bytes(buffer.Data() + 2, buffer.Data() + 2 + length);
}

// A UDP client of the tests bound to a loopback source address (IPv4 or IPv6).
class UdpClient {
public:
  explicit UdpClient(const char* source) {
    ipv6_ = std::string(source).find(':') != std::string::npos;
    fd_ = socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage local{};
    EXPECT_TRUE(Fill(local, source, 0));
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), Length()), 0) << source;
  }

  ~UdpClient() { close(fd_); }

  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  void Send(const Bytes& datagram, int port, const char* server = nullptr) {
    sockaddr_storage remote{};
    ASSERT_TRUE(Fill(remote, server != nullptr ? server : (ipv6_ ? "::1" : "127.0.0.1"), port));
    ASSERT_EQ(sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&remote),
                     Length()),
              static_cast<ssize_t>(datagram.size()));
  }

  // The next datagram within the time given, none when nothing came.
  std::optional<Bytes> Receive(int milliseconds) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) {
      return std::nullopt;
    }
    Bytes answer(4096);
    const ssize_t n = recv(fd_, answer.data(), answer.size(), 0);
    if (n < 0) {
      return std::nullopt;
    }
    answer.resize(static_cast<size_t>(n));
    return answer;
  }

private:
  bool Fill(sockaddr_storage& storage, const char* address, int port) const {
    if (ipv6_) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      return inet_pton(AF_INET6, address, &in6->sin6_addr) == 1;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address, &in->sin_addr) == 1;
  }

  socklen_t Length() const { return ipv6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

  bool ipv6_ = false;
  int fd_ = -1;
};

class ChecksumListenerTest : public GatewayTest {
protected:
  void TearDown() override {
    StopThreads();
    GatewayTest::TearDown();
  }

  void StopThreads() {
    if (gateway_ != nullptr) {
      static_cast<void>(gateway_->threads.StopAll(SharedString(), 10));
    }
    listeners_.clear();
  }

  // A new gateway with the listener on (the threads of the one before stopped) and one listener
  // on the address and a port the system chooses (port_); the gateway is marked ready.
  GatewayServer& Serve(std::vector<std::string> ini, const char* address = "127.0.0.1") {
    StopThreads();
    SetRunning(true);
    ini.insert(ini.begin(), "InboundCCS=1");
    GatewayServer& gateway = Apply(ini);
    port_ = AddListener(gateway, address);
    gateway.ready.store(1);
    return gateway;
  }

  // One more listener of the gateway on the address; its port.
  int AddListener(GatewayServer& gateway, const char* address) {
    auto listener = std::make_unique<ChecksumServiceListener>(&gateway, address, 0);
    listener->SetAutoDelete(false);
    EXPECT_EQ(listener->Start(true), 1);
    const int port = listener->BoundPort();
    EXPECT_GT(port, 0);
    listeners_.push_back(std::move(listener));
    return port;
  }

  // Sends the datagram and waits for the request's log line ("VerboseCCS" on) or the invalid
  // access line; then the answer, if one was sent, is already waiting. The line without the
  // thread number and the answer.
  std::pair<std::string, std::optional<Bytes>> Exchange(UdpClient& client, const Bytes& datagram) {
    const size_t before = sink_.Lines().size();
    client.Send(datagram, port_);
    std::string line;
    const bool logged = Eventually(
        [&] {
          for (const std::string& got : LinesSince(before)) {
            const size_t at = got.find("CC");
            if (at != std::string::npos) {
              line = got.substr(at);
              return true;
            }
          }
          return false;
        },
        std::chrono::milliseconds(5000));
    EXPECT_TRUE(logged) << "no request line";
    return {line, client.Receive(0)};
  }

  uint32_t Counter(const ChecksumDigest& key) {
    return gateway_->checksumServiceList.Count(key.data());
  }

  uint32_t AddressCounter(const char* address) {
    return gateway_->checksumServiceList.Count(DigestOfText(SharedString(address)).data());
  }

  NetworkLayerForTest network_;
  int port_ = 0;
  std::vector<std::unique_ptr<ChecksumServiceListener>> listeners_;
};

} // namespace brask
