// The MAIL FROM pass: the order of exclusions and blocks by peer, sender, flags and settings;
// the TLS requirement; the greet-delay cache; the DNS checks of the HELO name and the sender
// domain against a dnsmasq on loopback, with the re-checks on a manual tick source; throttling;
// the sender callback against exim and the scripted SMTP server on loopback, with its cache and
// the domains whose mail host is missing or points at the local host.
#include "foundation/status_codes.h"
#include "net/host_list_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

SpoolMessage SenderMessage(const char* peer, const char* name, uint32_t flags) {
  SpoolMessage message;
  message.peer.SetAddress(Address(peer));
  message.peer.name = name[0] == '\0' ? Address(peer).ToText() : SharedString(name);
  message.heloName = "client.example";
  message.flags = flags;
  return message;
}

class SenderPolicyTest : public GatewayTest {
protected:
  // Puts the DNS port back to the standard 53, so that a port set during a test does not carry
  // over into the next one. The DNS fixtures below inherit this and need no teardown of their own.
  void TearDown() override {
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }
};

TEST_F(SenderPolicyTest, ExclusionsComeBeforeTheBlocks) {
  // One MAIL FROM with its settings. Each row goes through the whole pass, so want is the status
  // of the first check that stops it, or 0 when an exclusion or the end of the pass lets the
  // sender through.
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

  // Under this setting a public peer without a name gets kStatusSenderIpNoPtr. A row that adds one
  // exclusion to it and wants 0 therefore proves that the exclusion took effect, not merely that
  // nothing was checked.
  const std::vector<std::string> ptr = {"InboundSMTPValidatePTR=1"};
  // Both switches are needed to refuse a blank sender during the SMTP session: a row below sets
  // just the first one and passes.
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
       kSpoolTls,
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
      {"authenticated", ptr, "192.0.2.7", "", "a@b.example", kSpoolAuth, "", "", 0},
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
       kSpoolAuth,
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
    // The settings come first, because the block entry and the own-MX network of the row are put
    // straight into the lists of the gateway that Apply returns, not passed as settings.
    GatewayServer& gateway = Apply(c.ini);
    if (c.blockRule[0] != '\0') {
      BlockEntry entry;
      // The kind is the single digit before the colon and the text starts at index 2:
      // "3:bad.example" gives kind 3 and text "bad.example". A kind of two digits would not
      // survive this split.
      entry.Set(0, c.blockRule[0] - '0', SharedString(c.blockRule + 2));
      gateway.blockEntries.entries.Append(entry);
    }
    if (c.ownMx[0] != '\0') {
      AddNetwork(gateway.internalNetworks, c.ownMx);
    }
    SpoolMessage message = SenderMessage(c.peer, c.name, c.flags);
    EnvelopeRecipient sender{SharedString(c.sender)};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
  }
}

TEST_F(SenderPolicyTest, GreetDelayCacheKeepsPeersForItsLifetime) {
  GatewayServer& gateway = Apply({"InboundSMTPGreetDelay=1", "InboundSMTPGreetDelayCacheTTL=60"});
  SpoolMessage message = SenderMessage("192.0.2.7", "mx.b.example", 0);
  EnvelopeRecipient sender{SharedString("a@b.example")};
  // Checked before the first MAIL FROM, so that the entry found afterwards must come from the pass
  // itself.
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));
  ASSERT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), 0);
  EXPECT_TRUE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));
  // Entries are held per address; the neighbour in the same network is not covered by the entry
  // for 192.0.2.7.
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.8")));
  // One second past the lifetime of 60. The moment of exactly 60 seconds is not pinned down by
  // this test.
  clock_.Advance(61);
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("192.0.2.7")));

  // The internal server is never recorded; with the cache off nothing is.
  SpoolMessage local = SenderMessage("127.0.0.1", "", 0);
  // The status is 0 here too, so an accepted MAIL FROM alone is not enough to create an entry.
  ASSERT_EQ(gateway.CheckConnectionAndSender(local, sender, 1), 0);
  EXPECT_FALSE(gateway.IsInGreetDelayCache(Address("127.0.0.1")));
  // The delay itself stays on and just its cache is switched off. The message is the one that was
  // recorded above, which leaves the cache switch as the difference that matters.
  GatewayServer& off = Apply({"InboundSMTPGreetDelay=1", "InboundSMTPGreetDelayCache=0"});
  ASSERT_EQ(off.CheckConnectionAndSender(message, sender, 1), 0);
  EXPECT_FALSE(off.IsInGreetDelayCache(Address("192.0.2.7")));
}

TEST_F(SenderPolicyTest, ThrottlingPausesExceptForExcludedAndOwnMxPeers) {
  // wantMs is the exact pause in milliseconds, whereas the setting is given in seconds.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* ownMx;
    uint32_t wantMs;
  };

  // The own-MX row needs InboundSMTPCheckDomainMXSMTPLevel=1. Without it such a peer is accepted
  // early, as the exclusion table shows, and the row would say nothing about throttling itself.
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
    // A fresh tick source for each row, starting at 1000. It is declared before the override that
    // uses it, so the override is destroyed first and does not outlive its source.
    ManualTicks ticks(1000);
    TickSourceOverride useTicks(ticks);
    GatewayServer& gateway = Apply(c.ini);
    if (c.ownMx[0] != '\0') {
      AddNetwork(gateway.internalNetworks, c.ownMx);
    }
    SpoolMessage message = SenderMessage("192.0.2.7", "mx.b.example", 0);
    EnvelopeRecipient sender{SharedString("a@b.example")};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), 0);
    // The pause is read from the manual ticks: with throttling of 3 the source goes from 1000 to
    // 4000 and the difference is 3000. Equality also catches a pause that is taken twice.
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

  // Apply has to run first: the router that is pointed at the test server belongs to the gateway
  // it returns. The settings of a row thus stay free of DNS details.
  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer server_;
};

TEST_F(SenderDnsTest, HeloNameAndSenderDomainMustResolve) {
  // wantPauseMs is a lower bound, not an exact figure; the loop accepts anything from it up to
  // 10000 ms more.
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
  // The second key turns a failed lookup into a series of tries with pauses in between, and the
  // final status changes from kStatusSenderDomainResolve to kStatusSenderDomainRetries.
  const std::vector<std::string> domainEnh = {"InboundSMTPValidateDomain=1",
                                              "InboundSMTPValidateDomainEnh=1"};
  // Own-MX peers reach the DNS checks just when the SMTP-level key is set, so the own-MX rows need
  // all three settings.
  const std::vector<std::string> mxLevel = {"InboundSMTPValidateFQDN=1",
                                            "InboundSMTPValidateDomain=1",
                                            "InboundSMTPCheckDomainMXSMTPLevel=1"};
  // The table separates a definite "no such name" from a lookup that got no answer. An own-MX peer
  // is forgiven an unknown HELO name and a failed lookup of the sender domain, but a sender domain
  // that is known not to exist is refused even from there. The two outcomes must therefore stay
  // distinct statuses.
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
    SpoolMessage message = SenderMessage("192.0.2.7", "client.test", 0);
    // Replaces the fixed HELO name of SenderMessage, which lies outside the zone served here. The
    // reverse name stays client.test in every row, so the HELO name and the sender are what vary
    // in the message.
    message.heloName = c.helo;
    EnvelopeRecipient sender{SharedString(c.sender)};
    // Installed after Prepare, so the measured ticks cover the MAIL FROM pass and not the setup of
    // the gateway.
    ManualTicks ticks(1000);
    TickSourceOverride useTicks(ticks);
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
    EXPECT_GE(ticks.Now() - 1000, c.wantPauseMs);
    // The upper bound makes the rows without a pause meaningful: they must stay below 10000 ms,
    // while the row with three tries must land between 40000 and 49999 ms.
    EXPECT_LT(ticks.Now() - 1000, c.wantPauseMs + 10000);
  }
}

// The sender callback against real SMTP peers on loopback: a private exim whose RCPT ACL refuses
// "gone" for good and "later" for now, the scripted server for the exact commands.
class SenderCallbackTest : public SenderPolicyTest {
protected:
  // The settings of a case after the callback switch and a static route of "sender.example" to
  // the port on 127.0.0.1.
  GatewayServer& Prepare(int port, std::vector<std::string> ini) {
    // The common settings go in front so that those of the case come later and win: the "switch
    // off" row passes InboundBlockCABA=0 and gets no callback. The vector is taken by value, so
    // the table of the caller is not changed.
    ini.insert(ini.begin(), {"InboundBlockCABA=1",
                             "SMTPStaticRoute=sender.example:127.0.0.1:" + std::to_string(port)});
    GatewayServer& gateway = Apply(ini);
    // This is the name the gateway gives in HELO during the callback; the session test compares it
    // literally.
    gateway.machineName = "gw.example.test";
    return gateway;
  }

  // MAIL FROM for the sender from a public peer.
  static int MailFrom(GatewayServer& gateway, const char* sender) {
    // A public address with a reverse name and no flags, so that neither the loopback and
    // private-peer exclusions nor authentication ends the pass before the callback.
    SpoolMessage message = SenderMessage("192.0.2.7", "mx.sender.example", 0);
    EnvelopeRecipient address{SharedString(sender)};
    return gateway.CheckConnectionAndSender(message, address, 7);
  }

  NetworkLayerForTest network_;
};

TEST_F(SenderCallbackTest, OnlyAPermanentRefusalOfTheSenderRefusesIt) {
  // Exim tries the statements in order and stops at the first that matches, so the unconditional
  // accept has to stand last; ahead of the others it would let "gone" and "later" through.
  EximServer exim("deny local_parts = gone\n  defer local_parts = later\n  accept");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool)
        << "exim4 cannot run as a private instance here (scripts/deps.sh test, root)";
  }

  // wantAsked covers both MAIL FROM commands of a row together: 1 means the second was answered
  // from the cache, 2 that each one asked, 0 that the callback was skipped altogether.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    int want;         // of both MAIL FROM
    size_t wantAsked; // RCPT TO commands exim saw for the sender
  };

  // The rows that skip the callback use "gone", which exim would refuse if asked, so a wanted 0
  // cannot come from a friendly answer. SENDER.example in the TLS row also shows that the domain
  // is compared without regard to case.
  const Case cases[] = {
      {"refused for good, cached", {}, "gone@sender.example", kStatusSenderCallbackFailed, 1},
      {"refused for now passes, cached", {}, "later@sender.example", 0, 1},
      {"accepted, cached", {}, "known@sender.example", 0, 1},
      {"without the cache every MAIL FROM asks",
       {"InboundBlockCABACache=0"},
       "gone@sender.example",
       kStatusSenderCallbackFailed,
       2},
      {"switch off", {"InboundBlockCABA=0"}, "gone@sender.example", 0, 0},
      {"sender excluded",
       {"InboundExclBlockCABAFromAddress=gone@sender.example"},
       "gone@sender.example",
       0,
       0},
      {"peer excluded", {"InboundExclBlockCABAIP=192.0.2.0/24"}, "gone@sender.example", 0, 0},
      {"domain needs TLS", {"OutboundSMTPTLSRequired=SENDER.example"}, "gone@sender.example", 0, 0},
      {"domain needs TLS, misspelt key",
       {"OutboundSMTPTLSReqired=sender.example"},
       "gone@sender.example",
       0,
       0},
      {"own domain", {"ExchInboundDomain=sender.example"}, "gone@sender.example", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string rcpt = std::string("RCPT TO:<") + c.sender + ">";
    // One exim serves all rows and its log keeps growing, so each row counts the difference. In
    // the row without the cache, "gone" has already been asked once by the first row: the count
    // goes from 1 to 3, which gives 2.
    const size_t before = CountLinesHolding(exim.LoggedCommands(), rcpt);
    GatewayServer& gateway = Prepare(exim.Port(), c.ini);
    EXPECT_EQ(MailFrom(gateway, c.sender), c.want);
    // The repeat must give the same status as the first, whether it comes from the cache or from a
    // new question.
    EXPECT_EQ(MailFrom(gateway, c.sender), c.want);
    EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), rcpt) - before, c.wantAsked);
  }
  // Every question came with the null sender (RFC 5321 section 4.5.5).
  EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), "MAIL FROM:<>"),
            CountLinesHolding(exim.LoggedCommands(), "MAIL FROM:"));
}

TEST_F(SenderCallbackTest, CachedVerdictLastsItsLifetime) {
  ScriptServer server(R"({"replies": {"RCPT": ["550 no such user"]}})");
  GatewayServer& gateway = Prepare(server.Port(), {"InboundBlockCABACacheTTL=600"});
  EXPECT_EQ(MailFrom(gateway, "a@sender.example"), kStatusSenderCallbackFailed);
  // Exactly at the lifetime of 600 seconds the entry still counts. The status would be the same
  // either way, so the number of RCPT commands on the server is what proves that no second
  // question was sent.
  clock_.Advance(600);
  EXPECT_EQ(MailFrom(gateway, "a@sender.example"), kStatusSenderCallbackFailed);
  EXPECT_EQ(CountLinesHolding(server.Commands(), "RCPT TO:"), 1u);
  // At 601 seconds the entry has expired, and the same MAIL FROM opens a new question, which
  // brings the count to 2.
  clock_.Advance(1);
  EXPECT_EQ(MailFrom(gateway, "a@sender.example"), kStatusSenderCallbackFailed);
  EXPECT_EQ(CountLinesHolding(server.Commands(), "RCPT TO:"), 2u);
}

TEST_F(SenderCallbackTest, SessionCommandsAndVerboseLines) {
  ScriptServer server(R"({"replies": {"RCPT": ["550 no such user"]}})");
  GatewayServer& gateway = Prepare(server.Port(), {});
  const size_t before = sink_.Lines().size();
  EnvelopeRecipient sender{SharedString("a@sender.example")};
  // True means that the sender is to be refused, not that it was verified. The 7 is the number
  // that appears as "0007" at the start of the logged lines.
  EXPECT_TRUE(gateway.VerifySenderByCallback(sender, 7));
  // The comparison is exact, so an added or reordered command fails here. The session ends with
  // QUIT even though RCPT was refused, and no DATA is sent.
  EXPECT_EQ(CommandTexts(server.Commands()),
            (std::vector<std::string>{"HELO gw.example.test", "MAIL FROM:<>",
                                      "RCPT TO:<a@sender.example>", "QUIT"}));
  // Takes just the lines written since the count above, so that the setup in Prepare does not
  // disturb the counts.
  const std::vector<std::string> logged = LinesSince(before);
  EXPECT_EQ(CountLinesHolding(logged, "0007: Connecting with 127.0.0.1"), 1u);
  EXPECT_EQ(CountLinesHolding(logged, "0007: Connection closed with 127.0.0.1"), 1u);
  EXPECT_EQ(CountLinesHolding(logged, "0007: > RCPT TO:<a@sender.example>"), 1u)
      << "protocol lines logged";

  // A line break in the sender never reaches the host.
  EnvelopeRecipient split{SharedString("c@sender.example\r\nRSET")};
  // False lets the sender pass this check; the malformed address is not turned into a refusal
  // here.
  EXPECT_FALSE(gateway.VerifySenderByCallback(split, 7));
  EXPECT_EQ(CountLinesHolding(server.Commands(), "RSET"), 0u);
  // The one HELO belongs to the first call, so the split address did not even open a session.
  EXPECT_EQ(CountLinesHolding(server.Commands(), "HELO"), 1u);

  // Without "VerboseTransfer" nothing is logged.
  GatewayServer& quiet = Prepare(server.Port(), {"VerboseTransfer=0"});
  const size_t quietBefore = sink_.Lines().size();
  // A sender that has not been asked about before, so the silence of the log cannot be explained
  // by an answer from the cache.
  EnvelopeRecipient other{SharedString("b@sender.example")};
  EXPECT_TRUE(quiet.VerifySenderByCallback(other, 7));
  EXPECT_EQ(sink_.Lines().size(), quietBefore);
}

TEST_F(SenderCallbackTest, UnreachableHostPassesAndIsCached) {
  // Keeps the port reserved for the whole test while connections to it fail, which gives a host
  // that is routed but cannot be reached.
  const HeldLoopbackPort closed(HeldLoopbackPort::kClosed); // no test beside this one can take it
  const int port = closed.Port();
  GatewayServer& gateway = Prepare(port, {});
  EnvelopeRecipient sender{SharedString("a@sender.example")};
  // A failed connection says nothing about the sender, so it does not lead to a refusal.
  EXPECT_FALSE(gateway.VerifySenderByCallback(sender, 7));
  // Starts at a value that is not expected, so that the 0 checked below must have been written by
  // the lookup. The 0 stored in the cache stands for a sender that passes.
  uint32_t verdict = 9;
  EXPECT_TRUE(gateway.cabaCache.LookupText("a@sender.example", verdict, 0));
  EXPECT_EQ(verdict, 0u);
}

// The mail hosts of the sender's domain from a dnsmasq on loopback.
class SenderCallbackDnsTest : public SenderCallbackTest {
protected:
  void SetUp() override {
    SenderCallbackTest::SetUp();
    server_.StartDnsmasq(
        {"--mx-host=loop.test,mx.loop.test,10", "--host-record=mx.loop.test,127.0.0.1"});
  }

  DnsTestServer server_;
};

TEST_F(SenderCallbackDnsTest, DomainsWithoutAUsableMailHost) {
  // want is the result of VerifySenderByCallback, where true refuses the sender; wantCached tells
  // whether a verdict is found in the cache afterwards.
  struct Case {
    const char* label;
    const char* sender;
    bool want;
    bool wantCached;
  };

  // None of these outcomes is cached, unlike that of an unreachable host. The first three refuse
  // the sender because of its domain, without an answer from a mail host; the failed lookup leaves
  // the question open and lets the sender pass.
  const Case cases[] = {
      {"MX points at the local host", "a@loop.test", true, false},
      {"domain unknown", "a@nowhere.test", true, false},
      {"domain listed as invalid", "a@bad.example", true, false},
      // dnsmasq refuses names outside its own zone: the lookup fails without an answer.
      {"lookup fails", "a@elsewhere.example", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Apply is called directly rather than through Prepare, which would add a static route. These
    // domains have none, so DNS and the list of invalid domains decide. The list is set for every
    // row but matches just the third.
    GatewayServer& gateway = Apply({"InboundBlockCABA=1", "SMTPInvalidDomain=bad.example"});
    // A fatal assertion inside a helper ends just that helper. The macro ends the test as well, so
    // no row runs against a router that was not pointed at the test server.
    ASSERT_NO_FATAL_FAILURE(UseTestServer(server_, gateway.mainRouter));
    EnvelopeRecipient sender{SharedString(c.sender)};
    EXPECT_EQ(gateway.VerifySenderByCallback(sender, 7), c.want);
    uint32_t verdict = 0;
    EXPECT_EQ(gateway.cabaCache.LookupText(c.sender, verdict, 0), c.wantCached);
  }
}

} // namespace
} // namespace brask
