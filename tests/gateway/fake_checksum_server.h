// A fake checksum server for the gateway's tests: a UDP socket on 127.0.0.1 served by a thread
// of the test, recording every query (its version bits, record flags and label) and answering
// with a copy of the query's header and question changed as told, or not at all.
#pragma once

#include "classifiers/checksum_record.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brask {

// How the fake server answers a query: a copy of the query's header and question with the
// header changed as below, or nothing.
struct Reply {
  bool silent = false;
  uint8_t flags2 = 0x81;    // QR and RD; 0x04 adds AA
  uint8_t flags3 = 0x00;    // 0x80 RA, low four bits the response code
  uint16_t idChange = 0;    // XORed into the identifier
  int32_t shortenBy = 0;    // bytes cut from the end
  int32_t onlyVersion = -1; // answers only queries of this version (>= 0)
};

// One datagram the server received: its header's version bits and the record's flags.
struct Received {
  int32_t version = 0;
  uint32_t flags = 0;
  std::string label;
};

class FakeChecksumServer {
public:
  FakeChecksumServer(int port, const Reply& reply) : reply_(reply) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot bind UDP port " << port;
      return;
    }
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeChecksumServer() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  FakeChecksumServer(const FakeChecksumServer&) = delete;
  FakeChecksumServer& operator=(const FakeChecksumServer&) = delete;

  int Port() const { return port_; }

  std::vector<Received> Queries() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

  std::vector<int32_t> Versions() {
    std::vector<int32_t> versions;
    for (const Received& r : Queries()) {
      versions.push_back(r.version);
    }
    return versions;
  }

private:
  void Serve() {
    while (!stop_.load()) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) {
        continue;
      }
      uint8_t query[4096];
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      const ssize_t n =
          recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (n < 12 + 1 + kChecksumLabelLength) {
        continue;
      }
      Received got;
      got.version = query[3] & 0x0F;
      got.label.assign(reinterpret_cast<const char*>(query + 13), kChecksumLabelLength);
      std::string base64 = got.label;
      for (char& ch : base64) {
        ch = ch == '-' ? '+' : (ch == '_' ? '/' : ch);
      }
      ByteBuffer bytes;
      int32_t count = 0;
      if (TextSlice::FromCString(base64.c_str()).Base64Decode(bytes, count) && count >= 6) {
        got.flags = bytes.Data()[2] | (bytes.Data()[3] << 8);
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        received_.push_back(got);
      }
      if (reply_.silent || (reply_.onlyVersion >= 0 && got.version != reply_.onlyVersion)) {
        continue;
      }
      query[0] ^= static_cast<uint8_t>(reply_.idChange >> 8);
      query[1] ^= static_cast<uint8_t>(reply_.idChange);
      query[2] = reply_.flags2;
      query[3] = reply_.flags3;
      sendto(fd_, query, static_cast<size_t>(n - reply_.shortenBy), 0,
             reinterpret_cast<sockaddr*>(&peer), peerLength);
    }
  }

  Reply reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Received> received_;
};

// A UDP port on 127.0.0.1 that nobody listens on (a datagram there is refused at once).
inline int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

} // namespace brask
