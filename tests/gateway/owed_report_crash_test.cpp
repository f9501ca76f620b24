// A set-aside whose report cannot be written at first ("MSG-OUT" read-only, a small file system of
// its own remounted so), killed at every step of its life: the run that finds the report
// unwritable and notes it as owed, and the later run that writes it and moves the message aside.
// Two set-asides: of a message whose hand-off failed three times in a row, and of one that waited
// for room until its queue's expiry had passed since it was received.
// The process is a child killed at a crash point (foundation/crash_point.h) taken from a traced
// run; a start after it takes the spool up as the server does. Whatever step the kill fell into,
// the message is neither lost nor reported twice: it ends aside with exactly one report queued to
// its sender, or (killed before the report was owed for good) handed to delivery without one.
#include "delivery/spool_hand_off.h"
#include "foundation/crash_point.h"
#include "pipeline/inbound_worker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "tests/foundation/small_file_system.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "MSG00720";
constexpr char kSender[] = "alice@ext.test";
constexpr char kRecipient[] = "bob@corp.test"; // the tag of the message's crash scopes

class OwedReportCrashTest : public ProcessingTest {
protected:
  void TearDown() override {
    Destroy();
    outgoing_.Unmount();
    ProcessingTest::TearDown();
  }

  void MountOutgoing() {
    std::string whyNot;
    ASSERT_TRUE(outgoing_.Mount(dir_ / "MSG-OUT", 4 * 1024 * 1024, whyNot)) << whyNot;
  }

  void SetOutgoingReadOnly(bool readOnly) {
    ASSERT_TRUE(outgoing_.SetReadOnly(readOnly)) << std::strerror(errno);
  }

  // A start of the server: a new gateway object that takes up the spool (what a crash left is
  // sorted out first).
  GatewayServer& Start() {
    Destroy();
    // Not Prepare: the spool folders exist, and "MSG-OUT" may be read-only.
    std::vector<std::string> settings = {"ProcessingRetryDelay=1", "ExchInboundDomain=corp.test"};
    settings.insert(settings.end(), moreSettings_.begin(), moreSettings_.end());
    GatewayServer& gateway = Apply(settings);
    gateway.generatedMailSender = "postmaster@gw.corp.test";
    gateway.machineName = "gw.corp.test";
    gateway.ReloadInboundSpool();
    gateway.ReloadOutboundSpool();
    return gateway;
  }

  // One run of the message after a start, in a child process armed with point (empty: the trace
  // alone, "trace" in the program folder); the child's wait status.
  int RunInChild(const std::string& point) {
    GatewayServer& gateway = Start();
    SpoolMessage found;
    EXPECT_TRUE(gateway.TakeNextInboundMessage(found));
    const pid_t child = fork();
    if (child == 0) {
      ArmCrashPoints(SharedString(point.c_str()), SharedString(kRecipient), SPath("trace"));
      gateway.ready.store(1);
      gateway.counters[kRunningInboundCounter] = 1;
      InboundWorker worker(&gateway, found);
      worker.SetAutoDelete(false);
      static_cast<void>(worker.Run());
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  // The steps a run of the message reaches, in order.
  std::vector<std::string> TracedSteps() {
    fs::remove(dir_ / "trace");
    const int status = RunInChild("");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> steps;
    std::istringstream trace(ReadFile("trace"));
    const std::string tag = std::string(kRecipient) + " ";
    for (std::string line; std::getline(trace, line);) {
      if (line.rfind(tag, 0) == 0) {
        steps.push_back(line.substr(tag.size(), line.find('\r') - tag.size()));
      }
    }
    return steps;
  }

  // The spool as saved puts back into "MSG-IN"; "MSG-OUT" and "MSG-ASIDE" emptied.
  void RestoreSpool(const fs::path& saved) {
    fs::remove_all(dir_ / "MSG-IN");
    fs::copy(saved, dir_ / "MSG-IN");
    fs::remove_all(dir_ / "MSG-ASIDE");
    for (const auto& entry : fs::directory_iterator(dir_ / "MSG-OUT")) {
      fs::remove_all(entry.path());
    }
  }

  // The control files in "MSG-OUT" that name the sender: its reports.
  size_t ReportsToSender() const {
    size_t reports = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "MSG-OUT")) {
      if (entry.path().extension() != ".ONX") {
        continue;
      }
      SpoolMessage queued;
      queued.controlPath = entry.path().string().c_str();
      EXPECT_TRUE(queued.ReadControlFile(kSpoolDirectionOutgoing)) << entry.path();
      reports += queued.recipients.IndexOfAddress(SharedString(kSender)) != 0 ? 1 : 0;
    }
    return reports;
  }

  // A start after the kill with "MSG-OUT" writable, run until the message has left "MSG-IN":
  // either aside with one report queued to its sender (true), or queued for its recipient with
  // no report (false, allowed only when mayDeliver).
  void ExpectSettledOnce(bool mayDeliver) {
    GatewayServer& gateway = Start();
    gateway.ready.store(1);
    const std::string received = std::string("MSG-IN/") + kName + ".TXT";
    ASSERT_TRUE(WaitFor([&] {
      gateway.StartQueuedProcessing();
      return Drained(gateway) && !fs::exists(Path(received));
    })) << ::testing::PrintToString(LogLines());
    const bool aside = fs::exists(Path(std::string("MSG-ASIDE/") + kName + ".TXT"));
    EXPECT_TRUE(aside || mayDeliver) << "handed on without the report owed";
    EXPECT_EQ(ReportsToSender(), aside ? 1U : 0U) << ::testing::PrintToString(LogLines());
    EXPECT_EQ(gateway.internalQueues.CountMessages(), aside ? 0U : 1U)
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(gateway.internetQueues.CountMessages(), aside ? 1U : 0U);
  }

  // The phases of a set-aside whose report is owed at first, each killed at every step it
  // reaches: the run that owes it ("MSG-OUT" read-only; beforeOwed the spool before it), and the
  // run that writes it (the folder writable; the spool as the first left it). The first phase's
  // kills may leave the message to be handed on (mayDeliverBeforeOwed) when that is its course.
  void KillEveryStepOfAnOwedSetAside(const fs::path& beforeOwed, bool mayDeliverBeforeOwed) {
    // The run that owes the report: noted in the failure file, the message waits in "MSG-IN".
    MarkLog();
    const std::vector<std::string> owingSteps = TracedSteps();
    ASSERT_FALSE(fs::exists(dir_ / "MSG-ASIDE"));
    ASSERT_EQ(ReadFile(std::string("MSG-IN/") + kName + ".ERR").substr(0, 2), "3 ")
        << ::testing::PrintToString(LogLines());
    const fs::path owed = dir_ / "saved-owed";
    fs::copy(dir_ / "MSG-IN", owed);
    // The run after it, with the folder writable: the set-aside with its report, the message not
    // processed again.
    ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(false));
    MarkLog();
    const std::vector<std::string> writingSteps = TracedSteps();
    EXPECT_TRUE(LinesWith("Processing inbound message").empty()) << "processed again";
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOnce(false));

    struct Phase {
      const char* label;
      const fs::path& saved;
      const std::vector<std::string>& steps;
      bool readOnly;   // "MSG-OUT" while the killed run runs
      bool mayDeliver; // a kill before the owed note is written lets the next run hand it on
      size_t leastSteps;
    };

    const Phase phases[] = {
        {"owing the report", beforeOwed, owingSteps, true, mayDeliverBeforeOwed, 8},
        {"writing the report", owed, writingSteps, false, false, 16}};
    for (const Phase& phase : phases) {
      SCOPED_TRACE(phase.label);
      ASSERT_GE(phase.steps.size(), phase.leastSteps) << ::testing::PrintToString(phase.steps);
      for (const std::string& step : phase.steps) {
        SCOPED_TRACE(step);
        Destroy();
        RestoreSpool(phase.saved);
        ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(phase.readOnly));
        const int status = RunInChild(step);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (phase.readOnly) {
          ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(false));
        }
        MarkLog();
        ASSERT_NO_FATAL_FAILURE(ExpectSettledOnce(phase.mayDeliver));
      }
    }
  }

  SmallFileSystem outgoing_;
  std::vector<std::string> moreSettings_; // for Start, after its own
};

TEST_F(OwedReportCrashTest, KilledAtEveryStepTheOwedReportIsSentOnce) {
  ASSERT_NO_FATAL_FAILURE(MountOutgoing());
  Prepare({});
  Received(kName, kSender, {kRecipient});
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(true));
  // Two runs whose hand-off failed on the read-only folder: the third is due to set it aside.
  for (int run = 1; run <= 2; ++run) {
    GatewayServer& gateway = Start();
    SpoolMessage found;
    ASSERT_TRUE(gateway.TakeNextInboundMessage(found));
    InboundWorker worker(&gateway, found);
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  }
  ASSERT_EQ(ReadFile(std::string("MSG-IN/") + kName + ".ERR").substr(0, 2), "2 ");
  const fs::path beforeOwed = dir_ / "saved-before-owed";
  fs::copy(dir_ / "MSG-IN", beforeOwed);
  // The third run is due to set it aside.
  KillEveryStepOfAnOwedSetAside(beforeOwed, true);
}

// A message whose attachment can never be checked here (the temporary folder a file system too
// small for its part file), received longer ago than its queue's expiry: its next run ends its
// wait for room and sets it aside with a report, which "MSG-OUT" read-only makes owed. Whatever
// step a kill falls into, it ends aside with exactly one report: it can never be handed on.
TEST_F(OwedReportCrashTest, KilledAtEveryStepTheEndOfAWaitForRoomSendsOneReport) {
  ASSERT_NO_FATAL_FAILURE(MountOutgoing());
  SmallFileSystem temporary;
  std::string whyNot;
  ASSERT_TRUE(temporary.Mount(dir_ / "TEMP", 64 * 1024, whyNot)) << whyNot;
  moreSettings_ = {"InboundBlockAtt=*.exe", "ExchOutboundNormalExpire=100"};
  Prepare({});
  std::string text = std::string("From: ") + kSender + "\r\nTo: " + kRecipient +
                     "\r\nSubject: the installer\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: application/octet-stream; name=\"setup.exe\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"setup.exe\"\r\n\r\n";
  for (int n = 0; n < 7000; ++n) { // about 330 KB decoded: more than the folder holds
    text += "TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n";
  }
  SpoolMessage received = Received(kName, kSender, {kRecipient}, 3, text + "--b1--\r\n");
  received.queueTime = StampSecondsNow() - 200; // its wait ended 100 seconds ago
  ASSERT_TRUE(received.WriteControlFile(kSpoolDirectionReceived));
  ASSERT_NO_FATAL_FAILURE(SetOutgoingReadOnly(true));
  const fs::path beforeOwed = dir_ / "saved-before-owed";
  fs::copy(dir_ / "MSG-IN", beforeOwed);
  KillEveryStepOfAnOwedSetAside(beforeOwed, false);
  Destroy(); // before the temporary folder's file system goes
}

} // namespace
} // namespace brask
