// bench-libs: gateway_core
// The gateway's sender checks on their hot path, each against its reference in one run:
// - CheckSenderSpf for 1,000 distinct senders (domains d0 .. d999 with an "ip4" record each,
//   served by a dnsmasq on a free port of 127.0.0.1) and 1,000 client addresses: warm (the SPF
//   cache on and filled) against cold (the cache off, every check evaluates through DNS).
//   Compare BM_CheckSenderSpfWarm with BM_CheckSenderSpfCold.
// - IsAutoBlockedIp and HasKnownBadRecipient on full tables (10,000 entries each, 10,000
//   different addresses asked in turn) against DigestTable::LookupText of the same key texts on
//   the same tables. Compare BM_IsAutoBlockedIp with BM_AutoBlockLookupText and
//   BM_HasKnownBadRecipient with BM_BadRecipientLookupText.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "senderchecks/bad_recipients.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_dnsmasq.h"
#include "bench_gateway.h"

namespace brask {
namespace {

constexpr int kSenders = 1000;
constexpr int kTableEntries = 10000;

// 198.18.0.0/15 (RFC 2544): addresses no private or local range covers.
std::string ClientText(int i) {
  return "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

IpAddress ClientAddress(int i) {
  IpAddress address;
  static_cast<void>(IpAddress::Parse(address, TextSlice::FromCString(ClientText(i).c_str())));
  return address;
}

struct BenchSetup {
  BenchDnsmasq dnsmasq;
  BenchGateway bench;
  GatewayServer* gateway = nullptr;
  std::vector<HostAddressesArray> hosts;       // one client host per sender
  std::vector<EnvelopeRecipient> senders;      // "user@dN.bench.test"
  std::vector<IpAddress> blockedAddresses;     // in autoBlockIpTable
  std::vector<SharedString> blockedTexts;      // their key texts
  std::vector<RecipientArray> badRecipients;   // one recipient each, in badRecipientTable
  std::vector<SharedString> badRecipientTexts; // their lower-cased key texts
  std::string error;

  BenchSetup() {
    std::vector<std::string> records;
    for (int i = 0; i < kSenders; ++i) {
      records.push_back("--txt-record=d" + std::to_string(i) +
                        ".bench.test,v=spf1 ip4:198.18.0.0/15 -all");
    }
    if (!dnsmasq.Start(records)) {
      error = "dnsmasq did not start";
      return;
    }
    if (!bench.Create("/tmp/brask-sender-checks-bench-XXXXXX",
                      "Verbose=0\r\nInboundSPFUseDefTXT=0\r\nInboundBlockABIP=1\r\n"
                      "OutboundBadReciFromAddress=*@corp.test\r\n",
                      error)) {
      return;
    }
    gateway = &bench.Get();
    gateway->spfCache.SetMaxSlots(100000);
    gateway->autoBlockIpTable.SetMaxSlots(kTableEntries);
    gateway->badRecipientTable.SetMaxSlots(kTableEntries);
    if (!bench.UseDnsServer(dnsmasq.Port(), error)) {
      return;
    }
    for (int i = 0; i < kSenders; ++i) {
      HostAddresses host;
      host.SetAddress(ClientAddress(i));
      hosts.push_back(HostAddressesArray::FromHost(host));
      senders.emplace_back(SharedString(("user@d" + std::to_string(i) + ".bench.test").c_str()));
    }
    FillTables();
  }

  // Both tables at their 10,000 slots: 10,000 distinct offenders and refused recipients.
  void FillTables() {
    RecipientArray all;
    for (int i = 0; i < kTableEntries; ++i) {
      const IpAddress address = ClientAddress(i);
      blockedAddresses.push_back(address);
      blockedTexts.push_back(address.ToText());
      for (int hit = 0; hit < 3; ++hit) {
        gateway->CountAutoBlockIpHit(address);
      }
      const std::string recipient = "user" + std::to_string(i) + "@remote.test";
      RecipientArray one;
      one.Append(EnvelopeRecipient(SharedString(recipient.c_str())));
      badRecipients.push_back(one);
      badRecipientTexts.emplace_back(recipient.c_str());
      all.Append(EnvelopeRecipient(SharedString(recipient.c_str())));
    }
    static_cast<void>(
        GetAppContext()->GetConfig()->SetBoolByName(keyname::OutboundBadReciWriteLog, 0));
    static_cast<void>(RecordBadRecipients(*gateway, "boss@corp.test", all, true, false));
    if (gateway->autoBlockIpTable.UsedSlots() != kTableEntries ||
        gateway->badRecipientTable.UsedSlots() != kTableEntries) {
      error = "the tables are not full";
    }
  }

  BenchSetup(const BenchSetup&) = delete;
  BenchSetup& operator=(const BenchSetup&) = delete;
  ~BenchSetup() = default;

  void UseSpfCache(bool on) const {
    static_cast<void>(
        GetAppContext()->GetConfig()->SetBoolByName(keyname::InboundSPFCache, on ? 1 : 0));
  }

  int CheckSender(int i) {
    SharedString comment;
    SharedString identity;
    SharedString addressText;
    return gateway->CheckSenderSpf(hosts[static_cast<size_t>(i)], senders[static_cast<size_t>(i)],
                                   "helo.bench.test", 1, comment, identity, addressText);
  }
};

BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

bool Ready(benchmark::State& state) {
  if (!Setup().error.empty()) {
    state.SkipWithError(Setup().error.c_str());
    return false;
  }
  return true;
}

void RunSpfChecks(benchmark::State& state, bool cache) {
  if (!Ready(state)) {
    return;
  }
  BenchSetup& setup = Setup();
  setup.UseSpfCache(cache);
  if (cache) {
    for (int i = 0; i < kSenders; ++i) {
      static_cast<void>(setup.CheckSender(i));
    }
  }
  int i = 0;
  for (auto _ : state) {
    if (setup.CheckSender(i) != kSpfPass) {
      state.SkipWithError("wrong result");
      break;
    }
    i = (i + 1) % kSenders;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CheckSenderSpfCold(benchmark::State& state) {
  RunSpfChecks(state, false);
}

void BM_CheckSenderSpfWarm(benchmark::State& state) {
  RunSpfChecks(state, true);
}

// Runs the question for item 0, 1, ... of count items in turn.
template <typename Question>
void RunInTurn(benchmark::State& state, size_t count, Question question) {
  if (!Ready(state)) {
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(question(Setup(), i));
    i = (i + 1) % count;
  }
}

void BM_IsAutoBlockedIp(benchmark::State& state) {
  RunInTurn(state, kTableEntries, [](BenchSetup& setup, size_t i) {
    return setup.gateway->IsAutoBlockedIp(setup.blockedAddresses[i]);
  });
}

void BM_AutoBlockLookupText(benchmark::State& state) {
  RunInTurn(state, kTableEntries, [](BenchSetup& setup, size_t i) {
    uint32_t counter = 0;
    return setup.gateway->autoBlockIpTable.LookupText(setup.blockedTexts[i], counter, 28800);
  });
}

void BM_HasKnownBadRecipient(benchmark::State& state) {
  const SharedString sender = "boss@corp.test";
  RunInTurn(state, kTableEntries, [&sender](BenchSetup& setup, size_t i) {
    return HasKnownBadRecipient(*setup.gateway, sender, setup.badRecipients[i]);
  });
}

void BM_BadRecipientLookupText(benchmark::State& state) {
  RunInTurn(state, kTableEntries, [](BenchSetup& setup, size_t i) {
    uint32_t counter = 0;
    return setup.gateway->badRecipientTable.LookupText(setup.badRecipientTexts[i], counter,
                                                       5184000);
  });
}

BENCHMARK(BM_CheckSenderSpfCold);
BENCHMARK(BM_CheckSenderSpfWarm);
BENCHMARK(BM_IsAutoBlockedIp);
BENCHMARK(BM_AutoBlockLookupText);
BENCHMARK(BM_HasKnownBadRecipient);
BENCHMARK(BM_BadRecipientLookupText);

} // namespace
} // namespace brask
