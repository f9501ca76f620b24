// bench-libs: gateway_core resolv
// CheckIpOnBlockLists for 10,000 client addresses against two single-zone groups served by a
// dnsmasq on a free port of 127.0.0.1 (every fourth address listed by the first zone, none by the
// second, so most checks ask both zones). Cold: the block-list cache off, each check asks DNS.
// Reference: glibc's res_nquery of the same query names against the same server (nsaddr_list
// pointed at it), one A question per name the check asks. Warm: the cache on and filled, each
// check answered from it. Compare BM_CheckCold with BM_ResNqueryReference (same names per item)
// and BM_CheckWarm with BM_CheckCold, in one run.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "net/dns_resolver.h"
#include "net/network_startup.h"
#include "senderchecks/block_lists.h"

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

#include "bench_dnsmasq.h"
#include "bench_gateway.h"

namespace brask {
namespace {

constexpr int kClients = 10000;
constexpr const char* kZone1 = "zone1.bench.test";
constexpr const char* kZone2 = "zone2.bench.test";

// 198.18.0.0/15 (RFC 2544): addresses no private or local range covers.
std::string ClientText(int i) {
  return "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

std::string ReversedName(int i, const char* zone) {
  return std::to_string(1 + i % 250) + "." + std::to_string(i / 250) + ".18.198." + zone;
}

bool Listed(int i) {
  return i % 4 == 0;
}

struct BenchSetup {
  BenchDnsmasq dnsmasq;
  BenchGateway bench;
  GatewayServer* gateway = nullptr;
  std::vector<HostAddresses> clients;
  std::string error;

  BenchSetup() {
    std::vector<std::string> records;
    for (int i = 0; i < kClients; ++i) {
      if (Listed(i)) {
        records.push_back("--host-record=" + ReversedName(i, kZone1) + ",127.0.0.2");
      }
    }
    if (!dnsmasq.Start(records)) {
      error = "dnsmasq did not start";
      return;
    }
    const std::string ini = std::string("Verbose=0\r\nInboundBlockSLS=1\r\nSLSCheck=0\r\nSLS=") +
                            kZone1 + "\r\nSLS=" + kZone2 + "\r\nInboundSLSCacheMaxSlots=100000\r\n";
    if (!bench.Create("/tmp/brask-block-list-bench-XXXXXX", ini, error)) {
      return;
    }
    gateway = &bench.Get();
    gateway->slsCache.SetMaxSlots(100000);
    if (!bench.UseDnsServer(dnsmasq.Port(), error)) {
      return;
    }
    gateway->CheckDomainBlockListServices();
    if (gateway->zoneTables[0].Count() != 2) {
      error = "the zone groups are not active";
      return;
    }
    for (int i = 0; i < kClients; ++i) {
      HostAddresses host;
      IpAddress address;
      static_cast<void>(IpAddress::Parse(address, TextSlice::FromCString(ClientText(i).c_str())));
      host.SetAddress(address);
      host.name = address.ToText();
      clients.push_back(host);
    }
  }

  BenchSetup(const BenchSetup&) = delete;
  BenchSetup& operator=(const BenchSetup&) = delete;
  ~BenchSetup() = default;

  void UseCache(bool on) const {
    static_cast<void>(GetAppContext()->GetConfig()->SetBoolByName("InboundSLSCache", on ? 1 : 0));
  }
};

BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

void RunChecks(benchmark::State& state, bool cache) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  setup.UseCache(cache);
  if (cache) {
    for (const HostAddresses& host : setup.clients) {
      SharedString info;
      static_cast<void>(CheckIpOnBlockLists(*setup.gateway, host, 1, info));
    }
  }
  int i = 0;
  for (auto _ : state) {
    SharedString info;
    const bool listed = CheckIpOnBlockLists(*setup.gateway, setup.clients[i], 1, info);
    if (listed != Listed(i)) {
      state.SkipWithError("wrong verdict");
      break;
    }
    i = (i + 1) % kClients;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CheckCold(benchmark::State& state) {
  RunChecks(state, false);
}

void BM_CheckWarm(benchmark::State& state) {
  RunChecks(state, true);
}

// The same questions through glibc's resolver: zone1, and zone2 for the addresses zone1 does not
// list.
void BM_ResNqueryReference(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }

  struct __res_state resolver {};

  if (res_ninit(&resolver) != 0) {
    state.SkipWithError("res_ninit");
    return;
  }
  resolver.nscount = 1;
  resolver.nsaddr_list[0].sin_family = AF_INET;
  resolver.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  resolver.nsaddr_list[0].sin_port = htons(static_cast<uint16_t>(setup.dnsmasq.Port()));
  resolver.retry = 1;
  unsigned char answer[4096];
  int i = 0;
  for (auto _ : state) {
    const std::string first = ReversedName(i, kZone1);
    const int length = res_nquery(&resolver, first.c_str(), ns_c_in, ns_t_a, answer,
                                  static_cast<int>(sizeof answer));
    if ((length > 0) != Listed(i)) {
      state.SkipWithError("wrong answer");
      break;
    }
    if (length <= 0) {
      const std::string second = ReversedName(i, kZone2);
      benchmark::DoNotOptimize(res_nquery(&resolver, second.c_str(), ns_c_in, ns_t_a, answer,
                                          static_cast<int>(sizeof answer)));
    }
    i = (i + 1) % kClients;
  }
  res_nclose(&resolver);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ResNqueryReference)->MinTime(3.0);
BENCHMARK(BM_CheckCold)->MinTime(3.0);
BENCHMARK(BM_CheckWarm)->MinTime(1.0);

} // namespace
} // namespace brask
