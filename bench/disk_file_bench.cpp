// bench-libs: foundation
// Line reading and buffered writing of DiskFile against stdio: ReadLine over a file of 160,000
// log lines of varied lengths (one read per 16 KB, no system call per line) against fgets(3), and
// WriteLine with the 64 KB write buffer against fputs(3) with stdio's own buffer.
#include "foundation/disk_file.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

namespace {

using brask::DiskFile;
using brask::SharedString;

constexpr int kLines = 160000;
const std::string kLine = "12:00:01 SMTP 127.0.0.1 accepted message for <user@example.org> " +
                          std::string(30, 'x'); // ~100 bytes

// The lines of the file: kCorpusSize log lines of 40 to 160 bytes, in turn, so that neither the
// line lengths nor the places of the line ends repeat in a pattern the branch predictor learns.
const std::vector<std::string>& FileLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    const std::vector<std::string> words = brask::bench::Vocabulary(200, 23);
    std::mt19937 random(29);
    for (size_t i = 0; i < brask::bench::kCorpusSize; ++i) {
      std::string line = "12:00:" + std::to_string(10 + i % 50) + " SMTP 127.0.0." +
                         std::to_string(i) + " accepted message for <" +
                         words[random() % words.size()] + "@example.org>";
      const size_t length = 40 + random() % 121;
      while (line.size() < length) {
        line += " " + words[random() % words.size()];
      }
      line.resize(length);
      all.push_back(line);
    }
    return all;
  }();
  return lines;
}

// A temporary file of kLines lines, removed at exit.
const std::string& LineFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    int fd = mkstemp(pattern);
    FILE* f = fdopen(fd, "w");
    for (int i = 0; i < kLines; ++i) {
      fputs(FileLines()[static_cast<size_t>(i) % FileLines().size()].c_str(), f);
      fputs("\r\n", f);
    }
    fclose(f);
    static std::string name = pattern;
    atexit([] { unlink(name.c_str()); });
    return name;
  }();
  return path;
}

void BM_DiskFileReadLine(benchmark::State& state) {
  const std::string& path = LineFile();
  for (auto _ : state) {
    DiskFile file(SharedString(path.c_str()));
    if (!file.Open(brask::kFileModeRead)) {
      state.SkipWithError("open failed");
      return;
    }
    SharedString line;
    int64_t n = 0;
    while (file.ReadLine(line)) {
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_DiskFileReadLine)->Unit(benchmark::kMillisecond);

void BM_StdioFgets(benchmark::State& state) {
  const std::string& path = LineFile();
  char buffer[4096];
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "r");
    int64_t n = 0;
    while (fgets(buffer, sizeof buffer, f) != nullptr) {
      ++n;
    }
    fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_StdioFgets)->Unit(benchmark::kMillisecond);

void BM_DiskFileWriteLineBuffered(benchmark::State& state) {
  std::string path = LineFile() + ".out";
  for (auto _ : state) {
    DiskFile file(SharedString(path.c_str()));
    if (!file.Open(brask::kFileModeCreate)) {
      state.SkipWithError("open failed");
      return;
    }
    file.EnableWriteBuffer();
    for (int i = 0; i < kLines; ++i) {
      if (!file.WriteLine(kLine.data(), static_cast<int32_t>(kLine.size()))) {
        state.SkipWithError("write failed");
      }
    }
    if (!file.Close()) {
      state.SkipWithError("close failed");
    }
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_DiskFileWriteLineBuffered)->Unit(benchmark::kMillisecond);

void BM_StdioFputs(benchmark::State& state) {
  std::string path = LineFile() + ".out";
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "w");
    for (int i = 0; i < kLines; ++i) {
      fputs(kLine.c_str(), f);
      fputs("\r\n", f);
    }
    fclose(f);
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_StdioFputs)->Unit(benchmark::kMillisecond);

} // namespace
