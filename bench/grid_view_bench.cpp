// bench-libs: panel_grid
// The grid views' row store: filling 100,000 three-column rows and sorting them by a text
// column, against std::stable_sort of the same strings with the same comparison. No display.
#include "panel/grid/grid_view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;

// 128 different base texts (mixed case, shared prefixes), each row one of them with a number.
std::vector<wxString> MakeTexts() {
  static const char* const kWords[] = {"Mail",   "relay",  "SMTP",  "queue", "Spam",   "user",
                                       "alias",  "Block",  "route", "Host",  "domain", "LOG",
                                       "server", "Sender", "list",  "client"};
  std::vector<wxString> texts;
  texts.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const unsigned mix = static_cast<unsigned>(i) * 2654435761U;
    texts.push_back(
        wxString::Format("%s %s %u", kWords[mix % 16], kWords[(mix >> 8) % 8], (mix >> 12) % 5000));
  }
  return texts;
}

const std::vector<wxString>& Texts() {
  static const std::vector<wxString> texts = MakeTexts();
  return texts;
}

void BM_RowStoreFillAndSort(benchmark::State& state) {
  const std::vector<wxString>& texts = Texts();
  for (auto _ : state) {
    brask::GridRowStore store;
    store.AppendCols(3);
    store.AppendRows(kRows);
    for (int row = 0; row < kRows; ++row) {
      store.CellForWrite(row, 0)->text = texts[row];
      brask::GridCell* number = store.CellForWrite(row, 1);
      number->text = wxString(std::to_string(row));
      number->dataType = brask::kCellDataNumber;
      store.CellForWrite(row, 2)->text = texts[kRows - 1 - row];
      store.CellForWrite(row, 0)->extraData = std::to_string(row + 1);
    }
    store.SortRows(0, brask::CompareGridCells);
    benchmark::DoNotOptimize(store.Cell(0, 0));
  }
}

void BM_StableSortStrings(benchmark::State& state) {
  const std::vector<wxString>& texts = Texts();
  for (auto _ : state) {
    std::vector<wxString> copy = texts;
    std::stable_sort(copy.begin(), copy.end(),
                     [](const wxString& a, const wxString& b) { return a.CmpNoCase(b) < 0; });
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(BM_RowStoreFillAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortStrings)->Unit(benchmark::kMillisecond);

} // namespace
