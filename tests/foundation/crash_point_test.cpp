// The crash points of the spool tests: a process armed with a point kills itself there (SIGKILL)
// and nowhere else, counts passes per scope, honours the tag, and traces every step it reaches
// inside a scope. Each case runs in a child process, since arming is process-wide and the point
// ends the process.
#include "foundation/crash_point.h"
#include "foundation/durable_file_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class CrashPointTest : public TempHomeTest {
protected:
  // Runs two durable writes in a scope tagged "a@x.test" in a child armed with point and tag;
  // returns the child's wait status.
  int RunChild(const std::string& point, const std::string& tag) {
    const pid_t child = fork();
    if (child == 0) {
      ArmCrashPoints(SharedString(point.c_str()), SharedString(tag.c_str()), SPath("trace"));
      { const CrashScope outside("other", SharedString("b@x.test")); }
      CrashPoint("write"); // outside any scope: nothing
      const CrashScope scope("handoff", SharedString("a@x.test"));
      const bool written = WriteFileDurably(SPath("one"), "1", 1) &&
                           WriteFileDurably(SPath("two"), "2", 1, 0644, false);
      _exit(written ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  std::vector<std::string> TraceLines() {
    std::istringstream lines(ReadFile("trace"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
      out.push_back(line.substr(0, line.find('\r')));
    }
    std::remove(Path("trace").c_str());
    return out;
  }
};

TEST_F(CrashPointTest, KillsAtTheArmedStepOfTheTaggedScope) {
  const std::vector<std::string> all = {
      "a@x.test handoff:write#1",       "a@x.test handoff:sync#1",  "a@x.test handoff:rename#1",
      "a@x.test handoff:folder-sync#1", "a@x.test handoff:write#2", "a@x.test handoff:sync#2",
      "a@x.test handoff:rename#2"};

  struct Case {
    const char* label;
    const char* point;
    const char* tag;
    bool wantKilled;
    size_t wantSteps; // trace lines before the end
    bool wantSecondFile;
  };

  const Case cases[] = {
      {"trace only", "", "", false, 7, true},
      {"first rename", "handoff:rename", "", true, 3, false},
      {"second rename", "handoff:rename#2", "a@x.test", true, 7, true},
      {"folder sync of the first write", "handoff:folder-sync#1", "", true, 4, false},
      {"another message's tag", "handoff:rename", "c@x.test", false, 7, true},
      {"another scope", "other:write", "", false, 7, true},
      {"a pass never reached", "handoff:write#3", "", false, 7, true},
      {"a point that does not parse", "handoff:write#x", "", false, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(Path("one").c_str());
    std::remove(Path("two").c_str());
    const int status = RunChild(c.point, c.tag);
    if (c.wantKilled) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(TraceLines(), std::vector<std::string>(all.begin(), all.begin() + c.wantSteps));
    EXPECT_EQ(ReadFile("two") == "2", c.wantSecondFile);
  }
}

// Not armed, the steps cost nothing and leave no trace.
TEST_F(CrashPointTest, UnarmedStepsDoNothing) {
  ASSERT_FALSE(CrashPointsArmed());
  const CrashScope scope("handoff", SharedString("a@x.test"));
  CrashPoint("write");
  EXPECT_TRUE(WriteFileDurably(SPath("one"), "1", 1));
  EXPECT_EQ(ReadFile("trace"), "");
}

} // namespace
} // namespace brask
