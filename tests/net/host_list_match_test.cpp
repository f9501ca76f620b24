// Network and pattern list tests of the policy checks, and the start-up texts of a host list.
#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "net/host_addresses.h"
#include "net/host_list_match.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/net/list_fixtures.h"
#include "tests/net/net_test_util.h"

namespace brask {
namespace {

// The address of a text; the empty address (family 0) for "".
IpAddress Address(const char* text) {
  // Ip is called only for non-empty text, so a table row can ask for family 0 simply by leaving
  // its address empty.
  return *text == '\0' ? IpAddress() : Ip(text);
}

TEST(HostListMatch, AddressInNetworks) {
  IpNetworkArray everyAddress;
  everyAddress.Append(IpNetwork::AnyAddress());
  const IpNetworkArray mixed = Networks({"2001:db8::/32", "10.0.0.0/8", "192.0.2.0/24"});
  const IpNetworkArray onlyV6 = Networks({"::/0", "2001:db8::/32"});
  // 300 does not fit an IPv4 octet and "example" is no address at all. Such entries must not turn
  // into a network that matches everything.
  const IpNetworkArray unparsed = Networks({"10.0.0.300", "example"});

  struct Case {
    const char* label;
    // A reference, so the lists are declared before the table and must outlive it.
    const IpNetworkArray& networks;
    const char* address;
    bool want;
  };

  const IpNetworkArray empty;
  const Case cases[] = {
      {"IPv4 in the second network", mixed, "10.200.1.1", true},
      {"IPv4 in the last network", mixed, "192.0.2.255", true},
      {"IPv4 just outside", mixed, "192.0.3.0", false},
      {"IPv6 in the first network", mixed, "2001:db8:ffff::1", true},
      {"IPv6 outside", mixed, "2001:db9::1", false},
      {"IPv6 records never hold an IPv4 address", onlyV6, "10.0.0.1", false},
      {"entries that did not parse match nothing", unparsed, "10.0.0.1", false},
      {"empty list", empty, "10.0.0.1", false},
      {"every-address entry holds IPv4", everyAddress, "198.51.100.7", true},
      {"every-address entry holds IPv6", everyAddress, "2001:db8::7", true},
      {"family 0 is in no list", everyAddress, "", false},
      {"family 0 against real networks", mixed, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty address text arrives here as family 0, which even the every-address list has to
    // refuse.
    EXPECT_EQ(IsAddressInNetworks(c.networks, Address(c.address)), c.want);
  }
}

TEST(HostListMatch, AnyPattern) {
  struct Case {
    const char* label;
    std::vector<const char*> patterns;
    const char* text;
    bool want;
  };

  // A pattern without wildcards is compared with the end of the text: "example.org" accepts
  // "badexample.org" because the last 11 characters agree. "*.example.org" also demands the dot,
  // which the bare domain lacks. A leading blank switches to a comparison of the whole text, still
  // ignoring case. Blank or empty text fails even against "*".
  const Case cases[] = {
      {"plain name matches itself", {"example.org"}, "example.org", true},
      {"plain name matches names ending with it, any case",
       {"example.org"},
       "MX.Example.ORG",
       true},
      {"plain name is a suffix test, not a label test", {"example.org"}, "badexample.org", true},
      {"star-dot matches names below the domain", {"*.example.org"}, "mx.example.org", true},
      {"star-dot does not match the domain itself", {"*.example.org"}, "example.org", false},
      {"question mark is one character", {"mx?.example.org"}, "MX1.example.org", true},
      {"hash is a run of digits", {"host#.example.org"}, "host123.example.org", true},
      {"hash needs digits", {"host#.example.org"}, "hostab.example.org", false},
      {"leading blank asks for the whole text", {" example.org"}, "mx.example.org", false},
      {"leading blank matches the whole text", {" example.org"}, "EXAMPLE.org", true},
      {"empty entry matches nothing", {""}, "example.org", false},
      {"second entry matches", {"example.net", "org"}, "example.org", true},
      {"blank text matches nothing", {"*"}, "   ", false},
      {"empty text matches nothing", {"*"}, "", false},
      {"star matches any non-blank text", {"*"}, "x", true},
      {"no entries", {}, "example.org", false},
      {"address pattern", {"*@example.org"}, "User@Example.org", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case, so no pattern carries over. The entries go in as the row spells
    // them, because a leading blank or an empty entry has a meaning of its own.
    StringArray patterns;
    for (const char* p : c.patterns) {
      patterns.Append(SharedString(p));
    }
    // One matching entry is enough: with "example.net" and "org", the first fails on "example.org"
    // and the second matches its end.
    EXPECT_EQ(MatchesAnyPattern(patterns, SharedString(c.text)), c.want);
  }
}

TEST(HostListMatch, HostAndTextLists) {
  const IpNetworkArray networks = Networks({"192.0.2.0/24"});
  const StringArray hosts = Patterns({"*.example.net"});
  const StringArray texts = Patterns({"@example.com"});

  struct Case {
    const char* label;
    std::vector<const char*> addresses; // "" for an address of family 0
    const char* name;
    const char* text;
    bool wantHost;  // IsHostListed(host, networks, hosts)
    bool wantNames; // MatchesAddressOrNames(networks, hosts, texts, first address, name, text)
  };

  const Case cases[] = {
      {"first address listed", {"192.0.2.9", "198.51.100.1"}, "a.example.org", "", true, true},
      {"only a later address listed",
       {"198.51.100.1", "192.0.2.9"},
       "a.example.org",
       "",
       false,
       false},
      {"name listed", {"198.51.100.1"}, "mx.example.net", "", true, true},
      {"text listed", {"198.51.100.1"}, "mx.example.org", "u@example.com", false, true},
      {"nothing listed", {"198.51.100.1"}, "mx.example.org", "u@example.org", false, false},
      {"no address, unlisted name", {}, "mx.example.org", "", false, false},
      {"no address, listed name", {}, "mx.example.net", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostAddresses host = HostAddresses::FromName(SharedString(c.name));
    // Appended in row order, since the first address decides. A row without addresses leaves the
    // list empty; FirstAddress then yields the empty address, and only the name or the text can
    // match.
    for (const char* a : c.addresses) {
      host.addresses.Append(Ip(a));
    }
    EXPECT_EQ(IsHostListed(host, networks, hosts), c.wantHost);
    EXPECT_EQ(MatchesAddressOrNames(networks, hosts, texts, host.FirstAddress(), host.name,
                                    SharedString(c.text)),
              c.wantNames);
  }
}

TEST(HostListMatch, MaxOfNonZeroAndCaselessEquality) {
  struct MaxCase {
    uint32_t a;
    uint32_t b;
    uint32_t want;
  };

  // The arguments are not interchangeable when one is zero: a zero in first place stays zero (0, 9
  // gives 0), while a zero in second place is passed over (9, 0 gives 9). Two non-zero values give
  // the larger in either order.
  const MaxCase maxCases[] = {{5, 9, 9}, {9, 5, 9}, {0, 9, 0}, {9, 0, 9}, {0, 0, 0}};
  for (const MaxCase& c : maxCases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(MaxOfNonZero(c.a, c.b), c.want);
  }
  EXPECT_TRUE(EqualsIgnoringCase(SharedString("Secret"), SharedString("sECRET")));
  // Only case is ignored; a trailing blank still makes the texts differ.
  EXPECT_FALSE(EqualsIgnoringCase(SharedString("secret"), SharedString("secret ")));
}

TEST(HostAddressesArray, ToTextList) {
  HostAddressesArray hosts;
  HostAddresses first = HostAddresses::FromName(SharedString("mx1.example.org"));
  first.addresses.Append(Ip("192.0.2.1"));
  // A second address that must not show up: each host gives one text, made with its first address.
  first.addresses.Append(Ip("192.0.2.2"));
  hosts.Append(first);
  hosts.Append(HostAddresses::FromName(SharedString("bare")));
  HostAddresses v6 = HostAddresses::FromName(SharedString("v6"));
  v6.addresses.Append(Ip("2001:db8::1"));
  hosts.Append(v6);

  StringArray texts;
  // An entry from before the call, which must be gone afterwards: ToTextList replaces the list.
  texts.Append(SharedString("left over"));
  hosts.ToTextList(texts);
  std::vector<std::string> got;
  // Positions in these arrays start at 1, so the loop runs up to and including Count().
  for (uint32_t i = 1; i <= texts.Count(); ++i) {
    got.push_back(Str(*texts.At(i)));
  }
  const std::vector<std::string> want = {"mx1.example.org [192.0.2.1]", "bare [255.255.255.255]",
                                         "v6 [2001:db8:0:0:0:0:0:1]"};
  EXPECT_EQ(got, want);
}

} // namespace
} // namespace brask
