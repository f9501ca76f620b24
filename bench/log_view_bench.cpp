// bench-libs: panel_grid
// One poll of the log view's file half: 1,000 new lines of 120 bytes into the row store (kept as
// text until shown; a second figure also cuts every row into time, thread and activity), against
// reading the same lines with DiskFile::ReadLine alone in the same run. No display. The lines
// rotate over 128 different texts, some with umlauts.
#include "foundation/disk_file.h"
#include "panel/grid/log_view.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1000;
constexpr int kTexts = 128;
const char kHeader[] = "26-12-13 00:00:00 Server started\r\n";

// A folder with "head.log" (the header line only) and "full.log" (the header and the 1,000
// lines of 120 bytes each, CR LF included).
struct Files {
  Files() {
    char pattern[] = "/tmp/brask-logbench-XXXXXX";
    folder = mkdtemp(pattern);
    head = (folder / "head.log").string();
    full = (folder / "full.log").string();
    std::ofstream(head, std::ios::binary) << kHeader;
    std::ofstream out(full, std::ios::binary);
    out << kHeader;
    static const char* const kWords[] = {"Message", "accepted",  "relay", "M\xC3\xBCller",
                                         "queue",   "delivered", "spam",  "Gr\xC3\xBC\xC3\x9F\x65"};
    for (int n = 0; n < kLines; ++n) {
      const int t = (n * 37) % kTexts;
      char text[160];
      std::snprintf(text, sizeof text, "26-12-13 %02d:%02d:%02d %04d: %s %s from 127.0.0.%d id %d",
                    t % 24, t % 60, n % 60, t % 9 + 1, kWords[t % 8], kWords[(t / 8) % 8], t,
                    n * 7919);
      std::string line(text);
      line.resize(118, ' ');
      out << line << "\r\n";
    }
  }

  ~Files() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  std::string head;
  std::string full;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// One poll of the 1,000 lines per pass into a fresh store; with cutAll every row is also cut into
// its cells, as if all 1,000 were shown at once (a window shows a few dozen): what a row costs
// when it is displayed.
void PollThousandLines(benchmark::State& state, bool cutAll) {
  const Files& files = TheFiles();
  // The store of the previous pass is freed outside the measured time: a poll does not free it.
  std::unique_ptr<brask::GridRowStore> store;
  std::unique_ptr<brask::LogFilePoller> poller;
  for (auto _ : state) {
    state.PauseTiming();
    poller.reset();
    store = std::make_unique<brask::GridRowStore>();
    store->AppendCols(3);
    poller = std::make_unique<brask::LogFilePoller>(*store);
    poller->SetPath(brask::SharedString(files.head.c_str()));
    poller->Poll(); // stands after the header line
    poller->SetPath(brask::SharedString(files.full.c_str()));
    state.ResumeTiming();
    const brask::LogFilePoller::Outcome outcome = poller->Poll();
    if (outcome.added != kLines) {
      state.SkipWithError("poll did not take 1,000 lines");
    }
    if (cutAll) {
      store->MaterializeRows();
    }
    benchmark::DoNotOptimize(store->Cell(kLines - 1, 2));
  }
}

void BM_PollThousandLines(benchmark::State& state) {
  PollThousandLines(state, false);
}

void BM_PollAndCutThousandLines(benchmark::State& state) {
  PollThousandLines(state, true);
}

void BM_ReadLineThousandLines(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    brask::DiskFile file(brask::SharedString(files.full.c_str()));
    if (!file.Open(brask::kFileModeRead) || !file.SeekTo(sizeof kHeader - 1)) {
      state.SkipWithError("cannot open");
      break;
    }
    brask::SharedString line;
    int count = 0;
    while (count < kLines && file.ReadLine(line)) {
      benchmark::DoNotOptimize(line.CStr());
      ++count;
    }
    (void)file.Close();
  }
}

BENCHMARK(BM_PollThousandLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAndCutThousandLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLineThousandLines)->Unit(benchmark::kMicrosecond);

} // namespace
