// DNS servers for the resolver tests, on 127.0.0.1 only: dnsmasq with the records a test gives,
// and the scripted dnspython server of tests/fixtures/net/dns_scripted_server.py. Each runs as a
// child process that the destructor ends; every wait for it is bounded.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"
#include "tests/net/child_process.h"
#include "tests/net/dnsmasq_command.h"
#include "tests/net/tcp_table.h"

namespace brask {

class DnsTestServer {
public:
  DnsTestServer() = default;
  DnsTestServer(const DnsTestServer&) = delete;
  DnsTestServer& operator=(const DnsTestServer&) = delete;

  ~DnsTestServer() { Stop(); }

  // Starts dnsmasq on a free port, answering only from the records given as options; with a
  // query log path it writes every question it receives there.
  void StartDnsmasq(const std::vector<std::string>& records,
                    const std::string& queryLog = std::string()) {
    StartOnFreePort([&](int port) { return DnsmasqCommand(port, records, queryLog); });
  }

  // StartDnsmasq with every query written to logPath (lines holding "query[TYPE] NAME").
  void StartDnsmasqLogged(const std::vector<std::string>& records, const std::string& logPath) {
    StartOnFreePort([&](int port) {
      std::vector<std::string> argv = DnsmasqCommand(port, records);
      for (std::string& argument : argv) {
        if (argument == "--log-facility=/dev/null") {
          argument = "--log-facility=" + logPath;
        }
      }
      argv.emplace_back("--log-queries");
      return argv;
    });
  }

  // Starts the scripted server on address (a free port, or port when given), which logs every
  // query to logPath; silent: it answers nothing.
  void StartScripted(const std::string& logPath, bool silent,
                     const std::string& address = "127.0.0.1", int port = 0) {
    const std::vector<std::string> argv = {"/usr/bin/python3",
                                           std::string(BRASK_FIXTURES) +
                                               "/net/dns_scripted_server.py",
                                           logPath,
                                           silent ? "silent" : "normal",
                                           address,
                                           std::to_string(port)};
    Spawn(argv, true);
  }

  int Port() const { return port_; }

  void Stop() {
    if (pid_ <= 0) {
      return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  // Starts dnsmasq with the command for a free port. Another test may take that port between the
  // probe and dnsmasq's bind: dnsmasq then ends while the port answers for the other program, so
  // a start is taken only once dnsmasq itself holds the listening socket, and is tried again on
  // another port when dnsmasq ended.
  template <typename Command>
  void StartOnFreePort(const Command& command) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      Spawn(command(port_), false);
      bool ended = false;
      const bool decided = Eventually([&] {
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        return ended || HoldsListeningSocket(pid_, port_);
      });
      if (!decided) {
        break;
      }
      if (!ended) {
        return;
      }
      pid_ = -1;
    }
    FAIL() << "dnsmasq did not start on port " << port_;
  }

  // Whether the process holds a TCP socket listening on the port (IPv4 or IPv6): the socket's
  // inode in the process's own /proc/<pid>/net/tcp* among the targets of its descriptors. The
  // tables are read through the process, since a test may run it in a network namespace of its
  // own, where /proc/net would show the reader's sockets instead.
  static bool HoldsListeningSocket(pid_t pid, int port) {
    std::set<std::string> sockets;
    const std::string process = "/proc/" + std::to_string(pid);
    for (const TcpTableRow& row : TcpTableRows(process + "/net")) {
      if (row.state == "0A" && row.localPort == port) {
        sockets.insert("socket:[" + row.inode + "]");
      }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
      std::error_code ignored;
      if (sockets.count(std::filesystem::read_symlink(entry.path(), ignored).string()) != 0) {
        return true;
      }
    }
    return false;
  }

  // A port that is free for UDP and TCP on 127.0.0.1 a moment ago.
  static int FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      int udp = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
      getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size);
      int tcp = socket(AF_INET, SOCK_STREAM, 0);
      const bool free = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(tcp);
      close(udp);
      if (free) {
        return ntohs(address.sin_port);
      }
    }
    ADD_FAILURE() << "no free port";
    return 0;
  }

  void Spawn(const std::vector<std::string>& argv, bool readPort) {
    int output = -1;
    pid_ = SpawnWithOutputPipe(argv, output);
    ASSERT_GT(pid_, 0);
    if (readPort) {
      std::string line;
      pollfd fd{output, POLLIN, 0};
      while (line.find('\n') == std::string::npos && poll(&fd, 1, 10000) == 1) {
        char buffer[64];
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        line.append(buffer, static_cast<size_t>(n));
      }
      port_ = std::atoi(line.c_str());
      ASSERT_GT(port_, 0) << "the scripted server did not start";
    }
    close(output);
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

} // namespace brask
