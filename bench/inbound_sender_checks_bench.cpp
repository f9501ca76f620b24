// bench-libs: gateway_core
// The inbound sender and address checks over 1,000 different messages with every switch on
// (blocked senders and recipients, the address black list, IP and host lists over all external
// hosts, from-us, BCC, faked From, the heuristic runs, auto-blocked clients, status reports,
// backscatter with its SPF evaluation, country over all hosts and "X-Originating-IP"), against
// a headers-only ParseMessageFile of the same message files in the same run. Every tenth message
// is a bounce with an enclosed message. The country zone and the SPF record are served by a
// dnsmasq on a free port of 127.0.0.1; SPF results are cached, country answers are asked anew
// (the gateway keeps no cache of them). Compare BM_InboundSenderChecks (and
// BM_InboundSenderChecksWithoutCountry) with BM_HeadersOnlyParse.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "mailformat/mime_parser.h"
#include "pipeline/sender_checks.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/gateway_caches.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_dnsmasq.h"
#include "bench_gateway.h"

namespace brask {
namespace {

constexpr int kMessages = 1000;

// 198.18.0.0/15 (RFC 2544): addresses no private or local range covers.
std::string ClientText(int i) {
  return "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

// The octets of ClientText(i) in reverse, as a DNS zone lists addresses: index 251 gives
// 2.1.18.198. Both functions must change together, or the country records no longer match the
// clients.
std::string ReversedClient(int i) {
  return std::to_string(1 + i % 250) + "." + std::to_string(i / 250) + ".18.198";
}

std::string MessageText(int i) {
  const std::string n = std::to_string(i);
  std::string text = "Received: from relay" + n + ".sender.example (relay" + n +
                     ".sender.example [" + ClientText(i) +
                     "]) by mx.corp.bench\r\n"
                     "Received: from desk" +
                     n + " ([10.0." + std::to_string(i % 200) + ".9]) by relay" + n +
                     ".sender.example\r\n"
                     "Received: from origin" +
                     n + ".sender.example ([" + ClientText((i + 7) % kMessages) + "]) by desk" + n +
                     "\r\n";
  text += "X-Originating-IP: [" + ClientText((i + 13) % kMessages) + "]\r\n";
  if (i % 10 == 0) {
    text += "From: MAILER-DAEMON@relay" + n + ".sender.example\r\nTo: user" + n +
            "@corp.bench\r\nSubject: Undelivered Mail " + n +
            "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/report; "
            "report-type=delivery-status; boundary=\"b" +
            n + "\"\r\n\r\n--b" + n +
            "\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n--b" + n +
            "\r\nContent-Type: message/rfc822\r\n\r\nReceived: from out" + n +
            ".elsewhere.example (out" + n + ".elsewhere.example [" +
            ClientText((i + 29) % kMessages) + "]) by x\r\nFrom: user" + n +
            "@corp.bench\r\nSubject: Offer " + n + "\r\n\r\nOriginal text.\r\n--b" + n + "--\r\n";
    return text;
  }
  text += "From: \"Sender " + n + "\" <sender" + n + "@sender" + std::to_string(i % 50) +
          ".example>\r\nTo: user" + n + "@corp.bench, other" + n + "@corp.bench\r\nCc: team" +
          std::to_string(i % 7) + "@corp.bench\r\nSubject: Report " + n + "\r\nMessage-ID: <m" + n +
          "@sender.example>\r\nDate: Mon, 9 Mar 2026 10:00:00 +0000\r\n"
          "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello " +
          n + ".\r\n";
  return text;
}

// Supplies the ThreadBase argument the checks take. They run on the benchmark's own thread, and
// Run has nothing to do.
class IdleThread final : public ThreadBase {
public:
  explicit IdleThread(ThreadRegistry* registry) : ThreadBase(registry) {}

  uint32_t Run() override { return 0; }
};

// Everything the timed loops read, built once. The entries of paths, entries, parsers and states
// with the same index belong to the same message. Members are destroyed in reverse order, so the
// states go before their parsers, and the gateway goes before the dnsmasq it asks.
struct BenchSetup {
  BenchDnsmasq dnsmasq;
  BenchGateway bench;
  GatewayServer* gateway = nullptr;
  std::unique_ptr<IdleThread> thread;
  std::vector<SharedString> paths;
  std::vector<SpoolMessage> entries;
  std::vector<std::unique_ptr<MimeParser>> parsers; // keep the enclosed parts' files
  std::vector<std::unique_ptr<InboundMessageState>> states;
  // Empty means the setup is complete. The constructor stops at the first failure and leaves its
  // text here for Ready to report.
  std::string error;

  BenchSetup() {
    std::vector<std::string> records = {"--txt-record=corp.bench,v=spf1 ip4:192.0.2.0/24 -all"};
    for (int i = 0; i < kMessages; ++i) {
      records.push_back("--address=/" + ReversedClient(i) + ".cty.bench/127.0.110.108");
    }
    // Has to run before UseDnsServer below, which needs its port; the records are handed over at
    // the start.
    if (!dnsmasq.Start(records)) {
      error = "dnsmasq did not start";
      return;
    }
    const std::string ini =
        "Verbose=0\r\nExchInboundDomain=corp.bench\r\nInboundBlockFromAddress=@blocked.example\r\n"
        "InboundBlockToAddress=nobody@corp.bench\r\nInboundAddressBlackList=1\r\n"
        "InboundBlockIPHIP=203.0.113.0/24\r\nInboundBlockIPHHost=*.blocked.example\r\n"
        "InboundBlockIPHHeader=1\r\nInboundBlockFromUs=1\r\nInboundBlockNoTo=1\r\n"
        "InboundBlockNoFrom=1\r\nInboundBlockHeur=1\r\nInboundBlockABIP=1\r\n"
        "InboundBlockDSN=1\r\nInboundBlockDSNToAddress=postmaster@corp.bench\r\n"
        "InboundBlockBCKS=1\r\nInboundSPFCache=1\r\nInboundBlockCTYCountry=cn\r\n"
        "InboundBlockCTYZone=cty.bench\r\nInboundBlockCTYIPHeader=1\r\n";
    if (!bench.Create("/tmp/brask-inbound-checks-bench-XXXXXX", ini, error)) {
      return;
    }
    gateway = &bench.Get();
    gateway->ApplyConfiguration();
    if (!bench.UseDnsServer(dnsmasq.Port(), error)) {
      return;
    }
    // Registered before Prepare parses any message, since those parses can write files for
    // enclosed parts.
    GetAppContext()->AddTempFolderCandidate(SharedString((bench.Folder().string() + "/").c_str()));
    static_cast<void>(InitInboundAddressBlackList(*gateway));
    // No generated message uses this address, so the list is not empty and yet gives no hit.
    static_cast<void>(AddToInboundAddressBlackList(*gateway, "", "spam@listed.example"));
    gateway->CheckCountryService();
    thread = std::make_unique<IdleThread>(&gateway->threads);
    // Stops at the first error, which keeps that error's text and the common index of the vectors.
    for (int i = 0; i < kMessages && error.empty(); ++i) {
      Prepare(i);
    }
  }

  // Does the work the checks rely on outside the timed loops: writes the file, builds the
  // envelope, parses the message and fills in the state fields derived from them.
  void Prepare(int i) {
    const std::string path = bench.Folder().string() + "/m" + std::to_string(i) + ".eml";
    std::ofstream(path, std::ios::binary) << MessageText(i);
    paths.emplace_back(path.c_str());
    SpoolMessage entry;
    entry.peer = HostAddresses::FromName(("relay" + std::to_string(i) + ".sender.example").c_str());
    IpAddress peer;
    static_cast<void>(IpAddress::Parse(peer, TextSlice::FromCString(ClientText(i).c_str())));
    entry.peer.addresses.Append(peer);
    const std::string n = std::to_string(i);
    // Uses the same rule as MessageText: bounces keep the default, blank sender, which sets
    // gate.nullSender below. Other messages get the same address as in their From field.
    if (i % 10 != 0) {
      entry.sender = EnvelopeRecipient(
          ("sender" + n + "@sender" + std::to_string(i % 50) + ".example").c_str());
    }
    entry.recipients.Append(EnvelopeRecipient(("user" + n + "@corp.bench").c_str()));
    // This recipient appears in neither To nor Cc, which gives the BCC check a case to find.
    entry.recipients.Append(EnvelopeRecipient(("bcc" + n + "@corp.bench").c_str()));
    auto parser = std::make_unique<MimeParser>(true);
    auto state = std::make_unique<InboundMessageState>();
    int32_t nesting = 0;
    const uint64_t options = kParseReceivedHosts;
    // Passing false reads the bodies as well, so enclosed messages of bounces are available;
    // BM_HeadersOnlyParse passes true. The options ask for the Received hosts, which
    // FindTransmittingHost needs below.
    if (ParseMessageFile(*parser, paths.back(), state->message, &nesting, false, &options) != 0) {
      error = "a message did not parse";
      return;
    }
    // The list may have no first address; fromAddress is then an empty string.
    const MailAddress* from = state->message.from.First();
    state->fromAddress = from != nullptr ? from->address : SharedString();
    state->gate.nullSender = entry.sender.address.IsBlank();
    state->gate.statusReport = (state->message.flags & kMessageIsReport) != 0;
    state->transmittingHostFound =
        FindTransmittingHost(*gateway, entry.peer, state->message.receivedHosts,
                             state->transmittingHost, state->externalHosts);
    // Appended only after a successful parse. The parser is kept next to the state because its
    // files must outlast this call.
    entries.push_back(entry);
    parsers.push_back(std::move(parser));
    states.push_back(std::move(state));
  }

  // The gateway pointer and the thread refer into this object's own bench, so a copy would point
  // into the original.
  BenchSetup(const BenchSetup&) = delete;
  BenchSetup& operator=(const BenchSetup&) = delete;

  // The thread was constructed with a registry inside the gateway, so it goes while bench still
  // exists.
  ~BenchSetup() { thread.reset(); }

  // The whole set of checks in their order, on a state cleared of the last run's results.
  int32_t RunChecks(size_t i) {
    InboundMessageState& state = *states[i];
    // The same state comes round again every 1,000 iterations; without the reset, reasons and tags
    // from the previous round would be counted again.
    state.reasons.fill(0);
    state.exclusionTags.Clear();
    const SpoolMessage& entry = entries[i];
    using Check =
        void (*)(GatewayServer&, const ThreadBase&, const SpoolMessage&, InboundMessageState&);
    // All nine functions share one signature and run in the listed order. A raised reason does not
    // end the loop, so a message that is already flagged still pays for the remaining checks.
    for (Check check :
         {RunIpHostCheck, RunAddressCheck, RunFromUsCheck, RunBccCheck, RunFakedFromCheck,
          RunAutoBlockedIpCheck, RunStatusReportCheck, RunBackscatterCheck, RunCountryCheck}) {
      check(*gateway, *thread, entry, state);
    }
    // The sum gives the caller one value that depends on the checks' results, to pass to
    // DoNotOptimize.
    int32_t raised = 0;
    for (int32_t flag : state.reasons) {
      raised += flag;
    }
    return raised + state.heuristicBcc + state.heuristicFakedFrom + state.heuristicFromUs;
  }
};

// Built on the first call and shared by all three benchmarks, so the gateway's caches and
// configuration carry over from one to the next.
BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

// Must be called before the timed loop: the first call builds the whole setup, which would
// otherwise fall into the measurement.
bool Ready(benchmark::State& state) {
  if (!Setup().error.empty()) {
    state.SkipWithError(Setup().error.c_str());
    return false;
  }
  return true;
}

void BM_InboundSenderChecks(benchmark::State& state) {
  if (!Ready(state)) {
    return;
  }
  BenchSetup& setup = Setup();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.RunChecks(i));
    i = (i + 1) % kMessages;
  }
}

// The same without the country check's DNS questions (its country list emptied for the run):
// what the checks cost besides the loopback round trips, which the gateway does not cache.
void BM_InboundSenderChecksWithoutCountry(benchmark::State& state) {
  if (!Ready(state)) {
    return;
  }
  BenchSetup& setup = Setup();
  ConfigStore& config = *GetAppContext()->GetConfig();
  // Kept so that the list can be restored after the loop. The configuration is shared, and a later
  // benchmark or repetition would otherwise run without the country list.
  const StringArray countries = config.GetTextListByName(keyname::InboundBlockCTYCountry);
  static_cast<void>(config.SetStringListByName(keyname::InboundBlockCTYCountry, StringArray()));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.RunChecks(i));
    i = (i + 1) % kMessages;
  }
  static_cast<void>(config.SetStringListByName(keyname::InboundBlockCTYCountry, countries));
}

void BM_HeadersOnlyParse(benchmark::State& state) {
  if (!Ready(state)) {
    return;
  }
  BenchSetup& setup = Setup();
  size_t i = 0;
  const uint64_t options = kParseReceivedHosts;
  for (auto _ : state) {
    // Parser and message are new in each iteration, so their construction and destruction are part
    // of the reference time.
    MimeParser parser(true);
    MailMessage message;
    int32_t nesting = 0;
    benchmark::DoNotOptimize(
        ParseMessageFile(parser, setup.paths[i], message, &nesting, true, &options));
    i = (i + 1) % kMessages;
  }
}

// 5,000 iterations are five full rounds of the 1,000 messages. With equal counts, all three
// benchmarks see the same mix, one bounce in ten.
BENCHMARK(BM_InboundSenderChecks)->Iterations(5000);
BENCHMARK(BM_InboundSenderChecksWithoutCountry)->Iterations(5000);
BENCHMARK(BM_HeadersOnlyParse)->Iterations(5000);

} // namespace
} // namespace brask
