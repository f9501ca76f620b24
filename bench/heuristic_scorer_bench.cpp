// bench-libs: classifiers
// ComputeHeuristicScore on two kinds of input.
//
// BM_HeuristicScoreCorpus: 64 parsed messages of 4 to 16 KB (median about 10 KB; plain text, or
// text with an HTML alternative full of tags and links) scored once each per iteration. Counters:
// "cpu_s_per_msg" our CPU time per message, "spamd_cpu_s_per_msg" the CPU time per message of
// Debian's packaged spam filter daemon on the same message files (rules as packaged, network
// tests off; bench/spamd_reference.sh installs, starts and stops it; 0 when it cannot run), and
// "vs_spamd" the ratio of the two.
//
// BM_HeuristicScoreCraftedText: per iteration one crafted 1 MB text and one ordinary 1 MB text
// (each the plain text and the HTML of a message, rotating through 64 of each kind, built outside
// the timing), scored side by side. The crafted texts are thousands of the beginnings of the
// wildcard and counted patterns ("lose", "http:/", "&#", "<!--", "<form ", "action=" ...)
// without their closing pieces. Counter "crafted_vs_ordinary" is the CPU time ratio.
#include "classifiers/heuristic_scorer.h"
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/ip_address.h"
#include "foundation/text_replace.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mail_corpus.h"

namespace brask {
namespace {

constexpr int kMessages = 64;
constexpr size_t kSmallestMessage = 4 * 1024;
constexpr size_t kLargestMessage = 16 * 1024;
constexpr size_t kLargeText = 1024 * 1024;

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

const HostAddresses& ConnectingHost() {
  static const HostAddresses host = [] {
    HostAddresses h;
    h.name = SharedString("mail.example.org");
    IpAddress address;
    if (!IpAddress::Parse(address, TextSlice::FromCString("192.0.2.10"))) {
      std::abort();
    }
    h.addresses.Append(address);
    return h;
  }();
  return host;
}

// What the pipeline hands the scorer for one message.
struct ScoredMessage {
  MailMessage message;
  WideString plain;
  WideString html;
  StringArray links;
};

uint32_t Score(const ScoredMessage& m) {
  StringArray reasons;
  return ComputeHeuristicScore(m.message, m.plain, m.html, false, false, false, kSpfNotYetEvaluated,
                               false, SharedString("mail.example.org"), ConnectingHost(), m.links,
                               reasons);
}

// The body as HTML: paragraphs with some bold words and a link every few lines.
std::string HtmlOf(const std::string& body, uint32_t seed) {
  std::mt19937 random(seed);
  std::string html = "<html><head><title>Newsletter</title></head><body>\r\n<p>";
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    if (end == std::string::npos) {
      end = body.size();
    }
    html += body.substr(start, end - start);
    const uint32_t extra = random() % 8;
    if (extra == 0) {
      html +=
          " <a href=\"http://www.example.com/item" + std::to_string(random() % 50) + "\">more</a>";
    } else if (extra == 1) {
      html += " <b>note</b>";
    } else if (extra == 2) {
      html += "</p>\r\n<p>";
    }
    html += "\r\n";
    start = end + 2;
  }
  return html + "</p></body></html>\r\n";
}

std::string MessageFile(int index) {
  const size_t size = kSmallestMessage + (kLargestMessage - kSmallestMessage) *
                                             static_cast<size_t>(index) /
                                             static_cast<size_t>(kMessages - 1);
  std::string m = "Received: from relay.example.org (relay [192.0.2.7]) by gw\r\n"
                  "From: Anna Example <anna@example.org>\r\nTo: bob@example.net\r\n"
                  "Subject: Quarterly update number " +
                  std::to_string(index) +
                  "\r\nDate: Thu, 10 Dec 2026 10:15:00 +0000\r\n"
                  "Message-ID: <" +
                  std::to_string(index) + ".20261210@example.org>\r\nMIME-Version: 1.0\r\n";
  const std::string body =
      bench::MailBody(index % 2 == 0 ? size : size / 3, static_cast<uint32_t>(4000 + index));
  if (index % 2 == 0) {
    return m + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
  }
  return m +
         "Content-Type: multipart/alternative; boundary=alt\r\n\r\n--alt\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
         body + "\r\n--alt\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n" +
         HtmlOf(bench::MailBody(size * 2 / 3, static_cast<uint32_t>(5000 + index)),
                static_cast<uint32_t>(index)) +
         "--alt--\r\n";
}

// The message files in a temporary folder, parsed into what the scorer reads.
struct Corpus {
  std::filesystem::path folder;
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<ScoredMessage>> messages;

  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;

  Corpus() {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    folder = pattern;
    std::filesystem::create_directory(folder / "tmp");
    setenv("BRASK_HOME", folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
    unsetenv("TEMP");                        // NOLINT(concurrency-mt-unsafe)
    CreateAppContext()->AddTempFolderCandidate(SharedString((folder / "tmp/").c_str()));
    const uint64_t options = 0;
    for (int i = 0; i < kMessages; ++i) {
      const std::string path = (folder / ("message" + std::to_string(i) + ".eml")).string();
      std::ofstream(path, std::ios::binary) << MessageFile(i);
      paths.push_back(path);
      auto scored = std::make_unique<ScoredMessage>();
      MimeParser parser(true);
      int32_t counter = 0;
      if (ParseMessageFile(parser, SharedString(path.c_str()), scored->message, &counter, false,
                           &options) != 0) {
        std::abort();
      }
      scored->plain = JoinWideWords(scored->message.textLines);
      scored->html = JoinWideWords(scored->message.htmlLines);
      WideStringArray linkTexts;
      (void)ExtractHtmlLinks(WideSlice(scored->html), scored->links, linkTexts);
      messages.push_back(std::move(scored));
    }
  }

  ~Corpus() {
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// CPU seconds per message of the reference daemon on the corpus files; 0 when it cannot run.
double SpamdSeconds(const Corpus& corpus) {
  std::string command = "bash " BRASK_BENCH_DIR "/spamd_reference.sh";
  for (const std::string& path : corpus.paths) {
    command += " " + path;
  }
  return bench::CommandSeconds(command);
}

void BM_HeuristicScoreCorpus(benchmark::State& state) {
  const Corpus corpus;
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    for (const auto& message : corpus.messages) {
      benchmark::DoNotOptimize(Score(*message));
    }
    cpu += CpuSeconds() - start;
  }
  const double ours = cpu / static_cast<double>(state.iterations() * kMessages);
  const double spamd = SpamdSeconds(corpus);
  state.counters["cpu_s_per_msg"] = ours;
  state.counters["spamd_cpu_s_per_msg"] = spamd;
  state.counters["vs_spamd"] = spamd > 0 ? ours / spamd : 0;
}

// One large text of the given kind from a seed, as plain-text lines.
void LargeTextLines(bool crafted, uint32_t seed, WideStringArray& linesOut) {
  static const char* const kCraftedPieces[] = {
      "lose ",  "lose lose ", "http:/", "http://", "&#",      "&#1",     "<!--",
      "<form ", "action=",    "src=",   "color=",  "a href=", "target=", "=",
      "lose 5", "http:/&#",   "<b",     "<!-",     "--><",    "<script", "free "};
  std::string text;
  if (crafted) {
    std::mt19937 random(seed);
    while (text.size() < kLargeText) {
      text += kCraftedPieces[random() % std::size(kCraftedPieces)];
      if (random() % 12 == 0) {
        text += "\r\n";
      }
    }
  } else {
    text = bench::MailBody(kLargeText, seed);
  }
  linesOut.Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      end = text.size();
    }
    linesOut.Append(AnsiToWide(SharedString(text.substr(start, end - start).c_str())));
    start = end + 2;
  }
}

// A quiet message carrying the text as its plain text and as its HTML.
void FillLargeMessage(bool crafted, uint32_t seed, ScoredMessage& out) {
  out.message.from.Clear();
  out.message.from.Append(MailAddress(SharedString("anna@example.org")));
  out.message.to.Clear();
  out.message.to.Append(MailAddress(SharedString("bob@example.net")));
  out.message.subject = AnsiToWide(SharedString("Quarterly update"));
  out.message.messageId = SharedString("1.20261210@example.org");
  out.message.flags = kMessageHasText | kMessageHasHtml | kMessageHasDate;
  LargeTextLines(crafted, seed, out.message.textLines);
  LargeTextLines(crafted, seed, out.message.htmlLines);
  out.plain = JoinWideWords(out.message.textLines);
  out.html = JoinWideWords(out.message.htmlLines);
}

void BM_HeuristicScoreCraftedText(benchmark::State& state) {
  double crafted = 0;
  double ordinary = 0;
  uint32_t round = 0;
  ScoredMessage craftedMessage;
  ScoredMessage ordinaryMessage;
  for (auto _ : state) {
    state.PauseTiming();
    const uint32_t seed = 7000 + round++ % kMessages;
    FillLargeMessage(true, seed, craftedMessage);
    FillLargeMessage(false, seed, ordinaryMessage);
    state.ResumeTiming();
    double start = CpuSeconds();
    benchmark::DoNotOptimize(Score(craftedMessage));
    crafted += CpuSeconds() - start;
    start = CpuSeconds();
    benchmark::DoNotOptimize(Score(ordinaryMessage));
    ordinary += CpuSeconds() - start;
  }
  state.counters["crafted_ms"] = 1000 * crafted / static_cast<double>(state.iterations());
  state.counters["ordinary_ms"] = 1000 * ordinary / static_cast<double>(state.iterations());
  state.counters["crafted_vs_ordinary"] = ordinary > 0 ? crafted / ordinary : 0;
}

BENCHMARK(BM_HeuristicScoreCorpus)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_HeuristicScoreCraftedText)->Unit(benchmark::kMillisecond)->Iterations(128);

} // namespace
} // namespace brask
