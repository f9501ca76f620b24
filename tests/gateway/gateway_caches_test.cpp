// The gateway's caches: set-up by their switches, expiry every 900 seconds, saving with the
// counter blocks, the loop-check expiry, and the Bayes tables.
#include "classifiers/gateway_bayes.h"
#include "gateway/gateway_server.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/gateway_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using GatewayCachesTest = GatewayTest;

// GetEntry takes no lifetime, unlike LookupText, so this answers whether the digest is still
// stored, not whether it is fresh enough to use. The expiry test needs that difference: an
// overaged entry must be gone from the table itself.
bool Holds(DigestTable& table, const char* text) {
  uint32_t counter = 0;
  StampSeconds time = 0;
  return table.GetEntry(DigestOfText(text).data(), counter, time);
}

TEST_F(GatewayCachesTest, SlsEntryOutlivesARestart) {
  {
    GatewayServer& gateway = Build({"InboundSLSCache=TRUE", "InboundSLSCacheTTL=14400"});
    ASSERT_TRUE(InitSenderCheckCaches(gateway));
    gateway.slsCache.Add(DigestOfText("198.51.100.7"), 3, StampSecondsNow());
    // Nothing saves the table by hand here, so the entry can reach the second gateway only through
    // what destruction writes and InitSenderCheckCaches reads back. Without this call the next
    // Build would have no saved entry to find.
    Destroy();
  }
  clock_.Advance(600);
  GatewayServer& gateway = Build({"InboundSLSCache=TRUE", "InboundSLSCacheTTL=14400"});
  ASSERT_TRUE(InitSenderCheckCaches(gateway));
  uint32_t counter = 0;
  // The entry is 600 s old by now, well inside the 14400 s passed as the limit. The counter must
  // come back as the stored 3, which shows that the value survives along with the digest.
  EXPECT_TRUE(gateway.slsCache.LookupText("198.51.100.7", counter, 14400));
  EXPECT_EQ(counter, 3u);
}

// Three ages are played against two lifetimes. The negative white-list cache keeps entries 900 s,
// the SPF cache 28800 s, so one ExpireCaches call must drop from the first and leave the second
// alone.
TEST_F(GatewayCachesTest, ExpiryEvery900SecondsDropsOnlyWhatAged) {
  GatewayServer& gateway = Apply({"InboundSPFCache=TRUE", "OutboundAWLCacheNegTTL=900",
                                  "InboundSPFCacheTTL=28800", "InboundGreyList=FALSE"});
  ASSERT_TRUE(InitSenderCheckCaches(gateway));
  gateway.awlNegativeCache.Add(DigestOfText("old@example.org"), 1, StampSecondsNow());
  gateway.spfCache.Add(DigestOfText("example.org"), 1, StampSecondsNow());
  clock_.Advance(600);
  gateway.awlNegativeCache.Add(DigestOfText("new@example.org"), 1, StampSecondsNow());
  // At 600 s the old entry is below its 900 s lifetime, so it must stay whether or not this call
  // already sweeps the table.
  gateway.ExpireCaches();
  EXPECT_TRUE(Holds(gateway.awlNegativeCache, "old@example.org")) << "600 s old";

  // The clock now stands at 600 + 800 = 1400 s. The old entry is past 900 s and goes, the new one,
  // added at 600 s, is 800 s old and stays, and the SPF entry is far from 28800 s.
  clock_.Advance(800);
  gateway.ExpireCaches();
  EXPECT_FALSE(Holds(gateway.awlNegativeCache, "old@example.org")) << "1400 s old";
  EXPECT_TRUE(Holds(gateway.awlNegativeCache, "new@example.org")) << "800 s old";
  EXPECT_TRUE(Holds(gateway.spfCache, "example.org"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "SPFC-B.dat")) << "saved by the expiry";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Grey-B.dat")) << "grey listing is off";
}

TEST_F(GatewayCachesTest, SwitchedOffTablesAreNeitherLoadedNorWritten) {
  // The content is plain text rather than a table, so a load or a save would show: the file names
  // checked below would be set, or the bytes compared at the end would differ.
  Put("CCS-B.dat", "left from earlier");
  Put("ABIP-B.dat", "left from earlier");
  {
    GatewayServer& gateway = Build({"InboundCCS=FALSE", "InboundBlockABIP=FALSE"});
    EXPECT_FALSE(InitChecksumServiceList(gateway));
    // This returns true although the address table is switched off, because it sets up several
    // caches and one being off is no failure. InitChecksumServiceList serves a single table and
    // reports false instead.
    EXPECT_TRUE(InitSenderCheckCaches(gateway));
    EXPECT_TRUE(gateway.checksumServiceList.FileName().IsEmpty());
    EXPECT_TRUE(gateway.autoBlockIpTable.FileName().IsEmpty());
    // Expiry and destruction are the two moments at which caches are written, so both run before
    // the files are compared.
    gateway.ExpireCaches();
    Destroy();
  }
  EXPECT_EQ(ReadFile("CCS-B.dat"), "left from earlier");
  EXPECT_EQ(ReadFile("ABIP-B.dat"), "left from earlier");
}

// A table starts with 1000 slots. A configured 500 is below that and leaves 1000 in place, 20000
// and 5000 are taken over, and the cache whose maximum is not configured here also stays at 1000.
TEST_F(GatewayCachesTest, MaximaBelowTheTableMinimumAreIgnored) {
  GatewayServer& gateway =
      Apply({"InboundSPFCache=TRUE", "InboundSPFCacheMaxSlots=500", "InboundSLSCache=TRUE",
             "InboundSLSCacheMaxSlots=20000", "OutboundAWLCacheNegMaxSlots=5000"});
  ASSERT_TRUE(InitSenderCheckCaches(gateway));
  EXPECT_EQ(gateway.spfCache.MaxSlots(), 1000);
  EXPECT_EQ(gateway.slsCache.MaxSlots(), 20000);
  EXPECT_EQ(gateway.awlNegativeCache.MaxSlots(), 5000);
  EXPECT_EQ(gateway.bdatDisableCache.MaxSlots(), 1000);
  EXPECT_EQ(std::string(gateway.slsCache.FileName().CStr()), Home() + "SLSC-B.dat");
}

TEST_F(GatewayCachesTest, CounterBlocksAreTheirBytesInMemoryOrder) {
  GatewayServer& gateway = Build({});
  for (int32_t i = 0; i < 18; ++i) {
    gateway.IntervalCounters()[i].store(static_cast<uint32_t>(i + 1));
    // The second block starts at 0xA0000000, so its values cannot be mistaken for the 1 to 18 of
    // the first, and the set top bit shows that they are stored as unsigned 32-bit numbers.
    gateway.MrtgCounters()[i].store(0xA0000000u + static_cast<uint32_t>(i));
  }
  gateway.counters[kRunningInboundCounter].store(77); // not part of either block
  SaveCachesAndCounters(gateway);
  // Reading with an outside program checks the file layout independently of the gateway's own
  // loader. The format "<18I" asks for exactly 18 * 4 = 72 little-endian bytes; struct.unpack
  // raises on another length, which makes the status non-zero.
  Put("check.py", "import struct, sys\n"
                  "for name in sys.argv[1:]:\n"
                  "    data = open(name, 'rb').read()\n"
                  "    print(len(data), ' '.join(str(v) for v in struct.unpack('<18I', data)))\n");
  int status = 0;
  const std::string out = RunCommand("python3 " + Path("check.py") + " " + Path("StINTR-B.dat") +
                                         " " + Path("StMRTG-B.dat"),
                                     &status);
  ASSERT_EQ(status, 0) << out;
  std::string want = "72";
  for (int i = 1; i <= 18; ++i) {
    want += " " + std::to_string(i);
  }
  // The script prints one line per file, so the second length, again 72, begins a new line. The
  // counter set to 77 must appear in neither line.
  want += "\n72";
  for (uint32_t i = 0; i < 18; ++i) {
    want += " " + std::to_string(0xA0000000u + i);
  }
  EXPECT_EQ(out, want + "\n");
}

// With a period of 14400 s, the time 20000 s back is removed together with its text, while the one
// 100 s back keeps the entry alive. The second entry's single time is one second past the period,
// so the whole entry goes. Switched off, nothing is removed.
TEST_F(GatewayCachesTest, LoopCheckEntriesExpireByTheirOldestTime) {
  struct Case {
    const char* label;
    const char* msgLoop;
    uint32_t wantEntries;
    uint32_t wantFirstTimes;
  };

  const Case cases[] = {{"switched on", "TRUE", 1, 1}, {"switched off", "FALSE", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs an empty table to start from: an entry left over from the first case would
    // make the second count 3 instead of 2.
    GatewayServer& gateway = Apply({std::string("MsgLoop=") + c.msgLoop, "MsgLoopPeriod=14400"});
    const StampSeconds now = StampSecondsNow();
    MessageLoopEntry kept;
    kept.sender = "a@example.org";
    kept.times.Append(static_cast<int32_t>(now - 20000));
    kept.texts.Append(u"old");
    kept.times.Append(static_cast<int32_t>(now - 100));
    kept.texts.Append(u"recent");
    MessageLoopEntry aged;
    aged.sender = "b@example.org";
    aged.times.Append(static_cast<int32_t>(now - 14401));
    aged.texts.Append(u"aged");
    gateway.loopCheckTable.Append(kept);
    gateway.loopCheckTable.Append(aged);
    gateway.ExpireLoopCheckEntries();
    ASSERT_EQ(gateway.loopCheckTable.Count(), c.wantEntries);
    const MessageLoopEntry& first = *gateway.loopCheckTable.At(1);
    // Times and texts are parallel arrays, so an expired time must take the text at the same
    // position with it. Checking both counts, and then that the remaining text is the recent one,
    // catches a removal from one array or at the wrong position.
    EXPECT_EQ(first.times.Count(), c.wantFirstTimes);
    EXPECT_EQ(first.texts.Count(), c.wantFirstTimes);
    if (c.wantFirstTimes == 1) {
      EXPECT_EQ(WideTexts(first.texts), std::vector<std::u16string>{u"recent"});
    }
  }
}

TEST_F(GatewayCachesTest, AddressListsFollowTheirSwitches) {
  {
    GatewayServer& gateway =
        Build({"OutboundAddressWhiteList=FALSE", "InboundAddressBlackList=FALSE"});
    EXPECT_FALSE(InitAutoWhiteList(gateway));
    EXPECT_FALSE(InitInboundAddressBlackList(gateway));
    EXPECT_TRUE(gateway.autoWhiteList.PathB().IsEmpty());
  }
  // A journal line holds the address, the time in Unix seconds, a user field that is blank here,
  // and the same time as text. There is no AdrOWL-B.dat yet, so the list can come only from this
  // journal.
  Put("AdrOWL-A.dat", "friend@example.org:1773489600::2026-03-14 12:00:00\r\n");
  GatewayServer& gateway = Build({"OutboundAddressWhiteList=TRUE", "InboundAddressBlackList=TRUE",
                                  "OutboundAddressWhiteListASCII=TRUE"});
  EXPECT_TRUE(InitAutoWhiteList(gateway));
  EXPECT_TRUE(InitInboundAddressBlackList(gateway));
  EXPECT_EQ(std::string(gateway.autoWhiteList.PathB().CStr()), Home() + "AdrOWL-B.dat");
  EXPECT_EQ(std::string(gateway.addressBlackList.PathO().CStr()), Home() + "AdrIBL-O.dat");
  // The journal has the address in lower case, so this also shows that the lookup ignores case.
  EXPECT_TRUE(gateway.autoWhiteList.Contains("Friend@Example.org")) << "imported from the journal";
  Destroy();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "AdrOWL-B.dat")) << "saved at destruction";
}

// The exclusion pattern removes its address in both cases, while the internal domain is removed
// only when the prevent switch is on. The outside address must survive either way.
TEST_F(GatewayCachesTest, WhiteListPackDropsExcludedAddressesAndInternalDomains) {
  Put("AdrOWL-A.dat", "a@internal.example:1773489600::2026-03-14 12:00:00\r\n"
                      "b@outside.example:1773489600::2026-03-14 12:00:00\r\n"
                      "c@excluded.example:1773489600::2026-03-14 12:00:00\r\n");

  struct Case {
    const char* label;
    const char* prevent;
    std::vector<std::string> kept;
  };

  const Case cases[] = {
      {"internal domains dropped", "TRUE", {"b@outside.example"}},
      {"internal domains kept", "FALSE", {"a@internal.example", "b@outside.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway =
        Build({"OutboundAddressWhiteList=TRUE", "OutboundAddressWhiteListASCII=TRUE",
               "OutboundAddressWhiteListExclToAddress=@excluded.example",
               "ExchInboundDomain=internal.example",
               std::string("OutboundAddressWhiteListPreventInboundDomain=") + c.prevent});
    ASSERT_TRUE(InitAutoWhiteList(gateway));
    PackAutoWhiteList(gateway);
    for (const char* address : {"a@internal.example", "b@outside.example", "c@excluded.example"}) {
      const bool want = std::find(c.kept.begin(), c.kept.end(), address) != c.kept.end();
      EXPECT_EQ(gateway.autoWhiteList.Contains(address), want) << address;
    }
    // Destruction saves the list, so it has to come before the journal is rewritten and the saved
    // table removed. In the other order the packed result of this case would be written back and
    // mixed into the next one.
    Destroy();
    // The next case packs the original journal again.
    Put("AdrOWL-A.dat", "a@internal.example:1773489600::2026-03-14 12:00:00\r\n"
                        "b@outside.example:1773489600::2026-03-14 12:00:00\r\n"
                        "c@excluded.example:1773489600::2026-03-14 12:00:00\r\n");
    std::filesystem::remove(dir_ / "AdrOWL-B.dat");
  }
}

TEST_F(GatewayCachesTest, BlackListPackKeepsEveryEntry) {
  // The third field is filled here, which ties the blocked sender to one user. ContainsForUser
  // takes them the other way round, the user first and the sender second.
  Put("AdrIBL-A.dat", "spam@example.net:1773489600:user@internal.example:2026-03-14 12:00:00\r\n");
  GatewayServer& gateway =
      Build({"InboundAddressBlackList=TRUE", "InboundAddressBlackListASCII=TRUE",
             "InboundAddressBlackListUserBased=TRUE"});
  ASSERT_TRUE(InitInboundAddressBlackList(gateway));
  PackInboundAddressBlackList(gateway);
  EXPECT_TRUE(
      gateway.addressBlackList.ContainsForUser("user@internal.example", "spam@example.net"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "AdrIBL-O.dat")) << "the journal was packed";
}

TEST_F(GatewayCachesTest, BayesTablesLoadAndLearn) {
  {
    GatewayServer& gateway = Build({"InboundBayes=FALSE", "InboundBayesLearn=FALSE"});
    EXPECT_EQ(InitBayes(gateway), 0);
  }
  GatewayServer& gateway = Build({"InboundBayes=TRUE", "InboundBayesMaxWords=50000"});
  ASSERT_EQ(InitBayes(gateway), 1);
  EXPECT_EQ(gateway.bayesTables.BadWords().MaxSlots(), 50000);
  BayesWordTable message;
  message.AddWord(u"viagra", 6, StampSecondsNow());
  message.AddWord(u"viagra", 6, StampSecondsNow());
  // The message table holds the word twice, and learning it twice adds 2 + 2 = 4 to the bad words.
  // The last argument picks the side: 1 is bad, 0 is good, so the good table must still count 0.
  LearnBayesWords(gateway, message, 1);
  LearnBayesWords(gateway, message, 1);
  EXPECT_EQ(gateway.bayesTables.BadWords().WordCount(u"viagra", 6), 4u);
  EXPECT_EQ(gateway.bayesTables.BadWords().MessageCounter(), 3) << "starts at 1, two learned";
  EXPECT_EQ(gateway.bayesTables.GoodWords().WordCount(u"viagra", 6), 0u);
  BayesWordTable empty;
  // A message without words must not raise the message counter, so the good side stays at its
  // starting value of 1.
  LearnBayesWords(gateway, empty, 0);
  EXPECT_EQ(gateway.bayesTables.GoodWords().MessageCounter(), 1) << "a message without words";
  Destroy();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Bayes-B.dat"));
}

// The score counts only once the tables know more than "InboundBayesMinMsgCount" messages; the
// words are gathered either way, and the budget "InboundBayesMaxSize" comes from the settings.
TEST_F(GatewayCachesTest, BayesScoreNeedsEnoughLearnedMessages) {
  // The minimum is not configured here, so the built-in one applies. 500 and 500 lie on it and
  // give 0; a single further bad message passes it and gives 99, with both methods.
  struct Case {
    const char* label;
    int32_t badMessages;
    int32_t goodMessages;
    int32_t method;
    int32_t expected;
  } cases[] = {
      {"at the minimum, Robinson", 500, 500, 1, 0},
      {"at the minimum, Graham", 500, 500, 0, 0},
      {"above the minimum, Robinson", 501, 500, 1, 99},
      {"above the minimum, Graham", 501, 500, 0, 99},
  };

  GatewayServer& gateway = Build({"InboundBayes=TRUE", "InboundBayesMaxSize=20"});
  ASSERT_EQ(InitBayes(gateway), 1);
  gateway.bayesTables.BadWords().Add(BayesWordKey(u"casino", 6), 400, StampSecondsNow());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gateway.bayesTables.BadWords().SetMessageCounter(c.badMessages);
    gateway.bayesTables.GoodWords().SetMessageCounter(c.goodMessages);
    WideStringArray first;
    first.Append(WideString(u"casino casino"));
    WideStringArray second;
    second.Append(WideString(u"beyond the budget"));
    // The table is fresh for each case because the words add up: a shared one would hold 6 after
    // the second case instead of 3.
    BayesWordTable messageWords;
    EXPECT_EQ(ComputeBayesScore(gateway, u"Casino", first, second, messageWords, c.method, true),
              c.expected);
    // The subject gives one and the first text two, 1 + 2 = 3, so "Casino" and "casino" are the
    // same word. The second text lies beyond the budget of 20 and adds nothing. Both hold even in
    // the cases that score 0.
    EXPECT_EQ(messageWords.WordCount(u"casino", 6), 3u);
    EXPECT_EQ(messageWords.WordCount(u"beyond", 6), 0u);
  }
}

} // namespace
} // namespace brask
