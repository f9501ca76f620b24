// The DNS router: route entries, smart hosts, DNS server choice (configured and from resolver
// configuration files), the routing self-check, the exchanger cache under a fixed clock, queue
// names and the same-route test; then real lookups against dnsmasq on loopback: block-list zones,
// delivery targets for every send type, host lists and the machine's qualified names.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/dns_router_setup.h"
#include "tests/net/dns_test_servers.h"
#include "tests/net/dns_test_util.h"

namespace brask {
namespace {

// Checks a DnsRouter from outside: inputs go in through its setters, and the resulting targets,
// codes and queue names are compared as text. The DnsRouterConfig tests build their own routers
// and need no DNS answers, since they use routes, address literals or a fixed clock. The lookup
// tests share one dnsmasq per suite and reach it through a process-wide DNS port, so that port is
// set before a test and put back afterwards. Order matters within a test: a delivery lookup fills
// the exchanger cache that queue names read later, and a refused server list leaves the router
// without servers.
StringArray Strings(const std::vector<std::string>& texts) {
  StringArray array;
  for (const std::string& text : texts) {
    array.Append(SharedString(text.c_str()));
  }
  return array;
}

// BRASK_FIXTURES must be a string literal macro from the build. The path is only put together
// here, so a name without a file, as the resolv_missing.conf case wants, is fine.
std::string Fixture(const char* name) {
  return std::string(BRASK_FIXTURES) + "/net/" + name;
}

// The route entries the administration program's route list wrote (its golden file), read as
// the server reads "brask.ini", become the routes the list showed; entries without a host none.
TEST(DnsRouterConfig, RoutesWrittenByTheAdministrationProgram) {
  ConfigStore store(
      SharedString((std::string(BRASK_FIXTURES) + "/panel/brask-routes.ref").c_str()));
  RegisterConfigKeysOn(store);
  ASSERT_TRUE(store.Load());

  struct Case {
    const char* key;
    const char* domain;
    const char* want; // empty: no route
  };

  // The brackets stay empty because StaticRouteTargets names hosts without looking them up. The
  // last number is the target kind, which is 4 for static routes throughout this file.
  const Case cases[] = {
      {"SMTPStaticRoute", "kept.test", "relay.kept.test [] 2525 4"},
      {"SMTPStaticRoute", "spaced.test", "relay.spaced.test [] 465 4"},
      {"SMTPStaticRoute", "nohost.test", ""},
      {"SMTPStaticRoute", "gone.test", ""},
      {"ExchStaticRoute", "first.test", "new.first.test [] 2526 4"},
      {"ExchStaticRoute", "second.test", "mx.second.test [] 26 4"},
      {"ExchStaticRoute", "a.v6.test", "2001:db8::7 [] 25 4"},
      {"ExchStaticRoute", "hidden.test", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.domain);
    // A new router per case keeps the SMTPStaticRoute and ExchStaticRoute lists apart, since
    // AddStaticRoutes adds to what a router already holds.
    DnsRouter router;
    router.AddStaticRoutes(store.GetTextListByName(c.key));
    DeliveryTargetArray targets;
    // An empty want text stands for two expectations: the call returns false here, and the target
    // list is empty on the next check.
    EXPECT_EQ(router.StaticRouteTargets(c.domain, targets), *c.want != '\0');
    EXPECT_EQ(DeliveryTargetsText(targets), c.want);
  }
}

// The text form of an entry is tested with its parser in tests/config/route_entry_test.cpp.
TEST(DnsRouterConfig, RouteEntries) {
  // Entries with a blank host never become routes.
  DnsRouter router;
  // The first entry has a port but only spaces for its host, so it is dropped. The second has no
  // port and gets 25.
  router.AddStaticRoutes(Strings({"a.test:   :26", "b.test:relay.test"}));
  DeliveryTargetArray targets;
  EXPECT_FALSE(router.StaticRouteTargets("a.test", targets));
  EXPECT_TRUE(router.StaticRouteTargets("b.test", targets));
  EXPECT_EQ(DeliveryTargetsText(targets), "relay.test [] 25 4");
}

TEST(DnsRouterConfig, SendTypeAndSmartHosts) {
  DnsRouter router;
  // Values outside the known types are ignored, not clamped: 3 leaves the initial 0, and 7 leaves
  // the 2 set just before it.
  router.SetSendType(3);
  EXPECT_EQ(router.SendType(), 0);
  router.SetSendType(2);
  router.SetSendType(7);
  EXPECT_EQ(router.SendType(), 2);

  // The host is stored trimmed and in lower case. The blank host in the next call is ignored,
  // together with its port 587, and does not clear or replace the first one.
  router.SetSmartHost("  Relay.Example.TEST  ", 0);
  router.SetSmartHost("   ", 587);
  router.AddSmartHostAliases(Strings({"Alias1.test", " ", "alias2.test", "ALIAS3.test"}),
                             Strings({"2525", "26"}));
  EXPECT_EQ(Str(router.FirstSmartHost()), "relay.example.test");
  router.SetSendType(0);
  router.SetUseSystemResolver(false);
  // One smart host plus three aliases: the blank alias is not counted.
  EXPECT_EQ(router.SmartHostCount(), 4u);
  // UDP has not been switched on yet and the system resolver is off, so the caller's bit 1 comes
  // back with nothing added.
  EXPECT_EQ(router.QueryOptions(1), 1u);
  router.SetUseUdp(true);
  router.SetUseSystemResolver(true);
  EXPECT_TRUE(router.UsesUdp());
  // The router's own switches are combined with the caller's option bits; they do not replace
  // them.
  EXPECT_EQ(router.QueryOptions(1), kDnsOptionUdp | kDnsOptionSystemResolver | 1u);
  router.SetUseUdp(false);
  EXPECT_FALSE(router.UsesUdp());

  // Queue names fall back to the first smart host for send type 0.
  SharedString name;
  ASSERT_TRUE(router.RouteName("example.test", name));
  EXPECT_EQ(Str(name), "relay.example.test");
}

TEST(DnsRouterConfig, SmartHostAliasPorts) {
  // Address literals as smart hosts need no lookup, so the targets show the stored ports.
  DnsRouter router;
  router.SetSmartHost(" 192.0.2.10 ", 0);
  router.AddSmartHostAliases(Strings({"192.0.2.11", "192.0.2.12", "192.0.2.13"}),
                             Strings({"2525", "0"}));
  DeliveryTargetArray targets;
  // The send type is still the initial 0, so the domain itself is never looked up and only smart
  // hosts are returned, with kind 3. A null options pointer is accepted.
  ASSERT_EQ(router.ResolveDeliveryHosts("example.test", targets, nullptr), 0);
  EXPECT_EQ(DeliveryTargetsText(targets),
            "192.0.2.10 [192.0.2.10] 25 3; 192.0.2.11 [192.0.2.11] 2525 3; "
            "192.0.2.12 [192.0.2.12] 25 3; 192.0.2.13 [192.0.2.13] 25 3");
}

TEST(DnsRouterConfig, DnsServers) {
  struct Case {
    const char* label;
    const char* text;
    std::string resolverConfig;
    int wantCode;
    const char* wantServers;
    int32_t wantSendType;
    const char* wantServersText;
  };

  const std::string two = Fixture("resolv_two.conf");
  const std::string none = Fixture("resolv_none.conf");
  const std::string missing = Fixture("resolv_missing.conf");
  const Case cases[] = {
      {"configured list", "192.0.2.1 192.0.2.2", missing, kDnsServersConfigured,
       "192.0.2.1 192.0.2.2", 1, "dns: 192.0.2.1 192.0.2.2"},
      {"comma list, duplicate dropped", "192.0.2.1,192.0.2.2 192.0.2.1", missing,
       kDnsServersConfigured, "192.0.2.1", 1, "dns: 192.0.2.1"},
      {"host name instead of an address", "dns.example.test", two, kDnsServersNoneUsable, "", 0,
       "dns:"},
      {"AutoDetect in any case with spaces", "  aUtOdEtEcT  ", two, kDnsServersDetected,
       "192.0.2.53 2001:db8::53", 1, "dns: 192.0.2.53 2001:db8::53"},
      {"blank detects", "", two, kDnsServersDetected, "192.0.2.53 2001:db8::53", 1,
       "dns: 192.0.2.53 2001:db8::53"},
      {"detection without usable lines", "AutoDetect", none, kDnsServersNotDetected, "", 0, "dns:"},
      {"detection without a file", "AutoDetect", missing, kDnsServersNotDetected, "", 0, "dns:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DnsRouter router;
    // Starting from 1 makes the side effect visible: a configuration that ends without servers
    // sets the send type back to 0, while a usable one leaves it at 1.
    router.SetSendType(1);
    // The path has to be set before ConfigureDnsServers, which reads the file during the call when
    // it detects servers.
    router.SetResolverConfigPath(c.resolverConfig.c_str());
    // The text starts with a prefix to show that servers are appended to it with a space before
    // each, and that it stays as it was when none is found.
    SharedString serversText = "dns:";
    EXPECT_EQ(router.ConfigureDnsServers(c.text, serversText), c.wantCode);
    EXPECT_EQ(Str(router.ServersText()), c.wantServers);
    EXPECT_EQ(router.SendType(), c.wantSendType);
    EXPECT_EQ(Str(serversText), c.wantServersText);
  }
}

TEST(DnsRouterConfig, ServerAddressTokens) {
  struct Case {
    const char* label;
    const char* text;
    const char* wantServers;
  };

  const Case cases[] = {
      {"space", "10.0.0.1 10.0.0.2", "10.0.0.1 10.0.0.2"},
      {"comma", "10.0.0.1,10.0.0.2", "10.0.0.1 10.0.0.2"},
      {"comma token before a space does not parse", "10.0.0.1,10.0.0.2 10.0.0.3", "10.0.0.3"},
      {"blank and unparsable tokens", "  nonsense  10.0.0.4  ", "10.0.0.4"},
      {"unset address skipped", "255.255.255.255 10.0.0.5", "10.0.0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostAddressesArray servers;
    AddServerAddresses(Strings({c.text}), servers);
    std::string names;
    for (uint32_t i = 1; i <= servers.Count(); ++i) {
      // An entry's name is the address in text form, and the entry holds just that one address, so
      // two addresses in one text give two servers.
      names += (i > 1 ? " " : "") + Str(servers.At(i)->name);
      EXPECT_EQ(servers.At(i)->addresses.Count(), 1u);
    }
    EXPECT_EQ(names, c.wantServers);
  }
}

TEST(DnsRouterConfig, CheckRouting) {
  struct Case {
    const char* label;
    uint32_t sendType;
    bool smartHost;
    bool dnsServer;
    int want;
  };

  // Send type 0 needs a smart host, 1 needs a DNS server and 2 needs both. The missing part
  // decides which code comes back.
  const Case cases[] = {
      {"smart hosts without one", 0, false, true, kRoutingNoSmartHost},
      {"smart hosts", 0, true, false, 0},
      {"MX without a DNS server", 1, false, false, kRoutingNoDnsServer},
      {"MX", 1, false, true, 0},
      {"both without smart host", 2, false, true, kRoutingNoSmartHost},
      {"both without DNS server", 2, true, false, kRoutingNoDnsServer},
      {"both", 2, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DnsRouter router;
    router.SetSendType(c.sendType);
    if (c.smartHost) {
      router.SetSmartHost("relay.test", 25);
    }
    if (c.dnsServer) {
      SharedString text;
      ASSERT_EQ(router.ConfigureDnsServers("192.0.2.53", text), kDnsServersConfigured);
    }
    EXPECT_EQ(router.CheckRouting(), c.want);
    // Once passed, later changes are not checked again.
    if (c.want == 0) {
      // The "MX" case gives this its value: it has no smart host, so a new check under send type 0
      // would return kRoutingNoSmartHost. Getting 0 shows that the earlier pass is remembered.
      router.SetSendType(0);
      EXPECT_EQ(router.CheckRouting(), 0);
    }
  }
}

TEST(DnsRouterConfig, TtlCacheExpiry) {
  FixedClock clock;
  clock.SetUtc(1800000000, 0, 0);
  // Declared after the clock, so it is destroyed first and the override never outlives the clock
  // it refers to.
  ClockOverride useClock(clock);
  DnsRouter router;
  router.SetSendType(1);
  // A lifetime of 0 is stored as one hour, which the 3600-second steps below rely on. The domain
  // is trimmed and compared without regard to case, so the next call meets the same entry.
  router.TtlCachePut("Mail.Example.test  ", "mx1.test:mx2.test", 0);
  router.TtlCachePut("mail.example.test", "other.test", 60); // already cached: ignored
  // A blank exchanger list is not stored, so the later get finds nothing even though the lifetime
  // was 60 seconds.
  router.TtlCachePut("blank.test", "  ", 60);
  router.TtlCachePut("short.test", "mx.short.test", 10);

  SharedString value;
  EXPECT_FALSE(router.TtlCacheGet("blank.test", value));
  ASSERT_TRUE(router.TtlCacheGet("MAIL.example.test", value));
  EXPECT_EQ(Str(value), "mx1.test:mx2.test");

  clock.Advance(10); // the expiry second itself is still fresh
  ASSERT_TRUE(router.TtlCacheGet("short.test", value));
  EXPECT_EQ(Str(value), "mx.short.test");
  clock.Advance(1);
  EXPECT_FALSE(router.TtlCacheGet("short.test", value));
  // An expired entry does not block a new one, unlike the fresh entry above that made the second
  // put a no-op.
  router.TtlCachePut("short.test", "new.short.test", 10);
  ASSERT_TRUE(router.TtlCacheGet("short.test", value));
  EXPECT_EQ(Str(value), "new.short.test");

  // Queue names follow the cache: exchangers while fresh, then the domain again.
  SharedString name;
  ASSERT_TRUE(router.RouteName("mail.example.test", name));
  EXPECT_EQ(Str(name), "mx1.test:mx2.test");
  // 11 seconds have passed already, so this lands exactly on second 3600, the last fresh one. The
  // single second after it expires the entry.
  clock.Advance(3600 - 11);
  ASSERT_TRUE(router.RouteName("mail.example.test", name));
  EXPECT_EQ(Str(name), "mx1.test:mx2.test");
  clock.Advance(1);
  ASSERT_TRUE(router.RouteName("mail.example.test", name));
  EXPECT_EQ(Str(name), "mail.example.test");
  // The expired entry is gone: a new put takes effect.
  router.TtlCachePut("mail.example.test", "other.test", 60);
  ASSERT_TRUE(router.TtlCacheGet("mail.example.test", value));
  EXPECT_EQ(Str(value), "other.test");
}

TEST(DnsRouterConfig, StaticRoutesAndGroups) {
  DnsRouter router;
  router.SetSendType(1);
  router.AddStaticRoutes(
      Strings({"port25.test:mxhost", "port2525.test:mxhost:2525", "grouped.test:pool",
               "*.multi.test:first.test", "a.multi.test:second.test:26"}));
  // A route whose host equals a group name is replaced by the group's members: grouped.test leads
  // to relay1.test and relay2.test, and "pool" itself gets no target.
  router.AddRouteGroupEntries(Strings({"pool:relay1.test", "pool:relay2.test:587"}));
  DnsRouter everywhere;
  everywhere.AddStaticRoutes(Strings({"a.test:hosta", "b.test:pool"}));
  // The "*" entry applies to routes whatever their host. Since a match replaces the route's host,
  // a.test yields only backup.test and not hosta; b.test gets p1.test from its own group first,
  // then backup.test.
  everywhere.AddRouteGroupEntries(Strings({"pool:p1.test", "*:backup.test:2526"}));

  struct Case {
    const char* label;
    DnsRouter& router;
    const char* domain;
    bool wantMatch;
    const char* wantTargets;
    const char* wantRouteName;
  };

  // The queue name is the target hosts joined by ":", with the port written only when it is not
  // 25. So mxhost on 25 gives "mxhost" and on 2525 gives "mxhost:2525". A domain without a route
  // is its own queue name.
  const Case cases[] = {
      {"port 25", router, "PORT25.test", true, "mxhost [] 25 4", "mxhost"},
      {"port 2525", router, "port2525.test", true, "mxhost [] 2525 4", "mxhost:2525"},
      {"group of two, no target for the group name", router, "grouped.test", true,
       "relay1.test [] 25 4; relay2.test [] 587 4", "relay1.test:relay2.test:587"},
      {"two matching routes in route order", router, "a.multi.test", true,
       "first.test [] 25 4; second.test [] 26 4", "first.test:second.test:26"},
      {"no route", router, "other.test", false, "", "other.test"},
      {"group \"*\" joins every route", everywhere, "a.test", true, "backup.test [] 2526 4",
       "backup.test:2526"},
      {"group \"*\" with a named group", everywhere, "b.test", true,
       "p1.test [] 25 4; backup.test [] 2526 4", "p1.test:backup.test:2526"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeliveryTargetArray targets;
    EXPECT_EQ(c.router.StaticRouteTargets(c.domain, targets), c.wantMatch);
    EXPECT_EQ(DeliveryTargetsText(targets), c.wantTargets);
    SharedString name;
    ASSERT_TRUE(c.router.RouteName(c.domain, name));
    EXPECT_EQ(Str(name), c.wantRouteName);
  }
}

TEST(DnsRouterConfig, SameRoute) {
  DnsRouter none;
  DnsRouter internal;
  // exch1 is reached by two entries that differ only in case, while exch2 and exch3 have one entry
  // each. The cases below depend on that difference.
  internal.AddStaticRoutes(
      Strings({"a.test:exch1", "b.test:EXCH1", "*.wild.test:exch2", "single.test:exch3"}));

  struct Case {
    const char* label;
    const DnsRouter& router;
    const char* domainA;
    const char* domainB;
    bool want;
  };

  // The wildcard results are easy to get wrong: two different domains matched by *.wild.test are
  // not on the same route, yet an unrouted domain and a wildcard match are. A literal pattern does
  // separate a domain from an unrouted one, whichever comes first.
  const Case cases[] = {
      {"no routes: any two domains", none, "x.test", "y.test", true},
      {"equal ignoring case", internal, "A.test", "a.TEST", true},
      {"two routes to the same host", internal, "a.test", "b.test", true},
      {"same pattern, no other route to the host", internal, "one.wild.test", "two.wild.test",
       false},
      {"routed domain against an unrouted one", internal, "single.test", "other.test", false},
      {"unrouted against a literal pattern", internal, "other.test", "single.test", false},
      {"unrouted against a wildcard match", internal, "other.test", "x.wild.test", true},
      {"unrouted against an unrouted one", internal, "other.test", "more.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.router.SameRoute(c.domainA, c.domainB), c.want);
  }
}

// A dnsmasq on loopback as the router's only DNS server.
class DnsRouterLookupTest : public ::testing::Test {
protected:
  // Runs once per suite, not per test. The concurrency fixture inherits it and forms a suite of
  // its own, so it starts its own dnsmasq and stores it in the same static pointer.
  static void SetUpTestSuite() {
    server_ = new DnsTestServer;
    server_->StartDnsmasq({
        "--mx-host=mx.test,a.mx.test,10",
        "--mx-host=mx.test,b.mx.test,20",
        "--mx-host=other.test,a.mx.test,10",
        "--host-record=a.mx.test,192.0.2.1",
        "--host-record=b.mx.test,192.0.2.2",
        "--host-record=smart.test,192.0.2.25",
        "--host-record=route.test,192.0.2.30",
        "--host-record=gw.test,192.0.2.7",
        "--ptr-record=8.2.0.192.in-addr.arpa,mail.gw.test",
        // Block lists: 192.0.2.1 listed by both zones, 192.0.2.2 only by bl.test,
        // 192.0.2.3 answered outside 127.0.0.0/8, 192.0.2.4 answered with IPv6 only.
        "--host-record=1.2.0.192.bl.test,127.0.0.2",
        "--host-record=1.2.0.192.bl2.test,127.0.0.4",
        "--host-record=2.2.0.192.bl.test,127.0.0.3",
        "--host-record=3.2.0.192.bl.test,128.0.0.1",
        "--host-record=4.2.0.192.bl.test,2001:db8::4",
        "--host-record=1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.bl.test,"
        "127.0.0.2",
        "--host-record=spam.example.bl.test,127.0.0.2",
        "--host-record=ham.example.bl.test,192.0.2.99",
        "--txt-record=txt.test,v=spf1 -all",
        "--dns-rr=_25._tcp.a.mx.test,52,030101000102030405060708090A0B0C0D0E0F101112131415161718"
        "191A1B1C1D1E1F",
    });
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A failed assertion inside UseTestServer only leaves that function. The wrapper turns it into a
  // fatal failure of SetUp, after which gtest skips the test body but still runs TearDown.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseTestServer(*server_, router_)); }

  // The port belongs to the process, not to router_, so without this reset later tests would ask a
  // port whose server may be gone.
  void TearDown() override { SetDnsServerPort(53); }

  // Static because the suite functions have no fixture object. router_ is a normal member, so
  // routes, caches and own addresses start empty in each test.
  static DnsTestServer* server_;
  DnsRouter router_;
};

DnsTestServer* DnsRouterLookupTest::server_ = nullptr;

TEST_F(DnsRouterLookupTest, BlockListAddresses) {
  IpAddress v6;
  ASSERT_TRUE(IpAddress::Parse(v6, TextSlice::FromCString("2001:db8::1")));

  struct Case {
    const char* label;
    const char* address;
    const char* zone;
    bool wantListed;
    const char* wantAnswer; // "-" when the answer must stay untouched
  };

  const Case cases[] = {
      {"listed", "192.0.2.1", "bl.test", true, "127.0.0.2"},
      {"listed, zone for both families", "192.0.2.1", "bl.test:3", true, "127.0.0.2"},
      {"zone for IPv6 only asks nothing", "192.0.2.1", "bl.test:2", false, "-"},
      {"answer outside 127/8", "192.0.2.3", "bl.test", false, "128.0.0.1"},
      {"IPv6-only answer", "192.0.2.4", "bl.test", false, "-"},
      {"not in the zone", "192.0.2.9", "bl.test", false, "-"},
      {"IPv6 address, zone for IPv6", "2001:db8::1", "bl.test:2", true, "127.0.0.2"},
      {"IPv6 address, zone for IPv4 only", "2001:db8::1", "bl.test", false, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddress address;
    ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(c.address)));
    IpAddress answer = IpAddress::FromIpv4(0x0A000001); // marks "untouched"
    EXPECT_EQ(router_.IsAddressListed(address, c.zone, answer), c.wantListed);
    EXPECT_EQ(Str(answer.ToText()), std::string(c.wantAnswer) == "-" ? "10.0.0.1" : c.wantAnswer);
  }
}

TEST_F(DnsRouterLookupTest, BlockListZoneGroups) {
  struct Case {
    const char* label;
    const char* address;
    std::vector<std::string> zones;
    bool want;
    const char* wantListedZones;
  };

  const Case cases[] = {
      {"both zones list", "192.0.2.1", {"bl.test:3", "bl2.test"}, true, "bl.test,bl2.test"},
      {"second zone does not list", "192.0.2.2", {"bl.test", "bl2.test"}, false, "bl.test"},
      {"first zone does not list", "192.0.2.9", {"bl.test", "bl2.test"}, false, ""},
      {"no zones", "192.0.2.1", {}, false, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddress address;
    ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(c.address)));
    SharedString listed = "untouched";
    EXPECT_EQ(IsAddressListedInAllZones(router_, address, Strings(c.zones), listed), c.want);
    EXPECT_EQ(Str(listed), c.wantListedZones);
  }

  SharedString listed;
  EXPECT_TRUE(IsNameListedInAllZones(router_, "spam.example", Strings({"bl.test"}), listed));
  EXPECT_EQ(Str(listed), "bl.test");
  EXPECT_FALSE(IsNameListedInAllZones(router_, "ham.example", Strings({"bl.test"}), listed));
  EXPECT_EQ(Str(listed), "");
}

TEST_F(DnsRouterLookupTest, DeliveryHosts) {
  struct Case {
    const char* label;
    uint32_t sendType;
    bool smartHost;
    const char* domain;
    int wantCode;
    const char* wantTargets;
  };

  const char* mx = "a.mx.test [192.0.2.1] 25 1; b.mx.test [192.0.2.2] 25 2";
  // A static route wins over the invalid domain list, which is why routed-invalid.test still
  // delivers. A route's host is itself looked up for exchangers: via-mx.test points at mx.test and
  // gets both of its hosts, with the static route kind 4 in place of 1 and 2.
  const Case cases[] = {
      {"MX", 1, false, "mx.test", 0, mx},
      {"MX, smart host unused", 1, true, "mx.test", 0, mx},
      {"MX of a domain without records", 1, false, "nothing.test", kStatusDnsNoHost, ""},
      {"MX then smart host", 2, true, "mx.test", 0,
       "a.mx.test [192.0.2.1] 25 1; b.mx.test [192.0.2.2] 25 2; smart.test [192.0.2.25] 2525 3"},
      {"no MX, smart host only", 2, true, "nothing.test", 0, "smart.test [192.0.2.25] 2525 3"},
      {"MX without smart host gives 90, targets kept", 2, false, "mx.test",
       kStatusInvalidNameServer, mx},
      {"smart hosts only", 0, true, "mx.test", 0, "smart.test [192.0.2.25] 2525 3"},
      {"smart hosts only, none set", 0, false, "mx.test", kStatusInvalidNameServer, ""},
      {"invalid domain", 1, true, "Invalid.test", kStatusDnsNxDomain, ""},
      {"invalid domain with a static route", 1, true, "routed-invalid.test", 0,
       "route.test [192.0.2.30] 2526 4"},
      {"static route to an MX domain", 1, false, "via-mx.test", 0,
       "a.mx.test [192.0.2.1] 25 4; b.mx.test [192.0.2.2] 25 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Uses its own router because smart host and send type differ between cases. It still reaches
    // dnsmasq, as the port set in SetUp applies to the whole process.
    DnsRouter router;
    SharedString text;
    ASSERT_EQ(router.ConfigureDnsServers("127.0.0.1", text), kDnsServersConfigured);
    router.SetUseUdp(true);
    router.SetSendType(c.sendType);
    if (c.smartHost) {
      router.SetSmartHost("Smart.test", 2525);
    }
    router.AddInvalidDomains(Strings({"invalid.test", "routed-invalid.test"}));
    router.AddStaticRoutes(Strings({"routed-invalid.test:route.test:2526", "via-mx.test:mx.test"}));
    DeliveryTargetArray targets;
    targets.AppendCopy(DeliveryTarget()); // cleared first
    const uint64_t ipv4Only = kDnsOptionIpv4Only;
    const int code = router.ResolveDeliveryHosts(c.domain, targets, &ipv4Only);
    // In this table kStatusDnsNoHost stands for any failure; the exact code of a lookup without
    // records is left open.
    if (c.wantCode == kStatusDnsNoHost) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, c.wantCode);
    }
    EXPECT_EQ(DeliveryTargetsText(targets), c.wantTargets);
  }
}

TEST_F(DnsRouterLookupTest, CachedExchangersNameTheQueue) {
  FixedClock clock;
  clock.SetUtc(1800000000, 0, 0);
  ClockOverride useClock(clock);
  router_.SetSendType(1);
  SharedString name;
  ASSERT_TRUE(router_.RouteName("mx.test", name));
  EXPECT_EQ(Str(name), "mx.test");
  DeliveryTargetArray targets;
  // This lookup is what fills the cache. Before it the queue is named after the domain, afterwards
  // after the exchangers in preference order.
  ASSERT_EQ(router_.ResolveDeliveryHosts("mx.test", targets, nullptr), 0);
  ASSERT_TRUE(router_.RouteName("MX.test", name));
  EXPECT_EQ(Str(name), "a.mx.test:b.mx.test");
  clock.Advance(3601); // dnsmasq answers with TTL 0: the cache keeps the entry for an hour
  ASSERT_TRUE(router_.RouteName("mx.test", name));
  EXPECT_EQ(Str(name), "mx.test");
}

TEST_F(DnsRouterLookupTest, HostList) {
  DeliveryTargetArray targets;
  const uint64_t ipv4Only = kDnsOptionIpv4Only;
  // One host with an address is enough for success. nowhere.test stays in the list with empty
  // brackets, an address literal needs no lookup, and port 0 becomes 25.
  EXPECT_EQ(router_.ResolveHostList(Strings({"a.mx.test", "nowhere.test", "192.0.2.44"}), 0,
                                    targets, &ipv4Only),
            0);
  EXPECT_EQ(DeliveryTargetsText(targets),
            "a.mx.test [192.0.2.1] 25 4; nowhere.test [] 25 4; 192.0.2.44 [192.0.2.44] 25 4");
  DeliveryTargetArray none;
  // The code reports that nothing was resolved, but the target is still listed, so callers must
  // not take a non-empty list for success.
  EXPECT_EQ(router_.ResolveHostList(Strings({"nowhere.test"}), 2525, none, &ipv4Only),
            kStatusDnsNoHost);
  EXPECT_EQ(DeliveryTargetsText(none), "nowhere.test [] 2525 4");
  EXPECT_EQ(router_.ResolveHostList(StringArray(), 25, none, &ipv4Only), kStatusDnsNoHost);
}

TEST_F(DnsRouterLookupTest, MailDomainChecks) {
  router_.AddStaticRoutes(Strings({"static.test:route.test"}));
  router_.AddInvalidDomains(Strings({"invalid.test"}));
  IpAddressArray own;
  own.Append(IpAddress::FromIpv4(0xC0000202)); // b.mx.test
  // The result tells whether anything new was added: the second call brings only a known address
  // and returns false.
  EXPECT_TRUE(router_.AddOwnAddresses(own));
  EXPECT_FALSE(router_.AddOwnAddresses(own));

  struct Case {
    const char* label;
    const char* domain;
    int wantResolves;
  };

  // smart.test has an address but no MX record and still counts as resolvable. The MX check
  // further down is stricter about the same domain.
  const Case cases[] = {
      {"blank", " ", kStatusSenderDomainResolve},
      {"static route", "static.test", 0},
      {"invalid", "INVALID.test", kStatusDnsNxDomain},
      {"MX", "mx.test", 0},
      {"implicit MX", "smart.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(router_.CheckDomainResolves(c.domain), c.wantResolves);
  }
  EXPECT_NE(router_.CheckDomainResolves("nothing.test"), 0);
  DnsRouter noServers;
  EXPECT_EQ(noServers.CheckDomainResolves("mx.test"), kStatusHostNotResolved);

  // mx.test passes because its second exchanger, b.mx.test, has the own address 192.0.2.2.
  // other.test has only a.mx.test and is denied, smart.test has no MX record at all, and
  // Static.test passes through its static route.
  EXPECT_EQ(router_.CheckMxPointsHere("mx.test"), 0);
  EXPECT_EQ(router_.CheckMxPointsHere("other.test"), kStatusRelayDenied);
  EXPECT_EQ(router_.CheckMxPointsHere("smart.test"), kStatusDnsMailHostName);
  EXPECT_EQ(router_.CheckMxPointsHere("Static.test"), 0);
  // A known domain is not asked again: without servers the answer still comes from the list.
  SharedString text;
  // Keep this last: the refused text leaves router_ without servers, so any later lookup in this
  // test would fail.
  EXPECT_EQ(router_.ConfigureDnsServers("not-an-address", text), kDnsServersNoneUsable);
  EXPECT_EQ(router_.CheckMxPointsHere("MX.test"), 0);
}

TEST_F(DnsRouterLookupTest, TxtTlsaAndNameLists) {
  StringArray texts;
  ASSERT_EQ(router_.QueryTxt("txt.test", texts), 0);
  ASSERT_EQ(texts.Count(), 1u);
  EXPECT_EQ(Str(*texts.At(1)), "v=spf1 -all");

  NetEndpoint endpoint(HostAddresses::FromName("a.mx.test"), 25, 2, 0);
  // The record is found under _25._tcp.a.mx.test, a name made from the endpoint's port and host.
  ASSERT_EQ(router_.FetchTlsa(endpoint), 0);
  EXPECT_EQ(endpoint.tlsaRecords.Count(), 1u);
  NetEndpoint known(HostAddresses::FromName("a.mx.test"), 25, 2, 0);
  known.tlsaRecords.Append("kept");
  DnsRouter noServers;
  // An endpoint that already has records is not asked again, so this succeeds without servers. The
  // fresh endpoint below fails on the same router.
  EXPECT_EQ(noServers.FetchTlsa(known), 0);
  EXPECT_EQ(Str(*known.tlsaRecords.At(1)), "kept");
  NetEndpoint fresh(HostAddresses::FromName("a.mx.test"), 25, 2, 0);
  EXPECT_EQ(noServers.FetchTlsa(fresh), kStatusInvalidNameServer);
  EXPECT_EQ(noServers.QueryTxt("txt.test", texts), kStatusInvalidNameServer);

  IpAddressArray addresses;
  addresses.Append(IpAddress::FromIpv4(0x0A000001));
  ASSERT_EQ(router_.ResolveNameList(Strings({"mx.test"}), addresses), 0);
  EXPECT_EQ(addresses.Count(), 3u); // the earlier address stays
  // One blank name fails the call, even next to a name that resolves.
  EXPECT_EQ(router_.ResolveNameList(Strings({"mx.test", " "}), addresses), kStatusInvalidDomain);
  EXPECT_EQ(noServers.ResolveNameList(Strings({"mx.test"}), addresses), kStatusInvalidNameServer);
}

TEST_F(DnsRouterLookupTest, QualifyLocalHost) {
  HostAddresses self = HostAddresses::FromName("gw.test");
  self.addresses.Append(IpAddress::FromIpv4(0xC0000208)); // PTR: mail.gw.test
  HostAddresses other = HostAddresses::FromName("second");
  other.addresses.Append(IpAddress::FromIpv4(0xC0000209));
  HostEntry local;
  local.Add(self);
  local.Add(other);

  HostEntry qualified;
  ASSERT_TRUE(router_.QualifyLocalHost(local, qualified));
  StringArray names;
  qualified.GetNames(names);
  IpAddressArray addresses;
  qualified.GetFirstAddresses(addresses);
  std::string text;
  for (uint32_t i = 1; i <= names.Count(); ++i) {
    text += (i > 1 ? "; " : "") + Str(*names.At(i)) + " " + Str(addresses.At(i)->ToText());
  }
  EXPECT_EQ(text, "gw.test 192.0.2.7; mail.gw.test 192.0.2.8; second 192.0.2.9");

  // Without a reverse name the result is false, the forward answer still joins the list.
  HostAddresses unnamed = HostAddresses::FromName("gw.test");
  unnamed.addresses.Append(IpAddress::FromIpv4(0xC0000207 + 0x10));
  HostEntry single;
  single.Add(unnamed);
  EXPECT_FALSE(router_.QualifyLocalHost(single, qualified));
  // Two entries, not five: the output is replaced on each call, so the three from the first call
  // are gone.
  EXPECT_EQ(qualified.Entries().Count(), 2u);
  EXPECT_FALSE(router_.QualifyLocalHost(HostEntry(), qualified));
}

// Delivery lookups, cache fills and MX checks from several threads at once on one router.
class DnsRouterLookupConcurrency : public DnsRouterLookupTest {};

TEST_F(DnsRouterLookupConcurrency, SharedRouter) {
  router_.SetSendType(1);
  IpAddressArray own;
  own.Append(IpAddress::FromIpv4(0xC0000202)); // b.mx.test: the MX list ends before it
  // The own address cuts the exchanger list before b.mx.test, so a.mx.test is the single target
  // and the whole queue name.
  ASSERT_TRUE(router_.AddOwnAddresses(own));
  std::vector<std::thread> threads;
  // The threads only count failures; the one assertion runs on the main thread after they have
  // finished.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, &wrong] {
      for (int i = 0; i < 10; ++i) {
        DeliveryTargetArray targets;
        SharedString name;
        // The order of these conditions matters: the delivery lookup comes first because it fills
        // the cache that RouteName reads at the end. Without it the name could still be mx.test.
        if (router_.ResolveDeliveryHosts("mx.test", targets, nullptr) != 0 ||
            targets.Count() != 1 || router_.CheckMxPointsHere("mx.test") != 0 ||
            !router_.RouteName("mx.test", name) || Str(name) != "a.mx.test") {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    // The threads use wrong and router_ by reference, so they must end before the count is read
    // and before either goes away. Destroying a thread that was not joined would also end the
    // process.
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
