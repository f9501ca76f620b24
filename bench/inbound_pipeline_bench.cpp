// bench-libs: classifiers config braskgate
// Inbound throughput of braskgate under a typical filter configuration against the same run with
// the checks off, in one run. Each iteration sends one of 64 different 4 KB texts with
// smtp-source (20 sessions, 200 messages) along three roads, each timed from the first
// connection until the last message has arrived at its smtp-sink:
//   sink     straight into an smtp-sink (what sending and taking costs at all);
//   off      into braskgate on its ready default configuration (no filter switched on);
//   filter   into braskgate with the block lists (transmitting host and further Received hosts),
//            SPF, subject, text and HTML lists, Bayes (tables learned from the corpus of
//            tests/classifiers/bayes_corpus_tables.h) and the heuristics on; the scanner off.
// Every text names the same clean outside host in a Received field and a sender of spf.test, so
// after the first message the block-list and SPF answers come from the caches; a dnsmasq on a
// free loopback port ("NameServerPort") answers the first questions. No text is spam.
// Counters: sink_us_per_msg, off_us_per_msg, filter_us_per_msg, filter_vs_off (the filter
// road's throughput over the off road's; the target is 0.5 or more), off_vs_sink and
// filter_vs_sink (time over the sink's), and arrived_per_sent.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_dnsmasq.h"
#include "bench/bench_gate_flow.h"
#include "tests/classifiers/bayes_corpus_tables.h"

namespace brask {
namespace {

// The outside host every text names; dnsmasq lists another one, so every lookup is negative.
constexpr char kOutsideHost[] = "198.51.100.99";

// The filter settings of the typical configuration.
std::string FilterSettings(int dnsPort) {
  return "NameServerPort=" + std::to_string(dnsPort) +
         "\r\nSLS=bl.test\r\nInboundBlockSLS=1\r\nInboundSLSIPHeader=1\r\n"
         "InboundBlockSPF=1\r\nInboundSPFIPHeader=1\r\n"
         "InboundBlockSubject=jackpot\r\nInboundBlockSubject=free pills\r\n"
         "InboundBlockText=claim your prize\r\nInboundBlockText=unsubscribe here\r\n"
         "InboundBlockHTML=<script\r\n"
         "InboundBayes=1\r\nInboundBayesMinMsgCount=10\r\nInboundBlockHeur=1\r\n";
}

// The load texts with the Received field of the outside host above their header.
std::vector<std::string> WithReceivedField(const std::vector<std::string>& texts) {
  std::vector<std::string> paths;
  for (const std::string& path : texts) {
    const std::string text = ReadAll(path);
    const std::string out = path + ".received";
    std::ofstream(out, std::ios::binary)
        << "Received: from mx.outside.example (mx.outside.example [" << kOutsideHost
        << "])\n\tby relay.internal.test with ESMTP; Sun, 13 Dec 2026 10:00:00 +0000\n"
        << text;
    paths.push_back(out);
  }
  return paths;
}

void BM_InboundFilterThroughput(benchmark::State& state) {
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  const std::vector<std::string> texts = WithReceivedField(load.texts);
  BenchDnsmasq dns;
  if (!dns.Start({"--host-record=1.2.0.192.bl.test,127.0.0.2",
                  std::string("--txt-record=spf.test,v=spf1 ip4:") + kOutsideHost + " -all"})) {
    state.SkipWithError("dnsmasq did not start");
    return;
  }
  CountingSink direct;
  CountingSink offSink;
  CountingSink filterSink;
  const int directPort = FreeLoopbackTcpPort();
  const int offSinkPort = FreeLoopbackTcpPort();
  const int filterSinkPort = FreeLoopbackTcpPort();
  const std::filesystem::path& folder = load.folder.path;
  if (!direct.Start(load.tools, "127.0.0.1", directPort, folder / "direct.out") ||
      !offSink.Start(load.tools, "127.0.0.2", offSinkPort, folder / "off.out") ||
      !filterSink.Start(load.tools, "127.0.0.2", filterSinkPort, folder / "filter.out")) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  // Both gateways see 127.0.0.1 (smtp-source) as the Internet side: the internal mail server
  // is 127.0.0.2.
  Gate off;
  Gate filter;
  const int offPort = FreeLoopbackTcpPort();
  const int filterPort = FreeLoopbackTcpPort();
  std::filesystem::create_directories(folder / "filter");
  LearnBayesCorpus(folder / "filter");
  if (!off.Start(folder / "off", offPort, "127.0.0.2", offSinkPort, FreeLoopbackTcpPort(),
                 "NameServerPort=" + std::to_string(dns.Port()) + "\r\n") ||
      !filter.Start(folder / "filter", filterPort, "127.0.0.2", filterSinkPort,
                    FreeLoopbackTcpPort(), FilterSettings(dns.Port()))) {
    state.SkipWithError("braskgate did not start");
    return;
  }

  struct Road {
    int port;
    CountingSink* sink;
    SteadyClock::duration time{};
    long target = 0;
  };

  Road roads[] = {{directPort, &direct}, {offPort, &offSink}, {filterPort, &filterSink}};
  const std::string source = "LD_LIBRARY_PATH=" + load.tools + "/usr/lib/postfix " + load.tools +
                             "/usr/sbin/smtp-source -s " + std::to_string(kLoadSessions) + " -m " +
                             std::to_string(kLoadMessagesPerIteration) +
                             " -f alice@spf.test -t bob@internal.test -F ";
  bool arrived = true;
  size_t next = 0;
  for (auto _ : state) {
    const std::string& text = texts[next++ % texts.size()];
    for (Road& road : roads) {
      road.target += kLoadMessagesPerIteration;
      const auto start = SteadyClock::now();
      RunCommand(source + text + " 127.0.0.1:" + std::to_string(road.port) + " 2>&1");
      arrived = road.sink->WaitFor(road.target) && arrived;
      road.time += SteadyClock::now() - start;
    }
    if (!arrived) {
      state.SkipWithError("messages did not arrive at a sink");
      break;
    }
  }
  const auto seconds = [](const Road& road) {
    return std::chrono::duration<double>(road.time).count();
  };
  const double messages = static_cast<double>(state.iterations()) * kLoadMessagesPerIteration;
  if (seconds(roads[0]) > 0 && seconds(roads[2]) > 0 && messages > 0) {
    state.counters["sink_us_per_msg"] = seconds(roads[0]) * 1e6 / messages;
    state.counters["off_us_per_msg"] = seconds(roads[1]) * 1e6 / messages;
    state.counters["filter_us_per_msg"] = seconds(roads[2]) * 1e6 / messages;
    state.counters["filter_vs_off"] = seconds(roads[1]) / seconds(roads[2]);
    state.counters["off_vs_sink"] = seconds(roads[1]) / seconds(roads[0]);
    state.counters["filter_vs_sink"] = seconds(roads[2]) / seconds(roads[0]);
    const long least = std::min({direct.Count(), offSink.Count(), filterSink.Count()});
    state.counters["arrived_per_sent"] = static_cast<double>(least) / messages;
  }
}

BENCHMARK(BM_InboundFilterThroughput)
    ->Iterations(kLoadTexts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace brask
