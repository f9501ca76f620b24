// The address order, literals, "localhost", host lists, and the system resolver path against a
// hosts file of the test's own (private mount, UTS and network namespaces).
#include "foundation/status_codes.h"
#include "net/address_order.h"
#include "net/host_resolve.h"
#include "net/listen.h"
#include "net/platform/interfaces.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include "tests/foundation/cannot_run.h"
#include "tests/net/net_test_util.h"
#include "tests/net/private_hosts.h"

namespace brask {
namespace {

// Neither preference bit is set. The tables still pass it by address, while other calls hand over
// nullptr for no options at all.
constexpr uint64_t kNone = 0;
constexpr uint64_t kIpv6First = kOptionPreferIpv6;
constexpr uint64_t kIpv4First = kOptionPreferIpv4;

TEST(AddressOrder, FiveOrders) {
  // One address of each class, given in an order none of the tables uses.
  const IpAddressArray mixed =
      Ips({"fe80::1", "2001:db8::5", "::ffff:c000:209", "192.0.2.1", "2002:c000:201::1",
           "198.51.100.7", "2001:0:4136::1", "2001:db8::6"});

  struct Case {
    const char* label;
    uint64_t options;
    uint32_t flags;
    const char* want;
  };

  // Whole classes move, not single addresses. Without kNetIpv6Native the native addresses go to
  // the very end, behind IPv4 even when IPv6 is preferred. With the flag they lead, unless IPv4 is
  // preferred. In the last row kNetIpv6Sockets alone does not count as native. Tunnelled, embedded
  // and link-local addresses keep this order among themselves in every row.
  const Case cases[] = {
      {"prefer IPv6, native present", kIpv6First, kNetIpv6Native,
       "2001:db8:0:0:0:0:0:5 2001:db8:0:0:0:0:0:6 2002:c000:201:0:0:0:0:1 2001:0:4136:0:0:0:0:1 "
       "0:0:0:0:0:ffff:c000:209 fe80:0:0:0:0:0:0:1 192.0.2.1 198.51.100.7"},
      {"prefer IPv6, no native", kIpv6First, 0,
       "2002:c000:201:0:0:0:0:1 2001:0:4136:0:0:0:0:1 0:0:0:0:0:ffff:c000:209 fe80:0:0:0:0:0:0:1 "
       "192.0.2.1 198.51.100.7 2001:db8:0:0:0:0:0:5 2001:db8:0:0:0:0:0:6"},
      {"prefer IPv4 wins over native", kIpv4First, kNetIpv6Native,
       "192.0.2.1 198.51.100.7 2001:db8:0:0:0:0:0:5 2001:db8:0:0:0:0:0:6 2002:c000:201:0:0:0:0:1 "
       "2001:0:4136:0:0:0:0:1 0:0:0:0:0:ffff:c000:209 fe80:0:0:0:0:0:0:1"},
      {"native present", kNone, kNetIpv6Native,
       "2001:db8:0:0:0:0:0:5 2001:db8:0:0:0:0:0:6 192.0.2.1 198.51.100.7 2002:c000:201:0:0:0:0:1 "
       "2001:0:4136:0:0:0:0:1 0:0:0:0:0:ffff:c000:209 fe80:0:0:0:0:0:0:1"},
      {"otherwise", kNone, kNetIpv6Sockets,
       "192.0.2.1 198.51.100.7 2002:c000:201:0:0:0:0:1 2001:0:4136:0:0:0:0:1 "
       "0:0:0:0:0:ffff:c000:209 fe80:0:0:0:0:0:0:1 2001:db8:0:0:0:0:0:5 2001:db8:0:0:0:0:0:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // OrderAddresses takes no flags argument but its result depends on the network flags, so they
    // have to be set before the call, for each case.
    NetworkFlagsScope flags(c.flags);
    IpAddressArray ordered = Ips({"10.0.0.1"}); // replaced, not appended to
    ASSERT_TRUE(OrderAddresses(mixed, ordered, &c.options));
    EXPECT_EQ(IpsText(ordered), c.want);
  }
}

TEST(AddressOrder, FewerThanTwoAddressesAreLeftAlone) {
  IpAddressArray ordered = Ips({"10.0.0.1"});
  // False means there was nothing to order, and the output is not written, not even with the
  // single input address. A caller has to go on using its own input list then.
  EXPECT_FALSE(OrderAddresses(Ips({"2001:db8::1"}), ordered, nullptr));
  EXPECT_FALSE(OrderAddresses(IpAddressArray(), ordered, nullptr));
  EXPECT_EQ(IpsText(ordered), "10.0.0.1");
}

TEST(HostResolve, LiteralsAndLocalhost) {
  struct Case {
    const char* label;
    const char* name;
    uint64_t options;
    uint32_t flags;
    int wantCode;
    const char* wantAddresses;
  };

  // A literal is returned as it is: 2001:db8::4 comes back although IPv4 is preferred and no IPv6
  // flag is set. For localhost the flags and options do matter: ::1 appears only with
  // kNetIpv6Sockets, and it comes first unless IPv4 is preferred.
  const Case cases[] = {
      {"IPv4 literal", "192.0.2.4", kNone, 0, 0, "192.0.2.4"},
      {"IPv6 literal", "2001:db8::4", kIpv4First, 0, 0, "2001:db8:0:0:0:0:0:4"},
      {"localhost mixed case, IPv4 first", "LocalHost", kIpv4First, kNetIpv6Sockets, 0,
       "127.0.0.1 0:0:0:0:0:0:0:1"},
      {"localhost, IPv6 first", "localhost", kNone, kNetIpv6Sockets, 0,
       "0:0:0:0:0:0:0:1 127.0.0.1"},
      {"localhost without IPv6 sockets", "LOCALHOST", kNone, 0, 0, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NetworkFlagsScope flags(c.flags);
    Socket socket;
    HostAddresses host = HostAddresses::FromName(c.name);
    SharedString canonical("unchanged");
    EXPECT_EQ(ResolveHostAddresses(socket, host, canonical, &c.options), c.wantCode);
    EXPECT_EQ(IpsText(host.addresses), c.wantAddresses);
  }
  // The trailing dot makes this a different name: LocalhostAddresses refuses it and adds no
  // address.
  HostAddresses other = HostAddresses::FromName("localhost.");
  EXPECT_EQ(LocalhostAddresses(other, nullptr), kStatusDnsRefused);
  EXPECT_TRUE(other.addresses.IsEmpty());
}

TEST(HostResolve, SetAddressesAndSplitByAddress) {
  // A name of blanks counts as no name, so the host takes the text of its first address, written
  // out in full.
  HostAddresses blank = HostAddresses::FromName("  ");
  blank.SetAddresses(Ips({"2001:db8::7", "192.0.2.7"}));
  EXPECT_STREQ(blank.name.CStr(), "2001:db8:0:0:0:0:0:7");

  HostAddressesArray hosts;
  HostAddresses none = HostAddresses::FromName("");
  none.SplitByAddress(hosts); // no address: appended unchanged
  HostAddresses unnamed;
  unnamed.addresses.Assign(Ips({"192.0.2.8", "192.0.2.9"}));
  unnamed.SplitByAddress(hosts);
  // One entry from the host without addresses plus two from the unnamed one. The test stops if the
  // count is off, as the positions read below would not exist.
  ASSERT_EQ(hosts.Count(), 3u);
  EXPECT_TRUE(hosts.At(1)->addresses.IsEmpty());
  for (uint32_t position = 2; position <= 3; ++position) {
    EXPECT_STREQ(hosts.At(position)->name.CStr(), "192.0.2.8");
    EXPECT_EQ(hosts.At(position)->addresses.Count(), 1u);
  }
  EXPECT_EQ(IpsText(hosts.At(3)->addresses), "192.0.2.9");
}

TEST(HostResolve, EmptyNameListGives108) {
  HostAddressesArray hosts;
  // Having nothing to resolve is reported as an error, not as success with an empty result.
  EXPECT_EQ(ResolveHostNames(StringArray(), hosts, nullptr), kStatusDnsNoHost);
  EXPECT_TRUE(hosts.IsEmpty());
}

// The first name on a line is the canonical one and those after it are aliases. "both" has a line
// for each family, "six" only IPv6 and "self" only ::1. The mixed case of Mail.Example.Test and
// Gate.Example.Test lets the tests see whether a result keeps the spelling. Changing a line
// changes the expectations of several tests below.
constexpr char kHosts[] = "127.0.0.1 localhost\n"
                          "127.0.0.5 Mail.Example.Test mail\n"
                          "::1 mail.example.test\n"
                          "127.0.0.6 both.example.test\n"
                          "2001:db8::6 both.example.test\n"
                          "2001:db8::7 six.example.test\n"
                          "::1 self.example.test\n"
                          "127.0.0.9 Gate.Example.Test gatehost\n";

TEST(SystemResolver, NamesFromThePrivateHostsFile) {
  const bool ran = RunWithPrivateHosts(kHosts, "gatehost", [] {
    NetworkFlagsScope flags(kNetIpv6Sockets);
    struct Case {
      const char* label;
      const char* name;
      uint64_t options;
      int wantCode;
      const char* wantAddresses;
      bool wantResolverError;
    };
    // Only loopback addresses exist here: AI_ADDRCONFIG must still let the answers through.
    const Case cases[] = {
        {"IPv4 and IPv6 answers, IPv4 first", "both.example.test", kNone, 0,
         "127.0.0.6 2001:db8:0:0:0:0:0:6", false},
        {"IPv6 answers dropped with bit 40", "both.example.test", kIpv4First, 0, "127.0.0.6",
         false},
        {"only IPv6 answers and bit 40", "six.example.test", kIpv4First, kStatusHostNotResolved, "",
         false},
        {"only ::1: the machine's IPv6 addresses, none here: any-address", "self.example.test",
         kNone, 0, "0:0:0:0:0:0:0:0", false},
        {"unknown name", "nowhere.example.test", kNone, kStatusHostNotResolved, "", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      Socket socket;
      HostAddresses host = HostAddresses::FromName(c.name);
      SharedString canonical;
      EXPECT_EQ(ResolveHostAddresses(socket, host, canonical, &c.options), c.wantCode);
      EXPECT_EQ(IpsText(host.addresses), c.wantAddresses);
      // False in a row means the error is not looked at, not that it has to be 0.
      if (c.wantResolverError) {
        EXPECT_NE(LastSocketError(), 0); // the resolver's failure, for the caller's log line
      }
    }
    Socket socket;
    // An alias from the hosts file. The canonical name must come back as the file spells it,
    // capitals included.
    HostAddresses mail = HostAddresses::FromName("mail");
    SharedString canonical;
    ASSERT_EQ(ResolveHostAddresses(socket, mail, canonical, nullptr), 0);
    EXPECT_STREQ(canonical.CStr(), "Mail.Example.Test");

    StringArray names;
    names.Append(SharedString("nowhere.example.test"));
    names.Append(SharedString("both.example.test"));
    HostAddressesArray hosts;
    EXPECT_EQ(ResolveHostNames(names, hosts, nullptr), 0);
    ASSERT_EQ(hosts.Count(), 3u);
    EXPECT_TRUE(hosts.At(1)->addresses.IsEmpty());
    EXPECT_EQ(IpsText(hosts.At(3)->addresses), "2001:db8:0:0:0:0:0:6");
    EXPECT_STREQ(hosts.At(3)->name.CStr(), "both.example.test");
    // Removes "both.example.test", counting from 1. Only the unknown name is left, and with no
    // name resolved the call has to fail.
    names.RemoveAt(2);
    hosts.Clear();
    EXPECT_EQ(ResolveHostNames(names, hosts, nullptr), kStatusDnsNoHost);
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no private namespaces (needs CAP_SYS_ADMIN)";
  }
}

TEST(SystemResolver, ReverseLookups) {
  const bool ran = RunWithPrivateHosts(kHosts, "gatehost", [] {
    struct Case {
      const char* label;
      const char* address; // null: a host without addresses
      int wantCode;
      const char* wantName;
    };
    // ::1 stands in the hosts file only under mail.example.test and self.example.test, so the
    // answer "localhost" shows that loopback addresses are named without a lookup. Without an
    // address the call fails and the host keeps its name "before".
    const Case cases[] = {
        {"IPv4 loopback at once", "127.0.0.1", 0, "localhost"},
        {"IPv6 loopback at once", "::1", 0, "localhost"},
        {"name from the hosts file", "127.0.0.5", 0, "Mail.Example.Test"},
        {"no address", nullptr, kStatusHostNotResolved, "before"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      Socket socket;
      HostAddresses host = HostAddresses::FromName("before");
      // A null address leaves the list empty, which is the case under test; Ip must not be called
      // for it.
      if (c.address != nullptr) {
        host.addresses.Append(Ip(c.address));
      }
      EXPECT_EQ(ReverseLookupHostName(socket, host, nullptr), c.wantCode);
      EXPECT_STREQ(host.name.CStr(), c.wantName);
    }
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no private namespaces (needs CAP_SYS_ADMIN)";
  }
}

TEST(SystemResolver, LocalHostNamesAndAdapters) {
  const bool ran = RunWithPrivateHosts(kHosts, "gatehost", [] {
    // With all flags off only the IPv4 side is of interest: gatehost is an alias on the line of
    // 127.0.0.9.
    NetworkFlagsScope flags(0);
    HostEntry entry;
    EXPECT_EQ(LocalHostNames(entry), 0);
    ASSERT_EQ(entry.Entries().Count(), 1u);
    // The machine name "gatehost" is replaced by its canonical name from the hosts file, turned to
    // lower case. ReverseLookupHostName, by contrast, keeps the capitals of Mail.Example.Test.
    EXPECT_STREQ(entry.Entries().At(1)->name.CStr(), "gate.example.test"); // dotted: lower case
    EXPECT_EQ(IpsText(entry.Entries().At(1)->addresses), "127.0.0.9");

    // Only the loopback interface is up here, and it is never listed.
    IpAddressArray adapters = Ips({"10.0.0.1"});
    EXPECT_EQ(LocalAdapterAddresses(adapters), 0);
    EXPECT_TRUE(adapters.IsEmpty());
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no private namespaces (needs CAP_SYS_ADMIN)";
  }
  const bool ranUnknown = RunWithPrivateHosts(kHosts, "unlisted-host", [] {
    HostEntry entry;
    EXPECT_EQ(LocalHostNames(entry), 0);
    ASSERT_EQ(entry.Entries().Count(), 1u);
    EXPECT_STREQ(entry.Entries().At(1)->name.CStr(), "localhost");
    EXPECT_EQ(IpsText(entry.Entries().At(1)->addresses), "127.0.0.1");
  });
  // After a first run that worked, missing rights are no longer an explanation, so a refusal
  // counts as a failure.
  ASSERT_TRUE(ranUnknown);
}

} // namespace
} // namespace brask
