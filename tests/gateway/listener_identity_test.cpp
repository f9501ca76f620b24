// The listen entries of the settings, the host name each listener announces, the listener
// identities with the routers' own addresses, the listeners a pass starts, the TLS contexts at
// start-up and the peer-name syntax.
#include "net/tls_context.h"
#include "smtpserver/listener_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listener_fixture.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

// Checks how listen settings become listeners, going from plain text to running servers.
// AddListenEntries builds entry texts, SplitListenEntry takes such texts apart, and
// IsUsableListenAddress judges the address that comes out. The fixture tests then build a gateway
// from settings, register identities and check what follows from them: the routers' own addresses,
// the machine name and the greeting. Lists are compared whole and in order, as standard strings,
// so that a mismatch prints readable text.
std::vector<std::string> Entries(const StringArray& list) {
  std::vector<std::string> texts;
  // Positions in a StringArray run from 1 to Count() inclusive, so an empty list skips the loop.
  for (uint32_t position = 1; position <= list.Count(); ++position) {
    texts.emplace_back(list.At(position)->CStr());
  }
  return texts;
}

StringArray List(const std::vector<const char*>& texts) {
  StringArray list;
  for (const char* text : texts) {
    list.Append(SharedString(text));
  }
  return list;
}

TEST(ListenEntries, AddedFromOneSetting) {
  struct Case {
    const char* label;
    const char* address;
    int32_t port;
    std::vector<const char*> nat;
    bool ipv6;
    // The return value, which is not the number of entries: the blank address with IPv6 on returns
    // 1 and adds two.
    int want;
    std::vector<std::string> wantEntries;
  };

  // An expected text reads field by field: quoted address, port, an empty field for the false
  // argument, host name, NAT address. Of the two NAT addresses given in the second row, just the
  // first appears.
  const Case cases[] = {
      {"blank address, IPv6 on: both any-addresses",
       "",
       2525,
       {},
       true,
       1,
       {"\"0.0.0.0\":2525::mx.example::", "\"0:0:0:0:0:0:0:0\":2525::mx.example::"}},
      {"blank address, IPv6 off",
       "",
       25,
       {"198.51.100.7", "198.51.100.8"},
       false,
       1,
       {"\"0.0.0.0\":25::mx.example:\"198.51.100.7\":"}},
      {"port 0 adds nothing", "192.0.2.1", 0, {}, true, 0, {}},
      {"an address unchanged", "192.0.2.1", 25, {}, false, 1, {"\"192.0.2.1\":25::mx.example::"}},
      {"IPv6 address added whatever the flag",
       "2001:db8::1",
       25,
       {},
       false,
       1,
       {"\"2001:db8::1\":25::mx.example::"}},
      {"all ones is no address", "255.255.255.255", 25, {}, true, 0, {}},
      {"text that is no address", "mail.example", 25, {}, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray entries;
    EXPECT_EQ(
        AddListenEntries(c.address, c.port, false, "mx.example", List(c.nat), c.ipv6, entries),
        c.want);
    EXPECT_EQ(Entries(entries), c.wantEntries);
  }
  // The true argument shows as * in the third field, which stays empty in the table above where
  // false is passed. A blank address is written without quotes.
  EXPECT_STREQ(ListenEntryText("", 25, true, "mx", "").CStr(), ":25:*:mx::");
}

TEST(ListenEntries, SplitAndUsable) {
  struct Case {
    const char* label;
    const char* entry;
    bool ipv6;
    bool wantSplit;
    const char* wantAddress;
    int32_t wantPort;
    const char* wantName;
    const char* wantNat;
    int wantUsable;
  };

  // The unquoted IPv6 row shows how fields shift: 2001:db8::1:25::mx: splits into 2001, db8,
  // empty, 1 and 25, so the port text db8 reads as 0, the name becomes 1 and the NAT address 25.
  // The split still succeeds; it is the address check that turns the entry down.
  const Case cases[] = {
      {"quoted IPv6", "\"::1\":2525::mx.example:\"2001:db8::5\":", true, true, "::1", 2525,
       "mx.example", "2001:db8::5", 1},
      {"quoted IPv6 while IPv6 is off", "\"::1\":2525::mx.example:", false, true, "::1", 2525,
       "mx.example", "", 0},
      // Without quotes the address is cut at its first colon.
      {"IPv6 without quotes", "2001:db8::1:25::mx:", true, true, "2001", 0, "1", "25", 0},
      {"any IPv4 address counts", "\"0.0.0.0\":25:::", true, true, "0.0.0.0", 25, "", "", 1},
      {"missing fields are empty", "192.0.2.1:26", false, true, "192.0.2.1", 26, "", "", 1},
      {"blank entry", "   ", true, false, "", 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ListenEntry entry;
    EXPECT_EQ(SplitListenEntry(c.entry, entry), c.wantSplit);
    if (!c.wantSplit) {
      continue;
    }
    EXPECT_STREQ(entry.address.CStr(), c.wantAddress);
    EXPECT_EQ(entry.port, c.wantPort);
    EXPECT_STREQ(entry.hostName.CStr(), c.wantName);
    EXPECT_STREQ(entry.natAddress.CStr(), c.wantNat);
    // The IPv6 flag matters here and not in the split: ::1 is taken apart in both rows but is
    // usable just with the flag on.
    EXPECT_EQ(IsUsableListenAddress(entry.address, c.ipv6), c.wantUsable);
  }
}

TEST(PeerNames, LdhSyntax) {
  struct Case {
    const char* name;
    bool want;
  };

  // Hyphens are accepted inside a label but not at its ends, and one trailing dot is accepted but
  // no empty label. Refusing the colon also keeps an IPv6 literal from passing as a name.
  const Case cases[] = {
      {"mx1.example.com", true},      {"mx1.example.com.", true}, {"localhost", true},
      {"a-b.example", true},          {"-ab.example", false},     {"ab-.example", false},
      {"a..example", false},          {".example", false},        {"", false},
      {"exch_host.corp.test", false}, {"mx example", false},      {"host\r\nname", false},
      {"2001:db8::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLdhHostName(c.name), c.want);
  }
  EXPECT_TRUE(IsLdhHostName(SharedString::FromRepeatedChar('a', 63) + ".example"));
  EXPECT_FALSE(IsLdhHostName(SharedString::FromRepeatedChar('a', 64) + ".example"));
  SharedString longName;
  // 64 labels of four characters, dot included, make 256. The labels are short and a final dot is
  // allowed, so the total length alone can cause the refusal.
  for (int label = 0; label < 64; ++label) {
    longName += "abc.";
  }
  EXPECT_FALSE(IsLdhHostName(longName)); // 256 characters
}

class ListenerIdentityTest : public ListenerTest {
protected:
  // The identities as "name address" texts.
  static std::vector<std::string> Identities(const GatewayServer& gateway) {
    std::vector<std::string> texts;
    for (uint32_t position = 1; position <= gateway.listenerIdentities.Count(); ++position) {
      const HostAddresses& identity = *gateway.listenerIdentities.At(position);
      texts.push_back(std::string(identity.name.CStr()) + " " +
                      identity.FirstAddress().ToText().CStr());
    }
    return texts;
  }
};

TEST_F(ListenerIdentityTest, IdentitiesAndOwnAddresses) {
  GatewayServer& gateway = Gateway({});
  // The machine's own entry: one host per address, as LocalHostNames builds it.
  HostAddresses first = HostAddresses::FromName("gw.corp.test");
  first.addresses.Append(Address("192.0.2.10"));
  HostAddresses second = HostAddresses::FromName("gw.corp.test");
  second.addresses.Append(Address("198.51.100.10"));
  HostAddressesArray hosts;
  hosts.Append(first);
  hosts.Append(second);
  gateway.localHost.SetFromArray(hosts);

  gateway.AddListenerIdentity("192.0.2.1", "mx.corp.test", "");
  gateway.AddListenerIdentity("192.0.2.1", "MX.corp.TEST", "");    // same, case ignored
  gateway.AddListenerIdentity("192.0.2.1", "other.corp.test", ""); // another name
  gateway.AddListenerIdentity("0.0.0.0", "any.corp.test", "0.0.0.0");
  gateway.AddListenerIdentity("192.0.2.2", "nat.corp.test", "203.0.113.9");
  gateway.AddListenerIdentity("192.0.2.3", "bad.corp.test", "no address");
  // Six calls leave four identities. Name and address together decide what is a duplicate, the
  // any-address adds none, and an unreadable NAT text does not cost the listener its identity.
  EXPECT_EQ(Identities(gateway),
            (std::vector<std::string>{"mx.corp.test 192.0.2.1", "other.corp.test 192.0.2.1",
                                      "nat.corp.test 192.0.2.2", "bad.corp.test 192.0.2.3"}));
  SharedString name;
  IpAddress address;
  ASSERT_TRUE(gateway.GetFirstListenerIdentity(name, address));
  EXPECT_STREQ(name.CStr(), "mx.corp.test");
  EXPECT_STREQ(gateway.GetMachineName().CStr(), "mx.corp.test");
  // The any-address gave the local addresses; the NAT 0.0.0.0 and the text were not added.
  for (DnsRouter* router : {&gateway.mainRouter, &gateway.domainRouter}) {
    IpAddressArray expected;
    for (const char* text :
         {"192.0.2.1", "192.0.2.10", "198.51.100.10", "192.0.2.2", "203.0.113.9", "192.0.2.3"}) {
      expected.Append(Address(text));
    }
    EXPECT_FALSE(router->AddOwnAddresses(expected)) << "every address is known already";
    IpAddressArray notOwn;
    notOwn.Append(Address("0.0.0.0"));
    EXPECT_TRUE(router->AddOwnAddresses(notOwn));
  }
}

TEST_F(ListenerIdentityTest, AnnouncedHostName) {
  GatewayServer& gateway = Gateway({});
  HostAddresses first = HostAddresses::FromName("gw.corp.test");
  first.addresses.Append(Address("192.0.2.10"));
  HostAddresses second = HostAddresses::FromName("second.corp.test");
  second.addresses.Append(Address("192.0.2.11"));
  HostAddressesArray hosts;
  hosts.Append(first);
  hosts.Append(second);
  gateway.localHost.SetFromArray(hosts);

  struct Case {
    const char* label;
    const char* address;
    const char* name;
    const char* nat;
    const char* want;
  };

  // The two hosts have different names to reveal the source of a result: gw.corp.test is the first
  // host's name and the fallback, while second.corp.test comes from matching 192.0.2.11. A given
  // name beats that match.
  const Case cases[] = {
      {"a name is kept", "192.0.2.11", "given.corp.test", "", "given.corp.test"},
      {"any-address", "0.0.0.0", "", "", "gw.corp.test"},
      {"IPv6 any-address", "0:0:0:0:0:0:0:0", "", "", "gw.corp.test"},
      {"the local name of the address", "192.0.2.11", "", "", "second.corp.test"},
      {"an address without a local name", "192.0.2.99", "", "", "gw.corp.test"},
      {"NAT 0.0.0.0 is no NAT address", "192.0.2.11", "", "0.0.0.0", "second.corp.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(gateway.ListenerHostName(c.address, c.name, c.nat).CStr(), c.want);
  }
}

// A pass starts one listener per usable entry: "SMTPIPAddress" on "SMTPInboundPort", then
// "SMTPIPAddress2"; an IPv6 entry without quotes starts none.
TEST_F(ListenerIdentityTest, PassStartsTheListenersOfItsSettings) {
  const int first = FreeLoopbackPort();
  const int second = FreeLoopbackPort();
  GatewayServer& gateway =
      Gateway({"SMTPIPAddress=127.0.0.1", "SMTPInboundPort=" + std::to_string(first),
               "SMTPMainMachineName=first.corp.test",
               "SMTPIPAddress2=\"127.0.0.1\":" + std::to_string(second) + "::second.corp.test:",
               "SMTPIPAddress2=::1:" + std::to_string(second) + "::third.corp.test:"});
  EXPECT_EQ(gateway.StartSmtpListeners(true), 2U);
  gateway.ready.store(1);
  {
    // Both clients are connected at once, so the listeners must run side by side. The block closes
    // them before the threads are stopped.
    RawClient one("127.0.0.1", first);
    RawClient two("127.0.0.1", second);
    EXPECT_EQ(one.FirstWords().rfind("220 first.corp.test ESMTP", 0), 0U);
    EXPECT_EQ(two.FirstWords().rfind("220 second.corp.test ESMTP", 0), 0U);
  }
  StopThreads();
  EXPECT_EQ(Identities(gateway),
            (std::vector<std::string>{"first.corp.test 127.0.0.1", "second.corp.test 127.0.0.1"}));
}

TEST_F(ListenerIdentityTest, TlsContextsAtStartUp) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t wantReported;
    std::vector<std::string> wantLines;
  };

  const std::vector<std::string> failing = {"InboundESMTPTLS=1", "TLSServCert=missing-cert.pem",
                                            "TLSServPriv=missing-key.pem", "OutboundESMTPTLS=1",
                                            "TLSClientForceMethod=3"};
  std::vector<std::string> quiet = failing;
  quiet.emplace_back("Verbose=0");
  // The verbose case expects three failure rows, one inbound and two outbound, yet reports 1: the
  // value is a flag and not a count. With Verbose=0 the same failures leave it at 0 and write no
  // rows.
  const Case cases[] = {
      {"both sides fail, verbose",
       failing,
       1,
       {"", "Config Error: Unable to initialize inbound TLS", "", "",
        "Config Error: Unable to initialize outbound TLS", "",
        "Config Error: Unable to initialize outbound TLS", ""}},
      {"both sides fail, quiet", quiet, 0, {}},
      {"neither side asked", {"OutboundESMTPTLS=0"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    MarkLog();
    int32_t reported = 0;
    gateway.InitTlsContexts(reported);
    EXPECT_EQ(reported, c.wantReported);
    EXPECT_EQ(gateway.startupWarning.load(), c.wantReported);
    // Every failure line is followed by its error text; only the rows are compared here.
    std::vector<std::string> lines;
    // Blank lines are kept because they belong to the expected layout.
    for (const std::string& line : LogLines()) {
      if (line.empty() || line.find("Config Error") != std::string::npos) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, c.wantLines);
    // Also checked where no TLS was asked for, so a usable context left from an earlier case would
    // show here.
    EXPECT_NE(ServerTlsStatus(), 0) << "the failed server context stays unusable";
  }
  // ServerTlsStatus takes no gateway: the contexts are shared beyond one gateway, so they are
  // freed once, after the last case.
  FreeTlsContexts();
}

} // namespace
} // namespace brask
