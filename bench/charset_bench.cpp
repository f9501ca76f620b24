// bench-libs: foundation
// UTF-8 and GBK to UTF-16 of the foundation against glibc's iconv on the same texts.
#include "foundation/charset.h"
#include "foundation/charset_dbcs.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

namespace brask {
namespace {

// A mail-like text: mostly ASCII words with accented Latin, Cyrillic and CJK words mixed in.
const std::u16string& SampleText() {
  // Built once, on the first call, and shared by every later caller, so all benchmarks draw on one
  // text.
  static const std::u16string text = [] {
    const std::u16string words[] = {u"the ",       u"message ",      u"caf\u00E9 ",
                                    u"\u00FCber ", u"\u4E2D\u6587 ", u"\u6D4B\u8BD5 ",
                                    u"and\r\n",    u"gateway "};
    std::u16string t;
    // The fixed seed gives the same word sequence in every run. The modulus below must stay equal
    // to the number of entries in the array.
    std::mt19937 random(3);
    // Stops at the first word that reaches 524288 units. The longest words have 8 units, so the
    // text can run at most 7 units over.
    while (t.size() < (1u << 19)) {
      t += words[random() % 8];
    }
    return t;
  }();
  return text;
}

const std::string& Utf8Text() {
  static const std::string text = [] {
    const std::u16string& wide = SampleText();
    SharedString utf8 = WideToUtf8(WideSlice(wide.data(), static_cast<int32_t>(wide.size())));
    return std::string(utf8.Data(), utf8.Length());
  }();
  return text;
}

// GBK cannot hold the accented words; they are left out of the GBK sample.
const std::string& GbkText() {
  static const std::string text = [] {
    std::u16string wide;
    for (char16_t ch : SampleText()) {
      if (ch < 0x80 || ch >= 0x4E00) {
        wide.push_back(ch);
      }
    }
    SharedString gbk = WideToGbk(WideSlice(wide.data(), static_cast<int32_t>(wide.size())));
    return std::string(gbk.Data(), gbk.Length());
  }();
  return text;
}

void RunIconv(benchmark::State& state, const char* charset, const std::string& input) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  // Neither charset yields more than one 2-byte unit per input byte, so twice the input is enough:
  // an ASCII byte becomes 2 bytes, and the 3 bytes of U+4E2D in UTF-8 also become 2.
  std::vector<char> out(input.size() * 2 + 16);
  // iconv takes a pointer to non-const input, hence the copy.
  std::string in = input;
  for (auto _ : state) {
    // Puts the descriptor back in its initial state before each round.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances the pointers and lowers the counts, so all four are set anew; otherwise the
    // second round would find no input left.
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    benchmark::DoNotOptimize(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft));
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_Utf8ToWide_Brask(benchmark::State& state) {
  const std::string& text = Utf8Text();
  for (auto _ : state) {
    // The result is created and destroyed inside the timed loop, whereas RunIconv writes into one
    // buffer allocated beforehand.
    WideString wide = Utf8ToWide(TextSlice(text.data(), static_cast<int32_t>(text.size())));
    benchmark::DoNotOptimize(wide.Data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Utf8ToWide_Brask);

void BM_Utf8ToWide_Iconv(benchmark::State& state) {
  RunIconv(state, "UTF-8", Utf8Text());
}

BENCHMARK(BM_Utf8ToWide_Iconv);

void BM_GbkToWide_Brask(benchmark::State& state) {
  const std::string& text = GbkText();
  for (auto _ : state) {
    WideString wide = GbkToWide(TextSlice(text.data(), static_cast<int32_t>(text.size())));
    benchmark::DoNotOptimize(wide.Data());
  }
  // Counts encoded input bytes, as RunIconv does. A CJK character takes 2 bytes here but 3 in
  // UTF-8, so compare rates within one charset.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_GbkToWide_Brask);

void BM_GbkToWide_Iconv(benchmark::State& state) {
  RunIconv(state, "GBK", GbkText());
}

BENCHMARK(BM_GbkToWide_Iconv);

} // namespace
} // namespace brask
