// braskgate in a temporary program folder, without a terminal: start and stop lines, signal
// files, restarts for changed files, the second instance, SIGTERM and the job pair.
#include "config/platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

constexpr int kWaitSeconds = 60;

// Settings with which the start-up succeeds and nothing reaches beyond loopback.
const char* const kSettings = "Interval=1\r\n"
                              "OutboundSMTPSendTyp=0\r\n"
                              "SmartHost=127.0.0.1\r\n"
                              "NameServer=127.0.0.1\r\n"
                              "ExchHost=127.0.0.1\r\n"
                              "ExchInboundDomain=example.com\r\n"
                              "Postmaster=postmaster@example.com\r\n"
                              "SMTPMainMachineName=mx.example.com\r\n";

class RunServerProcessTest : public TempHomeTest {
protected:
  void TearDown() override {
    if (child_.pid > 0) {
      KillChildProcess(child_);
    }
    for (ChildProcess& holder : holders_) {
      KillChildProcess(holder);
    }
    TempHomeTest::TearDown();
  }

  void Start(const std::string& extraSettings = "") {
    Put("brask.ini", std::string(kSettings) + extraSettings);
    ASSERT_EQ(StartChildProcessToFile({BRASK_GATE_PROGRAM}, Path("stdout.txt"), child_), 0);
  }

  // The current log file ("KQ.LOG").
  std::string Log() const { return ReadFile("KQ.LOG"); }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // Waits until the log holds the text at least n times.
  bool WaitForLog(const std::string& text, size_t n = 1) const {
    for (int i = 0; i < kWaitSeconds * 10; ++i) {
      if (Count(Log(), text) >= n) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits for the program to end; its exit code, or -1 when it is still running.
  int WaitExit() {
    uint32_t code = 0;
    for (int i = 0; i < kWaitSeconds * 10; ++i) {
      if (WaitChildProcess(child_, 100, code)) {
        child_.pid = -1;
        return static_cast<int>(code);
      }
    }
    return -1;
  }

  // Holds an exclusive flock on the file until the holder is killed.
  void HoldLock(const std::string& name) {
    ChildProcess holder;
    ASSERT_EQ(
        StartChildProcess({"/usr/bin/flock", "-x", Path(name), "/bin/sleep", "120"}, false, holder),
        0);
    holders_.push_back(holder);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void ReleaseLocks() {
    for (ChildProcess& holder : holders_) {
      KillChildProcess(holder);
    }
    holders_.clear();
  }

  // Sets a file's modification time to now plus seconds.
  void Touch(const std::string& name, int seconds) const {
    auto time = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds);
    std::filesystem::last_write_time(dir_ / name, time);
  }

  ChildProcess child_;
  std::vector<ChildProcess> holders_;
};

TEST_F(RunServerProcessTest, QuitSignalFileStops) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  std::string out = ReadFile("stdout.txt");
  EXPECT_NE(out.find("\r\nBrask v3.49 (Linux"), std::string::npos) << out;
  EXPECT_NE(Log().find("Brask v3.49 (Linux"), std::string::npos);
  EXPECT_NE(Log().find(" started"), std::string::npos);
  Put("Stat.sig", "");
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(Log().find("Brask stopped"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Quit.sig"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Stat.sig"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZAZADARA.DAD"));
}

TEST_F(RunServerProcessTest, SigtermStops) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  ASSERT_EQ(kill(child_.pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(Log().find("Brask stopped"), std::string::npos) << Log();
}

TEST_F(RunServerProcessTest, RestartSignalFileStartsANewPass) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  Put("Restart.sig", "");
  ASSERT_TRUE(WaitForLog("Brask performs a restart because the signal file exists"));
  ASSERT_TRUE(WaitForLog("Program directory is: ", 2));
  EXPECT_EQ(Count(Log(), "Brask stopped"), 1u);
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(RunServerProcessTest, SecondInstanceIsRefused) {
  HoldLock("ZAZADARA.DAD");
  Start();
  ASSERT_TRUE(WaitForLog("There is already an instance of Brask running!", 2));
  EXPECT_TRUE(WaitForLog("Please shut down this instance", 2));
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(RunServerProcessTest, DataFileChangesRestartOnlyForWatchedFiles) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  std::this_thread::sleep_for(std::chrono::seconds(2)); // the data files are imported
  Touch("DATACONF.DAT", 5);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Count(Log(), "because the configuration files have changed"), 0u) << Log();
  Touch("DataBloc.DAT", 5);
  ASSERT_TRUE(WaitForLog("Brask performs a restart because the configuration files have changed"));
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(RunServerProcessTest, ChangedIniRestartsOnlyAfterItsWriterLetGo) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  HoldLock("brask.ini");
  Touch("brask.ini", 5);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Count(Log(), "because the configuration files have changed"), 0u) << Log();
  ReleaseLocks();
  ASSERT_TRUE(WaitForLog("Brask performs a restart because the configuration files have changed"));
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(RunServerProcessTest, DueJobRunsFromAnArgumentVectorUntilTheFilesMatch) {
  // The job records its arguments; on its second run it makes the target equal to the source.
  Put("source.txt", "data");
  Put("job.sh", "#!/bin/sh\n"
                "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" +
                    Path("runs") + "'; done\necho >> '" + Path("runs") +
                    "'\n"
                    "[ $(wc -l < '" +
                    Path("runs") + "') -ge 2 ] && cp -p '" + Path("source.txt") + "' '" +
                    Path("target.txt") + "'\nexit 0\n");
  chmod(Path("job.sh").c_str(), 0755);
  Start("JobSourceFile=" + Path("source.txt") + "\r\nJobTargetFile=" + Path("target.txt") +
        "\r\nJobExe=job.sh\r\nJobExePara=\"one two\" $(rm x)\r\n");
  ASSERT_TRUE(WaitForLog("Brask performs a restart because the job files are not equal", 2));
  ASSERT_TRUE(WaitForLog("Program directory is: ", 3));
  EXPECT_EQ(ReadFile("runs"), "[one two][$(rm][x)]\n[one two][$(rm][x)]\n");
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_EQ(Count(Log(), "job files are not equal"), 2u);
}

} // namespace
} // namespace brask
