// bench-libs: config
// The configuration store with the whole key catalogue: a read by key identifier against a read
// by name (the linear search the hot paths avoid), and loading and writing a "brask.ini" that sets
// every key to a value other than its default.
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

} // namespace
} // namespace brask
