// The end of a test that cannot run: under the test command (ctest sets BRASK_UNDER_CTEST=1) a test
// that lacks what the install step provides, or root, fails; run by hand it skips. What the
// machine itself cannot offer skips in both. The samples run in a child of this binary, so that
// their outcome is seen from outside, as ctest sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// The samples: disabled, run only by the test below.
TEST(CannotRunSample, DISABLED_Tool) {
  BRASK_CANNOT_RUN(kNeedsTool) << "the sample tool is missing";
}

TEST(CannotRunSample, DISABLED_Root) {
  BRASK_CANNOT_RUN(kNeedsRoot) << "the sample right is refused";
}

TEST(CannotRunSample, DISABLED_Machine) {
  BRASK_CANNOT_RUN(kMachineLacks) << "the sample machine has no terminal";
}

TEST(CannotRun, FailsUnderTheTestCommandAndSkipsByHand) {
  struct Case {
    const char* label;
    const char* sample;
    const char* underCtest; // BRASK_UNDER_CTEST of the child
    bool wantFailed;
    const char* wantReason;
  };

  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"a tool, under ctest", "Tool", "1", true, "the sample tool is missing"},
      {"a tool, by hand", "Tool", "", false, "the sample tool is missing"},
      {"a tool, the variable 0", "Tool", "0", false, "the sample tool is missing"},
      // As root, a right that is still refused is the machine's limit.
      {"root, under ctest", "Root", "1", !root, "the sample right is refused"},
      {"root, by hand", "Root", "", false, "the sample right is refused"},
      {"the machine, under ctest", "Machine", "1", false, "the sample machine has no terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    const std::string output =
        RunCommand(std::string("BRASK_UNDER_CTEST=") + c.underCtest + " /proc/" +
                       std::to_string(getpid()) + "/exe --gtest_filter=CannotRunSample.DISABLED_" +
                       c.sample + " --gtest_also_run_disabled_tests 2>&1",
                   &status);
    EXPECT_EQ(status != 0, c.wantFailed) << output;
    EXPECT_NE(output.find(c.wantFailed ? "[  FAILED  ] 1 test" : "[  SKIPPED ] 1 test"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(c.wantReason), std::string::npos) << output;
  }
}

} // namespace
} // namespace brask
