// The gateway's SPF checks of senders against SPF records served by a dnsmasq on loopback that
// logs every query: the internal and excluded clients that are never asked, the null sender by
// its HELO name, the walk over the header hosts, the blocking switches, the result cache with
// its lifetime (on the fixture's fixed clock) and its options word, the phishing evaluation and
// the two sender-list tests.
#include "config/config_store.h"
#include "senderchecks/sender_spf.h"
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dns_gateway_fixture.h"

namespace brask {
namespace {

std::vector<std::string> SpfRecords() {
  return {
      "--txt-record=pass.test,v=spf1 ip4:192.0.2.0/24 -all",
      "--txt-record=fail.test,v=spf1 -all",
      "--txt-record=soft.test,v=spf1 ~all",
      "--txt-record=neutral.test,v=spf1 ?all",
      // The client 192.0.2.10 softfails, the header host 203.0.113.9 fails.
      "--txt-record=walk.test,v=spf1 -ip4:203.0.113.0/24 ~all",
      "--txt-record=name.ab.cd,v=spf1 -all",
      "--txt-record=nodots,v=spf1 -all",
      "--txt-record=marker.test,v=spf1 ?all",
  };
}

HostAddresses SpfClient(const char* address, const char* name = "") {
  HostAddresses host;
  host.SetAddress(Address(address));
  if (name[0] != '\0') {
    host.name = name;
  }
  return host;
}

// Keeps the order given, which matters to the checks: the connecting client comes first and header
// hosts follow.
HostAddressesArray Hosts(std::initializer_list<HostAddresses> hosts) {
  HostAddressesArray array;
  for (const HostAddresses& host : hosts) {
    array.Append(host);
  }
  return array;
}

class SenderSpfTest : public DnsGatewayTest {
protected:
  // The log path is built from Home(), so the base SetUp has to run first, and the path must be
  // set before dnsmasq is started with it.
  void SetUp() override {
    DnsGatewayTest::SetUp();
    queryLog_ = Home() + "queries.log";
    ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasqLogged(SpfRecords(), queryLog_));
  }

  GatewayServer& Prepare(const std::vector<std::string>& ini) { return PrepareWithDns(ini); }

  // The names asked since the log held before lines ("query[TXT] pass.test from 127.0.0.1").
  std::vector<std::string> QueriesSince(size_t before) {
    std::vector<std::string> names;
    std::ifstream in(queryLog_);
    std::string line;
    size_t seen = 0;
    // The file is opened anew on each call, so lines dnsmasq has appended meanwhile are seen.
    while (std::getline(in, line)) {
      const size_t at = line.find("query[");
      // The order of the two conditions matters: seen grows only on lines that hold "query[", so
      // replies and other log lines do not use up the before count.
      if (at == std::string::npos || seen++ < before) {
        continue;
      }
      const size_t start = line.find("] ", at) + 2;
      names.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return names;
  }

  size_t QueryCount() { return QueriesSince(0).size(); }

  // Evaluates the marker domain and waits until its query is logged, so that every query made
  // before it is in the log too.
  void SyncQueryLog(GatewayServer& gateway) {
    // Counted before the marker is evaluated; taken afterwards, the count could already include
    // the marker and the wait would never end in success.
    const size_t before = QueryCount();
    // A new client each time, so that the result never comes from the cache.
    const std::string client = "198.18.0." + std::to_string(++syncs_);
    EXPECT_EQ(gateway.EvaluatePhishingSpf(SpfClient(client.c_str()), "marker.test", 0),
              kSpfNeutral);
    // dnsmasq writes its log in its own process, so an answer can reach the gateway before the
    // test can read the line. Hence the wait.
    EXPECT_TRUE(Eventually([&] { return QueryCount() > before; }, kLongWait));
  }

  std::string queryLog_;
  // Each test has its own fixture object, so the numbering starts again with each test.
  int syncs_ = 0;
};

// The sender's domain is fail.test, whose record fails every client. A client wrongly let through
// to the evaluation would show up twice, as kSpfFail and as a query in the log.
TEST_F(SenderSpfTest, InternalAndExcludedClientsAreNeverAsked) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    HostAddresses client;
    bool ownAddress; // the client is a listener address of the gateway
    bool ownMx;      // the client lies in the own MX networks
  };

  const Case cases[] = {
      {"loopback", {}, SpfClient("127.0.0.1"), false, false},
      {"private network", {}, SpfClient("10.1.2.3"), false, false},
      {"IPv6 loopback", {}, SpfClient("::1"), false, false},
      {"InboundExclBlockSPFIP",
       {"InboundExclBlockSPFIP=192.0.2.0/24"},
       SpfClient("192.0.2.10"),
       false,
       false},
      {"InboundExclBlockSPFHost",
       {"InboundExclBlockSPFHost=*.trusted.test"},
       SpfClient("192.0.2.10", "mx.trusted.test"),
       false,
       false},
      {"a listener's own address", {}, SpfClient("192.0.2.10"), true, false},
      {"an own MX network", {}, SpfClient("192.0.2.10"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("InboundSPFUseDefTXT=0");
    GatewayServer& gateway = Prepare(ini);
    if (c.ownAddress) {
      IpAddressArray own;
      own.Append(c.client.FirstAddress());
      gateway.mainRouter.AddOwnAddresses(own);
    }
    if (c.ownMx) {
      AddNetwork(gateway.internalNetworks, "192.0.2.0/24");
    }
    // Taken after Prepare and before the first check, so the comparison below covers both sender
    // checks and nothing earlier.
    const size_t before = QueryCount();
    EnvelopeRecipient sender(SharedString("someone@fail.test"));
    // The outputs start with a text no check produces, so finding it afterwards shows that the
    // skipped check did not write to them.
    SharedString comment = "kept";
    SharedString identity = "kept";
    SharedString addressText = "kept";
    EXPECT_EQ(gateway.CheckSenderSpf(Hosts({c.client}), sender, "helo.test", 3, comment, identity,
                                     addressText),
              kSpfNotEvaluated);
    EXPECT_STREQ(comment.CStr(), "kept");
    EXPECT_STREQ(addressText.CStr(), "kept");
    EXPECT_EQ(gateway.CheckSenderSpfForExclusion(Hosts({c.client}), sender, "helo.test", 3, comment,
                                                 identity, addressText),
              kSpfNotEvaluated);
    EXPECT_STREQ(comment.CStr(), "kept");
    SyncQueryLog(gateway);
    // The marker is the only name logged since the count, which proves that neither check asked
    // anything. Without the sync a late query line could be missed.
    EXPECT_EQ(QueriesSince(before), std::vector<std::string>{"marker.test"});
    // The phishing evaluation takes no exclusions.
    EXPECT_EQ(gateway.EvaluatePhishingSpf(c.client, "Fail.Test", 3), kSpfFail);
  }
}

// Runs the blocking check and the exclusion check on the same hosts and sender. Their results
// differ by design of the table: softfail and neutral can come back from the blocking check when
// their switches allow it, while the exclusion check gives only pass, fail or not evaluated.
TEST_F(SenderSpfTest, SenderChecks) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    const char* helo;
    std::vector<HostAddresses> hosts;
    int want;
    int wantExclusion;
    const char* wantIdentity; // nullptr: unchanged ("kept")
    const char* wantComment;  // nullptr: unchanged ("kept")
    const char* wantAddress;
  };

  const HostAddresses client = SpfClient("192.0.2.10");
  const HostAddresses header = SpfClient("203.0.113.9");
  const Case cases[] = {
      {"pass",
       {},
       "a@Pass.Test",
       "h",
       {client},
       kSpfPass,
       kSpfPass,
       "a@Pass.Test",
       "pass (domain of a@Pass.Test designates 192.0.2.10 as permitted sender)",
       "192.0.2.10"},
      {"fail",
       {},
       "a@fail.test",
       "h",
       {client},
       kSpfFail,
       kSpfFail,
       "a@fail.test",
       "fail (domain of a@fail.test does not designate 192.0.2.10 as permitted sender)",
       "192.0.2.10"},
      {"softfail blocks by default",
       {},
       "a@soft.test",
       "h",
       {client},
       kSpfSoftfail,
       kSpfNotEvaluated,
       "a@soft.test",
       nullptr,
       "192.0.2.10"},
      {"softfail without InboundBlockSPFSoftFail",
       {"InboundBlockSPFSoftFail=0"},
       "a@soft.test",
       "h",
       {client},
       kSpfNotEvaluated,
       kSpfNotEvaluated,
       "a@soft.test",
       nullptr,
       "192.0.2.10"},
      {"neutral does not block by default",
       {},
       "a@neutral.test",
       "h",
       {client},
       kSpfNotEvaluated,
       kSpfNotEvaluated,
       "a@neutral.test",
       nullptr,
       "192.0.2.10"},
      {"neutral with InboundBlockSPFNeutral",
       {"InboundBlockSPFNeutral=1"},
       "a@neutral.test",
       "h",
       {client},
       kSpfNeutral,
       kSpfNotEvaluated,
       "a@neutral.test",
       nullptr,
       "192.0.2.10"},
      {"header host not walked: the client's softfail is passed over",
       {"InboundBlockSPFSoftFail=0"},
       "a@walk.test",
       "h",
       {client, header},
       kSpfNotEvaluated,
       kSpfNotEvaluated,
       "a@walk.test",
       nullptr,
       "192.0.2.10"},
      {"header host walked: its fail",
       {"InboundBlockSPFSoftFail=0", "InboundSPFIPHeader=1", "InboundExclSPFIPHeader=1"},
       "a@walk.test",
       "h",
       {client, header},
       kSpfFail,
       kSpfFail,
       "a@walk.test",
       "fail (domain of a@walk.test does not designate 203.0.113.9 as permitted sender)",
       "203.0.113.9"},
      {"null sender omitted",
       {},
       "",
       "host.name.ab.cd",
       {client},
       kSpfNotEvaluated,
       kSpfNotEvaluated,
       nullptr,
       nullptr,
       nullptr},
      {"null sender by the HELO name's base domain",
       {"InboundBlockSPFOmitNullSender=0"},
       "",
       "host.name.ab.cd",
       {client},
       kSpfFail,
       kSpfNotEvaluated,
       "host.name.ab.cd",
       "fail (domain of host.name.ab.cd does not designate 192.0.2.10 as permitted sender)",
       "192.0.2.10"},
      {"a HELO name without dots is evaluated as given",
       {"InboundBlockSPFOmitNullSender=0"},
       "",
       "nodots",
       {client},
       kSpfFail,
       kSpfNotEvaluated,
       "nodots",
       nullptr,
       "192.0.2.10"},
      {"a sender that cannot be split",
       {},
       "no-domain",
       "h",
       {client},
       kSpfNotEvaluated,
       kSpfNotEvaluated,
       "no-domain",
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("InboundSPFUseDefTXT=0");
    GatewayServer& gateway = Prepare(ini);
    HostAddressesArray hosts;
    for (const HostAddresses& host : c.hosts) {
      hosts.Append(host);
    }
    EnvelopeRecipient sender{SharedString(c.sender)};
    SharedString comment = "kept";
    SharedString identity = "kept";
    SharedString addressText = "kept";
    EXPECT_EQ(gateway.CheckSenderSpf(hosts, sender, c.helo, 1, comment, identity, addressText),
              c.want);
    EXPECT_STREQ(identity.CStr(), c.wantIdentity != nullptr ? c.wantIdentity : "kept");
    // The comment is compared only where the case gives a text.
    if (c.wantComment != nullptr) {
      EXPECT_STREQ(comment.CStr(), c.wantComment);
    }
    EXPECT_STREQ(addressText.CStr(), c.wantAddress != nullptr ? c.wantAddress : "kept");
    // The second check gets its own envelope, so nothing the first did to sender can influence it.
    // The output strings are reused because only the result is compared here.
    EnvelopeRecipient again{SharedString(c.sender)};
    EXPECT_EQ(
        gateway.CheckSenderSpfForExclusion(hosts, again, c.helo, 1, comment, identity, addressText),
        c.wantExclusion);
  }
}

// fail.test would give kSpfFail if any server were asked, so kSpfNotEvaluated shows that the empty
// server list decided. InboundBlockSPFOmitNullSender plays no part, as the sender is not null.
TEST_F(SenderSpfTest, NoDnsServerGivesNotEvaluated) {
  GatewayServer& gateway = Apply({"InboundBlockSPFOmitNullSender=0"});
  gateway.mainRouter.ReplaceServers(HostAddressesArray());
  // Guards the premise: with a server left in the list the expectations below would test something
  // else.
  ASSERT_EQ(gateway.mainRouter.ServerCount(), 0u);
  EnvelopeRecipient sender(SharedString("a@fail.test"));
  SharedString comment;
  SharedString identity;
  SharedString addressText;
  const HostAddresses client = SpfClient("192.0.2.10");
  EXPECT_EQ(gateway.CheckSenderSpf(Hosts({client}), sender, "h", 1, comment, identity, addressText),
            kSpfNotEvaluated);
  EXPECT_EQ(gateway.CheckSenderSpfForExclusion(Hosts({client}), sender, "h", 1, comment, identity,
                                               addressText),
            kSpfNotEvaluated);
  EXPECT_EQ(gateway.EvaluatePhishingSpf(client, "fail.test", 1), kSpfNotEvaluated);
}

TEST_F(SenderSpfTest, CachedResultsSpareTheQueries) {
  GatewayServer& gateway =
      Prepare({"InboundSPFUseDefTXT=0", "VerboseSPF=1", "InboundSPFCacheTTL=600"});
  const HostAddresses client = SpfClient("192.0.2.10");
  // Checks the comment on every call, so a cached result must give the same text as a fresh one,
  // with the sender in the spelling of this call.
  const auto check = [&] {
    EnvelopeRecipient sender(SharedString("a@FAIL.test"));
    SharedString comment;
    SharedString identity;
    SharedString addressText;
    const int result =
        gateway.CheckSenderSpf(Hosts({client}), sender, "h", 0, comment, identity, addressText);
    EXPECT_EQ(comment, SharedString("fail (domain of a@FAIL.test does not designate 192.0.2.10 as "
                                    "permitted sender)"));
    return result;
  };
  // Counts only sink lines written after the given position and carrying thread number 0, the
  // number that check passes to the gateway.
  const auto fromCache = [&](size_t lines) {
    return CountLinesHolding(LinesSince(lines),
                             ThreadNumberText(0).CStr() + std::string("  SPF: result from cache"));
  };

  EXPECT_EQ(check(), kSpfFail);
  // The first query must be in the log before it is counted. Otherwise it could appear later and
  // look like a query made by the cached check.
  SyncQueryLog(gateway);
  size_t queries = QueryCount();
  size_t lines = sink_.Lines().size();
  // Within the lifetime: from the cache, traced, nothing asked.
  clock_.Advance(600);
  // The entry is now exactly 600 seconds old, equal to the lifetime, and still counts as valid.
  // One second more makes it a miss.
  EXPECT_EQ(check(), kSpfFail);
  EXPECT_EQ(fromCache(lines), 1u);
  EXPECT_EQ(CountLinesHolding(LinesSince(lines), "  SPF: analyzing domain fail.test"), 1u);
  SyncQueryLog(gateway);
  EXPECT_EQ(QueriesSince(queries), std::vector<std::string>{"marker.test"});

  // Past the lifetime: asked again.
  clock_.Advance(1);
  queries = QueryCount();
  lines = sink_.Lines().size();
  // The miss at 601 seconds evaluates again. The position and the count were both taken anew, so
  // the earlier cache line and queries are left out.
  EXPECT_EQ(check(), kSpfFail);
  EXPECT_EQ(fromCache(lines), 0u);
  SyncQueryLog(gateway);
  EXPECT_EQ(QueriesSince(queries).front(), "fail.test");

  // Another options word is another key: one miss, then hits.
  ASSERT_TRUE(GetAppContext()->GetConfig()->SetBoolByName("VerboseSPF", 0));
  queries = QueryCount();
  EXPECT_EQ(check(), kSpfFail);
  EXPECT_EQ(check(), kSpfFail);
  SyncQueryLog(gateway);
  // Two checks but one fail.test: the first misses under the new key and stores its result, the
  // second finds it.
  EXPECT_EQ(QueriesSince(queries), (std::vector<std::string>{"fail.test", "marker.test"}));

  // A lifetime of 0 has no age limit.
  ASSERT_TRUE(GetAppContext()->GetConfig()->SetIntByName("InboundSPFCacheTTL", 0));
  clock_.Advance(86400 * 30);
  // The entry is 30 days old at this point, far past the former 600 seconds, and is still used.
  queries = QueryCount();
  EXPECT_EQ(check(), kSpfFail);
  SyncQueryLog(gateway);
  EXPECT_EQ(QueriesSince(queries), std::vector<std::string>{"marker.test"});

  // The cache switched off: nothing is looked up or stored.
  ASSERT_TRUE(GetAppContext()->GetConfig()->SetBoolByName("InboundSPFCache", 0));
  queries = QueryCount();
  // Taken before both the check and the marker evaluation, so the final comparison shows that
  // neither of them stored anything. The fail.test query comes although an entry for it exists.
  const int32_t used = gateway.spfCache.UsedSlots();
  EXPECT_EQ(check(), kSpfFail);
  SyncQueryLog(gateway);
  EXPECT_EQ(QueriesSince(queries), (std::vector<std::string>{"fail.test", "marker.test"}));
  EXPECT_EQ(gateway.spfCache.UsedSlots(), used);
}

// Reads the cache directly by its text key to fix the format, then through LookupSpfCache.
TEST_F(SenderSpfTest, CacheKeyIsDomainAddressAndOptions) {
  GatewayServer& gateway = Prepare({});
  gateway.StoreSpfCache("fail.test", SpfClient("2001:db8::7"), kSpfSoftfail,
                        SpfTrace | SpfUselessAsFail);
  uint32_t counter = 0;
  // The key joins domain, address and options word without separators: "fail.test", then
  // "2001:db8:0:0:0:0:0:7" with its zero groups written out, then "10". The stored counter is the
  // verdict itself.
  EXPECT_TRUE(gateway.spfCache.LookupText("fail.test2001:db8:0:0:0:0:0:710", counter, 0));
  EXPECT_EQ(counter, static_cast<uint32_t>(kSpfSoftfail));
  // A host without an address is keyed by the all-ones IPv4 address; a later store replaces.
  HostAddresses none = HostAddresses::FromName("unresolved.test");
  gateway.StoreSpfCache("pass.test", none, kSpfPass, 0);
  gateway.StoreSpfCache("pass.test", none, kSpfNeutral, 0);
  EXPECT_TRUE(gateway.spfCache.LookupText("pass.test255.255.255.2550", counter, 0));
  EXPECT_EQ(counter, static_cast<uint32_t>(kSpfNeutral));
  // Starts with a value that was never stored, so kSpfNeutral below must come from the lookup.
  SpfResult result = kSpfNotYetEvaluated;
  EXPECT_TRUE(gateway.LookupSpfCache("pass.test", none, result, 0));
  EXPECT_EQ(result, kSpfNeutral);
  // Same domain and host but another options word, so it is another key and a miss.
  EXPECT_FALSE(gateway.LookupSpfCache("pass.test", none, result, SpfTrace));
}

TEST_F(SenderSpfTest, ExclusionSenderLists) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    bool wantSpf;
    bool wantDkim;
  };

  const Case cases[] = {
      {"empty lists: every sender", {}, "a@b.test", true, true},
      {"empty lists: never the null sender", {}, "", false, false},
      {"a blank sender", {}, "  ", false, false},
      {"domain entry (ends with, case ignored)",
       {"InboundExclSPFFromAddress=@bank.test", "InboundExclDKIMFromAddress=@other.test"},
       "Info@Bank.Test",
       true,
       false},
      {"wildcard entry",
       {"InboundExclSPFFromAddress=*@*.bank.test", "InboundExclDKIMFromAddress=news?@*"},
       "news1@mail.bank.test",
       true,
       true},
      {"no entry matches",
       {"InboundExclSPFFromAddress=@bank.test", "InboundExclDKIMFromAddress=@bank.test"},
       "a@bank.test.example",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    // Both functions get the same sender but read their own lists, so the domain case expects true
    // from one and false from the other.
    EXPECT_EQ(IsSpfExclusionSender(gateway, c.sender), c.wantSpf);
    EXPECT_EQ(IsDkimExclusionSender(gateway, c.sender), c.wantDkim);
  }
}

// An address can be internal for several reasons: loopback, a private range, an entry in
// internalNetworks or an own address of the router. The table has at least one address for each.
TEST_F(SenderSpfTest, InternalAddresses) {
  GatewayServer& gateway = Apply({});
  AddNetwork(gateway.internalNetworks, "198.51.100.0/24");
  IpAddressArray own;
  own.Append(Address("203.0.113.25"));
  gateway.mainRouter.AddOwnAddresses(own);

  struct Case {
    const char* address;
    bool want;
  };

  const Case cases[] = {{"127.0.0.1", true},     {"::1", true},          {"192.168.1.1", true},
                        {"172.16.0.9", true},    {"203.0.113.25", true}, {"198.51.100.77", true},
                        {"203.0.113.26", false}, {"192.0.2.1", false},   {"2001:db8::1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(gateway.IsInternalAddress(Address(c.address)), c.want);
  }
}

} // namespace
} // namespace brask
