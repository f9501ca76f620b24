// bench-libs: mailformat
// Writing a message with 10 MB of attachments (64 different part files of 160 KB, base64 in the
// message) into the spool with WriteMessageFile, against a plain copy of the same part files
// into one new file in the same iteration. The message file is synced before WriteMessageFile
// returns, as every spool file is, so the reference copy is synced too ("vs_synced_copy", the
// figure that counts); "vs_copy" compares with a copy left in the page cache, and
// "encoders_vs_copy" puts the same part files through the base64 encoder into a file that is not
// synced either, which shows the encoding's own cost. Each counter is a time divided by the
// copy's: at most 3 is at least a third of the copy's speed.
#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "mailformat/mime_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace brask {
namespace {

constexpr int kParts = 64;
constexpr size_t kTotalBytes = 10u << 20;

using Clock = std::chrono::steady_clock;

// A program folder with a spool folder, an application context and the part files.
struct Setting {
  std::filesystem::path folder;
  MailMessage message;

  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  Setting() {
    char pattern[] = "/tmp/brask-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    folder = pattern;
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): before any thread
    unsetenv("TEMP");                 // NOLINT(concurrency-mt-unsafe)
    if (CreateAppContext() == nullptr) {
      std::abort();
    }
    std::filesystem::create_directory(folder / "MSG-OUT");
    message.from.Append(MailAddress("jane@example.org"));
    message.to.Append(MailAddress("bob@example.com"));
    message.subject = u"Figures";
    message.textLines.Append(WideString(u"The figures are attached."));
    std::mt19937 random(17);
    for (int i = 0; i < kParts; ++i) {
      std::string bytes(kTotalBytes / kParts, '\0');
      for (char& ch : bytes) {
        ch = static_cast<char>(random());
      }
      const std::string path = (folder / ("part" + std::to_string(i) + ".pdf")).string();
      std::ofstream(path, std::ios::binary) << bytes;
      message.parts.Append(MimePartInfo::FromPath(SharedString(path.c_str())));
    }
  }

  ~Setting() {
    DeleteAppContext();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

double WriteMessage(Setting& setting) {
  const auto start = Clock::now();
  MimeWriter writer;
  SharedString path;
  if (WriteMessageFile(writer, setting.message, "braskgate", "gw.example.org", path, "MSG-OUT",
                       nullptr) != 0) {
    std::abort();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (void)DeleteFileAt(path);
  return seconds;
}

// The part files in base64 into one new file that is not synced: the encoders' own cost.
double EncodeParts(Setting& setting) {
  const auto start = Clock::now();
  const SharedString path((setting.folder / "MSG-OUT" / "encoded.TXT").string().c_str());
  DiskFile output(path);
  if (!output.Open(kFileModeCreate)) {
    std::abort();
  }
  output.EnableWriteBuffer();
  MimeWriter writer;
  for (uint32_t i = 1; i <= setting.message.parts.Count(); ++i) {
    if (writer.WriteBase64File(output, setting.message.parts.At(i)->Path()) != 0) {
      std::abort();
    }
  }
  if (!output.Close()) {
    std::abort();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (void)DeleteFileAt(path);
  return seconds;
}

// The part files appended to one new file in the spool folder, synced when asked.
double CopyParts(Setting& setting, bool sync) {
  const auto start = Clock::now();
  const SharedString path((setting.folder / "MSG-OUT" / "copy.TXT").string().c_str());
  DiskFile output(path);
  if (!output.Open(kFileModeCreate)) {
    std::abort();
  }
  for (uint32_t i = 1; i <= setting.message.parts.Count(); ++i) {
    DiskFile input(setting.message.parts.At(i)->Path());
    if (!input.Open(kFileModeRead) || !input.CopyRestTo(output)) {
      std::abort();
    }
  }
  if ((sync && !output.Sync()) || !output.Close()) {
    std::abort();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  (void)DeleteFileAt(path);
  return seconds;
}

void BM_WriteMessageWithAttachments(benchmark::State& state) {
  Setting setting;
  double copy = 0;
  double syncedCopy = 0;
  double writing = 0;
  double encoding = 0;
  for (auto _ : state) {
    copy += CopyParts(setting, false);
    syncedCopy += CopyParts(setting, true);
    encoding += EncodeParts(setting);
    const double seconds = WriteMessage(setting);
    writing += seconds;
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
  state.counters["vs_synced_copy"] = writing / syncedCopy;
  state.counters["vs_copy"] = writing / copy;
  state.counters["encoders_vs_copy"] = encoding / copy;
}

BENCHMARK(BM_WriteMessageWithAttachments)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

} // namespace
} // namespace brask
