// bench-libs: gateway_core
// The gateway's sender checks on their hot path, each against its reference in one run:
// - CheckSenderSpf for 1,000 distinct senders and 1,000 client addresses (records served by a
//   dnsmasq on a free port of 127.0.0.1): warm (the SPF cache on and filled) against cold (the
//   cache off, every check evaluates through DNS). The domains d0 .. d999 rotate through eight
//   record shapes met in practice (ip4 ranges, a, mx, include, redirect, a negative term first),
//   which take one to four DNS questions each; the domains s0 .. s999 all hold the one-question
//   "ip4" record, the cheapest cold evaluation there is.
//   Compare BM_CheckSenderSpfWarm with BM_CheckSenderSpfCold (and
//   BM_CheckSenderSpfColdOneQuestion).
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
  std::vector<HostAddressesArray> hosts;             // one client host per sender
  std::vector<EnvelopeRecipient> senders;            // "user@dN.bench.test"
  std::vector<EnvelopeRecipient> oneQuestionSenders; // "user@sN.bench.test"
  std::vector<IpAddress> blockedAddresses;           // in autoBlockIpTable
  std::vector<SharedString> blockedTexts;            // their key texts
  std::vector<RecipientArray> badRecipients;         // one recipient each, in badRecipientTable
  std::vector<SharedString> badRecipientTexts;       // their lower-cased key texts
  std::string error;

  // The dnsmasq arguments of sender i's domain "d<i>.bench.test": one of eight record shapes,
  // each passing client i.
  static void AddMixedRecords(int i, std::vector<std::string>& records) {
    const std::string domain = "d" + std::to_string(i) + ".bench.test";
    const std::string client = ClientText(i);
    const auto txt = [&records](const std::string& name, const std::string& text) {
      records.push_back("--txt-record=" + name + "," + text);
    };
    const auto host = [&records](const std::string& name, const std::string& address) {
      records.push_back("--host-record=" + name + "," + address);
    };
    switch (i % 8) {
    case 0:
      txt(domain, "v=spf1 ip4:198.18.0.0/15 -all");
      break;
    case 1:
      txt(domain, "v=spf1 a -all");
      host(domain, client);
      break;
    case 2:
      txt(domain, "v=spf1 mx -all");
      records.push_back("--mx-host=" + domain + ",mx." + domain + ",10");
      host("mx." + domain, client);
      break;
    case 3:
      txt(domain, "v=spf1 include:_spf." + domain + " -all");
      txt("_spf." + domain, "v=spf1 ip4:" + client + " -all");
      break;
    case 4:
      txt(domain, "v=spf1 redirect=_spf." + domain);
      txt("_spf." + domain, "v=spf1 ip4:198.18.0.0/16 ip4:198.19.0.0/16 -all");
      break;
    case 5:
      txt(domain, "v=spf1 ip4:192.0.2.0/24 include:_spf." + domain + " ~all");
      txt("_spf." + domain, "v=spf1 a:out." + domain + " -all");
      host("out." + domain, client);
      break;
    case 6:
      txt(domain, "v=spf1 mx include:_spf." + domain + " -all");
      records.push_back("--mx-host=" + domain + ",mx." + domain + ",10");
      host("mx." + domain, "192.0.2.1");
      txt("_spf." + domain, "v=spf1 ip4:" + client + "/32 -all");
      break;
    default:
      txt(domain, "v=spf1 -ip4:192.0.2.1 ip4:" + client + "/32 -all");
      break;
    }
  }

  BenchSetup() {
    std::vector<std::string> records;
    for (int i = 0; i < kSenders; ++i) {
      AddMixedRecords(i, records);
      records.push_back("--txt-record=s" + std::to_string(i) +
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
      oneQuestionSenders.emplace_back(
          SharedString(("user@s" + std::to_string(i) + ".bench.test").c_str()));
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

  int CheckSender(int i, bool oneQuestion = false) {
    SharedString comment;
    SharedString identity;
    SharedString addressText;
    std::vector<EnvelopeRecipient>& list = oneQuestion ? oneQuestionSenders : senders;
    return gateway->CheckSenderSpf(hosts[static_cast<size_t>(i)], list[static_cast<size_t>(i)],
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

void RunSpfChecks(benchmark::State& state, bool cache, bool oneQuestion = false) {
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
    if (setup.CheckSender(i, oneQuestion) != kSpfPass) {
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

void BM_CheckSenderSpfColdOneQuestion(benchmark::State& state) {
  RunSpfChecks(state, false, true);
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
BENCHMARK(BM_CheckSenderSpfColdOneQuestion);
BENCHMARK(BM_CheckSenderSpfWarm);
BENCHMARK(BM_IsAutoBlockedIp);
BENCHMARK(BM_AutoBlockLookupText);
BENCHMARK(BM_HasKnownBadRecipient);
BENCHMARK(BM_BadRecipientLookupText);

} // namespace
} // namespace brask
