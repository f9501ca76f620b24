// The SPF evaluation against two independent implementations: 200 (domain, client) pairs of a
// generated table (tests/fixtures/senderchecks/spf_oracle_table.py) whose records keep to what
// RFC 4408 and this evaluator define alike. The zone is served by dnsmasq on loopback; python3-spf
// asks the same server, libspf2's spfquery asks a copy of it in a namespace of its own
// (tests/fixtures/senderchecks/spf_oracle.py).
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/net/dns_router_setup.h"
#include "tests/net/dns_test_servers.h"

namespace brask {
namespace {

// One table entry: the domain whose policy is evaluated and the client address in text form,
// parsed only in the test loop.
struct Pair {
  std::string domain;
  std::string client;
};

const std::string kFixtures = std::string(BRASK_FIXTURES) + "/senderchecks/";

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, so an
// unreadable table reaches the caller as empty vectors and is stopped there by the check for 200
// pairs.
void ReadTable(std::vector<std::string>& zoneOut, std::vector<Pair>& pairsOut) {
  std::ifstream table(kFixtures + "spf_oracle_table.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  while (std::getline(table, line)) {
    // Searching from position 0 makes rfind a plain prefix test. Both prefixes are five characters
    // long, hence substr(5); lines with neither are skipped.
    if (line.rfind("zone ", 0) == 0) {
      zoneOut.push_back(line.substr(5));
    } else if (line.rfind("pair ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      Pair pair;
      fields >> pair.domain >> pair.client;
      pairsOut.push_back(pair);
    }
  }
}

// Reduces a result to the word compared with the scripts' output. Unknown mechanism and permanent
// error share "permerror", so the comparison can't tell them apart.
const char* ResultName(SpfResult result) {
  switch (result) {
  case kSpfNone:
    return "none";
  case kSpfNeutral:
    return "neutral";
  case kSpfPass:
    return "pass";
  case kSpfFail:
    return "fail";
  case kSpfSoftfail:
    return "softfail";
  case kSpfError:
    return "temperror";
  case kSpfUnknownMechanism:
  case kSpfPermError:
    return "permerror";
  default:
    return "?";
  }
}

// A final newline adds no empty element, so "pass\nfail\n" gives two lines and the count can be
// held against the number of pairs.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

TEST(SpfOracleTest, AgreesWithTwoImplementations) {
  std::vector<std::string> zone;
  std::vector<Pair> pairs;
  ReadTable(zone, pairs);
  ASSERT_EQ(pairs.size(), 200u);

  DnsTestServer server;
  server.StartDnsmasq(zone);
  DnsRouter router;
  ASSERT_NO_FATAL_FAILURE(UseTestServer(server, router));

  std::vector<std::string> ours;
  for (const Pair& pair : pairs) {
    HostAddresses host;
    IpAddress client;
    ASSERT_TRUE(IpAddress::Parse(client, TextSlice::FromCString(pair.client.c_str())));
    host.addresses.Append(client);
    const SpfOptions options = 0;
    ours.emplace_back(ResultName(SpfCheck(router, pair.domain.c_str(), host, "", 0, &options)));
  }
  // Our own lookups are finished here, so the port goes back to 53; pyspf is told the test
  // server's port on its command line instead.
  SetDnsServerPort(53);

  const std::string script = "/usr/bin/python3 " + kFixtures + "spf_oracle.py ";
  const std::string table = kFixtures + "spf_oracle_table.txt";
  int status = 0;
  const std::vector<std::string> python =
      Lines(RunCommand(script + "pyspf " + std::to_string(server.Port()) + " " + table, &status));
  ASSERT_EQ(status, 0) << "python3-spf did not run";
  const std::vector<std::string> libspf = Lines(RunCommand(script + "spfquery " + table, &status));
  ASSERT_EQ(status, 0) << "spfquery did not run";
  // Results are matched by position alone, so both counts must equal the number of pairs before
  // the loop indexes them.
  ASSERT_EQ(python.size(), pairs.size());
  ASSERT_EQ(libspf.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].domain + " " + pairs[i].client);
    EXPECT_EQ(ours[i], python[i]);
    EXPECT_EQ(ours[i], libspf[i]);
  }
}

} // namespace
} // namespace brask
