// The gateway object: construction (country table, folders, locks, counters), the hold on the
// shared data files, and what its destruction leaves on disk.
#include "config/data_files.h"
#include "gateway/gateway_server.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using GatewayServerTest = GatewayTest;

TEST_F(GatewayServerTest, CountryTable) {
  GatewayServer& gateway = Build({});
  // Must hold before the loop over the entries below, which would pass without checking anything
  // on an empty table.
  ASSERT_EQ(gateway.countryNames.Count(), kCountryCount);

  struct Case {
    const char* code;
    const char* want;
  };

  // The lookup ignores the case of the code and answers with the table's lower-case entry. Two
  // codes may share a name, as gb and uk do. A code without an entry comes back as it was given,
  // including one of the wrong length and the empty one.
  const Case cases[] = {
      {"de", "de - Germany"},
      {"DE", "de - Germany"},
      {"ac", "ac - Ascension Island"},
      {"eu", "eu - European Union"},
      {"gb", "gb - United Kingdom"},
      {"uk", "uk - United Kingdom"},
      {"tp", "tp - East Timor"},
      {"tl", "tl - Timor-Leste"},
      {"an", "an - Netherlands Antilles"},
      {"ps", "ps - Palestinian Territories"},
      {"hr", "hr - Croatia/Hrvatska"},
      {"fm", "fm - Micronesia, Federal State of"},
      {"mk", "mk - Macedonia, The Former Yugoslav Republic of"},
      {"va", "va - Holy See (Vatican City State)"},
      {"kp", "kp - Korea, Democratic People's Republic"},
      {"zz", "zz"},
      {"d", "d"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(gateway.CountryText(c.code).CStr(), c.want);
  }
  // Every entry: two lower-case letters, " - ", a name; no code twice.
  std::set<std::string> codes;
  // The project's arrays count from 1 to Count() inclusive.
  for (uint32_t i = 1; i <= gateway.countryNames.Count(); ++i) {
    const std::string entry = gateway.countryNames.At(i)->CStr();
    SCOPED_TRACE(entry);
    // Two letters and the three characters of " - " make 5, so a longer entry has at least one
    // character of name. An ASSERT, because the index and substr calls below rely on that length.
    ASSERT_GT(entry.size(), 5u);
    EXPECT_TRUE(std::islower(entry[0]) && std::islower(entry[1]));
    EXPECT_EQ(entry.substr(2, 3), " - ");
    // insert reports false in its second value when the code is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(codes.insert(entry.substr(0, 2)).second);
  }
}

TEST_F(GatewayServerTest, FoldersDefaultToTheProgramFolder) {
  // Both paths are present but empty, which has to count as "not set" and lead to the program
  // folder.
  GatewayServer& gateway = Build({"SMIMEPath=", "SMIMECACert=nowhere.pem", "DKIMPath="});
  EXPECT_EQ(std::string(gateway.smimePaths.certFolder.CStr()), Home() + "CERT/");
  EXPECT_EQ(std::string(gateway.smimePaths.cacheFolder.CStr()), Home() + "CERT/CRL/");
  EXPECT_EQ(std::string(gateway.smimePaths.keyFolder.CStr()), Home() + "CERT/PRIV/");
  EXPECT_EQ(std::string(gateway.smimePaths.publicFolder.CStr()), Home() + "CERT/PUB/");
  // The CA file setting is taken over only when the file exists; otherwise the path stays empty
  // instead of naming something that cannot be opened.
  EXPECT_TRUE(gateway.smimePaths.caFile.IsEmpty()) << "names no existing file";
  EXPECT_EQ(std::string(gateway.dkimCertFolder.CStr()), Home() + "CERT/");
  EXPECT_EQ(std::string(gateway.dkimKeyFolder.CStr()), Home() + "CERT/PRIV/");
}

TEST_F(GatewayServerTest, FoldersFromTheirSettings) {
  // The folder and the file have to exist before Build, because the paths are already settled when
  // it returns, without a call of ApplyConfiguration.
  std::filesystem::create_directories(dir_ / "smime" / "CERT");
  Put("smime/CERT/ca.pem", "ca");
  GatewayServer& gateway =
      Build({"SMIMEPath=" + Path("smime"), "SMIMECACert=ca.pem", "DKIMPath=" + Path("dkim")});
  EXPECT_EQ(std::string(gateway.smimePaths.certFolder.CStr()), Path("smime") + "/CERT/");
  // The setting gives a bare file name, which is looked up in the CERT folder below SMIMEPath.
  EXPECT_EQ(std::string(gateway.smimePaths.caFile.CStr()), Path("smime") + "/CERT/ca.pem");
  EXPECT_EQ(std::string(gateway.dkimKeyFolder.CStr()), Path("dkim") + "/CERT/PRIV/");
}

TEST_F(GatewayServerTest, SerialiseLocksFollowTheirSettings) {
  struct Case {
    const char* label;
    const char* setting;
    bool want;
  };

  const Case cases[] = {{"on", "TRUE", true}, {"off", "FALSE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaces the gateway of the previous round. The guard below belongs to the loop body, so it
    // has released its lock before that object is destroyed.
    GatewayServer& gateway = Build({std::string("InboundApproveActionSerialize=") + c.setting,
                                    std::string("InboundBlockUDMSerialize=") + c.setting});
    EXPECT_EQ(gateway.approveActionLock.IsLocking(), c.want);
    EXPECT_EQ(gateway.udmLock.IsLocking(), c.want);
    // While this thread holds the lock, a second approve action gets it only when it is off.
    LockGuard held(gateway.approveActionLock);
    bool secondGotIt = false;
    // Needs a thread of its own: the mutex is recursive, so this thread would get it a second time
    // even with locking on.
    std::thread second([&] {
      std::recursive_mutex* section = gateway.approveActionLock.Section();
      // A null section means that locking is off and nobody has to wait. try_lock returns at once,
      // so with locking on the test fails to get the mutex instead of hanging.
      secondGotIt = section == nullptr || section->try_lock();
      if (section != nullptr && secondGotIt) {
        // A mutex must be released by the thread that took it, so this happens here and not after
        // the join.
        section->unlock();
      }
    });
    // secondGotIt is a plain bool; the join is what makes reading it from this thread valid.
    second.join();
    EXPECT_EQ(secondGotIt, !c.want);
  }
}

TEST_F(GatewayServerTest, SharedMembersHaveTheirLocks) {
  GatewayServer& gateway = Build({});
  // The gateway object carries a lock of its own besides those of its members.
  EXPECT_TRUE(gateway.IsLocking());
  EXPECT_TRUE(gateway.blockEntries.IsLocking());
  EXPECT_TRUE(gateway.virusScannerLock.IsLocking());
  EXPECT_TRUE(gateway.loopCheckTable.IsLocking());
  EXPECT_TRUE(gateway.inboundWaiting.IsLocking());
  EXPECT_TRUE(gateway.outboundWaiting.IsLocking());
  EXPECT_TRUE(gateway.internalNetworks.IsLocking());
  EXPECT_TRUE(gateway.checksumExchangeList.IsLocking());
  // Each zone table is a separate array with its own lock, so all of them are looked at.
  for (const TextRowArray& table : gateway.zoneTables) {
    EXPECT_TRUE(table.IsLocking());
  }
  EXPECT_FALSE(gateway.relayRules.networks.IsLocking()) << "written once, then only read";
}

TEST_F(GatewayServerTest, CountersAndStateWordsStartAsDocumented) {
  GatewayServer& gateway = Build({"Verbose=FALSE", "SerializeThreads=TRUE"});
  // Exact equality works because the fixture's clock stands still between construction and this
  // line. The cast comes before the multiplication: a 32-bit product would wrap as soon as the
  // seconds pass 4294967.
  EXPECT_EQ(gateway.generatedNameCounter.load(), static_cast<uint64_t>(StampSecondsNow()) * 1000);
  // The year comes from the fixture's clock, set to 14 March 2026, and not from the machine.
  EXPECT_EQ(gateway.startDate.year, 2026);
  for (const std::atomic<uint32_t>& counter : gateway.counters) {
    EXPECT_EQ(counter.load(), 0u);
  }
  EXPECT_EQ(gateway.serviceStates[4].load(), 9);
  // TRUE and FALSE in the file become the numbers 1 and 0.
  EXPECT_EQ(gateway.verbose, 0u);
  EXPECT_EQ(gateway.serializeThreads, 1u);
  EXPECT_EQ(gateway.dialUp, nullptr);
  EXPECT_STREQ(gateway.dataLockFile.Name().CStr(), "BRASKDTB.LCK");
}

TEST_F(GatewayServerTest, DataFilesOpenUnderTheLockFile) {
  GatewayServer& gateway = Build({});
  // One call takes the lock file, opens the five data files and sets the path of each file stamp.
  // The checks below need it to have worked, hence ASSERT.
  ASSERT_TRUE(gateway.OpenDataFiles());
  EXPECT_NE(gateway.dummyDataFile, nullptr);
  EXPECT_NE(gateway.userDataFile, nullptr);
  EXPECT_NE(gateway.aliasDataFile, nullptr);
  EXPECT_NE(gateway.blockDataFile, nullptr);
  EXPECT_NE(gateway.confDataFile, nullptr);
  EXPECT_TRUE(gateway.dataLockFile.IsHeld());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BRASKDTB.LCK"));
  EXPECT_EQ(std::string(gateway.blockFileStamp.Path().CStr()), Home() + "DataBloc.DAT");
  EXPECT_EQ(std::string(gateway.userFileStamp.Path().CStr()), Home() + "DataUser.DAT");
  EXPECT_EQ(std::string(gateway.aliasFileStamp.Path().CStr()), Home() + "DataAlia.DAT");
  EXPECT_EQ(std::string(gateway.confFileStamp.Path().CStr()), Home() + "DATACONF.DAT");
  // Closing undoes both halves: the file pointers go back to null, and the lock file is released
  // and deleted. The data files themselves stay on disk.
  EXPECT_TRUE(gateway.CloseDataFiles());
  EXPECT_EQ(gateway.confDataFile, nullptr);
  EXPECT_FALSE(gateway.dataLockFile.IsHeld());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BRASKDTB.LCK"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "DataDumm.DAT"));
}

TEST_F(GatewayServerTest, DataFilesHeldByTheOtherProgramOpenNothing) {
  GatewayServer& gateway = Build({});
  // A second lock object with the same file name plays the other program.
  LockFile other;
  other.SetName(SharedString(kDataLockFileName));
  ASSERT_TRUE(other.Acquire(1));
  // The lock comes before any file, so a refused attempt leaves no pointer set and creates no data
  // file.
  EXPECT_FALSE(gateway.OpenDataFiles());
  EXPECT_EQ(gateway.dummyDataFile, nullptr);
  EXPECT_FALSE(gateway.dataLockFile.IsHeld());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DataDumm.DAT")) << "no file was opened";
  // Release succeeds only if the failed attempt has left the foreign lock file in place.
  EXPECT_TRUE(other.Release()) << "the other program's lock file stays its own";
  // A refusal leaves nothing behind that blocks a later try: the same gateway object opens the
  // files once the lock is free.
  EXPECT_TRUE(gateway.OpenDataFiles()) << "the next attempt succeeds";
}

TEST_F(GatewayServerTest, DestructionSavesWithoutDataFiles) {
  GatewayServer& gateway = Build({"InboundSLSCache=TRUE"});
  // Has to run before the Add below and with InboundSLSCache on, so that there is a prepared cache
  // to fill and later to save.
  ASSERT_TRUE(InitSenderCheckCaches(gateway));
  gateway.slsCache.Add(DigestOfText("192.0.2.1"), 1, StampSecondsNow());
  gateway.IntervalCounters()[0].store(5);
  // Saving happens in the destructor. The reference "gateway" is dead from here on, so everything
  // below looks at the disk only.
  Destroy();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SLSC-B.dat"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "StINTR-B.dat"), 72u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "StMRTG-B.dat"), 72u);
  // OpenDataFiles was never called here; the tables are saved all the same, and no lock file is
  // left over.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BRASKDTB.LCK"));
}

} // namespace
} // namespace brask
