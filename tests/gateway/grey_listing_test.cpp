// Grey-listing on the fixture's fixed clock: the early / expired / late / ok table with what it
// keeps in the triplet table, the compliant-address cache, the last-octet switch, case, a full
// table, refusals while stopping, the verbose lines, the start-up loads (a first start writes no
// "Grey-CIP.dat") and the built-in exclusions.
#include "foundation/hex_text.h"
#include "foundation/process_state.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/grey_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

// These tests ask the gateway for one grey-listing decision at a time and compare the answer with
// what is stored afterwards. A gateway is built from ini lines by Apply, Check makes the decision,
// and time passes between decisions when a test advances the clock. The lines below turn the
// compliant-address cache off, so that each decision depends on the triplet table alone; tests of
// the cache leave it on. Decisions need the run flag set. The start-up and save tests also call
// InitGreyListing and SaveCachesAndCounters, whose files carry state from one gateway to the next.
const std::vector<std::string> kGreyOn = {"InboundGreyList=1", "InboundGreyListCacheCompliantIP=0"};

class GreyListingTest : public GatewayTest {
protected:
  // The run flag must be set before any decision, because CheckGreyList refuses everything while
  // it is clear.
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
  }

  // One decision; the result text starts as "-" so that "unchanged" shows.
  struct Answer {
    bool accepted;
    std::string result;
    std::string triplet;
  };

  // Thread number 3 is fixed here, and the verbose test looks for ThreadNumberText(3) in the log
  // line. The triplet text stays empty when the address is accepted without a triplet.
  Answer Check(GatewayServer& gateway, const char* sender, const char* recipient,
               const char* client) {
    SharedString result("-");
    SharedString triplet;
    const bool accepted = CheckGreyList(gateway, SharedString(sender), SharedString(recipient),
                                        Address(client), 3, result, triplet);
    return {accepted, result.CStr(), triplet.CStr()};
  }

  // The stored counter and time of the triplet id.
  static bool Entry(GatewayServer& gateway, const std::string& tripletId, uint32_t& counter,
                    StampSeconds& time) {
    // The table is keyed by raw digest bytes while CheckGreyList hands out hex text, so the id is
    // converted back, two characters to a byte: characters 2 and 3 being "1f" give key[1] = 31.
    // The id must be a full digest; for an empty one std::stoul would throw.
    DigestKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
      key[i] = static_cast<uint8_t>(std::stoul(tripletId.substr(i * 2, 2), nullptr, 16));
    }
    return gateway.greyTripletTable.GetEntry(key.data(), counter, time);
  }

  bool Exists(const char* name) const { return std::filesystem::exists(dir_ / name); }
};

// All steps of a case concern one triplet, and each advance counts from the step before. The
// limits meet at exact seconds: 300 passes and 299 does not, 14400 is already late, 259200 is
// already expired.
TEST_F(GreyListingTest, RetriesPassBetweenMinimumAndMiddleTime) {
  struct Step {
    int64_t advance; // seconds after the previous step
    bool accepted;
    const char* result;
    uint32_t counter; // stored afterwards
    bool timeOfFirst; // the stored time is still that of the step that started the triplet
  };

  struct Case {
    const char* label;
    std::vector<Step> steps;
  };

  // In the first case the early attempt at 100 s leaves the stored time alone, so the third comes
  // 301 s after the first and passes. In the second, the late attempt becomes the new start: 299 s
  // on is early, one more second makes 300. The 14400 s limit holds only until the first pass; the
  // last case still passes 259199 s after one.
  const Case cases[] = {
      {"new, early keeps the first time, 301 s passes, 10 s later passes again",
       {{0, false, "new", 1, true},
        {100, false, "early", 1, true},
        {201, true, "-", 2, false},
        {10, true, "-", 3, false}}},
      {"14400 s is late and restarts; the next retry waits 300 s again",
       {{0, false, "new", 1, true},
        {14400, false, "late", 1, false},
        {299, false, "early", 1, false},
        {1, true, "-", 2, false}}},
      {"a pass 259200 s ago is expired; 300 s later passes",
       {{0, false, "new", 1, true},
        {301, true, "-", 2, false},
        {259200, false, "expired", 1, false},
        {300, true, "-", 2, false}}},
      {"just below the maximum passes",
       {{0, false, "new", 1, true}, {301, true, "-", 2, false}, {259199, true, "-", 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case uses the same addresses and begins with "new", so it needs a gateway with an empty
    // table.
    GatewayServer& gateway = Apply(kGreyOn);
    // Taken before the loop, this equals the time of the first step because every case starts with
    // an advance of 0.
    const StampSeconds first = StampSecondsNow();
    StampSeconds last = first;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      clock_.Advance(step.advance);
      const Answer answer = Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
      EXPECT_EQ(answer.accepted, step.accepted);
      EXPECT_EQ(answer.result, step.result);
      uint32_t counter = 0;
      StampSeconds time = 0;
      ASSERT_TRUE(Entry(gateway, answer.triplet, counter, time));
      EXPECT_EQ(counter, step.counter);
      // An early attempt is the one outcome that does not rewrite the stored time, so last stays
      // at the step that wrote it. The std::string makes this a comparison of text and not of
      // pointers.
      if (step.result != std::string("early")) {
        last = StampSecondsNow();
      }
      EXPECT_EQ(time, step.timeOfFirst ? first : last);
    }
  }
}

TEST_F(GreyListingTest, TripletIdIsTheDigestOfTheLowerCasedText) {
  GatewayServer& gateway = Apply(kGreyOn);
  const Answer answer = Check(gateway, "S@Sender.TEST", "R@Corp.test", "192.0.2.7");
  // The digest covers sender, recipient and client text joined without separators, all in lower
  // case.
  const DigestKey key = DigestOfText("s@sender.testr@corp.test192.0.2.7");
  EXPECT_EQ(answer.triplet, DigestBytesToHex(key.data()).CStr());
  clock_.Advance(301);
  // Different capitals again, yet the attempt is accepted as a retry, so it found the entry of the
  // first one.
  EXPECT_TRUE(Check(gateway, "s@sender.test", "r@CORP.TEST", "192.0.2.7").accepted);
}

TEST_F(GreyListingTest, ClientTextsAndTheLastOctetSwitch) {
  struct Case {
    const char* label;
    const char* address;
    bool clear;
    const char* text;
  };

  // The IPv6 text writes out all eight groups in lower case with no "::". An address without a
  // family gets a fixed text, which the switch does not turn into 255.255.255.0.
  const Case cases[] = {
      {"IPv4 kept", "192.0.2.99", false, "192.0.2.99"},
      {"IPv4 cleared", "192.0.2.99", true, "192.0.2.0"},
      {"IPv6 never shortened", "2001:DB8::A:1", true, "2001:db8:0:0:0:0:a:1"},
      {"no family", "", true, "255.255.255.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(GreyClientText(Address(c.address), c.clear).CStr(), c.text);
  }

  GatewayServer& shared = Apply({"InboundGreyList=1", "InboundGreyListCacheCompliantIP=0",
                                 "InboundGreyListIPClearLastOctet=1"});
  EXPECT_EQ(Check(shared, "s@sender.test", "r@corp.test", "192.0.2.7").result, "new");
  clock_.Advance(301);
  EXPECT_TRUE(Check(shared, "s@sender.test", "r@corp.test", "192.0.2.99").accepted);

  // With the switch off the same two addresses make two triplets, and 301 s of waiting by the
  // first does nothing for the second.
  GatewayServer& apart = Apply(kGreyOn);
  EXPECT_EQ(Check(apart, "s@sender.test", "r@corp.test", "192.0.2.7").result, "new");
  clock_.Advance(301);
  EXPECT_EQ(Check(apart, "s@sender.test", "r@corp.test", "192.0.2.99").result, "new");
}

TEST_F(GreyListingTest, CompliantAddressSkipsNewTriplets) {
  GatewayServer& gateway = Apply({"InboundGreyList=1"});
  EXPECT_EQ(Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7").result, "new");
  clock_.Advance(301);
  EXPECT_TRUE(Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7").accepted);
  // Remembered so that the acceptance through the cache can be seen to add no slot.
  const int32_t stored = gateway.greyTripletTable.UsedSlots();

  // Another sender and recipient from the same address: accepted at once, nothing stored.
  clock_.Advance(259000);
  const Answer other = Check(gateway, "t@else.test", "q@corp.test", "192.0.2.7");
  EXPECT_TRUE(other.accepted);
  EXPECT_EQ(other.triplet, "");
  EXPECT_EQ(gateway.greyTripletTable.UsedSlots(), stored);
  // The neighbour address is not compliant (the cache holds full addresses).
  EXPECT_EQ(Check(gateway, "t@else.test", "q@corp.test", "192.0.2.8").result, "new");
  // More than the maximum time after the pass the address is no longer trusted.
  clock_.Advance(201);
  // 259000 + 201 = 259201 s since the pass, just over the 259200 s maximum. The acceptance through
  // the cache 201 s ago did not renew the time, or this sender would pass too.
  EXPECT_EQ(Check(gateway, "u@else.test", "q@corp.test", "192.0.2.7").result, "new");
}

TEST_F(GreyListingTest, FullTableReplacesItsLeastRecentlyUsedTriplet) {
  GatewayServer& gateway = Apply(
      {"InboundGreyList=1", "InboundGreyListCacheCompliantIP=0", "InboundGreyListMaxSlots=1001"});
  static_cast<void>(InitGreyListing(gateway)); // no file: the maximum is set all the same
  ASSERT_EQ(gateway.greyTripletTable.MaxSlots(), 1001);
  // One second between triplets gives each its own age: s0 is stored at second 0, s500 at second
  // 500, and the table is full after s1000.
  for (int i = 0; i < 1001; ++i) {
    const std::string sender = "s" + std::to_string(i) + "@sender.test";
    ASSERT_EQ(Check(gateway, sender.c_str(), "r@corp.test", "192.0.2.7").result, "new");
    clock_.Advance(1);
  }
  // The oldest triplet makes room for a new one and is new again afterwards; a later one passes.
  EXPECT_EQ(Check(gateway, "late@sender.test", "r@corp.test", "192.0.2.7").result, "new");
  clock_.Advance(301);
  EXPECT_TRUE(Check(gateway, "s500@sender.test", "r@corp.test", "192.0.2.7").accepted);
  // At second 1302 a surviving s0 would be inside the 300 to 14400 s window and pass, as s500 does
  // at an age of 802 s. "new" therefore means that its entry was replaced.
  EXPECT_EQ(Check(gateway, "s0@sender.test", "r@corp.test", "192.0.2.7").result, "new");
}

TEST_F(GreyListingTest, StoppingRefusesWithoutChange) {
  GatewayServer& gateway = Apply(kGreyOn);
  SetRunning(false);
  const Answer stopped = Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
  // Set again before the expectations, since the last check needs a running gateway.
  SetRunning(true);
  EXPECT_FALSE(stopped.accepted);
  EXPECT_EQ(stopped.result, "-");
  EXPECT_EQ(gateway.greyTripletTable.UsedSlots(), 0);
  // Had the refused attempt left an entry, this one would be "early".
  EXPECT_EQ(Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7").result, "new");
}

TEST_F(GreyListingTest, VerboseLinesCarryTheThreadNumberAndTheTriplet) {
  // The compliant-address cache stays on here, because the last of the lines comes from it.
  GatewayServer& gateway = Apply({"InboundGreyList=1", "VerboseGrey=1"});
  size_t before = sink_.Lines().size();
  const Answer answer = Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
  std::vector<std::string> lines = LinesSince(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Grey: Triplet is new (" + answer.triplet + ")"), std::string::npos);
  EXPECT_NE(lines[0].find(ThreadNumberText(3).CStr()), std::string::npos);

  clock_.Advance(100);
  before = sink_.Lines().size();
  Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
  lines = LinesSince(before);
  // A known triplet writes two lines, first what was stored and then the verdict; a new one has
  // nothing stored and writes one.
  ASSERT_EQ(lines.size(), 2u);
  // The time is that of the first attempt, not of this one 100 s later.
  EXPECT_NE(lines[0].find("Grey: Triplet last seen 26-03-14 12:00:00 (1 times, 100 seconds "
                          "elapsed, " +
                          answer.triplet + ")"),
            std::string::npos);
  EXPECT_NE(lines[1].find("Grey: Triplet is too early"), std::string::npos);

  clock_.Advance(201);
  before = sink_.Lines().size();
  Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
  lines = LinesSince(before);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("Grey: Triplet is ok"), std::string::npos);

  before = sink_.Lines().size();
  // The pass just before made the address compliant, so another sender gets a single line and no
  // triplet.
  Check(gateway, "t@sender.test", "r@corp.test", "192.0.2.7");
  lines = LinesSince(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Grey: No triplet needed for this IP address"), std::string::npos);
}

TEST_F(GreyListingTest, FirstStartWritesNoCompliantCacheUntilTheNextStart) {
  {
    GatewayServer& gateway = Apply({"InboundGreyList=1"});
    // Without the triplet file the load ends before the address cache gets its file name. A cache
    // with no name is not saved, although the pass below puts an address into it.
    EXPECT_FALSE(InitGreyListing(gateway)) << "no Grey-B.dat yet";
    EXPECT_TRUE(gateway.compliantIpCache.FileName().IsEmpty());
    Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7");
    clock_.Advance(301);
    ASSERT_TRUE(Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7").accepted);
    SaveCachesAndCounters(gateway);
    EXPECT_TRUE(Exists("Grey-B.dat"));
    EXPECT_FALSE(Exists("Grey-CIP.dat"));
    Destroy();
    EXPECT_FALSE(Exists("Grey-CIP.dat"));
  }
  {
    GatewayServer& gateway = Apply({"InboundGreyList=1"});
    // False again, but for the other file: the triplets load this time, and the address cache now
    // has a name to be saved under.
    EXPECT_FALSE(InitGreyListing(gateway)) << "Grey-CIP.dat is still missing";
    EXPECT_FALSE(gateway.compliantIpCache.FileName().IsEmpty());
    // The triplet survived the restart; its pass makes the address compliant and saved.
    clock_.Advance(10);
    ASSERT_TRUE(Check(gateway, "s@sender.test", "r@corp.test", "192.0.2.7").accepted);
    SaveCachesAndCounters(gateway);
    EXPECT_TRUE(Exists("Grey-CIP.dat"));
  }
  {
    GatewayServer& gateway = Apply({"InboundGreyList=1"});
    EXPECT_TRUE(InitGreyListing(gateway));
    // This sender has no triplet, so only the address loaded from Grey-CIP.dat can let it through
    // at once.
    EXPECT_TRUE(Check(gateway, "new@sender.test", "r@corp.test", "192.0.2.7").accepted);
  }
  {
    GatewayServer& gateway = Apply({"InboundGreyList=0"});
    EXPECT_FALSE(InitGreyListing(gateway));
    EXPECT_TRUE(gateway.greyTripletTable.FileName().IsEmpty());
  }
}

TEST_F(GreyListingTest, BuiltInExclusions) {
  GatewayServer& off = Apply({"InboundGreyList=1"});
  static_cast<void>(InitGreyListing(off));
  EXPECT_EQ(off.greyExclNetworks.Count(), 0u);
  // Both the peer and the sender would match with the built-in lists on, so false here depends on
  // the switch.
  EXPECT_FALSE(IsGreyListDefaultExcluded(off, Address("12.5.136.141"), "", "postmaster@x.test"));

  GatewayServer& gateway = Apply({"InboundGreyList=1", "InboundGreyListDefExclude=1"});
  static_cast<void>(InitGreyListing(gateway));
  static_cast<void>(InitGreyListing(gateway)); // a second start does not double the lists
  EXPECT_EQ(gateway.greyExclNetworks.Count(), 51u);
  EXPECT_EQ(gateway.greyExclHostSuffixes.Count(), 0u);
  EXPECT_EQ(gateway.greyExclSenders.Count(), 2u);
  AddGreyExclNetwork(gateway, "not-an-address");
  AddGreyExclNetwork(gateway, "198.51.100.0/24");

  struct Case {
    const char* label;
    const char* peer;
    const char* name;
    const char* sender;
    bool excluded;
  };

  // Any one match excludes: the peer's network or the sender's local part. The local part is
  // compared whole and without case, so "postmaster2" is not "postmaster".
  const Case cases[] = {
      {"single address", "12.5.136.141", "", "a@b.test", true},
      {"its neighbour", "12.5.136.140", "", "a@b.test", false},
      {"a /24 network", "64.12.137.200", "", "a@b.test", true},
      {"the last entry", "209.132.176.174", "", "a@b.test", true},
      {"three parts match nothing", "205.206.231.0", "", "a@b.test", false},
      {"three parts match nothing either", "205.206.231.5", "", "a@b.test", false},
      {"added network", "198.51.100.9", "", "a@b.test", true},
      {"unparsed entry matches no address", "192.0.2.1", "", "a@b.test", false},
      {"unparsed entry matches no empty address", "", "", "a@b.test", false},
      {"postmaster, case ignored", "192.0.2.1", "", "PostMaster@Sender.test", true},
      {"double-bounce", "192.0.2.1", "", "double-bounce@sender.test", true},
      {"local part must be whole", "192.0.2.1", "", "postmaster2@sender.test", false},
      {"no host suffixes are built in", "192.0.2.1", "mail.example.com", "a@b.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsGreyListDefaultExcluded(gateway, Address(c.peer), c.name, c.sender), c.excluded);
  }
}

} // namespace
} // namespace brask
