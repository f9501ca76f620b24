// A gateway object whose main DNS router asks a dnsmasq on a free port of 127.0.0.1, for the
// benchmarks of the DNS list checks, and glibc's resolver pointed at the same server as their
// reference. The program folder is a fresh temporary folder holding the "brask.ini" given.
#pragma once

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "net/dns_resolver.h"
#include "net/network_startup.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <resolv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/dnsmasq_command.h"

extern char** environ; // NOLINT(readability-redundant-declaration): for posix_spawn

namespace brask {

// A port free for UDP and TCP on 127.0.0.1 a moment ago; 0 when none was found.
inline int FreeUdpTcpPort() {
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

// The dnsmasq answering records and the gateway built on iniText; error is set (and the
// benchmark skips) when a step failed.
struct BenchDnsGateway {
  std::filesystem::path dir;
  pid_t dnsmasq = -1;
  int port = 0;
  std::unique_ptr<GatewayServer> gateway;
  std::string error;

  BenchDnsGateway(const std::vector<std::string>& records, const std::string& iniText) {
    char pattern[] = "/tmp/brask-dns-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "mkdtemp";
      return;
    }
    dir = pattern;
    port = FreeUdpTcpPort();
    const std::vector<std::string> argv = DnsmasqCommand(port, records);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (port == 0 || posix_spawn(&dnsmasq, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      error = "dnsmasq did not start";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::ofstream(dir / "brask.ini") << iniText;
    setenv("BRASK_HOME", dir.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread
    unsetenv("TEMP");                     // NOLINT(concurrency-mt-unsafe): see above
    SetProgramFolder(SharedString((dir.string() + "/").c_str()));
    SetRunning(true);
    NetworkStartup();
    CreateAppContext();
    RegisterConfigKeys();
    gateway = std::make_unique<GatewayServer>();
    RegisterConfigKeyIds();
    SetDnsServerPort(port);
    gateway->mainRouter.SetUseUdp(true);
    SharedString servers;
    if (gateway->mainRouter.ConfigureDnsServers("127.0.0.1", servers) != kDnsServersConfigured) {
      error = "no DNS server";
    }
  }

  BenchDnsGateway(const BenchDnsGateway&) = delete;
  BenchDnsGateway& operator=(const BenchDnsGateway&) = delete;

  ~BenchDnsGateway() {
    gateway.reset();
    DeleteAppContext();
    if (dnsmasq > 0) {
      kill(dnsmasq, SIGTERM);
      waitpid(dnsmasq, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Sets a yes/no key of the configuration while the benchmark runs.
  static void SetSwitch(const char* key, bool on) {
    static_cast<void>(GetAppContext()->GetConfig()->SetBoolByName(key, on ? 1 : 0));
  }

  // glibc's resolver asking only this server, one try. False when res_ninit failed.
  bool InitResolver(struct __res_state& resolver) const {
    if (res_ninit(&resolver) != 0) {
      return false;
    }
    resolver.nscount = 1;
    resolver.nsaddr_list[0].sin_family = AF_INET;
    resolver.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    resolver.nsaddr_list[0].sin_port = htons(static_cast<uint16_t>(port));
    resolver.retry = 1;
    return true;
  }
};

// Marks the benchmark as skipped when the set-up failed; true when it may run.
inline bool BenchReady(benchmark::State& state, const BenchDnsGateway& setup) {
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return false;
  }
  return true;
}

// BenchReady, then glibc's resolver pointed at the server (skipped when res_ninit fails).
inline bool ReferenceReady(benchmark::State& state, const BenchDnsGateway& setup,
                           struct __res_state& resolver) {
  if (!BenchReady(state, setup)) {
    return false;
  }
  if (!setup.InitResolver(resolver)) {
    state.SkipWithError("res_ninit");
    return false;
  }
  return true;
}

} // namespace brask
