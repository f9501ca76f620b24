// bench-libs: gateway_core resolv
// The two hot parts of the service-backed inbound checks, each beside its reference in one run.
// Checksum digest: the digest text of a body (BuildChecksumDigestText) and its MD4 over UTF-16LE
// (ChecksumDigestOf) for 10,000 different bodies, against MD4 alone over the raw UTF-16LE bytes
// of the same bodies (BM_Md4RawReference); target at most 3x. URI lists: CheckSurblUrls over the
// plain text of a message with 200 links of 200 distinct domains, every name in the URI list
// cache (not listed, so every link is looked at), 64 different messages, against FindUrlsInHtml
// alone over the same texts (BM_FindUrlsReference); target at most 2x.
#include "foundation/digest.h"
#include "mailformat/url_finder.h"
#include "pipeline/service_check_rules.h"
#include "pipeline/service_checks.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_dns_gateway.h"

namespace brask {
namespace {

constexpr int kBodies = 10000;
constexpr int kLinkMessages = 64;
constexpr int kLinksPerMessage = 200;

// Body b: 40 lines of words that differ from body to body, with a greeting and a link line.
struct Bodies {
  std::vector<WideStringArray> lines;
  std::vector<std::vector<uint8_t>> raw; // the lines' characters as UTF-16LE bytes
  RecipientArray recipients;

  Bodies() {
    recipients.Append(EnvelopeRecipient(SharedString("bob@corp.test")));
    for (int b = 0; b < kBodies; ++b) {
      WideStringArray body;
      std::vector<uint8_t> bytes;
      for (int l = 0; l < 40; ++l) {
        std::string line = l == 0    ? "Hello"
                           : l == 20 ? "see http://shop.example/item" + std::to_string(b)
                                     : "  line " + std::to_string(l) + " of offer " +
                                           std::to_string(b * 7 + l) + ", cheap\twatches today";
        WideString wide;
        for (const char c : line) {
          wide.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(c)));
          bytes.push_back(static_cast<uint8_t>(c));
          bytes.push_back(0);
        }
        body.Append(wide);
      }
      lines.push_back(std::move(body));
      raw.push_back(std::move(bytes));
    }
  }
};

Bodies& GetBodies() {
  static Bodies bodies;
  return bodies;
}

void BM_ChecksumDigest(benchmark::State& state) {
  Bodies& bodies = GetBodies();
  size_t b = 0;
  for (auto _ : state) {
    std::array<uint8_t, 16> digest{};
    ChecksumDigestOf(BuildChecksumDigestText(bodies.lines[b], bodies.recipients), digest);
    benchmark::DoNotOptimize(digest);
    b = (b + 1) % bodies.lines.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Md4RawReference(benchmark::State& state) {
  Bodies& bodies = GetBodies();
  size_t b = 0;
  for (auto _ : state) {
    Md4Context context;
    context.Update(bodies.raw[b].data(), bodies.raw[b].size());
    uint8_t digest[16];
    Md4Final(digest, context);
    benchmark::DoNotOptimize(digest);
    b = (b + 1) % bodies.raw.size();
  }
  state.SetItemsProcessed(state.iterations());
}

std::string LinkDomain(int m, int k) {
  return "site" + std::to_string(m) + "n" + std::to_string(k) + ".example";
}

struct LinkSetup : BenchDnsGateway {
  std::vector<WideString> texts;

  LinkSetup()
      : BenchDnsGateway({"--host-record=test.example.uri.bench.test,127.0.0.2"},
                        "Verbose=0\r\nInboundBlockSURBL=1\r\nSLSCheck=0\r\n"
                        "SURBL=uri.bench.test\r\nInboundSURBLCacheMaxSlots=100000\r\n") {
    if (!error.empty()) {
      return;
    }
    gateway->surblCache.SetMaxSlots(100000);
    gateway->CheckSurblServices();
    for (int m = 0; m < kLinkMessages; ++m) {
      WideString text;
      for (int k = 0; k < kLinksPerMessage; ++k) {
        const std::string line = "Offer " + std::to_string(k) + ": http://www." + LinkDomain(m, k) +
                                 "/p?id=" + std::to_string(k) + " now\r\n";
        for (const char c : line) {
          text.AppendChar(static_cast<char16_t>(c));
        }
      }
      texts.push_back(text);
    }
  }
};

LinkSetup& GetLinks() {
  static LinkSetup setup;
  return setup;
}

bool CheckText(LinkSetup& setup, const WideString& text) {
  SharedString domain;
  SharedString url;
  SharedString zone;
  StringArray checked;
  const bool listed =
      CheckSurblUrls(*setup.gateway, text, StringArray(), domain, url, zone, checked);
  return !listed && checked.Count() == kLinksPerMessage;
}

void BM_CheckSurblUrlsCached(benchmark::State& state) {
  LinkSetup& setup = GetLinks();
  if (!BenchReady(state, setup)) {
    return;
  }
  for (const WideString& text : setup.texts) { // fills the cache
    static_cast<void>(CheckText(setup, text));
  }
  size_t m = 0;
  for (auto _ : state) {
    if (!CheckText(setup, setup.texts[m])) {
      state.SkipWithError("wrong verdict");
      break;
    }
    m = (m + 1) % setup.texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindUrlsReference(benchmark::State& state) {
  LinkSetup& setup = GetLinks();
  if (!BenchReady(state, setup)) {
    return;
  }
  size_t m = 0;
  for (auto _ : state) {
    StringArray urls;
    static_cast<void>(FindUrlsInHtml(setup.texts[m], urls));
    benchmark::DoNotOptimize(urls.Count());
    m = (m + 1) % setup.texts.size();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ChecksumDigest);
BENCHMARK(BM_Md4RawReference);
BENCHMARK(BM_CheckSurblUrlsCached);
BENCHMARK(BM_FindUrlsReference);

} // namespace
} // namespace brask
