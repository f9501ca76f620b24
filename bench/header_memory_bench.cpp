// bench-libs: config mailformat braskgate
// What hostile header blocks cost the gateway. BM_HeaderPeakRss sends one message from an outside
// address (127.0.1.2) into a fresh braskgate on its ready default configuration and reports the
// server's peak resident memory (VmHWM) once the message was refused, or delivered to the
// internal mail server (an smtp-sink) after its processing, beside the same for a plain message of
// the same size. Shapes: "folded" (one field folded over 1,100 lines, then short fields), "fields"
// (short fields only, no body) and "plain" (a few fields and body lines); sizes 1.3 MB, 5.4 MB
// and 20 MB. Counters: peak_rss_mb, size_mb, accepted (1 when the end of the data was answered
// 250); the label holds the reply to the data. The two hostile shapes are refused at the end of
// the data (their header blocks pass the 1 MB bound) and must stay below 100 MB each.
// BM_ParseHeaderFields parses header-only messages in this process: 10,000 short fields (the most
// a message may carry), alone and after a field folded over 1,100 lines, and the 1.3 MB shape
// (100,000 fields after the folded one); it reports the parse time per field (per_field, in
// seconds) and this process's peak resident memory (peak_rss_mb), which stays small however many
// fields follow the folded one.
#include "config/app_context.h"
#include "config/platform/child_process.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_gate_flow.h"
#include "tests/mailformat/hostile_messages.h"

namespace brask {
namespace {

enum Shape { kFolded, kFields, kPlain };

const char* const kShapeNames[] = {"folded", "fields", "plain"};
constexpr size_t kSizes[] = {1300000, 5400000, 20000000};

// A message of the shape with about size bytes (line ends CR LF, no line beginning with a dot).
std::string ShapedMessage(Shape shape, size_t size) {
  if (shape != kPlain) {
    const int folded = shape == kFolded ? 1100 : 1;
    // The count of short fields from a first guess, then scaled to the size it gave.
    int count = static_cast<int>(size / 12);
    const size_t guessed = FoldedFieldThenFields(folded, count, "").size();
    count = static_cast<int>(static_cast<double>(count) * static_cast<double>(size) /
                             static_cast<double>(guessed));
    return FoldedFieldThenFields(folded, count, "");
  }
  std::string text = "From: alice@ext.test\r\nTo: bob@internal.test\r\nSubject: plain\r\n\r\n";
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + " of a plain message with words enough to fill it\r\n";
  }
  return text;
}

// A minimal SMTP client from a source address: one message, the reply to its data.
class Sender {
public:
  Sender(const char* source, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }

  ~Sender() { close(fd_); }

  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // The reply to the end of the data ("" when the dialogue broke before).
  std::string Send(const std::string& text) {
    if (!connected_ || Reply().rfind("220", 0) != 0 || !Ask("EHLO bench.test", "250") ||
        !Ask("MAIL FROM:<alice@ext.test>", "250") || !Ask("RCPT TO:<bob@internal.test>", "250") ||
        !Ask("DATA", "354")) {
      return "";
    }
    if (!Write(text + ".\r\n")) {
      return "";
    }
    const std::string reply = Reply();
    static_cast<void>(Ask("QUIT", "221"));
    return reply;
  }

private:
  bool Write(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // The last line of one reply, within two minutes.
  std::string Reply() {
    std::string last;
    while (true) {
      const size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        last = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        if (last.size() < 4 || last[3] != '-') {
          return last;
        }
        continue;
      }
      pollfd wait{fd_, POLLIN, 0};
      char buffer[4096];
      const ssize_t n = poll(&wait, 1, 120000) == 1 ? recv(fd_, buffer, sizeof buffer, 0) : 0;
      if (n <= 0) {
        return "";
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  bool Ask(const std::string& command, const char* want) {
    return Write(command + "\r\n") && Reply().rfind(want, 0) == 0;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

void BM_HeaderPeakRss(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const size_t size = kSizes[state.range(1)];
  Load load;
  if (!load.Prepare(state)) {
    return;
  }
  const std::string text = ShapedMessage(shape, size);
  for (auto _ : state) {
    CountingSink inside;
    Gate gate;
    int gatePort = 0;
    if (!StartInboundGate(state, load, inside, gate, gatePort)) {
      return;
    }
    Sender sender("127.0.1.2", gatePort);
    const std::string reply = sender.Send(text);
    const bool accepted = reply.rfind("250 ", 0) == 0;
    if (accepted && !inside.WaitFor(1)) {
      state.SkipWithError("the accepted message did not arrive");
      return;
    }
    state.counters["peak_rss_mb"] = static_cast<double>(gate.PeakRssKb()) / 1024.0;
    state.counters["size_mb"] = static_cast<double>(text.size()) / 1e6;
    state.counters["accepted"] = accepted ? 1 : 0;
    state.SetLabel(std::string(kShapeNames[shape]) + ": " + (reply.empty() ? "no reply" : reply));
  }
}

BENCHMARK(BM_HeaderPeakRss)
    ->ArgsProduct({{kFolded, kFields, kPlain}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The peak resident memory of this process in MB ("VmHWM" of /proc/self/status).
double OwnPeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
  }
  return 0;
}

void BM_ParseHeaderFields(benchmark::State& state) {
  const int foldedLines = static_cast<int>(state.range(0));
  const int fields = static_cast<int>(state.range(1));
  BenchFolder folder;
  std::filesystem::create_directories(folder.path / "tmp");
  AppContext* context = CreateAppContext();
  context->AddTempFolderCandidate(SharedString((folder.path / "tmp/").c_str()));
  const std::filesystem::path path = folder.path / "fields.eml";
  std::ofstream(path, std::ios::binary) << FoldedFieldThenFields(foldedLines, fields - 1, "");
  const SharedString file(path.c_str());
  for (auto _ : state) {
    MimeParser parser(true);
    MailMessage message;
    int32_t counter = 0;
    const uint64_t options = 0;
    benchmark::DoNotOptimize(ParseMessageFile(parser, file, message, &counter, false, &options));
  }
  state.counters["per_field"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * fields,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_mb"] = OwnPeakRssMb();
  DeleteAppContext();
}

// 10,000 fields (the most the server takes) alone and after a field folded over 1,100 lines, and
// the 1.3 MB shape of 100,000 fields parsed directly.
BENCHMARK(BM_ParseHeaderFields)
    ->Args({1, 10000})
    ->Args({1100, 10000})
    ->Args({1100, 100000})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brask
