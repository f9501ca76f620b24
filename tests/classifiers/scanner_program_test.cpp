// One scanner-program run: the exit-code mask, the argument vector with its placeholders, the
// post-scanner, the temporary files, and the reasons of a run without a verdict.
#include "classifiers/scanner_program.h"
#include "config/app_context.h"
#include "foundation/log.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/classifiers/scanner_script.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

// Runs RunVirusScanProgram with a shell script as the scanner and judges each run by its return
// value, the output path, the failure text and the files left in the temporary folder. The script
// is steered through environment variables set with env_, and it records its arguments in
// record.txt, which RecordedRuns reads back. Run passes the fixture's settings on and leaves
// output_ and failure_ for the test to check. An infected run hands its output file over to the
// caller, so a test that goes on counting files has to delete it first.
std::string ReadFileAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScannerProgramTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // Must come before CreateAppContext: a TEMP from the caller's environment would move the
    // temporary folder out of the test's home, and TempFileCount would count foreign files.
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    SetRunning(true);
    SetLogSink(&sink_);
    CreateAppContext();
    settings_.scanner = SharedString(ScannerScript().c_str());
    env_.Set("BRASK_SCAN_RECORD", Path("record.txt"));
  }

  void TearDown() override {
    DeleteAppContext();
    SetLogSink(nullptr);
    // The stop test clears this process-wide flag, so it is set again for whatever runs next.
    SetRunning(true);
    TempHomeTest::TearDown();
  }

  // The files left in the temporary folder.
  size_t TempFileCount() const {
    size_t n = 0;
    const std::filesystem::path temp(GetAppContext()->GetTempFolder().CStr());
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      static_cast<void>(entry);
      ++n;
    }
    return n;
  }

  bool Run(const std::vector<std::string>& files) {
    std::vector<SharedString> paths;
    for (const auto& f : files) {
      paths.emplace_back(f.c_str());
    }
    return RunVirusScanProgram(7, paths, settings_, output_, failure_);
  }

  CaptureSink sink_;
  ScannerEnvironment env_;
  VirusScannerSettings settings_;
  SharedString output_;
  SharedString failure_;
};

// The exit code is a position in the mask, counted from 0, and only an upper-case X there means
// clean. With "_X", code 0 meets "_" and is infected, while code 1 meets "X" and is clean. A code
// past the end, such as 1 with "X" or any code with an empty mask, is infected.
TEST_F(ScannerProgramTest, ExitCodeMaskDecidesTheVerdict) {
  struct Case {
    const char* label;
    const char* mask;
    int code;
    bool infected;
  } cases[] = {
      {"X: 0 is clean", "X", 0, false},           {"X: 1 is infected", "X", 1, true},
      {"XX: 1 is clean", "XX", 1, false},         {"XX: 2 is infected", "XX", 2, true},
      {"empty mask: 0 is infected", "", 0, true}, {"_X: 0 is infected", "_X", 0, true},
      {"_X: 1 is clean", "_X", 1, false},         {"lower-case x is not clean", "x", 0, true},
  };

  Put("a.txt", "clean");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings_.exitCodeMask = SharedString(c.mask);
    env_.Set("BRASK_SCAN_EXIT", std::to_string(c.code));
    EXPECT_EQ(Run({Path("a.txt")}), c.infected);
    // A clean run and a run without a verdict both return false; only the blank failure text tells
    // them apart.
    EXPECT_TRUE(failure_.IsBlank()) << failure_.CStr();
    // Only the output file of an infected result is left, for the caller.
    EXPECT_EQ(output_.Length() > 0, c.infected);
    EXPECT_EQ(TempFileCount(), c.infected ? 1u : 0u);
    if (output_.Length() > 0) {
      // Removed so that the file count of the next case starts from zero again.
      std::filesystem::remove(output_.CStr());
    }
  }
}

TEST_F(ScannerProgramTest, PlaceholdersFillSingleArguments) {
  // The blank in the file name is deliberate: the path has to arrive as one argument and not be
  // split in two.
  Put("one file.txt", "INFECTED");
  Put("two.txt", "clean");

  struct Case {
    const char* label;
    const char* arguments;
    std::vector<std::string> files;
    std::vector<std::string> want; // with T and M for the temporary and output files
  } cases[] = {
      {"empty template gives the path alone", "", {Path("one file.txt")}, {Path("one file.txt")}},
      {"blank template too", "   ", {Path("two.txt")}, {Path("two.txt")}},
      {"every placeholder",
       "-report <MSGFILE> --tmp=<TEMPFILE> <FILE>",
       {Path("one file.txt")},
       {"-report", "M", "--tmp=T", Path("one file.txt")}},
      {"several files: one argument each",
       "-v <FILE>",
       {Path("one file.txt"), Path("two.txt")},
       {"-v", Path("one file.txt"), Path("two.txt")}},
      {"several files inside a longer argument",
       "--list=<FILE>",
       {Path("one file.txt"), Path("two.txt")},
       {"--list=" + Path("one file.txt") + " " + Path("two.txt")}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the record would still hold the run of the case before, and the check for
    // exactly one run would fail.
    std::filesystem::remove(Path("record.txt"));
    settings_.scannerArguments = SharedString(c.arguments);
    const bool infected = Run(c.files);
    const auto runs = RecordedRuns(Path("record.txt"));
    ASSERT_EQ(runs.size(), 1u);
    // A placeholder that stands alone becomes one argument per file, so "-v <FILE>" with two files
    // gives three arguments. Inside a longer argument the paths are joined with a blank, so
    // "--list=<FILE>" stays a single one.
    ASSERT_EQ(runs[0].size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      std::string want = c.want[i];
      std::string got = runs[0][i];
      if (want == "M") {
        // The output file outlives the run only after a finding, so its content can be checked
        // only then.
        ASSERT_TRUE(infected);
        EXPECT_EQ(got, output_.CStr());
        EXPECT_EQ(ReadFileAt(got), "Test.Virus\n");
      } else if (want == "--tmp=T") {
        EXPECT_EQ(got.rfind("--tmp=", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(got.substr(6))); // deleted after the run
        EXPECT_NE(got.find("$TE"), std::string::npos);
      } else {
        EXPECT_EQ(got, want);
      }
    }
    if (output_.Length() > 0) {
      std::filesystem::remove(output_.CStr());
    }
  }
}

TEST_F(ScannerProgramTest, PostScannerRunsOnlyAfterAFinding) {
  Put("clean.txt", "clean");
  Put("bad.txt", "INFECTED");
  const std::string postRecord = Path("post.txt");
  // The post-scanner records into its own file: a second copy of the script with its own
  // record named on its command line.
  Put("post.sh",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + postRecord + "\nexit 3\n");
  std::filesystem::permissions(Path("post.sh"), std::filesystem::perms::owner_all);
  settings_.postScanner = SharedString("post.sh"); // resolved against the program folder
  settings_.postScannerArguments = SharedString("<FILE> <MSGFILE>");
  EXPECT_FALSE(Run({Path("clean.txt")}));
  EXPECT_FALSE(std::filesystem::exists(postRecord));
  // The post-scanner ends with exit code 3, yet the result stays infected: its code does not
  // replace the scanner's verdict.
  EXPECT_TRUE(Run({Path("bad.txt")}));
  EXPECT_EQ(ReadFileAt(postRecord), Path("bad.txt") + "\n" + output_.CStr() + "\n");
  std::filesystem::remove(output_.CStr());
}

TEST_F(ScannerProgramTest, NoVerdictIsNotClean) {
  // The file is one the script would report, so the false results below come from the missing
  // verdict and not from the content.
  Put("a.txt", "INFECTED");

  struct Case {
    const char* label;
    std::string scanner;
    int32_t timeoutMs;
    const char* sleep;
    const char* reason;
  } cases[] = {
      {"no scanner set", "", 600000, "", "no scanner program is set"},
      {"scanner missing", Path("nowhere/scan"), 600000, "",
       "the scanner program <APP> was not found"},
      {"time-out", ScannerScript(), 1000, "30",
       "the scanner program <APP> ran past its time-out of 1000 ms"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings_.scanner = SharedString(c.scanner.c_str());
    settings_.scannerTimeoutMs = c.timeoutMs;
    env_.Set("BRASK_SCAN_SLEEP", c.sleep);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run({Path("a.txt")}));
    // In the time-out case the script sleeps 30 seconds against a limit of 1000 ms; ending within
    // 10 seconds shows that the run was cut off and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string want = c.reason;
    const size_t app = want.find("<APP>");
    // The first case has no <APP> in its reason, so the replacement is skipped there; 5 is the
    // length of the mark.
    if (app != std::string::npos) {
      want.replace(app, 5, c.scanner);
    }
    EXPECT_EQ(std::string(failure_.CStr()), want);
    EXPECT_TRUE(output_.IsBlank());
    EXPECT_EQ(TempFileCount(), 0u);
  }
}

TEST_F(ScannerProgramTest, StopDuringARunGivesNoVerdictWithinOneSlice) {
  Put("a.txt", "clean");
  env_.Set("BRASK_SCAN_SLEEP", "60");
  DelayedAction stopper(std::chrono::milliseconds(300), [] { SetRunning(false); });
  EXPECT_FALSE(Run({Path("a.txt")}));
  // Taken before Join, so that the time spent joining the helper thread does not count towards the
  // limit.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(4700));
  EXPECT_STREQ(failure_.CStr(), "the server is stopping");
  EXPECT_EQ(TempFileCount(), 0u);
}

} // namespace
} // namespace brask
