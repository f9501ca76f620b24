// The MAIL FROM pass: the order of exclusions and blocks by peer, sender, flags and settings;
// the TLS requirement; the greet-delay cache; the DNS checks of the HELO name and the sender
// domain against a dnsmasq on loopback, with the re-checks on a manual tick source; throttling.
#include "foundation/status_codes.h"
#include "net/host_list_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

SpoolMessage Message(const char* peer, const char* name, uint32_t flags) {
  SpoolMessage message;
  message.peer.SetAddress(Address(peer));
  message.peer.name = name[0] == '\0' ? Address(peer).ToText() : SharedString(name);
  message.heloName = "client.example";
  message.flags = flags;
  return message;
}

class SenderPolicyTest : public GatewayTest {
protected:
  void TearDown() override {
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }
};

constexpr uint32_t kTls = SpoolMessage::ReceivedOverTls;
constexpr uint32_t kAuth = SpoolMessage::SenderAuthenticated;

TEST_F(SenderPolicyTest, ExclusionsComeBeforeTheBlocks) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* name; // "" : no reverse name (the address text)
    const char* sender;
    uint32_t flags;
    const char* blockRule; // group 0 entry "kind:text", "" for none
    const char* ownMx;     // own-MX network, "" for none
    int want;
  };

  const std::vector<std::string> ptr = {"InboundSMTPValidatePTR=1"};
  const std::vector<std::string> dsn = {"InboundBlockDSN=1", "InboundBlockDSNSMTPLevel=1"};
  const Case cases[] = {
      {"loopback is the internal server even with a blocked sender", ptr, "127.0.0.1", "",
       "spam@bad.example", 0, "2:spam@bad.example", "", 0},
      {"private peer, blocked sender",
       {},
       "10.0.0.5",
       "",
       "spam@bad.example",
       0,
       "2:spam@bad.example",
       "",
       kStatusAccessDenied},
      {"private peer, blocked sender domain",
       {},
       "10.0.0.5",
       "",
       "x@bad.example",
       0,
       "3:bad.example",
       "",
       kStatusAccessDenied},
      {"private peer blocked by address",
       {},
       "10.0.0.5",
       "",
       "a@b.example",
       0,
       "0:10.0.0.0/8",
       "",
       kStatusAccessDenied},
      {"private peer, TLS required by address",
       {"InboundSMTPTLSRequiredIP=10.0.0.5"},
       "10.0.0.5",
       "",
       "a@b.example",
       0,
       "",
       "",
       kStatusStartTlsFirst},
      {"private peer, TLS required, over TLS",
       {"InboundSMTPTLSRequiredIP=10.0.0.5"},
       "10.0.0.5",
       "",
       "a@b.example",
       kTls,
       "",
       "",
       0},
      {"private peer skips the later checks", ptr, "10.0.0.5", "", "a@b.example", 0, "", "", 0},
      {"public peer without reverse name", ptr, "192.0.2.7", "", "a@b.example", 0, "", "",
       kStatusSenderIpNoPtr},
      {"public peer with a name", ptr, "192.0.2.7", "mx.b.example", "a@b.example", 0, "", "", 0},
      {"reverse-name check off", {}, "192.0.2.7", "", "a@b.example", 0, "", "", 0},
      {"excluded from the reverse-name check by address",
       {"InboundSMTPValidatePTR=1", "InboundSMTPValidatePTRExclIP=192.0.2.0/24"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       0},
      {"excluded from the reverse-name check by sender",
       {"InboundSMTPValidatePTR=1", "InboundSMTPValidatePTRExclFromAddress=b.example"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       0},
      {"an unparsable exclusion entry excludes nobody",
       {"InboundSMTPValidatePTR=1", "InboundSMTPValidatePTRExclIP=192.0.2.x"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       kStatusSenderIpNoPtr},
      {"authenticated", ptr, "192.0.2.7", "", "a@b.example", kAuth, "", "", 0},
      {"relay permission",
       {"InboundSMTPValidatePTR=1", "SMTPRelayAllowIP=192.0.2.7"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       0},
      {"global exclusion by address",
       {"InboundSMTPValidatePTR=1", "InboundExclIP=192.0.2.0/24"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       0},
      {"global exclusion by sender",
       {"InboundSMTPValidatePTR=1", "InboundExclBlockFromAddress=*@b.example"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       0},
      {"own MX accepted", ptr, "192.0.2.7", "", "a@b.example", 0, "", "192.0.2.0/24", 0},
      {"own MX checked at SMTP level",
       {"InboundSMTPValidatePTR=1", "InboundSMTPCheckDomainMXSMTPLevel=1"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "192.0.2.0/24",
       kStatusSenderIpNoPtr},
      {"blank sender refused", dsn, "192.0.2.7", "", "", 0, "", "", kStatusBlankSender},
      {"blank sender, switch at SMTP level off",
       {"InboundBlockDSN=1"},
       "192.0.2.7",
       "",
       "",
       0,
       "",
       "",
       0},
      {"blank sender excluded by host",
       {"InboundBlockDSN=1", "InboundBlockDSNSMTPLevel=1", "InboundExclBlockDSNHost=*.b.example"},
       "192.0.2.7",
       "mx.b.example",
       "",
       0,
       "",
       "",
       0},
      {"TLS required by the sender domain",
       {"InboundSMTPTLSRequired=B.Example"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       kStatusStartTlsFirst},
      {"TLS required by the misspelt key",
       {"InboundSMTPTLSReqired=b.example"},
       "192.0.2.7",
       "",
       "a@b.example",
       0,
       "",
       "",
       kStatusStartTlsFirst},
      {"TLS required for authenticated users",
       {"InboundSMTPTLSRequiredAuthUsers=1"},
       "192.0.2.7",
       "",
       "a@b.example",
       kAuth,
       "",
       "",
       kStatusStartTlsFirst},
      {"TLS required by host name",
       {"InboundSMTPTLSRequiredHost=*.b.example"},
       "192.0.2.7",
       "mx.b.example",
       "a@b.example",
       0,
       "",
       "",
       kStatusStartTlsFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Apply(c.ini);
    if (c.blockRule[0] != '\0') {
      BlockEntry entry;
      entry.Set(0, c.blockRule[0] - '0', SharedString(c.blockRule + 2));
      gateway.blockEntries.entries.Append(entry);
    }
    if (c.ownMx[0] != '\0') {
      AddNetwork(gateway.internalNetworks, c.ownMx);
    }
    SpoolMessage message = Message(c.peer, c.name, c.flags);
    EnvelopeRecipient sender{SharedString(c.sender)};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
  }
}

TEST_F(SenderPolicyTest, GreetDelayCacheKeepsPeersForItsLifetime) {
  GatewayServer& gateway = Apply({"InboundSMTPGreetDelay=1", "InboundSMTPGreetDelayCacheTTL=60"});
  SpoolMessage message = Message("192.0.2.7", "mx.b.example", 0);
  EnvelopeRecipient sender{SharedString("a@b.example")};
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));
  ASSERT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), 0);
  EXPECT_TRUE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.8")));
  clock_.Advance(61);
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));

  // The internal server is never recorded; with the cache off nothing is.
  SpoolMessage local = Message("127.0.0.1", "", 0);
  ASSERT_EQ(gateway.CheckConnectionAndSender(local, sender, 1), 0);
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("127.0.0.1")));
  GatewayServer& off = Apply({"InboundSMTPGreetDelay=1", "InboundSMTPGreetDelayCache=0"});
  ASSERT_EQ(off.CheckConnectionAndSender(message, sender, 1), 0);
  EXPECT_FALSE(off.IsInGreetDelayCache(Address("192.0.2.7")));
}

TEST_F(SenderPolicyTest, ThrottlingPausesExceptForExcludedAndOwnMxPeers) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* ownMx;
    uint32_t wantMs;
  };

  const Case cases[] = {
      {"three seconds", {"InboundSMTPThrottling=3"}, "", 3000},
      {"off", {}, "", 0},
      {"excluded peer",
       {"InboundSMTPThrottling=3", "InboundSMTPThrottlingExclIP=192.0.2.7"},
       "",
       0},
      {"own MX peer checked at SMTP level",
       {"InboundSMTPThrottling=3", "InboundSMTPCheckDomainMXSMTPLevel=1"},
       "192.0.2.7",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetRunning(true);
    ManualTicks ticks(1000);
    TickSourceOverride useTicks(ticks);
    GatewayServer& gateway = Apply(c.ini);
    if (c.ownMx[0] != '\0') {
      AddNetwork(gateway.internalNetworks, c.ownMx);
    }
    SpoolMessage message = Message("192.0.2.7", "mx.b.example", 0);
    EnvelopeRecipient sender{SharedString("a@b.example")};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), 0);
    EXPECT_EQ(ticks.Now() - 1000, c.wantMs);
  }
}

class SenderDnsTest : public SenderPolicyTest {
protected:
  void SetUp() override {
    SenderPolicyTest::SetUp();
    server_.StartDnsmasq({"--host-record=client.test,192.0.2.7",
                          "--mx-host=good.test,mx.good.test,10",
                          "--host-record=mx.good.test,192.0.2.25"});
  }

  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer server_;
};

TEST_F(SenderDnsTest, HeloNameAndSenderDomainMustResolve) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* helo;
    const char* sender;
    bool ownMx;
    int want;
    uint32_t wantPauseMs;
  };

  const std::vector<std::string> fqdn = {"InboundSMTPValidateFQDN=1"};
  const std::vector<std::string> domain = {"InboundSMTPValidateDomain=1"};
  const std::vector<std::string> domainEnh = {"InboundSMTPValidateDomain=1",
                                              "InboundSMTPValidateDomainEnh=1"};
  const std::vector<std::string> mxLevel = {"InboundSMTPValidateFQDN=1",
                                            "InboundSMTPValidateDomain=1",
                                            "InboundSMTPCheckDomainMXSMTPLevel=1"};
  const Case cases[] = {
      {"HELO name resolves", fqdn, "client.test", "a@good.test", false, 0, 0},
      {"HELO name unknown", fqdn, "nowhere.test", "a@good.test", false, kStatusHeloNotFound, 0},
      {"HELO name unknown, own MX", mxLevel, "nowhere.test", "a@good.test", true, 0, 0},
      {"HELO name blank", fqdn, "", "a@good.test", false, kStatusHeloResolveFailed, 0},
      {"HELO check excluded",
       {"InboundSMTPValidateFQDN=1", "InboundSMTPValidateFQDNExclIP=192.0.2.7"},
       "nowhere.test",
       "a@good.test",
       false,
       0,
       0},
      {"sender domain resolves", domain, "client.test", "a@good.test", false, 0, 0},
      {"sender domain without a dot", domain, "client.test", "a@localdomain", false,
       kStatusSenderDomainNotFound, 0},
      {"sender domain does not exist", domain, "client.test", "a@nowhere.test", false,
       kStatusSenderDomainNotFound, 0},
      {"sender domain does not exist, own MX", mxLevel, "client.test", "a@nowhere.test", true,
       kStatusSenderDomainNotFound, 0},
      // dnsmasq refuses names outside its own zone: the lookup fails without an answer.
      {"sender domain lookup fails", domain, "client.test", "a@elsewhere.example", false,
       kStatusSenderDomainResolve, 0},
      {"sender domain lookup fails three times", domainEnh, "client.test", "a@elsewhere.example",
       false, kStatusSenderDomainRetries, 40000},
      {"sender domain lookup fails, own MX", mxLevel, "client.test", "a@elsewhere.example", true, 0,
       0},
      {"blank sender is not checked", domain, "client.test", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    if (c.ownMx) {
      AddNetwork(gateway.internalNetworks, "192.0.2.0/24");
    }
    SpoolMessage message = Message("192.0.2.7", "client.test", 0);
    message.heloName = c.helo;
    EnvelopeRecipient sender{SharedString(c.sender)};
    ManualTicks ticks(1000);
    TickSourceOverride useTicks(ticks);
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
    EXPECT_GE(ticks.Now() - 1000, c.wantPauseMs);
    EXPECT_LT(ticks.Now() - 1000, c.wantPauseMs + 10000);
  }
}

} // namespace
} // namespace brask
