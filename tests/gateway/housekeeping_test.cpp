// The housekeeping thread's round under a clock that stands still until the test moves it: the
// daily tasks at the next midnight window, the status dump by schedule and on request, the rate
// reset, the service checks, the cache expiry every 900 seconds, the disk-space flag and the
// history purge.
#include "foundation/platform/disk_space.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "gateway/gateway_thread.h"
#include "mailformat/spool_folders.h"
#include "senderchecks/reputation_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

// These tests run the housekeeping round by calling Tick on a thread object that is never started,
// so each round happens in the test's own thread at exactly the time the clock shows. BuildAt sets
// the clock, then makes the gateway, then the thread object; the test moves the clock, calls Tick
// and reads counters, flags, requests or files. The disk check and the history purge are also
// called directly. The thread object points to its gateway, so it has to be destroyed first, both
// on a rebuild and at the end.
class HousekeepingTest : public GatewayTest {
protected:
  // Builds the gateway at the given local time of 2026-03-14 and a housekeeping thread object
  // (not started) whose disk always has room.
  GatewayServer& BuildAt(uint16_t hour, uint16_t minute, const std::vector<std::string>& ini) {
    housekeeping_.reset(); // before the gateway whose registry it names
    // The clock comes before both objects because periods count from their creation: the first
    // cache expiry, for example, is due 900 s after this time.
    clock_.SetLocal(CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(hour, minute, 0));
    GatewayServer& gateway = Build(ini);
    // The unique_ptr may own the object only because it is not started; a started thread deletes
    // itself when it ends.
    housekeeping_ = std::make_unique<HousekeepingThread>(&gateway);
    // Without this reader a round would look at the real disk, and its result would depend on the
    // machine. The return value 1 means that the sizes could be read.
    housekeeping_->SetDiskSpaceReader(
        [](const SharedString&, uint64_t& freeOut, uint64_t& totalOut) {
          freeOut = uint64_t{1} << 40;
          totalOut = uint64_t{1} << 41;
          return 1u;
        });
    return gateway;
  }

  void TearDown() override {
    // Goes before the fixture's own teardown, while the gateway it points to still exists.
    housekeeping_.reset();
    GatewayTest::TearDown();
  }

  void SetAt(int day, uint16_t hour, uint16_t minute, uint16_t second = 0) {
    clock_.SetLocal(CalendarDate::Of(2026, 3, static_cast<uint16_t>(day)),
                    TimeOfDay::Of(hour, minute, second));
  }

  std::unique_ptr<HousekeepingThread> housekeeping_;
};

TEST_F(HousekeepingTest, DailyTasksRunFirstAtTheNextMidnight) {
  GatewayServer& gateway = BuildAt(0, 3, {});
  // Reads the spam counter of the interval block, which the daily tasks empty; the block checked
  // after the loop counts the same events but is left alone.
  auto interval = [&gateway] {
    return gateway.counters[kIntervalCounterFirst + kCountSpam].load();
  };
  gateway.CountEvent(kCountSpam, 5);

  struct Step {
    const char* label;
    int day;
    uint16_t hour;
    uint16_t minute;
    uint32_t wantSpam;
  };

  // A start inside the midnight window counts as that day's run already done, so the 5 events stay
  // through 00:03, 00:04 and 23:59 and are cleared at 00:01 on the 15th.
  const Step steps[] = {
      {"started at 00:03: not at once", 14, 0, 3, 5},
      {"still inside the first window", 14, 0, 4, 5},
      {"late evening", 14, 23, 59, 5},
      {"next midnight window", 15, 0, 1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    SetAt(step.day, step.hour, step.minute);
    housekeeping_->Tick();
    EXPECT_EQ(interval(), step.wantSpam);
  }
  EXPECT_EQ(gateway.counters[kMrtgCounterFirst + kCountSpam].load(), 5u) << "never emptied";

  // Once per window: counted again after the run, the same window does not clear it again.
  gateway.CountEvent(kCountSpam, 2);
  SetAt(15, 0, 4);
  housekeeping_->Tick();
  EXPECT_EQ(interval(), 2u);
  // A new day opens a new window, and half a minute past midnight is already inside it.
  SetAt(16, 0, 0, 30);
  housekeeping_->Tick();
  EXPECT_EQ(interval(), 0u);
}

TEST_F(HousekeepingTest, StatusDumpOnlyOnRequestWithoutSchedule) {
  GatewayServer& gateway = BuildAt(12, 0, {});
  // A full day goes by, midnight included, so neither elapsed time nor the daily tasks cause a
  // dump.
  clock_.Advance(24 * 3600);
  housekeeping_->Tick();
  EXPECT_FALSE(std::filesystem::exists(Path("CONST-A.dat")));
  gateway.requests[kRequestStatusDump].store(1);
  // The round takes the request by setting it back to 0, so one request gives one dump.
  housekeeping_->Tick();
  EXPECT_TRUE(std::filesystem::exists(Path("CONST-A.dat")));
  EXPECT_EQ(gateway.requests[kRequestStatusDump].load(), 0) << "the request is taken";
}

TEST_F(HousekeepingTest, StatusDumpBySchedule) {
  // The setting is in minutes: 5 makes the first dump due 300 s after the start, not at 299 s.
  BuildAt(12, 0, {"DumpConnectionStatisticLogEvery=5"});
  housekeeping_->Tick();
  EXPECT_FALSE(std::filesystem::exists(Path("CONST-A.dat"))) << "not at the start";
  clock_.Advance(299);
  housekeeping_->Tick();
  EXPECT_FALSE(std::filesystem::exists(Path("CONST-A.dat")));
  clock_.Advance(1);
  housekeeping_->Tick();
  EXPECT_TRUE(std::filesystem::exists(Path("CONST-A.dat")));
  // Removed so that a second dump would be noticed by the file coming back.
  std::filesystem::remove(Path("CONST-A.dat"));
  clock_.Advance(10);
  housekeeping_->Tick();
  EXPECT_FALSE(std::filesystem::exists(Path("CONST-A.dat"))) << "the next one a period later";
}

TEST_F(HousekeepingTest, RateCountersResetByPeriod) {
  GatewayServer& gateway = BuildAt(12, 0, {"OutboundSMTPRateReset=60"});
  gateway.deliveryAgeCounters[kDeliveriesCounted].store(9);
  // One second short of the 60 s period the count must still stand.
  clock_.Advance(59);
  housekeeping_->Tick();
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(), 9u);
  clock_.Advance(1);
  housekeeping_->Tick();
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(), 0u);
}

// The zone groups are tested again every "SLSCheckEvery" seconds, only while the gateway is idle,
// with the ready flag set again afterwards.
TEST_F(HousekeepingTest, ServiceChecksByPeriodWhenIdle) {
  // wantGroups serves twice: as the number of zone groups in use and as the 0 or 1 of the two
  // service flags, since a skipped check leaves all three at 0.
  struct Case {
    const char* label;
    bool busy;
    uint32_t wantGroups;
  };

  const Case cases[] = {{"idle", false, 1}, {"a connection is open", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway =
        BuildAt(12, 0,
                {"InboundBlockSLS=1", "SLSCheck=0", "SLSCheckEvery=600", "SLS=zone.test",
                 "InboundBlockCTYCountry=cn", "InboundBlockCTYZone=cty.test", "InboundBlockSEBA=1",
                 "InboundBlockSEBAZone=sb.test"});
    gateway.ready.store(1);
    if (c.busy) {
      // One running inbound connection is enough to make the gateway busy, and the check that is
      // due at 600 s is then left out.
      gateway.counters[kRunningInboundCounter].store(1);
    }
    clock_.Advance(599);
    housekeeping_->Tick();
    EXPECT_TRUE(gateway.zoneTables[0].IsEmpty());
    clock_.Advance(1);
    housekeeping_->Tick();
    EXPECT_EQ(gateway.zoneTables[0].Count(), c.wantGroups);
    // The country and SenderBase services are used untested (SLSCheck off) once their tests ran.
    EXPECT_EQ(gateway.serviceStates[kCountryServiceAvailable].load(), c.wantGroups);
    EXPECT_EQ(gateway.serviceStates[kSenderBaseAvailable].load(), c.wantGroups);
    EXPECT_EQ(gateway.ready.load(), 1);
  }
}

TEST_F(HousekeepingTest, CachesExpireEvery900Seconds) {
  BuildAt(12, 0, {});
  const StampSeconds start = StampSecondsNow();
  // The due time is already set when the thread object is made, before any round.
  EXPECT_EQ(housekeeping_->NextCacheExpiry(), start + 900);
  clock_.Advance(899);
  housekeeping_->Tick();
  // The expiry saves the counter blocks; nothing is saved before it.
  EXPECT_FALSE(std::filesystem::exists(Path("StINTR-B.dat")));
  clock_.Advance(1);
  housekeeping_->Tick();
  EXPECT_TRUE(std::filesystem::exists(Path("StINTR-B.dat")));
  EXPECT_EQ(housekeeping_->NextCacheExpiry(), start + 1800);
}

TEST_F(HousekeepingTest, DiskFullAtOneByteBelowTheAlert) {
  GatewayServer& gateway = BuildAt(12, 0, {"DiskFullAlert=1000000"});

  struct Case {
    const char* label;
    uint32_t result;
    uint64_t freeBytes;
    int32_t before;
    uint32_t wantReturn;
    int32_t wantFlag;
  };

  // In the readable rows the flag starts at the opposite of what is wanted, so a check that did
  // nothing would fail. Full means strictly less than the alert: 999999 is, 1000000 is not. The
  // return value is the alert size after a successful reading and 0 after a failed one.
  const Case cases[] = {
      {"exactly the alert is enough", 1, 1000000, 1, 1000000, 0},
      {"one byte less", 1, 999999, 0, 1000000, 1},
      {"plenty", 1, uint64_t{1} << 40, 1, 1000000, 0},
      {"unreadable: flag unchanged (set)", 0, 0, 1, 0, 1},
      {"unreadable: flag unchanged (clear)", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gateway.diskFull.store(c.before);
    std::string askedFor;
    const DiskSpaceReader reader = [&](const SharedString& root, uint64_t& freeOut,
                                       uint64_t& totalOut) {
      askedFor = root.CStr();
      freeOut = c.freeBytes;
      totalOut = c.freeBytes * 2;
      return c.result;
    };
    EXPECT_EQ(CheckDiskSpace(gateway, reader), c.wantReturn);
    EXPECT_EQ(gateway.diskFull.load(), c.wantFlag);
    // The space is asked for the program folder.
    EXPECT_EQ(askedFor, Home());
  }

  // The housekeeping round sets the flag through its reader.
  housekeeping_->SetDiskSpaceReader([](const SharedString&, uint64_t& freeOut, uint64_t& totalOut) {
    freeOut = 10;
    totalOut = 20;
    return 1u;
  });
  gateway.diskFull.store(0);
  housekeeping_->Tick();
  EXPECT_EQ(gateway.diskFull.load(), 1);
}

// Each change of the disk-full flag is logged once, with the space left; the free bytes are kept
// for the listeners.
TEST_F(HousekeepingTest, DiskFullChangesAreLoggedWithTheSpaceLeft) {
  GatewayServer& gateway = BuildAt(12, 0, {"DiskFullAlert=52428800"});

  struct Case {
    const char* label;
    uint64_t freeBytes;
    const char* wantLine; // "" for none
  };

  // The order of the rows matters, because the flag carries over from one to the next and only a
  // change writes a line. Sizes are whole megabytes of 1048576 bytes, rounded down: 1572864 bytes
  // are 1.5 MB and appear as 1 MB.
  const Case cases[] = {
      {"full", 1572864,
       "The disk is full: 1 MB free, less than DiskFullAlert (50 MB); new SMTP connections get "
       "421 and are closed"},
      {"still full: no line", 524288, ""},
      {"room again", 104857600, "The disk is no longer full: 100 MB free"},
      {"still room: no line", 104857600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each row, so that the lines read below belong to this check alone.
    sink_.Clear();
    const DiskSpaceReader reader = [&](const SharedString&, uint64_t& freeOut, uint64_t& totalOut) {
      freeOut = c.freeBytes;
      totalOut = c.freeBytes * 2;
      return 1u;
    };
    EXPECT_EQ(CheckDiskSpace(gateway, reader), 52428800u);
    // The free bytes are stored on every successful reading, also when no line is written.
    EXPECT_EQ(gateway.diskFreeBytes.load(), c.freeBytes);
    const std::vector<std::string> lines = sink_.Lines();
    if (*c.wantLine == '\0') {
      // The streamed text is evaluated only when the expectation fails, and then there is a first
      // line to show.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.wantLine);
    }
  }
}

TEST_F(HousekeepingTest, DiskSpaceOfTheProgramFolder) {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  ASSERT_EQ(GetDiskSpace(SharedString(Home().c_str()), freeBytes, totalBytes), 1u);
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
  // The failed call also sets both sizes to 0; they still held the values of the successful call
  // above.
  EXPECT_EQ(GetDiskSpace(SharedString((Home() + "missing/").c_str()), freeBytes, totalBytes), 0u);
  EXPECT_EQ(freeBytes, 0u);
  EXPECT_EQ(totalBytes, 0u);
}

TEST_F(HousekeepingTest, HistoryPurge) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool oldKept;
  };

  // The date is 14 March, so with two purge days the folder of the 12th goes and that of the 13th
  // stays. Zero days, or history not being kept, turns the purge off.
  const Case cases[] = {
      {"history kept for two days", {"KeepMessageFile=1", "HistPurgeDays=2"}, false},
      {"no purge days", {"KeepMessageFile=1", "HistPurgeDays=0"}, true},
      {"history not kept", {"KeepMessageFile=0", "HistPurgeDays=2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = BuildAt(12, 0, c.ini);
    const SharedString root(Home().c_str());
    std::vector<std::string> oldFiles;
    std::vector<std::string> newFiles;
    for (const char* name : {"HIST-IN", "HIST-OUT"}) {
      for (uint16_t day : {12, 13}) {
        const std::string folder =
            HistoryFolderPath(root, name, CalendarDate::Of(2026, 3, day)).CStr();
        std::filesystem::create_directories(folder);
        // The unnamed stream closes the file at the end of the statement, so nothing holds it open
        // when the purge runs.
        std::ofstream(folder + "MSG00001.TXT") << "x";
        (day == 12 ? oldFiles : newFiles).push_back(folder + "MSG00001.TXT");
      }
    }
    PurgeHistory(gateway);
    for (const std::string& file : oldFiles) {
      EXPECT_EQ(std::filesystem::exists(file), c.oldKept) << file;
    }
    for (const std::string& file : newFiles) {
      EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    // Clears what this case left, so that the next one starts with only its own files.
    std::filesystem::remove_all(Home() + "HIST-IN");
    std::filesystem::remove_all(Home() + "HIST-OUT");
  }
}

} // namespace
} // namespace brask
