// bench-libs: pipeline
// FindListedString with 1,000 listed strings over 1 MB of mail text, against memmem(3) looking for
// the same strings, in list order until the first is found, over the same text in the same
// iteration. 64 different texts, each with its own list, rotate. Most strings of a list are absent
// and the one present string stands in the last tenth of the list, so both searches read nearly
// the whole list. The counter "vs_memmem" is FindListedString's time divided by memmem's.
// FindListedString searches the UTF-16 form of the text (twice the bytes), for whole-word and
// wildcard entries too; memmem compares bytes exactly. BM_ListedString_NoCase ignores case,
// BM_ListedString_Case keeps it, as memmem does.
#include "pipeline/listed_strings.h"

#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

namespace {

using brask::WideString;
using brask::WideStringArray;

constexpr size_t kTextBytes = 1 << 20;
constexpr size_t kListSize = 1000;

struct Input {
  std::string text;
  WideString wideText;
  std::vector<std::string> strings;
  WideStringArray wideStrings;
};

WideString Widen(const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  for (size_t i = 0; i < text.size(); ++i) {
    wide[i] = static_cast<unsigned char>(text[i]);
  }
  return WideString::FromChars(wide.data(), static_cast<int32_t>(wide.size()));
}

// Text k with its list: words of the texts' vocabulary with "q" appended (absent), words of another
// vocabulary (absent), and one word taken from the text itself at a place in the last tenth.
const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> built(brask::bench::kCorpusSize);
    const std::vector<std::string> present = brask::bench::Vocabulary(400, 11);
    const std::vector<std::string> other = brask::bench::Vocabulary(4000, 97);
    for (size_t k = 0; k < built.size(); ++k) {
      Input& input = built[k];
      input.text = brask::bench::MailBody(kTextBytes, static_cast<uint32_t>(5000 + k));
      input.wideText = Widen(input.text);
      std::mt19937 random(static_cast<uint32_t>(k));
      for (size_t i = 0; i < kListSize; ++i) {
        input.strings.push_back(i % 2 == 0 ? present[random() % present.size()] + "q"
                                           : other[random() % other.size()] + "zx");
      }
      const size_t at = kListSize - 1 - random() % (kListSize / 10);
      const size_t offset = random() % (kTextBytes - 64);
      const size_t start = input.text.find(' ', offset) + 1;
      input.strings[at] = input.text.substr(start, input.text.find(' ', start) - start);
      for (const std::string& s : input.strings) {
        input.wideStrings.Append(Widen(s));
      }
    }
    return built;
  }();
  return inputs;
}

// The first string, in list order, that memmem finds; -1 when none.
int64_t FirstByMemmem(const Input& input) {
  for (size_t i = 0; i < input.strings.size(); ++i) {
    const std::string& s = input.strings[i];
    if (memmem(input.text.data(), input.text.size(), s.data(), s.size()) != nullptr) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

void AgainstMemmem(benchmark::State& state, bool caseSensitive) {
  const std::vector<Input>& inputs = Inputs();
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double reference = 0;
  size_t k = 0;
  for (auto _ : state) {
    const Input& input = inputs[k++ % inputs.size()];
    const Clock::time_point t0 = Clock::now();
    WideString entry;
    WideString excerpt;
    const bool found =
        brask::FindListedString(input.wideStrings, input.wideText, caseSensitive, entry, excerpt);
    const Clock::time_point t1 = Clock::now();
    const int64_t first = FirstByMemmem(input);
    const Clock::time_point t2 = Clock::now();
    // Both must name the same string (with case kept; ignoring case could only find one earlier).
    if (!found || first < 0 ||
        (caseSensitive &&
         !entry.Equals(input.wideStrings.At(static_cast<uint32_t>(first + 1))[0]))) {
      state.SkipWithError("FindListedString and memmem disagree");
      break;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    ours += seconds;
    reference += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
  state.counters["vs_memmem"] = reference > 0 ? ours / reference : 0;
}

void BM_ListedString_NoCase(benchmark::State& state) {
  AgainstMemmem(state, false);
}

void BM_ListedString_Case(benchmark::State& state) {
  AgainstMemmem(state, true);
}

BENCHMARK(BM_ListedString_NoCase)->UseManualTime()->Iterations(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListedString_Case)->UseManualTime()->Iterations(128)->Unit(benchmark::kMillisecond);

} // namespace
