// braskgate in a temporary program folder, without a terminal: start and stop lines, signal
// files, restarts for changed files, the second instance, SIGTERM and the job pair.
#include "config/platform/child_process.h"
#include "config/platform/service_control.h"
#include "foundation/path_helpers.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/flock_holder.h"
#include "tests/foundation/temp_home.h"
#include "tests/gateway/loopback_server_settings.h"

namespace brask {
namespace {

constexpr int kWaitSeconds = 60;

class RunServerProcessTest : public TempHomeTest {
protected:
  void TearDown() override {
    if (child_.pid > 0) {
      KillChildProcess(child_);
    }
    holders_.clear();
    TempHomeTest::TearDown();
  }

  void Start(const std::string& extraSettings = "") {
    Put("brask.ini", std::string(kLoopbackServerSettings) + extraSettings);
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

  // Holds an exclusive flock on the file until ReleaseLocks; returns once the lock is held.
  void HoldLock(const std::string& name) {
    holders_.push_back(std::make_unique<FlockHolder>(Path(name), Path(name + ".held")));
  }

  // Ends the holders; their locks go shortly after.
  void ReleaseLocks() { holders_.clear(); }

  // Puts "Stat.sig" and waits until the serve loop has taken it. Every round of the loop checks
  // the watched files for changes and then polls the signal files once (at "Interval=1"), so the
  // first call proves the pass has started (its data files imported and watched), and two calls
  // prove that a whole check ran after anything done before the first of them.
  bool WaitServeRound() const {
    Put("Stat.sig", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::filesystem::exists(dir_ / "Stat.sig")) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Sets a file's modification time to now plus seconds.
  void Touch(const std::string& name, int seconds) const {
    auto time = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds);
    std::filesystem::last_write_time(dir_ / name, time);
  }

  ChildProcess child_;
  std::vector<std::unique_ptr<FlockHolder>> holders_;
};

TEST_F(RunServerProcessTest, QuitSignalFileStops) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  std::string out = ReadFile("stdout.txt");
  EXPECT_NE(out.find("\r\nBrask v3.49 (Linux"), std::string::npos) << out;
  EXPECT_NE(Log().find("Brask v3.49 (Linux"), std::string::npos);
  EXPECT_NE(Log().find(" started"), std::string::npos);
  // "Stat.sig" asks the housekeeping thread for the status dump.
  Put("Stat.sig", "");
  bool dumped = false;
  for (int i = 0; i < kWaitSeconds * 10 && !dumped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dumped = std::filesystem::exists(dir_ / "CONST-A.dat");
  }
  EXPECT_TRUE(dumped);
  // With both present, one poll takes "Stat.sig" and the next one "Quit.sig".
  Put("Stat.sig", "");
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(Log().find("Brask stopped"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Quit.sig"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Stat.sig"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZAZADARA.DAD"));
}

// A message left in "MSG-IN" by the last run is read back at the start, processed and queued:
// its copy with a control file in "MSG-OUT", nothing left in "MSG-IN". A FIFO in "MSG-OUT" (no
// writer: opening it to read would wait for ever) holds nothing up: it is removed with its reason.
TEST_F(RunServerProcessTest, MessageLeftInMsgInIsProcessedAtStart) {
  const std::string text = "From: a@ext.test\r\nSubject: left over\r\n\r\nbody\r\n";
  std::filesystem::create_directories(dir_ / "MSG-IN");
  std::filesystem::create_directories(dir_ / "MSG-OUT");
  ASSERT_EQ(mkfifo(Path("MSG-OUT/MSG99992.TXT").c_str(), 0600), 0);
  Put("MSG-IN/MSG0LEFT.TXT", text);
  SpoolMessage message;
  message.messageId = "left";
  message.messagePath = SPath("MSG-IN/MSG0LEFT.TXT");
  message.sender = EnvelopeRecipient(SharedString("a@ext.test"));
  message.recipients.Append(EnvelopeRecipient(SharedString("bob@example.com")));
  ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
  Start();
  ASSERT_TRUE(WaitForLog("Processing of inbound message ended")) << Log();
  EXPECT_NE(Log().find("Reading messages from MSG-IN: 1 / 1"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Spool start-up: removed " + Path("MSG-OUT/MSG99992.TXT") +
                       ", it is a FIFO, not a regular file"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(dir_ / "MSG-OUT/MSG99992.TXT")));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-IN/MSG0LEFT.INX"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-IN/MSG0LEFT.TXT"));
  size_t copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-OUT")) {
    if (entry.path().extension() == ".ONX") {
      SpoolMessage queued;
      queued.controlPath = entry.path().string().c_str();
      ASSERT_TRUE(queued.ReadControlFile(kSpoolDirectionOutgoing));
      EXPECT_EQ(ReadFile("MSG-OUT/" + std::string(FileNameOfPath(queued.messagePath).CStr())),
                text);
      ++copies;
    }
  }
  EXPECT_EQ(copies, 1U);
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

// "SendLog.sig" mails today's log to the configured address: the mail is written and queued in
// "MSG-OUT" with its control file.
TEST_F(RunServerProcessTest, SendLogSignalFileQueuesTheLogMail) {
  Start("SendLogFileTo=admin@example.com\r\n");
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  Put("SendLog.sig", "");
  ASSERT_TRUE(WaitForLog("Logfile sent to admin@example.com")) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "SendLog.sig"));
  size_t controlFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-OUT")) {
    if (entry.path().extension() == ".ONX") {
      ++controlFiles;
      EXPECT_NE(ReadFile("MSG-OUT/" + entry.path().filename().string()).find("admin@example.com"),
                std::string::npos);
    }
  }
  EXPECT_EQ(controlFiles, 1u);
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

// The start-up mail of a pass: with "SendStartup" only the first pass sends one, with
// "SendStartupAlways" every pass; the mail waits in "MSG-OUT" with the start-up lines as body.
TEST_F(RunServerProcessTest, StartupMailOfEachPass) {
  struct Case {
    const char* label;
    const char* settings;
    size_t wantMails;
  };

  const Case cases[] = {
      {"first pass only", "SendStartup=1\r\nSendStartupTo=admin@example.com\r\n", 1},
      {"every pass", "SendStartupAlways=1\r\nSendStartupTo=admin@example.com\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir_ / "MSG-OUT");
    std::filesystem::remove(dir_ / "KQ.LOG");
    Start(c.settings);
    ASSERT_TRUE(WaitForLog("Startup message sent to admin@example.com")) << Log();
    Put("Restart.sig", "");
    ASSERT_TRUE(WaitForLog("Program directory is: ", 2));
    // The log-file mail is polled for only after the start-up of the second pass.
    Put("SendLog.sig", "");
    ASSERT_TRUE(WaitForLog("Logfile sent to postmaster@example.com")) << Log();
    EXPECT_EQ(Count(Log(), "Startup message sent to admin@example.com"), c.wantMails);
    size_t startupMails = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-OUT")) {
      const std::string text = ReadFile("MSG-OUT/" + entry.path().filename().string());
      if (entry.path().extension() == ".TXT" &&
          text.find("Subject: Startup - Brask v3.49 - mx.example.com") != std::string::npos) {
        ++startupMails;
        EXPECT_NE(text.find("Program directory is: "), std::string::npos);
        EXPECT_NE(text.find("X-Priority: 1"), std::string::npos);
      }
    }
    EXPECT_EQ(startupMails, c.wantMails);
    Put("Quit.sig", "");
    EXPECT_EQ(WaitExit(), 0);
  }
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

// A second instance ends at once with its own exit status (systemd does not restart it), saying
// which lock file another instance holds; it never waits to try again.
TEST_F(RunServerProcessTest, SecondInstanceEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(HoldLock("ZAZADARA.DAD"));
  Start();
  EXPECT_EQ(WaitExit(), kExitAnotherInstance) << Log();
  EXPECT_EQ(Count(Log(), "There is already an instance of Brask running!"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "This instance ends: another instance holds the lock file " +
                             Path("ZAZADARA.DAD")),
            1u)
      << Log();
  EXPECT_EQ(Count(Log(), "Brask stopped"), 1u) << Log();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ZAZADARA.DAD")); // the holder's file stays
}

// A lock file that cannot be created ends the instance with status 1 and the system's reason.
TEST_F(RunServerProcessTest, LockFileThatCannotBeMadeEndsTheInstance) {
  std::filesystem::create_directory(dir_ / "ZAZADARA.DAD");
  Start();
  EXPECT_EQ(WaitExit(), 1) << Log();
  EXPECT_EQ(Count(Log(), "This instance ends: the lock file " + Path("ZAZADARA.DAD") +
                             " cannot be created (Is a folder)"),
            1u)
      << Log();
}

TEST_F(RunServerProcessTest, DataFileChangesRestartOnlyForWatchedFiles) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  ASSERT_TRUE(WaitServeRound()); // the data files are imported
  Touch("DATACONF.DAT", 5);
  ASSERT_TRUE(WaitServeRound());
  ASSERT_TRUE(WaitServeRound());
  EXPECT_EQ(Count(Log(), "because the configuration files have changed"), 0u) << Log();
  Touch("DataBloc.DAT", 5);
  ASSERT_TRUE(WaitForLog("Brask performs a restart because the configuration files have changed"));
  Put("Quit.sig", "");
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(RunServerProcessTest, ChangedIniRestartsOnlyAfterItsWriterLetGo) {
  Start();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  ASSERT_TRUE(WaitServeRound());
  ASSERT_NO_FATAL_FAILURE(HoldLock("brask.ini"));
  Touch("brask.ini", 5);
  ASSERT_TRUE(WaitServeRound());
  ASSERT_TRUE(WaitServeRound());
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

// Console mode on a terminal: tmux with a server socket of the test's own runs the program.
class ConsoleProcessTest : public RunServerProcessTest {
protected:
  void TearDown() override {
    Tmux({"kill-server"});
    RunServerProcessTest::TearDown();
  }

  // Runs tmux on the test's own server with the arguments; true when it succeeded.
  bool Tmux(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"/usr/bin/tmux", "-S", Path("tmux.sock")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess tmux;
    uint32_t code = 1;
    if (StartChildProcess(argv, false, tmux) != 0) {
      return false;
    }
    for (int i = 0; i < 100; ++i) {
      if (WaitChildProcess(tmux, 100, code)) {
        return code == 0;
      }
    }
    KillChildProcess(tmux);
    return false;
  }

  void StartOnTerminal() {
    Put("brask.ini", kLoopbackServerSettings);
    ASSERT_TRUE(Tmux({"new-session", "-d", "-x", "100", "-y", "30", "env",
                      "BRASK_HOME=" + dir_.string(), BRASK_GATE_PROGRAM}));
  }

  bool SessionEnded() const { return !Tmux({"has-session"}); }
};

TEST_F(ConsoleProcessTest, EscapeAsksAndYesStops) {
  if (!std::filesystem::exists("/usr/bin/tmux")) {
    BRASK_CANNOT_RUN(kNeedsTool) << "tmux is not installed";
  }
  StartOnTerminal();
  ASSERT_TRUE(WaitForLog("Program directory is: "));
  ASSERT_TRUE(Tmux({"send-keys", "Escape"}));
  ASSERT_TRUE(WaitForLog("Terminate Brask ? (Yes/No)"));
  ASSERT_TRUE(Tmux({"send-keys", "n"}));
  ASSERT_TRUE(WaitForLog("Brask resumes"));
  ASSERT_TRUE(Tmux({"send-keys", "Escape"}));
  ASSERT_TRUE(WaitForLog("Terminate Brask ? (Yes/No)", 2));
  ASSERT_TRUE(Tmux({"send-keys", "y"}));
  ASSERT_TRUE(WaitForLog("Brask stopped"));
  bool ended = false;
  for (int i = 0; i < kWaitSeconds * 10 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = SessionEnded();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(Count(Log(), "Brask resumes"), 1u);
}

// Service mode: the unit's marker and a notification socket of the test's own stand in for
// systemd. Pause and continue arrive as SIGUSR1 and SIGUSR2, the stop as SIGTERM.
class ServiceProcessTest : public RunServerProcessTest {
protected:
  void SetUp() override {
    RunServerProcessTest::SetUp();
    std::filesystem::create_directories(dir_ / "units");
    Put("units/Brask.service", "[Service]\n");
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = Path("notify");
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval timeout{kWaitSeconds, 0};
    ASSERT_EQ(setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)), 0);
    setenv("BRASK_UNIT_DIR", Path("units").c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    setenv("BRASK_SERVICE", "Brask", 1);                // NOLINT(concurrency-mt-unsafe)
    setenv("NOTIFY_SOCKET", path.c_str(), 1);           // NOLINT(concurrency-mt-unsafe)
  }

  void TearDown() override {
    unsetenv("BRASK_UNIT_DIR"); // NOLINT(concurrency-mt-unsafe)
    unsetenv("BRASK_SERVICE");  // NOLINT(concurrency-mt-unsafe)
    unsetenv("NOTIFY_SOCKET");  // NOLINT(concurrency-mt-unsafe)
    if (socket_ >= 0) {
      close(socket_);
    }
    RunServerProcessTest::TearDown();
  }

  // The next state report; empty after the time-out.
  std::string NextReport() const {
    char buffer[512];
    ssize_t n = recv(socket_, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  int socket_ = -1;
};

TEST_F(ServiceProcessTest, ReportsStatesAndHonoursPauseAndStop) {
  Start();
  EXPECT_EQ(NextReport(), "STATUS=Starting (1)");
  EXPECT_EQ(NextReport(), "STATUS=Starting (2)");
  EXPECT_EQ(NextReport(), "READY=1\nSTATUS=Running");
  ASSERT_TRUE(WaitForLog("Logging to screen is disabled because Brask runs as a service"));
  EXPECT_NE(ReadFile("stdout.txt").find("Starting Brask as a service\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Brask v3.49 (Linux"), std::string::npos);

  ASSERT_EQ(kill(child_.pid, SIGUSR1), 0);
  EXPECT_EQ(NextReport(), "STATUS=Paused");
  Put("Quit.sig", ""); // not polled while paused
  // Nothing marks a paused loop's rounds: the file is left for three of its one-second sleeps.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Quit.sig"));
  std::filesystem::remove(dir_ / "Quit.sig");
  ASSERT_EQ(kill(child_.pid, SIGUSR2), 0);
  EXPECT_EQ(NextReport(), "STATUS=Running");

  ASSERT_EQ(kill(child_.pid, SIGTERM), 0);
  EXPECT_EQ(NextReport(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(NextReport(), "STOPPING=1\nSTATUS=Stopped");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(Log().find("Brask stopped"), std::string::npos);
}

} // namespace
} // namespace brask
