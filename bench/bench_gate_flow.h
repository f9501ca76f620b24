// The pieces of the benchmarks that send mail through a running braskgate: an smtp-sink that
// counts what it takes, braskgate in a program folder of its own on its ready default
// configuration with free ports and extra settings, a temporary folder, and the load (the tools
// and the 64 texts).
#pragma once

#include "config/platform/child_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_smtp_load.h"
#include "tests/net/peer_program.h"

namespace brask {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kArrivalWait = std::chrono::seconds(120);

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ready configuration at defaultConfig with the server's port, the internal server's address
// and port and the smart host's port replaced.
inline std::string GateConfigText(const std::string& defaultConfig, int port,
                                  const char* internalHost, int internalPort, int smartPort) {
  std::istringstream lines(ReadAll(defaultConfig));
  std::string config;
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('='));
    if (name == "SMTPInboundPort") {
      line = name + "=" + std::to_string(port) + "\r";
    } else if (name == "ExchOutboundPort") {
      line = name + "=" + std::to_string(internalPort) + "\r";
    } else if (name == "SmartHostPort") {
      line = name + "=" + std::to_string(smartPort) + "\r";
    } else if (name == "ExchHost") {
      line = name + "=" + internalHost + "\r";
    }
    config += line + "\n";
  }
  return config;
}

// The processor time a process has used so far (user and system, "/proc/<pid>/stat"), in
// seconds; 0 when unknown.
inline double ProcessCpuSeconds(int pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')'); // the program name may hold blanks
  if (end == std::string::npos) {
    return 0;
  }
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 to 13 come first; 14 and 15 are the user and system time in clock ticks.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) {
      ticks += std::strtod(field.c_str(), nullptr);
    }
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// An smtp-sink that counts what it takes: with -c it writes "mesg=N" after every message into
// its output file.
class CountingSink {
public:
  CountingSink() = default;
  CountingSink(const CountingSink&) = delete;
  CountingSink& operator=(const CountingSink&) = delete;

  ~CountingSink() { KillChildProcess(child_); }

  // With a dump folder the sink also writes every message it takes into a file there.
  bool Start(const std::string& tools, const char* address, int port,
             const std::filesystem::path& output, const std::filesystem::path& dump = {}) {
    output_ = output;
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "LD_LIBRARY_PATH=" + tools + "/usr/lib/postfix",
                                     tools + "/usr/sbin/smtp-sink",
                                     "-c",
                                     "-u",
                                     "nobody"};
    if (!dump.empty()) {
      std::filesystem::create_directories(dump);
      std::filesystem::permissions(dump, std::filesystem::perms::all);
      argv.insert(argv.end(), {"-d", dump.string() + "/"});
    }
    argv.insert(argv.end(), {std::string(address) + ":" + std::to_string(port), "256"});
    return StartChildProcessToFile(argv, output.string(), child_) == 0 &&
           WaitForGreetingOn(address, port);
  }

  // Messages taken so far (WaitForGreetingOn's probes take none).
  long Count() const {
    std::ifstream in(output_, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(size > 64 ? size - 64 : 0);
    std::string tail(64, '\0');
    in.read(tail.data(), 64);
    tail.resize(static_cast<size_t>(in.gcount()));
    const size_t at = tail.rfind("mesg=");
    return at == std::string::npos ? 0 : std::strtol(tail.c_str() + at + 5, nullptr, 10);
  }

  // Waits until the count reaches target; false after kArrivalWait.
  bool WaitFor(long target) const {
    const auto deadline = SteadyClock::now() + kArrivalWait;
    while (Count() < target) {
      if (SteadyClock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

private:
  ChildProcess child_;
  std::filesystem::path output_;
};

// braskgate in a program folder of its own on the default configuration with the given ports.
class Gate {
public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  ~Gate() { KillChildProcess(child_); }

  // extra: settings added at the end of the configuration (CR LF lines). program and
  // defaultConfig: the server program and the ready configuration it starts from (another build
  // of braskgate with its own, for a comparison).
  bool Start(const std::filesystem::path& home, int port, const char* internalHost,
             int internalPort, int smartPort, const std::string& extra = "",
             const std::string& program = BRASK_GATE_PROGRAM,
             const std::string& defaultConfig = BRASK_BENCH_DIR "/../gateway/program/brask.ini") {
    std::filesystem::create_directories(home);
    std::ofstream(home / "brask.ini", std::ios::binary)
        << GateConfigText(defaultConfig, port, internalHost, internalPort, smartPort) << extra;
    setenv("BRASK_HOME", home.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread
    return StartChildProcessToFile({program}, (home / "stdout.txt").string(), child_) == 0 &&
           WaitForGreetingOn("127.0.0.1", port);
  }

  // The peak resident memory in KB ("VmHWM" of /proc/<pid>/status); 0 when unknown.
  long PeakRssKb() const {
    std::istringstream status(ReadAll("/proc/" + std::to_string(child_.pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) {
        return std::strtol(line.c_str() + 6, nullptr, 10);
      }
    }
    return 0;
  }

  // The processor time the server has used so far, in seconds (ProcessCpuSeconds).
  double CpuSeconds() const { return ProcessCpuSeconds(child_.pid); }

private:
  ChildProcess child_;
};

// A temporary folder removed with the object.
struct BenchFolder {
  std::filesystem::path path;

  BenchFolder() {
    char pattern[] = "/tmp/brask-flow-XXXXXX";
    path = mkdtemp(pattern);
    // The sinks run as "nobody" and write their counts below it.
    std::filesystem::permissions(path, std::filesystem::perms::all);
  }

  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The load tools and the 64 texts in a fresh folder.
struct Load {
  std::string tools;
  BenchFolder folder;
  std::vector<std::string> texts;

  // False, with the benchmark skipped, without the tools.
  bool Prepare(benchmark::State& state) {
    tools = LoadToolsFolder(state);
    texts = WriteLoadTexts(folder.path, kLoadTexts, kLoadMessageSize, "bob@internal.test");
    return !tools.empty();
  }
};

// An smtp-sink at 127.0.0.2 as the internal mail server and a braskgate in the load's folder
// that delivers inbound mail to it; the gate's port in gatePortOut. False, with the benchmark
// skipped, when either does not start.
inline bool StartInboundGate(benchmark::State& state, const Load& load, CountingSink& inside,
                             Gate& gate, int& gatePortOut) {
  const int insidePort = FreeLoopbackTcpPort();
  gatePortOut = FreeLoopbackTcpPort();
  if (!inside.Start(load.tools, "127.0.0.2", insidePort, load.folder.path / "inside.out") ||
      !gate.Start(load.folder.path / "gate", gatePortOut, "127.0.0.2", insidePort,
                  FreeLoopbackTcpPort())) {
    state.SkipWithError("smtp-sink or braskgate did not start");
    return false;
  }
  return true;
}

} // namespace brask
