// Hosts, host entries, endpoints and delivery targets: texts, primaries, equality, copies, the
// IPv6 classes and the network flags they note.
#include "foundation/ip_address.h"
#include "net/host_addresses.h"
#include "net/host_entry.h"
#include "net/ipv6_class.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/net/net_test_util.h"

namespace brask {
namespace {

// A host with the name and the addresses ("" for an address of family 0).
HostAddresses Host(const char* name, const std::vector<const char*>& addresses = {}) {
  // An empty text still takes its place in the list as a family 0 address, so a host can have
  // addresses while its first one is empty. That is not the same as a host with an empty list, and
  // the peer text tells the two apart.
  HostAddresses host = HostAddresses::FromName(name);
  for (const char* text : addresses) {
    host.addresses.Append(*text == '\0' ? IpAddress() : Ip(text));
  }
  return host;
}

TEST(HostAddresses, DisplayAndPeerTexts) {
  struct Case {
    const char* label;
    HostAddresses host;
    const char* wantDisplay;
    const char* wantPeer;
  };

  const Case cases[] = {
      {"no addresses", Host("mx"), "mx ", "mx "},
      {"IPv4", Host("mx", {"192.0.2.1", "192.0.2.2"}), "mx [192.0.2.1]", "mx ([192.0.2.1])"},
      {"first address of family 0", Host("mx", {"", "192.0.2.2"}), "mx ", "mx ([255.255.255.255])"},
      {"IPv6, never shortened", Host("v6", {"2001:db8::1"}), "v6 [2001:db8:0:0:0:0:0:1]",
       "v6 ([2001:db8:0:0:0:0:0:1])"},
      {"empty name", Host("", {"10.0.0.1"}), " [10.0.0.1]", " ([10.0.0.1])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(c.host.ToDisplayText()), c.wantDisplay);
    EXPECT_EQ(Str(c.host.ToPeerText()), c.wantPeer);
  }
}

TEST(HostAddresses, Equals) {
  struct Case {
    const char* label;
    HostAddresses a;
    HostAddresses b;
    bool want;
  };

  const Case cases[] = {
      {"case ignored", Host("MAIL", {"10.0.0.1", "10.0.0.2"}),
       Host("mail", {"10.0.0.1", "10.0.0.2"}), true},
      {"different length", Host("Mail.Example"), Host("mail.example."), false},
      {"same addresses in another order", Host("a", {"10.0.0.1", "10.0.0.2"}),
       Host("a", {"10.0.0.2", "10.0.0.1"}), false},
      {"one address more", Host("a", {"10.0.0.1"}), Host("a", {"10.0.0.1", "10.0.0.2"}), false},
      {"IPv4-mapped is not IPv4", Host("a", {"::ffff:a00:1"}), Host("a", {"10.0.0.1"}), false},
      {"both empty", Host(""), Host(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.a.Equals(c.b), c.want);
    // Asked both ways round, because a comparison that walks only the list of its own host could
    // miss the additional address in one direction.
    EXPECT_EQ(c.b.Equals(c.a), c.want);
  }
}

TEST(HostAddresses, SetAddressNamesOnlyABlankHost) {
  struct Case {
    const char* label;
    const char* name;
    const char* want;
  };

  const Case cases[] = {
      {"three spaces", "   ", "10.1.2.3"},
      {"empty", "", "10.1.2.3"},
      {"named", "relay", "relay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts with two addresses so that the count below shows SetAddress replacing the list, not
    // adding to it, whether or not the host has a name.
    HostAddresses host = Host(c.name, {"192.0.2.7", "192.0.2.8"});
    host.SetAddress(Ip("10.1.2.3"));
    EXPECT_EQ(Str(host.name), c.want);
    ASSERT_EQ(host.addresses.Count(), 1u);
    EXPECT_EQ(host.FirstAddress(), Ip("10.1.2.3"));
  }
}

TEST(HostAddresses, FirstIpv6AddressSkipsIpv4) {
  EXPECT_EQ(Host("a", {"10.0.0.1", "2001:db8::2", "2001:db8::3"}).FirstIpv6Address(),
            Ip("2001:db8::2").ipv6);
  // Having no IPv6 address is reported as all ones, not as zeros, since "::" is an address of its
  // own. FirstAddress on an empty list gives the empty address instead of failing.
  EXPECT_EQ(Host("a", {"10.0.0.1"}).FirstIpv6Address(), IpAddress::AllOnes());
  EXPECT_EQ(Host("a").FirstAddress(), IpAddress());
}

TEST(HostAddresses, AssignCopiesAndKeepsTheSourceApart) {
  HostAddresses source = Host("src", {"10.0.0.1"});
  HostAddresses copy = Host("old", {"10.9.9.9", "10.9.9.8"});
  copy = source;
  // Changes the source after the assignment; the copy must still hold one address, so the two do
  // not share a list.
  source.addresses.Append(Ip("10.0.0.2"));
  EXPECT_EQ(Str(copy.name), "src");
  EXPECT_EQ(copy.addresses.Count(), 1u);
  // Assigning a host to itself must not clear its addresses before they are copied.
  copy = copy;
  EXPECT_EQ(copy.addresses.Count(), 1u);
}

TEST(HostAddressesArray, JoinNames) {
  HostAddressesArray hosts;
  IntArray ttls;
  SharedString names = "stale";
  int32_t ttl = -5;
  // Without hosts the two outputs are treated differently: the names are emptied, while ttl keeps
  // the -5 it had. A caller may read ttl only after true.
  EXPECT_FALSE(hosts.JoinNames(ttls, names, ttl));
  EXPECT_EQ(Str(names), "");
  EXPECT_EQ(ttl, -5);
  hosts.Append(Host("a"));
  hosts.Append(Host("b"));
  hosts.Append(Host("c"));
  // Two values for three hosts: the lists need not be equally long. The result is 300, the first
  // value, and not the smaller 60.
  ttls.Append(300);
  ttls.Append(60);
  ASSERT_TRUE(hosts.JoinNames(ttls, names, ttl));
  EXPECT_EQ(Str(names), "a:b:c");
  EXPECT_EQ(ttl, 300);
}

// Primary, current address and both texts of an entry.
void ExpectPrimary(const HostEntry& entry, const char* name, const IpAddress& address,
                   const char* addressText) {
  // The name is checked in the primary host and through NameText, the address as a value and as
  // text, so a change that updates only one of them is noticed. A failure is reported at these
  // lines; the caller's trace label tells which case it was.
  EXPECT_EQ(Str(entry.Primary().name), name);
  EXPECT_EQ(Str(entry.NameText()), name);
  EXPECT_EQ(entry.CurrentAddress(), address);
  EXPECT_EQ(Str(entry.AddressText()), addressText);
}

TEST(HostEntry, PrimaryFollowsTheFirstHostOnly) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each works
    // only on the new entry it is given.
    void (*fill)(HostEntry&);
    uint32_t wantEntries;
    const char* wantName;
    const char* wantAddress; // "" for the empty address
    const char* wantAddressText;
  };

  const Case cases[] = {
      {"new entry", [](HostEntry&) {}, 0, "", "", ""},
      {"second Add keeps the first",
       [](HostEntry& e) {
         e.Add(Host("first", {"10.0.0.1"}));
         e.Add(Host("second", {"10.0.0.2"}));
       },
       2, "first", "10.0.0.1", "10.0.0.1"},
      {"SetPrimary without addresses", [](HostEntry& e) { e.SetPrimary(Host("bare"), true); }, 0,
       "bare", "", "255.255.255.255"},
      {"SetPrimary unforced on a filled entry does nothing",
       [](HostEntry& e) {
         e.Add(Host("first", {"10.0.0.1"}));
         // Without force the call only fills an entry that has nothing yet. Here a host was added
         // before, so neither the list nor the primary changes.
         e.SetPrimary(Host("other", {"10.0.0.9"}), false);
       },
       1, "first", "10.0.0.1", "10.0.0.1"},
      {"SetFromArray with an empty array keeps the primary",
       [](HostEntry& e) {
         e.Add(Host("first", {"10.0.0.1"}));
         // The list becomes empty but the primary stays "first", so after this call a name does
         // not prove that there are entries.
         e.SetFromArray(HostAddressesArray());
       },
       0, "first", "10.0.0.1", "10.0.0.1"},
      {"SetFromArray makes the first host primary",
       [](HostEntry& e) {
         e.Add(Host("old", {"10.0.0.1"}));
         HostAddressesArray hosts;
         hosts.Append(Host("n1", {"2001:db8::1"}));
         hosts.Append(Host("n2", {"10.0.0.2"}));
         e.SetFromArray(hosts);
       },
       2, "n1", "2001:db8::1", "2001:db8:0:0:0:0:0:1"},
      {"SetSingle replaces all",
       [](HostEntry& e) {
         e.Add(Host("a", {"10.0.0.1"}));
         e.Add(Host("b", {"10.0.0.2"}));
         e.SetSingle(Host("c", {"10.0.0.3"}));
       },
       1, "c", "10.0.0.3", "10.0.0.3"},
      {"RenameFirst makes the renamed first entry primary again",
       [](HostEntry& e) {
         e.Add(Host("a", {"10.0.0.1"}));
         e.SetPrimary(Host("b", {"10.0.0.2"}), true);
         e.RenameFirst("renamed");
       },
       1, "renamed", "10.0.0.1", "10.0.0.1"},
      {"RenameFirst without entries does nothing",
       [](HostEntry& e) {
         e.SetPrimary(Host("p", {"10.0.0.5"}), true);
         // There is a primary but no entry. RenameFirst looks at the list only, so "p" keeps its
         // name.
         e.RenameFirst("renamed");
       },
       0, "p", "10.0.0.5", "10.0.0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostEntry entry;
    c.fill(entry);
    EXPECT_EQ(entry.Entries().Count(), c.wantEntries);
    ExpectPrimary(entry, c.wantName, *c.wantAddress == '\0' ? IpAddress() : Ip(c.wantAddress),
                  c.wantAddressText);
  }
}

TEST(HostEntry, Texts) {
  struct Case {
    const char* label;
    std::vector<HostAddresses> hosts;
    const char* wantAll;
    const char* wantFirst;
    const char* wantPeer;
  };

  // Entries are joined with " , ". A host without addresses already ends in a blank, which gives
  // "a  , b" with two blanks before the comma. An entry without hosts gives empty texts.
  const Case cases[] = {
      {"empty", {}, "", "", ""},
      {"two hosts",
       {Host("a", {"10.0.0.1"}), Host("b")},
       "a [10.0.0.1] , b ",
       "a [10.0.0.1]",
       "a ([10.0.0.1])"},
      {"three hosts",
       {Host("a"), Host("b", {"10.0.0.2"}), Host("c", {"::1"})},
       "a  , b [10.0.0.2] , c [0:0:0:0:0:0:0:1]",
       "a ",
       "a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostEntry entry;
    for (const HostAddresses& host : c.hosts) {
      entry.Add(host);
    }
    // True joins the texts of all hosts; false gives the first one alone.
    EXPECT_EQ(Str(entry.ToText(true)), c.wantAll);
    EXPECT_EQ(Str(entry.ToText(false)), c.wantFirst);
    EXPECT_EQ(Str(entry.FirstPeerText()), c.wantPeer);
  }
}

TEST(HostEntry, EntryTextsNamesAndFirstAddresses) {
  HostEntry one;
  one.Add(Host("only", {"10.0.0.1"}));
  StringArray texts = StringArray::FromString("stale");
  // With false a single entry is not listed, and the call still clears the "stale" text. With true
  // the same entry gives its one text.
  one.GetEntryTexts(texts, false);
  EXPECT_EQ(texts.Count(), 0u);
  one.GetEntryTexts(texts, true);
  ASSERT_EQ(texts.Count(), 1u);
  EXPECT_EQ(Str(*texts.At(1)), "only [10.0.0.1]");

  HostEntry entry;
  entry.Add(Host("a", {"10.0.0.1", "10.0.0.9"}));
  entry.Add(Host("b"));
  StringArray names = StringArray::FromString("stale");
  entry.GetNames(names);
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_EQ(Str(*names.At(2)), "b");
  IpAddressArray firsts;
  firsts.Append(Ip("10.9.9.9"));
  // Each entry gives exactly one address, the empty one when it has none, so position 2 here and
  // position 2 of GetNames both belong to "b". Leaving out such hosts would shift the two lists
  // against each other.
  entry.GetFirstAddresses(firsts);
  ASSERT_EQ(firsts.Count(), 2u);
  EXPECT_EQ(*firsts.At(1), Ip("10.0.0.1"));
  EXPECT_EQ(*firsts.At(2), IpAddress());
}

TEST(HostEntry, NameOfAddress) {
  HostEntry entry;
  entry.Add(Host("a", {"10.0.0.1", "10.0.0.2"}));
  entry.Add(Host("noaddr"));
  entry.Add(Host("b", {"10.0.0.2"}));
  entry.Add(Host("c", {"10.0.0.2"}));

  struct Case {
    const char* label;
    IpAddress address;
    const char* want;
  };

  const Case cases[] = {
      {"first address of a", Ip("10.0.0.1"), "a"},
      {"second address of a does not count; first entry holding it first", Ip("10.0.0.2"), "b"},
      {"the empty address finds the entry without addresses", IpAddress(), "noaddr"},
      {"unknown", Ip("10.0.0.3"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(entry.NameOfAddress(c.address)), c.want);
  }
}

TEST(HostEntry, CopiesAreDeep) {
  HostEntry source;
  source.Add(Host("a", {"10.0.0.1"}));
  HostEntry copy(source);
  // Both changes to the source come after the copy was made. The copy must keep one entry and the
  // name "a", which covers the list as well as the primary.
  source.Add(Host("b"));
  source.RenameFirst("renamed");
  EXPECT_EQ(copy.Entries().Count(), 1u);
  ExpectPrimary(copy, "a", Ip("10.0.0.1"), "10.0.0.1");
  HostEntry assigned;
  assigned.Add(Host("x"));
  // Replaces the entry "x" completely and takes the primary along with the list, already renamed.
  assigned = source;
  EXPECT_EQ(assigned.Entries().Count(), 2u);
  ExpectPrimary(assigned, "renamed", Ip("10.0.0.1"), "10.0.0.1");
  // Self-assignment has to keep both entries.
  assigned = assigned;
  EXPECT_EQ(assigned.Entries().Count(), 2u);
}

TEST(Ipv6Class, Tests) {
  struct Case {
    const char* address;
    bool mapped;
    bool compatible;
    bool translated;
    uint32_t kindFlag;
  };

  // The rows sit on the borders of the ranges. 2001:0:: is Teredo while 2001:1:: is already
  // native. fe7f:: lies just below the link-local range and febf:: is its last block, but fec0::
  // is counted as link-local as well. ::2 is IPv4-compatible, whereas ::1 and :: are excluded from
  // that class and count as native.
  const Case cases[] = {
      {"2001:0:4136::1", false, false, false, kNetIpv6Tunnelled},
      {"2002:c000:201::1", false, false, false, kNetIpv6Tunnelled},
      {"2001:1::1", false, false, false, kNetIpv6Native},
      {"2001:db8::1", false, false, false, kNetIpv6Native},
      {"::ffff:a00:1", true, false, false, kNetIpv6Embedded},
      {"::ffff:0:a00:1", false, false, true, kNetIpv6Embedded},
      {"::a00:1", false, true, false, kNetIpv6Embedded},
      {"::2", false, true, false, kNetIpv6Embedded},
      {"fe80::1", false, false, false, kNetIpv6LinkLocal},
      {"febf::1", false, false, false, kNetIpv6LinkLocal},
      {"fec0::1", false, false, false, kNetIpv6LinkLocal},
      {"fe7f::1", false, false, false, kNetIpv6Native},
      {"::1", false, false, false, kNetIpv6Native},
      {"::", false, false, false, kNetIpv6Native},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The tests work on the address bytes as IpAddress stores them, not on the text, so the byte
    // order of that storage is covered too.
    const Ipv6Bytes stored = Ip(c.address).ipv6;
    EXPECT_EQ(Ipv6IsV4Mapped(stored), c.mapped);
    EXPECT_EQ(Ipv6IsV4Compatible(stored), c.compatible);
    EXPECT_EQ(Ipv6IsV4Translated(stored), c.translated);
    EXPECT_EQ(Ipv6AddressKindFlag(stored), c.kindFlag);
  }
}

TEST(HostEntry, NoteAddressKindsAddsTheFirstAddressKindOfEachEntry) {
  struct Case {
    const char* label;
    std::vector<HostAddresses> hosts;
    uint32_t want;
  };

  // An entry whose first address is IPv4 adds nothing, even with 2001:db8::1 in second place.
  // Several entries combine: fe80::1 and 2002::1 set the link-local and the tunnelled flag, while
  // the second address of the first host does not add the native one.
  const Case cases[] = {
      {"Teredo", {Host("h", {"2001:0:4136::1"})}, kNetIpv6Tunnelled},
      {"documentation prefix is native", {Host("h", {"2001:db8::1"})}, kNetIpv6Native},
      {"mapped", {Host("h", {"::ffff:a00:1"})}, kNetIpv6Embedded},
      {"link-local", {Host("h", {"fe80::1"})}, kNetIpv6LinkLocal},
      {"loopback", {Host("h", {"::1"})}, kNetIpv6Native},
      {"IPv4 only", {Host("h", {"10.0.0.1", "2001:db8::1"}), Host("n")}, 0},
      {"only first addresses count",
       {Host("h", {"fe80::1", "2001:db8::1"}), Host("i", {"2002::1"})},
       kNetIpv6LinkLocal | kNetIpv6Tunnelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The flags outlive a test, so all bits are cleared first. kNetIpv6Sockets is then set on
    // purpose: it must still be there afterwards, which shows that NoteAddressKinds adds its flags
    // and does not overwrite the others.
    ClearNetworkFlags(0xFFFFFFFFu);
    AddNetworkFlags(kNetIpv6Sockets);
    HostEntry entry;
    for (const HostAddresses& host : c.hosts) {
      entry.Add(host);
    }
    entry.NoteAddressKinds();
    EXPECT_EQ(NetworkFlags(), c.want | kNetIpv6Sockets);
  }
  // Leaves no flags behind for tests that run later in the same process.
  ClearNetworkFlags(0xFFFFFFFFu);
}

TEST(NetEndpoint, CopiesNeverCarryLocalAddresses) {
  NetEndpoint source(Host("mx", {"10.0.0.1"}), 25, 2, kEndpointStartsWithTls);
  // These addresses belong to this one object. The TLSA record added next is the counterpart that
  // has to travel with every copy.
  source.localAddresses.Append(Ip("192.0.2.10"));
  source.tlsaRecords.Append("3 1 1 abcd");

  NetEndpoint copy(source);
  EXPECT_EQ(copy.localAddresses.Count(), 0u);
  EXPECT_EQ(copy.tlsaRecords.Count(), 1u);
  EXPECT_TRUE(copy.host.Equals(source.host));
  EXPECT_EQ(copy.port, 25);
  EXPECT_EQ(copy.option, kEndpointStartsWithTls);

  NetEndpoint assigned;
  assigned.localAddresses.Append(Ip("192.0.2.99"));
  assigned = source;
  ASSERT_EQ(assigned.localAddresses.Count(), 1u);
  EXPECT_EQ(*assigned.localAddresses.At(1), Ip("192.0.2.99"));
  EXPECT_EQ(assigned.port, 25);

  DeliveryTarget target;
  // The cast selects the assignment of the base class, which fills only the endpoint part of the
  // target. The local address and the target kind are set afterwards because this assignment does
  // not bring them.
  static_cast<NetEndpoint&>(target) = source;
  target.localAddresses.Append(Ip("192.0.2.11"));
  target.targetKind = kTargetSmartHost;
  DeliveryTargetArray targets;
  targets.AppendCopy(target);
  DeliveryTargetArray copied(targets);
  // The list filled by AppendCopy and the copy of that list have to follow the same rule: local
  // addresses are dropped, target kind and TLSA records are kept.
  for (const DeliveryTargetArray* list : {&targets, &copied}) {
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_EQ(list->At(1)->localAddresses.Count(), 0u);
    EXPECT_EQ(list->At(1)->targetKind, kTargetSmartHost);
    EXPECT_EQ(list->At(1)->tlsaRecords.Count(), 1u);
  }

  // The defaults of a new endpoint. Port 0 means that none was set, and HostsText leaves it out of
  // its text.
  const NetEndpoint fresh;
  EXPECT_EQ(fresh.port, 0);
  EXPECT_EQ(fresh.transportKind, 2);
  EXPECT_EQ(fresh.option, 0);
}

TEST(DeliveryTargetArray, HostsText) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, int32_t>> targets;
    bool want;
    const char* wantText;
  };

  // A port is written only if it is neither 25 nor 0. Host and port are joined by the same colon
  // that separates the targets, so in "relay1:relay2:587:relay3" the 587 belongs to relay2.
  const Case cases[] = {
      {"ports 25, 587 and 0",
       {{"relay1", 25}, {"relay2", 587}, {"relay3", 0}},
       true,
       "relay1:relay2:587:relay3"},
      {"one target on port 2525", {{"smart", 2525}}, true, "smart:2525"},
      {"empty", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeliveryTargetArray list;
    for (const auto& [name, port] : c.targets) {
      DeliveryTarget target;
      target.host = Host(name);
      target.port = port;
      list.AppendCopy(target);
    }
    // Holds old text so that the empty list shows the output being cleared even though the call
    // returns false.
    SharedString text = "stale";
    EXPECT_EQ(list.HostsText(text), c.want);
    EXPECT_EQ(Str(text), c.wantText);
  }
}

} // namespace
} // namespace brask
