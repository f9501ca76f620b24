// Test helper: loopback addresses of a test process's own, for peers that must listen on a fixed
// port (an MX host is always asked on port 25). Test processes running side by side never get the
// same address: each address is held through an flock on a file named after it for as long as the
// lease lives (the kernel lets it go when the process ends, however it ends), and an address whose
// port something else already uses is passed over.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brask {

class LoopbackAddressLease {
public:
  // count addresses from prefix + "20" to prefix + "249" (prefix like "127.0.45."), each with the
  // TCP port free. The search starts at a place derived from the process id, so that processes
  // started together seldom try the same address first.
  LoopbackAddressLease(const std::string& prefix, int port, size_t count = 1) {
    constexpr int kFirst = 20;
    constexpr int kHosts = 230;
    const int start = static_cast<int>(getpid() % kHosts);
    for (int step = 0; step < kHosts && addresses_.size() < count; ++step) {
      const std::string address = prefix + std::to_string(kFirst + (start + step) % kHosts);
      const std::string lockPath = "/tmp/brask-loopback-" + address + ".lock";
      const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) {
        continue;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !PortFree(address, port)) {
        close(fd);
        continue;
      }
      addresses_.push_back(address);
      locks_.push_back(fd);
    }
    EXPECT_EQ(addresses_.size(), count) << "no free loopback address in " << prefix << "x";
  }

  ~LoopbackAddressLease() {
    for (int fd : locks_) {
      close(fd);
    }
  }

  LoopbackAddressLease(const LoopbackAddressLease&) = delete;
  LoopbackAddressLease& operator=(const LoopbackAddressLease&) = delete;

  // The address number index (from 0), or "" when fewer were free.
  std::string Address(size_t index = 0) const {
    return index < addresses_.size() ? addresses_[index] : std::string();
  }

private:
  // True when a listener could bind the address and port now (as exim does, with SO_REUSEADDR,
  // so that a closed connection's TIME_WAIT does not count).
  static bool PortFree(const std::string& address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<uint16_t>(port));
    const bool free =
        inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) == 1 &&
        bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    close(fd);
    return free;
  }

  std::vector<std::string> addresses_;
  std::vector<int> locks_;
};

} // namespace brask
