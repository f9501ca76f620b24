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

namespace brask {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 20;
constexpr int kMessagesPerIteration = 200;
constexpr int kTexts = 64;
constexpr size_t kMessageSize = 4096;

int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  socklen_t length = sizeof address;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  close(probe);
  return ntohs(address.sin_port);
}

// True when a connection to the port gets a greeting within a second.
bool Greets(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char buffer[4] = {};
    greeted = recv(fd, buffer, 3, MSG_WAITALL) == 3 && std::string(buffer, 3) == "220";
  }
  close(fd);
  return greeted;
}

bool WaitForGreeting(int port) {
  for (int i = 0; i < 600; ++i) {
    if (Greets(port)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  static_cast<void>(pclose(pipe));
  return out;
}

// The 64 message files: headers and about 4 KB of body lines that differ per text.
std::vector<std::string> WriteTexts(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (int i = 0; i < kTexts; ++i) {
    std::string text = "From: sender" + std::to_string(i) + "@ext.test\nTo: user" +
                       std::to_string(i % 7) + "@example.com\nSubject: message " +
                       std::to_string(i) + "\n\n";
    for (int line = 0; text.size() < kMessageSize; ++line) {
      text += "line " + std::to_string(line * (i + 3)) + " of text " + std::to_string(i) +
              (line % 5 == 0 ? "\n.leading dot\n" : " with some more words\n");
    }
    const std::filesystem::path path = folder / ("text" + std::to_string(i) + ".eml");
    std::ofstream(path, std::ios::binary) << text;
    paths.push_back(path.string());
  }
  return paths;
}

void BM_ReceiveIntoGateway(benchmark::State& state) {
  const std::string tools = Output("bash " BRASK_BENCH_DIR "/../scripts/postfix_tools.sh");
  if (tools.empty()) {
    state.SkipWithError("smtp-source and smtp-sink cannot be had (scripts/postfix_tools.sh)");
    return;
  }
  const std::string folder = tools.substr(0, tools.find('\n'));
  const std::string env = "LD_LIBRARY_PATH=" + folder + "/usr/lib/postfix ";
  char pattern[] = "/tmp/brask-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  const std::vector<std::string> texts = WriteTexts(home);

  const int gatePort = FreePort();
  std::ofstream(home / "brask.ini", std::ios::binary)
      << "Interval=1\r\nOutboundSMTPSendTyp=0\r\nSmartHost=127.0.0.1\r\nNameServer=127.0.0.1\r\n"
         "ExchHost=127.0.0.1\r\nExchOutboundPort="
      << FreePort()
      << "\r\nExchInboundDomain=example.com\r\nPostmaster=postmaster@example.com\r\n"
         "SMTPMainMachineName=mx.example.com\r\nReverseLookup=0\r\nInboundSMTPMaxConnections=0\r\n"
         "SMTPIPAddress=127.0.0.1\r\nSMTPInboundPort="
      << gatePort << "\r\n";
  setenv("BRASK_HOME", home.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread
  ChildProcess gate;
  ChildProcess sink;
  const int sinkPort = FreePort();
  const std::string sinkProgram = folder + "/usr/sbin/smtp-sink";
  setenv("LD_LIBRARY_PATH", (folder + "/usr/lib/postfix").c_str(), 1); // NOLINT
  if (StartChildProcessToFile({BRASK_GATE_PROGRAM}, (home / "stdout.txt").string(), gate) != 0 ||
      StartChildProcess(
          {sinkProgram, "-u", "nobody", "127.0.0.1:" + std::to_string(sinkPort), "100"}, false,
          sink) != 0 ||
      !WaitForGreeting(gatePort) || !WaitForGreeting(sinkPort)) {
    state.SkipWithError("braskgate or smtp-sink did not start");
  } else {
    const std::string source =
        env + folder + "/usr/sbin/smtp-source -s " + std::to_string(kSessions) + " -m " +
        std::to_string(kMessagesPerIteration) + " -f alice@ext.test -t bob@example.com -F ";
    Clock::duration gateTime{};
    Clock::duration sinkTime{};
    size_t next = 0;
    for (auto _ : state) {
      const std::string& text = texts[next++ % texts.size()];
      const auto start = Clock::now();
      Output(source + text + " 127.0.0.1:" + std::to_string(gatePort) + " 2>&1");
      const auto middle = Clock::now();
      Output(source + text + " 127.0.0.1:" + std::to_string(sinkPort) + " 2>&1");
      const auto end = Clock::now();
      gateTime += middle - start;
      sinkTime += end - middle;
    }
    const double gateSeconds = std::chrono::duration<double>(gateTime).count();
    const double sinkSeconds = std::chrono::duration<double>(sinkTime).count();
    const double messages = static_cast<double>(state.iterations()) * kMessagesPerIteration;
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

BENCHMARK(BM_ReceiveIntoGateway)->Iterations(kTexts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
