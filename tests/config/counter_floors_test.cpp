// The counters file across kills: a child process keeps handing out ids, each published only once
// CounterFloors::Cover returned for it, and is killed at every step of a reservation's durable
// write and at random moments. The floor that the next start reads always lies past every id the
// child published, and the temporary file of a cut write is gone after the next Open. A file that
// cannot be written refuses no value.
#include "config/counter_floors.h"
#include "foundation/crash_point.h"
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/config/test_home.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/killed_writer.h"

namespace brask {
namespace {

class CounterFloorsTest : public ::testing::Test {
protected:
  void SetUp() override {
    void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    published_ = new (shared) std::atomic<uint64_t>(0);
  }

  void TearDown() override { munmap(published_, sizeof(std::atomic<uint64_t>)); }

  // The child's work: ids from the floor on, each covered and then published, until it is killed.
  // With point, the crash points are armed with it before the first reservation (laterBlock
  // false) or before the second one, once the ids of the first block are out.
  [[noreturn]] void HandOutForever(FirstUnitReport* report, const char* point = nullptr,
                                   bool laterBlock = false) {
    CounterFloors floors;
    (void)floors.Open(Path());
    const uint64_t first = std::max<uint64_t>(floors.Floor(CounterFloors::kGeneratedIds), 1);
    for (uint64_t id = first;; ++id) {
      if (point != nullptr && id == (laterBlock ? first + CounterFloors::kBlock : first)) {
        ArmCrashPoints(SharedString(point), SharedString(), SharedString());
      }
      floors.Cover(CounterFloors::kGeneratedIds, id);
      published_->store(id);
      if (report != nullptr) {
        (*report)();
      }
    }
  }

  // Checks that the floor of the generated ids that a new start reads lies past every id the
  // child published, and that no temporary file is left beside the counters file.
  void ExpectNextStartGoesOn() {
    const uint64_t published = published_->load();
    const uint64_t floor = NextStartsFloor();
    EXPECT_TRUE(published == 0 || floor > published) << floor << " " << published;
  }

  // The floor of the generated ids that a new start reads; no temporary file is left beside it.
  uint64_t NextStartsFloor() {
    CounterFloors floors;
    (void)floors.Open(Path());
    for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".Sequences.dat.", 0), std::string::npos)
          << entry.path();
    }
    return floors.Floor(CounterFloors::kGeneratedIds);
  }

  SharedString Path() const { return SharedString(home_.Path(kCounterFileName).c_str()); }

  TestHome home_;
  std::atomic<uint64_t>* published_ = nullptr;
};

// Killed at each step of a start's first reservation (the first time without a file) and of a
// later one, after the ids of the first block were published: the floor read next lies past every
// id published.
TEST_F(CounterFloorsTest, AKillAtAnyStepOfAReservationLeavesAFloorPastEveryIdHandedOut) {
  for (const bool laterBlock : {false, true}) {
    for (const char* point :
         {"counters:write", "counters:sync", "counters:rename", "counters:folder-sync"}) {
      SCOPED_TRACE(std::string(point) + (laterBlock ? " of a later block" : " of the first"));
      published_->store(0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        HandOutForever(nullptr, point, laterBlock);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      ExpectNextStartGoesOn();
      if (laterBlock) {
        EXPECT_GE(published_->load(), CounterFloors::kBlock);
      }
    }
  }
}

// Killed at random moments while it hands out ids by the thousand.
TEST_F(CounterFloorsTest, RandomKillsLeaveAFloorPastEveryIdHandedOut) {
  std::mt19937 random(20270101);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(
        KillWriterAfterFirstUnit([this](FirstUnitReport& report) { HandOutForever(&report); },
                                 std::chrono::milliseconds(random() % 30)));
    ExpectNextStartGoesOn();
  }
}

// A file edited by hand gives no floors and is logged, naming it; a missing one (a first start)
// gives none either, without a line.
TEST_F(CounterFloorsTest, ADamagedFileGivesNoFloorsAndIsLogged) {
  struct Case {
    const char* label;
    const char* text; // nullptr: no file
    size_t wantLines;
  };

  const std::vector<Case> cases = {
      {"missing", nullptr, 0},
      {"not a number", "Brask sequences 1\r\nshort-names 12\r\nlong-names x\r\n", 1},
      {"cut short", "Brask sequences 1\r\nshort-names 12\r\n", 1},
      {"another title", "counters\r\nshort-names 1\r\nlong-names 1\r\ngenerated-ids 1\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(Path().CStr());
    if (c.text != nullptr) {
      home_.Write(kCounterFileName, c.text);
    }
    CaptureSink sink;
    SetLogSink(&sink);
    CounterFloors floors;
    EXPECT_FALSE(floors.Open(Path()));
    SetLogSink(nullptr);
    EXPECT_EQ(floors.Floor(CounterFloors::kShortNames), 0U);
    size_t named = 0;
    for (const std::string& line : sink.Lines()) {
      named += line.find("counters file " + home_.Path(kCounterFileName)) != std::string::npos;
    }
    EXPECT_EQ(named, c.wantLines);
  }
}

// A counters file that cannot be written (a folder stands in its place) refuses no value: the ids
// go on across many blocks, and the failure is logged once, naming the file.
TEST_F(CounterFloorsTest, AFileThatCannotBeWrittenIsLoggedOnceAndRefusesNoValue) {
  std::filesystem::create_directory(home_.Path(kCounterFileName));
  CaptureSink sink;
  SetLogSink(&sink);
  CounterFloors floors;
  EXPECT_FALSE(floors.Open(Path()));
  for (uint64_t id = 1; id <= 5 * CounterFloors::kBlock; ++id) {
    floors.Cover(CounterFloors::kGeneratedIds, id);
  }
  SetLogSink(nullptr);
  size_t named = 0;
  for (const std::string& line : sink.Lines()) {
    named +=
        line.find("write the counters file " + home_.Path(kCounterFileName)) != std::string::npos;
  }
  EXPECT_EQ(named, 1U);
}

} // namespace
} // namespace brask
