// Which side a peer or recipient belongs to: the internal-server test (loopback, "localhost" at
// another address, the setting as an address text, aliases), the hosts of the internal routes,
// inbound domains with sub-domains and static routes, the relay lists and rules, the gateway's
// name, the two auto-disable flags, the delivery age counters under a fixed clock, and the BDAT
// lookup with its age limit.
#include "gateway/gateway_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

// Empty text skips the parse and returns a default-constructed address, which the tables use for a
// peer whose address is unknown.
IpAddress Address(const char* text) {
  IpAddress address;
  if (text[0] != '\0') {
    // EXPECT fits here because the ASSERT macros need a function that returns void. A text that
    // does not parse is reported with the text itself, and the row still runs with whatever the
    // address holds.
    EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString(text))) << text;
  }
  return address;
}

// Adds nothing to the shared fixture; the class name becomes the suite name in the test output.
// GoogleTest builds a new fixture object for each TEST_F, but the rows of one table share that
// object.
class RecipientClassesTest : public GatewayTest {};

// Each row gives the settings, the peer's address and the name it goes by. The evil.example and
// mx.evil rows show that an address match is enough, whatever name the peer claims.
TEST_F(RecipientClassesTest, InternalServerByAddressNameAndAlias) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* address;
    const char* name;
    bool want;
  };

  const Case cases[] = {
      {"127.0.0.1 with any name", {"ExchHost=exch.corp.test"}, "127.0.0.1", "evil.example", true},
      {"::1 with any name", {"ExchHost=exch.corp.test"}, "::1", "evil.example", true},
      {"rest of 127.0.0.0/8 is not", {"ExchHost=exch.corp.test"}, "127.0.0.2", "x.test", false},
      {"localhost elsewhere, default setting", {}, "192.0.2.9", "localhost", false},
      {"LOCALHOST elsewhere, default setting", {}, "192.0.2.9", "LOCALHOST", false},
      {"name equals the setting", {"ExchHost=exch.corp.test"}, "192.0.2.9", "EXCH.corp.test", true},
      {"longer name", {"ExchHost=exch.corp.test"}, "192.0.2.9", "exch.corp.test.x", false},
      {"setting as IPv4 text, any name", {"ExchHost=192.0.2.5"}, "192.0.2.5", "mx.evil", true},
      {"setting as IPv4 text, other peer", {"ExchHost=192.0.2.5"}, "192.0.2.6", "", false},
      {"setting as full IPv6 text",
       {"ExchHost=2001:db8:0:0:0:0:0:5"},
       "2001:db8::5",
       "mx.evil",
       true},
      {"shortened IPv6 text never equals",
       {"ExchHost=2001:db8::5"},
       "2001:db8::5",
       "mx.evil",
       false},
      {"alias by name",
       {"ExchHost=exch.corp.test", "ExchHostAlias=exch2.corp.test"},
       "192.0.2.9",
       "Exch2.Corp.Test",
       true},
      {"alias by address text without a name",
       {"ExchHost=exch.corp.test", "ExchHostAlias=192.0.2.7"},
       "192.0.2.7",
       "",
       true},
      {"alias address text is not tried when there is a name",
       {"ExchHost=exch.corp.test", "ExchHostAlias=192.0.2.7"},
       "192.0.2.7",
       "other.test",
       false},
      {"no address and no name", {"ExchHost=exch.corp.test"}, "", "", false},
      {"blank setting, peer without a name", {"ExchHost="}, "192.0.2.9", "", false},
      {"no address, setting 255.255.255.255", {"ExchHost=255.255.255.255"}, "", "", true},
  };
  for (const Case& c : cases) {
    // Adds the row's label to failures reported inside this iteration. The checks are EXPECTs, so
    // a failing row does not keep later rows from running.
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    EXPECT_EQ(gateway.IsExchangeHost(Address(c.address), c.name), c.want);
  }
}

// A host counts as internal through the target of an ExchStaticRoute, not through the routed
// domain, and not through the target of an SMTPStaticRoute.
TEST_F(RecipientClassesTest, HostsOfTheInternalRoutes) {
  GatewayServer& gateway = Apply({"ExchStaticRoute=branch.corp.test:exch3.corp.test",
                                  "ExchStaticRoute=lab.corp.test:192.0.2.8:2525",
                                  "SMTPStaticRoute=far.test:relay.test"});

  struct Case {
    const char* label;
    const char* address;
    const char* name;
    bool want;
  };

  const Case cases[] = {
      {"route host by name", "192.0.2.1", "EXCH3.corp.test", true},
      {"route host by address text", "192.0.2.8", "", true},
      {"a name is compared, not the address", "192.0.2.8", "lab.corp.test", false},
      {"host of an Internet route", "192.0.2.2", "relay.test", false},
      {"route domain is no host", "192.0.2.3", "branch.corp.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(gateway.IsListedInternalHost(Address(c.address), c.name), c.want);
  }
}

// Two answers are checked for the same recipient, because a domain can be inbound without being
// delivered to the default internal server. They differ in one row, the listed domain that has an
// internal route.
TEST_F(RecipientClassesTest, InboundDomainsSubDomainsAndRoutes) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* recipient;
    bool wantInbound;
    bool wantInternal;
  };

  const std::vector<std::string> sub = {"ExchInboundDomain=d.test", "ExchInboundSubDomain=1"};
  // Works on a copy, so the extra route of one row does not leak into the other rows built from
  // the same base settings.
  const auto with = [&sub](const char* line) {
    std::vector<std::string> ini = sub;
    ini.emplace_back(line);
    return ini;
  };
  const Case cases[] = {
      {"the domain itself", sub, "a@d.test", true, true},
      {"case ignored", sub, "a@D.Test", true, true},
      {"x.D", sub, "a@x.d.test", true, true},
      {"a.b.D", sub, "a@a.b.d.test", true, true},
      {"xD without the dot", sub, "a@xd.test", false, false},
      {"sub-domains off", {"ExchInboundDomain=d.test"}, "a@x.d.test", false, false},
      {"x.D with its own Internet route", with("SMTPStaticRoute=x.d.test:relay.test"), "a@x.d.test",
       false, false},
      {"a.x.D beside a route of x.D", with("SMTPStaticRoute=x.d.test:relay.test"), "a@a.x.d.test",
       true, true},
      {"listed domain with an internal route: inbound, not internal delivery",
       {"ExchInboundDomain=d.test", "ExchStaticRoute=d.test:exch2.test"},
       "a@d.test",
       true,
       false},
      {"x.D with an internal route of its own", with("ExchStaticRoute=x.d.test:exch2.test"),
       "a@x.d.test", false, false},
      {"no inbound domains", {}, "a@d.test", false, false},
      {"address without a domain", sub, "postmaster", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    EnvelopeRecipient recipient(c.recipient);
    EXPECT_EQ(gateway.IsInboundDomain(recipient), c.wantInbound);
    EXPECT_EQ(gateway.IsInternalDelivery(recipient), c.wantInternal);
  }
}

// An inbound sender is accepted when its domain and a recipient's domain lead to the same internal
// host; the domains themselves need not be equal.
TEST_F(RecipientClassesTest, InboundSenderRoutedLikeTheRecipient) {
  // Three inbound domains on two hosts: branch.test and lab.test are both routed to exch2.test,
  // while corp.test has no route and stays on the default server.
  GatewayServer& gateway = Apply(
      {"ExchInboundDomain=corp.test", "ExchInboundDomain=branch.test", "ExchInboundDomain=lab.test",
       "ExchStaticRoute=branch.test:exch2.test", "ExchStaticRoute=lab.test:exch2.test"});

  struct Case {
    const char* label;
    const char* sender;
    std::vector<const char*> recipients;
    bool want;
  };

  const Case cases[] = {
      {"same domain", "s@corp.test", {"r@corp.test"}, true},
      {"sender domain not inbound", "s@elsewhere.test", {"r@elsewhere.test"}, false},
      {"routed sender, recipient on the same host", "s@branch.test", {"r@lab.test"}, true},
      {"routed sender, recipient on the default server", "s@branch.test", {"r@corp.test"}, false},
      {"unrouted sender, recipient of a routed domain", "s@corp.test", {"r@lab.test"}, false},
      {"second recipient matches", "s@branch.test", {"r@corp.test", "q@lab.test"}, true},
      {"no recipients", "s@corp.test", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EnvelopeRecipient sender(c.sender);
    RecipientArray recipients;
    for (const char* address : c.recipients) {
      recipients.Append(EnvelopeRecipient(address));
    }
    EXPECT_EQ(gateway.IsInboundDomainForAnyOf(sender, recipients), c.want);
    // The single-recipient method must agree with the list method, which can be compared where the
    // row has exactly one recipient.
    if (c.recipients.size() == 1) {
      EnvelopeRecipient other(c.recipients[0]);
      EXPECT_EQ(gateway.IsInboundDomainForSender(sender, other), c.want);
    }
  }
}

// The lists and the rules are separate ways to be allowed. A row with want true and wantByRule
// false was let in by a list.
TEST_F(RecipientClassesTest, RelayListsAndRules) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    const char* address;
    const char* name;
    bool want;
    bool wantByRule;
  };

  const Case cases[] = {
      {"nothing configured", {}, "a@x.test", "192.0.2.1", "h.test", false, false},
      {"address in an allowed network",
       {"SMTPRelayAllowIP=192.0.2.0/24"},
       "a@x.test",
       "192.0.2.77",
       "",
       true,
       false},
      {"address outside the network",
       {"SMTPRelayAllowIP=192.0.2.0/24"},
       "a@x.test",
       "198.51.100.1",
       "",
       false,
       false},
      {"an entry that does not parse opens nothing",
       {"SMTPRelayAllowIP=not-a-network"},
       "a@x.test",
       "192.0.2.1",
       "",
       false,
       false},
      {"host pattern",
       {"SMTPRelayAllowHost=*.corp.test"},
       "a@x.test",
       "192.0.2.1",
       "mx.corp.test",
       true,
       false},
      {"host pattern, no name",
       {"SMTPRelayAllowHost=*.corp.test"},
       "a@x.test",
       "192.0.2.1",
       "",
       false,
       false},
      {"rule: any network, any host, senders of a domain",
       {"SMTPRelayAllowRule=*::*@partner.test"},
       "a@Partner.test",
       "203.0.113.9",
       "",
       true,
       true},
      {"rule: other sender domain",
       {"SMTPRelayAllowRule=*::*@partner.test"},
       "a@other.test",
       "203.0.113.9",
       "",
       false,
       false},
      {"rule: network with two empty fields",
       {"SMTPRelayAllowRule=10.0.0.0/8::"},
       "anyone@anywhere.test",
       "10.200.1.1",
       "",
       true,
       true},
      {"rule: network with two empty fields, outside",
       {"SMTPRelayAllowRule=10.0.0.0/8::"},
       "anyone@anywhere.test",
       "11.0.0.1",
       "",
       false,
       false},
      {"rule: network that does not parse",
       {"SMTPRelayAllowRule=10.0.0.0/x::"},
       "anyone@anywhere.test",
       "10.0.0.1",
       "",
       false,
       false},
      {"rule: host pattern needs the name",
       {"SMTPRelayAllowRule=*:*.corp.test:"},
       "a@x.test",
       "192.0.2.1",
       "",
       false,
       false},
      {"rule: host pattern matched",
       {"SMTPRelayAllowRule=*:*.corp.test:"},
       "a@x.test",
       "192.0.2.1",
       "gw.corp.test",
       true,
       true},
      {"rule: second rule matches",
       {"SMTPRelayAllowRule=10.0.0.0/8::", "SMTPRelayAllowRule=:\"*\":*@b.test"},
       "x@b.test",
       "192.0.2.1",
       "",
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    const EnvelopeRecipient sender(c.sender);
    // The general check covers lists and rules together, so wherever the rule check below expects
    // true, this one does too.
    EXPECT_EQ(gateway.IsRelayAllowed(sender, Address(c.address), c.name), c.want);
    EXPECT_EQ(gateway.IsRelayAllowedByRule(sender, Address(c.address), c.name), c.wantByRule);
  }
}

TEST_F(RecipientClassesTest, MachineNameAndFirstListener) {
  GatewayServer& gateway = Apply({});
  // Set by hand so the expected name does not depend on the computer that runs the test.
  gateway.machineName = "gw.example.test";
  // A marker value: when there is no listener the call must return false and leave the caller's
  // string as it was.
  SharedString name = "untouched";
  IpAddress address;
  EXPECT_FALSE(gateway.GetFirstListenerIdentity(name, address));
  EXPECT_STREQ(name.CStr(), "untouched");
  EXPECT_STREQ(gateway.GetMachineName().CStr(), "gw.example.test");

  // The listeners get different names and addresses, so an answer taken from the second one, or
  // mixed from both, would show up.
  HostAddresses first = HostAddresses::FromName("mx1.example.test");
  first.SetAddress(Address("192.0.2.25"));
  gateway.listenerIdentities.Append(first);
  HostAddresses second = HostAddresses::FromName("mx2.example.test");
  second.SetAddress(Address("192.0.2.26"));
  gateway.listenerIdentities.Append(second);
  EXPECT_TRUE(gateway.GetFirstListenerIdentity(name, address));
  EXPECT_STREQ(name.CStr(), "mx1.example.test");
  EXPECT_STREQ(address.ToText().CStr(), "192.0.2.25");
  // With a listener present its name takes precedence over machineName, which is still
  // gw.example.test at this point.
  EXPECT_STREQ(gateway.GetMachineName().CStr(), "mx1.example.test");
}

// The setters return whether the flag changed, not its new value, which lets a caller act once per
// change. Without the matching key a call returns false and the flag stays 0.
TEST_F(RecipientClassesTest, AutoDisableFlagsChangeOnceAndOnlyWithTheirKey) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool exchange; // SetExchangeDown, else SetSmartHostDown
    std::vector<bool> calls;
    // One expected result per entry of calls, in the same order; the loop uses one index for both,
    // so the lists must have equal length.
    std::vector<bool> wantResults;
    int32_t wantFlag;
  };

  // In the row down and up again the flag goes 0 to 1 (true), 1 to 0 (true), then stays 0 (false).
  // The smart host row begins with false to show that the flag starts at 0, so reporting a working
  // host first is no change.
  const Case cases[] = {
      {"internal server: true twice",
       {"InboundSMTPAutoDisableOnExchHostError=1"},
       true,
       {true, true},
       {true, false},
       1},
      {"internal server: down and up again",
       {"InboundSMTPAutoDisableOnExchHostError=1"},
       true,
       {true, false, false},
       {true, true, false},
       0},
      {"internal server: key off", {}, true, {true, true, false}, {false, false, false}, 0},
      {"internal server: the other key does not count",
       {"InboundSMTPAutoDisableOnSmartHostError=1"},
       true,
       {true},
       {false},
       0},
      {"smart host: up at start changes nothing",
       {"InboundSMTPAutoDisableOnSmartHostError=1"},
       false,
       {false, true},
       {false, true},
       1},
      {"smart host: key off", {}, false, {true}, {false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected values assume both flags are 0 after Apply. The first row leaves its flag at 1,
    // and the second row still expects its first call to report a change.
    GatewayServer& gateway = Apply(c.ini);
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const bool changed =
          c.exchange ? gateway.SetExchangeDown(c.calls[i]) : gateway.SetSmartHostDown(c.calls[i]);
      EXPECT_EQ(changed, c.wantResults[i]) << "call " << i;
    }
    EXPECT_EQ((c.exchange ? gateway.inboundDisabledByExchHost : gateway.inboundDisabledBySmartHost)
                  .load(),
              c.wantFlag);
    // The flag of the other server must stay 0, which catches a setter that writes to the wrong
    // one.
    EXPECT_EQ((c.exchange ? gateway.inboundDisabledBySmartHost : gateway.inboundDisabledByExchHost)
                  .load(),
              0);
  }
}

// A delivery is counted once in the total and at most once by lateness: one over the second rate
// raises the very late counter and not the late one as well.
TEST_F(RecipientClassesTest, DeliveryDelaysCountedByRate) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint32_t secondsAgo;
    uint32_t wantLate;
    uint32_t wantVeryLate;
  };

  // Both limits are exclusive. With the default rates 60 s is still on time, 61 s to 900 s is late
  // and 901 s is very late. With rates 10 and 20, 15 s falls between them and 21 s lies beyond
  // both.
  const Case cases[] = {
      {"at once", {}, 0, 0, 0},
      {"60 s is not over rate 1", {}, 60, 0, 0},
      {"61 s", {}, 61, 1, 0},
      {"900 s is not over rate 2", {}, 900, 1, 0},
      {"901 s", {}, 901, 0, 1},
      {"own rates", {"OutboundSMTPRate1=10", "OutboundSMTPRate2=20"}, 15, 1, 0},
      {"own rates, over both", {"OutboundSMTPRate1=10", "OutboundSMTPRate2=20"}, 21, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    // The method takes the start stamp and works out the age itself. The rows at 60 and 900 need a
    // clock that stands still, since one second more would move them into the next class.
    gateway.RecordDeliveryDelay(StampSecondsNow() - c.secondsAgo);
    // Expecting exactly 1 in every row relies on the counters starting from zero after each Apply.
    EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(), 1u);
    EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesLate].load(), c.wantLate);
    EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesVeryLate].load(), c.wantVeryLate);
  }
}

// A true result means that BDAT is switched off for the host asked about.
TEST_F(RecipientClassesTest, BdatSwitchedOffForRecentFailuresOnly) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int64_t secondsLater;
    const char* asked;
    bool want;
  };

  // The default limit of 28800 s is 8 hours and is inclusive: the entry still counts at 28800 and
  // has lapsed at 28801. A limit of 0 means that entries do not lapse, tested here after 10000000
  // s, about 115 days.
  const Case cases[] = {
      {"just failed", {}, 0, "mx.peer.test", true},
      {"another host", {}, 0, "mx.other.test", false},
      {"at the age limit", {}, 28800, "mx.peer.test", true},
      {"past the age limit", {}, 28801, "mx.peer.test", false},
      {"own limit", {"OutboundSMTPAutoDisableBDATTTL=60"}, 61, "mx.peer.test", false},
      {"no limit", {"OutboundSMTPAutoDisableBDATTTL=0"}, 10000000, "mx.peer.test", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    EXPECT_TRUE(gateway.AddBdatAutoDisableHost("mx.peer.test"));
    // The clock moves after the host is added, so the entry keeps the earlier time and its age
    // equals secondsLater, without any real waiting.
    clock_.Advance(c.secondsLater);
    EXPECT_EQ(gateway.IsBdatAutoDisabled(c.asked), c.want);
  }
}

} // namespace
} // namespace brask
