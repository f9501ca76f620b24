// The DNS white list and the URI lists against zones of a dnsmasq on loopback: the built-in
// white-list zone with its category and trust masks, ordinary white-list groups, local addresses
// that are never asked, the "EI" entries of the block-list cache, and the URI list check of names
// and reversed addresses with its cache. The query log of the server shows what was asked.
#include "senderchecks/reputation_answers.h"
#include "senderchecks/zone_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reputation_fixture.h"

namespace brask {
namespace {

using Names = std::vector<std::string>;

// An empty string leaves the host without an address, which the case of a host without one needs.
HostAddresses WhiteListClient(const char* address) {
  HostAddresses host;
  if (address[0] != '\0') {
    host.SetAddress(Address(address));
  }
  return host;
}

// 0 can stand for "no entry" because the results kept in these tables start at 1.
uint32_t Cached(DigestTable& table, const SharedString& key) {
  uint32_t counter = 0;
  return table.LookupText(key, counter, 0) ? counter : 0;
}

// Adds nothing to its base and only gives these tests a name of their own; Prepare, Questions and
// clock_ come through ReputationTest.
class DnsWhiteListTest : public ReputationTest {};

TEST_F(DnsWhiteListTest, WhiteListGroups) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    bool want;
    Names wantAsked;
    uint32_t wantCached; // "EI" entry: 0 none, 3 white-listed, 4 not
  };

  const std::vector<std::string> builtIn = {"InboundExclDNSWL=1", "DNSWLZone=wl.test"};
  // The shared settings go in front of the case's own. more is a copy, so the shared list stays
  // unchanged.
  const auto with = [&builtIn](std::vector<std::string> more) {
    more.insert(more.begin(), builtIn.begin(), builtIn.end());
    return more;
  };
  const Case cases[] = {
      {"built-in zone alone with InboundExclSLS off, default masks",
       with({"ExclSLSIP=ex.test"}),
       "198.51.100.1",
       true,
       {"1.100.51.198.wl.test"},
       kCachedWhiteListed},
      {"trust 12 takes trust 2",
       with({"InboundExclDNSWLTrust=12"}),
       "198.51.100.1",
       true,
       {"1.100.51.198.wl.test"},
       kCachedWhiteListed},
      {"trust 12 takes trust 3",
       with({"InboundExclDNSWLTrust=12"}),
       "198.51.100.3",
       true,
       {"3.100.51.198.wl.test"},
       kCachedWhiteListed},
      {"trust 12 refuses trust 1",
       with({"InboundExclDNSWLTrust=12"}),
       "198.51.100.2",
       false,
       {"2.100.51.198.wl.test"},
       kCachedNotWhiteListed},
      {"category 0 refuses octets below 32",
       with({"InboundExclDNSWLCategory=0"}),
       "198.51.100.1",
       false,
       {"1.100.51.198.wl.test"},
       kCachedNotWhiteListed},
      {"category 0 takes a third octet of 40",
       with({"InboundExclDNSWLCategory=0"}),
       "198.51.100.4",
       true,
       {"4.100.51.198.wl.test"},
       kCachedWhiteListed},
      {"not in the zone",
       builtIn,
       "198.51.100.9",
       false,
       {"9.100.51.198.wl.test"},
       kCachedNotWhiteListed},
      {"an IPv6 client is never white-listed by the built-in zone",
       builtIn,
       "2001:db8::5",
       false,
       {},
       kCachedNotWhiteListed},
      {"ExclSLSIP naming the built-in zone, InboundExclDNSWL off: an ordinary group",
       {"InboundExclSLS=1", "ExclSLSIP=WL.test", "InboundExclDNSWLTrust=12"},
       "198.51.100.2",
       true,
       {"2.100.51.198.WL.test"},
       kCachedWhiteListed},
      {"ExclSLSIP naming the built-in zone, InboundExclDNSWL on: the masks apply",
       with({"InboundExclSLS=1", "ExclSLSIP=WL.test", "InboundExclDNSWLTrust=12"}),
       "198.51.100.2",
       false,
       {"2.100.51.198.WL.test", "2.100.51.198.wl.test"},
       kCachedNotWhiteListed},
      {"an ordinary group needs every zone",
       {"InboundExclSLS=1", "ExclSLSIP=ex.test,ex2.test"},
       "198.51.100.7",
       false,
       {"7.100.51.198.ex.test", "7.100.51.198.ex2.test"},
       kCachedNotWhiteListed},
      {"an ordinary group listing in every zone",
       {"InboundExclSLS=1", "ExclSLSIP=ex.test,ex2.test"},
       "198.51.100.6",
       true,
       {"6.100.51.198.ex.test", "6.100.51.198.ex2.test"},
       kCachedWhiteListed},
      {"the first white-listing group ends the loop",
       {"InboundExclSLS=1", "ExclSLSIP=ex.test", "ExclSLSIP=ex2.test"},
       "198.51.100.7",
       true,
       {"7.100.51.198.ex.test"},
       kCachedWhiteListed},
      {"a private address is never asked", builtIn, "10.0.0.1", false, {}, 0},
      {"a loopback address is never asked", builtIn, "127.0.0.2", false, {}, 0},
      {"a host without an address", builtIn, "", false, {}, 0},
      {"no active group", {"DNSWLZone=wl.test"}, "198.51.100.1", false, {}, 0},
      {"cache off: nothing kept",
       with({"InboundSLSCache=0"}),
       "198.51.100.1",
       true,
       {"1.100.51.198.wl.test"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    EXPECT_EQ(gateway.IsIpOnDnsWhiteList(WhiteListClient(c.address)), c.want);
    // The names are compared in order and exactly as asked, upper case included, so a superfluous
    // query fails the case even if the result is right.
    EXPECT_EQ(Questions(gateway), c.wantAsked);
    // Without an address there is no key to look up, so the cache is not examined.
    if (c.address[0] != '\0') {
      EXPECT_EQ(Cached(gateway.slsCache, WhiteListAddressKey(Address(c.address))), c.wantCached);
    }
  }
}

TEST_F(DnsWhiteListTest, CachedWhiteListEntries) {
  // wantAsked tells an answer taken from the cache apart from one the zone gave.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    uint32_t cached;   // the entry written before the check
    uint32_t ageAfter; // seconds the clock moves after writing it
    bool want;
    bool wantAsked;
  };

  const std::vector<std::string> on = {"InboundExclDNSWL=1", "DNSWLZone=wl.test"};
  // Works on a copy of on, so a setting added by one case cannot reach another.
  const auto with = [&on](const char* more) {
    std::vector<std::string> ini = on;
    ini.emplace_back(more);
    return ini;
  };
  const Case cases[] = {
      {"a cached 3 is trusted", on, "198.51.100.9", kCachedWhiteListed, 0, true, false},
      {"a cached 3 is asked again with InboundSLSCachePos off", with("InboundSLSCachePos=0"),
       "198.51.100.9", kCachedWhiteListed, 0, false, true},
      {"a cached 4 is trusted even with InboundSLSCachePos off", with("InboundSLSCachePos=0"),
       "198.51.100.1", kCachedNotWhiteListed, 0, false, false},
      {"a cached 4 at the maximum age is trusted", with("InboundSLSCacheTTL=600"), "198.51.100.1",
       kCachedNotWhiteListed, 600, false, false},
      {"a cached 4 older than the maximum age is asked again", with("InboundSLSCacheTTL=600"),
       "198.51.100.1", kCachedNotWhiteListed, 601, true, true},
      {"cache off: the entry is not read", with("InboundSLSCache=0"), "198.51.100.1",
       kCachedNotWhiteListed, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // The entry is written under the key for this address and before the clock moves, so that its
    // age at the check is ageAfter.
    gateway.slsCache.TouchText(WhiteListAddressKey(Address(c.address)), c.cached, true);
    clock_.Advance(c.ageAfter);
    EXPECT_EQ(gateway.IsIpOnDnsWhiteList(WhiteListClient(c.address)), c.want);
    EXPECT_EQ(!Questions(gateway).empty(), c.wantAsked);
  }
}

TEST_F(DnsWhiteListTest, UriLists) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* name;
    bool isAddress;
    bool want;
    const char* wantInfo;
    Names wantAsked;
    uint32_t wantCached; // under the name: 0 none, 1 listed, 2 not listed
  };

  const std::vector<std::string> builtIn = {"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test"};
  const Case cases[] = {
      {"a reduced domain asks the built-in zone",
       builtIn,
       "bad.example",
       false,
       true,
       "uri.test",
       {"bad.example.uri.test"},
       kCachedListed},
      {"a domain not listed",
       builtIn,
       "good.example",
       false,
       false,
       "",
       {"good.example.uri.test"},
       kCachedNotListed},
      {"an address is asked reversed and kept under its text",
       builtIn,
       "192.0.2.1",
       true,
       true,
       "uri.test",
       {"1.2.0.192.uri.test"},
       kCachedListed},
      {"an address text without the flag is asked as a name",
       builtIn,
       "192.0.2.1",
       false,
       false,
       "",
       {"192.0.2.1.uri.test"},
       kCachedNotListed},
      {"an address text that does not parse is not listed",
       builtIn,
       "192.0.2.300",
       true,
       false,
       "",
       {},
       kCachedNotListed},
      {"a blank name is not asked", builtIn, "", false, false, "", {}, 0},
      {"the SURBL list replaces the built-in zone",
       {"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test", "SURBL=uri2.test"},
       "bad.example",
       false,
       false,
       "",
       {"bad.example.uri2.test"},
       kCachedNotListed},
      {"a group of two zones lists when both do",
       {"InboundBlockSURBL=1", "SURBL=uri.test,uri2.test"},
       "both.example",
       false,
       true,
       "uri.test,uri2.test",
       {"both.example.uri.test", "both.example.uri2.test"},
       kCachedListed},
      {"a group of two zones stops at the first that does not list",
       {"InboundBlockSURBL=1", "SURBL=uri.test,uri2.test"},
       "other.example",
       false,
       false,
       "",
       {"other.example.uri.test"},
       kCachedNotListed},
      {"the second group lists",
       {"InboundBlockSURBL=1", "SURBL=uri.test", "SURBL=uri2.test"},
       "other.example",
       false,
       true,
       "uri2.test",
       {"other.example.uri.test", "other.example.uri2.test"},
       kCachedListed},
      {"URI lists off", {"SURBLDefaultZone=uri.test"}, "bad.example", false, false, "", {}, 0},
      {"cache off",
       {"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test", "InboundSURBLCache=0"},
       "bad.example",
       false,
       true,
       "uri.test",
       {"bad.example.uri.test"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SharedString info;
    EXPECT_EQ(gateway.CheckSurbl(c.name, c.isAddress, info), c.want);
    // info names the zones of the group that listed the name, joined by commas as in the setting,
    // and stays empty otherwise.
    EXPECT_STREQ(info.CStr(), c.wantInfo);
    EXPECT_EQ(Questions(gateway), c.wantAsked);
    // The result is looked up under the name as passed in, even where the question was reversed.
    EXPECT_EQ(Cached(gateway.surblCache, c.name), c.wantCached);
  }
}

TEST_F(DnsWhiteListTest, CachedUriListResults) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* name;
    uint32_t cached;
    uint32_t ageAfter;
    bool want;
    const char* wantInfo;
    bool wantAsked;
  };

  const std::vector<std::string> on = {"InboundBlockSURBL=1", "SURBLDefaultZone=uri.test",
                                       "InboundSURBLCacheTTL=300"};
  // Appending to a copy keeps the common settings, and with them the limit of 300 seconds, in
  // force for each case.
  const auto with = [&on](const char* more) {
    std::vector<std::string> ini = on;
    ini.emplace_back(more);
    return ini;
  };
  // The entries contradict the zone here too: good.example is not listed but cached as 1,
  // bad.example is listed but cached as 2. Under the limit of 300 seconds an age of 300 still
  // counts and 301 is too old. In the last case an age of 100 exceeds InboundSLSCacheTTL=10 but
  // not the 300 that applies here. InboundSLSCachePos, on the other hand, governs both caches.
  const Case cases[] = {
      {"a cached 1 with InboundSLSCachePos", on, "good.example", kCachedListed, 0, true,
       "URI block list (cached result)", false},
      {"a cached 1 without InboundSLSCachePos is asked again", with("InboundSLSCachePos=0"),
       "good.example", kCachedListed, 0, false, "", true},
      {"a cached 2 is trusted", on, "bad.example", kCachedNotListed, 300, false, "", false},
      {"a cached 2 past InboundSURBLCacheTTL is asked again", on, "bad.example", kCachedNotListed,
       301, true, "uri.test", true},
      {"the block-list TTL does not apply", with("InboundSLSCacheTTL=10"), "bad.example",
       kCachedNotListed, 100, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // The plain name is the key here, unlike the white-list entries, whose key comes from
    // WhiteListAddressKey.
    gateway.surblCache.TouchText(c.name, c.cached, true);
    clock_.Advance(c.ageAfter);
    SharedString info;
    EXPECT_EQ(gateway.CheckSurbl(c.name, false, info), c.want);
    // The entry was written with a number and no zone, so a cached hit reports a fixed text
    // instead of the zone's name.
    EXPECT_STREQ(info.CStr(), c.wantInfo);
    // Only whether anything was asked matters here; the names themselves are compared in the
    // UriLists test.
    EXPECT_EQ(!Questions(gateway).empty(), c.wantAsked);
  }
}

} // namespace
} // namespace brask
