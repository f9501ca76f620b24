// The resolver client: what it reads out of answers, then real exchanges on loopback with
// dnsmasq (MX order, delivery entries, loopback and own exchangers, TXT over 512 bytes, PTR,
// CNAME, TLSA) and with a scripted dnspython server (RCODEs with and without TC, wrong IDs, short
// and long answers, CNAME hops, a silent first server).
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/dns_answer_cache.h"
#include "net/dns_question_scope.h"
#include "net/dns_resolver.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/net/dns_test_servers.h"
#include "tests/net/dns_test_util.h"

namespace brask {
namespace {

// Arrays in this code count from 1, so loops run from 1 to Count() inclusive and At(0) is not
// used. An empty array gives an empty text, which is what the cases below expect for "no address".
std::string Addresses(const IpAddressArray& addresses) {
  std::string text;
  for (uint32_t i = 1; i <= addresses.Count(); ++i) {
    text += (i > 1 ? " " : "") + Str(addresses.At(i)->ToText());
  }
  return text;
}

// "name [address] pref ttl" per entry, joined by "; ".
std::string Entries(const HostAddressesArray& hosts, const IntArray& preferences,
                    const IntArray& ttls) {
  // The three arrays run in parallel: entry i of the hosts belongs to entry i of the preferences
  // and the TTLs. The loop is bounded by the hosts alone, so the other two must be at least as
  // long.
  std::string text;
  for (uint32_t i = 1; i <= hosts.Count(); ++i) {
    text += (i > 1 ? "; " : "") + Str(hosts.At(i)->name) + " [" +
            Addresses(hosts.At(i)->addresses) + "] " + std::to_string(*preferences.At(i)) + " " +
            std::to_string(*ttls.At(i));
  }
  return text;
}

// Builds one answer record by hand, so that the parsing functions can be tested without a server.
// The TTL is fixed at 300, which is why the MX entries expected further down end in 300. For an MX
// record, text1 carries the exchanger and value1 the preference.
DnsRecord Record(const char* owner, int32_t type, const char* text1 = "",
                 uint32_t ipv4 = kIpv4Unset, int32_t value1 = 0) {
  DnsRecord record;
  record.ownerName = owner;
  record.type = type;
  record.text1 = text1;
  record.ipv4 = ipv4;
  record.value1 = value1;
  record.ttl = 300;
  return record;
}

TEST(DnsAnswers, AddressesThroughCnames) {
  // c0 -> c1 -> ... -> c15, where only c15 has an address.
  DnsAnswerList chain;
  // Fifteen CNAME records, c0 to c14 as owners, so reaching c15 from c0 takes 15 links and from c1
  // takes 14. The limit lies between these two.
  for (int i = 0; i < 15; ++i) {
    const std::string owner = "c" + std::to_string(i);
    const std::string target = "c" + std::to_string(i + 1);
    chain.Append(Record(owner.c_str(), kDnsTypeCname, target.c_str()));
  }
  chain.Append(Record("c15", kDnsTypeA, "", 0xC0000201));
  DnsAnswerList mixed;
  mixed.Append(Record("Host.Example", kDnsTypeA, "", 0xC0000201));
  mixed.Append(Record("host.example", kDnsTypeA, "", 0xC0000201));
  mixed.Append(Record("host.example.", kDnsTypeA, "", 0xC0000202));
  mixed.Append(Record("host.example", kDnsTypeCname, "gone.example"));

  struct Case {
    const char* label;
    const DnsAnswerList& records;
    const char* name;
    bool wantFound;
    const char* wantAddresses;
    const char* wantTargets;
  };

  // A chain that is resolved leaves no targets behind, as the first case shows. When the links run
  // out, the targets come back deepest first, from c15 up to c1.
  const Case cases[] = {
      {"14 links are followed", chain, "c1", true, "192.0.2.1", ""},
      {"15 links are too many: every target met is listed", chain, "c0", false, "",
       "c15 c14 c13 c12 c11 c10 c9 c8 c7 c6 c5 c4 c3 c2 c1"},
      {"case ignored, duplicates once, other lengths apart", mixed, "HOST.example", true,
       "192.0.2.1", "gone.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddressArray addresses;
    StringArray targets;
    // The counter goes into the call as an argument, so it starts at zero again for every case and
    // no case sees what an earlier one left in it.
    int32_t counter = 0;
    EXPECT_EQ(DnsAddressesFromAnswers(c.records, true, c.name, addresses, targets, counter),
              c.wantFound);
    EXPECT_EQ(Addresses(addresses), c.wantAddresses);
    std::string targetText;
    for (uint32_t i = 1; i <= targets.Count(); ++i) {
      targetText += (i > 1 ? " " : "") + Str(*targets.At(i));
    }
    EXPECT_EQ(targetText, c.wantTargets);
  }
}

// DnsChainAddresses takes the number of links it may follow and gives back how many are left. When
// the answer stops at a name it holds no records for, it also names the question to ask next.
TEST(DnsAnswers, ChainAddressesWithinLinks) {
  DnsAnswerList chain; // c0 -> c1 -> ... -> c15, where only c15 has an (IPv4) address
  for (int i = 0; i < 15; ++i) {
    const std::string owner = "c" + std::to_string(i);
    const std::string target = "c" + std::to_string(i + 1);
    chain.Append(Record(owner.c_str(), kDnsTypeCname, target.c_str()));
  }
  chain.Append(Record("c15", kDnsTypeA, "", 0xC0000201));
  DnsAnswerList open; // x -> y, and nothing about y
  open.Append(Record("x", kDnsTypeCname, "y"));
  DnsAnswerList loop; // a -> b -> a
  loop.Append(Record("a", kDnsTypeCname, "b"));
  loop.Append(Record("b", kDnsTypeCname, "a"));
  DnsAnswerList twice; // two CNAMEs of one owner: the first counts
  twice.Append(Record("m", kDnsTypeCname, "first"));
  twice.Append(Record("m", kDnsTypeCname, "second"));
  twice.Append(Record("second", kDnsTypeA, "", 0xC0000202));

  struct Case {
    const char* label;
    const DnsAnswerList& records;
    uint8_t type;
    const char* name;
    uint32_t links;
    bool wantFound;
    const char* wantAddresses;
    const char* wantAskNext;
    uint32_t wantLinksLeft;
  };

  // From c12 the links c13, c14 and c15 use up all three, leaving 0. Asking for AAAA from c0 uses
  // 15 of 20, leaving 5, and asks nothing next because c15 does have a record, only of another
  // type. With x the one link to y leaves 2 of 3. In the loop a, b, a, b the links run out after
  // three steps.
  const Case cases[] = {
      {"three links reach the address", chain, kDnsTypeA, "c12", 3, true, "192.0.2.1", "", 0},
      {"a fourth link is not followed", chain, kDnsTypeA, "c11", 3, false, "", "", 0},
      {"fifteen links with three allowed", chain, kDnsTypeA, "c0", 3, false, "", "", 0},
      {"no record of the type at the end", chain, kDnsTypeAaaa, "c0", 20, false, "", "", 5},
      {"a target the answer says nothing of is asked next", open, kDnsTypeA, "x", 3, false, "", "y",
       2},
      {"the name itself without records asks nothing", open, kDnsTypeA, "y", 3, false, "", "", 3},
      {"a loop ends with the links", loop, kDnsTypeA, "a", 3, false, "", "", 0},
      {"the first CNAME of an owner counts", twice, kDnsTypeA, "m", 3, false, "", "first", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddressArray addresses;
    SharedString askNext;
    // Used both ways: the allowed links go in and the unused ones come out, so the limit has to be
    // copied from the case first.
    uint32_t linksLeft = c.links;
    EXPECT_EQ(DnsChainAddresses(c.records, c.type, c.name, linksLeft, addresses, askNext),
              c.wantFound);
    EXPECT_EQ(Addresses(addresses), c.wantAddresses);
    EXPECT_EQ(Str(askNext), c.wantAskNext);
    EXPECT_EQ(linksLeft, c.wantLinksLeft);
  }
}

// The result is ordered by rising preference, whatever the order in the answer. Among equal
// preferences the later record comes first here: a.example and then c.example, both 10, come out
// as c, a.
TEST(DnsAnswers, MxExchangersByPreference) {
  DnsAnswerList records;
  records.Append(Record("d.example", kDnsTypeMx, "a.example", kIpv4Unset, 10));
  records.Append(Record("d.example", kDnsTypeMx, "c.example", kIpv4Unset, 10));
  // A blank exchanger is dropped. With preference 1 it would otherwise head the list.
  records.Append(Record("d.example", kDnsTypeMx, "  ", kIpv4Unset, 1));
  records.Append(Record("d.example", kDnsTypeMx, "b.example", kIpv4Unset, 5));
  // An exchanger written as an address literal gets that address without any A record for it.
  records.Append(Record("d.example", kDnsTypeMx, "192.0.2.77", kIpv4Unset, 20));
  records.Append(Record("d.example", kDnsTypeMx, "C.EXAMPLE", kIpv4Unset, 40));
  // An address record that came along in the same answer is attached to the exchangers it names.
  // The ones without such a record keep an empty address list.
  records.Append(Record("c.example", kDnsTypeA, "", 0xC0000203));
  HostAddressesArray exchangers;
  IntArray preferences;
  IntArray ttls;
  ASSERT_TRUE(DnsMxFromAnswers(records, exchangers, preferences, ttls));
  EXPECT_EQ(Entries(exchangers, preferences, ttls),
            "b.example [] 5 300; c.example [192.0.2.3] 10 300; a.example [] 10 300; "
            "192.0.2.77 [192.0.2.77] 20 300; C.EXAMPLE [192.0.2.3] 40 300");
  // An answer without MX records gives false and also empties the output, which still held the
  // five entries from the call above.
  DnsAnswerList none;
  none.Append(Record("d.example", kDnsTypeA, "", 0xC0000203));
  EXPECT_FALSE(DnsMxFromAnswers(none, exchangers, preferences, ttls));
  EXPECT_EQ(exchangers.Count(), 0u);
}

TEST(DnsAnswers, TlsaTextsAndQueryName) {
  DnsAnswerList records;
  // The TLSA text is a fixed "2A", then value2, value3 and value4 as two hex digits each, then
  // text1 unchanged: 3, 1, 1 and ABCD give 2A030101ABCD.
  DnsRecord tlsa = Record("_25._tcp.mx", kDnsTypeTlsa, "ABCD");
  tlsa.value2 = 3;
  tlsa.value3 = 1;
  tlsa.value4 = 1;
  // A CNAME standing before the TLSA record must not produce a text of its own, hence the count of
  // one below.
  records.Append(Record("_25._tcp.mx", kDnsTypeCname, "x"));
  records.Append(tlsa);
  StringArray texts;
  ASSERT_TRUE(DnsTlsaTexts(records, true, texts));
  ASSERT_EQ(texts.Count(), 1u);
  EXPECT_EQ(Str(*texts.At(1)), "2A030101ABCD");
  // The query name is built from the port and the host name of the endpoint: 25 and mx.example
  // give _25._tcp.mx.example.
  const NetEndpoint endpoint(HostAddresses::FromName("mx.example"), 25, 2, 0);
  EXPECT_EQ(Str(TlsaQueryName(endpoint)), "_25._tcp.mx.example");
}

// A loopback DNS server in the server list, the run flag set and the network started.
class ResolverTest : public ::testing::Test {
protected:
  // The run flag and the network come first, before a derived fixture starts its server or a test
  // uses the socket. Derived fixtures therefore call this at the top of their own SetUp.
  void SetUp() override {
    SetRunning(true);
    NetworkStartup();
    ASSERT_EQ(NetworkStartupError(), 0);
  }

  // The server port is a setting of the whole process and outlives the fixture. It goes back to 53
  // so that a later test does not ask the port of a server that has gone.
  void TearDown() override { SetDnsServerPort(53); }

  // Static, so that the thread bodies in the concurrency test can call it without capturing the
  // fixture. The list keeps the order of the names, and that order matters where a silent server
  // comes first.
  static HostAddressesArray Servers(const std::vector<std::string>& names) {
    HostAddressesArray servers;
    for (const std::string& name : names) {
      servers.Append(HostAddresses::FromName(name.c_str()));
    }
    return servers;
  }

  Socket socket_;
  uint64_t options_ = kDnsOptionUdp;
};

// Used twice in one TXT record, which makes 600 characters of text. That is more than the 512
// bytes of a plain DNS answer over UDP.
const std::string kBigHalf(300, 'x');

class DnsmasqResolverTest : public ResolverTest {
protected:
  // One dnsmasq serves all tests of a suite, which only read from it, so it is started once rather
  // than per test. A fixture derived from this one is a suite of its own to GoogleTest and runs
  // this again with a fresh server.
  static void SetUpTestSuite() {
    server_ = new DnsTestServer;
    server_->StartDnsmasq({
        // dnsmasq answers with the records of a name in the reverse order of its options: these
        // reach the client as 10 a, 10 c, 5 b.
        "--mx-host=mx.test,b.mx.test,5",
        "--mx-host=mx.test,c.mx.test,10",
        "--mx-host=mx.test,a.mx.test,10",
        "--host-record=a.mx.test,192.0.2.1",
        "--host-record=b.mx.test,192.0.2.2,2001:db8::2",
        "--host-record=c.mx.test,192.0.2.3",
        "--mx-host=loop.test,lo.loop.test,10",
        "--host-record=lo.loop.test,127.0.0.1",
        "--mx-host=laterloop.test,a.mx.test,10",
        "--mx-host=laterloop.test,lo.loop.test,20",
        "--mx-host=laterloop.test,c.mx.test,30",
        "--mx-host=ghost.test,nowhere.test,10",
        "--host-record=nomx.test,192.0.2.50",
        "--txt-record=big.test," + kBigHalf + "," + kBigHalf,
        "--txt-record=spf.test,v=spf1 -all",
        "--ptr-record=1.2.0.192.in-addr.arpa,a.mx.test",
        "--cname=alias.test,a.mx.test",
        "--dns-rr=_25._tcp.a.mx.test,52,030101000102030405060708090A0B0C0D0E0F101112131415161718"
        "191A1B1C1D1E1F",
    });
  }

  // The pointer goes back to null because the static member is shared with the derived fixture,
  // whose suite sets it anew.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The port is checked before it is set: without a usable one every lookup would fail for a
  // reason that has nothing to do with the resolver.
  void SetUp() override {
    ResolverTest::SetUp();
    ASSERT_GT(server_->Port(), 0);
    SetDnsServerPort(server_->Port());
  }

  static DnsTestServer* server_;
  // The list holds addresses without a port. The port comes from SetDnsServerPort, so all servers
  // of a list share it.
  HostAddressesArray servers_ = Servers({"127.0.0.1"});
};

DnsTestServer* DnsmasqResolverTest::server_ = nullptr;

TEST_F(DnsmasqResolverTest, DeliveryEntries) {
  IpAddressArray ownC;
  ownC.Append(IpAddress::FromIpv4(0xC0000203));
  IpAddressArray ownB;
  ownB.Append(IpAddress::FromIpv4(0xC0000202));
  const IpAddressArray none;
  // b.mx.test has an address of both families, and a delivery entry holds one address. It
  // therefore gives two entries where IPv6 sockets are available and one where they are not.
  const bool ipv6 = (NetworkFlags() & kNetIpv6Sockets) != 0;
  const std::string b = ipv6 ? "b.mx.test [192.0.2.2] 5 0; b.mx.test [2001:db8:0:0:0:0:0:2] 5 0"
                             : "b.mx.test [192.0.2.2] 5 0";

  struct Case {
    const char* label;
    const char* domain;
    bool implicitMx;
    const IpAddressArray& own;
    int wantStatus;
    std::string wantEntries;
  };

  const Case cases[] = {
      {"10 a, 10 c, 5 b give b, c, a", "mx.test", false, none, 0,
       b + "; c.mx.test [192.0.2.3] 10 0; a.mx.test [192.0.2.1] 10 0"},
      {"an own address of the second exchanger cuts the list", "mx.test", false, ownC, 0, b},
      {"the first address own gives that entry alone", "mx.test", false, ownB, 0,
       "b.mx.test [192.0.2.2] 5 0"},
      {"preferred exchanger on loopback", "loop.test", false, none, kStatusMxLocalhost, ""},
      {"a later loopback exchanger is skipped", "laterloop.test", false, none, 0,
       "a.mx.test [192.0.2.1] 10 0; c.mx.test [192.0.2.3] 30 0"},
      {"an exchanger that does not resolve", "ghost.test", false, none, 0,
       "nowhere.test [255.255.255.255] 10 0"},
      {"implicit MX", "nomx.test", true, none, 0, "nomx.test [192.0.2.50] 10 0"},
      {"no MX without the implicit rule", "nomx.test", false, none, kStatusDnsMailHostName, ""},
      {"a domain without a dot", "nodot", false, none, kStatusDnsNxDomain, ""},
      {"a domain without a dot, implicit, unknown", "nodot", true, none, kStatusDnsNxDomain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostAddressesArray hosts;
    IntArray preferences;
    IntArray ttls;
    // Status and entries are both checked, because several cases return 0 and differ only in the
    // list. The output arrays are new for each case.
    EXPECT_EQ(DnsResolveMxTargets(socket_, servers_, c.domain, c.implicitMx, hosts, preferences,
                                  ttls, c.own, options_),
              c.wantStatus);
    EXPECT_EQ(Entries(hosts, preferences, ttls), c.wantEntries);
  }
}

TEST_F(DnsmasqResolverTest, OwnExchangersAndCollectedAddresses) {
  IpAddressArray own;
  own.Append(IpAddress::FromIpv4(0xC0000201));
  const IpAddressArray none;
  EXPECT_EQ(DnsCheckMxIsOwn(socket_, servers_, "mx.test", own, options_), 0);
  EXPECT_EQ(DnsCheckMxIsOwn(socket_, servers_, "mx.test", none, options_), kStatusRelayDenied);
  // nomx.test has an address but no MX record. This check does not fall back to the address and
  // reports the missing mail host instead.
  EXPECT_EQ(DnsCheckMxIsOwn(socket_, servers_, "nomx.test", own, options_), kStatusDnsMailHostName);
  IpAddressArray collected;
  // The list already holds c's address before the call. It must be kept and not added a second
  // time when the lookup meets it again.
  collected.Append(IpAddress::FromIpv4(0xC0000203));
  ASSERT_EQ(DnsCollectMxAddresses(socket_, servers_, "mx.test", collected, options_), 0);
  // Each address once, whatever order the answer gave them in.
  std::vector<std::string> got;
  for (uint32_t i = 1; i <= collected.Count(); ++i) {
    got.push_back(Str(collected.At(i)->ToText()));
  }
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {"192.0.2.1", "192.0.2.2", "192.0.2.3"};
  // Both lists are compared in text order. "2001:..." sorts behind "192...." because 2 follows 1,
  // so appending it keeps the expected list sorted.
  if ((NetworkFlags() & kNetIpv6Sockets) != 0) {
    want.push_back("2001:db8:0:0:0:0:0:2");
  }
  EXPECT_EQ(got, want);
}

// Lookups in several threads at once, each with its own Socket.
class DnsmasqResolverConcurrency : public DnsmasqResolverTest {};

// Four threads run 20 rounds each, 80 rounds in all, and a round does one MX lookup and one large
// TXT lookup. Sockets, server lists and results are local to the thread; the failure counter is
// the one object they share in this test, so it is atomic.
TEST_F(DnsmasqResolverConcurrency, ParallelLookups) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      Socket socket;
      HostAddressesArray servers = Servers({"127.0.0.1"});
      for (int i = 0; i < 20; ++i) {
        uint64_t options = kDnsOptionUdp;
        HostAddressesArray hosts;
        IntArray preferences;
        IntArray ttls;
        const IpAddressArray own;
        StringArray texts;
        // The order of the conditions matters: the first host is read only after the lookup
        // returned 0, since a failed one may leave no entry to read.
        if (DnsResolveMxTargets(socket, servers, "mx.test", false, hosts, preferences, ttls, own,
                                options) != 0 ||
            Str(hosts.At(1)->name) != "b.mx.test" ||
            DnsResolveTxt(socket, servers, "big.test", texts, options) != 0) {
          ++failures;
        }
      }
    });
  }
  // All threads are joined before the counter is read, and before it goes out of scope, as the
  // threads hold a reference to it.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

// The scripted server with its query log.
class ScriptedResolverTest : public ResolverTest {
protected:
  void SetUp() override {
    ResolverTest::SetUp();
    // mkdtemp writes the final name over the X characters in place, so this has to be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/brask-dns-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // With false the server answers; the silent server in a later test is started with true. Both
    // write the questions they get to the log given here.
    server_.StartScripted(folder_ + "/queries.log", false);
    SetDnsServerPort(server_.Port());
  }

  void TearDown() override {
    // The server is stopped before its log is removed. The log has to go before rmdir, which
    // removes only an empty folder, so a test that puts another log there must delete it itself.
    server_.Stop();
    std::remove((folder_ + "/queries.log").c_str());
    rmdir(folder_.c_str());
    ResolverTest::TearDown();
  }

  // Returns the whole log up to now. Tests that make several queries note its length first and
  // compare just the part added after it.
  std::string QueryLog() {
    std::ifstream in(folder_ + "/queries.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  DnsTestServer server_;
  HostAddressesArray servers_ = Servers({"127.0.0.1"});
};

TEST_F(ScriptedResolverTest, QueryOutcomes) {
  struct Case {
    const char* label;
    const char* name;
    uint8_t type;
    int wantStatus;
    uint32_t wantRecords;
    const char* wantLog;
  };

  // The log column shows the transport as well as the status: a truncated answer leads to one more
  // question over TCP, while a plain RCODE or a wrong ID is final after one question. With RCODE 9
  // and TC the status after TCP is "answer short", but RCODE 3 with TC stays a name error. The 12
  // bytes of a bare header are fewer than the query, which also carries the question.
  const Case cases[] = {
      {"format error", "rcode1.x", kDnsTypeA, kStatusDnsFormatError, 0, "udp rcode1.x. A\n"},
      {"server failure", "rcode2.x", kDnsTypeA, kStatusDnsServerFailure, 0, "udp rcode2.x. A\n"},
      {"name error", "rcode3.x", kDnsTypeA, kStatusDnsNameError, 0, "udp rcode3.x. A\n"},
      {"not implemented", "rcode4.x", kDnsTypeA, kStatusDnsNotImplemented, 0, "udp rcode4.x. A\n"},
      {"refused", "rcode5.x", kDnsTypeA, kStatusDnsRefused, 0, "udp rcode5.x. A\n"},
      {"RCODE 9", "rcode9.x", kDnsTypeA, kStatusDnsUnknownError, 0, "udp rcode9.x. A\n"},
      {"RCODE 9 with TC, asked again over TCP", "rcode9tc.x", kDnsTypeA, kStatusDnsAnswerShort, 0,
       "udp rcode9tc.x. A\ntcp rcode9tc.x. A\n"},
      {"RCODE 3 with TC", "rcode3tc.x", kDnsTypeA, kStatusDnsNameError, 0,
       "udp rcode3tc.x. A\ntcp rcode3tc.x. A\n"},
      {"wrong ID", "wrongid.x", kDnsTypeA, kStatusDnsUnknownError, 0, "udp wrongid.x. A\n"},
      {"a bare header is shorter than the query", "short.x", kDnsTypeA, kStatusDnsAnswerShort, 0,
       "udp short.x. A\n"},
      {"a truncated answer is asked for whole over TCP", "tc.x", kDnsTypeTxt, 0, 1,
       "udp tc.x. TXT\ntcp tc.x. TXT\n"},
      {"5000 bytes do not fit the UDP buffer", "big.x", kDnsTypeTxt, 0, 20,
       "udp big.x. TXT\ntcp big.x. TXT\n"},
      {"no records", "rcode0.x", kDnsTypeA, kStatusDnsNoRecords, 0, "udp rcode0.x. A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The server log grows through all cases, so the text before the query is kept and cut off the
    // front afterwards.
    const std::string before = QueryLog();
    DnsAnswerList records;
    int32_t aa = -1;
    int32_t ad = -1;
    EXPECT_EQ(DnsQuery(socket_, *servers_.At(1), c.name, c.type, records, aa, ad, 0, options_),
              c.wantStatus);
    EXPECT_EQ(records.Count(), c.wantRecords);
    EXPECT_EQ(QueryLog().substr(before.size()), c.wantLog);
  }
  // The table checks just the record count for tc.x. This asks again to see that the text is the
  // one from the whole answer over TCP.
  DnsAnswerList records;
  int32_t aa = 0;
  int32_t ad = 0;
  ASSERT_EQ(DnsQuery(socket_, *servers_.At(1), "tc.x", kDnsTypeTxt, records, aa, ad, 0, options_),
            0);
  EXPECT_EQ(Str(records.At(1)->text1), "whole answer");
  // A blank server name and a blank domain are refused with a status of their own, different from
  // the statuses for what a server answers.
  EXPECT_EQ(DnsQuery(socket_, HostAddresses::FromName("  "), "tc.x", kDnsTypeTxt, records, aa, ad,
                     0, options_),
            kStatusInvalidNameServer);
  EXPECT_EQ(DnsQuery(socket_, *servers_.At(1), " ", kDnsTypeTxt, records, aa, ad, 0, options_),
            kStatusInvalidDomain);
}

TEST_F(ScriptedResolverTest, TlsaFollowsTenCnameHops) {
  StringArray texts;
  // The chain has no end, yet the lookup returns 0 with no texts once its links are used up. A
  // caller has to look at the count as well as the status.
  EXPECT_EQ(DnsResolveTlsa(socket_, servers_, "hop0.x", texts, options_), 0);
  EXPECT_EQ(texts.Count(), 0u);
  std::string hops;
  // From hop0 to hop10 inclusive there are eleven questions: the first name and ten links after
  // it.
  for (int i = 0; i <= 10; ++i) {
    hops += "udp hop" + std::to_string(i) + ".x. TLSA\n";
  }
  // This compares the whole log, so it must stand before the next lookup adds its lines.
  EXPECT_EQ(QueryLog(), hops);
  ASSERT_EQ(DnsResolveTlsa(socket_, servers_, "tlsa.x", texts, options_), 0);
  ASSERT_EQ(texts.Count(), 1u);
  std::string want = "2A030101";
  // The record data is 32 bytes of AB, each written as two hex digits behind the same prefix as in
  // the TLSA text test.
  for (int i = 0; i < 32; ++i) {
    want += "AB";
  }
  EXPECT_EQ(Str(*texts.At(1)), want);
  EXPECT_EQ(DnsResolveTlsa(socket_, servers_, "nothing.x", texts, options_), kStatusDnsNxDomain);
}

TEST_F(ScriptedResolverTest, ForwardLookupOrderAndCnameOnlyAnswers) {
  // The answer for onlycname.x holds a CNAME and no address, so the lookup has to ask for target.x
  // itself to get 192.0.2.7.
  HostAddresses host = HostAddresses::FromName("onlycname.x");
  ASSERT_EQ(DnsResolveHost(socket_, servers_, host, 1, options_), 0);
  EXPECT_EQ(Addresses(host.addresses), "192.0.2.7");
  const bool ipv6 = (NetworkFlags() & kNetIpv6Sockets) != 0;
  // With IPv6 sockets the first question is ANY. It brings no address, so A and AAAA follow for
  // the same name before the lookup turns to the CNAME target, where ANY is enough. Without IPv6
  // sockets A alone is asked for both names.
  EXPECT_EQ(QueryLog(), ipv6 ? "udp onlycname.x. ANY\nudp onlycname.x. A\nudp onlycname.x. AAAA\n"
                               "udp target.x. ANY\n"
                             : "udp onlycname.x. A\nudp target.x. A\n");
}

// A lookup of one address type asks only that type and follows few CNAME links, one question per
// link when every answer holds one link (hopN.x is a CNAME to hopN+1.x, without end).
TEST_F(ScriptedResolverTest, TypedLookupFollowsFewLinks) {
  struct Case {
    const char* label;
    const char* name;
    uint8_t type;
    uint32_t links;
    int wantStatus;
    const char* wantAddresses;
    uint32_t wantNames;
    const char* wantLog;
  };

  // The number of names asked is one more than the links followed: three links give hop0 to hop3,
  // four names, and no link still asks for hop0. An address literal is taken as it is, with no
  // name asked and an empty log. A name error comes back as "no host" here, unlike the status
  // DnsQuery gives for the same name.
  const Case cases[] = {
      {"an endless chain, three links", "hop0.x", kDnsTypeA, 3, kStatusDnsNoRecords, "", 4,
       "udp hop0.x. A\nudp hop1.x. A\nudp hop2.x. A\nudp hop3.x. A\n"},
      {"no link allowed", "hop0.x", kDnsTypeA, 0, kStatusDnsNoRecords, "", 1, "udp hop0.x. A\n"},
      {"a CNAME alone, its target asked next", "onlycname.x", kDnsTypeA, 3, 0, "192.0.2.7", 2,
       "udp onlycname.x. A\nudp target.x. A\n"},
      {"AAAA only: the target's A record does not count", "onlycname.x", kDnsTypeAaaa, 3,
       kStatusDnsNoRecords, "", 2, "udp onlycname.x. AAAA\nudp target.x. AAAA\n"},
      {"no such name", "rcode3.x", kDnsTypeA, 3, kStatusDnsNoHost, "", 1, "udp rcode3.x. A\n"},
      {"a literal asks nothing", "192.0.2.9", kDnsTypeA, 3, 0, "192.0.2.9", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = QueryLog();
    HostAddresses host = HostAddresses::FromName(c.name);
    DnsAddressLimits limits;
    limits.type = c.type;
    limits.maxLinks = c.links;
    // Preset to a value no case expects, so that the 0 for the literal proves that the call wrote
    // it.
    uint32_t names = 99;
    EXPECT_EQ(DnsResolveHostOfType(socket_, servers_, host, limits, options_, names), c.wantStatus);
    EXPECT_EQ(Addresses(host.addresses), c.wantAddresses);
    EXPECT_EQ(names, c.wantNames);
    EXPECT_EQ(QueryLog().substr(before.size()), c.wantLog);
  }
}

// A question scope sends at most its budget of questions (a repeat over TCP counting), refuses
// the next without sending it, and answers a question asked before without a round trip.
TEST_F(ScriptedResolverTest, QuestionScopeBudgetAndRepeats) {
  const HostAddresses& server = *servers_.At(1);
  DnsAnswerList records;
  int32_t aa = 0;
  int32_t ad = 0;
  {
    // The scope is not passed to DnsQuery; it becomes the current one on construction and takes
    // effect for the queries made while it lives.
    DnsQuestionScope scope(3);
    EXPECT_EQ(DnsQuestionScope::Current(), &scope);
    EXPECT_EQ(DnsQuery(socket_, server, "target.x", kDnsTypeA, records, aa, ad, 0, options_), 0);
    records.Clear();
    // The other spelling is sent as a second question, although DNS itself ignores case. The name
    // error after it is the third and uses up the budget.
    EXPECT_EQ(DnsQuery(socket_, server, "TARGET.x", kDnsTypeA, records, aa, ad, 0, options_), 0);
    EXPECT_EQ(DnsQuery(socket_, server, "rcode3.x", kDnsTypeA, records, aa, ad, 0, options_),
              kStatusDnsNameError);
    // A failed outcome is remembered too: the repeat returns the same status and costs nothing.
    EXPECT_EQ(DnsQuery(socket_, server, "rcode3.x", kDnsTypeA, records, aa, ad, 0, options_),
              kStatusDnsNameError);
    // Cleared so that the one record found afterwards must have come from the remembered answer.
    // The address 0xC0000207 is 192.0.2.7.
    records.Clear();
    EXPECT_EQ(DnsQuery(socket_, server, "target.x", kDnsTypeA, records, aa, ad, 0, options_), 0);
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_EQ(records.At(1)->ipv4, 0xC0000207u);
    EXPECT_EQ(scope.Asked(), 3u);
    EXPECT_FALSE(scope.Refused());
    // This name has not been asked before, so it would be the fourth question of three. The count
    // stays at 3, since a refused question is not counted as asked.
    EXPECT_EQ(DnsQuery(socket_, server, "ttlzero.x", kDnsTypeA, records, aa, ad, 0, options_),
              kStatusDnsTooManyLookups);
    EXPECT_TRUE(scope.Refused());
    EXPECT_EQ(scope.Asked(), 3u);
  }
  EXPECT_EQ(DnsQuestionScope::Current(), nullptr);
  // The name is asked as written: another case is another question.
  EXPECT_EQ(QueryLog(), "udp target.x. A\nudp target.x. A\nudp rcode3.x. A\n");
  {
    // The repeat over TCP after a truncated answer is a question of its own.
    DnsQuestionScope scope(1);
    records.Clear();
    // The question over UDP takes the whole budget of one, so the repeat over TCP is refused. The
    // caller gets the lookup limit as status and not the truncated answer.
    EXPECT_EQ(DnsQuery(socket_, server, "tc.x", kDnsTypeTxt, records, aa, ad, 0, options_),
              kStatusDnsTooManyLookups);
    EXPECT_EQ(scope.Asked(), 1u);
  }
  records.Clear();
  // Outside a scope there is no budget, and the name that was refused above is answered.
  EXPECT_EQ(DnsQuery(socket_, server, "ttlzero.x", kDnsTypeA, records, aa, ad, 0, options_), 0);
}

TEST_F(ScriptedResolverTest, SilentFirstServerIsPassedOver) {
  // A second server on another loopback address and the same port, which never answers.
  DnsTestServer silent;
  // The silent server needs the same port as the answering one, because the resolver has one port
  // setting for all servers. The two are told apart by their loopback addresses.
  silent.StartScripted(folder_ + "/silent.log", true, "127.0.0.2", server_.Port());
  HostAddresses host = HostAddresses::FromName("target.x");
  uint64_t ipv4Only = options_ | kDnsOptionIpv4Only;
  // The silent server is listed first, so the result can only come from moving on to the second
  // after waiting for the first.
  ASSERT_EQ(DnsResolveHost(socket_, Servers({"127.0.0.2", "127.0.0.1"}), host, 1, ipv4Only), 0);
  EXPECT_EQ(Addresses(host.addresses), "192.0.2.7");
  // The silent server writes its log into the fixture's folder, so it is stopped and the log
  // removed here, before TearDown removes the folder.
  silent.Stop();
  std::remove((folder_ + "/silent.log").c_str());
}

// The scripted server behind the answer cache, under a clock that stands still until moved.
class CachedResolverTest : public ScriptedResolverTest {
protected:
  // The clock is set to a fixed time before anything can be stored. A limit above 0 is what
  // switches the cache on.
  void SetUp() override {
    clock_.SetUtc(1800000000, 0, 0);
    ScriptedResolverTest::SetUp();
    SetDnsAnswerCacheLimit(16);
  }

  void TearDown() override {
    // The cache belongs to the process, not to the fixture. A limit of 0 empties it and switches
    // it off, so tests that count questions at the server are not served from it.
    SetDnsAnswerCacheLimit(0);
    ScriptedResolverTest::TearDown();
  }

  // Asks the question and returns the lines it added to the server's query log; statusOut,
  // firstOut (the first record's address or text 1) and adOut describe the outcome.
  std::string Ask(const char* name, uint8_t type, uint8_t bits, int& statusOut,
                  std::string& firstOut, int32_t& adOut) {
    const std::string before = QueryLog();
    DnsAnswerList records;
    int32_t aa = 0;
    // The record list is new for each call, so what ends up in firstOut belongs to this question.
    // For a cached answer the records come from the cache and no log line is added.
    statusOut = DnsQuery(socket_, *servers_.At(1), name, type, records, aa, adOut, bits, options_);
    firstOut.clear();
    if (records.Count() > 0) {
      // An A record is shown by its address, any other type by its first text. The octets are
      // taken from the high byte down: 0xC0000207 gives 192, 0, 2 and 7.
      const DnsRecord& first = *records.At(1);
      const uint32_t v = first.ipv4; // first octet in the high byte
      firstOut = first.type != kDnsTypeA
                     ? Str(first.text1)
                     : std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                           std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    }
    return QueryLog().substr(before.size());
  }

  // The clock is declared before the override that refers to it. Members are destroyed in reverse
  // order, so the override ends while the clock still exists.
  FixedClock clock_;
  ClockOverride useClock_{clock_};
};

TEST_F(CachedResolverTest, AnswersAreKeptForTheirTtl) {
  struct Case {
    const char* label;
    const char* name;
    uint8_t type;
    uint8_t bits;
    int wantStatus;
    const char* wantFirst;
    int32_t wantAd;
    int64_t keptSeconds; // 0: asked every time
  };

  // For an answer without data, the SOA's MINIMUM limits the lifetime when it is below the SOA's
  // TTL: 30 against 600 keeps the name error for 30 seconds. nodata.x has status 0 and shows ns.x
  // because the SOA is among its records, while rcode0.x has no records at all and is not kept.
  const Case cases[] = {
      {"an address for its TTL of 60 seconds", "target.x", kDnsTypeA, 0, 0, "192.0.2.7", 0, 60},
      {"TXT over TCP after a truncated UDP answer", "tc.x", kDnsTypeTxt, 0, 0, "whole answer", 0,
       60},
      {"the AD bit stays with the answer", "tlsa.x", kDnsTypeTlsa, kDnsQueryTlsa, 0, "AB", 1, 60},
      {"a name error for the SOA minimum (30 of TTL 600)", "nxsoa.x", kDnsTypeA, 0,
       kStatusDnsNameError, "", 0, 30},
      {"no data for the SOA minimum (20 of TTL 600)", "nodata.x", kDnsTypeA, 0, 0, "ns.x", 0, 20},
      {"TTL 0 is not kept", "ttlzero.x", kDnsTypeA, 0, 0, "192.0.2.8", 0, 0},
      {"a name error without SOA is not kept", "rcode3.x", kDnsTypeA, 0, kStatusDnsNameError, "", 0,
       0},
      {"a server failure is not kept", "rcode2.x", kDnsTypeA, 0, kStatusDnsServerFailure, "", 0, 0},
      {"an answer without records is not kept", "rcode0.x", kDnsTypeA, 0, kStatusDnsNoRecords, "",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts with an empty cache and the clock back at the same time, so neither stored
    // answers nor the time passed in earlier cases matter.
    ClearDnsAnswerCache();
    clock_.SetUtc(1800000000, 0, 0);
    int status = -1;
    std::string first;
    int32_t ad = -1;
    EXPECT_NE(Ask(c.name, c.type, c.bits, status, first, ad), "");
    EXPECT_EQ(status, c.wantStatus);
    const std::string firstAnswer = first;
    // This compares a prefix, so "AB" is enough for the long TLSA text, and an empty expectation
    // accepts whatever came. The full text is checked against the cached answer further down.
    EXPECT_EQ(firstAnswer.substr(0, std::string(c.wantFirst).size()), c.wantFirst);
    EXPECT_EQ(ad, c.wantAd);
    // Within the lifetime the same question is answered from the cache, with the same outcome.
    clock_.Advance(c.keptSeconds == 0 ? 0 : c.keptSeconds - 1);
    // With a TTL of 60 the clock now stands at 59 seconds, the last one in which the answer is
    // held. One second more, at exactly 60, it is over. A case that is not kept asks again with
    // the clock unmoved.
    const std::string asked = Ask(c.name, c.type, c.bits, status, first, ad);
    EXPECT_EQ(asked.empty(), c.keptSeconds != 0) << asked;
    EXPECT_EQ(status, c.wantStatus);
    EXPECT_EQ(first, firstAnswer);
    EXPECT_EQ(ad, c.wantAd);
    // Once it is over, the server is asked again.
    clock_.Advance(1);
    EXPECT_NE(Ask(c.name, c.type, c.bits, status, first, ad), "");
    EXPECT_EQ(status, c.wantStatus);
  }
}

TEST_F(CachedResolverTest, QuestionsAreKeptApart) {
  int status = 0;
  std::string first;
  int32_t ad = 0;
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "udp target.x. A\n");
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "");
  // Another type, other query bits, another spelling and another port are other questions.
  EXPECT_EQ(Ask("target.x", kDnsTypeTxt, 0, status, first, ad), "udp target.x. TXT\n");
  EXPECT_EQ(Ask("target.x", kDnsTypeA, kDnsQueryEdns, status, first, ad), "udp target.x. A\n");
  // The server logs the name in lower case, so the line looks like the first one. That a line was
  // added at all shows that the spelling made it a new question.
  EXPECT_EQ(Ask("Target.x", kDnsTypeA, 0, status, first, ad), "udp target.x. A\n");
  DnsTestServer other;
  other.StartScripted(folder_ + "/other.log", false);
  SetDnsServerPort(other.Port());
  // The result of Ask is empty because it reads the log of the first server, not because the cache
  // answered. The line in the other server's log shows that the question went out.
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "");
  EXPECT_EQ(status, 0);
  std::ifstream otherLog(folder_ + "/other.log");
  std::string otherLine;
  EXPECT_TRUE(std::getline(otherLog, otherLine));
  EXPECT_EQ(otherLine, "udp target.x. A");
  other.Stop();
  std::remove((folder_ + "/other.log").c_str());
  // Back to the first port, where the answer stored at the start is still within its TTL. Without
  // this, the clock check below would be asking the other server.
  SetDnsServerPort(server_.Port());
  // A clock set back behind the moment of the answer does not lengthen its life.
  clock_.Advance(-5);
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "udp target.x. A\n");
  // Switched off, the cache is emptied and every question goes to the server.
  SetDnsAnswerCacheLimit(0);
  // The same question twice in a row, each with a log line: the answer to the first was not
  // stored.
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "udp target.x. A\n");
  EXPECT_EQ(Ask("target.x", kDnsTypeA, 0, status, first, ad), "udp target.x. A\n");
  EXPECT_EQ(DnsAnswerCacheCount(), 0u);
}

TEST(DnsAnswerCache, HoldsAtMostItsLimitOldestFirstOut) {
  FixedClock clock;
  clock.SetUtc(1800000000, 0, 0);
  // Takes the clock by reference, so it is declared after it and is destroyed first.
  ClockOverride useClock(clock);
  SetDnsAnswerCacheLimit(3);
  const HostAddresses server = HostAddresses::FromName("127.0.0.1");
  // Stores a successful answer with one A record under the given name. Server, port, type and
  // query bits match those in the lookup below, so the name is what tells the entries apart.
  const auto put = [&server](const char* name, int32_t ttl) {
    DnsAnswerList records;
    DnsRecord record;
    record.ownerName = name;
    record.type = kDnsTypeA;
    record.ttl = ttl;
    record.ipv4 = 0xC0000201;
    records.Append(record);
    DnsAnswerCachePut(server, 53, name, kDnsTypeA, 0, 0, records, 1, 0, 0);
  };
  // Reports whether the cache has a live answer; the outputs are not looked at. It sends nothing,
  // so this test needs no server.
  const auto held = [&server](const char* name) {
    DnsAnswerList records;
    int status = -1;
    int32_t aa = 0;
    int32_t ad = 0;
    return DnsAnswerCacheGet(server, 53, name, kDnsTypeA, 0, status, records, aa, ad);
  };
  // After the first three the order is a, b, c. Storing a again makes it b, c, a without raising
  // the count, and d then pushes out b and leaves c, a, d.
  put("a.test", 100);
  put("b.test", 100);
  put("c.test", 100);
  put("a.test", 100); // a newer answer for a.test moves it to the back
  put("d.test", 100); // full: b.test, the oldest, goes
  EXPECT_EQ(DnsAnswerCacheCount(), 3u);
  EXPECT_FALSE(held("b.test"));
  EXPECT_TRUE(held("a.test"));
  EXPECT_TRUE(held("c.test"));
  EXPECT_TRUE(held("d.test"));
  // Entries that expire and are stored again many times keep the cache within its limit.
  for (int round = 0; round < 20; ++round) {
    // With a TTL of 1 the entry is over as soon as the clock moves one second. Twenty rounds of
    // this would show up as a growing count if expired entries were left behind.
    put("e.test", 1);
    clock.Advance(1);
    EXPECT_FALSE(held("e.test"));
  }
  EXPECT_LE(DnsAnswerCacheCount(), 3u);
  // Lowering the limit to 0 also turns later stores into no-ops, so f.test is not found.
  SetDnsAnswerCacheLimit(0);
  put("f.test", 100);
  EXPECT_FALSE(held("f.test"));

  struct Case {
    const char* label;
    int status;
    std::vector<std::pair<int32_t, int32_t>> records; // type, TTL (an SOA's MINIMUM is 50)
    uint32_t wantLifetime;
  };

  // The lifetime is the smallest over the records that count: 300, 120 and 900 give 120. An SOA
  // counts with the smaller of its TTL and MINIMUM, so 600 gives 50 and 40 stays 40. An OPT record
  // is left out, so 90 beside its 0 stays 90. For a name error the SOA decides, and an NS record
  // alone gives 0.
  const Case cases[] = {
      {"the smallest TTL", 0, {{kDnsTypeA, 300}, {kDnsTypeA, 120}, {kDnsTypeNs, 900}}, 120},
      {"an SOA counts with its MINIMUM", 0, {{kDnsTypeA, 300}, {kDnsTypeSoa, 600}}, 50},
      {"a TTL with the top bit set counts as 0", 0, {{kDnsTypeA, -5}, {kDnsTypeA, 60}}, 0},
      {"the OPT record's flags are no TTL", 0, {{kDnsTypeA, 90}, {kDnsTypeOpt, 0}}, 90},
      {"an OPT record alone gives none", 0, {{kDnsTypeOpt, 32768}}, 0},
      {"a name error takes the SOA's lifetime", kStatusDnsNameError, {{kDnsTypeSoa, 40}}, 40},
      {"a name error without SOA has none", kStatusDnsNameError, {{kDnsTypeNs, 60}}, 0},
      {"a failure has none", kStatusDnsServerFailure, {{kDnsTypeA, 60}}, 0},
      {"no records, no lifetime", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DnsAnswerList records;
    for (const auto& [type, ttl] : c.records) {
      DnsRecord record;
      record.type = type;
      record.ttl = ttl;
      // Set on every record, whatever its type, though it has a meaning only for the SOA. The
      // first case would give 50 and not 120 if it were read for A or NS records.
      record.value6 = 50;
      records.Append(record);
    }
    EXPECT_EQ(DnsCacheLifetime(c.status, records, 1), c.wantLifetime);
  }
}

} // namespace
} // namespace brask
