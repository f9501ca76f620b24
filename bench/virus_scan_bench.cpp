// bench-libs: gateway_core
// Virus scans, side by side with their references in one run:
// - ScanMessageForViruses with "VirusScannerClamAVNative" on a message of 200 attachments of
//   10 KB each (200 different files) against a clamd on 127.0.0.1 started by the benchmark (a
//   database of two signatures made here, nothing downloaded), and clamdscan --no-summary over the
//   same 200 files against the same clamd. Target: the message scan at least as fast.
// - The hand-off of one file to a scanner program (two temporary files, the argument vector,
//   spawn, wait, clean-up) with coreutils "true" as the scanner, rotating over 64 files, and a bare
//   spawn and wait of "true" with the same file. Target: at most 1.5 times the bare run.
// Both pairs report real time per iteration; the ratio within each pair is the figure to watch.
#include "classifiers/scanner_program.h"
#include "classifiers/virus_scan.h"
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "foundation/process_state.h"
#include "gateway/gateway_server.h"
#include "mailformat/mail_message.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/classifiers/clamd_peer.h"

namespace brask {
namespace {

constexpr int kAttachments = 200;
constexpr size_t kAttachmentSize = 10 * 1024;
constexpr int kHandOffInputs = 64;

// Spawns the program with its standard streams on /dev/null and waits for it; its exit code, or
// -1.
int SpawnAndWait(const std::vector<std::string>& arguments) {
  const pid_t pid = SpawnProgram(arguments, true);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

struct BenchSetup {
  std::filesystem::path dir;
  ClamdPeer clamd;
  std::unique_ptr<GatewayServer> gateway;
  MailMessage message;
  std::vector<std::string> files;
  std::string error;

  BenchSetup() {
    char pattern[] = "/tmp/brask-virus-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error = "mkdtemp";
      return;
    }
    dir = pattern;
    if (!clamd.Start(dir)) {
      error = clamd.Error();
      return;
    }
    std::mt19937 random(20261213);
    std::filesystem::create_directories(dir / "parts");
    for (int i = 0; i < kAttachments; ++i) {
      std::string content(kAttachmentSize, '\0');
      for (char& ch : content) {
        ch = static_cast<char>('a' + random() % 26);
      }
      const std::string path = (dir / "parts" / ("part" + std::to_string(i) + ".txt")).string();
      std::ofstream(path, std::ios::binary) << content;
      files.push_back(path);
      message.parts.Append(MimePartInfo::FromPath(SharedString(path.c_str())));
    }
    std::ofstream(dir / "brask.ini")
        << "Verbose=0\r\nVirusScannerClamAVNative=1\r\nVirusScannerClamAVHost=127.0.0.1\r\n"
        << "VirusScannerClamAVPort=" << clamd.Port() << "\r\nVirusScanner=/bin/true\r\n";
    setenv("BRASK_HOME", dir.c_str(), 1); // NOLINT(concurrency-mt-unsafe): before any thread
    unsetenv("TEMP");                     // NOLINT(concurrency-mt-unsafe): see above
    SetProgramFolder(SharedString((dir.string() + "/").c_str()));
    SetRunning(true);
    CreateAppContext();
    RegisterConfigKeys();
    gateway = std::make_unique<GatewayServer>();
    RegisterConfigKeyIds();
  }

  BenchSetup(const BenchSetup&) = delete;
  BenchSetup& operator=(const BenchSetup&) = delete;

  ~BenchSetup() {
    gateway.reset();
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

BenchSetup& Setup() {
  static BenchSetup setup;
  return setup;
}

void BM_ScanMessageClamdNative(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  for (auto _ : state) {
    WideString name;
    SharedString output;
    int32_t scanned = 0;
    int32_t failed = 0;
    const int32_t infected = ScanMessageForViruses(*setup.gateway, setup.message, 1, true, false,
                                                   name, output, scanned, failed);
    if (infected != 0 || failed != 0 || scanned != 1) {
      state.SkipWithError("the message did not scan clean");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAttachments);
}

void BM_ClamdscanReference(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  std::vector<std::string> argv = {"/usr/bin/clamdscan",
                                   "--config-file=" + setup.clamd.ConfigPath(), "--no-summary"};
  argv.insert(argv.end(), setup.files.begin(), setup.files.end());
  for (auto _ : state) {
    if (SpawnAndWait(argv) != 0) {
      state.SkipWithError("clamdscan did not report the files clean");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAttachments);
}

void BM_ScannerProgramHandOff(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  const VirusScannerSettings settings = VirusScannerSettings::Read(GatewayServer::Config());
  size_t i = 0;
  for (auto _ : state) {
    const SharedString file(setup.files[i++ % kHandOffInputs].c_str());
    SharedString output;
    SharedString failure;
    if (RunVirusScanProgram(1, {file}, settings, output, failure) || failure.Length() > 0) {
      state.SkipWithError("true did not scan clean");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareSpawnReference(benchmark::State& state) {
  BenchSetup& setup = Setup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (SpawnAndWait({"/bin/true", setup.files[i++ % kHandOffInputs]}) != 0) {
      state.SkipWithError("true failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ScanMessageClamdNative)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClamdscanReference)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannerProgramHandOff)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSpawnReference)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brask
