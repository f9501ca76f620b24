// The DNS self-tests against a dnsmasq on loopback (and a server that never answers, on a manual
// tick source): which zone groups become active, the result lines, the 120-second limit, the DNS
// server test with its tries and pause, and the own-MX list of the inbound domains.
#include "foundation/date_time.h"
#include "senderchecks/block_lists.h"
#include "senderchecks/dns_self_tests.h"
#include "senderchecks/zone_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.h"
#include "stepping_ticks.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

std::vector<std::string> Records() {
  return {
      ZoneListing("127.0.0.2", "good.test", "127.0.0.2"),
      ZoneListing("127.0.0.2", "second.test", "127.0.0.2"),
      ZoneListing("::ffff:7f00:2", "v6.test", "127.0.0.2"),
      "--address=/wild.test/127.0.0.2",
      "--host-record=test.dom.test,127.0.0.2",
      "--host-record=test.example.uri.test,127.0.0.2",
      ZoneListing("127.0.0.2", "wl.test", "127.0.0.2"),
      "--host-record=host.test,192.0.2.30",
      "--mx-host=mx1.test,mail.test,10",
      "--mx-host=mx2.test,mail.test,10",
      "--mx-host=in.test,mail.test,10",
      "--mx-host=in2.test,mail2.test,10",
      "--host-record=mail.test,192.0.2.25",
      "--host-record=mail2.test,2001:db8::25",
  };
}

// Google Test builds a new fixture for each test, so every test begins with a fresh server_;
// within one test the cases of a table share it.
class DnsSelfTest : public GatewayTest {
protected:
  // The port is a setting of the whole process, so it goes back to 53 here, or later tests would
  // ask on the port of a server that is gone.
  void TearDown() override {
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }

  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    // Port 0 means the server is not running yet. The first case of a table starts it and later
    // ones reuse it; a test that started it with its own records keeps those.
    if (server_.Port() == 0) {
      server_.StartDnsmasq(Records());
    }
    GatewayServer& gateway = Apply(ini);
    // The router belongs to the gateway that Apply returned, so it has to be pointed at the server
    // again for each configuration.
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  // Turns a table into one text per group, with the zones joined by commas, so a whole table can
  // be compared at once. The group of "good.test" and "second.test:1" gives
  // "good.test,second.test:1". Both levels count from 1.
  static std::vector<std::string> Groups(const TextRowArray& table) {
    std::vector<std::string> groups;
    for (uint32_t i = 1; i <= table.Count(); ++i) {
      std::string text;
      for (uint32_t z = 1; z <= table.At(i)->Count(); ++z) {
        text += (z > 1 ? "," : "") + std::string(table.At(i)->At(z)->CStr());
      }
      groups.push_back(text);
    }
    return groups;
  }

  size_t CountLines(const std::string& line) {
    const std::vector<std::string> lines = sink_.Lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  DnsTestServer server_;
};

TEST_F(DnsSelfTest, ZoneGroupsThatAnswerCorrectlyBecomeActive) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint32_t table;
    std::vector<std::string> wantGroups;
    std::vector<std::string> wantLines;
    int wantWarning;
  };

  // A zone must list the test point and must not list the negative point. good.test passes both,
  // nowhere.test fails the first, and wild.test answers for both and is called corrupt. The zones
  // of a group count together: good.test,nowhere.test does not respond because one of them does
  // not list. The number after a colon stays in the stored group but is left out of the result
  // line, so "v6.test:3" is logged as "IPv4/IPv6 v6.test".
  const Case cases[] = {
      {"SLSCheck off: a zone that does not exist is active untested",
       {"InboundBlockSLS=1", "SLSCheck=0", "SLS=nowhere.test"},
       kSlsIpGroups,
       {"nowhere.test"},
       {},
       0},
      {"a responding zone",
       {"InboundBlockSLS=1", "SLS=good.test"},
       kSlsIpGroups,
       {"good.test"},
       {"SLS good.test is responding"},
       0},
      {"a wildcard zone lists the negative point too",
       {"InboundBlockSLS=1", "SLS=wild.test"},
       kSlsIpGroups,
       {},
       {"SLS wild.test seems to be corrupt (returns an answer for a valid IP address)"},
       1},
      {"a zone without the test point",
       {"InboundBlockSLS=1", "SLS=nowhere.test"},
       kSlsIpGroups,
       {},
       {"SLS nowhere.test is not responding"},
       1},
      {"two zones that both list",
       {"InboundBlockSLS=1", "SLS=good.test,second.test:1"},
       kSlsIpGroups,
       {"good.test,second.test:1"},
       {"SLS good.test,second.test is responding"},
       0},
      {"two zones of which one does not list",
       {"InboundBlockSLS=1", "SLS=good.test,nowhere.test", "SLS=second.test"},
       kSlsIpGroups,
       {"second.test"},
       {"SLS good.test,nowhere.test is not responding", "SLS second.test is responding"},
       1},
      {"two wildcard zones are corrupt together",
       {"InboundBlockSLS=1", "SLS=wild.test,wild.test"},
       kSlsIpGroups,
       {},
       {"SLS wild.test,wild.test seems to be corrupt (returns an answer for a valid IP address)"},
       1},
      {"suffix 3 is asked the IPv6 test point",
       {"InboundBlockSLS=1", "SLS=v6.test:3"},
       kSlsIpGroups,
       {"v6.test:3"},
       {"SLS IPv4/IPv6 v6.test is responding"},
       0},
      {"suffix 2 is asked the IPv6 test point",
       {"InboundBlockSLS=1", "SLS=v6.test:2"},
       kSlsIpGroups,
       {"v6.test:2"},
       {"SLS IPv6 v6.test is responding"},
       0},
      {"an IPv4 zone asked as IPv6 does not respond",
       {"InboundBlockSLS=1", "SLS=good.test:2"},
       kSlsIpGroups,
       {},
       {"SLS good.test is not responding"},
       1},
      {"a domain group listing \"test\"",
       {"InboundBlockSLS=1", "SLSDom=dom.test"},
       kSlsDomainGroups,
       {"dom.test"},
       {"SLS dom.test is responding"},
       0},
      {"a domain group listing 127.0.0.2 reversed",
       {"InboundBlockSLS=1", "SLSDom=good.test"},
       kSlsDomainGroups,
       {"good.test"},
       {"SLS good.test is responding"},
       0},
      {"a wildcard domain zone",
       {"InboundBlockSLS=1", "SLSDom=wild.test"},
       kSlsDomainGroups,
       {},
       {"SLS wild.test seems to be corrupt (returns an answer for a valid IP address)"},
       1},
      {"without \"Verbose\" no result lines, the warning still set",
       {"InboundBlockSLS=1", "Verbose=0", "SLS=nowhere.test"},
       kSlsIpGroups,
       {},
       {},
       1},
      {"only the white-list zone with InboundExclSLS off",
       {"InboundExclDNSWL=1", "DNSWLZone=wl.test", "ExclSLSIP=good.test", "ExclSLSDom=dom.test"},
       kExclIpGroups,
       {"wl.test"},
       {"SLS wl.test is responding"},
       0},
      {"exclusion lists",
       {"InboundExclSLS=1", "ExclSLSIP=good.test", "ExclSLSDom=dom.test"},
       kExclDomainGroups,
       {"dom.test"},
       {"SLS good.test is responding", "SLS dom.test is responding"},
       0},
      {"URI lists use their own lines",
       {"InboundBlockSURBL=1", "SURBL=uri.test"},
       kSurblGroups,
       {"uri.test"},
       {"SURBL uri.test is responding"},
       0},
      {"the built-in URI list zone when the list is empty",
       {"InboundBlockSURBL=1", "SURBLDefaultZone=nowhere.test"},
       kSurblGroups,
       {},
       {"SURBL nowhere.test is not responding"},
       1},
      {"switch off: nothing tested", {"SLS=good.test"}, kSlsIpGroups, {}, {}, 0},
      {"the white-list zone switched on but empty: one warning",
       {"InboundExclDNSWL=1", "ExclSLSIP=good.test"},
       kExclIpGroups,
       {},
       {"Warning: the setting DNSWLZone is empty; its built-in zone is not used"},
       1},
      {"the built-in URI list zone needed but empty: one warning",
       {"InboundBlockSURBL=1"},
       kSurblGroups,
       {},
       {"Warning: the setting SURBLDefaultZone is empty; its built-in zone is not used"},
       1},
      {"an empty built-in URI list zone is not needed beside a SURBL list",
       {"InboundBlockSURBL=1", "SURBL=uri.test"},
       kSurblGroups,
       {"uri.test"},
       {"SURBL uri.test is responding"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // Taken after Prepare, so lines written while the configuration is applied do not count.
    const size_t before = sink_.Lines().size();
    // All three checks run in every case, so a check whose switch is off is also shown to add no
    // lines.
    gateway.CheckDomainBlockListServices();
    gateway.CheckExclusionListServices();
    gateway.CheckSurblServices();
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
              c.wantLines);
    EXPECT_EQ(Groups(gateway.zoneTables[c.table]), c.wantGroups);
    EXPECT_EQ(gateway.startupWarning.load(), c.wantWarning);
  }
}

TEST_F(DnsSelfTest, ExclusionTestWithOnlyTheWhiteListZoneEmptiesTheDomainGroups) {
  GatewayServer& gateway =
      Prepare({"InboundExclDNSWL=1", "DNSWLZone=wl.test", "ExclSLSDom=dom.test"});
  // A group put into the table by hand, as an earlier check could have left it. It would still be
  // there if the check merely skipped the domain lists.
  StringArray stale;
  stale.Append("old.test");
  gateway.zoneTables[kExclDomainGroups].Append(stale);
  gateway.CheckExclusionListServices();
  EXPECT_EQ(Groups(gateway.zoneTables[kExclIpGroups]), std::vector<std::string>{"wl.test"});
  EXPECT_TRUE(gateway.zoneTables[kExclDomainGroups].IsEmpty());
}

// Against a server that never answers: the test gives up after 120 seconds of ticks, the groups
// not tested stay inactive, and the warning comes once for the IP groups and once more for the
// domain groups.
TEST_F(DnsSelfTest, TimeLimitAgainstAServerThatNeverAnswers) {
  // The test needs a server of its own, since server_ would answer. The macro is there because a
  // fatal failure inside StartScripted leaves only that function, and the test would go on without
  // a server.
  DnsTestServer silent;
  ASSERT_NO_FATAL_FAILURE(silent.StartScripted(Home() + "queries.log", true));
  std::vector<std::string> ini = {"InboundBlockSLS=1", "SLSDom=dom.test"};
  // Twenty separate groups are more than the time limit lets through, so some are still untested
  // when it strikes.
  for (int i = 0; i < 20; ++i) {
    ini.push_back("SLS=zone" + std::to_string(i) + ".test");
  }
  GatewayServer& gateway = Apply(ini);
  UseTestServer(silent, gateway.mainRouter);
  // The time comes from this object instead of the system clock, so the limit is reached without
  // waiting two minutes. It is declared before the override and therefore outlives it.
  SteppingTicks ticks(20000);
  TickSourceOverride useTicks(ticks);
  gateway.CheckDomainBlockListServices();
  EXPECT_EQ(CountLines("Warning: Timeout in config validation"), 2u);
  // The first group was asked and got its result line. The last one and the domain group get none,
  // because a group that was not tested must not be reported as not responding.
  EXPECT_EQ(CountLines("SLS zone0.test is not responding"), 1u);
  EXPECT_EQ(CountLines("SLS zone19.test is not responding"), 0u);
  EXPECT_EQ(CountLines("SLS dom.test is not responding"), 0u);
  EXPECT_TRUE(gateway.zoneTables[kSlsIpGroups].IsEmpty());
  EXPECT_TRUE(gateway.zoneTables[kSlsDomainGroups].IsEmpty());
  EXPECT_EQ(gateway.startupWarning.load(), 1);
}

TEST_F(DnsSelfTest, DnsServerTriesAndPause) {
  // servers is the list before the test and wantServers the one after it, both separated by
  // blanks, so a case shows whether the test dropped a server.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* servers;
    std::vector<std::string> wantLines;
    const char* wantServers;
    uint32_t wantPauseMs; // at least
    int wantWarned;
  };

  const std::vector<std::string> names = {"DNSCheckHost=host.test", "DNSCheckMXName1=mx1.test",
                                          "DNSCheckMXName2=mx2.test"};
  // The shared names go in front and the case's own settings after them. more is taken by value,
  // so names itself stays unchanged.
  const auto with = [&names](std::vector<std::string> more) {
    more.insert(more.begin(), names.begin(), names.end());
    return more;
  };
  const Case cases[] = {
      {"one working server", names, "127.0.0.1", {}, "127.0.0.1", 0, 0},
      {"second server unreachable, two tries",
       with({"CheckDNSTry=2", "CheckDNSDelay=20"}),
       "127.0.0.1 127.0.0.2",
       {"Warning: DNS problem; unable to connect to 127.0.0.2",
        "Retry DNS query in a few seconds...",
        "Warning: DNS problem; unable to connect to 127.0.0.2", "Using DNS server 127.0.0.1"},
       "127.0.0.1",
       20000,
       1},
      {"one try: no retry and no pause",
       with({"CheckDNSTry=1", "CheckDNSDelay=20"}),
       "127.0.0.1 127.0.0.2",
       {"Warning: DNS problem; unable to connect to 127.0.0.2"},
       "127.0.0.1",
       0,
       1},
      {"no working server keeps the whole list",
       with({"CheckDNSTry=1"}),
       "127.0.0.2",
       {"Warning: DNS problem; unable to connect to 127.0.0.2"},
       "127.0.0.2",
       0,
       1},
      {"an unknown test host",
       {"DNSCheckHost=nohost.test", "CheckDNSTry=1"},
       "127.0.0.1",
       {"DNS test skipped: the setting DNSCheckMXName1 is empty",
        "DNS test skipped: the setting DNSCheckMXName2 is empty",
        "Warning: DNS problem; unable to resolve nohost.test using 127.0.0.1"},
       "127.0.0.1",
       0,
       1},
      {"the first MX name fails: the server is dropped",
       {"DNSCheckHost=host.test", "DNSCheckMXName1=nomx.test", "DNSCheckMXName2=mx2.test",
        "CheckDNSTry=1"},
       "127.0.0.1",
       {"Warning: DNS problem; unable to resolve MX for nomx.test using 127.0.0.1"},
       "127.0.0.1",
       0,
       1},
      {"the second MX name fails: the server still counts",
       {"DNSCheckHost=host.test", "DNSCheckMXName1=mx1.test", "DNSCheckMXName2=nomx.test",
        "CheckDNSTry=2", "CheckDNSDelay=20"},
       "127.0.0.1",
       {"Warning: DNS problem; unable to resolve MX for nomx.test using 127.0.0.1"},
       "127.0.0.1",
       0,
       1},
      {"a blank test host skips the test",
       {"CheckDNSTry=2"},
       "127.0.0.2",
       {"DNS test skipped: the setting DNSCheckHost is empty"},
       "127.0.0.2",
       0,
       0},
      {"DNSCheck off", with({"DNSCheck=0"}), "127.0.0.2", {}, "127.0.0.2", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SharedString text;
    ASSERT_EQ(gateway.mainRouter.ConfigureDnsServers(c.servers, text), kDnsServersConfigured);
    // Over TCP a server that is not there refuses the connection.
    gateway.mainRouter.SetUseUdp(false);
    // Starting at 1000 means the time spent is Now() - 1000. CheckDNSDelay=20 has to show up there
    // as at least 20000 ms.
    ManualTicks ticks(1000);
    TickSourceOverride useTicks(ticks);
    const size_t before = sink_.Lines().size();
    int32_t warned = 0;
    CheckDnsResolution(gateway, warned);
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
              c.wantLines);
    EXPECT_STREQ(gateway.mainRouter.ServersText().CStr(), c.wantServers);
    EXPECT_GE(ticks.Now() - 1000, c.wantPauseMs);
    // Without an expected pause the ticks may still move a little, but by less than one 20-second
    // delay.
    if (c.wantPauseMs == 0) {
      EXPECT_LT(ticks.Now() - 1000, 20000u);
    }
    EXPECT_EQ(warned, c.wantWarned);
    EXPECT_EQ(gateway.startupWarning.load(), c.wantWarned);
  }
}

TEST_F(DnsSelfTest, OwnMxListOfTheInboundDomains) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* before; // an entry present before the check, "" for none
    std::vector<std::string> wantEntries;
    std::vector<std::string> wantLines;
    int wantWarned;
  };

  // InboundBlockSLS=1 is there because the list is left alone unless an inbound check uses it, as
  // the fourth case shows. The public pass is switched off so that only the server set by Prepare
  // is asked.
  const std::vector<std::string> base = {"InboundBlockSLS=1", "CheckDNSQueryMXPublicNS=0"};
  const auto with = [&base](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  const Case cases[] = {
      {"the exchangers of every inbound domain",
       with({"ExchInboundDomain=in.test", "ExchInboundDomain=in2.test", "VerboseDomainMX=1"}),
       "203.0.113.5",
       {"192.0.2.25", "2001:db8:0:0:0:0:0:25"},
       {"Determined MX 192.0.2.25", "Determined MX 2001:db8:0:0:0:0:0:25"},
       0},
      {"a failed lookup keeps the previous entries",
       with({"ExchInboundDomain=in.test", "ExchInboundDomain=missing.test"}),
       "203.0.113.5",
       {"192.0.2.25", "203.0.113.5"},
       {"Warning: DNS problem; unable to resolve MX for inbound domain missing.test"},
       1},
      {"CheckDNSQueryMX off leaves the InboundDomainMX networks",
       with({"ExchInboundDomain=in.test", "CheckDNSQueryMX=0", "InboundDomainMX=198.51.100.0/24"}),
       "203.0.113.5",
       {"198.51.100.0/24"},
       {},
       0},
      {"no inbound check that uses the list",
       {"ExchInboundDomain=in.test"},
       "203.0.113.5",
       {"203.0.113.5"},
       {},
       0},
      {"the public pass through the configured server",
       {"InboundBlockSLS=1", "ExchInboundDomain=in.test", "CheckDNSQueryMXPublicNSIP=127.0.0.1"},
       "",
       {"192.0.2.25"},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // Added after Prepare, so that applying the configuration cannot remove it before the check
    // sees it.
    if (c.before[0] != '\0') {
      AddNetwork(gateway.internalNetworks, c.before);
    }
    const size_t before = sink_.Lines().size();
    int32_t warned = 0;
    CheckInboundDomainMx(gateway, warned);
    std::vector<std::string> entries;
    for (uint32_t i = 1; i <= gateway.internalNetworks.Count(); ++i) {
      entries.emplace_back(gateway.internalNetworks.At(i)->FormatWithPrefix().CStr());
    }
    EXPECT_EQ(entries, c.wantEntries);
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()),
              c.wantLines);
    EXPECT_EQ(warned, c.wantWarned);
  }
}

// The start-up validation runs the DNS server test, the own-MX check, the zone-group tests and
// the country and SenderBase service tests.
TEST_F(DnsSelfTest, StartUpValidationRunsTheTests) {
  ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasq(Records()));
  GatewayServer& gateway =
      Build({"OutboundSMTPSendTyp=0", "SmartHost=127.0.0.1", "NameServer=127.0.0.1",
             "ExchHost=127.0.0.1", "ExchInboundDomain=in.test", "Postmaster=postmaster@example.com",
             "SMTPMainMachineName=mx.example.com", "InboundBlockSLS=1", "SLS=good.test",
             "SLS=nowhere.test", "DNSCheckHost=host.test", "DNSCheckMXName1=mx1.test",
             "DNSCheckMXName2=mx2.test", "CheckDNSQueryMXPublicNS=0", "InboundBlockCTYCountry=cn",
             "InboundBlockCTYZone=nowhere.test", "InboundBlockSEBA=1"});
  gateway.ResolveMachineName();
  // Has to stand between Build, which supplies the router, and ValidateConfig, which sends the
  // queries.
  UseTestServer(server_, gateway.mainRouter);
  // Validation succeeds although three services fail below: a failed self-test sets startupWarning
  // and does not refuse the configuration.
  ASSERT_TRUE(gateway.ValidateConfig());
  EXPECT_EQ(CountLines("Country Service (CTY) is not responding"), 1u);
  EXPECT_EQ(CountLines("Senderbase is not responding"), 1u);
  EXPECT_EQ(Groups(gateway.zoneTables[kSlsIpGroups]), std::vector<std::string>{"good.test"});
  ASSERT_EQ(gateway.internalNetworks.Count(), 1u);
  EXPECT_STREQ(gateway.internalNetworks.At(1)->FormatWithPrefix().CStr(), "192.0.2.25");
  EXPECT_EQ(CountLines("SLS nowhere.test is not responding"), 1u);
  EXPECT_EQ(gateway.startupWarning.load(), 1);
}

// Checks in several threads while the groups are tested again: a check waits for the test and
// then sees the whole new list, never a part of it.
class BlockListConcurrency : public DnsSelfTest {};

TEST_F(BlockListConcurrency, ChecksWhileTheGroupsAreTestedAgain) {
  ASSERT_NO_FATAL_FAILURE(
      server_.StartDnsmasq({ZoneListing("127.0.0.2", "zone-a.test", "127.0.0.2"),
                            ZoneListing("192.0.2.7", "zone-a.test", "127.0.0.2")}));
  // With the cache off each check has to go through the zone table; a cached answer would hide a
  // half-built list.
  GatewayServer& gateway =
      Prepare({"InboundBlockSLS=1", "SLS=zone-a.test", "InboundSLSCache=0", "VerboseSLS=1"});
  gateway.CheckDomainBlockListServices();
  ASSERT_EQ(gateway.zoneTables[kSlsIpGroups].Count(), 1u);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it; gateway and wrong are shared and outlive the
    // threads, which are joined below.
    threads.emplace_back([&gateway, &wrong, t] {
      for (int i = 0; i < 20; ++i) {
        // Neighbouring threads ask for opposite kinds in the same step: for i = 0, thread 0 takes
        // the listed address and thread 1 the other.
        const bool listedAddress = (i + t) % 2 == 0;
        HostAddresses host;
        host.SetAddress(Address(listedAddress ? "192.0.2.7" : "192.0.2.10"));
        SharedString info;
        if (CheckIpOnBlockLists(gateway, host, static_cast<uint32_t>(t + 1), info) !=
            listedAddress) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (int round = 0; round < 5; ++round) {
    gateway.CheckDomainBlockListServices();
  }
  // wrong has its final value only after all joins. A std::thread destroyed while still joinable
  // would end the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  // Five more runs still leave one group, so a new test replaces the list and does not append to
  // it.
  EXPECT_EQ(gateway.zoneTables[kSlsIpGroups].Count(), 1u);
}

} // namespace
} // namespace brask
