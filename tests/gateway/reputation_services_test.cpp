// The SenderBase and country services against zones of a dnsmasq on loopback: the TXT query and
// the cache of addresses found clean (on the fixture's fixed clock), the country codes and the
// blocked-country test with its exemptions, the two service tests with their lines and flags, and
// the MAIL FROM steps that use the DNS white list and the country test. The query log of the
// server shows what was asked.
#include "foundation/process_constants.h"
#include "foundation/status_codes.h"
#include "senderchecks/reputation_answers.h"
#include "senderchecks/reputation_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reputation_fixture.h"

namespace brask {
namespace {

using Names = std::vector<std::string>;

// One run of a service test: the availability flag it leaves, its lines, the warning flag and
// the names it asked.
struct ServiceCase {
  // Shown by SCOPED_TRACE, so a failure in the shared helper names its row.
  const char* label;
  std::vector<std::string> ini;
  // Has to be 0 or 1, because the helper presets the flag to 1 minus this value.
  int32_t wantAvailable;
  // Lines written during the tested call alone, in order; an empty list demands silence.
  Names wantLines;
  int32_t wantWarning;
  // An empty list proves that the service test decided without a DNS question.
  Names wantAsked;
};

// Adds to the fixture a cleanup of the service networks and one shared routine for the two service
// tests, which differ only in the flag they set and the method called.
class ReputationServicesTest : public ReputationTest {
protected:
  void TearDown() override {
    // The service networks are set by a free function and belong to no gateway, so a list left by
    // a country case would still exempt addresses in later tests.
    static_cast<void>(SetServiceNetworks(StringArray()));
    ReputationTest::TearDown();
  }

  // Runs the service test on a gateway whose flag holds the opposite of the wanted value.
  void ExpectServiceTest(const ServiceCase& c, uint32_t flag, void (GatewayServer::*test)()) {
    SCOPED_TRACE(c.label);
    // Prepare already runs every service test once and then reads away their questions, so the
    // steps below must reset what that first run left behind.
    GatewayServer& gateway = Prepare(c.ini);
    // The run inside Prepare may have raised the warning already; without this reset a wanted 1
    // could come from there.
    gateway.startupWarning.store(0);
    // Starting from the opposite value makes the check prove a write: a row wanting 0 starts at 1,
    // so even a switched-off check has to clear the flag.
    gateway.serviceStates[flag].store(1 - c.wantAvailable);
    // Counted after Prepare, so that the lines of its own service tests are left out of the
    // comparison.
    const size_t before = sink_.Lines().size();
    (gateway.*test)();
    EXPECT_EQ(LinesSince(before), c.wantLines);
    EXPECT_EQ(gateway.serviceStates[flag].load(), c.wantAvailable);
    EXPECT_EQ(gateway.startupWarning.load(), c.wantWarning);
    // Read last, since Questions itself asks a marker name and moves the log position on; it
    // returns just what the tested call asked.
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
};

TEST_F(ReputationServicesTest, SenderBaseQuery) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    bool want;
    Names wantAnswers;
    Names wantAsked;
  };

  // No SLSCheck here, so the SLSCheck=0 that Prepare puts in front holds and the service counts as
  // available without a test question.
  const std::vector<std::string> on = {"InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test"};
  const Case cases[] = {
      {"a listed client: its facts as received",
       on,
       "192.0.2.3",
       true,
       {kSenderBaseFacts},
       {"3.2.0.192.sb.test"}},
      {"an address without record", on, "192.0.2.9", false, {}, {"9.2.0.192.sb.test"}},
      {"IPv6 is asked by nibbles",
       on,
       "2001:db8::7",
       false,
       {},
       {"7.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.sb.test"}},
      {"an address of no family is asked as 255.255.255.255",
       on,
       "",
       false,
       {},
       {"255.255.255.255.sb.test"}},
      {"check off: the service is not available, nothing asked",
       {"InboundBlockSEBAZone=sb.test"},
       "192.0.2.3",
       false,
       {},
       {}},
      {"an empty zone: nothing asked", {"InboundBlockSEBA=1"}, "192.0.2.3", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // New for each row, so that facts found for one address cannot pass as the answer for the
    // next.
    StringArray answers;
    EXPECT_EQ(gateway.QuerySenderBase(Address(c.address), answers), c.want);
    EXPECT_EQ(Texts(answers), c.wantAnswers);
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
}

TEST_F(ReputationServicesTest, SenderBaseCache) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool cacheFirst; // CacheSenderBaseResult before the clock moves
    // Seconds the clock moves between storing and looking up.
    uint32_t ageAfter;
    bool want;
  };

  // The limit is inclusive: with the default TTL an entry 1800 s old is still known and one 1801 s
  // old is not. With the TTL set to 600, the age of 1000 s that passes in the first row is too
  // old.
  const Case cases[] = {
      {"an entry 1000 s old is known with the default TTL", {}, true, 1000, true},
      {"an entry of the maximum age", {}, true, 1800, true},
      {"an entry older than the TTL", {}, true, 1801, false},
      {"a shorter TTL", {"InboundBlockSEBACacheTTL=600"}, true, 1000, false},
      {"no entry", {}, false, 0, false},
      {"cache off: nothing written or read", {"InboundBlockSEBACache=0"}, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The row "no entry" relies on the prepared gateway starting with an empty cache, because
    // earlier rows stored the same address.
    GatewayServer& gateway = Prepare(c.ini);
    const IpAddress client = Address("192.0.2.3");
    if (c.cacheFirst) {
      CacheSenderBaseResult(gateway, client);
    }
    // The moves add up over the rows, which does no harm: an entry's age is the time since it was
    // stored in the same row.
    clock_.Advance(c.ageAfter);
    EXPECT_EQ(IsSenderBaseCached(gateway, client), c.want);
  }
  // A false from IsSenderBaseCached cannot tell a skipped write from a skipped read. Looking into
  // the cache itself shows that with the cache off nothing was stored.
  GatewayServer& gateway = Prepare({"InboundBlockSEBACache=0"});
  CacheSenderBaseResult(gateway, Address("192.0.2.3"));
  uint32_t counter = 0;
  EXPECT_FALSE(gateway.senderBaseCache.LookupText("192.0.2.3", counter, 0));
}

TEST_F(ReputationServicesTest, SenderBaseServiceTest) {
  const ServiceCase cases[] = {
      {"check off: nothing tested", {"SLSCheck=1", "InboundBlockSEBAZone=sb.test"}, 0, {}, 0, {}},
      {"a responding zone",
       {"SLSCheck=1", "InboundBlockSEBA=1", "InboundBlockSEBAZone=sb.test"},
       1,
       {"Senderbase is responding"},
       0,
       {"2.0.0.127.sb.test"}},
      {"a zone without the test record",
       {"SLSCheck=1", "InboundBlockSEBA=1", "InboundBlockSEBAZone=sbnotest.test"},
       0,
       {"Senderbase is not responding"},
       1,
       {"2.0.0.127.sbnotest.test"}},
      {"without \"Verbose\" no line, the warning still set",
       {"SLSCheck=1", "Verbose=0", "InboundBlockSEBA=1", "InboundBlockSEBAZone=sbnotest.test"},
       0,
       {},
       1,
       {"2.0.0.127.sbnotest.test"}},
      {"SLSCheck off: used untested, no line",
       {"InboundBlockSEBA=1", "InboundBlockSEBAZone=nowhere.test"},
       1,
       {},
       0,
       {}},
      {"an empty zone: not available, the line says so",
       {"InboundBlockSEBA=1"},
       0,
       {"Senderbase is not responding"},
       1,
       {}},
  };
  for (const ServiceCase& c : cases) {
    ExpectServiceTest(c, kSenderBaseAvailable, &GatewayServer::CheckSenderBaseService);
  }
}

TEST_F(ReputationServicesTest, CountryLookup) {
  struct Case {
    const char* label;
    const char* address;
    const char* wantCode; // nullptr: none
    Names wantAsked;
  };

  const Case cases[] = {
      {"cn", "192.0.2.1", "cn", {"1.2.0.192.cty.test"}},
      {"127.0.0.3 gives none", "192.0.2.2", nullptr, {"2.2.0.192.cty.test"}},
      {"127.1.110.108 gives nl", "192.0.2.3", "nl", {"3.2.0.192.cty.test"}},
      {"an answer outside 127.0.0.0/8", "192.0.2.5", nullptr, {"5.2.0.192.cty.test"}},
      {"upper-case letters", "192.0.2.6", nullptr, {"6.2.0.192.cty.test"}},
      {"no record", "192.0.2.9", nullptr, {"9.2.0.192.cty.test"}},
      {"the test point gives zz", "127.0.0.2", "zz", {"2.0.0.127.cty.test"}},
      {"IPv6 is never asked", "2001:db8::1", nullptr, {}},
  };
  // One gateway serves all rows, as each only looks up. No country is listed, so the lookup itself
  // depends on the zone and not on the list of blocked countries.
  GatewayServer& gateway = Prepare({"InboundBlockCTYZone=cty.test"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString code;
    EXPECT_EQ(gateway.LookupCountry(Address(c.address), code), c.wantCode != nullptr);
    // A failed lookup has to leave the code empty.
    EXPECT_STREQ(code.CStr(), c.wantCode != nullptr ? c.wantCode : "");
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
}

TEST_F(ReputationServicesTest, BlockedCountries) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    const char* serviceNetwork; // "" none
    const char* ownMx;          // "" none
    bool want;
    // The text starts as "before": finding that again means the call left it alone, while an empty
    // string means it was cleared.
    const char* wantText;
    Names wantAsked;
  };

  const std::vector<std::string> cn = {"InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=cn"};
  const auto with = [&cn](const char* more) {
    std::vector<std::string> ini = cn;
    ini.emplace_back(more);
    return ini;
  };
  const Case cases[] = {
      {"an empty country list asks nothing",
       {"InboundBlockCTYZone=cty.test"},
       "192.0.2.1",
       "",
       "",
       false,
       "before",
       {}},
      {"a blocked country",
       cn,
       "192.0.2.1",
       "",
       "",
       true,
       "cn - China (192.0.2.1)",
       {"1.2.0.192.cty.test"}},
      {"CN in brask.ini is read lower-cased (the list's format) and so matches",
       {"InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=CN"},
       "192.0.2.1",
       "",
       "",
       true,
       "cn - China (192.0.2.1)",
       {"1.2.0.192.cty.test"}},
      {"a country not in the list keeps its text",
       cn,
       "192.0.2.3",
       "",
       "",
       false,
       "nl - Netherlands (192.0.2.3)",
       {"3.2.0.192.cty.test"}},
      {"a code without table entry",
       with("InboundBlockCTYCountry=xx"),
       "192.0.2.4",
       "",
       "",
       true,
       "xx (192.0.2.4)",
       {"4.2.0.192.cty.test"}},
      {"no code: empty text", cn, "192.0.2.2", "", "", false, "", {"2.2.0.192.cty.test"}},
      {"an IPv6 client never gets a country", cn, "2001:db8::1", "", "", false, "", {}},
      {"a private address is not asked", cn, "10.0.0.1", "", "", false, "", {}},
      {"an own MX is not asked", cn, "192.0.2.1", "", "192.0.2.0/24", false, "", {}},
      {"a service network is not asked", cn, "192.0.2.1", "192.0.2.0/28", "", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    if (c.ownMx[0] != '\0') {
      // Added after Prepare, straight to this gateway's networks, so the entry does not come from
      // the settings.
      AddNetwork(gateway.internalNetworks, c.ownMx);
    }
    StringArray services;
    if (c.serviceNetwork[0] != '\0') {
      services.Append(c.serviceNetwork);
    }
    // Called for rows without a network too: the empty list removes what an earlier row set.
    ASSERT_EQ(SetServiceNetworks(services), 0);
    SharedString text("before");
    EXPECT_EQ(IsIpFromBlockedCountry(gateway, Address(c.address), text), c.want);
    EXPECT_STREQ(text.CStr(), c.wantText);
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
}

TEST_F(ReputationServicesTest, CountryServiceTest) {
  const ServiceCase cases[] = {
      {"no country listed: nothing tested",
       {"SLSCheck=1", "InboundBlockCTYZone=cty.test"},
       0,
       {},
       0,
       {}},
      {"a responding zone",
       {"SLSCheck=1", "InboundBlockCTYCountry=cn", "InboundBlockCTYZone=cty.test"},
       1,
       {"Country Service (CTY) is responding"},
       0,
       {"2.0.0.127.cty.test"}},
      {"a zone answering the test point with another code",
       {"SLSCheck=1", "InboundBlockCTYCountry=cn", "InboundBlockCTYZone=ctywrong.test"},
       0,
       {"Country Service (CTY) is not responding"},
       1,
       {"2.0.0.127.ctywrong.test"}},
      {"SLSCheck off: used untested, no line",
       {"InboundBlockCTYCountry=cn", "InboundBlockCTYZone=nowhere.test"},
       1,
       {},
       0,
       {}},
      {"an empty zone: not available, the line says so",
       {"SLSCheck=1", "InboundBlockCTYCountry=cn"},
       0,
       {"Country Service (CTY) is not responding"},
       1,
       {}},
  };
  for (const ServiceCase& c : cases) {
    ExpectServiceTest(c, kCountryServiceAvailable, &GatewayServer::CheckCountryService);
  }
}

// MAIL FROM: a white-listed peer skips the later checks; a peer of a blocked country is refused
// with 83 unless excluded, the step is off or the service is not available.
TEST_F(ReputationServicesTest, MailFromSteps) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    // The status of the refusal, or 0 when MAIL FROM passes.
    int want;
    // Compared in order, so it also fixes which check comes first and where the checks stop.
    Names wantAsked;
  };

  const std::vector<std::string> country = {
      "InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=cn", "InboundBlockCTYSMTPLevel=1"};
  const auto with = [&country](std::vector<std::string> more) {
    // The shared settings go in front so that a row's own come later and win: the row with the
    // failed service test names cty.test first and ctywrong.test after it, and needs the second to
    // count.
    more.insert(more.begin(), country.begin(), country.end());
    return more;
  };
  const std::vector<std::string> sls = {"InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1",
                                        "SLS=bl.test"};
  const Case cases[] = {
      {"a blocked country",
       country,
       "192.0.2.1",
       kStatusCountryAccessDenied,
       {"1.2.0.192.cty.test"}},
      {"a country not blocked", country, "192.0.2.3", 0, {"3.2.0.192.cty.test"}},
      {"SMTP level off",
       {"InboundBlockCTYZone=cty.test", "InboundBlockCTYCountry=cn"},
       "192.0.2.1",
       0,
       {}},
      {"excluded by address", with({"InboundExclBlockCTYIP=192.0.2.0/24"}), "192.0.2.1", 0, {}},
      {"excluded by sender",
       with({"InboundExclBlockCTYFromAddress=*@sender.example"}),
       "192.0.2.1",
       0,
       {}},
      {"the service failed its test",
       with({"SLSCheck=1", "InboundBlockCTYZone=ctywrong.test"}),
       "192.0.2.1",
       0,
       {}},
      {"the same peer off the white list: the block list refuses first",
       with({"InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1", "SLS=bl.test"}),
       "192.0.2.10",
       kStatusSpamAccessDenied,
       {"10.2.0.192.bl.test"}},
      {"on the DNS white list: no later check asks",
       with({"InboundExclDNSWL=1", "DNSWLZone=wl.test", "InboundBlockSLS=1",
             "InboundBlockSLSSMTPLevel=1", "SLS=bl.test"}),
       "192.0.2.10",
       0,
       {"10.2.0.192.wl.test"}},
      {"white list off: the block list refuses",
       {"InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1", "SLS=bl.test"},
       "198.51.100.1",
       kStatusSpamAccessDenied,
       {"1.100.51.198.bl.test"}},
      {"on the white list: the block list is not asked",
       {"InboundExclDNSWL=1", "DNSWLZone=wl.test", "InboundBlockSLS=1",
        "InboundBlockSLSSMTPLevel=1", "SLS=bl.test"},
       "198.51.100.1",
       0,
       {"1.100.51.198.wl.test"}},
      {"through InboundExclSLS groups",
       {"InboundExclSLS=1", "ExclSLSIP=ex.test", "InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1",
        "SLS=bl.test"},
       "198.51.100.7",
       0,
       {"7.100.51.198.ex.test"}},
      {"not white-listed: the block list is asked",
       {"InboundExclSLS=1", "ExclSLSIP=ex.test", "InboundBlockSLS=1", "InboundBlockSLSSMTPLevel=1",
        "SLS=bl.test"},
       "198.51.100.1",
       kStatusSpamAccessDenied,
       {"1.100.51.198.ex.test", "1.100.51.198.bl.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message;
    // The peer is filled in by hand, as no socket is involved; the address checks work on this
    // value.
    message.peer.SetAddress(Address(c.peer));
    message.heloName = "client.test";
    EnvelopeRecipient sender;
    // Matches the pattern *@sender.example of the row excluded by sender; the other rows set no
    // sender exclusion.
    sender.SetAddress("someone@sender.example");
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 3), c.want);
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
}

} // namespace
} // namespace brask
