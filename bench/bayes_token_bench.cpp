// bench-libs: classifiers
// NextBayesToken over 10 MB of mail-like text (64 different texts of words, numbers, addresses,
// URLs, HTML tags and comments, some non-ASCII letters) against a plain scan of the same text
// that classifies every character once with IsBayesWordChar.
#include "classifiers/bayes_token.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kTexts = 64;
constexpr size_t kTotalChars = size_t{5} * 1024 * 1024; // 10 MB of UTF-16

// Built on the first call and shared by both benchmarks. Each fetches it before its timed loop, so
// building the texts is not measured, and the fixed seed gives the same texts in every run.
const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> texts = [] {
    static const char16_t* const pieces[] = {
        u"hello ",
        u"world ",
        u"offer ",
        u"3.14 ",
        u"12345 ",
        u"www.example.com/path/to/page ",
        u"<b>bold</b> ",
        u"<!-- hidden comment text --> ",
        u"user@example.org ",
        u"gr\u00FC\u00DFe ",
        u"\x4E2D\x6587 ",
        u"a.b.c ",
        u"x ",
        u"ab ",
        u"click-here! ",
        u"<a href=\"http://example.net/x?y=1\">link</a> ",
        u"unsubscribe\r\n",
        u"$$$ ",
        u"free. ",
        u"money/now ",
    };
    constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
    std::vector<std::u16string> out(kTexts);
    uint32_t seed = 987654321;
    for (std::u16string& text : out) {
      // 5,242,880 / 64 = 81,920 characters. Only whole pieces are appended, so a text can run past
      // that by less than one piece.
      while (text.size() < kTotalChars / kTexts) {
        seed = seed * 1664525 + 1013904223;
        // The unsigned seed wraps modulo 2^32. The low bits of such a generator repeat after short
        // periods, so the index comes from the upper 16 bits, reduced to 0 to 19. The seed carries
        // on from text to text, which makes them differ.
        text += pieces[(seed >> 16) % kPieces];
      }
    }
    return out;
  }();
  return texts;
}

void BM_NextBayesToken(benchmark::State& state) {
  const std::vector<std::u16string>& texts = Texts();
  int64_t tokens = 0;
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      brask::WideSlice cursor(text.data(), static_cast<int32_t>(text.size()));
      const char16_t* token = nullptr;
      int32_t length = 0;
      int64_t counter = 0;
      while (brask::NextBayesToken(cursor, token, length, counter, INT64_MAX)) {
        // Sums the token lengths, so the total is characters in tokens, not a number of tokens.
        tokens += length;
      }
    }
  }
  benchmark::DoNotOptimize(tokens);
  // Counts the nominal 10,485,760 bytes per iteration, without the small overrun of the texts.
  // BM_PlainScan uses the same figure, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotalChars * 2));
}

BENCHMARK(BM_NextBayesToken)->Unit(benchmark::kMillisecond);

void BM_PlainScan(benchmark::State& state) {
  const std::vector<std::u16string>& texts = Texts();
  int64_t wordChars = 0;
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      for (char16_t ch : text) {
        wordChars += brask::IsBayesWordChar(ch) ? 1 : 0;
      }
    }
    // Needs the running count after each pass, which keeps the compiler from dropping the scan as
    // unused work.
    benchmark::DoNotOptimize(wordChars);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotalChars * 2));
}

BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

} // namespace
