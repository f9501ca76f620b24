// Hand-offs between spool messages: a committed hand-off leaves the outputs with their control
// files and the source gone or narrowed; a failed one leaves the source as it was; and a process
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
// message split into a further part (narrowed), and a received message processed into one output
// of its own name (one step: no record, the output's control file names its source).
struct Scenario {
  const char* label;
  bool consume;
  bool oneStep;
  size_t leastSteps; // crash points the commit passes at least
};

constexpr Scenario kScenarios[] = {
    {"consumed", true, false, 10}, {"narrowed", false, false, 9}, {"one step", true, true, 4}};

class SpoolHandOffScenarioTest : public SpoolHandOffTest {
public:
  bool Run(const Scenario& scenario) {
    if (scenario.oneStep) {
      SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
      SpoolHandOff handOff(source, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
      handOff.AddOutput(Output(kSpoolDirectionOutgoing, "MSG0000A", {"a@x.test", "b@y.test"}));
      const CrashScope scope("test-handoff", SharedString("a@x.test"));
      return handOff.CommitConsumingSource();
    }
    if (scenario.consume) {
      SpoolMessage source = Spooled(kSpoolDirectionReceived, "MSG0000A", {"a@x.test", "b@y.test"});
      source.foundAtStart = true;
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
  }
};

TEST_F(SpoolHandOffScenarioTest, CommitLeavesOutputsAndTheSourcesNewState) {
  struct Case {
    Scenario scenario;
    std::vector<std::string> wantFiles;
    std::map<std::string, int> wantCounts;
  };

  const Case cases[] = {
      {kScenarios[0],
       {"MSG-OUT/MSG0000B.ONX", "MSG-OUT/MSG0000B.TXT", "MSG-OUT/MSG0000C.ONX",
        "MSG-OUT/MSG0000C.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}}},
      {kScenarios[1],
       {"MSG-OUT/MSG0000D.ONX", "MSG-OUT/MSG0000D.TXT", "MSG-OUT/MSG0000E.ONX",
        "MSG-OUT/MSG0000E.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}, {"c@y.test", 1}}},
      {kScenarios[2],
       {"MSG-OUT/MSG0000A.ONX", "MSG-OUT/MSG0000A.TXT"},
       {{"a@x.test", 1}, {"b@y.test", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario.label);
    ClearSpool();
    EXPECT_TRUE(Run(c.scenario));
    EXPECT_EQ(SpoolFiles(), c.wantFiles);
    EXPECT_EQ(RecipientCounts(), c.wantCounts);
  }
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
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      ClearSpool();
      const int status = RunInChild(scenario, step);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      static_cast<void>(RecoverHandOffRecords());
      static_cast<void>(SortOutSpoolLeftovers());
      const std::map<std::string, int> counts = RecipientCounts();
      for (const auto& [address, count] : counts) {
        EXPECT_EQ(count, 1) << address;
      }
      EXPECT_EQ(counts.size(), scenario.consume ? 2U : 3U);
      const std::vector<std::string> settled = SpoolFiles();
      for (const std::string& file : settled) {
        const std::string extension = file.substr(file.size() - 4);
        EXPECT_TRUE(extension == ".TXT" || extension == ".INX" || extension == ".ONX" ||
                    extension == ".TRY")
            << file;
      }
      sink_.Clear();
      EXPECT_EQ(RecoverHandOffRecords(), 0U);
      EXPECT_EQ(SortOutSpoolLeftovers(), 0U);
      EXPECT_EQ(SpoolFiles(), settled);
      EXPECT_TRUE(sink_.Lines().empty());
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

} // namespace
} // namespace brask
