// A dnsmasq for the benchmarks that ask DNS: on a free port of 127.0.0.1, answering only from the
// records given, started by the benchmark and ended with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/dnsmasq_command.h"

extern char** environ; // NOLINT(readability-redundant-declaration): for posix_spawn

namespace brask {

class BenchDnsmasq {
public:
  BenchDnsmasq() = default;
  BenchDnsmasq(const BenchDnsmasq&) = delete;
  BenchDnsmasq& operator=(const BenchDnsmasq&) = delete;

  ~BenchDnsmasq() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts dnsmasq with the records and gives it half a second to listen. False when no port
  // was free or it could not be started.
  bool Start(const std::vector<std::string>& records) {
    port_ = FreeUdpTcpPort();
    const std::vector<std::string> argv = DnsmasqCommand(port_, records);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (port_ == 0 || posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  }

  int Port() const { return port_; }

private:
  // A port free for UDP and TCP on 127.0.0.1 a moment ago; 0 when none was found.
  static int FreeUdpTcpPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int udp = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
      getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size);
      const int tcp = socket(AF_INET, SOCK_STREAM, 0);
      const bool free = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(tcp);
      close(udp);
      if (free) {
        return ntohs(address.sin_port);
      }
    }
    return 0;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

} // namespace brask
