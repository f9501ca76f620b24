// bench-libs: foundation
// Work that a sender's text drives must grow linearly with the text: each routine here runs at
// 10 KB, 100 KB and 1 MB (x10 input must cost about x10 time), over kCorpusSize different inputs
// cut from one buffer at different offsets. Appending a megabyte line by line is also measured
// against std::string on the same lines.
#include "foundation/base64.h"
#include "foundation/charset.h"
#include "foundation/charset_dbcs.h"
#include "foundation/mail_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/mail_corpus.h"

namespace brask {
namespace {

using bench::kCorpusSize;

#define GROWTH_SIZES Arg(10000)->Arg(100000)->Arg(1000000)->Complexity(benchmark::oN)

// A buffer of size + kCorpusSize units repeating unit, with a few of the units replaced by
// variant (at seed-chosen places) so that the texts at different offsets differ.
template <typename Char>
std::basic_string<Char> Repeated(size_t size, const std::basic_string<Char>& unit,
                                 const std::basic_string<Char>& variant) {
  std::basic_string<Char> text;
  const size_t total = size + kCorpusSize;
  text.reserve(total + unit.size());
  std::mt19937 random(static_cast<uint32_t>(size));
  while (text.size() < total) {
    text += random() % 64 == 0 ? variant : unit;
  }
  text.resize(total);
  return text;
}

// Runs body over the kCorpusSize texts of state.range(0) units cut from buffer.
template <typename Char, typename Body>
void RunGrowth(benchmark::State& state, const std::basic_string<Char>& buffer, Body body) {
  const auto size = static_cast<int32_t>(state.range(0));
  uint64_t k = 0;
  for (auto _ : state) {
    body(buffer.data() + k++ % kCorpusSize, size);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(sizeof(Char)));
  state.SetComplexityN(state.range(0));
}

// ---- Appending --------------------------------------------------------------------------------

// A string built one character at a time: SharedString and WideString, and the standard strings
// in the same run as the reference for what the memory system costs at each size.
void AppendOne(SharedString& s, char ch) {
  s.AppendChar(ch);
}

void AppendOne(WideString& s, char16_t ch) {
  s.AppendChar(ch);
}

template <typename Char>
void AppendOne(std::basic_string<Char>& s, Char ch) {
  s.push_back(ch);
}

template <typename Str, typename Char>
void BM_AppendCharGrowth(benchmark::State& state) {
  const std::basic_string<Char> unit =
      std::is_same_v<Char, char> ? std::basic_string<Char>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}
                                 : std::basic_string<Char>{'a', 'b', 'c', Char(0x20AC), 'e'};
  const std::basic_string<Char> buffer = Repeated<Char>(state.range(0), unit, unit.substr(0, 3));
  RunGrowth(state, buffer, [](const Char* text, int32_t n) {
    Str s;
    for (int32_t i = 0; i < n; ++i) {
      AppendOne(s, text[i]);
    }
    benchmark::DoNotOptimize(&s);
  });
}

BENCHMARK_TEMPLATE2(BM_AppendCharGrowth, SharedString, char)->GROWTH_SIZES;
BENCHMARK_TEMPLATE2(BM_AppendCharGrowth, std::string, char)->GROWTH_SIZES;
BENCHMARK_TEMPLATE2(BM_AppendCharGrowth, WideString, char16_t)->GROWTH_SIZES;
BENCHMARK_TEMPLATE2(BM_AppendCharGrowth, std::u16string, char16_t)->GROWTH_SIZES;

// The lines of the corpus bodies, each appended in turn: a text built line by line, as the MIME
// writer and the encoders build theirs.
const std::vector<std::string>& CorpusLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    for (const std::string& body : bench::MailBodies(16384)) {
      for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        end = end == std::string::npos ? body.size() : end + 1;
        all.push_back(body.substr(at, end - at));
        at = end;
      }
    }
    return all;
  }();
  return lines;
}

template <typename Append>
void RunAppendLines(benchmark::State& state, Append append) {
  const std::vector<std::string>& lines = CorpusLines();
  const auto size = static_cast<size_t>(state.range(0));
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(append(lines, next, size));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_AppendLines_SharedString(benchmark::State& state) {
  RunAppendLines(state, [](const std::vector<std::string>& lines, size_t& next, size_t size) {
    SharedString s;
    while (static_cast<size_t>(s.Length()) < size) {
      const std::string& line = lines[next++ % lines.size()];
      s.Append(line.data(), static_cast<int32_t>(line.size()));
    }
    return s.Length();
  });
}

BENCHMARK(BM_AppendLines_SharedString)->GROWTH_SIZES;

void BM_AppendLines_StdString(benchmark::State& state) {
  RunAppendLines(state, [](const std::vector<std::string>& lines, size_t& next, size_t size) {
    std::string s;
    while (s.size() < size) {
      s += lines[next++ % lines.size()];
    }
    return s.size();
  });
}

BENCHMARK(BM_AppendLines_StdString)->GROWTH_SIZES;

void BM_ByteBufferWriteAtGrowth(benchmark::State& state) {
  const std::string buffer = Repeated<char>(state.range(0), "0123456789", "abc");
  RunGrowth(state, buffer, [](const char* text, int32_t n) {
    ByteBuffer block;
    for (int32_t at = 0; at + 10 <= n; at += 10) {
      block.WriteAt(text + at, 10, at);
    }
    benchmark::DoNotOptimize(block.Data());
  });
}

BENCHMARK(BM_ByteBufferWriteAtGrowth)->GROWTH_SIZES;

// ---- Replacing and splitting ------------------------------------------------------------------

void BM_ReplaceLongerGrowth(benchmark::State& state) {
  const std::string buffer = Repeated<char>(state.range(0), "Dear %NAME%, ", "yours ");
  RunGrowth(state, buffer, [](const char* text, int32_t n) {
    SharedString s = SharedString::FromBytes(text, n);
    s.Replace("%NAME%", "Mrs Jane Example-Smith");
    benchmark::DoNotOptimize(s.Data());
  });
}

BENCHMARK(BM_ReplaceLongerGrowth)->GROWTH_SIZES;

void BM_SplitFieldsOneLongFieldGrowth(benchmark::State& state) {
  const std::string buffer = Repeated<char>(state.range(0), "field text ", "\"q\" ");
  RunGrowth(state, buffer, [](const char* text, int32_t n) {
    StringArray fields;
    TextSlice(text, n).SplitFields(';', 3, fields);
    benchmark::DoNotOptimize(fields.Count());
  });
}

BENCHMARK(BM_SplitFieldsOneLongFieldGrowth)->GROWTH_SIZES;

// ---- Address readers --------------------------------------------------------------------------

// One field of state.range(0) bytes between prefix and suffix: a list of many addresses, or one
// entry whose display name fills the whole field.
void BM_ParseAddressListGrowth(benchmark::State& state, const std::string& unit,
                               const std::string& variant, const std::string& prefix,
                               const std::string& suffix) {
  const std::string buffer = Repeated<char>(state.range(0), unit, variant);
  RunGrowth(state, buffer, [&prefix, &suffix](const char* text, int32_t n) {
    std::string field = prefix;
    field.append(text, static_cast<size_t>(n));
    field += suffix;
    StringArray addresses;
    StringArray names;
    TextSlice slice(field.data(), static_cast<int32_t>(field.size()));
    slice.ParseAddressList(addresses, names);
    benchmark::DoNotOptimize(addresses.Count());
  });
}

BENCHMARK_CAPTURE(BM_ParseAddressListGrowth, ManyAddresses,
                  std::string("\"Jane Example\" <jane@example.org>, "),
                  std::string("bob@mail.example.com, "), std::string(), std::string())
    ->GROWTH_SIZES;
BENCHMARK_CAPTURE(BM_ParseAddressListGrowth, OneLongName, std::string("name "),
                  std::string("word "), std::string("\""), std::string("\" <jane@example.org>"))
    ->GROWTH_SIZES;

// A local part that fills the whole text (read to its end, then found too long).
void BM_ParseMailAddressPartsGrowth(benchmark::State& state) {
  const std::string buffer = Repeated<char>(state.range(0), "user.", "x\"q\"");
  RunGrowth(state, buffer, [](const char* text, int32_t n) {
    SharedString local;
    SharedString domain;
    TextSlice slice(text, n);
    benchmark::DoNotOptimize(ParseMailAddressParts(slice, local, domain));
  });
}

BENCHMARK(BM_ParseMailAddressPartsGrowth)->GROWTH_SIZES;

// Quotes nested as deep as half the text.
void BM_UnquoteNestedGrowth(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<SharedString> texts;
  for (size_t i = 0; i < kCorpusSize; ++i) {
    const size_t depth = size / 2 - i;
    std::string text(depth, i % 2 == 0 ? '<' : '(');
    text += std::string(2 * i, 'n');
    text += std::string(depth, i % 2 == 0 ? '>' : ')');
    texts.push_back(SharedString::FromBytes(text.data(), static_cast<int32_t>(text.size())));
  }
  uint64_t k = 0;
  for (auto _ : state) {
    SharedString s = texts[k++ % kCorpusSize];
    s.Unquote(true);
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_UnquoteNestedGrowth)->GROWTH_SIZES;

// ---- Encoders ---------------------------------------------------------------------------------

// For each encoder: mostly ASCII with a few characters of the charset; one character that needs
// the charset's escape, repeated; ASCII and such characters in turn (an escape before each).
struct EncoderCase {
  const char* name;
  SharedString (*encode)(const WideSlice&);
  const char16_t* unit;
  const char16_t* variant; // now and then in place of unit
};

const EncoderCase kEncoderCases[] = {
    {"Iso2022JpMixed", WideToIso2022Jp, u"Hello world, \u65E5\u672C\u8A9E text ", u"ascii "},
    {"Iso2022JpOneChar", WideToIso2022Jp, u"\u3042", u"\u3044"},
    {"Iso2022JpAlternating", WideToIso2022Jp, u"a\u3042", u"b\u3044"},
    {"Iso2022KrMixed", WideToIso2022Kr, u"Hello world, \uD55C\uAD6D\uC5B4 text ", u"ascii "},
    {"Iso2022KrOneChar", WideToIso2022Kr, u"\uAC00", u"\uAC01"},
    {"Iso2022KrAlternating", WideToIso2022Kr, u"a\uAC00", u"b\uAC01"},
    {"Utf7Mixed", WideToUtf7, u"Hello world, \u00FCber + \u20AC text ", u"ascii "},
    {"Utf7OneChar", WideToUtf7, u"\u20AC", u"\u00FC"},
    {"Utf7Alternating", WideToUtf7, u"a\u20AC", u"+\u00FC"},
};

void EncoderGrowth(benchmark::State& state, const EncoderCase& c) {
  const std::u16string buffer = Repeated<char16_t>(state.range(0), c.unit, c.variant);
  RunGrowth(state, buffer, [&c](const char16_t* text, int32_t n) {
    SharedString out = c.encode(WideSlice(text, n));
    benchmark::DoNotOptimize(out.Data());
  });
}

// Registered from the table as BM_EncoderGrowth/<case>/<size>.
const bool kEncodersRegistered = [] {
  for (const EncoderCase& c : kEncoderCases) {
    benchmark::RegisterBenchmark((std::string("BM_EncoderGrowth/") + c.name).c_str(),
                                 [&c](benchmark::State& state) { EncoderGrowth(state, c); })
        ->GROWTH_SIZES;
  }
  return true;
}();

// ---- Base64 pieces ----------------------------------------------------------------------------

// One piece of state.range(0) Base64 characters decoded by Base64DecodeChunk into a buffer that
// starts at the callers' 1024 bytes.
void BM_Base64DecodeChunkGrowth(benchmark::State& state) {
  std::string bytes;
  std::mt19937 random(3);
  while (bytes.size() < static_cast<size_t>(state.range(0))) {
    bytes += static_cast<char>(random());
  }
  SharedString encoded;
  Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
               encoded);
  const std::string buffer(encoded.Data(), static_cast<size_t>(encoded.Length()));
  const auto size = static_cast<int32_t>(state.range(0) - 4 * kCorpusSize);
  uint64_t k = 0;
  for (auto _ : state) {
    ByteBuffer out;
    out.Allocate(1024);
    int32_t count = 0;
    SharedString rest;
    const TextSlice piece(buffer.data() + 4 * (k++ % kCorpusSize), size);
    benchmark::DoNotOptimize(piece.Base64DecodeChunk(out, count, rest, false));
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Base64DecodeChunkGrowth)->GROWTH_SIZES;

} // namespace
} // namespace brask
