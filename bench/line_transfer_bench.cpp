// bench-libs: net
// Line reading over loopback: 100,000 pipelined command lines (64 different texts) read with
// Socket::ReadLine against a plain recv(2) of the same bytes; and Socket::ReadUntilClosed
// collecting 1 MB and 16 MB, whose bytes per second must not fall with the size (what a peer
// sends is collected in linear time).
#include "net/socket.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/bench_loopback.h"

namespace brask {
namespace {

constexpr uint32_t kWaitMs = 60000;
constexpr int kLines = 100000;

// kLines command lines cycling through 64 different texts.
const std::string& Commands() {
  static const std::string text = [] {
    std::vector<std::string> forms;
    for (int i = 0; i < 64; ++i) {
      switch (i % 4) {
      case 0:
        forms.push_back("MAIL FROM:<sender" + std::to_string(i) +
                        "@example.org> SIZE=" + std::to_string(1000 * i));
        break;
      case 1:
        forms.push_back("RCPT TO:<user" + std::to_string(i) + "@example.net>");
        break;
      case 2:
        forms.push_back("EHLO client" + std::to_string(i) + ".example");
        break;
      default:
        forms.push_back("NOOP " + std::string(static_cast<size_t>(i), 'n'));
        break;
      }
    }
    std::string all;
    for (int i = 0; i < kLines; ++i) {
      all += forms[static_cast<size_t>(i % 64)] + "\r\n";
    }
    return all;
  }();
  return text;
}

// The send result is dropped, so a failed send shows only through what the reading side receives.
void SendText(Socket& socket, const std::string& text) {
  static_cast<void>(socket.SendAll(text.data(), static_cast<uint32_t>(text.size()), kWaitMs));
}

void BM_ReadLinePipelined(benchmark::State& state) {
  const std::string& text = Commands();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  Socket& client = pair.client;
  Socket& server = pair.server;
  SharedString line;
  for (auto _ : state) {
    // The text is about 3.4 MB, more than socket buffers can be relied on to hold, so it is sent
    // from a second thread while this one reads.
    std::thread sender([&] { SendText(client, text); });
    for (int i = 0; i < kLines; ++i) {
      if (server.ReadLine(line, kWaitMs, 512, nullptr) != 0) {
        state.SkipWithError("read failed");
        // Leaves only the inner loop: the sender must still be joined, because destroying a
        // joinable std::thread ends the program.
        break;
      }
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PlainRecvOfTheLines(benchmark::State& state) {
  const std::string& text = Commands();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  Socket& client = pair.client;
  Socket& server = pair.server;
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    std::thread sender([&] { SendText(client, text); });
    size_t got = 0;
    // Stops at exactly the bytes of one pass, since the connection is kept and the next pass must
    // start on an empty stream.
    while (got < text.size()) {
      // Zero means the peer closed; a negative result waits until the socket is readable and tries
      // again.
      const ssize_t n = recv(server.Handle(), buffer.data(), buffer.size(), 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0 || server.WaitReadable(kWaitMs) != 0) {
        break;
      }
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadUntilClosed(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'r');
  for (auto _ : state) {
    // Each pass needs its own connection, because closing the client is what ends the collection.
    BenchPair pair;
    if (!pair.Connect(state)) {
      return;
    }
    std::thread sender([&] {
      SendText(pair.client, text);
      static_cast<void>(pair.client.Close(kWaitMs, nullptr));
    });
    SharedString collected;
    // The limit of 64 << 20 is four times the largest text, 16 << 20.
    if (pair.server.ReadUntilClosed(collected, kWaitMs, 64 << 20) != 0) {
      state.SkipWithError("collect failed");
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Wall-clock time is used because the sending runs on another thread, which this thread's CPU time
// would leave out.
BENCHMARK(BM_ReadLinePipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecvOfTheLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUntilClosed)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace brask
