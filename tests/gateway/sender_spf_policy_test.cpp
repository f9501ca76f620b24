// The SPF verdicts and the auto-blocked addresses in the SMTP policy: the SPF-pass exclusion and
// the blocking verdict at MAIL FROM (evaluated once and carried by the message, so a second
// MAIL FROM of the session asks nothing), their switches and exclusions, the auto-block step,
// and the SPF-pass exclusion of the recipient pass. SPF records come from a dnsmasq on loopback.
#include "foundation/status_codes.h"
#include "senderchecks/spf_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_gateway_fixture.h"

namespace brask {
namespace {

// Doubles as the starting value and as the expected value where a step never ran. It differs from
// kSpfNotEvaluated, which the cases below expect after a check that ran and found nothing that
// blocks.
constexpr int32_t kNotChecked = SpoolMessage::kSpfNotChecked;

// The peer name and the HELO name are the same in every message, so cases differ only by address
// and sender. Neither result field is set here: MailFromSteps and the recipient test write the one
// they need themselves.
SpoolMessage SpfMessage(const char* peer, const char* sender) {
  SpoolMessage message;
  message.peer.SetAddress(Address(peer));
  message.peer.name = "client.test";
  message.heloName = "client.test";
  message.sender = EnvelopeRecipient(SharedString(sender));
  return message;
}

class SpfPolicyTest : public DnsGatewayTest {
protected:
  void SetUp() override {
    DnsGatewayTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasq({
        "--txt-record=pass.test,v=spf1 ip4:192.0.2.0/24 -all",
        "--txt-record=fail.test,v=spf1 -all",
        "--txt-record=soft.test,v=spf1 ~all",
        "--txt-record=neutral.test,v=spf1 ?all",
    }));
  }

  // Takes the list by value because it puts the common settings in front of the case's own.
  // SetNdrSenderAddress follows PrepareWithDns, which is given the NDRFromAddress line.
  GatewayServer& Prepare(std::vector<std::string> ini) {
    ini.insert(ini.begin(), {"InboundSPFUseDefTXT=0", "ExchInboundDomain=corp.test",
                             "NDRFromAddress=postmaster@gw.test"});
    GatewayServer& gateway = PrepareWithDns(ini);
    gateway.SetNdrSenderAddress();
    return gateway;
  }
};

// Several paths return 0, so the status alone does not show which step decided. The two result
// fields on the message tell them apart: a skipped check leaves kNotChecked, while one that ran
// leaves its verdict even if the sender is then accepted.
TEST_F(SpfPolicyTest, MailFromSteps) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    int32_t carriedSpf; // the message's spfResult before the pass
    bool ownMx;
    int want;
    int32_t wantSpf;
    int32_t wantExclusion;
  };

  // Both switches are needed for a check at MAIL FROM. With InboundBlockSPF alone, the second case
  // expects the status 0 and an untouched spfResult.
  const std::vector<std::string> block = {"InboundBlockSPF=1", "InboundBlockSPFSMTPLevel=1"};
  const auto with = [&block](std::vector<std::string> more) {
    more.insert(more.begin(), block.begin(), block.end());
    return more;
  };
  const Case cases[] = {
      {"SPF off", {}, "a@fail.test", kNotChecked, false, 0, kNotChecked, kNotChecked},
      {"only at the pipeline",
       {"InboundBlockSPF=1"},
       "a@fail.test",
       kNotChecked,
       false,
       0,
       kNotChecked,
       kNotChecked},
      {"fail", block, "a@fail.test", kNotChecked, false, kStatusSpfAccessDenied, kSpfFail,
       kNotChecked},
      {"softfail", block, "a@soft.test", kNotChecked, false, kStatusSpfAccessDenied, kSpfSoftfail,
       kNotChecked},
      {"softfail not blocking", with({"InboundBlockSPFSoftFail=0"}), "a@soft.test", kNotChecked,
       false, 0, kSpfNotEvaluated, kNotChecked},
      {"softfail with only fail refused here", with({"InboundBlockSPFSMTPLevelOnlyFail=1"}),
       "a@soft.test", kNotChecked, false, 0, kSpfSoftfail, kNotChecked},
      {"neutral", block, "a@neutral.test", kNotChecked, false, 0, kSpfNotEvaluated, kNotChecked},
      {"neutral blocking", with({"InboundBlockSPFNeutral=1"}), "a@neutral.test", kNotChecked, false,
       kStatusSpfAccessDenied, kSpfNeutral, kNotChecked},
      {"pass", block, "a@pass.test", kNotChecked, false, 0, kSpfPass, kNotChecked},
      {"sender excluded", with({"InboundExclBlockSPFFromAddress=@fail.test"}), "a@fail.test",
       kNotChecked, false, 0, kSpfFail, kNotChecked},
      {"own MX peer checked at this level", with({"InboundSMTPCheckDomainMXSMTPLevel=1"}),
       "a@fail.test", kNotChecked, true, 0, kSpfNotEvaluated, kNotChecked},
      {"verdict of an earlier transaction", block, "a@pass.test", kSpfFail, false,
       kStatusSpfAccessDenied, kSpfFail, kNotChecked},
      {"SPF-pass exclusion accepts before the block", with({"InboundExclSPF=1"}), "a@pass.test",
       kNotChecked, false, 0, kNotChecked, kSpfPass},
      {"SPF-pass exclusion not passed", with({"InboundExclSPF=1"}), "a@fail.test", kNotChecked,
       false, kStatusSpfAccessDenied, kSpfFail, kSpfFail},
      {"SPF-pass exclusion limited to other senders",
       with({"InboundExclSPF=1", "InboundExclSPFFromAddress=@other.test"}), "a@pass.test",
       kNotChecked, false, 0, kSpfPass, kNotChecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // Later cases use the same peer without the network and expect kSpfFail again, so Prepare has
    // to return a gateway that no longer holds it.
    if (c.ownMx) {
      AddNetwork(gateway.internalNetworks, "192.0.2.0/24");
    }
    SpoolMessage message = SpfMessage("192.0.2.10", c.sender);
    message.spfResult = c.carriedSpf;
    EnvelopeRecipient sender{SharedString(c.sender)};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
    EXPECT_EQ(message.spfResult, c.wantSpf);
    EXPECT_EQ(message.spfExclusionResult, c.wantExclusion);
  }
}

// The limit lies between two and three hits: the second still lets the peer in, the third refuses
// it. The remaining cases all use three hits, so their 0 comes from the switch or the exclusion
// and not from too low a count.
TEST_F(SpfPolicyTest, AutoBlockedPeerAtMailFrom) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int hits;
    int want;
  };

  const std::vector<std::string> on = {"InboundBlockABIP=1", "InboundBlockABIPSMTPLevel=1"};
  const Case cases[] = {
      {"two offences", on, 2, 0},
      {"three offences", on, 3, kStatusAutoIpAccessDenied},
      {"not at this level", {"InboundBlockABIP=1"}, 3, 0},
      {"peer excluded",
       {"InboundBlockABIP=1", "InboundBlockABIPSMTPLevel=1", "InboundExclBlockABIPIP=192.0.2.0/24"},
       3,
       0},
      {"sender excluded",
       {"InboundBlockABIP=1", "InboundBlockABIPSMTPLevel=1",
        "InboundExclBlockABIPFromAddress=@pass.test"},
       3,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // The hits are counted for the address the message uses as its peer. Another address here
    // would leave the peer without offences, and the refusing case would fail.
    for (int i = 0; i < c.hits; ++i) {
      gateway.CountAutoBlockIpHit(Address("192.0.2.10"));
    }
    SpoolMessage message = SpfMessage("192.0.2.10", "a@pass.test");
    EnvelopeRecipient sender{SharedString("a@pass.test")};
    EXPECT_EQ(gateway.CheckConnectionAndSender(message, sender, 1), c.want);
  }
}

// No MAIL FROM pass runs here. The test writes spfExclusionResult itself, as that pass would have
// left it, and checks how the recipient pass reads it.
TEST_F(SpfPolicyTest, RecipientPassHonoursTheSpfPassExclusion) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t exclusionResult;
    int want;
  };

  // The recipient is on the block list in every case, so the normal answer is a refusal and a 0
  // can only come from the exclusion.
  const std::vector<std::string> blockTo = {"InboundBlockAddressSMTPLevel=1",
                                            "InboundBlockToAddress=b@corp.test"};
  const auto with = [&blockTo](std::vector<std::string> more) {
    more.insert(more.begin(), blockTo.begin(), blockTo.end());
    return more;
  };
  const Case cases[] = {
      {"exclusion off", blockTo, kSpfPass, kStatusAddressAccessDenied},
      {"passed", with({"InboundExclSPF=1"}), kSpfPass, 0},
      {"failed", with({"InboundExclSPF=1"}), kSpfFail, kStatusAddressAccessDenied},
      {"not evaluated", with({"InboundExclSPF=1"}), kNotChecked, kStatusAddressAccessDenied},
      {"sender outside the exclusion list",
       with({"InboundExclSPF=1", "InboundExclSPFFromAddress=@other.test"}), kSpfPass,
       kStatusAddressAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message = SpfMessage("192.0.2.10", "a@pass.test");
    message.spfExclusionResult = c.exclusionResult;
    EnvelopeRecipient recipient{SharedString("b@corp.test")};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
  }
}

} // namespace
} // namespace brask
