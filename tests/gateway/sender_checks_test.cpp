// The inbound sender and address checks on a gateway whose inbound domain is corp.test, with a
// dnsmasq on loopback serving the country zone and the SPF record of corp.test (only
// 198.51.100.21 may send for it): blocked and black-listed addresses with the partial recipient
// block, blocked external hosts, from-us, blind copies, faked From, auto-blocked clients, status
// reports, backscatter of the bounces made by python3's email package
// (scripts/make_pipeline_fixtures.py) and the country of the sending hosts.
#include "mailformat/mime_parser.h"
#include "pipeline/sender_checks.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inbound_check_helpers.h"

namespace brask {
namespace {

// Inbound checks run one at a time against a gateway configured by a few ini lines, and the tests
// read what each check left behind. A test starts the gateway, builds an envelope, derives an
// InboundMessageState from the two with StateFor, overrides parts of that state by hand, and hands
// it to the check through Run. The verdict is in the state: raised reasons, the matched text,
// heuristic inputs and exclusion tags. The order matters, because StateFor reads the envelope as
// it is at that moment and overrides made earlier would have no state to go to. The first test
// stops after StateFor, since the choice of the transmitting host is already made there.
void AddAddresses(MailAddressList& list, std::initializer_list<const char*> addresses) {
  for (const char* address : addresses) {
    list.Append(MailAddress(SharedString(address)));
  }
}

using Check = void (*)(GatewayServer&, const ThreadBase&, const SpoolMessage&,
                       InboundMessageState&);

// Google Test builds a new fixture object for each TEST_F, so the DNS server and the parser belong
// to one test, while the gateway may be started again for every row of a case table.
class SenderChecksTest : public InboundCheckTest {
protected:
  // The DNS server must be up before a test starts its gateway. The macro is needed because a
  // fatal failure inside StartServer returns from that helper alone; without it SetUp would carry
  // on as if the server were running.
  void SetUp() override {
    InboundCheckTest::SetUp();
    std::vector<std::string> records = ReputationRecords();
    records.emplace_back("--txt-record=corp.test,v=spf1 ip4:198.51.100.21 -all");
    ASSERT_NO_FATAL_FAILURE(StartServer(records));
  }

  // The settings are taken by value, so adding the country zone does not change the case table
  // they came from. The temp folder candidate and the black list come after StartGateway because
  // they work on the context and the gateway it set up. A test that wants entries in the black
  // list adds them after this call.
  GatewayServer& Start(std::vector<std::string> ini) {
    ini.emplace_back("InboundBlockCTYZone=cty.test");
    GatewayServer& gateway = StartGateway(ini);
    GetAppContext()->AddTempFolderCandidate(SPath(""));
    static_cast<void>(InitInboundAddressBlackList(gateway));
    return gateway;
  }

  // The entry is passed as const, so a check can report through the state or change the gateway,
  // but not alter the envelope. That lets a test use one entry for several runs.
  void Run(Check check, GatewayServer& gateway, const SpoolMessage& entry,
           InboundMessageState& state) {
    check(gateway, *thread_, entry, state);
  }

  // Parses into the message given by the caller, normally the one inside a state. ASSERT_EQ leaves
  // just this function when it fails, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to keep
  // from checking a half-filled message.
  void ParseFixture(const std::string& name, MailMessage& message) {
    const std::string path = std::string(BRASK_FIXTURES) + "/pipeline/" + name;
    int32_t counter = 0;
    const uint64_t options = kParseReceivedHosts;
    ASSERT_EQ(
        ParseMessageFile(parser_, SharedString(path.c_str()), message, &counter, false, &options),
        0);
  }

  MimeParser parser_{true};
};

// StateFor is under test here: it has to sort the peer and the Received hosts into one
// transmitting host and a list of external hosts.
TEST_F(SenderChecksTest, TransmittingHostAndExternalList) {
  GatewayServer& gateway = Start({});
  HostAddressesArray received;
  received.Append(Host("mx.outside.example", "198.51.100.7")); // the peer itself
  received.Append(Host("desk", "10.1.2.3"));                   // private: the gateway's side
  received.Append(Host("origin.example", "192.0.2.1"));
  const SpoolMessage entry = MakeEntry("198.51.100.7", "a@outside.example", {"u@corp.test"});
  InboundMessageState state = StateFor(gateway, entry, received);
  EXPECT_TRUE(state.transmittingHostFound);
  ASSERT_EQ(state.externalHosts.Count(), 2u);
  // Positions in this array count from 1, so with two hosts the last one is At(2).
  EXPECT_STREQ(state.externalHosts.At(1)->ToDisplayText().CStr(),
               "mx.outside.example [198.51.100.7]");
  EXPECT_STREQ(state.externalHosts.At(2)->ToDisplayText().CStr(), "origin.example [192.0.2.1]");

  // A peer on the gateway's side: the first outside Received host transmits.
  const SpoolMessage internal = MakeEntry("10.0.0.9", "a@outside.example", {"u@corp.test"});
  InboundMessageState relayed = StateFor(gateway, internal, received);
  EXPECT_STREQ(relayed.transmittingHost.ToDisplayText().CStr(),
               "mx.outside.example [198.51.100.7]");
  EXPECT_EQ(relayed.externalHosts.Count(), 2u);

  // Nothing outside: the peer is taken, the list stays empty.
  InboundMessageState none = StateFor(gateway, internal);
  // The flag has to be asked, not the host field: the field is filled with the peer even when no
  // outside host was found.
  EXPECT_FALSE(none.transmittingHostFound);
  EXPECT_TRUE(none.externalHosts.IsEmpty());
}

TEST_F(SenderChecksTest, AddressCheck) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    // The global exclusion spares a message from this check when InboundGlobalExclAdr is on; the
    // first two cases differ in that setting alone. The maker's-domain exemption needs no such
    // setting.
    CheckGateFlags gate;
    const char* sender;
    std::vector<const char*> recipients;
    const char* from;
    const char* blackListed; // "" none
    bool wantReason;
    const char* wantAddress;
    // The configured pattern that matched, such as @spam.example, or the fixed words Black List
    // when the hit came from the black list and there is no pattern to show.
    const char* wantEntry;
    // True just for the partial block, where some recipients are listed, others are not, and one
    // listed address is not enough to block the message.
    bool wantDiscard;
  };

  const Case cases[] = {
      {"blocked sender under the global exclusion, InboundGlobalExclAdr off",
       {"InboundBlockFromAddress=@spam.example"},
       {.globalExcluded = true},
       "x@spam.example",
       {"u@corp.test"},
       "",
       "",
       true,
       "x@spam.example",
       "@spam.example",
       false},
      {"the same with InboundGlobalExclAdr on",
       {"InboundBlockFromAddress=@spam.example", "InboundGlobalExclAdr=1"},
       {.globalExcluded = true},
       "x@spam.example",
       {"u@corp.test"},
       "",
       "",
       false,
       "",
       "",
       false},
      {"blocked From address",
       {"InboundBlockFromAddress=@spam.example"},
       {},
       "x@outside.example",
       {"u@corp.test"},
       "boss@spam.example",
       "",
       true,
       "boss@spam.example",
       "@spam.example",
       false},
      {"black-listed From address",
       {"InboundAddressBlackList=1"},
       {},
       "x@outside.example",
       {"u@corp.test"},
       "bad@listed.example",
       "bad@listed.example",
       true,
       "bad@listed.example",
       "Black List",
       false},
      {"black-listed BATV sender",
       {"InboundAddressBlackList=1"},
       {},
       "prvs=0011aabb=bad@listed.example",
       {"u@corp.test"},
       "",
       "bad@listed.example",
       true,
       "prvs=0011aabb=bad@listed.example",
       "Black List",
       false},
      {"one of two recipients listed, one-address switch off: partial block",
       {"InboundBlockToAddress=gone@corp.test", "InboundBlockAddressActionOnOneAddress=0"},
       {},
       "x@outside.example",
       {"u@corp.test", "gone@corp.test"},
       "",
       "",
       false,
       "",
       "",
       true},
      {"both recipients listed, one-address switch off",
       {"InboundBlockToAddress=@corp.test", "InboundBlockAddressActionOnOneAddress=0"},
       {},
       "x@outside.example",
       {"u@corp.test", "gone@corp.test"},
       "",
       "",
       true,
       "u@corp.test",
       "@corp.test",
       false},
      {"one of two listed, one-address switch on (default)",
       {"InboundBlockToAddress=gone@corp.test"},
       {},
       "x@outside.example",
       {"u@corp.test", "gone@corp.test"},
       "",
       "",
       true,
       "gone@corp.test",
       "gone@corp.test",
       false},
      {"maker's-domain exemption",
       {"InboundBlockFromAddress=@spam.example"},
       {.makerDomainExempt = true},
       "x@spam.example",
       {"u@corp.test"},
       "",
       "",
       false,
       "",
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    if (c.blackListed[0] != '\0') {
      // Comes after Start, which initialises the list. A failed insert ends the test here, so that
      // it is not mistaken for a check that overlooked the address.
      ASSERT_TRUE(AddToInboundAddressBlackList(gateway, "", c.blackListed));
    }
    SpoolMessage entry = MakeEntry("198.51.100.7", c.sender, {});
    for (const char* recipient : c.recipients) {
      // Recipients go in before StateFor, because the state is derived from the finished envelope.
      entry.recipients.Append(EnvelopeRecipient(SharedString(recipient)));
    }
    InboundMessageState state = StateFor(gateway, entry);
    // The whole gate is replaced, so flags that a case does not name fall back to their defaults
    // whatever StateFor had set.
    state.gate = c.gate;
    state.fromAddress = c.from;
    Run(RunAddressCheck, gateway, entry, state);
    // Comparing the complete list means that an additional, unexpected reason fails the case as
    // well as a missing one.
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.wantReason, kReasonAddress));
    // Cases without a reason expect empty texts here, including the partial block: the discarded
    // recipient is not reported as a blocked address.
    EXPECT_STREQ(state.blockedAddress.CStr(), c.wantAddress);
    EXPECT_STREQ(state.blockedAddressEntry.CStr(), c.wantEntry);
    EXPECT_EQ(state.discardBlockedRecipients, c.wantDiscard);
    EXPECT_TRUE(state.exclusionTags.IsEmpty()); // the check has no exclusion lists
  }
}

TEST_F(SenderChecksTest, IpOrHostInHeader) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    bool wantReason;
    const char* wantText;
    // A tag ends with a space so that the tags of several checks can be appended to one string.
    const char* wantTags;
  };

  const Case cases[] = {
      {"blocked transmitting host",
       {"InboundBlockIPHIP=198.51.100.0/24"},
       "198.51.100.7",
       true,
       "198.51.100.7",
       ""},
      {"a private transmitting host is never blocked",
       {"InboundBlockIPHIP=10.0.0.0/8", "InboundBlockIPHHost=*.outside.example"},
       "10.0.0.9",
       false,
       "",
       ""},
      {"host name",
       {"InboundBlockIPHHost=*.outside.example"},
       "192.0.2.77",
       true,
       "mx.outside.example",
       ""},
      {"a Received host only with InboundBlockIPHHeader",
       {"InboundBlockIPHIP=192.0.2.1"},
       "198.51.100.7",
       false,
       "",
       ""},
      {"a Received host with InboundBlockIPHHeader",
       {"InboundBlockIPHIP=192.0.2.1", "InboundBlockIPHHeader=1"},
       "198.51.100.7",
       true,
       "192.0.2.1",
       ""},
      {"excluded by its lists",
       {"InboundBlockIPHIP=198.51.100.0/24", "InboundExclBlockIPHToAddress=u@corp.test"},
       "198.51.100.7",
       false,
       "",
       "ip "},
  };
  HostAddressesArray received;
  received.Append(Host("origin.example", "192.0.2.1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const SpoolMessage entry = MakeEntry(c.peer, "a@outside.example", {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry, received);
    Run(RunIpHostCheck, gateway, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.wantReason, kReasonIpHost));
    EXPECT_STREQ(state.blockedHostText.CStr(), c.wantText);
    EXPECT_STREQ(state.exclusionTags.CStr(), c.wantTags);
  }
}

// Three checks run one after another on the same state, so their reasons, heuristic inputs and
// tags add up. A check can do two jobs: raise a reason under its own switch, and set a heuristic
// input under InboundBlockHeur. Several cases expect the input without the reason, for example an
// authenticated sender of corp.test.
TEST_F(SenderChecksTest, FromUsBccAndFakedFrom) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    CheckGateFlags gate;
    uint32_t entryFlags;
    const char* sender;
    const char* from;
    std::vector<const char*> to;
    bool recipientInCc;
    std::vector<int32_t> wantReasons;
    int32_t wantFromUs;
    int32_t wantBcc;
    int32_t wantFaked;
    // Stays 0 when the faked From is noticed for the heuristics alone, although the heuristic
    // input itself is 1.
    int32_t wantKind;
    const char* wantTags;
  };

  // The first three switches allow the reasons of the from-us, blind copy and faked From checks,
  // in that order; the last one turns on the heuristic inputs.
  const std::vector<std::string> all = {"InboundBlockFromUs=1", "InboundBlockNoTo=1",
                                        "InboundBlockNoFrom=1", "InboundBlockHeur=1"};
  const Case cases[] = {
      {"a sender of the inbound domain from outside, recipient only in Cc",
       all,
       {},
       0,
       "boss@corp.test",
       "boss@corp.test",
       {},
       true,
       {kReasonFromUs},
       1,
       0,
       0,
       0,
       ""},
      {"authenticated: no from-us reason, the heuristic input still set",
       all,
       {},
       SpoolMessage::SenderAuthenticated,
       "boss@corp.test",
       "boss@corp.test",
       {"u@corp.test"},
       true,
       {},
       1,
       0,
       0,
       0,
       ""},
      {"From of the inbound domain with an outside sender",
       {"InboundBlockFromUs=1"},
       {},
       0,
       "x@outside.example",
       "boss@corp.test",
       {"u@corp.test"},
       true,
       {kReasonFromUs},
       0,
       0,
       0,
       0,
       ""},
      {"blind copy and faked From of kind 1",
       all,
       {},
       0,
       "alice@remote.example",
       "bob@remote.example",
       {"carl@corp.test"},
       false,
       {kReasonBcc, kReasonFakedFrom},
       0,
       1,
       1,
       1,
       ""},
      {"rewritten recipients: no BCC reason, the heuristic input still set",
       all,
       {},
       SpoolMessage::RecipientsTranslated,
       "alice@remote.example",
       "alice@remote.example",
       {"carl@corp.test"},
       false,
       {},
       0,
       1,
       0,
       0,
       ""},
      {"heuristic only: inputs without reasons",
       {"InboundBlockHeur=1"},
       {},
       0,
       "alice@remote.example",
       "bob@remote.example",
       {},
       false,
       {},
       0,
       1,
       1,
       0,
       ""},
      {"status reports are skipped",
       all,
       {.statusReport = true},
       0,
       "boss@corp.test",
       "bob@remote.example",
       {},
       true,
       {},
       0,
       0,
       0,
       0,
       ""},
      {"BCC lists exclude both runs, the from-us heuristic run leaves no tag",
       {"InboundBlockNoTo=1", "InboundBlockHeur=1", "InboundBlockFromUs=1",
        "InboundExclBlockNoToToAddress=u@corp.test", "InboundExclBlockFromUsToAddress=u@corp.test"},
       {},
       0,
       "alice@remote.example",
       "alice@remote.example",
       {},
       true,
       {},
       0,
       0,
       0,
       0,
       "from-us bcc bcc "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    SpoolMessage entry = MakeEntry("198.51.100.7", c.sender, {"u@corp.test"});
    // Set before StateFor so that the state is derived from an envelope that already carries the
    // flags.
    entry.flags = c.entryFlags;
    InboundMessageState state = StateFor(gateway, entry);
    state.gate = c.gate;
    state.fromAddress = c.from;
    // The state holds the From address twice, as a single text and in the message's address list.
    // Both are filled with the same value so that a check sees a consistent message whichever it
    // reads.
    AddAddresses(state.message.from, {c.from});
    for (const char* to : c.to) {
      AddAddresses(state.message.to, {to});
    }
    if (c.recipientInCc) {
      AddAddresses(state.message.cc, {"u@corp.test"});
    }
    // One state goes through all three checks without a reset; the expectations below describe the
    // sum.
    for (Check check : {RunFromUsCheck, RunBccCheck, RunFakedFromCheck}) {
      Run(check, gateway, entry, state);
    }
    EXPECT_EQ(RaisedReasons(state), c.wantReasons);
    EXPECT_EQ(state.heuristicFromUs, c.wantFromUs);
    EXPECT_EQ(state.heuristicBcc, c.wantBcc);
    EXPECT_EQ(state.heuristicFakedFrom, c.wantFaked);
    EXPECT_EQ(state.fakedFromKind, c.wantKind);
    EXPECT_STREQ(state.exclusionTags.CStr(), c.wantTags);
  }
}

// Hits are counted on the gateway per client address, not in the message state. With a threshold
// of 2 the client passes at zero hits and is caught at exactly two, so reaching the threshold is
// enough.
TEST_F(SenderChecksTest, AutoBlockedClient) {
  GatewayServer& gateway = Start({"InboundBlockABIP=1", "InboundBlockABIPThreshold=2"});
  const SpoolMessage entry = MakeEntry("198.51.100.7", "", {"u@corp.test"});
  InboundMessageState clean = StateFor(gateway, entry);
  Run(RunAutoBlockedIpCheck, gateway, entry, clean);
  EXPECT_TRUE(RaisedReasons(clean).empty());

  gateway.CountAutoBlockIpHit(Address("198.51.100.7"));
  gateway.CountAutoBlockIpHit(Address("198.51.100.7"));
  // A new state is needed because the hits came after the first one was used, and because reasons
  // collect in the state.
  InboundMessageState state = StateFor(gateway, entry);
  state.gate.statusReport = true; // status reports are tested too
  Run(RunAutoBlockedIpCheck, gateway, entry, state);
  EXPECT_EQ(RaisedReasons(state), std::vector<int32_t>{kReasonAutoBlockedIp});
}

TEST_F(SenderChecksTest, StatusReports) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    CheckGateFlags gate;
    const char* sender;
    bool want;
  };

  const Case cases[] = {
      {"a status report, no recipient list",
       {"InboundBlockDSN=1"},
       {.statusReport = true},
       "mailer@outside.example",
       true},
      {"a null sender", {"InboundBlockDSN=1"}, {.nullSender = true}, "", true},
      {"an ordinary message is not tested", {"InboundBlockDSN=1"}, {}, "a@outside.example", false},
      {"a recipient in the list",
       {"InboundBlockDSN=1", "InboundBlockDSNToAddress=u@corp.test"},
       {.nullSender = true},
       "",
       true},
      {"no recipient in the list",
       {"InboundBlockDSN=1", "InboundBlockDSNToAddress=v@corp.test"},
       {.nullSender = true},
       "",
       false},
      {"switch off", {}, {.nullSender = true}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const SpoolMessage entry = MakeEntry("198.51.100.7", c.sender, {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry);
    state.gate = c.gate;
    Run(RunStatusReportCheck, gateway, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.want, kReasonStatusReport));
  }
}

// A bounce is caught when the message it returns came from a host that corp.test's SPF record
// refuses, since such a message was not sent from here. The DNS questions are compared too, which
// tells a bounce cleared by an SPF pass from one that was settled without asking.
TEST_F(SenderChecksTest, Backscatter) {
  struct Case {
    const char* file;
    const char* recipient;
    bool want;
    // SPF names in the order asked, repeats included. An empty list means the case was decided
    // before any SPF evaluation.
    std::vector<std::string> wantAsked;
  };

  const Case cases[] = {
      // 198.51.100.20 is refused by corp.test's SPF record.
      {"bounce_rfc822.eml", "u@corp.test", true, {"corp.test"}},
      {"bounce_headers.eml", "u@corp.test", true, {"corp.test"}},
      {"bounce_marker.eml", "u@corp.test", false, {}},
      {"bounce_internal.eml", "u@corp.test", false, {}},
      // 198.51.100.20 fails, then 198.51.100.21 may send for corp.test: the bounced message may
      // have been sent from here.
      {"bounce_plain.eml", "u@corp.test", false, {"corp.test", "corp.test"}},
      {"bounce_plain_marker.eml", "u@corp.test", false, {}},
      {"bounce_plain_none.eml", "u@corp.test", false, {}},
      {"bounce_empty_enclosure.eml", "u@corp.test", true, {"corp.test"}},
  };
  // One gateway serves all the fixtures. With the SPF cache off, a verdict for corp.test from one
  // bounce cannot answer for the next, so the second fixture still has to ask its own question.
  GatewayServer& gateway = Start({"InboundBlockBCKS=1", "InboundSPFCache=0"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const SpoolMessage entry = MakeEntry("198.51.100.7", "", {c.recipient});
    InboundMessageState state = StateFor(gateway, entry);
    // Parsing goes into the state that StateFor has just made, so the fixture's content is in
    // place before the check reads it.
    ASSERT_NO_FATAL_FAILURE(ParseFixture(c.file, state.message));
    Run(RunBackscatterCheck, gateway, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.want, kReasonBackscatter));
    std::vector<std::string> asked;
    for (const std::string& name : Questions(gateway)) {
      // Country lookups may be among the questions as well; they are dropped so that the
      // comparison covers SPF alone.
      if (name.find("cty.test") == std::string::npos) {
        asked.push_back(name);
      }
    }
    EXPECT_EQ(asked, c.wantAsked);
  }
  // An ordinary message with a sender is not tested.
  const SpoolMessage sent = MakeEntry("198.51.100.7", "a@outside.example", {"u@corp.test"});
  // The fixture is the one that raised the reason in the first case. Only the envelope sender is
  // different, so the sender is what keeps the message from being tested.
  InboundMessageState state = StateFor(gateway, sent);
  ASSERT_NO_FATAL_FAILURE(ParseFixture("bounce_rfc822.eml", state.message));
  Run(RunBackscatterCheck, gateway, sent, state);
  EXPECT_TRUE(RaisedReasons(state).empty());
}

TEST_F(SenderChecksTest, Country) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* originatingIp; // "" no field
    bool want;
    const char* wantText;
    // The exact list of questions proves what was not looked up. For the all-ones address a
    // missing reason alone would not show whether the DNS had been asked.
    std::vector<std::string> wantAsked;
  };

  const std::vector<std::string> cn = {"InboundBlockCTYCountry=cn"};
  // Copies the base settings on every call, so one case's additions do not leak into another.
  const auto with = [&cn](std::initializer_list<const char*> more) {
    std::vector<std::string> ini = cn;
    ini.insert(ini.end(), more.begin(), more.end());
    return ini;
  };
  const Case cases[] = {
      {"the transmitting host's country",
       cn,
       "192.0.2.1",
       "",
       true,
       "cn - China (192.0.2.1)",
       {"1.2.0.192.cty.test"}},
      {"only the transmitting host without InboundBlockCTYIPHeader",
       cn,
       "192.0.2.3",
       "",
       false,
       "",
       {"3.2.0.192.cty.test"}},
      {"the Received host with InboundBlockCTYIPHeader",
       with({"InboundBlockCTYIPHeader=1"}),
       "192.0.2.3",
       "",
       true,
       "cn - China (192.0.2.10)",
       {"3.2.0.192.cty.test", "10.2.0.192.cty.test"}},
      {"X-Originating-IP in square brackets",
       cn,
       "192.0.2.3",
       "[192.0.2.1]",
       true,
       "cn - China (192.0.2.1)",
       {"3.2.0.192.cty.test", "1.2.0.192.cty.test"}},
      {"X-Originating-IP without InboundBlockCTYHotMail",
       with({"InboundBlockCTYHotMail=0"}),
       "192.0.2.3",
       "[192.0.2.1]",
       false,
       "",
       {"3.2.0.192.cty.test"}},
      {"an all-ones X-Originating-IP is not looked up",
       cn,
       "192.0.2.3",
       "[255.255.255.255]",
       false,
       "",
       {"3.2.0.192.cty.test"}},
      {"excluded addresses are not looked up",
       with({"InboundExclBlockCTYIP=192.0.2.0/24"}),
       "192.0.2.1",
       "192.0.2.1",
       false,
       "",
       {}},
  };
  // This host is in China and present in every case, yet it is asked about only where
  // InboundBlockCTYIPHeader is set.
  HostAddressesArray received;
  received.Append(Host("origin.example", "192.0.2.10"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const SpoolMessage entry = MakeEntry(c.peer, "a@outside.example", {"u@corp.test"});
    InboundMessageState state = StateFor(gateway, entry, received);
    if (c.originatingIp[0] != '\0') {
      // The field is added after StateFor, straight into the state's message, and keeps the square
      // brackets of the case; the check has to strip them before the lookup.
      AddField(state.message, (std::string("X-Originating-IP: ") + c.originatingIp).c_str());
    }
    Run(RunCountryCheck, gateway, entry, state);
    EXPECT_EQ(RaisedReasons(state), OnlyIf(c.want, kReasonCountry));
    EXPECT_STREQ(state.countryText.CStr(), c.wantText);
    EXPECT_EQ(Questions(gateway), c.wantAsked);
  }
}

// The country is logged even when it is not blocked: the peer is in the Netherlands while the
// setting names China.
TEST_F(SenderChecksTest, CountryLogLines) {
  GatewayServer& gateway = Start({"InboundBlockCTYCountry=cn", "Verbose=1", "VerboseCTY=1"});
  const SpoolMessage entry = MakeEntry("192.0.2.3", "a@outside.example", {"u@corp.test"});
  InboundMessageState state = StateFor(gateway, entry);
  // Taken right before the check, so that lines logged while the gateway started are not counted.
  const size_t before = sink_.Lines().size();
  Run(RunCountryCheck, gateway, entry, state);
  const std::vector<std::string> lines = LinesSince(before);
  // Fatal on purpose: the next statement reads lines[0], which does not exist if nothing was
  // logged.
  ASSERT_EQ(lines.size(), 1u);
  // Searches inside the line instead of comparing it whole, so text in front of the message does
  // not matter.
  EXPECT_NE(lines[0].find("  CTY: IP is from nl - Netherlands (192.0.2.3)"), std::string::npos)
      << lines[0];
}

} // namespace
} // namespace brask
