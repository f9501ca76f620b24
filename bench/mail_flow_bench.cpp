// bench-libs: config braskgate
// Mail through braskgate in each direction, as ratios in one run. Each iteration sends one of 64
// different 4 KB texts with smtp-source (20 sessions, 200 messages) along four roads, each timed
// from the first connection until the last message has arrived at its smtp-sink:
//   sink      straight into an smtp-sink (what sending and taking costs at all);
//   inbound   into braskgate from the Internet side, delivered to the internal mail server;
//   outbound  into braskgate from the internal mail server, delivered to the smart host;
//   postfix   into a private Postfix instance (bench/postfix_relay.sh: a plain relay without
//             filters), relayed to its sink.
// braskgate runs on its ready default configuration (gateway/program/brask.ini, the inbound
// checks as the catalogue switches them on) with free ports. smtp-source always connects from
// 127.0.0.1, so the inbound gateway knows its internal mail server at 127.0.0.2 and the outbound
// one at 127.0.0.1. Counters: inbound_vs_sink, outbound_vs_sink, postfix_vs_sink (time over the
// sink's), postfix_over_inbound (Postfix's time over braskgate's inbound time: 1 or more means
// braskgate relays inbound mail at least as fast as Postfix) and arrived_per_sent.
// BM_GatewayPeakRss sends 2,000 messages in 100 parallel sessions into a fresh inbound braskgate
// and reports its peak resident memory (VmHWM) in KB.
#include "config/platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_gate_flow.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

// One road: smtp-source into port, then the wait until sink has taken target messages.
struct Road {
  int port;
  CountingSink* sink;
  const char* to;
  SteadyClock::duration time{};
  long target = 0;
};

double Seconds(const Road& road) {
  return std::chrono::duration<double>(road.time).count();
}

// Each iteration sends the next text along every road in turn with smtp-source (from
// alice@example.net) and waits for its sink; false, with the benchmark skipped, when messages
// did not arrive.
template <size_t N>
bool DriveRoads(benchmark::State& state, const Load& load, Road (&roads)[N]) {
  const std::string source = "LD_LIBRARY_PATH=" + load.tools + "/usr/lib/postfix " + load.tools +
                             "/usr/sbin/smtp-source -s " + std::to_string(kLoadSessions) + " -m " +
                             std::to_string(kLoadMessagesPerIteration) +
                             " -f alice@example.net -t ";
  size_t next = 0;
  for (auto _ : state) {
    const std::string& text = load.texts[next++ % load.texts.size()];
    bool arrived = true;
    for (Road& road : roads) {
      road.target += kLoadMessagesPerIteration;
      const auto start = SteadyClock::now();
      RunCommand(source + road.to + " -F " + text + " 127.0.0.1:" + std::to_string(road.port) +
                 " 2>&1");
      arrived = road.sink->WaitFor(road.target) && arrived;
      road.time += SteadyClock::now() - start;
    }
    if (!arrived) {
      state.SkipWithError("messages did not arrive at a sink");
      return false;
    }
  }
  return true;
}

void BM_MailFlow(benchmark::State& state) {
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  const std::string& tools = load.tools;
  const BenchFolder& folder = load.folder;
  CountingSink direct;
  CountingSink inside;
  CountingSink smart;
  CountingSink relayed;
  const int directPort = FreeLoopbackTcpPort();
  const int insidePort = FreeLoopbackTcpPort();
  const int smartPort = FreeLoopbackTcpPort();
  const int relayedPort = FreeLoopbackTcpPort();
  const int postfixPort = FreeLoopbackTcpPort();
  if (!direct.Start(tools, "127.0.0.1", directPort, folder.path / "direct.out") ||
      !inside.Start(tools, "127.0.0.2", insidePort, folder.path / "inside.out") ||
      !smart.Start(tools, "127.0.0.1", smartPort, folder.path / "smart.out") ||
      !relayed.Start(tools, "127.0.0.1", relayedPort, folder.path / "relayed.out")) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  Gate inbound;
  Gate outbound;
  const int inboundPort = FreeLoopbackTcpPort();
  const int outboundPort = FreeLoopbackTcpPort();
  if (!inbound.Start(folder.path / "inbound", inboundPort, "127.0.0.2", insidePort,
                     FreeLoopbackTcpPort()) ||
      !outbound.Start(folder.path / "outbound", outboundPort, "127.0.0.1", FreeLoopbackTcpPort(),
                      smartPort)) {
    state.SkipWithError("braskgate did not start");
    return;
  }
  const std::string relay = (folder.path / "postfix").string();
  const std::string relayScript = "bash " BRASK_BENCH_DIR "/postfix_relay.sh ";
  int status = -1;
  const std::string started =
      RunCommand(relayScript + "start " + relay + " " + std::to_string(postfixPort) + " " +
                     std::to_string(relayedPort) + " 2>&1",
                 &status);
  if (status != 0 || !WaitForGreetingOn("127.0.0.1", postfixPort)) {
    RunCommand(relayScript + "stop " + relay);
    state.SkipWithError(("the private Postfix did not start: " + started).c_str());
    return;
  }

  Road roads[] = {{directPort, &direct, "bob@internal.test"},
                  {inboundPort, &inside, "bob@internal.test"},
                  {outboundPort, &smart, "carol@example.org"},
                  {postfixPort, &relayed, "bob@internal.test"}};
  DriveRoads(state, load, roads);
  RunCommand(relayScript + "stop " + relay);
  const double sinkSeconds = Seconds(roads[0]);
  const double messages = static_cast<double>(state.iterations()) * kLoadMessagesPerIteration;
  if (sinkSeconds > 0 && messages > 0) {
    state.counters["sink_us_per_msg"] = sinkSeconds * 1e6 / messages;
    state.counters["inbound_us_per_msg"] = Seconds(roads[1]) * 1e6 / messages;
    state.counters["outbound_us_per_msg"] = Seconds(roads[2]) * 1e6 / messages;
    state.counters["postfix_us_per_msg"] = Seconds(roads[3]) * 1e6 / messages;
    state.counters["inbound_vs_sink"] = Seconds(roads[1]) / sinkSeconds;
    state.counters["outbound_vs_sink"] = Seconds(roads[2]) / sinkSeconds;
    state.counters["postfix_vs_sink"] = Seconds(roads[3]) / sinkSeconds;
    state.counters["postfix_over_inbound"] = Seconds(roads[3]) / Seconds(roads[1]);
    long least = direct.Count();
    for (const CountingSink* sink : {&inside, &smart, &relayed}) {
      least = std::min(least, sink->Count());
    }
    state.counters["arrived_per_sent"] = static_cast<double>(least) / messages;
  }
}

void BM_GatewayPeakRss(benchmark::State& state) {
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  CountingSink inside;
  Gate gate;
  int gatePort = 0;
  if (!StartInboundGate(state, load, inside, gate, gatePort)) {
    return;
  }
  constexpr int kParallel = 100;
  constexpr int kMessages = 2000;
  const std::string source = "LD_LIBRARY_PATH=" + load.tools + "/usr/lib/postfix " + load.tools +
                             "/usr/sbin/smtp-source -s " + std::to_string(kParallel) + " -m " +
                             std::to_string(kMessages) +
                             " -f alice@example.net -t bob@internal.test -F " + load.texts[0] +
                             " 127.0.0.1:" + std::to_string(gatePort) + " 2>&1";
  long target = 0;
  for (auto _ : state) {
    RunCommand(source);
    target += kMessages;
    if (!inside.WaitFor(target)) {
      state.SkipWithError("messages did not arrive at the sink");
      break;
    }
  }
  state.counters["peak_rss_kb"] = static_cast<double>(gate.PeakRssKb());
  state.counters["sessions"] = kParallel;
}

// Outbound mail with disclaimers and DKIM signing on (every message written anew and signed)
// against the same load through a gateway without outbound edits (plain copies), alternately in
// one run. Counters: plain_us_per_msg, edited_us_per_msg and edited_vs_plain_throughput (the plain
// time over the edited time: the edited gateway's share of the plain one's throughput), and each
// server's processor time per message (plain_cpu_us_per_msg, edited_cpu_us_per_msg). Every message
// that arrived is read afterwards: the edited ones carry the signature and the disclaimer, the
// plain ones neither.
void BM_OutboundEdits(benchmark::State& state) {
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  const std::filesystem::path& folder = load.folder.path;
  CountingSink plainSink;
  CountingSink editedSink;
  const int plainSinkPort = FreeLoopbackTcpPort();
  const int editedSinkPort = FreeLoopbackTcpPort();
  // Both sinks keep what they take (the same cost on both roads), so that the run shows that the
  // edited road's messages carry the signature and the disclaimer and the plain road's do not.
  if (!plainSink.Start(load.tools, "127.0.0.1", plainSinkPort, folder / "plain.out",
                       folder / "plain.msgs") ||
      !editedSink.Start(load.tools, "127.0.0.1", editedSinkPort, folder / "edited.out",
                        folder / "edited.msgs")) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  const std::filesystem::path disclaimer = folder / "disclaimer.txt";
  std::ofstream(disclaimer, std::ios::binary) << "-- \r\nExample Ltd, 1 Main Street\r\n";
  const std::string edits = "OutboundDisclaimer=*:*:" + disclaimer.string() +
                            "\r\nOutboundDKIMSign=*:*:" BRASK_BENCH_DIR
                            "/../tests/fixtures/mailformat/dkim_sign/key.pem:bench\r\n";
  Gate plain;
  Gate edited;
  const int plainPort = FreeLoopbackTcpPort();
  const int editedPort = FreeLoopbackTcpPort();
  if (!plain.Start(folder / "plain", plainPort, "127.0.0.1", FreeLoopbackTcpPort(),
                   plainSinkPort) ||
      !edited.Start(folder / "edited", editedPort, "127.0.0.1", FreeLoopbackTcpPort(),
                    editedSinkPort, edits)) {
    state.SkipWithError("braskgate did not start");
    return;
  }
  Road roads[] = {{plainPort, &plainSink, "carol@example.org"},
                  {editedPort, &editedSink, "carol@example.org"}};
  if (!DriveRoads(state, load, roads)) {
    return;
  }
  for (const auto& [name, signedRoad] :
       {std::pair{"plain.msgs", false}, std::pair{"edited.msgs", true}}) {
    long kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / name)) {
      const std::string text = ReadAll(entry.path());
      ++kept;
      if ((text.find("\nDKIM-Signature: ") != std::string::npos) != signedRoad ||
          (text.find("Example Ltd, 1 Main Street") != std::string::npos) != signedRoad) {
        state.SkipWithError(
            ("a message of the wrong kind arrived: " + entry.path().string()).c_str());
        return;
      }
    }
    if (kept != roads[signedRoad ? 1 : 0].target) {
      state.SkipWithError(
          ("the sink kept fewer messages than it took: " + std::string(name)).c_str());
      return;
    }
  }
  const double messages = static_cast<double>(state.iterations()) * kLoadMessagesPerIteration;
  if (messages > 0 && Seconds(roads[1]) > 0) {
    state.counters["plain_us_per_msg"] = Seconds(roads[0]) * 1e6 / messages;
    state.counters["edited_us_per_msg"] = Seconds(roads[1]) * 1e6 / messages;
    state.counters["edited_vs_plain_throughput"] = Seconds(roads[0]) / Seconds(roads[1]);
    // What the edits cost the server in processor time, whatever else bounds the throughput.
    state.counters["plain_cpu_us_per_msg"] = plain.CpuSeconds() * 1e6 / messages;
    state.counters["edited_cpu_us_per_msg"] = edited.CpuSeconds() * 1e6 / messages;
  }
}

BENCHMARK(BM_MailFlow)->Iterations(kLoadTexts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GatewayPeakRss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutboundEdits)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brask
