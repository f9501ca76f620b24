// Hand-offs between spool messages: a committed hand-off leaves the outputs with their control
// files and the source gone, narrowed or moved aside; a failed one leaves the source as it was;
// and a process
// killed at any step of a commit leaves a spool that the start-up recovery turns into one of the
// two, so that every recipient is in exactly one control file.
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/crash_point.h"
#include "foundation/log.h"
#include "mailformat/spool_folders.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/delivery/spool_log_home.h"

namespace brask {
namespace {

class SpoolHandOffTest : public SpoolLogHomeTest {
protected:
  // A spooled message: its message file and control file in the folder of direction.
  SpoolMessage Spooled(int direction, const std::string& name,
                       const std::vector<std::string>& recipients) {
    SpoolMessage message = Output(direction, name, recipients);
    message.sender = EnvelopeRecipient(SharedString("s@ext.test"));
    EXPECT_TRUE(message.WriteControlFile(direction));
    return message;
  }

  // An output: its message file written, no control file.
  SpoolMessage Output(int direction, const std::string& name,
                      const std::vector<std::string>& recipients) {
    const std::string folder = SpoolFolderName(direction);
    Put(folder + "/" + name + ".TXT", "Subject: " + name + "\r\n\r\nbody\r\n");
    SpoolMessage message;
    message.messagePath = SpoolPath(folder, name + ".TXT");
    for (const std::string& address : recipients) {
      message.recipients.Append(EnvelopeRecipient(SharedString(address.c_str())));
    }
    return message;
  }

  // Every file of the two spool folders, "MSG-IN/MSG00001.INX" style, sorted.
  std::vector<std::string> SpoolFiles() const {
    std::vector<std::string> files;
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder)) {
        files.push_back(std::string(folder) + "/" + entry.path().filename().string());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // The names in "MSG-ASIDE", sorted (none when it does not exist).
  std::vector<std::string> AsideFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-ASIDE", error)) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Recipient -> how many readable control files of both folders name it.
  std::map<std::string, int> RecipientCounts() const {
    std::map<std::string, int> counts;
    for (const int direction : {kSpoolDirectionReceived, kSpoolDirectionOutgoing}) {
      StringArray names;
      ListSpoolControlFiles(direction, names);
      for (uint32_t i = 1; i <= names.Count(); ++i) {
        SpoolMessage read;
        read.controlPath = *names.At(i);
        EXPECT_TRUE(read.ReadControlFile(direction)) << names.At(i)->CStr();
        for (uint32_t r = 1; r <= read.recipients.Count(); ++r) {
          ++counts[read.recipients.At(r)->address.CStr()];
        }
      }
    }
    return counts;
  }
};

// The hand-offs of the tests: a received message processed into two outputs (consumed), a queued
// message split into a further part (narrowed), a received message processed into one output
// of its own name (one step: no record, the output's control file names its source), and a
// received message that failed its runs moved aside with a report to its sender as the output.
struct Scenario {
  const char* label;
  bool consume;
  bool oneStep;
  size_t leastSteps; // crash points the commit passes at least
  bool aside = false;
};

constexpr Scenario kScenarios[] = {{"consumed", true, false, 10},
                                   {"narrowed", false, false, 9},
                                   {"one step", true, true, 4},
                                   {"set aside", false, false, 13, true}};

// The reason the scenario "set aside" gives its move.
constexpr const char* kHandOffAsideReason = "failed at 3 runs in a row";

class SpoolHandOffScenarioTest : public SpoolHandOffTest {
public:
  bool Run(const Scenario& scenario) {
    if (scenario.aside) {
      SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
      source.mayHaveSideFiles = true;
      source.processingAttempts = 0;
      EXPECT_TRUE(WriteProcessingAttempts(source.messagePath, 0));
      EXPECT_TRUE(WriteFailedRuns(source.messagePath, 3, 7));
      SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
      handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000R", {"s@ext.test"}));
      const CrashScope scope("test-handoff", SharedString("a@x.test"));
      return handOff.CommitSettingSourceAside(SharedString(kHandOffAsideReason));
    }
    if (scenario.oneStep) {
      SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
      SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
      handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000A", {"a@x.test", "b@y.test"}));
      const CrashScope scope("test-handoff", SharedString("a@x.test"));
      return handOff.CommitConsumingSource();
    }
    if (scenario.consume) {
      SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
      source.mayHaveSideFiles = true;
      source.processingAttempts = 1;
      EXPECT_TRUE(WriteProcessingAttempts(source.messagePath, 1));
      SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
      handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000B", {"a@x.test"}));
      handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000C", {"b@y.test"}));
      const CrashScope scope("test-handoff", SharedString("a@x.test"));
      return handOff.CommitConsumingSource();
    }
    SpoolMessage source =
        Spooled(kSpoolDirectionOutgoing, "MSG0000D", {"a@x.test", "b@y.test", "c@y.test"});
    SpoolMessage first(source);
    first.recipients.Clear();
    first.recipients.Append(EnvelopeRecipient(SharedString("a@x.test")));
    SpoolHandOff handOff(source, kSpoolDirectionOutgoing, kSpoolDirectionOutgoing);
    handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000E", {"b@y.test", "c@y.test"}));
    const CrashScope scope("test-handoff", SharedString("a@x.test"));
    return handOff.CommitNarrowingSource(
        first.recipients, [&first] { return first.WriteControlFile(kSpoolDirectionOutgoing); });
  }

  // Runs the scenario in a child armed with point (or tracing only); the wait status.
  int RunInChild(const Scenario& scenario, const std::string& point) {
    const pid_t child = fork();
    if (child == 0) {
      ArmCrashPoints(SharedString(point.c_str()), SharedString(), SPath("trace"));
      _exit(Run(scenario) ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  void ClearSpool() {
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      std::filesystem::remove_all(dir_ / folder);
      std::filesystem::create_directories(dir_ / folder);
    }
    std::filesystem::remove_all(dir_ / "MSG-ASIDE");
  }

  // After a restart of the scenario "set aside": either the message in "MSG-IN" with nothing
  // aside and no report, or the message aside and exactly its one report queued. True for the
  // second.
  bool ExpectAsideOrNot() {
    const std::map<std::string, int> counts = RecipientCounts();
    const bool aside = std::filesystem::exists(dir_ / "MSG-ASIDE/MSG0000A.TXT");
    const bool received = std::filesystem::exists(dir_ / "MSG-IN/MSG0000A.TXT");
    EXPECT_NE(aside, received);
    if (aside) {
      EXPECT_EQ(counts, (std::map<std::string, int>{{"s@ext.test", 1}}));
      EXPECT_EQ(SpoolFiles(),
                (std::vector<std::string>{"MSG-OUT/MSG0000R.ONX", "MSG-OUT/MSG0000R.TXT"}));
    } else {
      EXPECT_EQ(counts, (std::map<std::string, int>{{"a@x.test", 1}, {"b@y.test", 1}}));
      EXPECT_TRUE(AsideFiles().empty());
    }
    return aside;
  }
};

TEST_F(SpoolHandOffScenarioTest, CommitLeavesOutputsAndTheSourcesNewState) {
  struct Case {
    Scenario scenario;
    std::vector<std::string> wantFiles;
    std::map<std::string, int> wantCounts;
    std::vector<std::string> wantAside;
  };

  const Case cases[] = {
      {kScenarios[0],
       {"MSG-OUT/MSG0000B.ONX", "MSG-OUT/MSG0000B.TXT", "MSG-OUT/MSG0000C.ONX",
        "MSG-OUT/MSG0000C.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}},
       {}},
      {kScenarios[1],
       {"MSG-OUT/MSG0000D.ONX", "MSG-OUT/MSG0000D.TXT", "MSG-OUT/MSG0000E.ONX",
        "MSG-OUT/MSG0000E.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}, {"c@y.test", 1}},
       {}},
      {kScenarios[2],
       {"MSG-OUT/MSG0000A.ONX", "MSG-OUT/MSG0000A.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}},
       {}},
      {kScenarios[3],
       {"MSG-OUT/MSG0000R.ONX", "MSG-OUT/MSG0000R.TXT"},
       {{"s@ext.test", 1}},
       {"MSG0000A.ERR", "MSG0000A.INX", "MSG0000A.TRY", "MSG0000A.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario.label);
    ClearSpool();
    sink_.Clear();
    EXPECT_TRUE(Run(c.scenario));
    EXPECT_EQ(SpoolFiles(), c.wantFiles);
    EXPECT_EQ(RecipientCounts(), c.wantCounts);
    EXPECT_EQ(AsideFiles(), c.wantAside);
    size_t movedLines = 0;
    for (const std::string& line : sink_.Lines()) {
      if (line.find("Moved aside to") != std::string::npos) {
        EXPECT_NE(line.find(kHandOffAsideReason), std::string::npos) << line;
        ++movedLines;
      }
    }
    EXPECT_EQ(movedLines, c.wantAside.empty() ? 0U : 1U);
  }
}

// A source that cannot be moved aside (a file stands at the aside folder's name): the report is
// undone and the received message keeps everything. A restart that finds the report complete but
// cannot move the message either undoes the hand-off as well, so the message is processed again
// and no report stays behind.
TEST_F(SpoolHandOffScenarioTest, AFailedMoveAsideLeavesTheSourceAsItWas) {
  const std::vector<std::string> received = {"MSG-IN/MSG0000A.ERR", "MSG-IN/MSG0000A.INX",
                                             "MSG-IN/MSG0000A.TRY", "MSG-IN/MSG0000A.TXT"};
  ClearSpool();
  Put("MSG-ASIDE", "in the way");
  EXPECT_FALSE(Run(kScenarios[3]));
  EXPECT_EQ(SpoolFiles(), received);
  // Killed once the report's control file stood, before the move: the record and the report are
  // complete, the move fails at the restart.
  ClearSpool();
  std::filesystem::remove(dir_ / "trace");
  ASSERT_EQ(RunInChild(kScenarios[3], ""), 0);
  std::string beforeMove;
  std::istringstream trace(ReadFile("trace"));
  for (std::string line; std::getline(trace, line) && line.find(":move#") == std::string::npos;) {
    beforeMove = line.substr(line.find(' ') + 1, line.find('\r') - line.find(' ') - 1);
  }
  ClearSpool();
  const int status = RunInChild(kScenarios[3], beforeMove);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << beforeMove;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "MSG-OUT/MSG0000R.ONX")) << beforeMove;
  Put("MSG-ASIDE", "in the way");
  EXPECT_EQ(RecoverHandOffRecords(), 1U);
  EXPECT_EQ(SpoolFiles(), received);
  std::filesystem::remove(dir_ / "MSG-ASIDE");
}

// An output whose control file cannot be written (a folder stands at its name): nothing is
// committed, the outputs' files go, the source keeps everything.
TEST_F(SpoolHandOffTest, AFailedControlFileLeavesTheSourceAsItWas) {
  const SpoolMessage source =
      Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
  std::filesystem::create_directories(dir_ / "MSG-OUT/MSG0000C.ONX");
  {
    SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
    handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000B", {"a@x.test"}));
    handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000C", {"b@y.test"}));
    EXPECT_FALSE(handOff.CommitConsumingSource());
  }
  EXPECT_EQ(SpoolFiles(), (std::vector<std::string>{"MSG-IN/MSG0000A.INX", "MSG-IN/MSG0000A.TXT",
                                                    "MSG-OUT/MSG0000C.ONX"}));
  // A hand-off given up before its commit removes its outputs as well.
  {
    SpoolHandOff abandoned(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
    abandoned.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000F", {"a@x.test"}));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-OUT/MSG0000F.TXT"));
}

// The process killed at each step of the commit, for both kinds of hand-off: after the start-up
// recovery and clean-up every recipient is named by exactly one control file, no record or
// leftover is left, and a second start changes nothing.
TEST_F(SpoolHandOffScenarioTest, KilledAtEveryStepTheRestartKeepsEachRecipientOnce) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.label);
    ClearSpool();
    std::filesystem::remove(dir_ / "trace");
    ASSERT_EQ(RunInChild(scenario, ""), 0);
    std::vector<std::string> steps;
    std::istringstream trace(ReadFile("trace"));
    for (std::string line; std::getline(trace, line);) {
      steps.push_back(line.substr(line.find(' ') + 1, line.find('\r') - line.find(' ') - 1));
    }
    ASSERT_GE(steps.size(), scenario.leastSteps);
    size_t asideAfter = 0;
    size_t movedAtRestart = 0;
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      ClearSpool();
      const int status = RunInChild(scenario, step);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      sink_.Clear();
      static_cast<void>(RecoverHandOffRecords());
      static_cast<void>(SortOutSpoolLeftovers());
      if (scenario.aside) {
        asideAfter += ExpectAsideOrNot() ? 1 : 0;
        // A move the restart makes logs the reason the record kept.
        for (const std::string& line : sink_.Lines()) {
          if (line.find("Moved aside to") != std::string::npos) {
            EXPECT_NE(line.find(kHandOffAsideReason), std::string::npos) << line;
            ++movedAtRestart;
          }
        }
      } else {
        const std::map<std::string, int> counts = RecipientCounts();
        for (const auto& [address, count] : counts) {
          EXPECT_EQ(count, 1) << address;
        }
        EXPECT_EQ(counts.size(), scenario.consume ? 2U : 3U);
      }
      const std::vector<std::string> settled = SpoolFiles();
      for (const std::string& file : settled) {
        const std::string extension = file.substr(file.size() - 4);
        EXPECT_TRUE(extension == ".TXT" || extension == ".INX" || extension == ".ONX" ||
                    extension == ".TRY" || extension == ".ERR")
            << file;
      }
      sink_.Clear();
      EXPECT_EQ(RecoverHandOffRecords(), 0U);
      EXPECT_EQ(SortOutSpoolLeftovers(), 0U);
      EXPECT_EQ(SpoolFiles(), settled);
      EXPECT_TRUE(sink_.Lines().empty());
    }
    if (scenario.aside) {
      // Killed before the report's control file stood: undone; after it: aside, by the restart
      // itself when killed between the report's control file and the move.
      EXPECT_GT(asideAfter, 0U);
      EXPECT_LT(asideAfter, steps.size());
      EXPECT_GE(movedAtRestart, 1U);
    }
    std::cout << "[ hand-off ] " << scenario.label << ": " << steps.size() << " steps\n";
  }
}

// At a start, a received message whose output of the same name in "MSG-OUT" stands with a control
// file naming it was handed on before a crash and goes; one whose namesake output came from another
// message (another queue time or message id), or has no control file, stays to be processed again.
TEST_F(SpoolHandOffTest, TheRestartFinishesAOneStepHandOffOnlyForItsOwnSource) {
  struct Case {
    const char* label;
    const char* outputSource; // nullptr: the output has no control file
    bool sourceGoes;
  };

  const Case cases[] = {
      {"names the source", "1700000000 AB12", true},
      {"another queue time", "1700000001 AB12", false},
      {"another message id", "1700000000 AB13", false},
      {"names nothing", "", false},
      {"no control file", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* folder : {"MSG-IN", "MSG-OUT"}) {
      std::filesystem::remove_all(dir_ / folder);
      std::filesystem::create_directories(dir_ / folder);
    }
    SpoolMessage source = Output(kSpoolDirectionReceived, "MSG0000A", {"a@x.test"});
    source.queueTime = 1700000000;
    source.messageId = SharedString("AB12");
    ASSERT_TRUE(source.WriteControlFile(kSpoolDirectionReceived));
    EXPECT_EQ(HandOffIdentity(source).CStr(), std::string("1700000000 AB12"));
    SpoolMessage output = Output(kSpoolDirectionOutgoing, "MSG0000A", {"a@x.test"});
    if (c.outputSource != nullptr) {
      output.handOffSource = SharedString(c.outputSource);
      ASSERT_TRUE(output.WriteControlFile(kSpoolDirectionOutgoing));
    }
    EXPECT_EQ(RecoverHandOffRecords(), c.sourceGoes ? 1U : 0U);
    EXPECT_EQ(std::filesystem::exists(dir_ / "MSG-IN/MSG0000A.TXT"), !c.sourceGoes);
    EXPECT_EQ(std::filesystem::exists(dir_ / "MSG-IN/MSG0000A.INX"), !c.sourceGoes);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "MSG-OUT/MSG0000A.TXT"));
  }
}

// A one-step output whose name is taken in "MSG-OUT" gets a unique name and the hand-off takes the
// record: the commit still leaves the output alone with its recipients.
TEST_F(SpoolHandOffTest, ATakenNameFallsBackToTheRecord) {
  SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test"});
  const SharedString wanted = OneStepOutputPath(source, kSpoolDirectionOutgoing);
  EXPECT_EQ(FileNameOfPath(wanted).CStr(), std::string("MSG0000A.TXT"));
  Put("MSG-OUT/MSG0000A.TXT", "taken");
  SharedString copied;
  ASSERT_EQ(
      CopyFileToSpoolBeforeControlFile(source.messagePath, copied, kSpoolDirectionOutgoing, wanted),
      0);
  EXPECT_FALSE(copied.Equals(wanted));
  EXPECT_EQ(ReadFile("MSG-OUT/MSG0000A.TXT"), "taken");
  SpoolMessage output(source);
  output.messagePath = copied;
  output.controlPath.Clear();
  SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
  handOff.AddOutput(output);
  ASSERT_TRUE(handOff.CommitConsumingSource());
  EXPECT_EQ(RecipientCounts(), (std::map<std::string, int>{{"a@x.test", 1}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MSG-IN/MSG0000A.TXT"));
}

// The failure file: runs and status, and the option word of an owed set-aside's report when it
// has one; a file from before the word (or without it) reads as options 0.
TEST_F(SpoolHandOffTest, FailureFileKeepsTheReportOptions) {
  struct Case {
    const char* label;
    int32_t runs;
    int status;
    DsnOptions options;
    const char* wantText;
  };

  const Case cases[] = {
      {"no options", 2, 31, 0, "2 31\r\n"},
      {"headers only", 3, 29, kDsnReturnHeadersOnly, "3 29 8796093022208\r\n"},
      {"the highest bit", 3, 29, uint64_t{1} << 63, "3 29 9223372036854775808\r\n"},
  };
  const SharedString messagePath = SpoolPath("MSG-IN", "MSG0000A.TXT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(WriteFailedRuns(messagePath, c.runs, c.status, c.options));
    EXPECT_EQ(ReadFile("MSG-IN/MSG0000A.ERR"), c.wantText);
    int status = 0;
    DsnOptions options = 1;
    EXPECT_EQ(ReadFailedRuns(messagePath, status, &options), c.runs);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(options, c.options);
  }
}

} // namespace
} // namespace brask
