// bench-libs: senderchecks
// DigestTable::TouchText and DigestTable::LookupText on a full table of 100,000 entries against
// std::unordered_map holding the same texts: keyed by the text itself (the plain reference), and
// keyed by the MD4 digest of the text (the same hashing work as the table, so the difference is
// the table's own cost). Every run rotates through all 100,000 texts.
#include "senderchecks/digest_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using brask::DigestKey;
using brask::DigestTable;
using brask::SharedString;

// This is both the slot limit of the tables and the number of texts. As the texts are all
// different, the table that FullTable() builds needs exactly this many slots.
constexpr int kEntries = 100000;

// Cache keys of the shapes the gateway stores: an address or a triplet with a check suffix.
const std::vector<std::string>& Texts() {
  // The texts are built on the first call and then shared, so each benchmark works on the same
  // keys in the same order.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    out.reserve(kEntries);
    // The fixed seed makes the texts equal from run to run. The generator relies on unsigned
    // arithmetic, which wraps modulo 2^32.
    uint32_t seed = 12345;
    for (int i = 0; i < kEntries; ++i) {
      seed = seed * 1103515245 + 12345;
      // Each shape contains i in full, so no two texts are equal whatever the seed gives. For i =
      // 300 the first shape applies, and 300 >> 8 = 1 with 300 & 255 = 44 gives an address ending
      // in ".1.44-spf".
      switch (i % 3) {
      case 0:
        out.push_back(std::to_string(seed >> 24) + "." + std::to_string((seed >> 16) & 255) + "." +
                      std::to_string(i >> 8) + "." + std::to_string(i & 255) + "-spf");
        break;
      case 1:
        out.push_back("user" + std::to_string(i) + "@example" + std::to_string(seed % 977) +
                      ".org");
        break;
      default:
        out.push_back("sender" + std::to_string(seed % 5003) + "@mail.example.net|rcpt" +
                      std::to_string(i) + "@corp.example|198.51.100." + std::to_string(i % 256));
        break;
      }
    }
    return out;
  }();
  return texts;
}

// Holds the texts of Texts() in the same order, converted once so that no timed loop pays for the
// conversion.
const std::vector<SharedString>& SharedTexts() {
  static const std::vector<SharedString> texts = [] {
    std::vector<SharedString> out;
    for (const std::string& text : Texts()) {
      out.emplace_back(text.c_str());
    }
    return out;
  }();
  return texts;
}

// Builds the table on first use and shares it between the touch and lookup benchmarks. It is never
// deleted, so it stays valid until the process ends. Callers must not add other keys, because
// BM_DigestTableTouchText checks the number of used slots.
DigestTable& FullTable() {
  static DigestTable* table = [] {
    auto* t = new DigestTable();
    t->SetMaxSlots(kEntries);
    for (const SharedString& text : SharedTexts()) {
      t->TouchText(text, 1, false);
    }
    return t;
  }();
  return *table;
}

struct Entry {
  uint32_t counter = 0;
  uint32_t time = 0;
};

// Passes the key on to brask::DigestKeyHash, so the map's bucket choice uses the library's own
// hash for digests.
struct DigestHash {
  size_t operator()(const DigestKey& key) const { return brask::DigestKeyHash()(key); }
};

void BM_DigestTableTouchText(benchmark::State& state) {
  DigestTable& table = FullTable();
  const std::vector<SharedString>& texts = SharedTexts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.TouchText(texts[i], 1, false));
    // Wraps by comparison, which keeps a division out of the timed loop.
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
  // Touching texts that are already present must leave the count unchanged. A different count
  // means that entries were dropped or doubled, and the timing would not be that of a full table.
  if (table.UsedSlots() != kEntries) {
    state.SkipWithError("the table lost entries");
  }
}

BENCHMARK(BM_DigestTableTouchText);

void BM_DigestTableLookupText(benchmark::State& state) {
  DigestTable& table = FullTable();
  const std::vector<SharedString>& texts = SharedTexts();
  size_t i = 0;
  uint32_t counter = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.LookupText(texts[i], counter, 3600));
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
}

BENCHMARK(BM_DigestTableLookupText);

void BM_UnorderedMapTouchText(benchmark::State& state) {
  // The map is local and filled before the loop, so building it is not timed.
  std::unordered_map<std::string, Entry> map;
  for (const std::string& text : Texts()) {
    map[text] = Entry{1, 1};
  }
  const std::vector<std::string>& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    // Every text was inserted above, so operator[] finds an entry here and the loop never
    // allocates a node.
    Entry& entry = map[texts[i]];
    entry.counter += 1;
    entry.time = brask::StampSecondsNow();
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(map.size());
}

BENCHMARK(BM_UnorderedMapTouchText);

void BM_UnorderedMapLookupText(benchmark::State& state) {
  std::unordered_map<std::string, Entry> map;
  for (const std::string& text : Texts()) {
    map[text] = Entry{1, 1};
  }
  const std::vector<std::string>& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    auto found = map.find(texts[i]);
    // Reading the counter makes a hit load the entry itself and not just the key. It was filled
    // with 1, so the test holds for every text found.
    benchmark::DoNotOptimize(found != map.end() && found->second.counter != 0);
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
}

BENCHMARK(BM_UnorderedMapLookupText);

void BM_UnorderedMapDigestTouchText(benchmark::State& state) {
  std::unordered_map<DigestKey, Entry, DigestHash> map;
  for (const SharedString& text : SharedTexts()) {
    map[brask::DigestOfText(text)] = Entry{1, 1};
  }
  const std::vector<SharedString>& texts = SharedTexts();
  size_t i = 0;
  for (auto _ : state) {
    // The digest is computed inside the loop on purpose, so that its cost is part of the measured
    // time.
    Entry& entry = map[brask::DigestOfText(texts[i])];
    entry.counter += 1;
    entry.time = brask::StampSecondsNow();
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(map.size());
}

BENCHMARK(BM_UnorderedMapDigestTouchText);

void BM_UnorderedMapDigestLookupText(benchmark::State& state) {
  std::unordered_map<DigestKey, Entry, DigestHash> map;
  for (const SharedString& text : SharedTexts()) {
    map[brask::DigestOfText(text)] = Entry{1, 1};
  }
  const std::vector<SharedString>& texts = SharedTexts();
  size_t i = 0;
  for (auto _ : state) {
    auto found = map.find(brask::DigestOfText(texts[i]));
    benchmark::DoNotOptimize(found != map.end() && found->second.counter != 0);
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
}

BENCHMARK(BM_UnorderedMapDigestLookupText);

// A full table taking new keys: each one replaces the least recently used entry.
void BM_DigestTableTouchNewKeys(benchmark::State& state) {
  // A table of its own, because the new keys would otherwise change the contents that the other
  // benchmarks share through FullTable().
  DigestTable table;
  table.SetMaxSlots(kEntries);
  const std::vector<SharedString>& texts = SharedTexts();
  for (int i = 0; i < kEntries / 2; ++i) {
    table.TouchText(texts[static_cast<size_t>(i)], 1, false);
  }
  // Continues where the filling loop stopped, so the first timed touch brings a text the table has
  // not seen.
  size_t i = kEntries / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.TouchText(texts[i], 1, false));
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
}

BENCHMARK(BM_DigestTableTouchNewKeys);

} // namespace
