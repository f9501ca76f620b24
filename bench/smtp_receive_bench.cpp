// bench-libs: config braskgate
// Receiving mail, as a ratio in one run: smtp-source (the postfix load tool, fetched by
// scripts/postfix_tools.sh) sends 20 sessions at once of 4 KB messages into braskgate, which
// takes each message through its listener, session, policy, spool, control file and hand-off
// (its processing workers run beside it), and then the same messages into smtp-sink, which
// accepts and drops them. Each iteration sends one of 64 different texts. The counter
// gate_vs_sink is braskgate's time over smtp-sink's: what receiving with every safety step costs
// against a server that only reads; stored_per_sent (1 when every message was taken) guards the
// measurement against refusals.
#include "config/platform/child_process.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_smtp_load.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

using Clock = std::chrono::steady_clock;

void BM_ReceiveIntoGateway(benchmark::State& state) {
  const std::string folder = LoadToolsFolder(state);
  if (folder.empty()) {
    return;
  }
  const std::string env = "LD_LIBRARY_PATH=" + folder + "/usr/lib/postfix ";
  char pattern[] = "/tmp/brask-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  const std::vector<std::string> texts =
      WriteLoadTexts(home, kLoadTexts, kLoadMessageSize, "bob@example.com");

  const int gatePort = FreeLoopbackTcpPort();
  std::ofstream(home / "brask.ini", std::ios::binary)
      << "Interval=1\r\nOutboundSMTPSendTyp=0\r\nSmartHost=127.0.0.1\r\nNameServer=127.0.0.1\r\n"
         "ExchHost=127.0.0.1\r\nExchOutboundPort="
      << FreeLoopbackTcpPort()
      << "\r\nExchInboundDomain=example.com\r\nPostmaster=postmaster@example.com\r\n"
         "SMTPMainMachineName=mx.example.com\r\nReverseLookup=0\r\nInboundSMTPMaxConnections=0\r\n"
         "SMTPIPAddress=127.0.0.1\r\nSMTPInboundPort="
      << gatePort << "\r\n";
  setenv("BRASK_HOME", home.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread
  ChildProcess gate;
  ChildProcess sink;
  const int sinkPort = FreeLoopbackTcpPort();
  const std::string sinkProgram = folder + "/usr/sbin/smtp-sink";
  setenv("LD_LIBRARY_PATH", (folder + "/usr/lib/postfix").c_str(), 1); // NOLINT
  if (StartChildProcessToFile({BRASK_GATE_PROGRAM}, (home / "stdout.txt").string(), gate) != 0 ||
      StartChildProcess(
          {sinkProgram, "-u", "nobody", "127.0.0.1:" + std::to_string(sinkPort), "100"}, false,
          sink) != 0 ||
      !WaitForGreetingOn("127.0.0.1", gatePort) || !WaitForGreetingOn("127.0.0.1", sinkPort)) {
    state.SkipWithError("braskgate or smtp-sink did not start");
  } else {
    const std::string source =
        env + folder + "/usr/sbin/smtp-source -s " + std::to_string(kLoadSessions) + " -m " +
        std::to_string(kLoadMessagesPerIteration) + " -f alice@ext.test -t bob@example.com -F ";
    Clock::duration gateTime{};
    Clock::duration sinkTime{};
    size_t next = 0;
    for (auto _ : state) {
      const std::string& text = texts[next++ % texts.size()];
      const auto start = Clock::now();
      RunCommand(source + text + " 127.0.0.1:" + std::to_string(gatePort) + " 2>&1");
      const auto middle = Clock::now();
      RunCommand(source + text + " 127.0.0.1:" + std::to_string(sinkPort) + " 2>&1");
      const auto end = Clock::now();
      gateTime += middle - start;
      sinkTime += end - middle;
    }
    const double gateSeconds = std::chrono::duration<double>(gateTime).count();
    const double sinkSeconds = std::chrono::duration<double>(sinkTime).count();
    const double messages = static_cast<double>(state.iterations()) * kLoadMessagesPerIteration;
    state.counters["gate_us_per_msg"] = gateSeconds * 1e6 / messages;
    state.counters["sink_us_per_msg"] = sinkSeconds * 1e6 / messages;
    state.counters["gate_vs_sink"] = sinkSeconds > 0 ? gateSeconds / sinkSeconds : 0;
    // Every message sent must have been taken: the spool holds one message file for each.
    size_t stored = 0;
    for (const char* spool : {"MSG-IN", "MSG-OUT"}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(home / spool, error)) {
        stored += entry.path().extension() == ".TXT" ? 1 : 0;
      }
    }
    state.counters["stored_per_sent"] = static_cast<double>(stored) / messages;
  }
  KillChildProcess(gate);
  KillChildProcess(sink);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

BENCHMARK(BM_ReceiveIntoGateway)->Iterations(kLoadTexts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
