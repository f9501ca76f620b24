// A gateway object whose main DNS router asks a dnsmasq on a free port of 127.0.0.1, for the
// benchmarks of the DNS list checks, and glibc's resolver pointed at the same server as their
// reference. The program folder is a fresh temporary folder holding the "brask.ini" given.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <resolv.h>

#include <string>
#include <vector>

#include "bench_dnsmasq.h"
#include "bench_gateway.h"

namespace brask {

// The dnsmasq answering records and the gateway built on iniText; error is set (and the
// benchmark skips) when a step failed.
struct BenchDnsGateway {
  BenchDnsmasq dnsmasq;
  BenchGateway bench;
  GatewayServer* gateway = nullptr;
  int port = 0;
  std::string error;

  BenchDnsGateway(const std::vector<std::string>& records, const std::string& iniText) {
    if (!dnsmasq.Start(records)) {
      error = "dnsmasq did not start";
      return;
    }
    port = dnsmasq.Port();
    if (!bench.Create("/tmp/brask-dns-bench-XXXXXX", iniText, error)) {
      return;
    }
    gateway = &bench.Get();
    static_cast<void>(bench.UseDnsServer(port, error));
  }

  BenchDnsGateway(const BenchDnsGateway&) = delete;
  BenchDnsGateway& operator=(const BenchDnsGateway&) = delete;
  ~BenchDnsGateway() = default;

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
