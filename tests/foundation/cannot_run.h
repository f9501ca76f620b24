// What a test does when it cannot run. The test command (scripts/test.sh) installs every program
// and package the tests use (scripts/deps.sh test) and runs the tests as root under ctest, which
// sets BRASK_UNDER_CTEST=1 for every test (cmake/DiscoverSuites.cmake). There a test that lacks
// one of those fails, so that a run that could not test something never passes as green. Run by
// hand (the binary alone), the same test skips with its reason. Only what the machine itself
// cannot offer skips everywhere; the test command prints every skip with its reason.
//
//   if (access("/usr/bin/swaks", X_OK) != 0) {
//     BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
//   }
//
// The kinds:
//   kNeedsTool     a program, package or file that scripts/deps.sh test installs, or root itself
//                  (a private exim instance runs only as root): fails under ctest.
//   kNeedsRoot     a right that root has (mounting a small file system, namespaces, fanotify):
//                  fails under ctest when the test does not run as root; as root the machine
//                  refuses it (a container without CAP_SYS_ADMIN), which skips.
//   kMachineLacks  what no install step or right gives (a terminal, a second file system, a
//                  higher descriptor limit, systemd running): skips.
//
// Like GTEST_SKIP it returns from the function it is used in, which returns void (a TEST body,
// SetUp, a void helper). A fixture whose SetUp calls a base SetUp that may have used it goes on
// only when neither IsSkipped() nor HasFatalFailure() says so.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace brask {

enum class CannotRunKind { kNeedsTool, kNeedsRoot, kMachineLacks };

// True under the test command (ctest): BRASK_UNDER_CTEST set and not "0".
inline bool UnderTestCommand() {
  const char* value = std::getenv("BRASK_UNDER_CTEST"); // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Whether a test that cannot run for want of kind fails here (else it skips).
inline bool CannotRunFails(CannotRunKind kind) {
  switch (kind) {
  case CannotRunKind::kNeedsTool:
    return UnderTestCommand();
  case CannotRunKind::kNeedsRoot:
    return UnderTestCommand() && geteuid() != 0;
  case CannotRunKind::kMachineLacks:
    return false;
  }
  return true;
}

inline ::testing::TestPartResult::Type CannotRunResult(CannotRunKind kind) {
  return CannotRunFails(kind) ? ::testing::TestPartResult::kFatalFailure
                              : ::testing::TestPartResult::kSkip;
}

// The first line of the failure or skip; the reason streamed into the macro follows it.
inline const char* CannotRunHeading(CannotRunKind kind) {
  if (!CannotRunFails(kind)) {
    return "Skipped";
  }
  return kind == CannotRunKind::kNeedsRoot
             ? "Cannot run, and the test command runs every test: it needs root"
             : "Cannot run, and the test command runs every test: it needs what scripts/deps.sh "
               "test installs (as root)";
}

} // namespace brask

// Ends the test for want of what kind names (kNeedsTool, kNeedsRoot, kMachineLacks; see above): a
// failure or a skip with the reason streamed into it.
#define BRASK_CANNOT_RUN(kind)                                                                     \
  return GTEST_MESSAGE_(::brask::CannotRunHeading(::brask::CannotRunKind::kind),                   \
                        ::brask::CannotRunResult(::brask::CannotRunKind::kind))
