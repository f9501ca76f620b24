// The inbound address black list and grey-listing in the RCPT TO decision: which exclusions
// spare a recipient, where each step stands (relay permission first; grey-listing before or
// after the recipient's verification), and the counting and spam statistic of a delay.
#include "foundation/hex_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "senderchecks/address_black_list.h"
#include "senderchecks/gateway_caches.h"
#include "senderchecks/grey_listing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_fixture.h"

namespace brask {
namespace {

// Runs CheckRecipientPolicy on a gateway built from a few ini lines and compares the returned
// status, where 0 means the recipient is accepted. Prepare applies the settings and starts both
// lists, ListsMessage builds the envelope, and the tests ask about one recipient at a time. The
// table test prepares the gateway again for each case, so its grey-list count can be expected to
// be exactly 0 or 1. The last test keeps one gateway and moves the clock between attempts, because
// there the remembered state is the subject.
constexpr const char* kPublicPeer = "192.0.2.7";

// The peer and HELO names are fixed because checks lean on them: the exclusion .sender.example has
// to match mx.sender.example, and the statistic rows are searched for helo.sender.example.
SpoolMessage ListsMessage(const char* peer, const char* sender) {
  SpoolMessage message;
  message.peer.SetAddress(Address(peer));
  message.peer.name = "mx.sender.example";
  message.heloName = "helo.sender.example";
  message.sender = EnvelopeRecipient(SharedString(sender));
  return message;
}

class RecipientListsPolicyTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
  }

  // One inbound domain, the lists started as at start-up.
  GatewayServer& Prepare(std::vector<std::string> ini) {
    ini.insert(ini.begin(), {"ExchInboundDomain=corp.test", "NDRFromAddress=postmaster@gw.test"});
    GatewayServer& gateway = Apply(ini);
    gateway.SetNdrSenderAddress();
    // Both lists start after Apply, once the settings are in place. The results are dropped
    // because a case may leave either list off; a list that did not start shows up as a missing
    // refusal in the cases that expect one.
    static_cast<void>(InitInboundAddressBlackList(gateway));
    static_cast<void>(InitGreyListing(gateway));
    return gateway;
  }

  uint32_t GreyCount(GatewayServer& gateway) {
    return gateway.IntervalCounters()[kCountGreyBlocked].load();
  }
};

TEST_F(RecipientListsPolicyTest, BlackListAndGreyListSteps) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* sender;
    const char* recipient;
    int want;
  };

  const std::string black = "InboundAddressBlackList=1";
  const std::string smtpLevel = "InboundAddressBlackListBlockSMTPLevel=1";
  const std::string grey = "InboundGreyList=1";
  // Many rows differ from a neighbour in one setting, so a failure points at one step. The listed
  // sender is refused with the first two switches, but accepted once SMTPRelay=1 is added, because
  // relay permission ends the decision earlier. The rows also pin defaults: the global exclusion
  // spares a peer from grey-listing unless InboundGlobalExclGreyList=0, yet spares it from the
  // black list only with InboundGlobalExclAdr=1.
  const Case cases[] = {
      {"listed sender",
       {black, smtpLevel},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"listed sender, BATV form",
       {black, smtpLevel},
       kPublicPeer,
       "prvs=1a2b=spam@bad.test",
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"other sender", {black, smtpLevel}, kPublicPeer, "ok@good.test", "b@corp.test", 0},
      {"not at SMTP level", {black}, kPublicPeer, "spam@bad.test", "b@corp.test", 0},
      {"user-based lists are not asked at SMTP level",
       {black, smtpLevel, "InboundAddressBlackListUserBased=1"},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       0},
      {"relay permission comes first",
       {black, smtpLevel, "SMTPRelay=1"},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       0},
      {"global exclusion with its address switch",
       {black, smtpLevel, "InboundExclIP=192.0.2.0/24", "InboundGlobalExclAdr=1"},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       0},
      {"global exclusion without its address switch (default)",
       {black, smtpLevel, "InboundExclIP=192.0.2.0/24"},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"black list before the grey list",
       {black, smtpLevel, grey},
       kPublicPeer,
       "spam@bad.test",
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"new triplet", {grey}, kPublicPeer, "s@sender.test", "b@corp.test", kStatusGreylisting},
      {"blank sender", {grey}, kPublicPeer, "", "b@corp.test", 0},
      {"own MX peer", {grey}, "198.51.100.5", "s@sender.test", "b@corp.test", 0},
      {"excluded address",
       {grey, "InboundGreyListExclIP=192.0.2.0/24"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
      {"excluded host",
       {grey, "InboundGreyListExclHost=.sender.example"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
      {"excluded sender",
       {grey, "InboundGreyListExclFromAddress=*@sender.test"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
      {"excluded recipient",
       {grey, "InboundGreyListExclToAddress=b@corp.test"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
      {"other recipient not excluded",
       {grey, "InboundGreyListExclToAddress=b@corp.test"},
       kPublicPeer,
       "s@sender.test",
       "c@corp.test",
       kStatusGreylisting},
      {"built-in sender exclusion",
       {grey, "InboundGreyListDefExclude=1"},
       kPublicPeer,
       "postmaster@sender.test",
       "b@corp.test",
       0},
      {"built-in network exclusion",
       {grey, "InboundGreyListDefExclude=1"},
       "64.12.138.20",
       "s@sender.test",
       "b@corp.test",
       0},
      {"built-in exclusions off",
       {grey},
       kPublicPeer,
       "postmaster@sender.test",
       "b@corp.test",
       kStatusGreylisting},
      {"global exclusion after the recipient checks",
       {grey, "InboundExclIP=192.0.2.0/24"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
      {"global exclusion without its grey-list switch",
       {grey, "InboundExclIP=192.0.2.0/24", "InboundGlobalExclGreyList=0"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       kStatusGreylisting},
      {"before the recipient checks the global exclusion does not apply",
       {grey, "InboundExclIP=192.0.2.0/24", "InboundGreyListAfterRecipientCheck=0"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       kStatusGreylisting},
      {"relay permission before the grey list",
       {grey, "SMTPRelayAllowIP=192.0.2.0/24"},
       kPublicPeer,
       "s@sender.test",
       "b@corp.test",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    {
      LockGuard guard(gateway.internalNetworks);
      AddNetwork(gateway.internalNetworks, "198.51.100.0/24");
    }
    static_cast<void>(AddToInboundAddressBlackList(gateway, "", "spam@bad.test"));
    SpoolMessage message = ListsMessage(c.peer, c.sender);
    EnvelopeRecipient recipient{SharedString(c.recipient)};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
    // A refusal by the black list must leave this count at 0. In the row with both lists on, that
    // shows the decision ended before grey-listing was reached.
    EXPECT_EQ(GreyCount(gateway), c.want == kStatusGreylisting ? 1u : 0u);
  }
}

// Asks about a recipient that both steps would turn away, so the status tells which step ran
// first: the temporary delay or the final "user unknown".
TEST_F(RecipientListsPolicyTest, GreyListBeforeVerificationAnswersUnknownRecipientsToo) {
  const std::string script = Home() + "query.sh";
  Put("query.sh", "#!/bin/sh\ncase \"$1\" in\n  gone@*) exit 2 ;;\n  *) exit 0 ;;\nesac\n");
  // The gateway runs the script as a program, so it needs the execute permission.
  chmod(script.c_str(), 0755);

  struct Case {
    const char* label;
    const char* after;
    int want;
  };

  const Case cases[] = {
      {"grey list first", "InboundGreyListAfterRecipientCheck=0", kStatusGreylisting},
      {"verification first", "InboundGreyListAfterRecipientCheck=1", kStatusUserUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway =
        Prepare({"InboundGreyList=1", c.after, "ExchInboundEMailAddressQuery=1",
                 "ExchInboundEMailAddressQueryExe=" + script,
                 "ExchInboundEMailAddressQueryValidate=known@corp.test"});
    gateway.TestRecipientQuery();
    SpoolMessage message = ListsMessage(kPublicPeer, "s@sender.test");
    EnvelopeRecipient recipient{SharedString("gone@corp.test")};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
  }
}

// Follows one triplet through time: new at 0 seconds, early at 100, accepted at 100 + 201 = 301.
// The message and recipient stay the same throughout, since a change of sender, recipient or peer
// would begin another triplet.
TEST_F(RecipientListsPolicyTest, DelayIsCountedAndRecordedThenTheRetryPasses) {
  std::filesystem::create_directory(dir_ / "stat");
  GatewayServer& gateway =
      Prepare({"InboundGreyList=1", "WriteSpamStatisticFile=1", "SpamStatisticPath=stat"});
  SpoolMessage message = ListsMessage(kPublicPeer, "s@sender.test");
  EnvelopeRecipient recipient{SharedString("b@corp.test")};
  ASSERT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), kStatusGreylisting);
  clock_.Advance(100);
  ASSERT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), kStatusGreylisting);
  EXPECT_EQ(GreyCount(gateway), 2u);
  EXPECT_EQ(gateway.MrtgCounters()[kCountGreyBlocked].load(), 2u);
  clock_.Advance(201);
  EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), 0);
  // This recipient forms a triplet not seen before, yet it is not delayed: the successful retry
  // has already cleared the peer address. The count below therefore stays at 2.
  EnvelopeRecipient other{SharedString("c@corp.test")};
  EXPECT_EQ(gateway.CheckRecipientPolicy(message, other, 1), 0) << "the address is compliant";
  EXPECT_EQ(GreyCount(gateway), 2u);

  // The statistic identifies a triplet by the digest of sender, recipient and peer address joined
  // without separators, so the text here must keep that order exactly.
  const DigestKey key = DigestOfText("s@sender.testb@corp.test192.0.2.7");
  const std::string triplet = DigestBytesToHex(key.data()).CStr();
  const std::string rows = ReadFile("stat/SP260314.CSV");
  size_t rowsWithTriplet = 0;
  // Searching on from at + 1 steps past the match just found. Two matches are expected, one for
  // the new attempt and one for the early one; accepted attempts add no row for this triplet.
  for (size_t at = rows.find(triplet); at != std::string::npos; at = rows.find(triplet, at + 1)) {
    ++rowsWithTriplet;
  }
  EXPECT_EQ(rowsWithTriplet, 2u) << rows;
  EXPECT_NE(rows.find("\"new\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"early\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("helo.sender.example"), std::string::npos) << rows;
  EXPECT_NE(rows.find(",79,"), std::string::npos) << rows;
}

} // namespace
} // namespace brask
