// bench-libs: gateway_core resolv
// GatewayServer::CheckSurbl for the links of a message: 64 messages of 50 distinct link domains
// each (3,200 reduced domains, every second one listed) against one URI list zone served by a
// dnsmasq on a free port of 127.0.0.1; one benchmark item is one message. Cold: the URI list cache
// off, every domain asks DNS. Cached: the cache on and filled, every domain answered from it.
// Reference: glibc's res_nquery of the same query names against the same server (nsaddr_list
// pointed at it), one A question per domain. Compare BM_SurblCold with BM_ResNqueryReference and
// BM_SurblCached with BM_SurblCold, in one run.
#include "senderchecks/zone_groups.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_dns_gateway.h"

namespace brask {
namespace {

constexpr int kMessages = 64;
constexpr int kLinksPerMessage = 50;
constexpr const char* kZone = "uri.bench.test";

// The reduced domain of link k of message m.
std::string LinkDomain(int m, int k) {
  return "link" + std::to_string(m) + "x" + std::to_string(k) + ".example";
}

bool Listed(int k) {
  return k % 2 == 0;
}

std::vector<std::string> BenchRecords() {
  std::vector<std::string> records;
  for (int m = 0; m < kMessages; ++m) {
    for (int k = 0; k < kLinksPerMessage; k += 2) {
      records.push_back("--host-record=" + LinkDomain(m, k) + "." + kZone + ",127.0.0.2");
    }
  }
  return records;
}

struct BenchSetup : BenchDnsGateway {
  std::vector<std::vector<SharedString>> messages;
  std::vector<std::vector<std::string>> questions;

  BenchSetup()
      : BenchDnsGateway(BenchRecords(),
                        std::string("Verbose=0\r\nInboundBlockSURBL=1\r\nSLSCheck=0\r\nSURBL=") +
                            kZone + "\r\nInboundSURBLCacheMaxSlots=100000\r\n") {
    if (!error.empty()) {
      return;
    }
    gateway->surblCache.SetMaxSlots(100000);
    gateway->CheckSurblServices();
    if (gateway->zoneTables[kSurblGroups].Count() != 1) {
      error = "the URI list group is not active";
      return;
    }
    for (int m = 0; m < kMessages; ++m) {
      std::vector<SharedString> names;
      std::vector<std::string> names2;
      for (int k = 0; k < kLinksPerMessage; ++k) {
        names.emplace_back(LinkDomain(m, k).c_str());
        names2.push_back(LinkDomain(m, k) + "." + kZone);
      }
      messages.push_back(std::move(names));
      questions.push_back(std::move(names2));
    }
  }
};

BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

// Checks every link of one message; false at the first wrong verdict.
bool CheckMessage(GatewayServer& gateway, const std::vector<SharedString>& names) {
  for (int k = 0; k < kLinksPerMessage; ++k) {
    SharedString info;
    if (gateway.CheckSurbl(names[static_cast<size_t>(k)], false, info) != Listed(k)) {
      return false;
    }
  }
  return true;
}

void RunChecks(benchmark::State& state, bool cache) {
  BenchSetup& setup = Setup();
  if (!BenchReady(state, setup)) {
    return;
  }
  BenchDnsGateway::SetSwitch("InboundSURBLCache", cache);
  if (cache) {
    for (const std::vector<SharedString>& names : setup.messages) {
      static_cast<void>(CheckMessage(*setup.gateway, names));
    }
  }
  size_t m = 0;
  for (auto _ : state) {
    if (!CheckMessage(*setup.gateway, setup.messages[m])) {
      state.SkipWithError("wrong verdict");
      break;
    }
    m = (m + 1) % setup.messages.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SurblCold(benchmark::State& state) {
  RunChecks(state, false);
}

void BM_SurblCached(benchmark::State& state) {
  RunChecks(state, true);
}

// The same questions through glibc's resolver.
void BM_ResNqueryReference(benchmark::State& state) {
  BenchSetup& setup = Setup();

  struct __res_state resolver {};

  if (!ReferenceReady(state, setup, resolver)) {
    return;
  }
  unsigned char answer[4096];
  size_t m = 0;
  for (auto _ : state) {
    const std::vector<std::string>& names = setup.questions[m];
    for (int k = 0; k < kLinksPerMessage; ++k) {
      const int length = res_nquery(&resolver, names[static_cast<size_t>(k)].c_str(), ns_c_in,
                                    ns_t_a, answer, static_cast<int>(sizeof answer));
      if ((length > 0) != Listed(k)) {
        state.SkipWithError("wrong answer");
        break;
      }
    }
    m = (m + 1) % setup.questions.size();
  }
  res_nclose(&resolver);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ResNqueryReference)->MinTime(3.0);
BENCHMARK(BM_SurblCold)->MinTime(3.0);
BENCHMARK(BM_SurblCached)->MinTime(1.0);

} // namespace
} // namespace brask
