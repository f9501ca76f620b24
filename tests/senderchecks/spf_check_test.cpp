// The SPF evaluation against records served by dnsmasq on loopback: every mechanism with its
// edge cases, the record choice, include and redirect under the evaluation counter, the limits of
// RFC 7208 section 4.6.4 (10 terms asking DNS, 2 void lookups, 10 exchangers of an "mx") with the
// questions counted, the default record, the confirmed PTR test, the trace lines (golden file)
// and the total deadline over lookups to a dead server.
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "net/dns_question_scope.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/golden_ref.h"
#include "tests/net/dns_router_setup.h"
#include "tests/net/dns_test_servers.h"

namespace brask {
namespace {

// Puts nothing between the copies, so the text must bring its own space: "include:fail.test " ends
// with one because "-all" follows, " mx" starts with one because it follows "v=spf1". A count of 0
// gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += text;
  }
  return out;
}

// The zone: one TXT record per domain unless a case needs more.
std::vector<std::string> ZoneRecords() {
  std::vector<std::string> records = {
      "--txt-record=fail.test,v=spf1 -all",
      "--txt-record=bare.test,v=spf1",
      "--txt-record=mxonly.test,v=spf1 mx",
      "--mx-host=mxonly.test,mx1.mxonly.test,10",
      "--host-record=mx1.mxonly.test,192.0.2.20",
      "--txt-record=two.test,v=spf1 +all",
      "--txt-record=two.test,v=spf1 ip4:192.0.2.0/24 -all",
      "--txt-record=owt.test,v=spf1 ip4:192.0.2.0/24 -all",
      "--txt-record=owt.test,v=spf1 +all",
      "--txt-record=useless.test,v=spf1 +all",
      "--txt-record=plainall.test,v=spf1 all",
      "--txt-record=mxall.test,v=spf1 mx +all",
      "--mx-host=mxall.test,mx1.mxonly.test,10",
      "--txt-record=ip6one.test,v=spf1 ip6:2001:db8::1 -all",
      "--txt-record=ip6net.test,v=spf1 ip6:2001:db8::/32 -all",
      "--txt-record=v6.test,v=spf1 a mx ip4:192.0.2.0/24 -all",
      "--host-record=v6.test,192.0.2.30,2001:db8::30",
      "--mx-host=v6.test,v6.test,10",
      "--txt-record=redir.test,v=spf1 redirect=target.test mx",
      "--mx-host=redir.test,mx1.mxonly.test,10",
      "--txt-record=target.test,v=spf1 -all",
      "--txt-record=redirnone.test,v=spf1 redirect=nothing.test",
      "--txt-record=incnone.test,v=spf1 include:nothing.test ip4:192.0.2.0/24 -all",
      "--txt-record=exp.test,v=spf1 exp=explain.test -all",
      "--txt-record=incpass.test,v=spf1 ~include:ok.test -all",
      "--txt-record=ok.test,v=spf1 ip4:192.0.2.0/24",
      "--txt-record=incfail.test,v=spf1 include:fail.test ip4:198.51.100.0/24 -all",
      "--txt-record=incbare.test,v=spf1 include:bare.test +all",
      "--txt-record=incexp.test,v=spf1 include:exp.test +all",
      "--txt-record=incnested.test,v=spf1 include:redirnone.test +all",
      "--txt-record=exists.test,v=spf1 exists:%{ir}.ex.test -all",
      "--host-record=1.2.0.192.ex.test,127.0.0.2",
      "--txt-record=exo.test,v=spf1 exists:%{i}.%{o}.lst.test -all",
      "--host-record=192.0.2.1.exo.test.lst.test,127.0.0.3",
      "--txt-record=txtonly.test,hello world",
      "--host-record=txtonly.test,192.0.2.40",
      "--txt-record=ptr.test,v=spf1 ptr -all",
      "--host-record=mail.ptr.test,192.0.2.50",
      "--host-record=evilptr.test,192.0.2.51",
      "--ptr-record=52.2.0.192.in-addr.arpa,fake.ptr.test",
      "--host-record=fake.ptr.test,192.0.2.99",
      "--host-record=v6mail.ptr.test,2001:db8::50",
      "--txt-record=wild.test,v=spf1 ptr:*.ptr.te?t -all",
      "--txt-record=pre.test,v=spf1 a/24 -all",
      "--host-record=pre.test,192.0.2.100,2001:db8::100",
      // RFC 7208 section 5.6: the IPv6 length of "a" and "mx" follows "//".
      "--txt-record=dual.test,v=spf1 a/24//64 -all",
      "--host-record=dual.test,192.0.2.60,2001:db8:1:2::60",
      "--txt-record=v6mx.test,v=spf1 mx -all",
      "--mx-host=v6mx.test,mx.v6mx.test,10",
      "--host-record=mx.v6mx.test,192.0.2.31,2001:db8::31",
      "--txt-record=pre0.test,v=spf1 a:pre.test/0 -all",
      "--txt-record=big.test,v=spf1 ip4:192.0.2.0/33 ip6:2001:db8::/200 ip4:198.51.100.0/-8 -all",
      "--txt-record=badip.test,v=spf1 ip4:999.0.0.1 ip4:192.0.2 ip6:zz::zz  +foo -all",
      "--txt-record=badip6.test,v=spf1 ip6:junk/1 -all",
      "--txt-record=upper.test,V=SPF1 IP4:192.0.2.0/24 -ALL",
      "--txt-record=allow.test,v=spf1 -allow",
      "--txt-record=amiss.test,v=spf1 a:missing.test mx:missing.test +all",
      "--txt-record=pra.test,spf2.0/pra ip4:192.0.2.0/24 -all",
      "--txt-record=prav.test,v=spf1 +all",
      "--txt-record=prav.test,spf2.0/pra -all",
      "--txt-record=side19.test,v=spf1 " + Repeat("include:fail.test ", 19) + "-all",
      "--txt-record=side18.test,v=spf1 " + Repeat("include:fail.test ", 18) + "-all",
      "--txt-record=top19.test,v=spf1 include:c1.test -all",
      "--txt-record=top18.test,v=spf1 include:c2.test -all",
      "--txt-record=top11.test,v=spf1 include:c9.test -all",
      "--txt-record=top10.test,v=spf1 include:c10.test -all",
      "--txt-record=side11.test,v=spf1 " + Repeat("include:fail.test ", 11) + "-all",
      "--txt-record=side10.test,v=spf1 " + Repeat("include:fail.test ", 10) + "-all",
      // RFC 7208 section 4.6.4: 100 terms asking DNS, of which only the first 10 may ask.
      "--txt-record=a100.test,v=spf1 " + Repeat("a:mx1.mxonly.test ", 100) + "-all",
      "--txt-record=a10.test,v=spf1 " + Repeat("a:mx1.mxonly.test ", 9) + "a -all",
      "--host-record=a10.test,192.0.2.1",
      // Lookups that find no name: two go, the third is a permanent error.
      "--txt-record=void2.test,v=spf1 a:n1.missing.test mx:n2.missing.test +all",
      "--txt-record=void3.test,v=spf1 a:n1.missing.test mx:n2.missing.test "
      "exists:n3.missing.test +all",
      // An "mx" whose exchangers need more than 10 address lookups.
      "--txt-record=mx11.test,v=spf1 mx +all",
  };
  // Exchangers x1 to x11 get no address in the zone, so the MX answer cannot bring their addresses
  // along and each would need a lookup of its own, one more than the ten allowed.
  for (int i = 1; i <= 11; ++i) {
    records.push_back("--mx-host=mx11.test,x" + std::to_string(i) + ".mx11.test," +
                      std::to_string(i));
  }
  records.push_back("--txt-record=mx10.test,v=spf1 mx -all");
  for (int i = 1; i <= 10; ++i) {
    records.push_back("--mx-host=mx10.test,x" + std::to_string(i) + ".mx10.test," +
                      std::to_string(i));
  }
  records.push_back("--host-record=x10.mx10.test,192.0.2.77");
  // Ten identical "mx" terms over ten exchangers, once with addresses of their own and once with
  // each exchanger at the head of a chain of 15 CNAME links.
  const std::string tenMx = "v=spf1" + Repeat(" mx", 10) + " -all";
  records.push_back("--txt-record=tenmx.test," + tenMx);
  records.push_back("--txt-record=tenmxchain.test," + tenMx);
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    records.push_back("--mx-host=tenmx.test,e" + n + ".tenmx.test,10");
    records.push_back("--host-record=e" + n + ".tenmx.test,198.51.100." + n + ",2001:db8::" + n);
    records.push_back("--mx-host=tenmxchain.test,e" + n + ".tenmxchain.test,10");
    std::string link = "e" + n + ".tenmxchain.test";
    // Every pass links the current name to the next and moves on: e1 points to e1l1, e1l1 to e1l2,
    // and so on up to e1l15. After the loop, link is the end of the chain, the one name that gets
    // addresses.
    for (int hop = 1; hop <= 15; ++hop) {
      const std::string next = "e" + n + "l" + std::to_string(hop) + ".tenmxchain.test";
      records.push_back("--cname=" + link + "," + next);
      link = next;
    }
    records.push_back("--host-record=" + link + ",198.51.100." + n + ",2001:db8::" + n);
  }
  // A chain c1 .. c19: each includes the next, the last passes everybody.
  for (int i = 1; i < 19; ++i) {
    // Stops at c18, which includes c19; the last record is added apart because it has to end the
    // chain. The entry point sets the depth: top19.test starts at c1 and needs 19 includes to
    // reach c19, top10.test starts at c10 and needs 10.
    records.push_back("--txt-record=c" + std::to_string(i) + ".test,v=spf1 include:c" +
                      std::to_string(i + 1) + ".test -all");
  }
  records.push_back("--txt-record=c19.test,v=spf1 +all");
  return records;
}

constexpr const char* kNoDefault = "";

// A query log of dnsmasq in the system's temporary folder, removed at the end.
class TempLog {
public:
  // The process id keeps test programs running side by side from sharing a log. Two objects within
  // one process would name the same path, so just one may be alive at a time.
  TempLog()
      : path_(std::filesystem::temp_directory_path() /
              ("spf-questions-" + std::to_string(getpid()) + ".log")) {}

  ~TempLog() { std::filesystem::remove(path_); }

  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // file under the other.
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  std::string Path() const { return path_.string(); }

  std::string Text() const {
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The questions logged so far ("query[TYPE] NAME from ADDRESS"), of one type when given.
  int Questions(const char* type = nullptr) const {
    // The closing bracket belongs to the mark: "query[A]" does not occur in a line with
    // "query[AAAA]", so the two address types are counted apart.
    const std::string mark = type == nullptr ? "query[" : "query[" + std::string(type) + "]";
    // Opened anew at each call, so lines dnsmasq has added since the last one are seen. If the log
    // does not exist yet, the first getline fails and the count is 0.
    std::ifstream in(path_);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      count += line.find(mark) != std::string::npos ? 1 : 0;
    }
    return count;
  }

private:
  std::filesystem::path path_;
};

// One dnsmasq serves the whole suite, since the zone never changes and starting a process per test
// would be slow. The router and the log sink are members and so begin fresh for every test.
class SpfCheckTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new DnsTestServer;
    server_->StartDnsmasq(ZoneRecords());
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure inside a called function leaves only that function. The macro makes SetUp
    // return as well, so a test does not run against a router without its server.
    ASSERT_NO_FATAL_FAILURE(UseTestServer(*server_, router_));
    SetLogSink(&sink_);
  }

  void TearDown() override {
    // sink_ is destroyed together with the fixture, so the log must let go of it first.
    SetLogSink(nullptr);
    // The port is kept outside router_ and would otherwise carry over into tests that run later.
    SetDnsServerPort(53);
  }

  // Builds a client with exactly one address. The parse is checked with EXPECT_TRUE because the
  // function returns a value, which rules out the ASSERT_ macros.
  static HostAddresses Client(const char* address) {
    HostAddresses host;
    IpAddress parsed;
    EXPECT_TRUE(IpAddress::Parse(parsed, TextSlice::FromCString(address))) << address;
    host.addresses.Append(parsed);
    return host;
  }

  // SpfCheck wants a pointer to the options. Taking them by value lets the callers pass constants
  // such as 0, and the parameter lives until the call returns.
  SpfResult Check(const char* domain, const char* client, SpfOptions options,
                  const char* defaultRecord = kNoDefault, uint32_t thread = 0) {
    return SpfCheck(router_, domain, Client(client), defaultRecord, thread, &options);
  }

  static DnsTestServer* server_;
  DnsRouter router_;
  CaptureSink sink_;
};

DnsTestServer* SpfCheckTest::server_ = nullptr;

// The cases mostly come in pairs: one client that matches and a neighbour that must not, or one
// limit just kept and just passed. A single result could also come about through a wrong path; the
// pair pins down which term decided.
TEST_F(SpfCheckTest, Results) {
  struct Case {
    // Digits in some labels are result values: 7 is kSpfUnknownMechanism, 1 the kSpfNone that
    // redirnone.test gives when it is checked directly.
    const char* label;
    const char* domain;
    const char* client;
    // With SpfUselessAsFail a lone "+all" fails. The cases keep its bounds: "all" written without
    // the plus still passes, and so does "mx +all".
    SpfOptions options;
    // Is to take effect only together with SpfUseDefaultRecord; several cases hand over a usable
    // record without the option and expect kSpfNone.
    const char* defaultRecord;
    SpfResult want;
  };

  const char* kDefault = "v=spf1 ip4:198.51.100.0/24 -all";
  const Case cases[] = {
      {"-all alone fails IPv4", "fail.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"-all alone fails IPv6", "fail.test", "2001:db8::1", 0, kNoDefault, kSpfFail},
      {"tag alone without default", "bare.test", "198.51.100.1", SpfUseDefaultRecord, kNoDefault,
       kSpfNone},
      {"tag alone, default not asked for", "bare.test", "198.51.100.1", 0, kDefault, kSpfNone},
      {"tag alone with default", "bare.test", "198.51.100.1", SpfUseDefaultRecord, kDefault,
       kSpfPass},
      {"mx only, no exchanger: the appended ?all", "mxonly.test", "192.0.2.21", 0, kNoDefault,
       kSpfNeutral},
      {"mx only, the exchanger", "mxonly.test", "192.0.2.20", 0, kNoDefault, kSpfPass},
      {"+all before an ip4 record", "two.test", "198.51.100.1", 0, kNoDefault, kSpfFail},
      {"+all after an ip4 record", "owt.test", "198.51.100.1", 0, kNoDefault, kSpfFail},
      {"+all inside the ip4 record's network", "owt.test", "192.0.2.9", 0, kNoDefault, kSpfPass},
      {"+all under useless-as-fail", "useless.test", "192.0.2.1", SpfUselessAsFail, kNoDefault,
       kSpfFail},
      {"+all without it", "useless.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"all under useless-as-fail", "plainall.test", "192.0.2.1", SpfUselessAsFail, kNoDefault,
       kSpfPass},
      {"all without it", "plainall.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"mx +all for a non-exchanger", "mxall.test", "198.51.100.1", SpfUselessAsFail, kNoDefault,
       kSpfPass},
      {"ip6 single address", "ip6one.test", "2001:db8::1", 0, kNoDefault, kSpfPass},
      {"ip6 single address, its neighbour", "ip6one.test", "2001:db8::2", 0, kNoDefault, kSpfFail},
      {"ip6 /32", "ip6net.test", "2001:db8:ffff::5", 0, kNoDefault, kSpfPass},
      {"ip6 /32, outside", "ip6net.test", "2001:db9::1", 0, kNoDefault, kSpfFail},
      {"ip6 term against an IPv4 client", "ip6one.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"IPv6 client matches a through its AAAA record", "v6.test", "2001:db8::30", 0, kNoDefault,
       kSpfPass},
      {"IPv6 client beside the AAAA record, never matching ip4", "v6.test", "2001:db8::31", 0,
       kNoDefault, kSpfFail},
      {"IPv6 client matches mx through the exchanger's AAAA record", "v6mx.test", "2001:db8::31", 0,
       kNoDefault, kSpfPass},
      {"the exchanger's IPv4 address", "v6mx.test", "192.0.2.31", 0, kNoDefault, kSpfPass},
      {"IPv6 client beside the exchanger", "v6mx.test", "2001:db8::32", 0, kNoDefault, kSpfFail},
      {"a/24 does not widen an IPv6 match", "pre.test", "2001:db8::1", 0, kNoDefault, kSpfFail},
      {"a/24 and the IPv6 address itself", "pre.test", "2001:db8::100", 0, kNoDefault, kSpfPass},
      {"a/24//64: inside the /64", "dual.test", "2001:db8:1:2::99", 0, kNoDefault, kSpfPass},
      {"a/24//64: outside the /64", "dual.test", "2001:db8:1:3::60", 0, kNoDefault, kSpfFail},
      {"a/24//64: inside the /24", "dual.test", "192.0.2.99", 0, kNoDefault, kSpfPass},
      {"a/24//64: outside the /24", "dual.test", "192.0.3.60", 0, kNoDefault, kSpfFail},
      {"the same record for its IPv4 address", "v6.test", "192.0.2.30", 0, kNoDefault, kSpfPass},
      {"redirect before mx: mx never reached", "redir.test", "192.0.2.20", 0, kNoDefault, kSpfFail},
      {"redirect target without record", "redirnone.test", "192.0.2.1", 0, kNoDefault, kSpfNone},
      {"include target without record: go on", "incnone.test", "192.0.2.3", 0, kNoDefault,
       kSpfPass},
      {"exp before -all", "exp.test", "192.0.2.1", 0, kNoDefault, kSpfUnknownMechanism},
      {"include pass takes the include's qualifier", "incpass.test", "192.0.2.1", 0, kNoDefault,
       kSpfSoftfail},
      {"include neutral goes on", "incpass.test", "198.51.100.1", 0, kNoDefault, kSpfFail},
      {"include fail goes on", "incfail.test", "198.51.100.1", 0, kNoDefault, kSpfPass},
      {"include of a record without terms goes on", "incbare.test", "192.0.2.1", 0, kNoDefault,
       kSpfPass},
      {"include of a 7 gives 7", "incexp.test", "192.0.2.1", 0, kNoDefault, kSpfUnknownMechanism},
      {"include of a 1 gives 7", "incnested.test", "192.0.2.1", 0, kNoDefault,
       kSpfUnknownMechanism},
      {"19 nested includes", "top19.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"18 nested includes", "top18.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"11 nested includes", "top11.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"10 nested includes", "top10.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"19 includes side by side", "side19.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"11 includes side by side", "side11.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"10 includes side by side", "side10.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"100 a terms", "a100.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"the 10th term asking DNS still counts", "a10.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"2 void lookups", "void2.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"3 void lookups", "void3.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"mx with 11 exchangers to look up", "mx11.test", "192.0.2.1", 0, kNoDefault, kSpfPermError},
      {"mx with 10 exchangers to look up", "mx10.test", "192.0.2.77", 0, kNoDefault, kSpfPass},
      {"exists with %{ir}", "exists.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"exists with %{ir}, unlisted", "exists.test", "192.0.2.2", 0, kNoDefault, kSpfFail},
      {"exists with %{i} and %{o}", "exo.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"default for TXT without SPF, domain as current domain", "txtonly.test", "192.0.2.40",
       SpfUseDefaultRecord, "v=spf1 a -all", kSpfPass},
      {"the same for another client", "txtonly.test", "192.0.2.41", SpfUseDefaultRecord,
       "v=spf1 a -all", kSpfFail},
      {"TXT without SPF, no default", "txtonly.test", "192.0.2.40", 0, "v=spf1 a -all", kSpfNone},
      {"a default that is no record", "txtonly.test", "192.0.2.40", SpfUseDefaultRecord, "hello",
       kSpfNone},
      {"a blank default", "txtonly.test", "192.0.2.40", SpfUseDefaultRecord, "   ", kSpfNone},
      {"a default without terms", "txtonly.test", "192.0.2.40", SpfUseDefaultRecord, "v=spf1",
       kSpfNone},
      {"no TXT at all, default used", "nothing.test", "198.51.100.7", SpfUseDefaultRecord, kDefault,
       kSpfPass},
      {"ptr: confirmed name of the domain", "ptr.test", "192.0.2.50", 0, kNoDefault, kSpfPass},
      {"ptr: name ending in the text without a dot", "ptr.test", "192.0.2.51", 0, kNoDefault,
       kSpfFail},
      {"ptr: unconfirmed name", "ptr.test", "192.0.2.52", 0, kNoDefault, kSpfFail},
      {"ptr: confirmed IPv6 name", "ptr.test", "2001:db8::50", 0, kNoDefault, kSpfPass},
      {"ptr: wildcard target", "wild.test", "192.0.2.50", 0, kNoDefault, kSpfPass},
      {"ptr: wildcard target, unconfirmed", "wild.test", "192.0.2.52", 0, kNoDefault, kSpfFail},
      {"unconfirmed ptr through the usual default record", "nothing.test", "192.0.2.52",
       SpfUseDefaultRecord, "v=spf1 ptr a/24 mx/24 -all", kSpfFail},
      {"a/24", "pre.test", "192.0.2.7", 0, kNoDefault, kSpfPass},
      {"a/24, outside", "pre.test", "192.0.3.7", 0, kNoDefault, kSpfFail},
      {"a:name/0 is the full width", "pre0.test", "192.0.2.100", 0, kNoDefault, kSpfPass},
      {"a:name/0, neighbour", "pre0.test", "192.0.2.7", 0, kNoDefault, kSpfFail},
      {"ip4 /33 is the full width", "big.test", "192.0.2.0", 0, kNoDefault, kSpfPass},
      {"ip4 /33, neighbour", "big.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"ip6 /200 is the full width", "big.test", "2001:db8::", 0, kNoDefault, kSpfPass},
      {"ip6 /200, neighbour", "big.test", "2001:db8::1", 0, kNoDefault, kSpfFail},
      {"negative prefix is the full width", "big.test", "198.51.100.0", 0, kNoDefault, kSpfPass},
      {"negative prefix, neighbour", "big.test", "198.51.100.1", 0, kNoDefault, kSpfFail},
      {"unparsable ip4 and ip6, unknown term", "badip.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"unparsable ip4 never matches 255.255.255.255 neighbours", "badip.test", "192.0.2.0", 0,
       kNoDefault, kSpfFail},
      {"unparsable ip6 compares with all ones", "badip6.test", "ffff::1", 0, kNoDefault, kSpfPass},
      {"unparsable ip6, low half", "badip6.test", "2001:db8::1", 0, kNoDefault, kSpfFail},
      {"upper-case record", "upper.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"allow counts as all", "allow.test", "192.0.2.1", 0, kNoDefault, kSpfFail},
      {"sender id record", "pra.test", "192.0.2.1", 0, kNoDefault, kSpfPass},
      {"sender id record before a held-back v=spf1 +all", "prav.test", "192.0.2.1", 0, kNoDefault,
       kSpfFail},
      {"no TXT at all", "nothing.test", "192.0.2.1", 0, kNoDefault, kSpfNone},
  };
  for (const Case& c : cases) {
    // Adds the label to any failure message of this round. With EXPECT_EQ the loop goes on after a
    // wrong result, so one run shows every case that differs.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Check(c.domain, c.client, c.options, c.defaultRecord), c.want);
  }
}

// The questions one check sends, counted by a DNS server of its own. A question is asked once
// per check: a record of 100 "a" terms makes 3 (its TXT over UDP and again over TCP, and one
// address), an include chain of 19 makes 11 TXT questions, 19 includes of one domain 2, a third
// lookup without an answer ends the check, an "mx" with too many exchangers is not followed.
// Ten "mx" terms over ten exchangers ask for the exchangers' addresses once, in the client's
// family only (never ANY), and follow no CNAME chain of 15 links to its end.
TEST(SpfQuestionsTest, OneCheckAsksAHandful) {
  struct Case {
    const char* label;
    const char* domain;
    const char* client;
    SpfResult want;
    // An exact count, not an upper bound: a lookup that is no longer reused raises it, a term that
    // is skipped lowers it.
    int wantQuestions;
    const char* notAsked; // a question type the check must not send
  };

  // How the counts come about: top19.test asks for its own TXT record and those of c1 to c10, 1 +
  // 10 = 11, as the eleventh include may not ask. side19.test asks for its own record and once for
  // fail.test. void3.test needs one TXT question and one for each of its three terms, 4. mx11.test
  // stops after TXT and MX. tenmxchain.test makes 1 + 1 + 10 exchangers twice = 22, and the later
  // "mx" terms add none.
  const Case cases[] = {
      // Its TXT answer is long: asked over UDP, then again over TCP.
      {"100 a terms", "a100.test", "192.0.2.1", kSpfPermError, 3, "AAAA"},
      {"19 nested includes", "top19.test", "192.0.2.1", kSpfPermError, 11, "A"},
      {"19 includes side by side", "side19.test", "192.0.2.1", kSpfPermError, 2, "A"},
      {"3 void lookups", "void3.test", "192.0.2.1", kSpfPermError, 4, "AAAA"},
      {"mx with 11 exchangers to look up", "mx11.test", "192.0.2.1", kSpfPermError, 2, "A"},
      // TXT, MX and the exchangers for which the MX answer holds no address of the family
      // (dnsmasq adds the addresses of the first few).
      {"ten mx terms", "tenmx.test", "192.0.2.1", kSpfFail, 7, "AAAA"},
      {"ten mx terms, IPv6 client", "tenmx.test", "2001:db8::99", kSpfFail, 8, "A"},
      // TXT, MX and each exchanger once over UDP and once over TCP (the chain's answer is longer
      // than 512 bytes); no address within 3 links, so the third "mx" is a third void lookup.
      {"ten mx terms, exchangers behind 15 CNAME links", "tenmxchain.test", "192.0.2.1",
       kSpfPermError, 22, "AAAA"},
      {"the same, IPv6 client", "tenmxchain.test", "2001:db8::99", kSpfPermError, 22, "A"},
  };
  // Declared before the server and so destroyed after it: the log file is removed once the server
  // object is gone.
  TempLog log;
  DnsTestServer server;
  // A server of its own, so that no question of another suite gets into the counts.
  server.StartDnsmasqLogged(ZoneRecords(), log.Path());
  DnsRouter router;
  ASSERT_NO_FATAL_FAILURE(UseTestServer(server, router));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The log grows over all cases, so each one is measured as the difference from the count
    // before it.
    const int before = log.Questions();
    const int notAskedBefore = log.Questions(c.notAsked);
    HostAddresses client;
    IpAddress address;
    ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(c.client)));
    client.addresses.Append(address);
    EXPECT_EQ(SpfCheck(router, c.domain, client, kNoDefault, 0, nullptr), c.want);
    // dnsmasq writes the log from its own process, so lines may appear after the check has
    // returned. Waiting for "at least" ends early when there are too many questions as well; the
    // exact comparison below then reports them along with the log.
    EXPECT_TRUE(Eventually([&] { return log.Questions() - before >= c.wantQuestions; }))
        << log.Questions() - before;
    EXPECT_EQ(log.Questions() - before, c.wantQuestions) << log.Text();
    // For an IPv4 client the type is AAAA, for an IPv6 client mostly A; where the check ends
    // before it needs any address, A shows that none was asked for.
    EXPECT_EQ(log.Questions(c.notAsked), notAskedBefore);
  }
  // Taken over the whole log, so it covers all cases together.
  EXPECT_EQ(log.Questions("ANY"), 0);
  // A plain TEST has no TearDown to put the port back.
  SetDnsServerPort(53);
}

// A check whose questions pass the budget of the thread's question scope ends with a permanent
// error, the question past it never sent; a lookup asked again costs nothing.
TEST(SpfQuestionsTest, BudgetEndsTheCheck) {
  struct Case {
    const char* label;
    // The number of questions the scope grants to one evaluation, apart from the limit on terms.
    uint32_t budget;
    const char* record;
    SpfResult want;
    int wantQuestions;
  };

  const Case cases[] = {
      {"four names, budget of four", 4,
       "a:mx1.mxonly.test a:pre.test a:a10.test a:txtonly.test +all", kSpfPass, 4},
      {"five names, budget of four", 4,
       "a:mx1.mxonly.test a:pre.test a:a10.test a:txtonly.test a:mail.ptr.test +all", kSpfPermError,
       4},
      {"one name twice, budget of one", 1, "a:mx1.mxonly.test/8 a:mx1.mxonly.test -all", kSpfFail,
       1},
  };
  TempLog log;
  DnsTestServer server;
  server.StartDnsmasqLogged(ZoneRecords(), log.Path());
  DnsRouter router;
  ASSERT_NO_FATAL_FAILURE(UseTestServer(server, router));
  HostAddresses client;
  IpAddress address;
  ASSERT_TRUE(IpAddress::Parse(address, TextSlice::FromCString("198.51.100.1")));
  client.addresses.Append(address);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = log.Questions();
    StringArray records;
    // The record is given as text and split into terms directly. That leaves out the TXT question,
    // so the counts are those of the "a" terms alone.
    records.Append(SharedString(("v=spf1 " + std::string(c.record)).c_str()));
    StringArray terms;
    ASSERT_TRUE(SpfRecordTerms(records, terms));
    // Has to be alive while the terms are evaluated. It ends with the loop round, so the next case
    // starts with its own budget.
    const DnsQuestionScope scope(c.budget);
    // New for each case, so that none inherits what an earlier one has used up.
    SpfEvaluationCounter counter;
    EXPECT_EQ(
        SpfEvaluateTerms(router, terms, "budget.test", client, &counter, 0, nullptr, TicksNow()),
        c.want);
    // The scope's own count has to keep to the budget too; the log below shows what really reached
    // the server.
    EXPECT_LE(scope.Asked(), c.budget);
    EXPECT_TRUE(Eventually([&] { return log.Questions() - before >= c.wantQuestions; }));
    EXPECT_EQ(log.Questions() - before, c.wantQuestions) << log.Text();
  }
  SetDnsServerPort(53);
}

TEST_F(SpfCheckTest, NoDnsServerIsAnError) {
  // Never given a server. The domain has a record in the zone and the default record would give a
  // fail, so kSpfError shows that neither was used.
  DnsRouter empty;
  SpfOptions options = SpfTrace;
  EXPECT_EQ(SpfCheck(empty, "fail.test", Client("192.0.2.1"), "v=spf1 -all", 0, &options),
            kSpfError);
  // Tracing is switched on, so an empty sink means the check gave up before its first trace line.
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(SpfCheckTest, NullOptionsMeanNone) {
  // A pass shows that useless-as-fail is off without options; the second check shows the same for
  // the default record, whose "+all" would otherwise turn the result into a pass.
  EXPECT_EQ(SpfCheck(router_, "useless.test", Client("192.0.2.1"), "", 0, nullptr), kSpfPass);
  EXPECT_EQ(SpfCheck(router_, "bare.test", Client("192.0.2.1"), "v=spf1 +all", 0, nullptr),
            kSpfNone);
}

TEST_F(SpfCheckTest, TraceGolden) {
  struct Case {
    const char* label;
    const char* domain;
    const char* client;
    SpfOptions options;
    const char* defaultRecord;
    uint32_t thread;
  };

  const SpfOptions trace = SpfTrace;
  // The case with thread number 7 is there for the thread's part in the trace. The last one leaves
  // out SpfTrace and must add nothing but its heading to the output.
  const Case cases[] = {
      {"none: no TXT record", "nothing.test", "192.0.2.1", trace, kNoDefault, 0},
      {"none: a record without terms", "bare.test", "192.0.2.1", trace, kNoDefault, 0},
      {"none: redirect without record", "redirnone.test", "192.0.2.1", trace, kNoDefault, 0},
      {"neutral: mx only", "mxonly.test", "192.0.2.21", trace, kNoDefault, 0},
      {"pass: include with a thread number", "incnone.test", "192.0.2.3", trace, kNoDefault, 7},
      {"fail: two records", "two.test", "198.51.100.1", trace, kNoDefault, 0},
      {"fail: useless +all", "useless.test", "192.0.2.1", trace | SpfUselessAsFail, kNoDefault, 0},
      {"softfail: include qualifier", "incpass.test", "192.0.2.1", trace, kNoDefault, 0},
      {"unknown: exp", "exp.test", "192.0.2.1", trace, kNoDefault, 0},
      {"pass: exists", "exists.test", "192.0.2.1", trace, kNoDefault, 0},
      {"pass: confirmed ptr", "ptr.test", "192.0.2.50", trace, kNoDefault, 0},
      {"fail: unconfirmed ptr", "ptr.test", "192.0.2.52", trace, kNoDefault, 0},
      {"fail: ip6 and an IPv6 client", "ip6one.test", "2001:db8::2", trace, kNoDefault, 0},
      {"pass: a and an IPv6 client", "v6.test", "2001:db8::30", trace, kNoDefault, 0},
      {"fail: default record", "txtonly.test", "192.0.2.41", trace | SpfUseDefaultRecord,
       "v=spf1 a -all", 0},
      {"fail: bad terms", "badip.test", "192.0.2.1", trace, kNoDefault, 0},
      {"pass: failed lookups", "amiss.test", "192.0.2.1", trace, kNoDefault, 0},
      {"permanent error: a third void lookup", "void3.test", "192.0.2.1", trace, kNoDefault, 0},
      {"no trace without the option", "fail.test", "192.0.2.1", 0, kNoDefault, 0},
  };
  std::string got;
  for (const Case& c : cases) {
    // Each case gets an empty sink of its own, so its lines stand under its own heading.
    SetLogSink(nullptr);
    CaptureSink sink;
    SetLogSink(&sink);
    const SpfResult result = Check(c.domain, c.client, c.options, c.defaultRecord, c.thread);
    // The heading carries the label and the numeric result, so the reference file fixes the
    // results along with the trace. Renaming a label, reordering the cases or renumbering
    // SpfResult changes the expected text.
    got += "== " + std::string(c.label) + ": " + std::to_string(result) + "\n";
    for (const std::string& line : sink.Lines()) {
      got += line + "\n";
    }
    // The local sink dies at the end of this round. Putting the fixture's sink back first keeps
    // the log from pointing at a destroyed object.
    SetLogSink(&sink_);
  }
  ExpectMatchesRef(std::string(BRASK_FIXTURES) + "/senderchecks/spf_trace.ref", got);
}

// A tick source that moves on by a fixed step at every reading, so that a run of failing lookups
// uses up the deadline without waiting for it.
class SteppingTicks final : public TickSource {
public:
  explicit SteppingTicks(uint32_t step) : step_(step) {}

  // fetch_add returns the value before the addition: with a step of 5000 the readings are 0, 5000,
  // 10000 and so on. Time depends on how often the clock is read, not on how long the work takes.
  uint32_t Now() const override { return now_.fetch_add(step_); }

  // Returns at once and only moves the clock on, so a wait costs no real time but still counts
  // towards the deadline.
  void Pause(uint32_t milliseconds) const override { now_.fetch_add(milliseconds); }

private:
  uint32_t step_;
  // Mutable because both readers are const, atomic so that several threads may read the clock at
  // once.
  mutable std::atomic<uint32_t> now_{0};
};

TEST_F(SpfCheckTest, DeadlineEndsDeadLookups) {
  // A server port with nobody behind it: every question fails at once.
  DnsTestServer dead;
  // Started only to get a port number that was free, then stopped so that nobody listens there.
  dead.StartDnsmasq({});
  const int deadPort = dead.Port();
  dead.Stop();
  // Replaces the port chosen in SetUp; TearDown sets it back.
  SetDnsServerPort(deadPort);

  // Every name is different, so no lookup can be answered from an earlier one. The "+all" at the
  // end would give a pass if the failing terms were simply skipped.
  StringArray terms;
  for (int i = 0; i < 500; ++i) {
    terms.Append(SharedString(("mx:m" + std::to_string(i) + ".dead.test").c_str()));
  }
  terms.Append(SharedString("+all"));
  // A step that passes the deadline within the first few of the 10 terms that may ask DNS.
  SteppingTicks ticks(5000);
  // Declared after ticks and therefore destroyed before it, so the clock outlives the override
  // that refers to it.
  TickSourceOverride override(ticks);
  SpfEvaluationCounter counter;
  const SpfOptions options = SpfTrace;
  // TicksNow() is read with the override already in place. A start time from the real clock could
  // not be compared with the readings of the stepping one. At 5000 a reading, the limit of 20
  // seconds is reached four readings after the start.
  const SpfResult result = SpfEvaluateTerms(router_, terms, "dead.test", Client("192.0.2.1"),
                                            &counter, 0, &options, TicksNow());
  EXPECT_EQ(result, kSpfError);
  const std::vector<std::string> lines = sink_.Lines();
  int asked = 0;
  for (const std::string& line : lines) {
    // rfind with position 0 tests only the start of the line, so this counts the trace lines that
    // begin with the text.
    asked += line.rfind("  SPF: get MX record for ", 0) == 0 ? 1 : 0;
  }
  EXPECT_GT(asked, 0);
  // Staying below the term limit shows that time ended the run. Running into that limit would have
  // given a permanent error instead.
  EXPECT_LT(asked, static_cast<int>(kSpfDnsTermLimit));
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  SPF: time limit of 20 seconds for the DNS lookups passed");
}

TEST_F(SpfCheckTest, DeadlineCoversNestedRecords) {
  // Ticks that pass the deadline within the first lookups of the chain end it with 6,
  // which the includes pass on rather than turning into 7.
  SteppingTicks ticks(1000);
  // At 1000 a reading, about 20 readings use up the 20 seconds.
  TickSourceOverride override(ticks);
  // Under the normal clock the same domain gives kSpfPermError at its eleventh include, so
  // kSpfError proves that the deadline came first.
  EXPECT_EQ(Check("top18.test", "192.0.2.1", 0), kSpfError);
}

} // namespace
} // namespace brask

namespace brask {
namespace {

// Inherits the static set-up as well: googletest runs it again for this suite, which starts its
// own server. Sharing server_ with the base works because suites run one after the other and the
// tear-down resets the pointer.
class SpfCheckConcurrency : public SpfCheckTest {};

// Many sessions evaluate at once on one router, with the trace on: every thread gets the results
// a lone evaluation gives.
TEST_F(SpfCheckConcurrency, ParallelChecks) {
  struct Case {
    const char* domain;
    const char* client;
    SpfResult want;
  };

  // A mix of include, ptr, exists and mx with both sides of the term limit. If one thread's count
  // of terms leaked into another, side10.test with its ten includes would be the first to tip over
  // into a permanent error.
  const Case cases[] = {
      {"incpass.test", "192.0.2.1", kSpfSoftfail}, {"ptr.test", "192.0.2.50", kSpfPass},
      {"exists.test", "192.0.2.1", kSpfPass},      {"side10.test", "192.0.2.1", kSpfFail},
      {"side11.test", "192.0.2.1", kSpfPermError}, {"mxonly.test", "192.0.2.20", kSpfPass},
      {"top19.test", "192.0.2.1", kSpfPermError},
  };
  // The threads only count mismatches; the one assertion is made on the main thread after they
  // have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. Everything else is
    // shared by reference, the router above all, which is the object under test here.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
          const SpfOptions options = SpfTrace;
          // Thread numbers run from 1 to 4, apart from the 0 used by the single-threaded tests. In
          // all, 4 threads times 5 rounds times 7 cases make 140 checks.
          if (SpfCheck(router_, c.domain, Client(c.client), "", static_cast<uint32_t>(t + 1),
                       &options) != c.want) {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    // Must come before wrong is read and before the captured locals go out of scope; destroying a
    // thread that was not joined would also terminate the program.
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brask
