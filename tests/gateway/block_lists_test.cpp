// The DNS block-list checks against zones served by a dnsmasq on loopback: exclusions, groups of
// zones, IPv6 nibble names, answer filters, dial-up detection, the block-list cache with its TTL
// (on the fixture's fixed clock) and the domain check; the MAIL FROM step that uses them.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "senderchecks/block_lists.h"
#include "senderchecks/zone_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

std::vector<std::string> ZoneRecords() {
  return {
      ZoneListing("192.0.2.7", "zone-a.test", "127.0.0.2"),
      ZoneListing("192.0.2.8", "zone-a.test", "127.0.0.2"),
      ZoneListing("192.0.2.7", "zone-b.test", "127.0.0.2"),
      ZoneListing("192.0.2.8", "zone-c.test", "127.0.0.2"),
      ZoneListing("192.0.2.9", "outside.test", "192.0.2.1"),
      ZoneListing("2001:db8::7", "v6.test", "127.0.0.2"),
      ZoneListing("192.0.2.2", "filt.test", "127.0.0.2"),
      ZoneListing("192.0.2.3", "filt.test", "127.0.0.3"),
      ZoneListing("192.0.2.40", "filt.test", "127.0.1.40"),
      ZoneListing("192.0.2.4", "filt.test", "127.0.0.4"),
      ZoneListing("198.51.100.5", "dul.test", "127.0.0.2"),
      ZoneListing("198.51.100.10", "combined.test", "127.0.0.10"),
      ZoneListing("198.51.100.11", "combined.test", "127.0.0.11"),
      "--host-record=bad.example.dom.test,127.0.0.2",
  };
}

class BlockListTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // Without a running server no check below means anything, so a failed start ends the set-up.
    ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasq(ZoneRecords()));
  }

  void TearDown() override {
    // The port is set for the whole process and not for one gateway, so the standard DNS port has
    // to be put back for the tests that follow.
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }

  // A gateway with the settings, asking the test server, whose groups are active untested.
  GatewayServer& Prepare(std::vector<std::string> ini) {
    // The list is taken by value, so inserting here leaves the caller's settings unchanged for its
    // next use.
    ini.insert(ini.begin(), {"SLSCheck=0", "VerboseSLS=1"});
    GatewayServer& gateway = Apply(ini);
    // The router has to point at the test server before the gateway prepares its zones, so that
    // its questions go to loopback.
    UseTestServer(server_, gateway.mainRouter);
    gateway.CheckDomainBlockListServices();
    return gateway;
  }

  // Returns the verdict stored under a key: 1 for listed, 2 for not listed, 0 when the cache has
  // no entry.
  static uint32_t Cached(GatewayServer& gateway, const SharedString& key) {
    uint32_t counter = 0;
    return gateway.slsCache.LookupText(key, counter, 0) ? counter : 0;
  }

  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = sink_.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  DnsTestServer server_;
};

HostAddresses BlockClient(const char* address, const char* name = "") {
  HostAddresses host;
  host.SetAddress(Address(address));
  // Without a name the host is called by its address text, so a host pattern such as
  // *.trusted.test has nothing to match.
  host.name = name[0] == '\0' ? host.FirstAddress().ToText() : SharedString(name);
  return host;
}

TEST_F(BlockListTest, AddressChecks) {
  // wantLog has three meanings: nullptr expects one new line of any text, an empty string expects
  // no new line, and other text has to follow the log number in the one new line.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    const char* name;
    bool wantListed;
    const char* wantInfo; // nullptr: not checked
    const char* wantLog;  // the last line after the log number
    uint32_t wantCached;  // "BI" entry: 0 none, 1 listed, 2 not listed
    uint32_t wantDialUp;  // "BIDU" entry
  };

  const std::vector<std::string> ab = {"InboundBlockSLS=1", "SLS=zone-a.test,zone-b.test",
                                       "SLS=zone-c.test"};
  // Puts the two groups in front of a case's own settings.
  const auto with = [&ab](std::vector<std::string> more) {
    more.insert(more.begin(), ab.begin(), ab.end());
    return more;
  };
  const Case cases[] = {
      {"block lists off: nothing asked, logged or cached",
       {"SLS=zone-a.test"},
       "192.0.2.7",
       "",
       false,
       "",
       "",
       0,
       0},
      {"loopback is not queried", ab, "127.0.0.1", "", false, "", "  SLS: 127.0.0.1 is not queried",
       0, 0},
      {"private address is not queried", ab, "10.1.2.3", "", false, "",
       "  SLS: 10.1.2.3 is not queried", 0, 0},
      {"IPv6 link-local is not queried", ab, "fe80::1", "", false, "",
       "  SLS: fe80:0:0:0:0:0:0:1 is not queried", 0, 0},
      {"SLSExclIP network", with({"SLSExclIP=192.0.2.0/24"}), "192.0.2.7", "", false, "",
       "  SLS: 192.0.2.7 is not queried", 0, 0},
      {"SLSExclHost pattern", with({"SLSExclHost=*.trusted.test"}), "192.0.2.7", "mx.trusted.test",
       false, "", "  SLS: 192.0.2.7 is not queried", 0, 0},
      {"both zones of the first group list", ab, "192.0.2.7", "", true, "zone-a.test,zone-b.test",
       "  SLS: 192.0.2.7 found on zone-a.test,zone-b.test", 1, 0},
      {"only zoneA lists: the next group decides", ab, "192.0.2.8", "", true, "zone-c.test",
       "  SLS: 192.0.2.8 found on zone-c.test", 1, 0},
      {"no zone lists", ab, "192.0.2.10", "", false, nullptr,
       "  SLS: 192.0.2.10 is not on any list", 2, 0},
      {"an answer outside 127.0.0.0/8 is not a listing",
       {"InboundBlockSLS=1", "SLS=outside.test"},
       "192.0.2.9",
       "",
       false,
       nullptr,
       "  SLS: 192.0.2.9 is not on any list",
       2,
       0},
      {"IPv6 client and a zone without suffix",
       {"InboundBlockSLS=1", "SLS=v6.test"},
       "2001:db8::7",
       "",
       false,
       nullptr,
       "  SLS: 2001:db8:0:0:0:0:0:7 is not on any list",
       2,
       0},
      {"IPv6 client and a zone with suffix 2",
       {"InboundBlockSLS=1", "SLS=v6.test:2"},
       "2001:db8::7",
       "",
       true,
       "v6.test",
       "  SLS: 2001:db8:0:0:0:0:0:7 found on v6.test",
       1,
       0},
      {"IPv4 client and an IPv6-only zone",
       {"InboundBlockSLS=1", "SLS=zone-a.test:2"},
       "192.0.2.7",
       "",
       false,
       nullptr,
       "  SLS: 192.0.2.7 is not on any list",
       2,
       0},
      {"filter 1:4 accepts 127.0.0.2",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=filt.test:1:4"},
       "192.0.2.2",
       "",
       true,
       "filt.test",
       nullptr,
       1,
       0},
      {"filter 1:4 refuses 127.0.0.3",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=FILT.test:1:4"},
       "192.0.2.3",
       "",
       false,
       nullptr,
       nullptr,
       2,
       0},
      {"filter 1:4 keeps 127.0.1.40",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=filt.test:1:4"},
       "192.0.2.40",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"filter 0:12 accepts 127.0.0.3",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=filt.test:0:12"},
       "192.0.2.3",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"filter 0:12 refuses 127.0.0.4",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=filt.test:0:12"},
       "192.0.2.4",
       "",
       false,
       nullptr,
       nullptr,
       2,
       0},
      {"a later filter entry overrides an earlier one",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=filt.test:1:4", "SLSFilter=filt.test:0:8"},
       "192.0.2.3",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"a filter of another zone does not apply",
       {"InboundBlockSLS=1", "SLS=filt.test", "SLSFilter=other.test:1:4"},
       "192.0.2.3",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"suffix 5 with the dial-up connection test: both entries",
       {"InboundBlockSLS=1", "SLS=dul.test:5", "InboundBlockSLSConnectionDUL=1"},
       "198.51.100.5",
       "",
       true,
       "dul.test",
       nullptr,
       1,
       1},
      {"suffix 5 without the dial-up connection test",
       {"InboundBlockSLS=1", "SLS=dul.test:5"},
       "198.51.100.5",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"suffix 5 with the cache off: nothing cached",
       {"InboundBlockSLS=1", "SLS=dul.test:5", "InboundBlockSLSConnectionDUL=1",
        "InboundSLSCache=0"},
       "198.51.100.5",
       "",
       true,
       nullptr,
       nullptr,
       0,
       0},
      {"second combined list: 127.0.0.11 is dial-up",
       {"InboundBlockSLS=1", "SLS=combined.test", "InboundBlockSLSConnectionDUL=1",
        "SLSDULZone2=combined.test"},
       "198.51.100.11",
       "",
       true,
       nullptr,
       nullptr,
       1,
       1},
      {"first combined list: 127.0.0.11 is not dial-up",
       {"InboundBlockSLS=1", "SLS=combined.test", "InboundBlockSLSConnectionDUL=1",
        "SLSDULZone1=combined.test"},
       "198.51.100.11",
       "",
       true,
       nullptr,
       nullptr,
       1,
       0},
      {"first combined list: 127.0.0.10 is dial-up",
       {"InboundBlockSLS=1", "SLS=combined.test", "InboundBlockSLSConnectionDUL=1",
        "SLSDULZone1=COMBINED.test"},
       "198.51.100.10",
       "",
       true,
       nullptr,
       nullptr,
       1,
       1},
      {"a dial-up hit is recorded even when a filter clears the listing",
       {"InboundBlockSLS=1", "SLS=combined.test", "InboundBlockSLSConnectionDUL=1",
        "SLSDULZone1=combined.test", "SLSFilter=combined.test:1:4"},
       "198.51.100.10",
       "",
       false,
       nullptr,
       nullptr,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // Taken after Prepare, so that lines written while the gateway is set up do not count.
    const size_t linesBefore = sink_.Lines().size();
    const HostAddresses host = BlockClient(c.address, c.name);
    SharedString info;
    EXPECT_EQ(CheckIpOnBlockLists(gateway, host, 7, info), c.wantListed);
    if (c.wantInfo != nullptr) {
      EXPECT_STREQ(info.CStr(), c.wantInfo);
    }
    const std::vector<std::string> lines = sink_.Lines();
    if (c.wantLog == nullptr) {
      // The text is left open, but a check that asks the zones still has to log exactly one line.
      EXPECT_EQ(lines.size(), linesBefore + 1);
    } else if (c.wantLog[0] == '\0') {
      EXPECT_EQ(lines.size(), linesBefore);
    } else {
      // A fatal check, since lines.back() below needs at least one line.
      ASSERT_EQ(lines.size(), linesBefore + 1);
      EXPECT_EQ(lines.back(), std::string(ThreadNumberText(7).CStr()) + c.wantLog);
    }
    // The two verdicts are stored under separate keys, so one address can be listed, dial-up, both
    // or neither.
    EXPECT_EQ(Cached(gateway, BlockListAddressKey(host.FirstAddress())), c.wantCached);
    EXPECT_EQ(Cached(gateway, BlockListDialUpKey(host.FirstAddress())), c.wantDialUp);
    // This function follows the dial-up entry alone: an address with only the general entry, as in
    // the zone-a cases, gives false.
    EXPECT_EQ(IsIpCachedAsBlockListed(gateway, host.FirstAddress()), c.wantDialUp == 1);
  }
}

TEST_F(BlockListTest, AHostWithoutAddressIsNeverListed) {
  GatewayServer& gateway = Prepare({"InboundBlockSLS=1", "SLS=zone-a.test"});
  HostAddresses host;
  host.name = "nowhere.test";
  SharedString info;
  EXPECT_FALSE(CheckIpOnBlockLists(gateway, host, 1, info));
  EXPECT_EQ(Cached(gateway, "255.255.255.255BI"), 2u);
}

// A second server whose records differ shows whether the cache answered or the zone was asked.
TEST_F(BlockListTest, CachedVerdictsAndTheirLifetime) {
  struct Case {
    const char* label;
    bool cachePositive;
    const char* address;
    bool firstListed;  // with the first server
    bool secondListed; // after the zone changed
    const char* secondLog;
    uint32_t wantCached;
  };

  const Case cases[] = {
      {"a cached negative is trusted even without InboundSLSCachePos", false, "192.0.2.10", false,
       false, "  SLS: 192.0.2.10 is not on any list (cached result)", 2},
      {"a cached positive is trusted with InboundSLSCachePos", true, "192.0.2.7", true, true,
       "  SLS: 192.0.2.7 is on a list (cached result)", 1},
      {"a cached positive without InboundSLSCachePos is asked again and rewritten", false,
       "192.0.2.7", true, false, "  SLS: 192.0.2.7 is not on any list", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case left the changed zone running, so each case starts the original records
    // again.
    server_.Stop();
    ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasq(ZoneRecords()));
    GatewayServer& gateway =
        Prepare({"InboundBlockSLS=1", "SLS=zone-a.test",
                 std::string("InboundSLSCachePos=") + (c.cachePositive ? "1" : "0")});
    const HostAddresses host = BlockClient(c.address);
    SharedString info;
    EXPECT_EQ(CheckIpOnBlockLists(gateway, host, 3, info), c.firstListed);
    // The zone now lists 192.0.2.10 and no longer 192.0.2.7.
    server_.Stop();
    // Only the zone changes here. The gateway stays, and with it the cache that the first check
    // filled.
    ASSERT_NO_FATAL_FAILURE(
        server_.StartDnsmasq({ZoneListing("192.0.2.10", "zone-a.test", "127.0.0.2")}));
    // The server was started anew, so the router has to be pointed at it again.
    UseTestServer(server_, gateway.mainRouter);
    // Emptied so that the text compared below must come from the second check.
    info.Clear();
    EXPECT_EQ(CheckIpOnBlockLists(gateway, host, 3, info), c.secondListed);
    EXPECT_EQ(sink_.Lines().back(), std::string(ThreadNumberText(3).CStr()) + c.secondLog);
    if (c.secondListed) {
      EXPECT_STREQ(info.CStr(), "DNS block list (cached result)");
    }
    // In the last case the entry goes from 1 to 2: the fresh answer replaces the positive verdict
    // that was not trusted.
    EXPECT_EQ(Cached(gateway, BlockListAddressKey(host.FirstAddress())), c.wantCached);
  }
}

// A cached positive keeps no zones: the info names the kind of list and the cache, in every
// language in plain ASCII, since it goes into the SMTP reply ("see ...") and a header field.
TEST_F(BlockListTest, CachedListingNamesTheListInAsciiInEveryLanguage) {
  GatewayServer& gateway =
      Prepare({"InboundBlockSLS=1", "SLS=zone-a.test", "InboundSLSCachePos=1"});
  const HostAddresses host = BlockClient("192.0.2.7");
  SharedString info;
  // The first check asks the zone and names it; it also fills the cache that every check in the
  // loop is answered from.
  ASSERT_TRUE(CheckIpOnBlockLists(gateway, host, 0, info));
  EXPECT_STREQ(info.CStr(), "zone-a.test");
  std::set<std::string> texts;
  // The loop relies on the language constants being consecutive from English to Spanish, five
  // values in all.
  for (uint32_t language = kLanguageEnglish; language <= kLanguageSpanish; ++language) {
    SCOPED_TRACE(language);
    SetCurrentLanguage(language);
    info.Clear();
    EXPECT_TRUE(CheckIpOnBlockLists(gateway, host, 0, info));
    const std::string text(info.CStr());
    EXPECT_FALSE(text.empty());
    // From space to tilde is the printable ASCII range, so control characters such as line breaks
    // are refused too.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) {
      return ch >= ' ' && ch <= '~';
    })) << text;
    // A set keeps equal texts once, so a language that fell back to the text of another would
    // leave fewer than five.
    texts.insert(text);
  }
  // The language belongs to the process, and other tests compare English text, so it has to be put
  // back. The loop has no fatal checks that could skip this line.
  SetCurrentLanguage(kLanguageEnglish);
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts.count("DNS block list (cached result)"), 1u);
}

TEST_F(BlockListTest, DialUpVerdictLastsForTheCacheLifetime) {
  GatewayServer& gateway = Prepare({"InboundBlockSLS=1", "SLS=dul.test:5",
                                    "InboundBlockSLSConnectionDUL=1", "InboundSLSCacheTTL=600"});
  const HostAddresses host = BlockClient("198.51.100.5");
  SharedString info;
  ASSERT_TRUE(CheckIpOnBlockLists(gateway, host, 1, info));
  EXPECT_TRUE(IsIpCachedAsBlockListed(gateway, host.FirstAddress()));
  clock_.Advance(600);
  // At exactly 600 seconds the verdict still holds, and one second later it is gone. The lookups
  // in between do not renew it.
  EXPECT_TRUE(IsIpCachedAsBlockListed(gateway, host.FirstAddress()));
  clock_.Advance(1);
  EXPECT_FALSE(IsIpCachedAsBlockListed(gateway, host.FirstAddress()));
}

TEST_F(BlockListTest, SenderDomainChecks) {
  // Here an empty wantLog means that no line may be written; otherwise the text has to follow the
  // log number in the one new line.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* sender;
    bool wantListed;
    const char* wantLog; // "" : no line
    uint32_t wantCached;
  };

  // SLSDom names the zones asked about the sender's domain. The last case sets SLS alone, and then
  // the domain check asks, logs and caches nothing.
  const std::vector<std::string> dom = {"InboundBlockSLS=1", "SLSDom=dom.test"};
  // For bad.example the name asked is bad.example.dom.test, the one domain record of the server.
  // The excluded client comes with that same listed domain, so its false result shows that the
  // exclusion is decided first; its log line names the client and not the domain.
  const Case cases[] = {
      {"listed domain", dom, "192.0.2.7", "x@bad.example", true,
       "  SLS: bad.example found on dom.test", 1},
      {"unlisted domain", dom, "192.0.2.7", "x@good.example", false,
       "  SLS: good.example is not on any list", 2},
      {"the null sender", dom, "192.0.2.7", "", false, "", 0},
      {"an excluded client is named in the line", dom, "10.0.0.5", "x@bad.example", false,
       "  SLS: 10.0.0.5 is not queried", 0},
      {"no domain groups",
       {"InboundBlockSLS=1", "SLS=zone-a.test"},
       "192.0.2.7",
       "x@bad.example",
       false,
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    const size_t linesBefore = sink_.Lines().size();
    EnvelopeRecipient sender;
    sender.SetAddress(c.sender);
    SharedString info;
    EXPECT_EQ(CheckNameOnBlockLists(gateway, BlockClient(c.peer), sender, 5, info), c.wantListed);
    const std::vector<std::string> lines = sink_.Lines();
    if (c.wantLog[0] == '\0') {
      EXPECT_EQ(lines.size(), linesBefore);
    } else {
      ASSERT_EQ(lines.size(), linesBefore + 1);
      EXPECT_EQ(lines.back(), std::string(ThreadNumberText(5).CStr()) + c.wantLog);
    }
    // The verdict is stored by domain, without the client's address. The excluded client and the
    // null sender leave no entry.
    EXPECT_EQ(Cached(gateway, BlockListDomainKey(sender.Domain())), c.wantCached);
  }
}

// The MAIL FROM step: refused with 71, the verdict kept in the message so that a second
// transaction of the session does not ask again.
TEST_F(BlockListTest, MailFromStepKeepsTheVerdict) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* sender;
    uint32_t flags;
    int want;
    uint32_t wantFlags;
    const char* wantResult;
  };

  // The step needs InboundBlockSLSSMTPLevel besides InboundBlockSLS. With the second setting
  // alone, a listed peer passes and neither verdict flag is set.
  const std::vector<std::string> on = {"InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1",
                                       "SLS=zone-a.test", "SLSDom=dom.test"};
  const auto with = [&on](std::vector<std::string> more) {
    more.insert(more.begin(), on.begin(), on.end());
    return more;
  };
  // The two "earlier" cases give the zones the opposite answer: a clean peer and domain with
  // SlsBlocked set, and a listed peer with SlsPassed set. The expected results can therefore only
  // come from the flag, and slsResult stays empty because no zone was asked. An excluded sender
  // sets neither flag, so no verdict is kept for the session.
  const Case cases[] = {
      {"listed peer", on, "192.0.2.7", "a@good.example", 0, kStatusSpamAccessDenied,
       SpoolMessage::SlsBlocked, "zone-a.test"},
      {"listed sender domain", on, "192.0.2.10", "a@bad.example", 0, kStatusSpamAccessDenied,
       SpoolMessage::SlsBlocked, "dom.test"},
      {"neither listed", on, "192.0.2.10", "a@good.example", 0, 0, SpoolMessage::SlsPassed, ""},
      {"an earlier listing holds", on, "192.0.2.10", "a@good.example", SpoolMessage::SlsBlocked,
       kStatusSpamAccessDenied, SpoolMessage::SlsBlocked, ""},
      {"an earlier pass holds", on, "192.0.2.7", "a@good.example", SpoolMessage::SlsPassed, 0,
       SpoolMessage::SlsPassed, ""},
      {"SMTP level off",
       {"InboundBlockSLS=1", "SLS=zone-a.test"},
       "192.0.2.7",
       "a@good.example",
       0,
       0,
       0,
       ""},
      {"SLSExclFromAddress", with({"SLSExclFromAddress=*@good.example"}), "192.0.2.7",
       "a@good.example", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message;
    message.peer = BlockClient(c.peer);
    message.heloName = "client.test";
    // Stands in for an earlier transaction of the same session, whose verdict the message still
    // carries.
    message.flags = c.flags;
    EnvelopeRecipient sender;
    sender.SetAddress(c.sender);
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 2), c.want);
    // Only the two verdict bits are compared, since the step may set other flags as well.
    EXPECT_EQ(message.flags & (SpoolMessage::SlsBlocked | SpoolMessage::SlsPassed), c.wantFlags);
    EXPECT_STREQ(message.slsResult.CStr(), c.wantResult);
  }
}

} // namespace
} // namespace brask
