// bench-libs: foundation
// The server log's line writing (DailyLogFile::WriteLine: time prefix, control characters, code
// page, the line and its CR LF in one write to the day file and one to the current file) against
// its floor: the same prepared lines written with two write(2) calls each and nothing else. The
// lines are log lines of 40 to 160 bytes, some with Windows-1252 letters, every fourth one a
// continuation line; both sides write into fresh files of a temporary folder.
#include "foundation/daily_log_file.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

namespace {

using brask::DailyLogFile;
using brask::SharedString;

constexpr int64_t kLinesPerRun = 100000;

const std::vector<std::string>& LogTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    const std::vector<std::string> words = brask::bench::Vocabulary(200, 31);
    std::mt19937 random(37);
    for (size_t i = 0; i < brask::bench::kCorpusSize; ++i) {
      std::string text = "SMTP 127.0.0." + std::to_string(i % 250) + " message for <" +
                         words[random() % words.size()] + "@example.org>";
      if (i % 7 == 0) {
        text += " Gr\xFC\xDF"
                "e";
      }
      const size_t length = 40 + random() % 121;
      while (text.size() < length) {
        text += " " + words[random() % words.size()];
      }
      text.resize(length);
      all.push_back(text);
    }
    return all;
  }();
  return texts;
}

// A fresh temporary folder (with a trailing slash), removed with its files at the end of a run.
class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/brask-log-bench-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? std::string(pattern) + "/" : std::string("/tmp/");
  }

  ~TempFolder() { std::filesystem::remove_all(path_); }

  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

void BM_DailyLogWriteLine(benchmark::State& state) {
  const std::vector<std::string>& texts = LogTexts();
  std::vector<SharedString> lines;
  lines.reserve(texts.size());
  for (const std::string& text : texts) {
    lines.emplace_back(text.c_str());
  }
  TempFolder folder;
  DailyLogFile log;
  log.Configure(false, true, nullptr, "KQ", folder.Path().c_str(), 0, brask::kTextKindWindows,
                brask::kLogEncodingWindows);
  size_t i = 0;
  for (auto _ : state) {
    log.WriteLine(lines[i % lines.size()], i % 4 != 3);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DailyLogWriteLine)->Iterations(kLinesPerRun)->Unit(benchmark::kMicrosecond);

// The floor: the lines prepared beforehand (prefix, text, CR LF) and written twice each.
void BM_TwoWritesPerLineFloor(benchmark::State& state) {
  const std::vector<std::string>& texts = LogTexts();
  std::vector<std::string> lines;
  lines.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    lines.push_back((i % 4 != 3 ? "26-12-14 17:00:00 " : std::string(18, ' ')) + texts[i] + "\r\n");
  }
  TempFolder folder;
  const int day = open((folder.Path() + "KQ261214.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
  const int current = open((folder.Path() + "KQ.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& line = lines[i % lines.size()];
    benchmark::DoNotOptimize(write(day, line.data(), line.size()));
    benchmark::DoNotOptimize(write(current, line.data(), line.size()));
    ++i;
  }
  close(day);
  close(current);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TwoWritesPerLineFloor)->Iterations(kLinesPerRun)->Unit(benchmark::kMicrosecond);

} // namespace
