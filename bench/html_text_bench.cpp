// bench-libs: mailformat
// HTML to text, link extraction and URL finding on ordinary HTML and on crafted HTML full of
// "<style" and "href" without closing tags, each against a plain scan of the same texts in the
// same run. Every benchmark reads 4 M UTF-16 characters (2^22, 8 MB) per iteration: 64 different
// documents of 64 K characters, or, for the size sweep of the crafted input, one text of up to
// 4 M characters (a search that restarted from every tag would grow with the square of that).
// The plain scan is vectorised by the compiler; the ratios to it are high for that reason.
#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"
#include "mailformat/html_to_text.h"
#include "mailformat/url_finder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using brask::WideSlice;
using brask::WideString;
using brask::WideStringArray;

constexpr size_t kDocuments = 64;
constexpr size_t kDocumentChars = size_t{1} << 16;

const char* const kWords[] = {"delivery", "invoice", "meeting", "account",  "offer", "the",
                              "and",      "of",      "your",    "please",   "order", "Monday",
                              "report",   "price",   "service", "customer", "team",  "update"};

std::string Word(std::mt19937& rng) {
  return kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
}

std::string Sentence(std::mt19937& rng) {
  std::string s = Word(rng);
  const unsigned n = 4 + rng() % 12;
  for (unsigned i = 0; i < n; ++i) {
    s += ' ';
    s += Word(rng);
  }
  return s;
}

// A newsletter or office letter: head with a closed style sheet, paragraphs, a table, links,
// character references and line breaks; lines of moderate length.
std::u16string OrdinaryDocument(unsigned seed) {
  std::mt19937 rng(seed);
  std::string html = "<html><head><title>" + Sentence(rng) +
                     "</title>\n<style type=\"text/css\">\np.MsoNormal {margin:0cm; "
                     "font-family:\"Calibri\",sans-serif;}\n</style>\n</head>\n<body lang=EN>\n";
  while (html.size() < kDocumentChars - 600) {
    switch (rng() % 5) {
    case 0:
      html += "<p class=MsoNormal>" + Sentence(rng) + ", " + Sentence(rng) + ".<o:p></o:p></p>\n";
      break;
    case 1:
      html += "<table><tr><td>" + Word(rng) + "</td><td>&euro;&nbsp;" +
              std::to_string(rng() % 999) + ".00</td></tr></table>\n";
      break;
    case 2:
      html += "<p>Visit <a href=\"http://www." + Word(rng) + ".example.com/" + Word(rng) +
              "?id=" + std::to_string(rng() % 100000) + "&amp;src=mail\">" + Sentence(rng) +
              "</a> today.</p>\n";
      break;
    case 3:
      html += Sentence(rng) + " &auml;&ouml;&uuml; &#233; &#x20AC;<br>\n";
      break;
    default:
      html += "<div><b>" + Sentence(rng) + "</b> www." + Word(rng) + ".example.org</div>\n";
      break;
    }
  }
  html += "</body></html>\n";
  return std::u16string(html.begin(), html.end());
}

// Style and link openings without any closing tag, between short runs of text.
std::u16string CraftedText(unsigned seed, size_t chars) {
  std::mt19937 rng(seed);
  const char* const pieces[] = {"<style",
                                "<style>",
                                "<a href=x>",
                                "<a href=\"http://a.example/\">",
                                " href=",
                                "<p href",
                                "<STYLE type=text/css>",
                                "&#x41;"};
  std::string html;
  while (html.size() < chars) {
    html += pieces[rng() % 8];
    html += Word(rng);
  }
  html.resize(chars);
  return std::u16string(html.begin(), html.end());
}

std::vector<std::u16string> Split(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

struct Corpus {
  std::vector<std::u16string> texts;
  std::vector<WideStringArray> lines; // each text as the lines HtmlToText is given

  explicit Corpus(std::vector<std::u16string> all) : texts(std::move(all)) {
    for (const std::u16string& text : texts) {
      WideStringArray array;
      for (const std::u16string& line : Split(text)) {
        array.Append(WideString::FromChars(line.data(), static_cast<int32_t>(line.size())));
      }
      lines.push_back(std::move(array));
    }
  }

  int64_t Chars() const {
    int64_t n = 0;
    for (const std::u16string& text : texts) {
      n += static_cast<int64_t>(text.size());
    }
    return n;
  }
};

const Corpus& Ordinary() {
  static const Corpus corpus = [] {
    std::vector<std::u16string> texts;
    for (unsigned i = 0; i < kDocuments; ++i) {
      texts.push_back(OrdinaryDocument(i + 1));
    }
    return Corpus(std::move(texts));
  }();
  return corpus;
}

const Corpus& Crafted() {
  static const Corpus corpus = [] {
    std::vector<std::u16string> texts;
    for (unsigned i = 0; i < kDocuments; ++i) {
      texts.push_back(CraftedText(i + 1000, kDocumentChars));
    }
    return Corpus(std::move(texts));
  }();
  return corpus;
}

WideSlice Slice(const std::u16string& text) {
  return WideSlice(text.data(), static_cast<int32_t>(text.size()));
}

// The reference: one pass that looks at every character (counts the markup characters).
int64_t PlainScan(const std::u16string& text) {
  int64_t n = 0;
  for (const char16_t c : text) {
    n += (c == u'<') + (c == u'&');
  }
  return n;
}

void RunPlainScan(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    for (const std::u16string& text : corpus.texts) {
      benchmark::DoNotOptimize(PlainScan(text));
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.Chars() * 2);
}

void RunHtmlToText(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    for (const WideStringArray& lines : corpus.lines) {
      WideStringArray out;
      benchmark::DoNotOptimize(brask::HtmlToText(lines, out));
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.Chars() * 2);
}

void RunExtractHtmlLinks(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    for (const std::u16string& text : corpus.texts) {
      brask::StringArray targets;
      WideStringArray texts;
      benchmark::DoNotOptimize(brask::ExtractHtmlLinks(Slice(text), targets, texts));
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.Chars() * 2);
}

void RunFindUrls(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    for (const std::u16string& text : corpus.texts) {
      brask::StringArray urls;
      benchmark::DoNotOptimize(brask::FindUrlsInHtml(Slice(text), urls));
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.Chars() * 2);
}

void BM_PlainScan_Ordinary(benchmark::State& state) {
  RunPlainScan(state, Ordinary());
}

void BM_HtmlToText_Ordinary(benchmark::State& state) {
  RunHtmlToText(state, Ordinary());
}

void BM_ExtractHtmlLinks_Ordinary(benchmark::State& state) {
  RunExtractHtmlLinks(state, Ordinary());
}

void BM_FindUrlsInHtml_Ordinary(benchmark::State& state) {
  RunFindUrls(state, Ordinary());
}

void BM_PlainScan_Crafted(benchmark::State& state) {
  RunPlainScan(state, Crafted());
}

void BM_HtmlToText_Crafted(benchmark::State& state) {
  RunHtmlToText(state, Crafted());
}

void BM_ExtractHtmlLinks_Crafted(benchmark::State& state) {
  RunExtractHtmlLinks(state, Crafted());
}

void BM_FindUrlsInHtml_Crafted(benchmark::State& state) {
  RunFindUrls(state, Crafted());
}

BENCHMARK(BM_PlainScan_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToText_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractHtmlLinks_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUrlsInHtml_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScan_Crafted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToText_Crafted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractHtmlLinks_Crafted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUrlsInHtml_Crafted)->Unit(benchmark::kMillisecond);

// One crafted text of growing size: the time per character must stay flat.
void BM_HtmlToText_CraftedSize(benchmark::State& state) {
  const auto chars = static_cast<size_t>(state.range(0));
  const Corpus corpus({CraftedText(7, chars)});
  for (auto _ : state) {
    WideStringArray out;
    benchmark::DoNotOptimize(brask::HtmlToText(corpus.lines[0], out));
  }
  state.SetBytesProcessed(state.iterations() * corpus.Chars() * 2);
  state.SetComplexityN(state.range(0));
}

void BM_ExtractHtmlLinks_CraftedSize(benchmark::State& state) {
  const auto chars = static_cast<size_t>(state.range(0));
  const std::u16string text = CraftedText(7, chars);
  for (auto _ : state) {
    brask::StringArray targets;
    WideStringArray texts;
    benchmark::DoNotOptimize(brask::ExtractHtmlLinks(Slice(text), targets, texts));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chars) * 2);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_HtmlToText_CraftedSize)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 22)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractHtmlLinks_CraftedSize)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 22)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
