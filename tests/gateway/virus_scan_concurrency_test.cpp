// Parallel message scans: with "VirusScannerSerialize" on, scanner runs of several threads never
// overlap. The stand-in scanner makes a lock folder while it runs and reports a finding (exit 7)
// when the folder is there already, that is, when another run is under way.
#include "classifiers/virus_scan.h"
#include "foundation/process_state.h"
#include "mailformat/mail_message.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/classifiers/scanner_script.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

class VirusScanConcurrency : public GatewayTest {};

TEST_F(VirusScanConcurrency, SerializedScansNeverOverlap) {
  SetRunning(true);
  ScannerEnvironment env;
  env.Set("BRASK_SCAN_LOCK", Path("scanner-running"));
  env.Set("BRASK_SCAN_SLEEP", "0.2");
  Build({"VirusScanner=" + ScannerScript()});
  constexpr int kThreads = 4;
  for (int t = 0; t < kThreads; ++t) {
    Put("part" + std::to_string(t) + ".txt", "clean");
  }
  std::atomic<int> infected{0};
  std::atomic<int> failed{0};
  std::atomic<int> scanned{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MailMessage message;
      message.parts.Append(MimePartInfo::FromPath(SPath("part" + std::to_string(t) + ".txt")));
      WideString name;
      SharedString output;
      int32_t scannedFlag = 0;
      int32_t failedFlag = 0;
      infected += ScanMessageForViruses(*gateway_, message, t + 1, true, false, name, output,
                                        scannedFlag, failedFlag);
      failed += failedFlag;
      scanned += scannedFlag;
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(scanned.load(), kThreads);
  EXPECT_EQ(infected.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

} // namespace
} // namespace brask
