// bench-libs: senderchecks spf2
// SpfCheck against libspf2 (SPF_request_query_mailfrom, uncached resolver) on the same 1,000
// (domain, client) pairs in one run: records with ip4, a, mx and include terms, served by dnsmasq
// on 127.0.0.1:53 inside a network and mount namespace that the benchmark makes for itself (a
// bind-mounted resolv.conf names 127.0.0.1, which libspf2's resolver reads). Both sides ask the
// same server; neither caches. Needs root (for the namespaces) and libspf2-dev; run it through
// bench/run_spf_bench.sh.
#include "foundation/process_state.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"
#include "senderchecks/spf_check.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <spf2/spf.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/dnsmasq_command.h"

namespace brask {
namespace {

// The pair count is the product, 100 * 10 = 1,000. BuildZone writes d + 1 and d + 120 as last
// octets, so kDomains cannot pass 136 without making an octet above 255.
constexpr int kDomains = 100;
constexpr int kClientsPerDomain = 10;
constexpr int kIncludes = 10;

struct Pair {
  std::string domain;
  std::string client;
  std::string sender;
};

// Even i gives 192.0.2. and odd i gives 192.0.3., so neighbouring domains sit in different
// networks.
std::string Net(int i) {
  return "192.0." + std::to_string(2 + i % 2) + ".";
}

// The zone and the pairs: each domain's record reads "ip4 a mx include -all" with its own
// addresses, so that the clients of a domain stop at each term in turn or fail at the end.
void BuildZone(std::vector<std::string>& zoneOut, std::vector<Pair>& pairsOut) {
  for (int k = 0; k < kIncludes; ++k) {
    const std::string name = "inc" + std::to_string(k) + ".bench.test";
    zoneOut.push_back("--txt-record=" + name + ",v=spf1 ip4:198.51.100." + std::to_string(k) +
                      " a -all");
    zoneOut.push_back("--host-record=" + name + ",198.51.100." + std::to_string(100 + k));
  }
  for (int d = 0; d < kDomains; ++d) {
    const std::string name = "d" + std::to_string(d) + ".bench.test";
    const std::string own = Net(d) + std::to_string(d + 1);
    const std::string host = Net(d) + std::to_string(d + 120);
    const std::string exchanger = "mx" + std::to_string(d) + ".bench.test";
    const std::string exchangerAddress = "203.0.113." + std::to_string(d + 1);
    const std::string include = "inc" + std::to_string(d % kIncludes) + ".bench.test";
    zoneOut.push_back("--txt-record=" + name + ",v=spf1 ip4:" + own + " a mx include:" + include +
                      " -all");
    zoneOut.push_back("--host-record=" + name + "," + host);
    zoneOut.push_back("--mx-host=" + name + "," + exchanger + ",10");
    zoneOut.push_back("--host-record=" + exchanger + "," + exchangerAddress);
    const std::string clients[kClientsPerDomain] = {
        own,
        host,
        exchangerAddress,
        "198.51.100." + std::to_string(d % kIncludes),
        "198.51.100." + std::to_string(100 + d % kIncludes),
        "198.51.100." + std::to_string(200 + d % 50),
        "203.0.113." + std::to_string(200 + d % 50),
        Net(d + 1) + std::to_string(d + 1),
        own,
        exchangerAddress,
    };
    for (const std::string& client : clients) {
      pairsOut.push_back({name, client, "postmaster@" + name});
    }
  }
}

// The namespace, the resolver configuration and dnsmasq: made once per process.
class BenchDns {
public:
  // Built on the first call and shared by both benchmarks. A failed setup is not tried again: the
  // error stays and each benchmark skips with it.
  static BenchDns& Get() {
    static BenchDns dns;
    return dns;
  }

  bool Ready() const { return error_.empty(); }

  const std::string& Error() const { return error_; }

  const std::vector<Pair>& Pairs() const { return pairs_; }

  ~BenchDns() {
    // The guard matters because server_ is -1 before the fork and after a failed one, and kill(-1)
    // would signal every process it may reach.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

private:
  BenchDns() {
    std::vector<std::string> zone;
    BuildZone(zone, pairs_);
    // This must come before the fork in StartServer, because dnsmasq inherits the namespaces from
    // the calling thread. The new network namespace has its own port 53, apart from any name
    // server on the machine.
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      error_ = "cannot make the namespaces (run as root)";
      return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !LoopbackUp()) {
      error_ = "cannot set up the namespace";
      return;
    }
    char folder[] = "/tmp/spf-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      error_ = "no temporary folder";
      return;
    }
    const std::string resolv = std::string(folder) + "/resolv.conf";
    FILE* out = std::fopen(resolv.c_str(), "w");
    // The text is buffered, so a failed write may show only when fclose flushes it; that is why
    // its result counts too.
    if (out == nullptr || std::fputs("nameserver 127.0.0.1\n", out) < 0 || std::fclose(out) != 0) {
      error_ = "cannot write resolv.conf";
      return;
    }
    if (mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      error_ = "cannot bind-mount resolv.conf";
      return;
    }
    StartServer(zone);
  }

  static bool LoopbackUp() {
    // The socket carries no traffic; it is only a handle for the interface ioctls.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    // The flag is added to those just read, so the others are kept. If the read failed, ok is
    // false and nothing is set.
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    close(fd);
    return ok;
  }

  void StartServer(const std::vector<std::string>& zone) {
    std::vector<std::string> argv = DnsmasqCommand(53, zone);
    server_ = fork();
    if (server_ == 0) {
      // The pointers refer into argv, which lives until execv replaces the process; execv needs
      // the closing null. If it fails, _exit ends the child without running the parent's static
      // destructors or flushing its copied buffers.
      std::vector<char*> args;
      for (std::string& arg : argv) {
        args.push_back(arg.data());
      }
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    // Waits up to about 5 seconds (250 tries, 20 ms apart). The probe uses TCP because a UDP
    // connect succeeds even with no listener.
    for (int i = 0; i < 250; ++i) {
      const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(53);
      const bool up = connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(tcp);
      if (up) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "dnsmasq did not start";
  }

  std::vector<Pair> pairs_;
  // Empty means ready; otherwise it holds the reason the setup stopped.
  std::string error_;
  pid_t server_ = -1;
};

// The SPF results of libspf2 in this evaluator's numbering, for the agreement check.
SpfResult FromLibspf(SPF_result_t result) {
  switch (result) {
  case SPF_RESULT_NEUTRAL:
    return kSpfNeutral;
  case SPF_RESULT_PASS:
    return kSpfPass;
  case SPF_RESULT_FAIL:
    return kSpfFail;
  case SPF_RESULT_SOFTFAIL:
    return kSpfSoftfail;
  case SPF_RESULT_NONE:
    return kSpfNone;
  case SPF_RESULT_TEMPERROR:
    return kSpfError;
  // Everything not named above, a permanent error included, counts as an unknown mechanism.
  default:
    return kSpfUnknownMechanism;
  }
}

// Makes a new request for each call and frees it with its response on every path. The result stays
// 0 when the address or sender is refused or no response comes back.
SpfResult LibspfCheck(SPF_server_t* server, const Pair& pair) {
  SPF_request_t* request = SPF_request_new(server);
  SPF_response_t* response = nullptr;
  SpfResult result = 0;
  if (SPF_request_set_ipv4_str(request, pair.client.c_str()) == SPF_E_SUCCESS &&
      SPF_request_set_env_from(request, pair.sender.c_str()) == 0) {
    SPF_request_query_mailfrom(request, &response);
    if (response != nullptr) {
      result = FromLibspf(SPF_response_result(response));
    }
  }
  if (response != nullptr) {
    SPF_response_free(response);
  }
  SPF_request_free(request);
  return result;
}

// Text that does not parse leaves the address list empty.
HostAddresses ClientHost(const std::string& text) {
  HostAddresses host;
  IpAddress address;
  if (IpAddress::Parse(address, TextSlice::FromCString(text.c_str()))) {
    host.addresses.Append(address);
  }
  return host;
}

// Holds the inputs converted beforehand, at the same indexes as the pairs, so the timed loop of
// BM_SpfCheck does no parsing of its own. LibspfCheck, in contrast, sets the address and sender
// from text inside its timing.
struct OwnSide {
  DnsRouter router;
  std::vector<SharedString> domains;
  std::vector<HostAddresses> hosts;

  explicit OwnSide(const std::vector<Pair>& pairs) {
    SetRunning(true);
    NetworkStartup();
    SetDnsServerPort(53);
    router.SetUseUdp(true);
    SharedString text;
    static_cast<void>(router.ConfigureDnsServers("127.0.0.1", text));
    for (const Pair& pair : pairs) {
      domains.emplace_back(pair.domain.c_str());
      hosts.push_back(ClientHost(pair.client));
    }
  }
};

// BenchDns comes first, since both resolvers need its server. Before timing, every pair goes once
// through both evaluators; disagreements counts the pairs whose results differ, 0 when all agree.
void BM_SpfCheck(benchmark::State& state) {
  BenchDns& dns = BenchDns::Get();
  if (!dns.Ready()) {
    state.SkipWithError(dns.Error().c_str());
    return;
  }
  OwnSide own(dns.Pairs());
  SPF_server_t* reference = SPF_server_new(SPF_DNS_RESOLV, 0);
  int disagreements = 0;
  for (size_t i = 0; i < dns.Pairs().size(); ++i) {
    const SpfResult ours = SpfCheck(own.router, own.domains[i], own.hosts[i], "", 0, nullptr);
    disagreements += ours != LibspfCheck(reference, dns.Pairs()[i]) ? 1 : 0;
  }
  SPF_server_free(reference);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SpfCheck(own.router, own.domains[i], own.hosts[i], "", 0, nullptr));
    i = (i + 1) % own.domains.size();
  }
  state.counters["disagreements"] = disagreements;
}

void BM_Libspf2(benchmark::State& state) {
  BenchDns& dns = BenchDns::Get();
  if (!dns.Ready()) {
    state.SkipWithError(dns.Error().c_str());
    return;
  }
  // One server object serves all iterations, so its creation stays outside the timing.
  SPF_server_t* reference = SPF_server_new(SPF_DNS_RESOLV, 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LibspfCheck(reference, dns.Pairs()[i]));
    i = (i + 1) % dns.Pairs().size();
  }
  SPF_server_free(reference);
}

// 3,000 iterations are exactly three rounds of the 1,000 pairs, so each pair weighs the same on
// both sides.
BENCHMARK(BM_SpfCheck)->Iterations(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libspf2)->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brask
