// bench-libs: net
// The questions the inbound checks ask for every message, through the DNS router, with the
// answer cache off (every question a round trip to the server) and on (the same questions
// answered from the cache while their TTL lasts): the SPF TXT record of a sender domain, a
// block-list address question and a URI-list name question, rotating over 64 domains and 64
// addresses. The server is a dnsmasq on a free port of 127.0.0.1 answering with TTL 300.
#include "foundation/process_state.h"
#include "net/dns_answer_cache.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_dnsmasq.h"

namespace {

using namespace brask;

constexpr int kNames = 64;

struct Setup {
  BenchDnsmasq server;
  DnsRouter router;
  std::vector<SharedString> domains;
  std::vector<IpAddress> addresses;
  std::vector<SharedString> links;
  bool ok = false;

  Setup() {
    std::vector<std::string> records = {"--local-ttl=300"};
    for (int i = 0; i < kNames; ++i) {
      const std::string domain = "d" + std::to_string(i) + ".test";
      records.push_back("--txt-record=" + domain + ",v=spf1 ip4:198.51.100.0/24 -all");
      records.push_back("--address=/" + std::to_string(i) + ".113.0.203.bl.test/127.0.0.2");
      records.push_back("--address=/offer" + std::to_string(i) + ".test.uri.test/127.0.0.2");
      domains.emplace_back(domain.c_str());
      const IpAddress address =
          IpAddress::FromIpv4((203u << 24) | (113u << 8) | static_cast<uint32_t>(i));
      addresses.push_back(address);
      links.emplace_back(("offer" + std::to_string(i) + ".test").c_str());
    }
    if (!server.Start(records)) {
      return;
    }
    SetRunning(true);
    NetworkStartup();
    SetDnsServerPort(server.Port());
    router.SetUseUdp(true);
    SharedString serversText;
    ok = router.ConfigureDnsServers("127.0.0.1", serversText) == kDnsServersConfigured;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Argument 0: cache off; 1: cache on (filled by a first round before the timing).
void BM_InboundDnsQuestions(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.ok) {
    state.SkipWithError("dnsmasq did not start");
    return;
  }
  SetDnsAnswerCacheLimit(state.range(0) != 0 ? 4096 : 0);
  int listed = 0;
  const auto ask = [&setup, &listed](int i) {
    StringArray texts;
    (void)setup.router.QueryTxt(setup.domains[static_cast<size_t>(i)], texts);
    IpAddress answer;
    listed +=
        setup.router.IsAddressListed(setup.addresses[static_cast<size_t>(i)], "bl.test", answer)
            ? 1
            : 0;
    listed += setup.router.IsNameListed(setup.links[static_cast<size_t>(i)], "uri.test") ? 1 : 0;
  };
  for (int i = 0; i < kNames; ++i) {
    ask(i);
  }
  int i = 0;
  for (auto _ : state) {
    ask(i);
    i = (i + 1) % kNames;
  }
  if (listed == 0) {
    state.SkipWithError("no question was answered");
  }
  SetDnsAnswerCacheLimit(0);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InboundDnsQuestions)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
