// Accepted mail whose processing cannot end now, with the real server: a message whose parse finds
// no room for its attachment (the temporary folder on a small file system) never reaches the
// internal mail server unchecked and is blocked once there is room; a big good message on a disk
// that stays short waits without a report and is delivered once there is room, while a zip bomb
// that uses ample room up itself is set aside with one report, also one unpacked for the virus
// scanner with the whole program folder on a small disk; a message that can never fit is set
// aside with one report once its queue's expiry has passed; a hand-off blocked for a few seconds
// (the outbound spool folder read-only) is delivered without a restart; a virus scanner that
// cannot run across two restarts sets nothing aside.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/small_file_system.h"
#include "tests/foundation/timed_waits.h"
#include "tests/gateway/zip_bomb_message.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

class ProcessingRetryGateTest : public GateTest {
protected:
  // A message to bob@internal.test with an attachment "setup.exe" too large to be kept in
  // memory by the parse (about 340 KB decoded).
  std::string WriteExeMessage(const std::string& name) {
    std::string text = "From: alice@example.net\r\nTo: bob@internal.test\r\nSubject: " + name +
                       "\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                       "--b1\r\nContent-Type: text/plain\r\n\r\nThe installer.\r\n"
                       "--b1\r\nContent-Type: application/octet-stream; name=\"setup.exe\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"setup.exe\"\r\n\r\n";
    for (int n = 0; n < 7000; ++n) {
      text += "TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n";
    }
    Put(name, text + "--b1--");
    return Path(name);
  }

  // Waits for the one report the smart host takes, checks that it is the only one and goes to
  // alice@example.net, and gives its text without the quoted-printable soft line breaks; empty
  // when there is none.
  std::string OneReportToAlice() {
    const std::vector<SinkMessage> reports = smart_.WaitFor(1);
    EXPECT_EQ(reports.size(), 1U) << ReadFile("KQ.LOG");
    if (reports.size() != 1) {
      return std::string();
    }
    EXPECT_EQ(Recipients(reports[0]), std::set<std::string>{"<alice@example.net>"});
    std::string report = reports[0].text;
    for (size_t at = report.find("=\n"); at != std::string::npos; at = report.find("=\n")) {
      report.erase(at, 2);
    }
    return report;
  }

  // A message to bob@internal.test with the subject and an attachment "plans.pdf" of lines lines
  // of base64 (48 bytes each once decoded), written as name; its path.
  std::string WritePlansMessage(const std::string& name, const std::string& subject, int lines) {
    std::string text = "From: alice@example.net\r\nTo: bob@internal.test\r\nSubject: " + subject +
                       "\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                       "--b1\r\nContent-Type: text/plain\r\n\r\nThe plans, as promised.\r\n"
                       "--b1\r\nContent-Type: application/pdf; name=\"plans.pdf\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"plans.pdf\"\r\n\r\n";
    for (int n = 0; n < lines; ++n) {
      text += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9G\r\n";
    }
    Put(name, text + "--b1--");
    return Path(name);
  }

  // The end of a zip bomb's course: its third run set it aside ("which it used up itself"), its
  // sender got one report that says so in words, and nothing of it is left in "MSG-IN".
  void ExpectBombSetAsideWithOneReport() {
    ASSERT_TRUE(Eventually(
        [&] { return LogCount("which it used up itself at 3 runs in a row") == 1; }, kWait))
        << ReadFile("KQ.LOG");
    const std::string report = OneReportToAlice();
    EXPECT_NE(report.find("The message could not be checked for want of storage space"),
              std::string::npos)
        << report;
    EXPECT_TRUE(SpoolFolderHolds("MSG-ASIDE", ".TXT"));
    EXPECT_FALSE(SpoolFolderHolds("MSG-IN", ".TXT"));
  }

  bool SpoolFolderHolds(const char* folder, const char* extension) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder, ignored)) {
      if (entry.path().extension() == extension) {
        return true;
      }
    }
    return false;
  }
};

// The tester's case: no room for the part file of setup.exe. The sender got 250; the message is
// not judged and never reaches the internal server; once there is room it is processed again and
// discarded as a blocked attachment. The temporary folder stays below "DiskFullAlert" (256 KB)
// even without the message's files: a full disk, not a message that used the room up itself, so
// its runs are not counted and it waits as long as it takes.
TEST_F(ProcessingRetryGateTest, FullDiskMessageIsNeverDeliveredUncheckedAndBlockedWithRoom) {
  SmallFileSystem small;
  std::string whyNot;
  if (!small.Mount(dir_ / "TEMP", 128 * 1024, whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
  }
  WriteConfig("InboundBlockAtt=*.exe\r\nDiskFullAlert=262144\r\nProcessingRetryDelay=1\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  // Accepted (swaks ends with an error otherwise).
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", WriteExeMessage("setup.eml"));
  ASSERT_TRUE(
      Eventually([&] { return LogCount("could not be checked for want of storage") >= 4; }, kWait))
      << ReadFile("KQ.LOG");
  EXPECT_TRUE(inside_.Files().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE"));
  EXPECT_TRUE(SpoolFolderHolds("MSG-IN", ".TXT"));
  small.Unmount(); // room again
  ASSERT_TRUE(
      Eventually([&] { return LogCount("Why: Blocked attachment, setup.exe") == 1; }, kWait))
      << ReadFile("KQ.LOG");
  ASSERT_TRUE(Eventually([&] { return !SpoolFolderHolds("MSG-IN", ".TXT"); }, kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(inside_.Files().empty()) << "the blocked attachment reached the internal server";
}

// The tester's case of a disk that stays short: the temporary folder a file system of 8 MB that a
// file of others keeps 1 MB short of full, "DiskFullAlert" 1 byte, and a good message whose
// attachment (about 1.5 MB decoded) needs more room than that. Its runs end without a verdict and
// count nothing: it waits in "MSG-IN" for run after run, its sender gets no report, and once the
// file of others is gone it is delivered, whole. Then a zip bomb of a few kilobytes, whose entry
// unpacks to 16 MB, on the same disk with ample room for its size: it used the room up itself, so
// its third run sets it aside, and its sender gets one report that says so in words.
TEST_F(ProcessingRetryGateTest, BigMessageWaitsOutAShortDiskWhileABombIsSetAside) {
  SmallFileSystem small;
  std::string whyNot;
  ASSERT_TRUE(small.Mount(dir_ / "TEMP", 8 * 1024 * 1024, whyNot)) << whyNot;
  Put("TEMP/others", std::string(7 * 1024 * 1024, 'o'));
  WriteConfig("InboundBlockAttExeZip=1\r\nDiskFullAlert=1\r\nProcessingRetryDelay=1\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  // About 2 MB of base64.
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2",
        WritePlansMessage("big.eml", "the plans", 30000));
  ASSERT_TRUE(
      Eventually([&] { return LogCount("could not be checked for want of storage") >= 4; }, kWait))
      << ReadFile("KQ.LOG");
  EXPECT_EQ(LogCount("which it used up itself"), 0U) << ReadFile("KQ.LOG");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE"));
  EXPECT_FALSE(SpoolFolderHolds("MSG-IN", ".ERR")) << "a run on a short disk was counted";
  EXPECT_TRUE(inside_.Files().empty());
  EXPECT_TRUE(smart_.Files().empty()) << "a report for a message that waits";
  std::filesystem::remove(dir_ / "TEMP/others"); // room again
  const std::vector<SinkMessage> got = inside_.WaitFor(1);
  ASSERT_EQ(got.size(), 1U) << ReadFile("KQ.LOG");
  EXPECT_NE(WithLf(got[0].text)
                .find("JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9G\n"
                      "--b1--"),
            std::string::npos);
  EXPECT_TRUE(smart_.Files().empty()) << "a report for a message that was delivered";

  Put("bomb.eml", ZipBombMessage(dir_ / "zip", "alice@example.net", "bob@internal.test",
                                 "the setup", 16 * 1024 * 1024));
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("bomb.eml"));
  ASSERT_NO_FATAL_FAILURE(ExpectBombSetAsideWithOneReport());
  EXPECT_EQ(inside_.Files().size(), 1U) << "the bomb reached the internal server";
}

// The tester's case of a bomb unpacked for the virus scanner: the whole program folder on a file
// system of 16 MB, the scanner without its own archive support ("VirusScannerScanZip=0": the
// gateway unpacks the zip for it, then copies the whole message for it), and a zip of a few
// kilobytes whose one entry unpacks to 48 MB. Each run fills the disk for a moment and the copy
// after it succeeds; the write that failed still tells that the message used the ample room up
// itself, so its third run sets it aside and its sender gets one report that says so in words.
TEST_F(ProcessingRetryGateTest, BombUnpackedForTheScannerOnASmallProgramFolderIsSetAside) {
  // The zip is made beside the program folder, whose file system its entry would not fit.
  const std::filesystem::path zipFolder = dir_.string() + "-zip";
  const std::string bomb = ZipBombMessage(zipFolder, "alice@example.net", "bob@internal.test",
                                          "the setup", 48 * 1024 * 1024);
  std::filesystem::remove_all(zipFolder);
  ASSERT_FALSE(bomb.empty()) << "the zip program failed";
  SmallFileSystem small;
  std::string whyNot;
  if (!small.Mount(dir_, 16 * 1024 * 1024, whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
  }
  WriteConfig("ScanInboundMessages=1\r\nVirusScanner=/bin/true\r\nVirusScannerScanZip=0\r\n"
              "DiskFullAlert=1\r\nProcessingRetryDelay=2\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  Put("bomb.eml", bomb);
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", Path("bomb.eml"));
  ASSERT_NO_FATAL_FAILURE(ExpectBombSetAsideWithOneReport());
  EXPECT_EQ(LogCount("Sending DSN (type failed) 5.3.0"), 1U) << ReadFile("KQ.LOG");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(inside_.Files().empty()) << "the bomb reached the internal server";
  EXPECT_EQ(smart_.Files().size(), 1U) << "more than one report";
  StopGate(); // before its program folder's file system goes
}

// A good message that can never be checked here (its attachment needs more than the temporary
// folder of 3 MB holds) and one that fits once a file of others there goes, both received with a
// short queue expiry ("ExchOutboundNormalExpire" 30 seconds). Both wait, uncounted and
// unreported; the second is delivered, whole and unreported, once the file goes; the first is set
// aside when 30 seconds have passed since it was received, and not before, with one report to its
// sender that says in words that the gateway lacked the room, and a line in the log that says so.
TEST_F(ProcessingRetryGateTest, MessageThatNeverFitsIsSetAsideAtItsExpiryWhileOneThatFitsGoesOn) {
  SmallFileSystem small;
  std::string whyNot;
  if (!small.Mount(dir_ / "TEMP", 3 * 1024 * 1024, whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
  }
  Put("TEMP/others", std::string(2 * 1024 * 1024, 'o'));
  WriteConfig("InboundBlockAttExeZip=1\r\nDiskFullAlert=1\r\nProcessingRetryDelay=1\r\n"
              "ExchOutboundNormalExpire=30\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  // Attachments of 4 MB and of 1.5 MB once decoded (48 bytes a line of base64).
  const auto received = SteadyClock::now();
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2",
        WritePlansMessage("never.eml", "never fits", 4 * 1024 * 1024 / 48));
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2",
        WritePlansMessage("later.eml", "fits later", 1536 * 1024 / 48));
  ASSERT_TRUE(
      Eventually([&] { return LogCount("could not be checked for want of storage") >= 4; }, kWait))
      << ReadFile("KQ.LOG");
  EXPECT_TRUE(inside_.Files().empty());
  EXPECT_TRUE(smart_.Files().empty()) << "a report for a message that waits";
  std::filesystem::remove(dir_ / "TEMP/others"); // room for the second
  const std::vector<SinkMessage> got = inside_.WaitFor(1);
  ASSERT_EQ(got.size(), 1U) << ReadFile("KQ.LOG");
  EXPECT_NE(FieldValue(got[0], "Subject").find("fits later"), std::string::npos) << got[0].text;
  EXPECT_NE(WithLf(got[0].text)
                .find("JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9G\n"
                      "--b1--"),
            std::string::npos);
  ASSERT_TRUE(Eventually(
      [&] {
        return LogCount("within 30 seconds of its receipt (ExchOutboundNormalExpire); it has "
                        "been set aside") == 1;
      },
      std::chrono::seconds(90)))
      << ReadFile("KQ.LOG");
  EXPECT_GE(SteadyClock::now() - received, std::chrono::seconds(29)) << "set aside too early";
  const std::string report = OneReportToAlice();
  EXPECT_NE(report.find("could not be checked and passed on for want of storage space"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("never fits"), std::string::npos) << "not the report of the first";
  EXPECT_EQ(LogCount("which it used up itself"), 0U) << ReadFile("KQ.LOG");
  EXPECT_TRUE(SpoolFolderHolds("MSG-ASIDE", ".TXT"));
  EXPECT_FALSE(SpoolFolderHolds("MSG-IN", ".TXT"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(smart_.Files().size(), 1U) << "a report for the message delivered";
  EXPECT_EQ(inside_.Files().size(), 1U);
}

// "MSG-OUT" read-only for about eight seconds: the hand-off fails twice (logged with the wait
// before the next run) and the message arrives at the internal server without a restart.
TEST_F(ProcessingRetryGateTest, HandOffBlockedForSecondsIsDeliveredWithoutARestart) {
  SmallFileSystem outgoing;
  std::string whyNot;
  if (!outgoing.Mount(dir_ / "MSG-OUT", 16 * 1024 * 1024, whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << whyNot;
  }
  const auto remount = [&](unsigned long flags) {
    return mount(nullptr, (dir_ / "MSG-OUT").c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0;
  };
  WriteConfig("ProcessingRetryDelay=4\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  ASSERT_TRUE(remount(MS_RDONLY));
  const auto blocked = SteadyClock::now();
  Swaks("alice@example.net", "bob@internal.test", "127.0.1.2",
        WriteMessage("blocked.eml", "blocked"));
  ASSERT_TRUE(Eventually(
      [&] {
        return LogCount("could not be queued; it stays in MSG-IN and is processed again") >= 1;
      },
      kWait))
      << ReadFile("KQ.LOG");
  std::this_thread::sleep_until(blocked + std::chrono::seconds(8));
  ASSERT_TRUE(remount(0));
  const auto freed = SteadyClock::now();
  const std::vector<SinkMessage> got = inside_.WaitFor(1);
  ASSERT_EQ(got.size(), 1U) << ReadFile("KQ.LOG");
  ExpectIntact(got[0], "blocked.eml");
  EXPECT_LT(SteadyClock::now() - freed, std::chrono::seconds(60));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE"));
  EXPECT_FALSE(SpoolFolderHolds("MSG-IN", ".TXT"));
}

// The virus scanner cannot run: three accepted messages wait for their scan, and the server is
// stopped and started twice meanwhile. Every scan retry ends its run, so nothing is taken for a
// message that ended the program: nothing is set aside, the three wait in "MSG-IN".
TEST_F(ProcessingRetryGateTest, ScanOutageAcrossTwoRestartsSetsNothingAside) {
  WriteConfig("VirusScanner=" + Path("no-such-scanner") +
              "\r\nScanInboundMessages=1\r\nVirusScannerFailRetries=100\r\n"
              "VirusScannerFailRetryDelay=1\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "scan-" + std::to_string(n) + ".eml";
    Swaks("alice@example.net", "bob@internal.test", "127.0.1.2", WriteMessage(name, name));
  }
  size_t failed = 0;
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    // Each message failed its scan at least twice in this start.
    ASSERT_TRUE(Eventually(
        [&] { return LogCount("could not be scanned and is not delivered") >= failed + 6; }, kWait))
        << ReadFile("KQ.LOG");
    ASSERT_NO_FATAL_FAILURE(StopGateGracefully());
    failed = LogCount("could not be scanned and is not delivered");
    if (start < 3) {
      ASSERT_NO_FATAL_FAILURE(StartGate());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-ASIDE")) << ReadFile("KQ.LOG");
  EXPECT_FALSE(SpoolFolderHolds("MSG-IN", ".TRY"));
  size_t waiting = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-IN")) {
    waiting += entry.path().extension() == ".INX" ? 1 : 0;
  }
  EXPECT_EQ(waiting, 3U);
  EXPECT_TRUE(inside_.Files().empty());
}

} // namespace
} // namespace brask
