// bench-libs: gateway_core
// Grey-listing and the inbound address black list on the RCPT TO hot path, each against its
// reference in the same run:
// - BM_CheckGreyList: 100,000 distinct triplets (every sender distinct, 97 recipients and 25,000
//   client addresses in rotation) decided on a triplet table of 100,000 slots, then their retries
//   301 s later on the full table (the compliant-address cache off, so every retry is a table
//   decision). The reference, postgrey (bench/postgrey_reference.sh installs it and runs a private
//   instance on a free port of 127.0.0.1), answers the first kPostgreyTriplets of the same
//   triplets and then their retries over its policy socket, one connection, one request at a
//   time (it needs about 5 ms per request, so all 200,000 would take many minutes; the variable
//   BRASK_POSTGREY_TRIPLETS changes the count). Counters: "ns_per_check",
//   "postgrey_ns_per_request" (0 when it cannot run) and "rate_vs_postgrey" (target: 10 or more).
// - BM_BlackListLookup: IsSenderAddressBlackListed against DigestList::Contains alone on a list of
//   100,000 addresses, both asking the same 100,000 distinct senders (every second one listed) in
//   alternating rounds. Counters "ns_contains", "ns_black_listed" and "ratio" (target: 1.5 or
//   less).
#include "config/config_keys.h"
#include "foundation/date_time.h"
#include "gateway/gateway_server.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/grey_listing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_gateway.h"

namespace brask {
namespace {

constexpr int kTriplets = 100000;
constexpr int kDefaultPostgreyTriplets = 1000;
constexpr int kListEntries = 100000;
constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kWaitMs = 30000;

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

std::string ClientText(int i) {
  const int n = i % 25000; // 198.18.0.0/15 (RFC 2544): no private or local range covers it
  return "198.18." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

struct Triplet {
  SharedString sender;
  SharedString recipient;
  IpAddress client;
  std::string clientText;
};

// A loopback port nobody listens on at the moment of the call.
int FreeLoopbackPort() {
  Socket probe;
  IpAddress address;
  int port = 0;
  if (probe.Create(kTransportStream, 0) != 0 || probe.BindIpv4(kLoopback, 0) != 0 ||
      LocalSocketAddress(probe.Handle(), address, port) != 0) {
    return 0;
  }
  static_cast<void>(probe.CloseRaw());
  return port;
}

// The private postgrey instance of one benchmark run and its policy connection.
class Postgrey {
public:
  ~Postgrey() {
    if (started_) {
      const std::string stop = "bash " BRASK_BENCH_DIR "/postgrey_reference.sh stop " + folder_;
      static_cast<void>(std::system(stop.c_str())); // NOLINT(cert-env33-c): fixed script
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  // A folder of its own directly under /tmp: the instance runs as the postgrey user, which
  // cannot enter the benchmark's private folder.
  bool Start() {
    std::string pattern = "/tmp/brask-postgrey-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      return false;
    }
    folder_ = pattern;
    const int port = FreeLoopbackPort();
    const std::string start = "bash " BRASK_BENCH_DIR "/postgrey_reference.sh start " +
                              std::to_string(port) + " " + folder_;
    // NOLINTNEXTLINE(cert-env33-c): fixed script with a number and a folder of ours
    started_ = port != 0 && std::system(start.c_str()) == 0;
    return started_ && connection_.Create(kTransportStream, 0) == 0 &&
           connection_.ConnectWithTimeout(kLoopback, port, kWaitMs, nullptr) == 0;
  }

  // One policy request (RCPT state); the action line of the answer, empty on a failure.
  std::string Ask(const Triplet& triplet) {
    std::string request = "request=smtpd_access_policy\nprotocol_state=RCPT\n"
                          "protocol_name=ESMTP\nclient_address=" +
                          triplet.clientText +
                          "\nclient_name=unknown\nsender=" + triplet.sender.CStr() +
                          "\nrecipient=" + triplet.recipient.CStr() + "\n\n";
    if (connection_.SendAll(request.data(), static_cast<uint32_t>(request.size()), kWaitMs) != 0) {
      return "";
    }
    std::string answer;
    char buffer[512];
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\n\n") != 0) {
      uint32_t count = 0;
      if (connection_.ReceiveWithTimeout(buffer, 1, count, kWaitMs) != 0 || count == 0) {
        return "";
      }
      answer.append(buffer, count);
    }
    return answer;
  }

private:
  std::string folder_;
  bool started_ = false;
  Socket connection_;
};

struct GreySetup {
  BenchGateway bench;
  GatewayServer* gateway = nullptr;
  std::vector<Triplet> triplets;
  std::string error;

  GreySetup() {
    if (!bench.Create("/tmp/brask-grey-list-bench-XXXXXX",
                      "Verbose=0\r\nInboundGreyList=1\r\nInboundGreyListCacheCompliantIP=0\r\n"
                      "InboundGreyListMaxSlots=100000\r\nInboundAddressBlackList=1\r\n"
                      "InboundAddressBlackListASCII=0\r\n"
                      "InboundAddressBlackListMaxSlots=100000\r\n",
                      error)) {
      return;
    }
    gateway = &bench.Get();
    static_cast<void>(InitGreyListing(*gateway)); // no file yet: the maximum is set all the same
    static_cast<void>(InitInboundAddressBlackList(*gateway));
    for (int i = 0; i < kTriplets; ++i) {
      Triplet triplet;
      triplet.sender =
          ("Sender" + std::to_string(i) + "@host" + std::to_string(i % 311) + ".bench.test")
              .c_str();
      triplet.recipient = ("user" + std::to_string(i % 97) + "@corp.test").c_str();
      triplet.clientText = ClientText(i);
      static_cast<void>(IpAddress::Parse(
          triplet.client,
          TextSlice(triplet.clientText.c_str(), static_cast<int32_t>(triplet.clientText.size()))));
      triplets.push_back(triplet);
    }
  }
};

GreySetup& Setup() {
  static GreySetup setup;
  return setup;
}

int PostgreyTriplets() {
  const char* text = std::getenv("BRASK_POSTGREY_TRIPLETS"); // NOLINT(concurrency-mt-unsafe)
  const int count = text != nullptr ? std::atoi(text) : kDefaultPostgreyTriplets;
  return count > 0 && count <= kTriplets ? count : kDefaultPostgreyTriplets;
}

// Postgrey's time per request over the first count triplets and their retries; 0 when it cannot
// run or answers wrongly (a first request must be deferred, its retry after the delay not).
double PostgreyNanosecondsPerRequest(const std::vector<Triplet>& triplets, int count) {
  Postgrey postgrey;
  if (!postgrey.Start()) {
    return 0;
  }
  double total = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2200)); // past its 1 s delay
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const std::string answer = postgrey.Ask(triplets[static_cast<size_t>(i)]);
      const bool deferred = answer.find("DEFER") != std::string::npos;
      if (answer.empty() || deferred != (round == 0)) {
        return 0;
      }
    }
    total += NanosecondsSince(start);
  }
  return total / (2.0 * count);
}

void BM_CheckGreyList(benchmark::State& state) {
  GreySetup& setup = Setup();
  if (setup.gateway == nullptr) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  GatewayServer& gateway = *setup.gateway;
  FixedClock clock(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0));
  ClockOverride installed(clock);
  double checks = 0;
  double nanoseconds = 0;
  bool right = true;
  for (auto _ : state) {
    gateway.greyTripletTable.RemoveOlderThan(StampSecondsNow()); // empty again
    clock.Advance(1);
    SharedString result;
    SharedString id;
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < 2; ++round) {
      for (const Triplet& triplet : setup.triplets) {
        const bool accepted = CheckGreyList(gateway, triplet.sender, triplet.recipient,
                                            triplet.client, 1, result, id);
        right = right && accepted == (round == 1);
      }
      clock.Advance(301);
    }
    const double elapsed = NanosecondsSince(start);
    state.SetIterationTime(elapsed / 1e9);
    nanoseconds += elapsed;
    checks += 2.0 * kTriplets;
  }
  if (!right || gateway.greyTripletTable.UsedSlots() != kTriplets) {
    state.SkipWithError("wrong decision or table not full");
    return;
  }
  const double ours = nanoseconds / checks;
  const double reference = PostgreyNanosecondsPerRequest(setup.triplets, PostgreyTriplets());
  state.SetItemsProcessed(static_cast<int64_t>(checks));
  state.counters["ns_per_check"] = ours;
  state.counters["postgrey_ns_per_request"] = reference;
  state.counters["postgrey_requests"] = 2.0 * PostgreyTriplets();
  state.counters["rate_vs_postgrey"] = reference > 0 ? reference / ours : 0;
}

BENCHMARK(BM_CheckGreyList)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BlackListLookup(benchmark::State& state) {
  GreySetup& setup = Setup();
  if (setup.gateway == nullptr) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  GatewayServer& gateway = *setup.gateway;
  // Every second sender of the triplets is listed; the others are asked and not found.
  if (gateway.addressBlackList.MainTable().UsedSlots() == 0) {
    for (int i = 0; i < 2 * kListEntries; i += 2) {
      const std::string address = "Sender" + std::to_string(i) + "@listed.test";
      static_cast<void>(AddToInboundAddressBlackList(gateway, "", address.c_str()));
    }
  }
  std::vector<SharedString> senders;
  for (int i = 0; i < kListEntries; ++i) {
    senders.emplace_back(("Sender" + std::to_string(i) + "@listed.test").c_str());
  }
  const RecipientArray recipients;
  double containsNs = 0;
  double listedNs = 0;
  int64_t found = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (const SharedString& sender : senders) {
      found += gateway.addressBlackList.Contains(sender) ? 1 : 0;
    }
    containsNs += NanosecondsSince(start);
    start = Clock::now();
    for (const SharedString& sender : senders) {
      found += IsSenderAddressBlackListed(gateway, recipients, sender) ? 1 : 0;
    }
    const double elapsed = NanosecondsSince(start);
    listedNs += elapsed;
    state.SetIterationTime(elapsed / 1e9);
  }
  if (found != static_cast<int64_t>(state.iterations()) * kListEntries) {
    state.SkipWithError("wrong answers");
    return;
  }
  const double lookups = static_cast<double>(state.iterations()) * kListEntries;
  state.SetItemsProcessed(static_cast<int64_t>(lookups));
  state.counters["ns_contains"] = containsNs / lookups;
  state.counters["ns_black_listed"] = listedNs / lookups;
  state.counters["ratio"] = listedNs / containsNs;
}

BENCHMARK(BM_BlackListLookup)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
