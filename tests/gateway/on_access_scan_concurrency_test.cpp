// Parallel on-access scans: the copies of several messages' attachments share the watched folder
// at the same time, each scan judges only its own copies (named after their own spool files),
// and the folder is empty afterwards.
#include "classifiers/scanner_startup.h"
#include "classifiers/virus_scan.h"
#include "foundation/process_state.h"
#include "mailformat/mail_message.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/classifiers/on_access_watcher.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

class OnAccessScanConcurrency : public GatewayTest {};

TEST_F(OnAccessScanConcurrency, EachScanJudgesItsOwnCopies) {
  SetRunning(true);
  const std::string watched = Path("watched");
  std::filesystem::create_directories(watched);
  OnAccessWatcher watcher;
  ASSERT_TRUE(watcher.Start(watched, "delete", Path("seen")));
  Build({"VirusScannerOnAccessPath=" + watched, "VirusScannerOnAccessWait=1500",
         "DebugVirusScanner=1", "VirusScannerOnAccessUseExt=1"});
  constexpr int kThreads = 6;
  const std::string eicar = EicarTestText().CStr();
  // Even threads: the second of two attachments is infected; odd threads: both are clean.
  std::vector<MimePartArray> messages(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int part = 0; part < 2; ++part) {
      const std::string file = "m" + std::to_string(t) + "p" + std::to_string(part) + ".att";
      Put(file, part == 1 && t % 2 == 0 ? eicar : "clean " + file);
      const std::string name = "m" + std::to_string(t) + "-" + std::to_string(part) + ".doc";
      messages[t].Append(MimePartInfo::FromNameAndPath(
          WideString::FromCString(std::u16string(name.begin(), name.end()).c_str()), SPath(file)));
    }
  }
  std::vector<int32_t> results(kThreads, -1);
  std::vector<std::u16string> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      WideString name;
      results[t] = ScanAttachmentsOnAccess(*gateway_, messages[t], t + 1, name);
      names[t].assign(name.Data(), static_cast<size_t>(name.Length()));
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const bool infected = t % 2 == 0;
    EXPECT_EQ(results[t], infected ? 1 : 0);
    const std::string expected = infected ? "m" + std::to_string(t) + "-1.doc" : "";
    EXPECT_EQ(names[t], std::u16string(expected.begin(), expected.end()));
  }
  EXPECT_EQ(watcher.Written().size(), 2u * kThreads);
  EXPECT_TRUE(std::filesystem::is_empty(watched));
}

} // namespace
} // namespace brask
