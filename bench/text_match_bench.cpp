// bench-libs: foundation
// Wildcard matching and search against the C library: TextSlice::MatchWildcard against
// fnmatch(3) on list-entry patterns and on a pathological pattern, TextSlice::Find against
// memmem(3). The matcher keeps one backtracking point, so "*a*a*a*a*a*b" over n 'a' costs
// about n x pattern length.
#include "foundation/text_slice.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <string.h>

#include <string>
#include <vector>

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

// A 64 KB text of words with the needle near the end.
std::string SearchText() {
  std::string text;
  const char* words[] = {"mail ", "relay ", "server ", "queue ", "gateway ", "spam "};
  for (size_t i = 0; text.size() < (64U << 10); ++i) {
    text += words[(i * 7) % 6];
  }
  text += "X-Virus-Status: infected";
  return text;
}

void BM_Find_Plain(benchmark::State& state) {
  const std::string text = SearchText();
  const std::string needle = "Virus-Status";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Slice(text).Find(Slice(needle), 0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Find_Plain);

void BM_Find_NoCase(benchmark::State& state) {
  const std::string text = SearchText();
  const std::string needle = "virus-status";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Slice(text).Find(Slice(needle), brask::kTextIgnoreCase));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Find_NoCase);

void BM_Memmem(benchmark::State& state) {
  const std::string text = SearchText();
  const std::string needle = "Virus-Status";
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), needle.data(), needle.size()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_Memmem);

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
