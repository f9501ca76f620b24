// IpAddress and IpNetwork: readers, text forms and membership, checked against hand-made
// edge cases, inet_pton/inet_ntop, and a table made by Python's ipaddress module
// (scripts/gen_ip_oracle.py).
#include "foundation/ip_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/charset_test_util.h"
#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// Feeds address and network texts to the readers and compares family, stored bytes, written text
// and membership with the wanted values. The two helpers here build the objects for the tests:
// this one records a failed read but still returns the address, which is then the empty one, while
// the other accepts broken text silently. All ones is the value of an unset address, so the tests
// treat it as a failed read throughout. Apart from the fixture file that one test reads, the tests
// depend on nothing outside the code, and the random texts come from a fixed seed.
IpAddress MustParse(const std::string& text) {
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, Slice(text))) << text;
  return address;
}

// The result of Parse is dropped, so that broken text gives a network as well: "300.1" comes back
// with the unset address and prefix 16. Callers that need a valid network must check its family.
IpNetwork Network(const std::string& text) {
  IpNetwork network;
  IpNetwork::Parse(network, Slice(text));
  return network;
}

TEST(IpAddress, ParseAndToText) {
  struct Case {
    const char* label;
    const char* input;
    bool wantOk;
    int32_t wantFamily;
    const char* wantText;
  };

  // The IPv4 rows need exactly three dots, read every part as decimal and take an empty part as 0.
  // IPv6 text is written back in lower case as eight groups without leading zeros, and "::" is
  // never used in the output. Both all-ones addresses fail because they could not be told from the
  // unset one.
  const Case cases[] = {
      {"dotted", "192.168.1.10", true, 1, "192.168.1.10"},
      {"zero", "0.0.0.0", true, 1, "0.0.0.0"},
      {"leading zeros are decimal", "010.001.000.009", true, 1, "10.1.0.9"},
      {"empty part counts as 0", "1..2.3", true, 1, "1.0.2.3"},
      {"all ones is the unset mark", "255.255.255.255", false, 0, "255.255.255.255"},
      {"three parts", "1.2.3", false, 0, "255.255.255.255"},
      {"trailing dot", "1.2.3.4.", false, 0, "255.255.255.255"},
      {"part too big", "1.2.3.256", false, 0, "255.255.255.255"},
      {"huge part", "1.2.3.99999999999", false, 0, "255.255.255.255"},
      {"leading space", " 1.2.3.4", false, 0, "255.255.255.255"},
      {"trailing space", "1.2.3.4 ", false, 0, "255.255.255.255"},
      {"empty", "", false, 0, "255.255.255.255"},
      {"five parts", "1.2.3.4.5", false, 0, "255.255.255.255"},
      {"ipv6 upper case, leading zeros", "FE80::0001", true, 2, "fe80:0:0:0:0:0:0:1"},
      {"loopback", "::1", true, 2, "0:0:0:0:0:0:0:1"},
      {"unspecified", "::", true, 2, "0:0:0:0:0:0:0:0"},
      {"trailing double colon", "1::", true, 2, "1:0:0:0:0:0:0:0"},
      {"seven groups after ::", "::1:2:3:4:5:6:7", true, 2, "0:1:2:3:4:5:6:7"},
      {"seven groups before ::", "1:2:3:4:5:6:7::", true, 2, "1:2:3:4:5:6:7:0"},
      {"one group elided", "1:2:3::5:6:7:8", true, 2, "1:2:3:0:5:6:7:8"},
      {"only the first four digits count", "12345::", true, 2, "1234:0:0:0:0:0:0:0"},
      {"embedded ipv4 tail", "::ffff:10.0.0.1", false, 0, "255.255.255.255"},
      {"ipv6 all ones", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, 0, "255.255.255.255"},
      {"seven groups", "1:2:3:4:5:6:7", false, 0, "255.255.255.255"},
      {"trailing single colon", "1:2:3:4:5:6:7:", false, 0, "255.255.255.255"},
      {"zone suffix", "fe80::1%eth0", false, 0, "255.255.255.255"},
      {"letter g", "fe8g::1", false, 0, "255.255.255.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddress address = IpAddress::FromIpv4(0x01020304); // not fresh: Parse must reset
    // Makes both halves of the object dirty: an IPv4 value, and a byte in the IPv6 half that no
    // IPv4 address should carry.
    address.ipv6[3] = 7;
    EXPECT_EQ(IpAddress::Parse(address, Slice(c.input)), c.wantOk);
    EXPECT_EQ(address.family, c.wantFamily);
    EXPECT_EQ(Str(address.ToText()), c.wantText);
    char written[kIpTextCapacity];
    // WriteText returns the length, and the string is built from that length, so the check does
    // not depend on a closing zero byte.
    EXPECT_EQ(std::string(written, address.WriteText(written)), c.wantText);
    if (!c.wantOk) {
      EXPECT_TRUE(address.Equals(IpAddress())) << "a failure leaves the empty address";
    }
  }
  IpAddress address = MustParse("192.168.1.10");
  // The first octet is in the top byte: C0 A8 01 0A is 192.168.1.10.
  EXPECT_EQ(address.ipv4, 0xC0A8010Au);
  EXPECT_FALSE(Ipv6IsNotAllOnes(address.ipv6)); // an IPv4 address carries unset IPv6 bytes
  EXPECT_EQ(MustParse("::1").ipv4, kIpv4Unset);
  EXPECT_EQ(MustParse("::1").ipv6[0], 1); // stored in reverse order
  // The same address read into a used and into a fresh object compares equal.
  IpAddress used = MustParse("fe80::1");
  ASSERT_TRUE(IpAddress::Parse(used, Slice("10.0.0.1")));
  EXPECT_TRUE(used.Equals(MustParse("10.0.0.1")));
}

TEST(IpAddress, IsLoopback) {
  struct Case {
    const char* input;
    bool want;
  };

  const Case cases[] = {{"127.0.0.1", true},     {"127.0.0.2", false}, {"::1", true},
                        {"::2", false},          {"1::1", false},      {"0.0.0.1", false},
                        {"::ffff:7f00:1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(MustParse(c.input).IsLoopback(), c.want);
  }
  EXPECT_FALSE(IpAddress().IsLoopback());
}

TEST(IpAddress, Ipv4Readers) {
  struct Case {
    const char* label;
    const char* input;
    const char* wantStrict; // null: failure
    const char* wantLenient;
  };

  const Case cases[] = {
      {"plain", "1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {"hex short", "0x7f.1", nullptr, "127.0.0.1"},
      {"two parts", "10.1", nullptr, "10.0.0.1"},
      {"octal", "012.0.0.1", "12.0.0.1", "10.0.0.1"},
      {"decimal value", "3232235777", nullptr, "192.168.1.1"},
      {"hex value", "0xC0A80101", nullptr, "192.168.1.1"},
      {"three parts", "192.168.257", nullptr, "192.168.1.1"},
      {"two parts, 24-bit tail", "10.65537", nullptr, "10.1.0.1"},
      {"bytes are cut", "256.1.1.1", nullptr, "0.1.1.1"},
      {"empty first part", ".1.2.3", "0.1.2.3", nullptr},
      {"empty part ends the reading", "10..5", nullptr, "0.0.0.10"},
      {"fourth dot", "1.2.3.4.", nullptr, nullptr},
      {"space", "1.2.3.4 ", nullptr, nullptr},
      {"letter outside hex", "1.2.3.g", nullptr, nullptr},
      {"a host name of hex letters is no address", "cafe.de", nullptr, nullptr},
      {"a hex-letter part among numbers", "10.ab.1.2", nullptr, nullptr},
      {"a decimal part with a letter keeps its digits", "10.1b.1.2", nullptr, "10.1.1.2"},
      {"empty", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t strict = Slice(c.input).ParseIpv4();
    const uint32_t lenient = Slice(c.input).ParseIpv4Lenient();
    if (c.wantStrict == nullptr) {
      EXPECT_EQ(strict, kIpv4Unset);
    } else {
      EXPECT_EQ(Str(Ipv4ToText(strict)), c.wantStrict);
    }
    if (c.wantLenient == nullptr) {
      EXPECT_EQ(lenient, kIpv4Unset);
    } else {
      EXPECT_EQ(Str(Ipv4ToText(lenient)), c.wantLenient);
    }
  }
}

TEST(IpAddress, ParseLoose) {
  struct Case {
    const char* label;
    const char* input;
    int32_t wantFamily;
    const char* wantText; // ToText; "255.255.255.255" for the unset address
  };

  const Case cases[] = {
      {"dotted", "192.0.2.1", kIpFamilyIpv4, "192.0.2.1"},
      {"short form", "10.1", kIpFamilyIpv4, "10.0.0.1"},
      {"hexadecimal part", "0x7f.1", kIpFamilyIpv4, "127.0.0.1"},
      {"octal part", "012.0.0.1", kIpFamilyIpv4, "10.0.0.1"},
      {"one number", "3232235777", kIpFamilyIpv4, "192.168.1.1"},
      {"IPv6", "2001:db8::1", kIpFamilyIpv6, "2001:db8:0:0:0:0:0:1"},
      {"all ones IPv4 is unset", "255.255.255.255", kIpFamilyNone, "255.255.255.255"},
      {"all ones IPv6 is unset", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", kIpFamilyNone,
       "255.255.255.255"},
      {"host name", "mail.example.com", kIpFamilyNone, "255.255.255.255"},
      {"port after the address", "192.0.2.1:80", kIpFamilyNone, "255.255.255.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts as an IPv6 address of zero bytes, which differ from the all-ones bytes that an IPv4
    // address must carry.
    IpAddress address = IpAddress::FromIpv6NetworkOrder(Ipv6Bytes{}); // must be reset
    const bool ok = IpAddress::ParseLoose(address, Slice(c.input));
    EXPECT_EQ(ok, c.wantFamily != kIpFamilyNone);
    EXPECT_EQ(address.family, c.wantFamily);
    EXPECT_EQ(Str(address.ToText()), c.wantText);
    if (!ok) {
      EXPECT_EQ(address, IpAddress());
    } else if (c.wantFamily == kIpFamilyIpv4) {
      EXPECT_EQ(address.ipv6, IpAddress::AllOnes()) << "no IPv6 bytes kept from before";
    }
  }
}

TEST(IpAddress, NetworkMembership) {
  struct Case {
    const char* label;
    const char* address;
    const char* network;
    bool want;
  };

  const Case cases[] = {
      {"inside /8", "10.1.2.3", "10.0.0.0/8", true},
      {"host bits of the network ignored", "10.1.2.3", "10.99.0.0/8", true},
      {"outside /8", "10.1.2.3", "11.0.0.0/8", false},
      {"/0 means the address alone", "10.1.2.3", "10.1.2.3/0", true},
      {"/0 is not every address", "10.1.2.4", "10.1.2.3/0", false},
      {"prefix above 32 means 32", "10.1.2.4", "10.1.2.3/33", false},
      {"/32 edge", "10.1.2.3", "10.1.2.3/32", true},
      {"/31 pair", "10.1.2.2", "10.1.2.3/31", true},
      {"/1 upper half", "200.0.0.1", "128.0.0.0/1", true},
      {"ipv6 /32", "2001:db8::1", "2001:db8::/32", true},
      {"ipv6 /29", "2001:db8::1", "2001:db8::/29", true},
      {"ipv6 /29 top 5 bits", "2001:dbf::1", "2001:db8::/29", true},
      {"ipv6 /29 outside", "2001:dc0::1", "2001:db8::/29", false},
      {"ipv6 other /32", "2001:db8::1", "2001:db9::/32", false},
      {"ipv6 /128", "::1", "::1", true},
      {"ipv6 /0 means /128", "::2", "::1/0", false},
      {"ipv6 address, ipv4 network", "::a00:1", "10.0.0.0/8", false},
      {"ipv4 address, ipv6 network", "10.0.0.1", "::/0", false},
      {"ipv4 address, ipv6 zero network", "0.0.0.0", "::/1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpNetwork network;
    ASSERT_TRUE(ParseIpPrefix(network, Slice(c.network)));
    EXPECT_EQ(MustParse(c.address).IsInNetwork(network), c.want);
  }
}

// An entry that does not parse matches nothing; only the explicit any-address network
// matches every address.
TEST(IpAddress, UnparsableNetworksMatchNothing) {
  const char* addresses[] = {"10.1.2.3", "0.0.0.0", "255.255.255.254", "::1", "2001:db8::1"};
  const char* broken[] = {
      "10.0.0.256/8",    "1.2.3.4.5",      "*", "", "10.0.0.x", "fe80::1%1/64", "::ffff:1.2.3.4/96",
      "255.255.255.255", "host.example/24"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    // Both readers are tried, since each leaves its own kind of object behind after a failure and
    // neither may match an address.
    IpNetwork viaPrefix;
    EXPECT_FALSE(ParseIpPrefix(viaPrefix, Slice(text)));
    IpNetwork viaParse = Network(text);
    for (const char* a : addresses) {
      IpAddress address = MustParse(a);
      EXPECT_FALSE(address.IsInNetwork(viaPrefix)) << a;
      EXPECT_FALSE(address.IsInNetwork(viaParse)) << a;
    }
  }
  IpNetwork unset; // a default network is no network either
  EXPECT_FALSE(MustParse("10.1.2.3").IsInNetwork(unset));
  const IpNetwork any = IpNetwork::AnyAddress();
  for (const char* a : addresses) {
    EXPECT_TRUE(MustParse(a).IsInNetwork(any)) << a;
  }
  // Even the empty address is in the any-address network, so a match there does not show that an
  // address was read.
  EXPECT_TRUE(IpAddress().IsInNetwork(any));
  EXPECT_FALSE(IpAddress().IsInNetwork(Network("0.0.0.0/1")));
}

TEST(IpNetwork, ParseShortFormsAndFormat) {
  struct Case {
    const char* label;
    const char* input;
    const char* wantFormatted;
    uint32_t wantPrefix;
  };

  // Without a slash the prefix follows from the octets given, 8 bits for each, and a trailing dot
  // changes nothing. After the slash, leading blanks are skipped and reading stops at the first
  // character that is no digit, so "/ 16x" is 16; no digits or 0 gives the full length. The full
  // length is left out of the written form. A failed short form keeps its prefix, as "300.1" does
  // with 16, so the prefix says nothing about success.
  const Case cases[] = {
      {"one octet", "10", "10.0.0.0/8", 8},
      {"one octet and dot", "10.", "10.0.0.0/8", 8},
      {"two octets", "192.168", "192.168.0.0/16", 16},
      {"two octets and dot", "192.168.", "192.168.0.0/16", 16},
      {"three octets", "1.2.3", "1.2.3.0/24", 24},
      {"three octets and dot", "10.0.0.", "10.0.0.0/24", 24},
      {"plain address", "10.1.1.1", "10.1.1.1", 32},
      {"with prefix", "10.0.0.0/8", "10.0.0.0/8", 8},
      {"prefix 32 not written", "10.0.0.1/32", "10.0.0.1", 32},
      {"prefix 0 becomes 32", "10.0.0.1/0", "10.0.0.1", 32},
      {"prefix read like a number", "10.0.0.0/ 16x", "10.0.0.0/16", 16},
      {"prefix without digits", "10.0.0.0/x", "10.0.0.0", 32},
      {"ipv6 plain", "::1", "0:0:0:0:0:0:0:1", 128},
      {"ipv6 prefix", "2001:db8::/32", "2001:db8:0:0:0:0:0:0/32", 32},
      {"short form that fails", "300.1", "255.255.255.255/16", 16},
      {"blank", "", "255.255.255.255/0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpNetwork network = Network(c.input);
    EXPECT_EQ(network.prefix, c.wantPrefix);
    EXPECT_EQ(Str(network.FormatWithPrefix()), c.wantFormatted);
  }
  EXPECT_TRUE(MustParse("10.1.2.3").IsInNetwork(Network("10.")));
  EXPECT_FALSE(MustParse("11.1.2.3").IsInNetwork(Network("10")));
}

TEST(IpAddress, ReverseNamesAndHex) {
  const SharedString name = MustParse("::1").ReverseName();
  EXPECT_EQ(Str(name).substr(0, 8), "1.0.0.0.");
  EXPECT_EQ(name.Length(), 63); // 32 digits, 31 dots
  EXPECT_EQ(Str(MustParse("192.0.2.1").ReverseName()), "1.2.0.192");
  EXPECT_EQ(Str(MustParse("2001:db8::567:89ab").ReverseName()),
            "b.a.9.8.7.6.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2");
  Ipv6Bytes bytes{};
  EXPECT_TRUE(Ipv6IsZero(bytes));
  bytes[15] = 1;
  // Reverses in place, so the 1 moves from index 15 to index 0.
  ReverseBytes16(bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_FALSE(Ipv6IsZero(bytes));
}

// Every address and membership in the table made by Python's ipaddress module.
TEST(IpAddress, AgreesWithPythonIpaddress) {
  std::ifstream file(std::string(BRASK_FIXTURES) + "/foundation/ip_oracle.txt");
  ASSERT_TRUE(file.good());
  std::string line;
  int addresses = 0;
  int memberships = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    SCOPED_TRACE(line);
    // An A line holds a text, its wanted written form and its reverse name; an M line holds an
    // address, a network, a prefix and 1 or 0 for membership. Lines of another kind are passed
    // over.
    if (kind == "A") {
      std::string text, want, wantReverse;
      fields >> text >> want >> wantReverse;
      IpAddress address = MustParse(text);
      EXPECT_EQ(Str(address.ToText()), want);
      EXPECT_EQ(Str(address.ReverseName()), wantReverse);
      ++addresses;
    } else if (kind == "M") {
      std::string addressText, networkText;
      uint32_t prefix = 0;
      int want = 0;
      fields >> addressText >> networkText >> prefix >> want;
      IpNetwork network;
      // The prefix goes back into the text, so its reader is tested too. A row with prefix 0 and
      // two different addresses of one family would fail, because Python's /0 holds every address
      // of the family and here 0 means the full length.
      ASSERT_TRUE(ParseIpPrefix(network, Slice(networkText + "/" + std::to_string(prefix))));
      EXPECT_EQ(MustParse(addressText).IsInNetwork(network), want == 1);
      ++memberships;
    }
  }
  // The loop passes without a single check on an empty or cut file, so the counts make sure that
  // the table was really there.
  EXPECT_GT(addresses, 500);
  EXPECT_GT(memberships, 1000);
}

// Random texts over the address alphabet: every text that inet_pton reads (without an IPv4
// tail) reads to the same bytes here, and every address written here reads back through
// inet_pton to the same bytes.
TEST(IpAddress, AgreesWithInetPton) {
  // With the fixed seed this generator gives the same sequence on every run, so a failing text
  // comes up again.
  std::mt19937 rng(4242);
  // The colon and the dot are repeated to make separators more frequent; evenly drawn characters
  // would seldom form an address.
  const std::string alphabet = "0123456789abcdefABCDEF:::::..";
  const char* seeds[] = {"1:2:3:4:5:6:7:8",   "::",       "fe80::1",   "1.2.3.4", "::1:2:3:4:5:6:7",
                         "2001:db8:0:0:1::1", "10.0.0.1", "ffff::ffff"};
  int agreed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Even rounds build a text of up to 19 random characters. Odd rounds change a well-formed
    // address in one to three places, which keeps the text close to the border between valid and
    // invalid.
    if (round % 2 == 0) {
      const int n = static_cast<int>(rng() % 20);
      for (int i = 0; i < n; ++i) {
        text += alphabet[rng() % alphabet.size()];
      }
    } else {
      text = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
      const int edits = 1 + static_cast<int>(rng() % 3);
      // The test for empty text is needed: two erasures use up the seed "::", and the remainder by
      // a size of 0 below would be undefined.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = rng() % text.size();
        switch (rng() % 3) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        default:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        }
      }
    }
    SCOPED_TRACE(text);
    unsigned char system6[16];
    unsigned char system4[4];
    // Texts with a dot are left out, because inet_pton reads an IPv4 tail and Parse refuses it.
    const bool isSix =
        inet_pton(AF_INET6, text.c_str(), system6) == 1 && text.find('.') == std::string::npos;
    const bool isFour = inet_pton(AF_INET, text.c_str(), system4) == 1;
    IpAddress address;
    const bool ok = IpAddress::Parse(address, Slice(text));
    // All ones is valid for inet_pton but is the unset value here, so Parse fails on it.
    if (isSix && !(std::memcmp(system6, IpAddress::AllOnes().data(), 16) == 0)) {
      ASSERT_TRUE(ok);
      // The stored bytes run from last to first. A copy is turned into network order for the
      // comparison, so the address stays intact for the checks further down.
      Ipv6Bytes bytes = address.ipv6;
      ReverseBytes16(bytes);
      EXPECT_EQ(std::memcmp(bytes.data(), system6, 16), 0);
      ++agreed;
    }
    if (isFour && std::string(text) != "255.255.255.255") {
      ASSERT_TRUE(ok);
      // Built by shifts from the bytes in network order, so the comparison holds on a machine of
      // either byte order.
      EXPECT_EQ(address.ipv4, (uint32_t{system4[0]} << 24) | (uint32_t{system4[1]} << 16) |
                                  (uint32_t{system4[2]} << 8) | system4[3]);
      ++agreed;
    }
    // This direction asks less: Parse may read what inet_pton refuses, such as "1..2.3" or
    // "12345::". Only the text written from the result must be readable by the system and give the
    // same address.
    if (ok) {
      const std::string written = Str(address.ToText());
      unsigned char back[16];
      const int family = address.family == kIpFamilyIpv4 ? AF_INET : AF_INET6;
      ASSERT_EQ(inet_pton(family, written.c_str(), back), 1) << written;
      if (family == AF_INET6) {
        Ipv6Bytes bytes = address.ipv6;
        ReverseBytes16(bytes);
        EXPECT_EQ(std::memcmp(bytes.data(), back, 16), 0);
        char systemText[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, back, systemText, sizeof systemText), nullptr);
        if (std::strchr(systemText, '.') == nullptr) {             // IPv4 tails are not read
          EXPECT_EQ(Str(MustParse(systemText).ToText()), written); // inet_ntop's short form
        }
      }
    }
  }
  // Shows that the random texts did hit valid addresses; otherwise the comparisons above might
  // never have run.
  EXPECT_GT(agreed, 100);
}

TEST(IpAddressArray, FindsAndCompares) {
  IpAddressArray a;
  IpAddressArray b;
  EXPECT_TRUE(a.Equals(b));
  // Positions count from 1, and 0 means not found, so a result must be tested before it is used as
  // a position.
  EXPECT_EQ(a.IndexOf(MustParse("10.0.0.1")), 0u);
  a.Append(MustParse("10.0.0.1")).Append(MustParse("::1"));
  b.Append(MustParse("::1")).Append(MustParse("10.0.0.1"));
  EXPECT_FALSE(a.Equals(b)); // same addresses, other order
  EXPECT_EQ(a.IndexOf(MustParse("::1")), 2u);
  EXPECT_EQ(a.IndexOf(MustParse("0.0.0.1")), 0u);
  b.Assign(a);
  EXPECT_TRUE(a.Equals(b));
  // Emptying the copy must leave the source as it was: if both shared their items, both would now
  // be empty and still equal.
  b.DeleteItems();
  EXPECT_FALSE(a.Equals(b));

  IpNetworkArray networks;
  IpNetworkArray more;
  more.Append(Network("10.0.0.0/8")).Append(Network("10.0.0.0/16")).Append(Network("10/8"));
  // The result tells whether anything was added. The first two entries have the same address and
  // differ only in the prefix, which is enough to keep both.
  EXPECT_TRUE(networks.AddMissing(more));
  // "10/8" does not parse ("10" is no address): it stays an entry that matches nothing.
  EXPECT_EQ(networks.Count(), 3u);
  EXPECT_EQ(networks.At(3)->address.family, kIpFamilyNone);
  // A second call adds nothing, so the broken entry is also recognised as already present.
  EXPECT_FALSE(networks.AddMissing(more));
  EXPECT_EQ(networks.IndexOf(Network("10.0.0.0/16")), 2u);
  // This address is in the /8 entry but not in the /16 one: a single matching entry is enough, and
  // the broken entry does no harm.
  EXPECT_TRUE(networks.Contains(MustParse("10.200.0.1")));
  EXPECT_FALSE(networks.Contains(MustParse("11.0.0.1")));
}

} // namespace
} // namespace brask
