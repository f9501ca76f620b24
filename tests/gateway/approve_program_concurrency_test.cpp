// Two workers run the approve program at the same time: with "InboundApproveActionSerialize" on
// the runs never overlap; with it off they do. Each run of the script marks itself running,
// looks for the other's mark for a bounded time, records what it saw and its start and end.
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_worker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

// Looks up to $1 times, 0.1 s apart, for another run's mark (and tells a run it found so through
// a "met." file); appends "alone" or "overlap" and the start and end in nanoseconds.
const char* const kRendezvousScript = "#!/bin/sh\n"
                                      "start=$(date +%s%N)\n"
                                      "touch \"running.$$\"\n"
                                      "seen=alone\n"
                                      "i=0\n"
                                      "while [ $i -lt \"$1\" ]; do\n"
                                      "  for f in running.*; do\n"
                                      "    if [ \"$f\" != \"running.$$\" ] && [ -e \"$f\" ]; then\n"
                                      "      seen=overlap\n"
                                      "      touch \"met.${f#running.}\"\n"
                                      "    fi\n"
                                      "  done\n"
                                      "  if [ -e \"met.$$\" ]; then seen=overlap; fi\n"
                                      "  if [ $seen = overlap ]; then break; fi\n"
                                      "  sleep 0.1\n"
                                      "  i=$((i+1))\n"
                                      "done\n"
                                      "rm -f \"running.$$\"\n"
                                      "echo \"$seen $start $(date +%s%N)\" >> runs.txt\n"
                                      "exit 0\n";

class ApproveProgramConcurrency : public ProcessingTest {
protected:
  struct Run {
    std::string seen;
    long long start = 0;
    long long end = 0;
  };

  // Runs the approve action on two workers at once; the runs the script recorded.
  std::vector<Run> RunTwo(bool serialize, int rounds) {
    GatewayServer& gateway =
        Prepare({"InboundApproveActionExe=meet.sh",
                 "InboundApproveActionArg=" + std::to_string(rounds) + " <DATAFILE>",
                 std::string("InboundApproveActionSerialize=") + (serialize ? "1" : "0")});
    Put("meet.sh", kRendezvousScript);
    EXPECT_EQ(chmod(Path("meet.sh").c_str(), 0755), 0);
    const SpoolMessage entry = Received("MSG00001", "alice@ext.test", {"bob@corp.test"});
    MimeParser parser(true);
    MailMessage message;
    EXPECT_EQ(ParseMessageFile(parser, entry.messagePath, message, nullptr, false, nullptr), 0);
    int results[2] = {-1, -1};
    std::vector<std::thread> threads;
    for (int& result : results) {
      threads.emplace_back([&gateway, &entry, &message, &result] {
        InboundWorker worker(&gateway, entry);
        SharedString tag("sls");
        int32_t action = 7;
        result =
            worker.RunApproveAction(message, SharedString(), SharedString(), 0, 0, tag, action);
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(results[0], kApproveApproved);
    EXPECT_EQ(results[1], kApproveApproved);
    std::vector<Run> runs;
    std::ifstream in(Path("runs.txt"));
    Run run;
    while (in >> run.seen >> run.start >> run.end) {
      runs.push_back(run);
    }
    return runs;
  }
};

TEST_F(ApproveProgramConcurrency, SerialisedRunsNeverOverlap) {
  const std::vector<Run> runs = RunTwo(true, 10);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].seen, "alone");
  EXPECT_EQ(runs[1].seen, "alone");
  EXPECT_LE(runs[0].end, runs[1].start);
}

TEST_F(ApproveProgramConcurrency, UnserialisedRunsOverlap) {
  // The bound only ends a wait that would never succeed; the two runs meet at once.
  const std::vector<Run> runs = RunTwo(false, 300);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].seen, "overlap");
  EXPECT_EQ(runs[1].seen, "overlap");
}

} // namespace
} // namespace brask
