// bench-libs: config braskgate
// Inbound mail through braskgate on a few workloads, side by side with another build of it. Each
// workload (its arguments: message size in bytes, parallel sessions, and 1 for one connection per
// session that carries all its messages, 0 for a connection per message) sends a batch of
// messages with smtp-source into a braskgate that delivers them to an smtp-sink of its own, timed
// from the first connection until the sink has the last message. With "BRASK_BENCH_BASELINE"
// naming another braskgate program (an older build; "BRASK_BENCH_BASELINE_INI" its ready
// configuration, else this tree's; "BRASK_BENCH_PROGRAM" and "BRASK_BENCH_PROGRAM_INI" put another
// build in this one's place), every iteration sends the same batch into both, in turns
// (the order alternating), each in a program folder of its own, so that a loaded machine weighs
// on both alike. Counters: us_per_msg and cpu_us_per_msg (the server's own processor time after
// its start-up) of this build; with a baseline the same of it (baseline_...), over_baseline (this
// build's time over the baseline's, from the summed times: below 1 is faster), median_over_baseline
// (the median of the iterations' ratios) and cpu_over_baseline.
#include "config/platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_gate_flow.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

// One braskgate with its sink, and what its batches took.
struct Side {
  CountingSink sink;
  Gate gate;
  int port = 0;
  long target = 0;
  double seconds = 0;
};

bool StartSide(Side& side, const Load& load, const char* name, const std::string& program,
               const std::string& config) {
  const int sinkPort = FreeLoopbackTcpPort();
  side.port = FreeLoopbackTcpPort();
  return side.sink.Start(load.tools, "127.0.0.2", sinkPort,
                         load.folder.path / (std::string(name) + ".out")) &&
         side.gate.Start(load.folder.path / name, side.port, "127.0.0.2", sinkPort,
                         FreeLoopbackTcpPort(), "", program, config);
}

// Sends one batch into the side; false when the messages did not arrive.
bool SendBatch(Side& side, const std::string& source, int messages, double& secondsOut) {
  side.target += messages;
  const auto start = SteadyClock::now();
  RunCommand(source + " 127.0.0.1:" + std::to_string(side.port) + " 2>&1");
  const bool arrived = side.sink.WaitFor(side.target);
  secondsOut = std::chrono::duration<double>(SteadyClock::now() - start).count();
  side.seconds += secondsOut;
  return arrived;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): one thread
  return value != nullptr ? std::string(value) : std::string();
}

void BM_SessionFlow(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const auto sessions = static_cast<int>(state.range(1));
  const bool keepConnection = state.range(2) != 0;
  // About 5 MB a batch, at least 40 and at most 200 messages.
  const int messages =
      static_cast<int>(std::clamp<size_t>(5 * 1024 * 1024 / std::max<size_t>(size, 1), 40, 200));
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  std::filesystem::create_directories(load.folder.path / "texts");
  const std::vector<std::string> texts =
      WriteLoadTexts(load.folder.path / "texts", 8, size, "bob@internal.test");
  const std::string baselineProgram = Environment("BRASK_BENCH_BASELINE");
  std::string baselineConfig = Environment("BRASK_BENCH_BASELINE_INI");
  if (baselineConfig.empty()) {
    baselineConfig = BRASK_BENCH_DIR "/../gateway/program/brask.ini";
  }
  // "BRASK_BENCH_PROGRAM" puts another build in this build's place (two older builds compared).
  std::string program = Environment("BRASK_BENCH_PROGRAM");
  std::string config = Environment("BRASK_BENCH_PROGRAM_INI");
  if (program.empty()) {
    program = BRASK_GATE_PROGRAM;
  }
  if (config.empty()) {
    config = BRASK_BENCH_DIR "/../gateway/program/brask.ini";
  }
  Side current;
  Side baseline;
  if (!StartSide(current, load, "current", program, config) ||
      (!baselineProgram.empty() &&
       !StartSide(baseline, load, "baseline", baselineProgram, baselineConfig))) {
    state.SkipWithError("smtp-sink or braskgate did not start");
    return;
  }
  // The processor time of the start-up (the data files, the lists) is left out.
  const double currentCpuBefore = current.gate.CpuSeconds();
  const double baselineCpuBefore = baselineProgram.empty() ? 0 : baseline.gate.CpuSeconds();
  std::vector<double> ratios;
  size_t next = 0;
  for (auto _ : state) {
    const std::string source = "LD_LIBRARY_PATH=" + load.tools + "/usr/lib/postfix " + load.tools +
                               "/usr/sbin/smtp-source " + (keepConnection ? "-d " : "") + "-s " +
                               std::to_string(sessions) + " -m " + std::to_string(messages) +
                               " -f alice@example.net -t bob@internal.test -F " +
                               texts[next % texts.size()];
    double currentSeconds = 0;
    double baselineSeconds = 0;
    bool arrived = true;
    // The order alternates, so that neither side always runs after the other's disk writes.
    const bool baselineFirst = next++ % 2 == 1;
    if (!baselineProgram.empty() && baselineFirst) {
      arrived = SendBatch(baseline, source, messages, baselineSeconds);
    }
    arrived = SendBatch(current, source, messages, currentSeconds) && arrived;
    if (!baselineProgram.empty() && !baselineFirst) {
      arrived = SendBatch(baseline, source, messages, baselineSeconds) && arrived;
    }
    if (!arrived) {
      state.SkipWithError("messages did not arrive at a sink");
      return;
    }
    if (baselineSeconds > 0) {
      ratios.push_back(currentSeconds / baselineSeconds);
    }
  }
  const double sent = static_cast<double>(current.target);
  if (sent <= 0) {
    return;
  }
  const double currentCpu = current.gate.CpuSeconds() - currentCpuBefore;
  state.counters["messages_per_batch"] = messages;
  state.counters["us_per_msg"] = current.seconds * 1e6 / sent;
  state.counters["cpu_us_per_msg"] = currentCpu * 1e6 / sent;
  if (!ratios.empty() && baseline.seconds > 0) {
    const double baselineCpu = baseline.gate.CpuSeconds() - baselineCpuBefore;
    std::sort(ratios.begin(), ratios.end());
    state.counters["baseline_us_per_msg"] = baseline.seconds * 1e6 / sent;
    state.counters["baseline_cpu_us_per_msg"] = baselineCpu * 1e6 / sent;
    state.counters["over_baseline"] = current.seconds / baseline.seconds;
    state.counters["median_over_baseline"] = ratios[ratios.size() / 2];
    if (baselineCpu > 0) {
      state.counters["cpu_over_baseline"] = currentCpu / baselineCpu;
    }
  }
}

// Size, sessions, one connection per session: a connection per message from one client (the
// case a per-message file cost shows in most), the same over one connection, larger messages,
// and many sessions at once.
BENCHMARK(BM_SessionFlow)
    ->Args({4096, 1, 0})
    ->Args({4096, 1, 1})
    ->Args({102400, 1, 0})
    ->Args({1048576, 4, 0})
    ->Args({4096, 20, 0})
    ->Iterations(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace brask
