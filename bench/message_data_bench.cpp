// bench-libs: net
// SMTP message data over loopback, 10 MB per iteration in 64 different messages whose lines often
// begin with dots: Socket::ReceiveMessageData (dot removal, end detection, buffered file writes)
// against a plain recv(2)/write(2) copy of the same wire bytes, and SendFileAsMessageData
// (file reads, line ends and dot-stuffing, sends) against a plain read(2)/send(2) of the same
// files. Each pair runs side by side in one run; the ratio of their bytes per second is the figure
// to watch.
#include "foundation/disk_file.h"
#include "foundation/ip_address.h"
#include "net/file_transfer.h"
#include "net/message_data.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/bench_loopback.h"

namespace brask {
namespace {

constexpr int kMessages = 64;
constexpr size_t kMessageSize = 10 * 1000 * 1000 / kMessages;
constexpr uint32_t kWaitMs = 60000;

// Message texts with CR LF lines of varied length, a quarter of them beginning with dots.
std::string MessageText(unsigned seed) {
  std::string text = "Subject: message " + std::to_string(seed) + "\r\n\r\n";
  unsigned n = seed * 2654435761u + 1;
  while (text.size() < kMessageSize) {
    n = n * 1103515245u + 12345u;
    if ((n >> 20) % 4 == 0) {
      text.append((n >> 24) % 2 + 1, '.');
    }
    const size_t length = 1 + (n >> 8) % 100;
    for (size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>(' ' + (i * 7 + n) % 90));
    }
    text += "\r\n";
  }
  return text;
}

struct Corpus {
  std::vector<std::string> wires; // stuffed and ended with "." CR LF
  std::vector<std::string> files; // the message texts on disk
  std::string folder;
  size_t wireBytes = 0;
  size_t fileBytes = 0;
};

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    c.folder = mkdtemp(pattern);
    for (int i = 0; i < kMessages; ++i) {
      const std::string text = MessageText(static_cast<unsigned>(i));
      std::vector<uint8_t> stuffed(2 * text.size() + 2);
      WireDataEncoder encoder(true);
      const uint32_t n = encoder.Encode(reinterpret_cast<const uint8_t*>(text.data()),
                                        static_cast<uint32_t>(text.size()), stuffed.data());
      c.wires.emplace_back(reinterpret_cast<const char*>(stuffed.data()), n);
      c.wires.back() += ".\r\n";
      c.wireBytes += c.wires.back().size();
      const std::string path = c.folder + "/m" + std::to_string(i) + ".eml";
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      c.files.push_back(path);
      c.fileBytes += text.size();
    }
    static std::string folder = c.folder;
    atexit([] {
      const std::string command = "rm -rf " + folder;
      static_cast<void>(system(command.c_str()));
    });
    return c;
  }();
  return corpus;
}

// Reads and drops bytes until total have arrived.
void DrainBytes(Socket& socket, size_t total) {
  std::vector<char> buffer(65536);
  size_t got = 0;
  while (got < total) {
    const ssize_t n = recv(socket.Handle(), buffer.data(), buffer.size(), 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || socket.WaitReadable(kWaitMs) != 0) {
      return;
    }
  }
}

void SendWires(Socket& socket, const Corpus& corpus) {
  for (const std::string& wire : corpus.wires) {
    if (socket.SendAll(wire.data(), static_cast<uint32_t>(wire.size()), kWaitMs) != 0) {
      return;
    }
  }
}

void BM_ReceiveMessageData(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  const SharedString path((corpus.folder + "/received.eml").c_str());
  for (auto _ : state) {
    std::thread sender([&] { SendWires(pair.client, corpus); });
    // One file for all messages, as the plain copy has: the transfer is measured, not the
    // file system's truncation of a file per message.
    DiskFile file(path);
    bool good = file.Open(kFileModeCreate);
    for (int i = 0; i < kMessages && good; ++i) {
      good = pair.server.ReceiveMessageData(file, kWaitMs, kWaitMs, 0, UINT64_MAX) == 0;
    }
    if (!file.Close() || !good) {
      state.SkipWithError("receive failed");
    }
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.wireBytes));
}

void BM_PlainRecvWriteCopy(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  const std::string path = corpus.folder + "/copied.eml";
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    std::thread sender([&] { SendWires(pair.client, corpus); });
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t got = 0;
    while (got < corpus.wireBytes) {
      const ssize_t n = recv(pair.server.Handle(), buffer.data(), buffer.size(), 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
        benchmark::DoNotOptimize(write(fd, buffer.data(), static_cast<size_t>(n)));
      } else if (n == 0 || pair.server.WaitReadable(kWaitMs) != 0) {
        break;
      }
    }
    close(fd);
    sender.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.wireBytes));
}

void BM_SendFileAsMessageData(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  for (auto _ : state) {
    std::thread receiver([&] { DrainBytes(pair.server, corpus.wireBytes); });
    for (const std::string& file : corpus.files) {
      if (SendFileAsMessageData(pair.client, SharedString(file.c_str()), kWaitMs, 0, nullptr) !=
          0) {
        state.SkipWithError("send failed");
        break;
      }
    }
    receiver.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.fileBytes));
}

void BM_PlainReadSendCopy(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  BenchPair pair;
  if (!pair.Connect(state)) {
    return;
  }
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    std::thread receiver([&] { DrainBytes(pair.server, corpus.fileBytes); });
    for (const std::string& file : corpus.files) {
      const int fd = open(file.c_str(), O_RDONLY);
      ssize_t n;
      while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
        if (pair.client.SendAll(buffer.data(), static_cast<uint32_t>(n), kWaitMs) != 0) {
          break;
        }
      }
      close(fd);
    }
    receiver.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.fileBytes));
}

BENCHMARK(BM_ReceiveMessageData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecvWriteCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendFileAsMessageData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadSendCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace brask
