// The secure-mail and content steps on a gateway: the S/MIME rule tables as the configuration
// loads them (the policy's flags in field 6, its action in field 5, as the administration
// program writes them), the violation that reaches the S/MIME policy reason of the check phase,
// and the texts prepared for the content checks.
#include "pipeline/inbound_checks.h"
#include "pipeline/inbound_preparation.h"
#include "pipeline/inbound_smime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processing_fixture.h"

namespace brask {
namespace {

// An enveloped message whose content no key can open.
std::string EncryptedText() {
  // The pkcs7-mime type with smime-type=enveloped-data is what the test later expects the parser
  // to flag as encrypted.
  return "From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: sealed\r\nMIME-Version: 1.0\r\n"
         "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=smime.p7m\r\n\r\n"
         "MIAGCSqGSIb3DQEHA6CAMIACAQAxggEw\r\n";
}

class InboundPreparationTest : public ProcessingTest {};

TEST_F(InboundPreparationTest, AFailedDecryptionRaisesThePolicyReasonWithThePolicyAction) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    // Expected after the preparation steps, before the checks run.
    int32_t violations;
    // Expected only after RunInboundChecks; it can stay 0 although a violation was recorded, as in
    // the excluded case.
    int32_t reason;
    // Comes from the matching policy rule, not from a violation, so it is 5 even where nothing is
    // violated.
    int32_t action;
  };

  // Counting the fields of "*:*::0:5:1" between colons gives action 5 in field 5 and flags 1 in
  // field 6. The second case has flags 6, which is 2 + 4 without bit 1, so the same failed
  // decryption records no violation. The exclusion in the third case leaves the violation in place
  // and holds back only the reason.
  const Case cases[] = {
      {"policy flag 1, action 5",
       {"InboundSMIMECrypt=*:*:missing.pem:1", "InboundSMIMEPolicy=*:*::0:5:1"},
       kSmimeViolationDecryption,
       1,
       5},
      {"policy without flag 1",
       {"InboundSMIMECrypt=*:*:missing.pem:1", "InboundSMIMEPolicy=*:*::0:5:6"},
       0,
       0,
       5},
      {"policy excluded for the recipient",
       {"InboundSMIMECrypt=*:*:missing.pem:1", "InboundSMIMEPolicy=*:*::0:5:1",
        "InboundExclSMIMEPolicyToAddress=*@corp.test"},
       kSmimeViolationDecryption,
       0,
       5},
  };
  // Gives each case its own spool name: MSG00070, MSG00071, MSG00072.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    const SpoolMessage entry = Received("MSG0007" + std::to_string(n++), "alice@ext.test",
                                        {"bob@corp.test"}, 3, EncryptedText());
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    MimeParser parser(true);
    int32_t nesting = 0;
    const uint64_t options = 0;
    ASSERT_EQ(ParseMessageFile(parser, entry.messagePath, state.message, &nesting, false, &options),
              0);
    // Stops here if the parser did not see an encrypted message, since the expectations below
    // would then say nothing about decryption.
    ASSERT_NE(state.message.flags & kMessageSmimeEncrypted, 0u);
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    // Must come before RunInboundChecks, which turns the violations recorded here into the policy
    // reason.
    RunInboundSecureMailAndContentSteps(context);
    // The same in every case, because each names missing.pem; the differing results therefore come
    // from the policy settings alone.
    EXPECT_EQ(state.smimeDecryptionStatus, MakeCertStatus(kCertMissingFile));
    EXPECT_EQ(state.smimeViolations, c.violations);
    EXPECT_EQ(state.smimePolicyAction, c.action);
    EXPECT_FALSE(state.smimeContentReplaced);
    RunInboundChecks(context);
    EXPECT_EQ(state.reasons[kReasonSmime], c.reason);
  }
}

TEST_F(InboundPreparationTest, TheTextChecksReadTheTextsPreparedForThem) {
  GatewayServer& gateway = Prepare({"InboundBlockText=forbidden phrase"});
  // The <b> tag splits the phrase, so the raw source never contains "forbidden phrase"; only text
  // with the tags taken out can match the setting.
  const std::string text = "From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: offer\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
                           "<html><body><p>a forbidden <b>phrase</b></p></body></html>\r\n";
  const SpoolMessage entry = Received("MSG00080", "alice@ext.test", {"bob@corp.test"}, 3, text);
  InboundWorker worker(&gateway, entry);
  InboundMessageState state;
  MimeParser parser(true);
  int32_t nesting = 0;
  const uint64_t options = 0;
  ASSERT_EQ(ParseMessageFile(parser, entry.messagePath, state.message, &nesting, false, &options),
            0);
  InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
  RunInboundSecureMailAndContentSteps(context);
  RunInboundChecks(context);
  EXPECT_EQ(state.reasons[kReasonText], 1); // found in the HTML made text
}

} // namespace
} // namespace brask
