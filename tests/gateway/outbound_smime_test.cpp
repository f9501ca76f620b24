// The S/MIME steps of the outbound pipeline on a gateway, with certificates and messages made at
// test time (tests/fixtures/gateway/outbound_smime/outbound_smime_pki.sh): the verification and
// removal of the signatures mail from the internal server carries (stored signer certificates,
// the status line, what the message keeps), and the signing, encryption and policy choice with
// certificates that are expired, revoked by a CRL, made out to another address or paired with
// the wrong key. The chosen files are handed to the message writer and its output is checked by
// the openssl program.
#include "config/app_context.h"
#include "foundation/log.h"
#include "mailformat/mime_parser.h"
#include "mailformat/mime_writer.h"
#include "mailformat/revocation_check.h"
#include "pipeline/outbound_smime.h"
#include "pipeline/outbound_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "tests/mailformat/run_program.h"
#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Passed to both S/MIME steps by Verify and Choose. No check here depends on its value, since log
// lines are compared only from "SMIME: " on.
constexpr uint32_t kThread = 7;

// Positions in textLines start at 1 and run up to Count() itself. Each line gets its own "\n", the
// last one too, so a one-line body compares equal to "Inner text of the message\n".
std::string BodyText(const MailMessage& message) {
  std::string text;
  for (uint32_t position = 1; position <= message.textLines.Count(); ++position) {
    text += Utf8(*message.textLines.At(position)) + "\n";
  }
  return text;
}

// Counts the direct entries of the folder, subfolders included, without descending into them. The
// error_code forms don't throw: a folder that can't be opened gives the end iterator and so a
// count of 0.
size_t FileCount(const std::string& folder) {
  size_t count = 0;
  std::error_code ignored;
  for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
    ++count;
  }
  return count;
}

// Tests call Start, then Load, then Verify or Choose. The certificates and messages are made once
// for the whole suite and shared through pki_, while entry_ and parser_ belong to the message
// loaded last. A second Load replaces both, so the earlier state has to be finished with by then.
class OutboundSmimeTest : public ProcessingTest {
protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/brask-outbound-smime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The slash at the end lets Pki, Load and Start append a file name directly.
    pki_ = std::string(pattern) + "/";
    // The program's result isn't looked at here; a script that failed shows up in Start, which
    // expects the CRL to exist.
    RunProgram({"/bin/bash",
                std::string(BRASK_FIXTURES) + "/gateway/outbound_smime/outbound_smime_pki.sh",
                pki_});
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(pki_, ignored);
  }

  // A gateway whose certificate folder holds the test CA (trusted), the CRL of the revoked
  // certificate in its cache folder and an empty public folder.
  GatewayServer& Start(std::vector<std::string> ini) {
    // An EXPECT because ASSERT macros return without a value and can't be used in a function that
    // returns a reference.
    EXPECT_TRUE(fs::exists(pki_ + "revoked.crl"));
    // create_directories accepts folders that already exist, which lets a table test call Start
    // once per case.
    fs::create_directories(Path("smime/CERT/PUB"));
    fs::create_directories(Path("smime/CERT/CRL"));
    fs::create_directories(Path("smime/CERT/PRIV"));
    fs::copy_file(pki_ + "ca.pem", Path("smime/CERT/ca.pem"), fs::copy_options::overwrite_existing);
    // The cache file has to bear the name CrlCacheName derives from the list of distribution
    // addresses, so the list is built here and the same function names the copy. The address
    // points at the local machine, so no outside server is involved.
    StringArray urls;
    urls.Append(SharedString("http://127.0.0.1:9/outbound.crl"));
    // Without overwrite_existing the second Start of a test would throw, because the copy from the
    // first is still there.
    fs::copy_file(pki_ + "revoked.crl",
                  Path("smime/CERT/CRL/" + std::string(CrlCacheName(urls).CStr()) + ".crl"),
                  fs::copy_options::overwrite_existing);
    // ini is taken by value, so these additions stay out of the caller's list and the case tables
    // can be reused unchanged.
    ini.push_back("SMIMEPath=" + Path("smime"));
    ini.emplace_back("SMIMECACert=ca.pem");
    return Prepare(ini);
  }

  // The fixture message (ReadFile takes the absolute path as it is) as received from the internal
  // server, parsed as the frame parses it.
  OutboundMessageState Load(const std::string& name, const char* recipient = "bob@corp.example") {
    // The counter is raised before use, so the first message of a test is MSG01001 and the next
    // MSG01002; two messages of one test never share a spool name.
    entry_ = Received("MSG0" + std::to_string(++serial_), "alice@sender.example", {recipient}, 3,
                      ReadFile(pki_ + name));
    OutboundMessageState state;
    // The parser is kept in the fixture because its part files go when it does, and the returned
    // state still needs them. Loading another message destroys this parser.
    parser_ = std::make_unique<MimeParser>(true);
    int32_t nesting = 0;
    EXPECT_EQ(ParseMessageFile(*parser_, entry_.messagePath, state.message, &nesting, false,
                               &state.parseOptions),
              0);
    // The values under which signing rules apply. With either of the two flags false a signing
    // rule is not carried out, so tests of a refusal change them after Load and before the step.
    state.fromAddress = SharedString("alice@sender.example");
    state.assemblyAllowed = true;
    state.learning.personal = true;
    return state;
  }

  // Pairs the state with entry_, so it is right only for the state of the latest Load.
  void Verify(GatewayServer& gateway, OutboundMessageState& state) {
    VerifyOutboundSmime(gateway, GatewayServer::Config(), entry_, kThread, state);
  }

  // Has the same tie to the latest Load as Verify. It fills the state's certificate fields and the
  // paths in state.message that the writer later works from.
  void Choose(GatewayServer& gateway, OutboundMessageState& state) {
    ChooseOutboundSmime(gateway, GatewayServer::Config(), entry_, kThread, state);
  }

  std::string Pki(const std::string& name) const { return pki_ + name; }

  std::string StoredCert(const std::string& address) const {
    return Path("smime/CERT/PUB/db-" + address + ".pem");
  }

  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object. Tests only
  // read from this folder; whatever they change lies under Path().
  static std::string pki_;
  SpoolMessage entry_;
  std::unique_ptr<MimeParser> parser_;
  // Starts anew for each test, as GoogleTest builds a new fixture object every time.
  int serial_ = 1000;
};

std::string OutboundSmimeTest::pki_;

// ---- Verification and removal ---------------------------------------------------------------

TEST_F(OutboundSmimeTest, SignaturesAreVerifiedRemovedOrKept) {
  // Each case is judged by the status, the signed flag, the change mark and the stored certificate
  // together, since these vary independently: a valid signature may be kept, and a valid signer
  // may go unstored.
  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> ini;
    bool valid;       // the status is a valid signature
    bool signedAfter; // the message is still signed afterwards
    bool changed;     // a removal took place
    bool stored;      // alice's certificate is in the public folder
  };

  const Case cases[] = {
      {"detached, removed", "detached.eml", {"OutboundRemoveSMIMESign=1"}, true, false, true, true},
      {"enclosing, removed", "opaque.eml", {"OutboundRemoveSMIMESign=1"}, true, false, true, true},
      {"enclosing, self-signed: invalid, kept",
       "self_opaque.eml",
       {"OutboundRemoveSMIMESign=1"},
       false,
       true,
       false,
       false},
      {"detached, verified only",
       "detached.eml",
       {"OutboundVerifySMIMESign=1"},
       true,
       true,
       false,
       true},
      {"detached, changed text: bad, verified only",
       "broken_detached.eml",
       {"OutboundVerifySMIMESign=1"},
       false,
       true,
       false,
       false},
      {"detached, not stored",
       "detached.eml",
       {"OutboundVerifySMIMESign=1", "OutboundSMIMESignWriteDBCert=0"},
       true,
       true,
       false,
       false},
      {"removal excluded for the recipient, verified",
       "detached.eml",
       {"OutboundRemoveSMIMESign=1", "OutboundVerifySMIMESign=1",
        "OutboundExclBlockRemoveSMIMESignToAddress=*@corp.example"},
       true,
       true,
       false,
       true},
      {"TNEF-wrapped detached, removed",
       "tnef_signed.eml",
       {"OutboundRemoveSMIMESign=1"},
       true,
       false,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    std::error_code ignored;
    // Clears what an earlier case stored, so that c.stored speaks for this case alone.
    fs::remove(StoredCert("alice@sender.example"), ignored);
    const std::string temp = GetAppContext()->GetTempFolder().CStr();
    // Counted before Load, because parsing already creates part files; the count at the end must
    // come back to this number.
    const size_t tempFiles = FileCount(temp);
    OutboundMessageState state = Load(c.file);
    // Either flag will do, as a TNEF-wrapped message may show its signature only after unwrapping.
    // Without this check a fixture parsed as plain mail could pass for one whose signature was
    // removed.
    ASSERT_NE(state.message.flags & (kMessageSmimeSigned | kMessageSmimeInTnef), 0u);
    MarkLog();
    Verify(gateway, state);
    EXPECT_EQ(IsSignatureValidStatus(state.smimeSignatureStatus), c.valid)
        << CertStatusText(state.smimeSignatureStatus).CStr();
    EXPECT_EQ((state.message.flags & kMessageSmimeSigned) != 0, c.signedAfter);
    EXPECT_EQ(state.smimeChanged, c.changed);
    EXPECT_EQ(fs::exists(StoredCert("alice@sender.example")), c.stored);
    if (c.changed) {
      // After a removal the message must consist of the signed content itself, so the flags
      // describing the wrapping have to be gone along with the signature.
      EXPECT_EQ(BodyText(state.message), "Inner text of the message\n");
      EXPECT_EQ(state.message.flags & (kMessageSmimeInTnef | kMessageSmimeOpaque), 0u);
    }
    // Without verbose logging every verified signature still logs its status.
    const std::vector<std::string> lines = LinesWith("SMIME: ");
    // An ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(
        lines[0].find("SMIME: " + std::string(CertStatusText(state.smimeSignatureStatus).CStr())),
        std::string::npos)
        << lines[0];
    // Once the parsers are gone (their part files with them), so are the contents and
    // certificate files of the verification.
    state.smimeParsers.clear();
    parser_.reset();
    EXPECT_EQ(FileCount(temp), tempFiles);
  }
}

TEST_F(OutboundSmimeTest, VerboseLoggingNamesEachStep) {
  GatewayServer& gateway = Start({"OutboundRemoveSMIMESign=1", "Verbose=1", "VerboseSMIME=1"});
  OutboundMessageState state = Load("tnef_signed.eml");
  MarkLog();
  Verify(gateway, state);
  std::vector<std::string> found;
  for (const std::string& line : LinesWith("SMIME: ")) {
    // Cuts off whatever the log puts before the tag, so that the texts can be compared whole.
    found.push_back(line.substr(line.find("SMIME: ")));
  }
  // Only the first three lines and the last are fixed, so further lines may stand between them.
  // The order follows the work: unwrapping, kind of signature, status, removal.
  ASSERT_GE(found.size(), 4u);
  EXPECT_EQ(found[0], "SMIME: Messages is TNEF format");
  EXPECT_EQ(found[1], "SMIME: Messages is detached signed");
  EXPECT_EQ(found[2], "SMIME: Signature status: Valid signature, trusted certificate");
  EXPECT_EQ(found.back(), "SMIME: Signature removed");
}

TEST_F(OutboundSmimeTest, NothingHappensWithoutTheSwitchesOrWhenTheUnwrappingFails) {
  {
    SCOPED_TRACE("switches off");
    GatewayServer& gateway = Start({});
    OutboundMessageState state = Load("detached.eml");
    // Taken before the step, so that the comparison shows that not a single flag was touched.
    const uint32_t flags = state.message.flags;
    MarkLog();
    Verify(gateway, state);
    EXPECT_EQ(state.message.flags, flags);
    EXPECT_TRUE(LinesWith("SMIME: ").empty());
    EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(kCertNotChecked));
  }
  {
    SCOPED_TRACE("an S/MIME file promised by the TNEF flag that is not there");
    GatewayServer& gateway = Start({"OutboundRemoveSMIMESign=1"});
    OutboundMessageState state = Load("plain.eml");
    // Set by hand on plain mail, so the unwrapping is entered and finds nothing to unwrap.
    state.message.flags |= kMessageSmimeInTnef;
    // Read after the flag was added: the flag has to survive the failed attempt too, and an
    // earlier copy would differ by that bit.
    const uint32_t flags = state.message.flags;
    const uint32_t parts = state.message.parts.Count();
    Verify(gateway, state);
    EXPECT_EQ(state.message.flags, flags); // the message keeps its parsed form
    EXPECT_EQ(state.message.parts.Count(), parts);
    EXPECT_FALSE(state.smimeChanged);
  }
}

// ---- Signing, encryption and policy ---------------------------------------------------------

TEST_F(OutboundSmimeTest, CertificateChecksAndThePolicyGiveTheViolations) {
  // Policy and violations use the same bits: 0x1 no encryption, 0x2 no signature, 0x4 invalid
  // certificate, 0x8 address mismatch, 0x10 expired, 0x20 revoked. A shortcoming is reported only
  // when the policy asks about it.
  struct Case {
    const char* label;
    std::string signFile;  // the signing rule's file ("" for no rule)
    std::string cryptFile; // the encryption rule's file ("" for no rule)
    // 0 would be a real policy with no demands, so the absence of a rule needs a value of its own.
    int32_t policy;        // the policy rule's bits (-1: no policy rule)
    int32_t violations;
    bool signs;
    bool encrypts;
  };

  // One fault can set several bits. An expired signer under 0x12 gives 0x10 for the expiry and 0x2
  // because the message then goes unsigned. Another address under 0x9 gives 0x8, and the
  // encryption stopped by it adds 0x1 although the recipient's certificate is good. The same
  // expired signer under 0x4 alone gives 0 and signs.
  const Case cases[] = {
      {"valid signer, strict policy", Pki("alice_sign.pem"), "", 0x3E, 0, true, false},
      {"no rules at all", "", "", 0x3E, 0, false, false},
      {"policy asks for a signature, no signing rule: no encryption either", "", Pki("bobcert.pem"),
       0x2, 0x2, false, false},
      {"encryption alone, policy 1", "", Pki("bobcert.pem"), 0x1, 0, false, true},
      {"expired, policy 0x10 and 4", Pki("expired_sign.pem"), "", 0x14, 0x14, false, false},
      {"expired, policy 4 accepts it", Pki("expired_sign.pem"), "", 0x4, 0, true, false},
      {"expired, policy 0x12", Pki("expired_sign.pem"), "", 0x12, 0x12, false, false},
      {"revoked by the CRL, policy 0x20", Pki("revoked_sign.pem"), "", 0x20, 0x20, false, false},
      {"revoked, policy without 0x20", Pki("revoked_sign.pem"), "", 0x4, 0, true, false},
      {"another address, policy 8", Pki("other_sign.pem"), "", 0x8, 0x8, false, false},
      {"another address, no policy rule", Pki("other_sign.pem"), "", -1, 0, true, false},
      {"key of another certificate, policy 4", Pki("mismatch_sign.pem"), "", 0x4, 0x4, false,
       false},
      {"key of another certificate, policy 6", Pki("mismatch_sign.pem"), "", 0x6, 0x6, false,
       false},
      {"sign and encrypt, strict policy", Pki("alice_sign.pem"), Pki("bobcert.pem"), 0x3F, 0, true,
       true},
      {"no certificate for the recipient, policy 1", "", "*", 0x1, 0x1, false, false},
      {"a signing violation stops the encryption", Pki("other_sign.pem"), Pki("bobcert.pem"), 0x9,
       0x9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini;
    if (!c.signFile.empty()) {
      ini.push_back("OutboundSMIMESign=*:*:" + c.signFile);
    }
    if (!c.cryptFile.empty()) {
      ini.push_back("OutboundSMIMECrypt=*:*:" + c.cryptFile);
    }
    if (c.policy >= 0) {
      // The last field holds the policy bits and the one before it the action, here 2.
      ini.push_back("OutboundSMIMEPolicy=*:*::0:2:" + std::to_string(c.policy));
    }
    GatewayServer& gateway = Start(ini);
    OutboundMessageState state = Load("plain.eml");
    Choose(gateway, state);
    EXPECT_EQ(state.smimeViolations, c.violations);
    // The policy counts only beside signing or encryption rules.
    const bool consulted = c.policy >= 0 && (!c.signFile.empty() || !c.cryptFile.empty());
    // With no signing or encryption rule the bits stay 0 even when a policy is configured: "no
    // rules at all" has 0x3E in its settings and expects 0.
    EXPECT_EQ(state.smimePolicyBits, consulted ? c.policy : 0);
    // The state and the message must agree: the state records the choice, while the writer is
    // handed only the message and acts on its paths.
    EXPECT_EQ(state.signerCertificate.IsEmpty(), !c.signs);
    EXPECT_EQ(state.message.signerPemPath.IsEmpty(), !c.signs);
    EXPECT_EQ(state.recipientCertificate.IsEmpty(), !c.encrypts);
    EXPECT_EQ(state.message.recipientCertPath.IsEmpty(), !c.encrypts);
    EXPECT_EQ(state.smimeChanged, c.signs || c.encrypts);
    if (c.signs) {
      EXPECT_EQ(std::string(state.signerCertificate.CStr()), c.signFile);
    }
  }
}

TEST_F(OutboundSmimeTest, ThePolicyRuleGivesItsActionAndNoRuleGivesNinetyNine) {
  // The encryption rule's "*" stands for the recipient's stored certificate. None is stored for
  // bob here, so the encryption fails and policy bit 1 turns that into a violation.
  GatewayServer& gateway = Start({"OutboundSMIMECrypt=*:*:*", "OutboundSMIMEPolicy=*:*::0:2:1"});
  OutboundMessageState state = Load("plain.eml");
  Choose(gateway, state);
  EXPECT_EQ(state.smimeViolations, kOutboundSmimeEncrypted);
  EXPECT_EQ(state.smimePolicyAction, 2);
  EXPECT_EQ(Texts(OutboundSmimeViolationTexts(state.smimeViolations)),
            std::vector<std::string>({"unable to encrypt the message"}));

  // Policy rules alone, without signing or encryption rules, are not consulted.
  GatewayServer& bare = Start({"OutboundSMIMEPolicy=*:*::0:2:1"});
  OutboundMessageState other = Load("plain.eml");
  Choose(bare, other);
  EXPECT_EQ(other.smimeViolations, 0);
  // A value apart from the rule's action, so a caller can tell that no policy was consulted.
  EXPECT_EQ(other.smimePolicyAction, kOutboundSmimeNoPolicyAction);
}

TEST_F(OutboundSmimeTest, AlreadySignedOrNonPersonalMailIsNotSignedAgain) {
  // The signer is valid in each case, so a refusal can come only from the message's state or the
  // switches.
  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> extra;
    bool personal;
    bool assembly;
    int32_t violations;
    bool signs;
  };

  // The 0x2 of the first case shows that a signature the message already carries doesn't satisfy
  // the policy; the gateway's own is wanted. In the last case PreSign is on and signing is still
  // refused, as that switch covers signed mail and not encrypted mail.
  const Case cases[] = {
      {"signed, PreSign off (default)", "detached.eml", {}, true, true, 0x2, false},
      {"signed, PreSign on", "detached.eml", {"OutboundSMIMESignPreSign=1"}, true, true, 0, true},
      {"plain but not personal", "plain.eml", {}, false, true, 0x2, false},
      {"plain without reassembly", "plain.eml", {}, true, false, 0x2, false},
      {"encrypted, PreCrypt off",
       "encrypted.eml",
       {"OutboundSMIMESignPreSign=1"},
       true,
       true,
       0x2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.extra;
    ini.push_back("OutboundSMIMESign=*:*:" + Pki("alice_sign.pem"));
    // Policy bit 0x2 makes a refused signature visible as a violation, with action 1.
    ini.emplace_back("OutboundSMIMEPolicy=*:*::0:1:2");
    GatewayServer& gateway = Start(ini);
    OutboundMessageState state = Load(c.file);
    // Overrides the two permissive values Load has set; it must come before Choose, which reads
    // them.
    state.learning.personal = c.personal;
    state.assemblyAllowed = c.assembly;
    Choose(gateway, state);
    EXPECT_EQ(state.smimeViolations, c.violations);
    EXPECT_EQ(!state.signerCertificate.IsEmpty(), c.signs);
  }
}

TEST_F(OutboundSmimeTest, PermissionsFollowTheMessageFlagsAndTheSwitches) {
  struct Case {
    const char* label;
    uint32_t flags;
    bool assembly;
    bool signPreSign, signPreCrypt, cryptPreCrypt, cryptPreSign;
    bool sign, encrypt;
  };

  // Without reassembly both answers are no, whatever the switches say. Otherwise each condition
  // the message is in needs its own switch: a message both signed and encrypted is signed only
  // with signPreSign and signPreCrypt, and encrypted only with cryptPreSign and cryptPreCrypt.
  // That is why the case with signPreSign and cryptPreCrypt alone gives no for both.
  const Case cases[] = {
      {"plain", 0, true, false, false, false, true, true, true},
      {"plain without reassembly", 0, false, true, true, true, true, false, false},
      {"signed, defaults", kMessageSmimeSigned, true, false, false, false, true, false, true},
      {"signed, PreSign on", kMessageSmimeSigned, true, true, false, false, false, true, false},
      {"encrypted, defaults", kMessageSmimeEncrypted, true, false, false, false, true, false,
       false},
      {"encrypted, PreCrypt switches on", kMessageSmimeEncrypted, true, false, true, true, false,
       true, true},
      {"signed and encrypted, PreSign only", kMessageSmimeSigned | kMessageSmimeEncrypted, true,
       true, false, true, false, false, false},
      {"PGP signed counts as signed", kMessagePgpSigned, true, false, false, false, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OutboundSmimeSettings settings;
    settings.signPreSign = c.signPreSign;
    settings.signPreCrypt = c.signPreCrypt;
    settings.cryptPreCrypt = c.cryptPreCrypt;
    settings.cryptPreSign = c.cryptPreSign;
    // Both start as the opposite of what is expected, so an answer the function fails to write
    // can't pass by chance.
    bool sign = !c.sign;
    bool encrypt = !c.encrypt;
    OutboundSmimePermissions(c.flags, c.assembly, settings, sign, encrypt);
    EXPECT_EQ(sign, c.sign);
    EXPECT_EQ(encrypt, c.encrypt);
  }
}

TEST_F(OutboundSmimeTest, OptionWordsFollowThePolicyAndTheSwitches) {
  struct CheckCase {
    int32_t policy;
    bool verboseHttp;
    uint32_t options;
  };

  // 0x1 and 0x20 are always expected. Policy bit 0x20 adds 0x6 and drops 0x100, bit 0x10 drops
  // 0x40, bit 0x8 drops 0x200, and verbose HTTP adds 0x2000. Policy 0x10 with verbose HTTP thus
  // gives 0x2321.
  const CheckCase checks[] = {
      {0, false, 0x1 | 0x20 | 0x40 | 0x100 | 0x200},
      {0x20, false, 0x7 | 0x20 | 0x40 | 0x200},
      {0x10, true, 0x1 | 0x2000 | 0x20 | 0x100 | 0x200},
      {0x8, false, 0x1 | 0x20 | 0x40 | 0x100},
      {0x3F, true, 0x7 | 0x2000 | 0x20},
  };
  for (const CheckCase& c : checks) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(OutboundCertCheckOptions(c.policy, c.verboseHttp), c.options);
  }

  struct VerifyCase {
    bool writeDbCert, verifyCrl, verboseHttp, writeContent;
    uint32_t options;
  };

  // 0x2 is the base; storing the certificate adds 0x300, the CRL check 0x4 and writing the content
  // 0x800. Verbose HTTP adds 0x2000 only together with the CRL check, which is why the second case
  // stays at 0x2.
  const VerifyCase verifies[] = {
      {true, false, false, false, 0x302},
      {false, false, true, false, 0x2},
      {true, true, false, true, 0x302 | 0x800 | 0x4},
      {false, true, true, false, 0x2 | 0x4 | 0x2000},
  };
  for (const VerifyCase& c : verifies) {
    OutboundSmimeSettings settings;
    settings.writeDbCert = c.writeDbCert;
    settings.verifyCrl = c.verifyCrl;
    settings.verboseHttp = c.verboseHttp;
    EXPECT_EQ(OutboundSmimeVerifyOptions(settings, c.writeContent), c.options);
  }
  // The texts come in bit order from the lowest, so 0x1 alone gives just the first of them.
  EXPECT_EQ(
      Texts(OutboundSmimeViolationTexts(0x3F)),
      std::vector<std::string>({"unable to encrypt the message", "message has an invalid signature",
                                "invalid certificate", "e-mail mismatch", "expiered certificate",
                                "revoked certificate"}));
}

// A signature verified on the way out leaves its certificate in the public folder; mail to that
// signer is then encrypted with it through a wildcard rule, and the message the writer makes
// from the chosen files passes the openssl program's decryption and verification.
TEST_F(OutboundSmimeTest, StoredAndChosenCertificatesServeTheWriter) {
  // One gateway serves both messages, because the certificate stored by the first must still be in
  // its public folder for the second. Policy 15 is 0x1, 0x2, 0x4 and 0x8 together: encryption,
  // signature, valid certificate and matching address are all demanded.
  GatewayServer& gateway =
      Start({"OutboundVerifySMIMESign=1", "OutboundSMIMECrypt=*:*:*",
             "OutboundSMIMESign=*:*:" + Pki("alice_sign.pem"), "OutboundSMIMEPolicy=*:*::0:2:15"});
  // A message signed by bob@corp.example passes on its way out: his certificate is stored.
  OutboundMessageState incoming = Load("bob_signed.eml");
  Verify(gateway, incoming);
  ASSERT_TRUE(IsSignatureValidStatus(incoming.smimeSignatureStatus));
  // Load gives every message alice as its sender, so finding the file under bob's name shows that
  // the signer's address decides.
  ASSERT_TRUE(fs::exists(StoredCert("bob@corp.example")));

  // Replaces the entry and the parser of the first message, which isn't used after this.
  OutboundMessageState state = Load("plain.eml", "bob@corp.example");
  Choose(gateway, state);
  ASSERT_EQ(state.smimeViolations, 0);
  // The wildcard has to resolve to the very file the verification stored.
  EXPECT_EQ(std::string(state.recipientCertificate.CStr()), StoredCert("bob@corp.example"));
  EXPECT_EQ(std::string(state.signerCertificate.CStr()), Pki("alice_sign.pem"));

  MimeWriter writer;
  SharedString written;
  // Nothing about certificates is passed here; the writer learns of them only through the two
  // paths Choose put into the message.
  ASSERT_EQ(WriteMessageFile(writer, state.message, SharedString("test"), SharedString("gw"),
                             written, "MSG-OUT", nullptr),
            0);
  const std::string decrypted = Path("decrypted.eml");
  // Decryption comes first because the signature lies inside the encryption. It succeeds only if
  // the stored certificate carries the public key belonging to bob's private key.
  RunProgram({"openssl", "smime", "-decrypt", "-in", written.CStr(), "-inkey", Pki("bobcert.key"),
              "-recip", Pki("bobcert.pem"), "-out", decrypted});
  // The chain is checked against the test CA alone, and the program's output is searched for the
  // original text, so both the signature and the content must have survived the writer.
  const std::string verified =
      RunProgram({"openssl", "smime", "-verify", "-in", decrypted, "-CAfile", Pki("ca.pem")});
  EXPECT_NE(verified.find("Inner text of the message"), std::string::npos) << verified;
}

} // namespace
} // namespace brask
