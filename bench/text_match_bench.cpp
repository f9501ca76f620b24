// bench-libs: foundation
// Wildcard matching and search against the C library: TextSlice::MatchWildcard against
// fnmatch(3) on list-entry patterns and on a pathological pattern; TextSlice::Find against
// memmem(3), strcasestr(3) and fnmatch(3) over rotating mail bodies; and the growth of wildcard
// searches that fail after their star. The matcher keeps one backtracking point, so
// "*a*a*a*a*a*b" over n 'a' costs about n x pattern length.
#include "foundation/text_slice.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

namespace {

using brask::TextSlice;

TextSlice Slice(const std::string& s) {
  return TextSlice(s.data(), static_cast<int32_t>(s.size()));
}

// Address-list entries and subjects as the gateway meets them (patterns in lower case, as
// fnmatch then needs no case folding for the hits).
struct ListCase {
  std::string pattern;
  std::string subject;
};

const std::vector<ListCase>& ListCases() {
  static const std::vector<ListCase> cases = {
      {"*@example.com", "john.smith@example.com"},
      {"*@example.com", "john.smith@example.org"},
      {"*.mail.example.net", "relay7.mail.example.net"},
      {"info@*", "info@shop.example.de"},
      {"postmaster@example.com", "postmaster@example.com"},
      {"*sales*@*.example.com", "west-sales-team@mx1.example.com"},
      {"?????@example.com", "abcde@example.com"},
      {"*@*.example.co.uk", "someone@london.office.example.co.uk"},
      {"newsletter-*@lists.*", "newsletter-weekly@lists.example.org"},
      {"*@localhost", "root@mail.example.com"},
  };
  return cases;
}

void BM_MatchWildcard_ListEntries(benchmark::State& state) {
  const auto& cases = ListCases();
  for (auto _ : state) {
    for (const ListCase& c : cases) {
      benchmark::DoNotOptimize(Slice(c.subject).MatchWildcard(
          Slice(c.pattern), brask::kTextWildcards | brask::kTextIgnoreCase));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}

BENCHMARK(BM_MatchWildcard_ListEntries);

void BM_Fnmatch_ListEntries(benchmark::State& state) {
  const auto& cases = ListCases();
  for (auto _ : state) {
    for (const ListCase& c : cases) {
      benchmark::DoNotOptimize(fnmatch(c.pattern.c_str(), c.subject.c_str(), FNM_CASEFOLD));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cases.size()));
}

BENCHMARK(BM_Fnmatch_ListEntries);

const std::string kPathological = "*a*a*a*a*a*b";

void BM_MatchWildcard_Pathological(benchmark::State& state) {
  const std::string subject(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Slice(subject).MatchWildcard(Slice(kPathological), brask::kTextWildcards));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_MatchWildcard_Pathological)->RangeMultiplier(4)->Range(64, 64 << 10)->Complexity();

void BM_Fnmatch_Pathological(benchmark::State& state) {
  const std::string subject(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(fnmatch(kPathological.c_str(), subject.c_str(), 0));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Fnmatch_Pathological)->RangeMultiplier(4)->Range(64, 64 << 10)->Complexity();

// The same shape with a literal after the last star that occurs everywhere, so that every
// restart of the star runs the tail ("aab") before it fails: the backtracking itself is timed.
const std::string kBacktracking = "*a*a*a*a*a*aab";

void BM_MatchWildcard_Backtracking(benchmark::State& state) {
  const std::string subject(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Slice(subject).MatchWildcard(Slice(kBacktracking), brask::kTextWildcards));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_MatchWildcard_Backtracking)->RangeMultiplier(4)->Range(64, 64 << 10)->Complexity();

void BM_Fnmatch_Backtracking(benchmark::State& state) {
  const std::string subject(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(fnmatch(kBacktracking.c_str(), subject.c_str(), 0));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Fnmatch_Backtracking)->RangeMultiplier(4)->Range(64, 64 << 10)->Complexity();

// Searches through rotating 10 KB bodies, each against its C library counterpart on the same
// (body, word) pairs in the same order: the word changes with every search and the body with every
// search as well, so neither the text nor the outcome can be learnt.
const std::vector<std::string>& Bodies10K() {
  static const std::vector<std::string> bodies = brask::bench::MailBodies(10000);
  return bodies;
}

const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = brask::bench::SearchWords();
  return words;
}

// The k-th (body, word) pair of the rotation.
struct Pair {
  const std::string& body;
  const std::string& word;
};

Pair PairAt(uint64_t k) {
  const size_t n = brask::bench::kCorpusSize;
  return {Bodies10K()[k % n], Words()[(k / n + k * 7) % n]};
}

template <typename Search>
void RunOverBodies(benchmark::State& state, Search search) {
  uint64_t k = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const Pair pair = PairAt(k++);
    benchmark::DoNotOptimize(search(pair.body, pair.word));
    bytes += static_cast<int64_t>(pair.body.size());
  }
  state.SetBytesProcessed(bytes);
}

void BM_Find_Plain(benchmark::State& state) {
  RunOverBodies(state, [](const std::string& body, const std::string& word) {
    return Slice(body).Find(Slice(word), 0);
  });
}

BENCHMARK(BM_Find_Plain);

void BM_Memmem(benchmark::State& state) {
  RunOverBodies(state, [](const std::string& body, const std::string& word) {
    return memmem(body.data(), body.size(), word.data(), word.size());
  });
}

BENCHMARK(BM_Memmem);

void BM_Find_NoCase(benchmark::State& state) {
  RunOverBodies(state, [](const std::string& body, const std::string& word) {
    return Slice(body).Find(Slice(word), brask::kTextIgnoreCase);
  });
}

BENCHMARK(BM_Find_NoCase);

void BM_Strcasestr(benchmark::State& state) {
  RunOverBodies(state, [](const std::string& body, const std::string& word) {
    return strcasestr(body.c_str(), word.c_str());
  });
}

BENCHMARK(BM_Strcasestr);

// A wildcard search through a whole body: "first*second" with two words of the rotation, and
// fnmatch answering the same question with "*first*second*".
struct WildcardPatterns {
  std::vector<std::string> search;
  std::vector<std::string> fnmatch;
};

const WildcardPatterns& Wildcards() {
  static const WildcardPatterns patterns = [] {
    WildcardPatterns p;
    const auto& words = Words();
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string pattern = words[i] + "*" + words[(i * 11 + 3) % words.size()];
      p.search.push_back(pattern);
      p.fnmatch.push_back("*" + pattern + "*");
    }
    return p;
  }();
  return patterns;
}

template <typename Search>
void RunWildcardOverBodies(benchmark::State& state, Search search) {
  const size_t n = brask::bench::kCorpusSize;
  uint64_t k = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& body = Bodies10K()[k % n];
    benchmark::DoNotOptimize(search(body, (k / n + k * 7) % n));
    bytes += static_cast<int64_t>(body.size());
    ++k;
  }
  state.SetBytesProcessed(bytes);
}

void BM_Find_WildcardBody(benchmark::State& state) {
  RunWildcardOverBodies(state, [](const std::string& body, size_t i) {
    return Slice(body).Find(Slice(Wildcards().search[i]), brask::kTextWildcards) >= 0;
  });
}

BENCHMARK(BM_Find_WildcardBody);

void BM_Fnmatch_WildcardBody(benchmark::State& state) {
  RunWildcardOverBodies(state, [](const std::string& body, size_t i) {
    return fnmatch(Wildcards().fnmatch[i].c_str(), body.c_str(), 0) == 0;
  });
}

BENCHMARK(BM_Fnmatch_WildcardBody);

// Growth of a wildcard search whose part after the star never matches, over texts of 'a' (with a
// few other letters, so that the kCorpusSize texts, cut from one buffer at different offsets,
// differ): the time must grow as the text does.
template <typename Char>
const std::basic_string<Char>& LongText(size_t size) {
  static std::basic_string<Char> text;
  if (text.size() != size + brask::bench::kCorpusSize) {
    text.assign(size + brask::bench::kCorpusSize, Char('a'));
    std::mt19937 random(5);
    for (int i = 0; i < 64; ++i) {
      text[random() % text.size()] = Char('c' + random() % 20);
    }
  }
  return text;
}

template <typename Char, typename Search>
void RunGrowth(benchmark::State& state, Search search) {
  const auto size = static_cast<size_t>(state.range(0));
  const std::basic_string<Char>& text = LongText<Char>(size);
  uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        search(text.data() + k++ % brask::bench::kCorpusSize, static_cast<int32_t>(size)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FindWildcardGrowth(benchmark::State& state) {
  RunGrowth<char>(state, [](const char* text, int32_t n) {
    return TextSlice(text, n).Find(TextSlice::FromCString("a*b"), brask::kTextWildcards);
  });
}

BENCHMARK(BM_FindWildcardGrowth)->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity();

void BM_ContainsPatternNoCaseGrowth(benchmark::State& state) {
  RunGrowth<char>(state, [](const char* text, int32_t n) {
    return TextSlice(text, n).ContainsPatternNoCase(TextSlice::FromCString(" a*b "));
  });
}

BENCHMARK(BM_ContainsPatternNoCaseGrowth)->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity();

void BM_WideFindWildcardGrowth(benchmark::State& state) {
  RunGrowth<char16_t>(state, [](const char16_t* text, int32_t n) {
    return brask::WideSlice(text, n).ContainsPatternNoCase(brask::WideSlice::FromCString(u" a*b "));
  });
}

BENCHMARK(BM_WideFindWildcardGrowth)->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity();

// A short needle in a short header line: the common case of a subject filter.
void BM_Find_ShortLine(benchmark::State& state) {
  const std::string text = "Subject: Your invoice 4711 is overdue, please pay now";
  const std::string needle = "pay";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Slice(text).Find(Slice(needle), 0));
  }
}

BENCHMARK(BM_Find_ShortLine);

void BM_Memmem_ShortLine(benchmark::State& state) {
  const std::string text = "Subject: Your invoice 4711 is overdue, please pay now";
  const std::string needle = "pay";
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), needle.data(), needle.size()));
  }
}

BENCHMARK(BM_Memmem_ShortLine);

} // namespace
