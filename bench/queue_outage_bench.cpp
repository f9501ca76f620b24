// bench-libs: config braskgate
// A long outage of the internal mail server, with the real braskgate on its ready default
// configuration. The internal server's port is closed; QUEUED messages wait in "MSG-OUT" (copies
// of one message the gateway queued itself, tests/integration/queued_copies.h); braskgate is
// started on them under `strace -f -c` (only the calls below are stopped: --seccomp-bpf), new mail
// comes in at RATE messages a second for SECONDS seconds (one message per connection from
// 127.0.0.1, four senders), then braskgate is stopped with SIGTERM. The same load then runs
// against a fresh braskgate whose internal server is up and whose queue is empty: the reference
// of the processor time a new message costs. Last, the internal server (an smtp-sink that keeps
// every message) opens, braskgate starts again on the outage's queue, and every message must
// arrive exactly once.
//
// Counters (per minute: over the outage's SECONDS):
//   greeting_s        from the start of braskgate on the QUEUED messages to its first greeting
//   read_queue_s      the reference: opening and reading every file of that queue (control
//                     files and message files, as they lie in the page cache), in this process
//   greeting_vs_read  greeting_s over read_queue_s
//   stop_s            from SIGTERM to the end of the process, with the queue then held
//   msg_in_max        the most message files in "MSG-IN" at once (sampled twice a second)
//   new_per_min       new messages accepted
//   attempts          connection attempts to the internal server ("Connecting with Exchange at")
//   syncs_per_min     fsync, fdatasync and syncfs calls; renames_per_min: rename, renameat(2)
//   syncs_per_attempt, renames_per_attempt: the same per connection attempt
//   cpu_ms_per_new    braskgate's processor time (user and system) over the outage, per new
//                     message; up_...: the same figures of the run with the server up
//   cpu_vs_up         cpu_ms_per_new over up_cpu_ms_per_new
//   reopen_greeting_s the start on the whole queue (QUEUED and the new mail) for the delivery
//   first_delivery_s  from that greeting to the first message the internal server takes (the
//                     queue waits out the retry delay of its last failed attempt)
//   delivery_s        from that greeting to the last message
//   missing, doubled  messages (by Message-ID) not delivered, or delivered more than once
// Settings from the environment: BRASK_OUTAGE_QUEUED (50000), BRASK_OUTAGE_RATE (20),
// BRASK_OUTAGE_SECONDS (300), BRASK_OUTAGE_RETRY (the retry delay "ExchOutboundNormalNextTry",
// 300), BRASK_OUTAGE_REFERENCE (another braskgate, such as an older build: its outage run is
// made on the same queue and reported as ref_..., with its program folder's ready configuration
// BRASK_OUTAGE_REFERENCE_CONFIG, default this build's).
#include "config/platform/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_gate_flow.h"
#include "tests/integration/queued_copies.h"
#include "tests/integration/smtp_line_client.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
  return value == nullptr || *value == '\0' ? fallback : std::strtol(value, nullptr, 10);
}

std::string TextSetting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
  return value == nullptr || *value == '\0' ? fallback : std::string(value);
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A message of about 2 KB for bob@internal.test under the Message-ID <id@example.net>.
std::string MessageText(const std::string& id) {
  std::string text =
      "From: Alice <alice@example.net>\r\nTo: Bob <bob@internal.test>\r\nSubject: " + id +
      "\r\nMessage-ID: <" + id + "@example.net>\r\n\r\n";
  for (int line = 0; text.size() < 2048; ++line) {
    text += "line " + std::to_string(line) + " of the message that waits for the server\r\n";
  }
  return text;
}

// Sends one message; true when it was answered 250.
bool SendOne(int port, const std::string& id) {
  SmtpLineClient client;
  if (!client.Connect(port, "127.0.0.1") || client.Reply() != 220 ||
      client.Command("EHLO client.test") != 250 ||
      client.Command("MAIL FROM:<alice@example.net>") != 250 ||
      client.Command("RCPT TO:<bob@internal.test>") != 250 || client.Command("DATA") != 354) {
    return false;
  }
  const bool taken = client.Command(MessageText(id) + ".") == 250;
  static_cast<void>(client.Command("QUIT"));
  return taken;
}

std::string NewId(long number) {
  std::string digits = std::to_string(number);
  return "n" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

// "brask.ini" for a run: the ready configuration with the ports and the internal server's
// address (127.0.0.2) replaced, and the extra settings at its end.
void WriteConfig(const fs::path& home, const std::string& defaultConfig, int port, int internalPort,
                 const std::string& extra) {
  fs::create_directories(home);
  std::ofstream(home / "brask.ini", std::ios::binary)
      << GateConfigText(defaultConfig, port, "127.0.0.2", internalPort, FreeLoopbackTcpPort())
      << extra;
}

// braskgate, under strace when traceOut is given (the counts of the calls that stand for disk
// work: syncs and renames), in its program folder.
class OutageGate {
public:
  OutageGate() = default;
  OutageGate(const OutageGate&) = delete;
  OutageGate& operator=(const OutageGate&) = delete;

  ~OutageGate() { KillChildProcess(child_); }

  // Starts it and waits up to 15 minutes for its greeting; the time that took in greetingOut.
  bool Start(const fs::path& home, const std::string& program, int port,
             const std::string& traceOut, double& greetingOut) {
    setenv("BRASK_HOME", home.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no other thread
    std::vector<std::string> argv = {program};
    if (!traceOut.empty()) {
      argv = {"/usr/bin/strace",
              "-f",
              "--seccomp-bpf",
              "-c",
              "-o",
              traceOut,
              "-e",
              "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2",
              program};
    }
    const auto start = SteadyClock::now();
    if (StartChildProcessToFile(argv, (home / "stdout.txt").string(), child_) != 0) {
      return false;
    }
    traced_ = !traceOut.empty();
    while (!GreetsOn("127.0.0.1", port)) {
      if (SecondsSince(start) > 900) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    greetingOut = SecondsSince(start);
    return true;
  }

  // The server's own process: strace's child when traced.
  int ServerPid() {
    if (!traced_) {
      return child_.pid;
    }
    if (serverPid_ <= 0) {
      std::istringstream children(ReadAll("/proc/" + std::to_string(child_.pid) + "/task/" +
                                          std::to_string(child_.pid) + "/children"));
      children >> serverPid_;
    }
    return serverPid_;
  }

  double CpuSeconds() { return ProcessCpuSeconds(ServerPid()); }

  // SIGTERM; the seconds until the server's process has ended (and strace has written its
  // counts); -1 after 15 minutes.
  double Stop() {
    const int pid = ServerPid();
    const auto start = SteadyClock::now();
    kill(pid, SIGTERM);
    uint32_t code = 0;
    // Untraced, the server is the child to reap; traced, strace reaps it and ends after it.
    while (traced_ ? kill(pid, 0) == 0 : !WaitChildProcess(child_, 10, code)) {
      if (SecondsSince(start) > 900) {
        return -1;
      }
      if (traced_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const double seconds = SecondsSince(start);
    while (traced_ && !WaitChildProcess(child_, 100, code)) {
    }
    child_.pid = -1;
    return seconds;
  }

private:
  ChildProcess child_;
  bool traced_ = false;
  int serverPid_ = 0;
};

// The calls counted in strace's table: syncs and renames.
void ReadTrace(const std::string& path, double& syncsOut, double& renamesOut) {
  syncsOut = 0;
  renamesOut = 0;
  std::istringstream lines(ReadAll(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
      words.push_back(word);
    }
    // "% time seconds usecs/call calls [errors] syscall"
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) {
      continue;
    }
    const std::string& name = words.back();
    const double calls = std::strtod(words[3].c_str(), nullptr);
    if (name == "fsync" || name == "fdatasync" || name == "syncfs") {
      syncsOut += calls;
    } else if (name.rfind("rename", 0) == 0) {
      renamesOut += calls;
    }
  }
}

size_t CountFiles(const fs::path& folder, const char* extension) {
  size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    count += entry.path().extension() == extension ? 1 : 0;
  }
  return count;
}

// The seconds it takes to open and read every file of folder.
double ReadFolderSeconds(const fs::path& folder) {
  const auto start = SteadyClock::now();
  size_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    bytes += ReadAll(entry.path()).size();
  }
  benchmark::DoNotOptimize(bytes);
  return SecondsSince(start);
}

size_t CountInLog(const fs::path& home, const std::string& text) {
  const std::string log = ReadAll(home / "KQ.LOG");
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

// What one run under load measured.
struct OutageFigures {
  double greeting = 0;
  double stop = 0;
  size_t msgInMost = 0;
  long accepted = 0;
  long refused = 0;
  size_t attempts = 0;
  double syncs = 0;
  double renames = 0;
  double cpu = 0;
};

// A run: braskgate on home (its queue made already) under strace, the load for `seconds`, then
// the stop. internalUp: the smtp-sink that stands for the internal server listens meanwhile.
bool RunUnderLoad(const fs::path& home, const std::string& program, int port, long rate,
                  long seconds, long firstId, OutageFigures& out) {
  OutageGate gate;
  const std::string trace = (home / "strace.txt").string();
  if (!gate.Start(home, program, port, trace, out.greeting)) {
    return false;
  }
  const size_t attemptsBefore = CountInLog(home, "Connecting with Exchange at");
  const double cpuBefore = gate.CpuSeconds();
  std::atomic<long> accepted{0};
  std::atomic<long> refused{0};
  const auto start = SteadyClock::now();
  const long total = rate * seconds;
  constexpr int kSenders = 4;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&, sender] {
      for (long i = sender; i < total; i += kSenders) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate));
        (SendOne(port, NewId(firstId + i)) ? accepted : refused).fetch_add(1);
      }
    });
  }
  while (SecondsSince(start) < static_cast<double>(seconds)) {
    out.msgInMost = std::max(out.msgInMost, CountFiles(home / "MSG-IN", ".TXT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
  out.cpu = gate.CpuSeconds() - cpuBefore;
  out.accepted = accepted.load();
  out.refused = refused.load();
  out.attempts = CountInLog(home, "Connecting with Exchange at") - attemptsBefore;
  out.stop = gate.Stop();
  ReadTrace(trace, out.syncs, out.renames);
  return out.stop >= 0;
}

// The Message-IDs of the messages in the sink's dump folder, each with its count.
std::map<std::string, int> DeliveredIds(const fs::path& dump) {
  std::map<std::string, int> ids;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dump, ignored)) {
    const std::string text = ReadAll(entry.path());
    const size_t at = text.find("Message-ID: <");
    if (at != std::string::npos) {
      const size_t end = text.find('@', at);
      ++ids[text.substr(at + 13, end - at - 13)];
    }
  }
  return ids;
}

void Report(benchmark::State& state, const std::string& prefix, const OutageFigures& figures,
            long seconds) {
  const double minutes = static_cast<double>(seconds) / 60.0;
  const double attempts = std::max<double>(1.0, static_cast<double>(figures.attempts));
  state.counters[prefix + "greeting_s"] = figures.greeting;
  state.counters[prefix + "stop_s"] = figures.stop;
  state.counters[prefix + "msg_in_max"] = static_cast<double>(figures.msgInMost);
  state.counters[prefix + "new_per_min"] = static_cast<double>(figures.accepted) / minutes;
  state.counters[prefix + "refused"] = static_cast<double>(figures.refused);
  state.counters[prefix + "attempts"] = static_cast<double>(figures.attempts);
  state.counters[prefix + "syncs_per_min"] = figures.syncs / minutes;
  state.counters[prefix + "renames_per_min"] = figures.renames / minutes;
  state.counters[prefix + "syncs_per_attempt"] = figures.syncs / attempts;
  state.counters[prefix + "renames_per_attempt"] = figures.renames / attempts;
  state.counters[prefix + "cpu_ms_per_new"] =
      1000.0 * figures.cpu / static_cast<double>(std::max<long>(1, figures.accepted));
}

void BM_QueueOutage(benchmark::State& state) {
  const long queued = Setting("BRASK_OUTAGE_QUEUED", 50000);
  const long rate = Setting("BRASK_OUTAGE_RATE", 20);
  const long seconds = Setting("BRASK_OUTAGE_SECONDS", 300);
  const long retry = Setting("BRASK_OUTAGE_RETRY", 300);
  const std::string defaultConfig = BRASK_BENCH_DIR "/../gateway/program/brask.ini";
  const std::string reference = TextSetting("BRASK_OUTAGE_REFERENCE", "");
  const std::string referenceConfig = TextSetting("BRASK_OUTAGE_REFERENCE_CONFIG", defaultConfig);
  const std::string tools = LoadToolsFolder(state);
  if (tools.empty()) {
    return;
  }
  for (auto _ : state) {
    BenchFolder folder;
    const int internalPort = FreeLoopbackTcpPort();
    // The template: one message queued by braskgate while the internal server is closed, left
    // once its failed attempt is in its control file (a short retry delay writes it soon).
    const fs::path templateHome = folder.path / "template";
    {
      const int port = FreeLoopbackTcpPort();
      WriteConfig(templateHome, defaultConfig, port, internalPort,
                  "ExchOutboundNormalNextTry=2\r\n");
      OutageGate gate;
      double greeting = 0;
      if (!gate.Start(templateHome, BRASK_GATE_PROGRAM, port, "", greeting) ||
          !SendOne(port, "q00000")) {
        state.SkipWithError("the template message was not queued");
        return;
      }
      const auto start = SteadyClock::now();
      for (;;) {
        bool failed = false;
        for (const auto& entry : fs::directory_iterator(templateHome / "MSG-OUT")) {
          const std::vector<std::string> lines = ControlFileLines(ReadAll(entry.path()));
          failed = failed || (entry.path().extension() == ".ONX" && lines.size() > 34 &&
                              std::atol(lines[33].c_str()) >= 1);
        }
        if (failed) {
          break;
        }
        if (SecondsSince(start) > 120) {
          state.SkipWithError("the template message's attempt was not written");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      static_cast<void>(gate.Stop());
    }
    std::string templateName;
    for (const auto& entry : fs::directory_iterator(templateHome / "MSG-OUT")) {
      if (entry.path().extension() == ".ONX") {
        templateName = entry.path().stem().string();
      }
    }
    // The queue of a run: the template and its copies.
    const auto makeQueue = [&](const fs::path& home) {
      fs::create_directories(home / "MSG-OUT");
      for (const char* extension : {".TXT", ".ONX"}) {
        fs::copy_file(templateHome / "MSG-OUT" / (templateName + extension),
                      home / "MSG-OUT" / (templateName + extension));
      }
      const bool made =
          MakeQueuedCopies(home / "MSG-OUT", templateName, static_cast<int>(queued - 1),
                           [](int) { return uint32_t{0}; });
      sync();
      return made;
    };
    const std::string retrySetting = "ExchOutboundNormalNextTry=" + std::to_string(retry) + "\r\n";

    // An outage run of program on its own copy of the queue, in folder/name on port.
    // The time it takes to read the queue is measured before the start, on the same files.
    const auto outageRun = [&](const char* name, const std::string& program,
                               const std::string& config, int runPort, OutageFigures& out,
                               double& readingOut) {
      const fs::path runHome = folder.path / name;
      WriteConfig(runHome, config, runPort, internalPort, retrySetting);
      if (!makeQueue(runHome)) {
        return false;
      }
      readingOut = ReadFolderSeconds(runHome / "MSG-OUT");
      return RunUnderLoad(runHome, program, runPort, rate, seconds, 1, out);
    };

    // The outage.
    const fs::path home = folder.path / "outage";
    const int port = FreeLoopbackTcpPort();
    OutageFigures outage;
    double reading = 0;
    if (!outageRun("outage", BRASK_GATE_PROGRAM, defaultConfig, port, outage, reading)) {
      state.SkipWithError("the outage run failed");
      return;
    }
    Report(state, "", outage, seconds);
    state.counters["read_queue_s"] = reading;
    state.counters["greeting_vs_read"] = outage.greeting / std::max(reading, 1e-9);

    // The reference: the same load with the internal server up and no queue.
    {
      const fs::path upHome = folder.path / "up";
      const int upPort = FreeLoopbackTcpPort();
      const int upInternal = FreeLoopbackTcpPort();
      WriteConfig(upHome, defaultConfig, upPort, upInternal, retrySetting);
      CountingSink inside;
      OutageFigures up;
      if (!inside.Start(tools, "127.0.0.2", upInternal, folder.path / "up-inside.out") ||
          !RunUnderLoad(upHome, BRASK_GATE_PROGRAM, upPort, rate, seconds, 1, up)) {
        state.SkipWithError("the run with the internal server up failed");
        return;
      }
      Report(state, "up_", up, seconds);
      state.counters["cpu_vs_up"] =
          state.counters["cpu_ms_per_new"] /
          std::max(1e-9, static_cast<double>(state.counters["up_cpu_ms_per_new"]));
    }

    // Another build on the same queue, as the reference of the disk work.
    OutageFigures before;
    if (!reference.empty()) {
      double referenceReading = 0;
      if (!outageRun("reference", reference, referenceConfig, FreeLoopbackTcpPort(), before,
                     referenceReading)) {
        state.SkipWithError("the reference build's run failed");
        return;
      }
      Report(state, "ref_", before, seconds);
    }

    // The internal server opens: every message of the outage arrives once.
    CountingSink inside;
    if (!inside.Start(tools, "127.0.0.2", internalPort, folder.path / "inside.out",
                      folder.path / "dump")) {
      state.SkipWithError("smtp-sink did not start");
      return;
    }
    OutageGate gate;
    double greeting = 0;
    if (!gate.Start(home, BRASK_GATE_PROGRAM, port, "", greeting)) {
      state.SkipWithError("braskgate did not start again");
      return;
    }
    const auto reopened = SteadyClock::now();
    const long want = queued + outage.accepted;
    double first = -1;
    while (inside.Count() < want && SecondsSince(reopened) < static_cast<double>(retry + 1800)) {
      if (first < 0 && inside.Count() > 0) {
        first = SecondsSince(reopened);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double delivery = SecondsSince(reopened);
    static_cast<void>(gate.Stop());
    const std::map<std::string, int> ids = DeliveredIds(folder.path / "dump");
    long missing = 0;
    long doubled = 0;
    const auto check = [&](const std::string& id) {
      const auto found = ids.find(id);
      missing += found == ids.end() ? 1 : 0;
      doubled += found != ids.end() && found->second > 1 ? 1 : 0;
    };
    check("q00000");
    for (int number = 1; number < queued; ++number) {
      check(QueuedCopyId(number));
    }
    // The new messages accepted are the first ones by number, give or take one refused.
    long newDelivered = 0;
    for (const auto& [id, count] : ids) {
      newDelivered += id[0] == 'n' ? 1 : 0;
      doubled += id[0] == 'n' && count > 1 ? 1 : 0;
    }
    missing += std::max<long>(0, outage.accepted - newDelivered);
    state.counters["reopen_greeting_s"] = greeting;
    state.counters["first_delivery_s"] = first;
    state.counters["delivery_s"] = delivery;
    state.counters["missing"] = static_cast<double>(missing);
    state.counters["doubled"] = static_cast<double>(doubled);
    state.counters["queued"] = static_cast<double>(queued);
  }
}

BENCHMARK(BM_QueueOutage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace brask
