// The run routine's helpers on a gateway object: the notification sender, the due job, the
// console question without an answer, and the stop of a thread that ignores the request.
#include "config/platform/child_process.h"
#include "foundation/date_time.h"
#include "foundation/lock_file.h"
#include "foundation/thread_base.h"
#include "gateway/run_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

class RunServerTest : public GatewayTest {
protected:
  bool Logged(const std::string& line) {
    std::vector<std::string> lines = sink_.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

struct SenderCase {
  const char* label;
  std::vector<std::string> settings;
  const char* expected;
};

TEST_F(RunServerTest, NotificationSenderAddress) {
  const SenderCase cases[] = {
      {"blank gives postmaster at the machine name", {}, "postmaster@mx.example.com"},
      {"blank gives postmaster at the first inbound domain",
       {"ExchInboundDomain=example.com"},
       "postmaster@example.com"},
      {"a valid address stays", {"NDRFromAddress=bounce@example.org"}, "bounce@example.org"},
      {"a local part gets the domain", {"NDRFromAddress=  mailer "}, "mailer@mx.example.com"},
      {"a trailing at sign gets the domain", {"NDRFromAddress=mailer@"}, "mailer@mx.example.com"},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> settings = c.settings;
    settings.push_back("SMTPMainMachineName=mx.example.com");
    GatewayServer& gateway = Build(settings);
    gateway.machineName = "mx.example.com";
    gateway.SetNdrSenderAddress();
    EXPECT_STREQ(gateway.generatedMailSender.CStr(), c.expected);
  }
}

TEST_F(RunServerTest, DueJobComparesStampsPositionByPosition) {
  Put("a.src", "one");
  Put("b.src", "two");
  std::filesystem::copy_file(dir_ / "a.src", dir_ / "a.dst");
  std::filesystem::last_write_time(dir_ / "a.dst",
                                   std::filesystem::last_write_time(dir_ / "a.src"));
  Build({"JobSourceFile=" + Path("a.src"), "JobTargetFile=" + Path("a.dst")});
  EXPECT_EQ(FindDueJob(), 0u); // same time and size
  Put("a.dst", "one!");
  EXPECT_EQ(FindDueJob(), 1u); // another size
  Build({"JobSourceFile=" + Path("missing.src"), "JobTargetFile=" + Path("a.dst")});
  EXPECT_EQ(FindDueJob(), 0u); // no source: nothing to do
  Build({"JobSourceFile=" + Path("b.src"), "JobTargetFile=" + Path("b.dst")});
  EXPECT_EQ(FindDueJob(), 1u); // no target yet
  Build({"JobSourceFile=" + Path("b.src")});
  EXPECT_EQ(FindDueJob(), 0u); // no target entry at that position
}

TEST_F(RunServerTest, UnansweredQuestionResumesAfterSixtySeconds) {
  Build({});
  ManualTicks ticks;
  TickSourceOverride override(ticks);
  EXPECT_EQ(ConfirmTerminate(*GetAppContext()), 0);
  EXPECT_TRUE(Logged("Terminate Brask ? (Yes/No)"));
  EXPECT_TRUE(Logged("Brask resumes"));
  EXPECT_GE(ticks.Now(), 60000u);
  EXPECT_LT(ticks.Now(), 60200u);
}

TEST_F(RunServerTest, ChangedDataFileNeedsToBeOpenable) {
  GatewayServer& gateway = Build({});
  Put("DataBloc.DAT", "x");
  ASSERT_TRUE(gateway.blockFileStamp.Capture(SPath("DataBloc.DAT")));
  EXPECT_EQ(HasConfigurationChanged(gateway), 0);
  auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10);
  std::filesystem::last_write_time(dir_ / "DataBloc.DAT", later);
  EXPECT_EQ(HasConfigurationChanged(gateway), 1);
  // While another program holds it, the restart waits.
  ChildProcess holder;
  ASSERT_EQ(StartChildProcess({"/usr/bin/flock", "-x", Path("DataBloc.DAT"), "/bin/sleep", "60"},
                              false, holder),
            0);
  // flock(1) takes the lock some time after it started; on a loaded machine that can be seconds.
  EXPECT_TRUE(Eventually([&gateway] { return HasConfigurationChanged(gateway) == 0; }, kLongWait));
  KillChildProcess(holder);
  // The kill reaps flock(1) itself; the sleep it started still holds the lock until the kernel
  // has ended it too, which on a loaded machine is not at once.
  EXPECT_TRUE(Eventually([&gateway] { return HasConfigurationChanged(gateway) == 1; }, kLongWait));
}

// A thread that does not react to the stop request.
class StubbornThread : public ThreadBase {
public:
  explicit StubbornThread(ThreadRegistry* registry) : ThreadBase(registry) {}

  uint32_t Run() override {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

TEST_F(RunServerTest, ThreadIgnoringTheStopIsListedAndTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetLogSink(nullptr);
        GatewayServer& gateway = Build({});
        auto* thread = new StubbornThread(&gateway.threads);
        if (thread->Start(false) != 1) {
          _exit(3);
        }
        // Listed once it runs.
        if (!Eventually([&gateway] { return gateway.threads.Count() == 1; }, kLongWait)) {
          _exit(5);
        }
        LockFile serverLock;
        serverLock.SetName("ZAZADARA.DAD");
        StopPassThreads(gateway, kPassStop, 0, serverLock, 2);
        _exit(4); // not reached: the stop ends the process
      },
      testing::ExitedWithCode(1), "Thread 0*1 still running at shutdown");
}

} // namespace
} // namespace brask
