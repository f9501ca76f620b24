// bench-libs: config
// The configuration store with the whole key catalogue: a read by key identifier against a read
// by name (through the name index), loading and writing a "brask.ini" that sets every key to a
// value other than its default, loading that file against a plain reader (getline and an
// unordered_map) on the same file, and loading at 1.3 K (the catalogue), 5 K and 20 K keys.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace brask {
namespace {

std::unique_ptr<ConfigStore> CatalogueStore(const SharedString& path) {
  auto store = std::make_unique<ConfigStore>(path);
  RegisterConfigKeysOn(*store);
  RegisterConfigKeyIdsOn(*store);
  return store;
}

void BM_GetIntByNameLastKey(benchmark::State& state) {
  auto store = CatalogueStore("unused.ini");
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->GetIntByName(keyname::DiskFullAlert));
  }
}

BENCHMARK(BM_GetIntByNameLastKey);

void BM_GetIntById(benchmark::State& state) {
  auto store = CatalogueStore("unused.ini");
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->GetIntById(keyid::DiskFullAlert));
  }
}

BENCHMARK(BM_GetIntById);

// A file that gives every key of the catalogue a non-default value, lists with three elements.
std::string FullFile() {
  std::string text;
  for (const ConfigKeyEntry& entry : ConfigKeyCatalogue()) {
    const std::string name = entry.name;
    switch (entry.type) {
    case ConfigValueType::Number:
      text += name + "=" + std::to_string(entry.defaultNumber + 1) + " ; changed\r\n";
      break;
    case ConfigValueType::YesNo:
      text += name + (entry.defaultNumber != 0 ? "=False\r\n" : "=True\r\n");
      break;
    case ConfigValueType::Text:
      text += "; the value of " + name + "\r\n" + name + "=value-" + name + "\r\n";
      break;
    case ConfigValueType::AddressList:
      text += name + "=10.1.0.0/16\r\n" + name + "=192.168.7.1\r\n" + name + "=::1\r\n";
      break;
    default:
      text += name + "=first\r\n" + name + "=second ; two\r\n" + name + "=third\r\n";
      break;
    }
  }
  return text;
}

void BM_LoadAndWriteFullFile(benchmark::State& state) {
  char pattern[] = "/tmp/brask-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  const std::string text = FullFile();
  std::ofstream(folder + "/brask.ini", std::ios::binary) << text;
  const SharedString path((folder + "/brask.ini").c_str());
  const SharedString written((folder + "/written.ini").c_str());
  for (auto _ : state) {
    auto store = CatalogueStore(path);
    if (!store->Load() || !store->WriteFile(written)) {
      state.SkipWithError("load or write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_LoadAndWriteFullFile)->Unit(benchmark::kMillisecond);

// A temporary folder holding one file, removed when the benchmark ends.
class BenchFile {
public:
  explicit BenchFile(const std::string& text) {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      folder_ = pattern;
      std::ofstream(Path(), std::ios::binary) << text;
    }
  }

  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;

  ~BenchFile() {
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_);
    }
  }

  bool Ok() const { return !folder_.empty(); }

  std::string Path() const { return folder_ + "/brask.ini"; }

private:
  std::string folder_;
};

// Loads the file into a fresh store each round; registering the keys and freeing the store of
// the round before are not timed.
void LoadRounds(benchmark::State& state, const std::string& text, int32_t extraKeys) {
  BenchFile file(text);
  if (!file.Ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const SharedString path(file.Path().c_str());
  std::unique_ptr<ConfigStore> store;
  for (auto _ : state) {
    state.PauseTiming();
    store.reset(); // the previous round's store goes first, as a program holds one store
    store = CatalogueStore(path);
    for (int32_t i = 0; i < extraKeys; ++i) {
      const std::string name = "ExtraKey" + std::to_string(i);
      i % 2 == 0 ? store->AddInt(name.c_str(), 0) : store->AddString(name.c_str(), "", 0);
    }
    state.ResumeTiming();
    if (!store->Load()) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_LoadDefaultSized_Brask(benchmark::State& state) {
  LoadRounds(state, FullFile(), 0);
}

BENCHMARK(BM_LoadDefaultSized_Brask)->Unit(benchmark::kMicrosecond);

// The plain reader of the same file: lines by getline, name and value cut at '=' and ';' and
// trimmed, stored in an unordered_map (list lines append to the value).
void BM_LoadDefaultSized_GetlineMap(benchmark::State& state) {
  const std::string text = FullFile();
  BenchFile file(text);
  if (!file.Ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  auto trim = [](const std::string& s, size_t from, size_t to) {
    while (from < to && (s[from] == ' ' || s[from] == '\t' || s[from] == '\r')) {
      ++from;
    }
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\r')) {
      --to;
    }
    return s.substr(from, to - from);
  };
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> values;
    std::ifstream in(file.Path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t equals = line.find('=');
      if (line.empty() || line[0] == ';' || equals == std::string::npos) {
        continue;
      }
      const size_t semicolon = line.find(';', equals);
      std::string& value = values[trim(line, 0, equals)];
      value += trim(line, equals + 1, semicolon == std::string::npos ? line.size() : semicolon);
    }
    benchmark::DoNotOptimize(values.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_LoadDefaultSized_GetlineMap)->Unit(benchmark::kMicrosecond);

// Loading grows with the keys: the catalogue alone (about 1.3 K keys), then with extra keys up
// to about 5 K and 20 K, each set by the file.
void BM_LoadGrowth(benchmark::State& state) {
  const auto extra = static_cast<int32_t>(state.range(0));
  std::string text = FullFile();
  for (int32_t i = 0; i < extra; ++i) {
    text += "ExtraKey" + std::to_string(i) + (i % 2 == 0 ? "=7\r\n" : "=some text\r\n");
  }
  LoadRounds(state, text, extra);
  state.counters["keys"] = static_cast<double>(ConfigKeyCatalogue().size() + extra);
  state.SetComplexityN(static_cast<int64_t>(ConfigKeyCatalogue().size()) + extra);
}

BENCHMARK(BM_LoadGrowth)
    ->Arg(0)
    ->Arg(5000 - 1300)
    ->Arg(20000 - 1300)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
} // namespace brask
