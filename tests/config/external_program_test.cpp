// Running external programs: argument vectors, exit codes and masks, time-outs, the run flag and
// the log lines, with small /bin/sh scripts as the programs.
#include "config/external_program.h"
#include "foundation/log.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

// Exercises ExternalProgram against real child processes, comparing what the program received,
// what RunExternalProgram and ExitCode report, and which lines reached the log. The mask and
// word-splitting tests start no process and so need no fixture. The others build a command line,
// fill its placeholders, run it and then read back the sink or a file that the script wrote into
// the test's folder. The log sink and the run flag belong to the whole process, so the fixture
// sets both before a test and puts them back after it.
const std::string kProgramFixtures = std::string(BRASK_FIXTURES) + "/config/";

// The sink is installed before a test body runs and is not emptied between the rows of a table.
// Tests that loop therefore count lines cumulatively or index from the end.
class ExternalProgramTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    SetLogSink(&sink_);
  }

  // The logger holds the bare address of sink_, so it has to let go before the fixture is
  // destroyed. The run flag is raised again because ClearedRunFlagAbandonsTheWait leaves it false,
  // which would cut short the waits of later tests in the same process.
  void TearDown() override {
    SetLogSink(nullptr);
    SetRunning(true);
    TempHomeTest::TearDown();
  }

  // Gives the full path that a script needs as an argument; ReadFile takes the bare file name
  // instead.
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  CaptureSink sink_;
};

// The character at position n of the mask, counted from 0, decides exit code n, and only a capital
// X accepts it. With "xxX", code 2 matches while 0 and 1 do not. A code past the end of the mask,
// such as 7 against "XXX", is no match.
TEST(ExternalProgramMask, ExitCodeMatches) {
  struct Case {
    const char* label;
    const char* mask;
    uint32_t code;
    bool want;
  } cases[] = {
      {"X matches 0", "X", 0, true},
      {"X not 1", "X", 1, false},
      {"xxX matches 2", "xxX", 2, true},
      {"xxX not 0", "xxX", 0, false},
      {"xxX not 1", "xxX", 1, false},
      {"lower x never", "x", 0, false},
      {"empty mask", "", 0, false},
      {"beyond mask", "XXX", 7, false},
      {"xxxxxX matches 5", "xxxxxX", 5, true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ExternalProgram::ExitCodeMatches(c.code, SharedString(c.mask)), c.want);
  }
}

// Blanks separate words and a run of them counts once. Quotes are dropped but keep the blanks
// between them, even when they open in the middle of a word, so /scan="C:/a b" stays one word. A
// pair of empty quotes still yields an empty word, whereas a text of blanks yields none.
TEST(ExternalProgramWords, SplitArgumentWords) {
  struct Case {
    const char* label;
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"plain", "a b  c", {"a", "b", "c"}},
      {"quoted blank", "\"a b\" c", {"a b", "c"}},
      {"empty quotes", "x \"\" y", {"x", "", "y"}},
      {"quote inside word", "/scan=\"C:/a b\"", {"/scan=C:/a b"}},
      {"blank", "   ", {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> got;
    for (const auto& w : SplitArgumentWords(SharedString(c.text))) {
      got.emplace_back(w.CStr());
    }
    EXPECT_EQ(got, c.want);
  }
}

// A true result means that the program ran to its end, not that it succeeded: codes 3 and 42
// return true as well, and the caller has to look at ExitCode.
TEST_F(ExternalProgramTest, ExitCodesAreReportedAndLogged) {
  for (uint32_t code : {0u, 3u, 42u}) {
    SCOPED_TRACE(code);
    ExternalProgram program(SharedString((kProgramFixtures + "exit_with.sh").c_str()),
                            SharedString(std::to_string(code).c_str()), 0);
    ASSERT_TRUE(program.RunExternalProgram(false, true));
    EXPECT_EQ(program.ExitCode(), code);
  }
  // Each run logs a start line and an outcome line, so three runs give six: index 1 is the outcome
  // of code 0 and index 5 that of code 42.
  auto lines = sink_.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("Executing ", 0), 0u);
  EXPECT_EQ(lines[1], "exit_with.sh returned no error");
  EXPECT_EQ(lines[5], "exit_with.sh returned error level 42");
}

// Values go in after the command line has been split into words, and no shell reads them, so
// blanks, quotes and shell characters in a value cannot start a new argument. The quoted word "<B>
// two" arrives as the single argument "x|cat /etc/passwd two".
TEST_F(ExternalProgramTest, PeerTextStaysInsideOneArgument) {
  const std::string out = Path("args.txt");
  const char* hostile[] = {"a;rm -rf /", "x|cat /etc/passwd", "$(id)", "`id`", "q\"uote's", "*"};
  // The script takes its first argument as the output file and writes the remaining ones there,
  // one per line. The path stands unquoted, so a blank in the test folder's path would split it.
  ExternalProgram program(SharedString((kProgramFixtures + "write_args.sh").c_str()),
                          SharedString((out + " <A> \"<B> two\" <C> <D> <E> <F>").c_str()), 0);
  program.SetPlaceholder("<A>", SharedString(hostile[0]));
  program.SetPlaceholder("<B>", SharedString(hostile[1]));
  program.SetPlaceholder("<C>", SharedString(hostile[2]));
  program.SetPlaceholder("<D>", SharedString(hostile[3]));
  program.SetPlaceholder("<E>", SharedString(hostile[4]));
  program.SetPlaceholder("<F>", SharedString(hostile[5]));
  ASSERT_TRUE(program.RunExternalProgram(false, false));
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_EQ(ReadFile("args.txt"), "a;rm -rf /\nx|cat /etc/passwd two\n$(id)\n`id`\nq\"uote's\n*\n");
  EXPECT_TRUE(sink_.Lines().empty()); // log off writes nothing
}

// A word that is nothing but the tag, once its quotes are removed, becomes one argument per value:
// "-v <FILE> --end" with two values gives four arguments. Inside a longer word the values are
// joined with a blank and remain one argument.
TEST_F(ExternalProgramTest, ListPlaceholderGivesOneArgumentPerValue) {
  const std::string out = Path("args.txt");

  struct Case {
    const char* label;
    const char* words;
    std::vector<SharedString> values;
    const char* want;
  } cases[] = {
      {"whole word",
       "-v <FILE> --end",
       {SharedString("/a b/one"), SharedString("/two")},
       "-v\n/a b/one\n/two\n--end\n"},
      {"inside a longer word",
       "--files=<FILE>",
       {SharedString("/one"), SharedString("/two")},
       "--files=/one /two\n"},
      {"quoted word is still whole",
       "\"<FILE>\"",
       {SharedString("/x"), SharedString("/y")},
       "/x\n/y\n"},
      {"empty list drops the word", "<FILE> -z", {}, "-z\n"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExternalProgram program(SharedString((kProgramFixtures + "write_args.sh").c_str()),
                            SharedString((out + " " + c.words).c_str()), 0);
    program.SetListPlaceholder("<FILE>", c.values);
    ASSERT_TRUE(program.RunExternalProgram(false, false));
    EXPECT_EQ(ReadFile("args.txt"), c.want);
  }
}

TEST_F(ExternalProgramTest, SecretsAreMaskedInTheLog) {
  const std::string out = Path("args.txt");
  // A user name that holds a tag stays as the peer sent it: the password never lands in it.
  for (const char* user : {"alice", "<PASSWORD>"}) {
    SCOPED_TRACE(user);
    ExternalProgram program(SharedString((kProgramFixtures + "write_args.sh").c_str()),
                            SharedString((out + " -u <USER> -p <PASSWORD>").c_str()), 0);
    program.SetPlaceholder("<USER>", SharedString(user));
    // The last argument marks the value as secret: the program receives it in clear, while the log
    // shows eight asterisks. The password here has seven characters, so the mask does not give its
    // length away.
    program.SetPlaceholder("<PASSWORD>", SharedString("s3cret!"), true);
    ASSERT_TRUE(program.RunExternalProgram(false, true));
    EXPECT_EQ(ReadFile("args.txt"), "-u\n" + std::string(user) + "\n-p\ns3cret!\n");
    const auto lines = sink_.Lines();
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    // The sink still holds the lines of the earlier user, so the start line of this run is found
    // from the end, just before its outcome line.
    const std::string& executing = lines[lines.size() - 2];
    EXPECT_NE(executing.find("-u " + std::string(user) + " -p ********"), std::string::npos)
        << executing;
  }
}

TEST_F(ExternalProgramTest, MissingProgramAndScriptHost) {
  ExternalProgram missing(SharedString("/nonexistent/scanner.exe"), SharedString(""), 0);
  EXPECT_FALSE(missing.RunExternalProgram(false, false));
  EXPECT_TRUE(sink_.Lines().empty());
  EXPECT_FALSE(missing.RunExternalProgram(false, true));
  // Two runs have failed by now but only the second had logging on. A file that does not exist is
  // noticed before the start, hence no "Executing" line.
  ASSERT_EQ(sink_.Lines().size(), 1u);
  EXPECT_EQ(sink_.Lines()[0], "Error: Unable to find /nonexistent/scanner.exe");

  const std::string script = Path("query.vbs");
  std::ofstream(script) << "WScript.Quit 0\n";
  ExternalProgram vbs(SharedString(script.c_str()), SharedString(""), 0);
  EXPECT_FALSE(vbs.RunExternalProgram(false, true));
  // The script itself exists; what is missing is the host needed to run it, and the error names
  // that host.
  EXPECT_EQ(sink_.Lines().back(), "Error: Unable to find cscript.exe");

  // With a script host in the program folder the script becomes its first argument.
  const std::string host = Path("cscript.exe");
  std::ofstream(host) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(chmod(host.c_str(), 0755), 0);
  // The same object that failed above now finds the host, so the lookup happens at each call and
  // not in the constructor.
  auto argv = vbs.ArgumentVector();
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], host);
  EXPECT_EQ(argv[1], script);
  EXPECT_EQ(std::string(vbs.DisplayCommandLine().CStr()), host + " " + script);
  EXPECT_TRUE(vbs.RunExternalProgram(false, false));
}

// A program file that exists but cannot be started: false, no exit code, and the two log lines
// only with log on.
TEST_F(ExternalProgramTest, FailedStartIsLoggedOnlyWithLog) {
  const std::string file = Path("not_executable.sh");
  // A file made this way has no execute bit. It passes the check for existence, so "Executing" is
  // logged before the start fails.
  std::ofstream(file) << "#!/bin/sh\nexit 0\n";

  struct Case {
    const char* label;
    bool log;
    std::vector<std::string> wantLines; // every line so far
  } const cases[] = {
      {"log off", false, {}},
      {"log on", true, {"Executing " + file, "Error: Unable to create process " + file}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExternalProgram program(SharedString(file.c_str()), SharedString(""), 0);
    EXPECT_FALSE(program.RunExternalProgram(false, c.log));
    EXPECT_EQ(program.ExitCode(), ExternalProgram::kStillActive);
    EXPECT_EQ(sink_.Lines(), c.wantLines);
  }
}

// Descriptors of the server, close-on-exec or not, do not reach the program.
TEST_F(ExternalProgramTest, ServerDescriptorsAreNotInherited) {
  const std::string probe = Path("probe.sh");
  std::ofstream(probe) << "#!/bin/sh\nif [ -e /dev/fd/$1 ]; then exit 1; fi\nexit 0\n";
  ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
  const int fd = open("/dev/null", O_RDONLY); // NOLINT: deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, which the program may have open in its own right;
  // the probe would then exit with 1 for the wrong reason.
  ASSERT_GE(fd, 3);
  ExternalProgram program(SharedString(probe.c_str()), SharedString::FromInt(fd), 0);
  EXPECT_TRUE(program.RunExternalProgram(false, false));
  EXPECT_EQ(program.ExitCode(), 0u);
  close(fd);
}

// The program path is a parameter of its own and is not split at blanks. The displayed command
// line puts quotes around it when it holds one, and blanks and quotes around a configured path are
// stripped before the start.
TEST_F(ExternalProgramTest, QuotedAndSpacedProgramPaths) {
  const std::string spaced = Path("my scanner.sh");
  std::ofstream(spaced) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(chmod(spaced.c_str(), 0755), 0);
  ExternalProgram plain(SharedString(spaced.c_str()), SharedString("x"), 0);
  EXPECT_EQ(std::string(plain.DisplayCommandLine().CStr()), "\"" + spaced + "\" x");
  ExternalProgram quoted(SharedString(("  \"" + spaced + "\" ").c_str()), SharedString(""), 0);
  EXPECT_TRUE(quoted.RunExternalProgram(false, false));
  EXPECT_EQ(quoted.ExitCode(), 0u);
}

// Reads the state letter two characters after the last closing parenthesis, because the program
// name inside the parentheses may itself hold blanks or parentheses. In "812 (sh) S 1" the
// parenthesis is at index 7 and the state at 9. A zombie (Z) and an id without a stat file both
// count as not running.
bool ProcessRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) {
    return false;
  }
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST_F(ExternalProgramTest, TimeOutKillsTheProgramAndItsChildren) {
  const std::string pids = Path("pids.txt");
  ExternalProgram program(SharedString((kProgramFixtures + "sleeper.sh").c_str()),
                          SharedString(pids.c_str()), 0);
  // The script must have written both process ids before this time-out ends it, or the ids read
  // below stay 0.
  program.SetTimeout(300);
  EXPECT_FALSE(program.RunExternalProgram(false, true));
  EXPECT_EQ(program.ExitCode(), ExternalProgram::kStillActive);
  EXPECT_EQ(sink_.Lines().back(), "Error: Process terminated");
  std::istringstream in(ReadFile("pids.txt"));
  pid_t shell = 0;
  pid_t sleeper = 0;
  in >> shell >> sleeper;
  // These checks also guard the kill below: an id of 0 would address the test's own process group,
  // and the call would succeed.
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  EXPECT_FALSE(ProcessRuns(shell));
  EXPECT_EQ(kill(shell, 0), -1); // reaped: not even a zombie is left
  // The sleeper was killed too; it may take a moment to be gone from the process table.
  EXPECT_TRUE(Eventually([sleeper] { return !ProcessRuns(sleeper); }));
}

TEST_F(ExternalProgramTest, ClearedRunFlagAbandonsTheWait) {
  const std::string pids = Path("pids.txt");
  ExternalProgram program(SharedString((kProgramFixtures + "sleeper.sh").c_str()),
                          SharedString(pids.c_str()), 7);
  program.SetTimeout(0); // none
  // With no time-out set, clearing the flag from outside is what ends the wait while the script
  // sleeps.
  DelayedAction stopper(std::chrono::milliseconds(200), [] { SetRunning(false); });
  EXPECT_FALSE(program.RunExternalProgram(false, true));
  // Taken before Join, so that time spent joining does not count against the limit.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(4800));
  const std::string last = sink_.Lines().back();
  EXPECT_NE(last.find("Error: Program termination requested"), std::string::npos) << last;
  EXPECT_NE(last.find('7'), std::string::npos) << last; // the thread number leads the line
}

} // namespace
} // namespace brask
