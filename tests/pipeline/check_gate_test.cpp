// The common gate of the inbound checks: exemption, global exclusion, white list, status-report
// rules and the exclusion lists with their tags.
#include "config/config_keys.h"
#include "pipeline/check_gate.h"

#include <gtest/gtest.h>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Each test gets a fresh store with the keys registered and at their defaults, so a list set in
// one test cannot change the gate in another. The shared entry has one sender and one recipient,
// and the tests choose list values that match its address, domain, host or IP.
class CheckGateTest : public ::testing::Test {
protected:
  CheckGateTest() : config_(SharedString("brask.ini")) { RegisterConfigKeysOn(config_); }

  void SetList(const char* key, std::initializer_list<const char*> texts) {
    // A key or value the store refuses is recorded as a failure, but the ASSERT returns only from
    // this helper and the test body goes on.
    ASSERT_TRUE(config_.SetStringListByName(key, Patterns(texts)));
  }

  ConfigStore config_;
  const SpoolMessage entry_ =
      Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"});
};

// Both heuristic reasons share one tag, so a tag cannot be turned back into its reason. Numbers
// outside the table, such as 32 and -1, give an empty string and not a null pointer.
TEST(ReasonTags, FixedTable) {
  EXPECT_STREQ(ReasonTag(kReasonNone), "none");
  EXPECT_STREQ(ReasonTag(kReasonAddress), "e-mail");
  EXPECT_STREQ(ReasonTag(kReasonHeuristic), "heuristic");
  EXPECT_STREQ(ReasonTag(kReasonHeuristic2), "heuristic");
  EXPECT_STREQ(ReasonTag(kReasonFakedFrom), "faked-from");
  EXPECT_STREQ(ReasonTag(kReasonAbsolute), "abs");
  EXPECT_STREQ(ReasonTag(32), "");
  EXPECT_STREQ(ReasonTag(-1), "");
}

// No key is set here, so the rows check the defaults: white list and global exclusion skip a step
// only if that step's own setting says so. The backscatter row also sets nullSender, because
// without a report or null sender that step is refused anyway and the row would show nothing about
// global exclusion.
TEST_F(CheckGateTest, ExemptionGlobalAndWhiteList) {
  struct Case {
    const char* label;
    CheckStep step;
    CheckGateFlags flags;
    bool want;
  };

  const Case cases[] = {
      {"nothing set", CheckStep::kSubject, {}, true},
      {"maker's domain skips every check",
       CheckStep::kAttachment,
       {.makerDomainExempt = true},
       false},
      {"white-listed: subject skipped (default 1)",
       CheckStep::kSubject,
       {.whiteListed = true},
       false},
      {"white-listed: attachment still checked (default 0)",
       CheckStep::kAttachment,
       {.whiteListed = true},
       true},
      {"global exclusion: text skipped", CheckStep::kText, {.globalExcluded = true}, false},
      {"global exclusion: backscatter checked (default 0)",
       CheckStep::kBackscatter,
       {.globalExcluded = true, .nullSender = true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString tags;
    EXPECT_EQ(PassesCheckGate(config_, c.step, c.flags, entry_, tags), c.want);
    EXPECT_TRUE(tags.IsEmpty());
  }
}

TEST_F(CheckGateTest, StatusReportRules) {
  const CheckGateFlags report{.statusReport = true};
  const CheckGateFlags nullSender{.nullSender = true};
  const CheckGateFlags plain{};
  SharedString tags;
  // These steps are skipped for status reports. A null sender alone does not make a message a
  // report, so they still run for it.
  for (CheckStep step :
       {CheckStep::kSpf, CheckStep::kDkim, CheckStep::kHeuristic, CheckStep::kSurbl,
        CheckStep::kCountry, CheckStep::kSenderBase, CheckStep::kChecksum, CheckStep::kFromUs,
        CheckStep::kBcc, CheckStep::kFakedFrom, CheckStep::kImageSpam, CheckStep::kCharset}) {
    SCOPED_TRACE(GetCheckGate(step).shortName);
    EXPECT_FALSE(PassesCheckGate(config_, step, report, entry_, tags));
    EXPECT_TRUE(PassesCheckGate(config_, step, nullSender, entry_, tags));
  }
  // The reverse rule: these two steps need a report or a null sender and are refused for ordinary
  // mail.
  for (CheckStep step : {CheckStep::kStatusReport, CheckStep::kBackscatter}) {
    SCOPED_TRACE(GetCheckGate(step).shortName);
    EXPECT_TRUE(PassesCheckGate(config_, step, report, entry_, tags));
    EXPECT_TRUE(PassesCheckGate(config_, step, nullSender, entry_, tags));
    EXPECT_FALSE(PassesCheckGate(config_, step, plain, entry_, tags));
  }
  EXPECT_TRUE(PassesCheckGate(config_, CheckStep::kSubject, report, entry_, tags));
}

// Each excluding list appends its tag and a space, so the string collects the tags of several
// checks in the order they ran.
TEST_F(CheckGateTest, ExclusionListsLeaveTags) {
  SetList("InboundExclBlockTextFromAddress", {"@sender.example"});
  // Starts with an earlier tag to show that the gate appends and does not overwrite.
  SharedString tags("white-list ");
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kText, {}, entry_, tags));
  EXPECT_EQ(std::string(tags.CStr()), "white-list text ");

  // The BCC lists excluding a message twice, once per run, leave "bcc " twice.
  SetList("InboundExclBlockNoToToAddress", {"bob@corp.example"});
  SharedString bcc;
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kBcc, {}, entry_, bcc));
  EXPECT_FALSE(PassesCheckGateWithTag(config_, CheckStep::kBcc, {}, entry_, "bcc", bcc));
  EXPECT_EQ(std::string(bcc.CStr()), "bcc bcc ");

  // The heuristic run of the from-us check passes an empty tag.
  SetList("InboundExclBlockFromUsHost", {"*.sender.example"});
  SharedString fromUs;
  EXPECT_FALSE(PassesCheckGateWithTag(config_, CheckStep::kFromUs, {}, entry_, "", fromUs));
  EXPECT_TRUE(fromUs.IsEmpty());

  // The exploit check's lists exclude without a tag.
  SetList("InboundExclBlockExplToAddress", {"bob@corp.example"});
  SharedString exploit;
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kExploit, {}, entry_, exploit));
  EXPECT_TRUE(exploit.IsEmpty());

  // A tag is only left when the earlier steps passed.
  SharedString skipped;
  // The text list set at the start of this test still matches the sender. Only because the white
  // list decides first does "text " stay out of the string.
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kText, {.whiteListed = true}, entry_, skipped));
  EXPECT_TRUE(skipped.IsEmpty());
}

TEST_F(CheckGateTest, SpfHasOnlyToAndFromLists) {
  ASSERT_TRUE(config_.SetStringListByName("InboundExclBlockSPFIP", Patterns({"192.0.2.0/24"})));
  SetList("InboundExclBlockSPFHost", {"*.sender.example"});
  SharedString tags;
  EXPECT_TRUE(PassesCheckGate(config_, CheckStep::kSpf, {}, entry_, tags));
  SetList("InboundExclBlockSPFFromAddress", {"alice@sender.example"});
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kSpf, {}, entry_, tags));
  EXPECT_EQ(std::string(tags.CStr()), "spf ");
}

TEST_F(CheckGateTest, SmimePolicyListsAndAddressCheck) {
  SetList("InboundExclSMIMEPolicyToAddress", {"bob@corp.example"});
  SharedString tags;
  EXPECT_FALSE(PassesCheckGate(config_, CheckStep::kSmimePolicy, {}, entry_, tags));
  EXPECT_EQ(std::string(tags.CStr()), "smime ");
  // The address check has no exclusion lists.
  EXPECT_TRUE(PassesCheckGate(config_, CheckStep::kAddress, {}, entry_, tags));
  // A null key stands for a list the step does not have.
  EXPECT_EQ(GetCheckGate(CheckStep::kAddress).excludeToKey, nullptr);
}

// The gate table is indexed by the step's number, so row i must describe step i; a row out of
// place would give a step the keys of another. Null keys are passed over, and each remaining one
// must be registered under exactly that name.
TEST(CheckGateTable, EveryKeyIsRegistered) {
  ConfigStore config(SharedString("brask.ini"));
  RegisterConfigKeysOn(config);
  for (int32_t i = 0; i < kCheckStepCount; ++i) {
    const CheckGateEntry& gate = GetCheckGate(static_cast<CheckStep>(i));
    SCOPED_TRACE(gate.shortName);
    EXPECT_EQ(static_cast<int32_t>(gate.step), i);
    for (const char* key : {gate.globalKey, gate.whiteListKey, gate.excludeToKey,
                            gate.excludeFromKey, gate.excludeHostKey, gate.excludeIpKey}) {
      if (key != nullptr) {
        EXPECT_TRUE(config.IsRegistered(key)) << key;
      }
    }
  }
}

} // namespace
} // namespace brask
