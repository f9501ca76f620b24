// The inbound S/MIME step over messages signed and encrypted by the openssl command-line program
// at test time (tests/fixtures/pipeline/inbound_smime_pki.sh): which rule verifies, removes or
// decrypts, the statuses and violation bits, the delivered content, the key search with its
// alternatives and unusable recipients, and that no file is left once the delete list is done.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_smime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/mailformat/run_program.h"
#include "tests/mailformat/temp_context.h"
#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

constexpr uint32_t kSmimeThread = 4;

// One rule table in the gateway's split form.
struct RuleLists {
  // The five arrays are parallel: the same position in each of them belongs to one rule, so a
  // change to one array has to be made to all five.
  StringArray senders;
  StringArray recipients;
  StringArray names;
  IntArray flags;
  IntArray actions;

  // The action stays 0 for signature and decryption rules, where the tests pass none; only the
  // policy rules give one. The name carries the key file of a decryption rule and is empty for the
  // other two kinds.
  void Add(const char* sender, const char* recipient, const char* name, int32_t flag,
           int32_t action = 0) {
    senders.Append(SharedString(sender));
    recipients.Append(SharedString(recipient));
    names.Append(SharedString(name));
    flags.Append(flag);
    actions.Append(action);
  }

  // Loops that run several cases in one test call this first, since the lists are fixture members
  // and the rules of the case before would otherwise still be in the table.
  void Clear() {
    senders.Clear();
    recipients.Clear();
    names.Clear();
    flags.Clear();
    actions.Clear();
  }

  // Called anew by each Run, so rules added after Load and before Run still take part.
  SmimeRuleTable Table() const {
    return SmimeRuleTable{senders, recipients, names, flags, actions};
  }
};

// Positions in the array count from 1, not 0. Every line gets a line feed, so a text of one line
// compares equal to that line plus "\n", and an empty text gives an empty string.
std::string TextOf(const WideStringArray& lines) {
  std::string text;
  for (uint32_t position = 1; position <= lines.Count(); ++position) {
    text += Utf8(*lines.At(position)) + "\n";
  }
  return text;
}

bool Contains(const std::vector<std::string>& lines, const std::string& piece) {
  for (const std::string& line : lines) {
    if (line.find(piece) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A test adds rules, calls Load, then Run, and checks the returned state. Load leaves the spool
// entry, the parser and the parse options in members that Run hands to the step, so a state must
// be run before the next Load replaces them. Files named on the state's delete list stay until the
// test calls DeleteListedFiles.
class InboundSmimeTest : public TempContextTest {
protected:
  // The script makes keys and messages once for the whole suite. The tests copy what they need
  // into their own folder, so one test's changes to a key folder don't reach the next.
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/brask-inbound-smime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The closing slash lets the tests append a file name directly, as in pki_ + "ca.pem".
    pki_ = std::string(pattern) + "/";
    RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/pipeline/inbound_smime_pki.sh", pki_});
  }

  static void TearDownTestSuite() {
    // With an error code the removal reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(pki_, ignored);
  }

  void SetUp() override {
    TempContextTest::SetUp();
    // Stops here when the script has not produced its messages; a fatal failure in SetUp also
    // keeps the test body from running, where the missing files would only give misleading errors.
    ASSERT_TRUE(std::filesystem::exists(pki_ + "signed_encrypted.eml"));
    config_ = std::make_unique<ConfigStore>(SharedString("brask.ini"));
    RegisterConfigKeysOn(*config_);
    // Also creates CERT and CERT/PRIV on the way. ALT is the folder where alternative key files
    // are looked for.
    std::filesystem::create_directories(Path("CERT/PRIV/ALT"));
    std::filesystem::create_directories(Path("CERT/PUB"));
    std::filesystem::create_directories(Path("CERT/CRL"));
    std::filesystem::copy_file(pki_ + "ca.pem", Path("CERT/ca.pem"));
    // At the start bob's key is the only private key in the folder. Tests that need a wrong key or
    // alternatives copy them in themselves.
    std::filesystem::copy_file(pki_ + "bob.pem", Path("CERT/PRIV/bob.pem"));
    paths_ = SmimePaths::Build(SPath(""), SharedString("ca.pem"), SPath(""));
    SetLogSink(&sink_);
  }

  void TearDown() override {
    // The sink is a member of the test object, so the log has to let go of it before the object is
    // destroyed.
    SetLogSink(nullptr);
    TempContextTest::TearDown();
  }

  // The message file of the fixture copied into the test folder (as the spool holds it) and
  // parsed as the inbound pipeline parses it.
  InboundMessageState Load(const std::string& name, const char* recipient = "bob@corp.example") {
    // Overwriting is needed because loops load the same message repeatedly; without the option
    // copy_file throws when the target exists.
    std::filesystem::copy_file(pki_ + name, Path(name),
                               std::filesystem::copy_options::overwrite_existing);
    entry_ = Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {recipient});
    entry_.messagePath = SPath(name);
    InboundMessageState state;
    // Kept in a member because the received message's part files last as long as the parser does.
    // Tests that expect an empty temp folder reset it first.
    parser_ = std::make_unique<MimeParser>(true);
    int32_t nesting = 0;
    // A non-fatal check, since the fatal ASSERT macros can't be used in a function that returns a
    // value.
    EXPECT_EQ(
        ParseMessageFile(*parser_, entry_.messagePath, state.message, &nesting, false, &options_),
        0);
    state.fromAddress = SharedString("alice@sender.example");
    return state;
  }

  // The settings are read from config_ on every call, then the three verbose switches are forced
  // on, because several tests look for log lines that tell which key was tried or what was
  // removed.
  void Run(InboundMessageState& state) {
    settings_ = InboundSmimeSettings::FromConfig(*config_);
    settings_.verbose = true;
    settings_.verboseSmime = true;
    settings_.verboseSmimeCert = true;
    // The three rule tables have the same type, so the compiler would not notice if signature,
    // decryption and policy were swapped here.
    const InboundSmimeInput input{*config_,        entry_, sign_.Table(), crypt_.Table(),
                                  policy_.Table(), paths_, settings_,     kSmimeThread};
    RunInboundSmimeStep(input, options_, state);
  }

  static std::string pki_;
  std::unique_ptr<ConfigStore> config_;
  SmimePaths paths_;
  InboundSmimeSettings settings_;
  SpoolMessage entry_;
  std::unique_ptr<MimeParser> parser_;
  uint64_t options_ = 0;
  RuleLists sign_;
  RuleLists crypt_;
  RuleLists policy_;
  CaptureSink sink_;
};

std::string InboundSmimeTest::pki_;

TEST_F(InboundSmimeTest, ASignedMessageWithoutSignatureRuleStaysUnchanged) {
  // The policy rule matches and its flags and action show up in the state, yet with no signature
  // rule nothing is checked: the status stays "not checked" and there is no violation.
  policy_.Add("*", "*", "", 0x7, 3);
  InboundMessageState state = Load("detached.eml");
  const uint32_t flags = state.message.flags;
  Run(state);
  EXPECT_EQ(state.smimeViolations, 0);
  EXPECT_EQ(state.smimePolicyFlags, 0x7);
  EXPECT_EQ(state.smimePolicyAction, 3);
  EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(kCertNotChecked));
  EXPECT_FALSE(state.smimeContentReplaced);
  EXPECT_EQ(state.message.flags, flags);
  EXPECT_TRUE(state.deleteList.IsEmpty());
}

// Signature outcomes and the violation bits they give under the policy rule.
TEST_F(InboundSmimeTest, SignatureStatusesAndViolations) {
  struct Case {
    const char* label;
    const char* file;
    int32_t policyFlags;
    uint32_t reason;
    int32_t violations;
  };

  // The policy flags decide both the status and the violation. The self-signed message under 0x3
  // is merely untrusted, and without flag 4 that is no violation; with 0x10 added (0x13) the same
  // message becomes invalid and gives the bad-signature bit. Likewise the expired certificate
  // passes under 0x7 and fails under 0x27, which adds 0x20.
  const Case cases[] = {
      {"trusted detached", "detached.eml", 0x7, kCertSignatureTrusted, 0},
      {"trusted opaque", "opaque.eml", 0x7, kCertSignatureTrusted, 0},
      {"self-signed is untrusted", "self.eml", 0x7, kCertSignatureNotTrusted,
       kSmimeViolationUntrusted},
      {"self-signed untrusted, no flag 4", "self.eml", 0x3, kCertSignatureNotTrusted, 0},
      {"self-signed made bad by 0x10", "self.eml", 0x13, kCertSignatureInvalidCert,
       kSmimeViolationBadSignature},
      {"expired accepted", "expired.eml", 0x7, kCertSignatureTrusted, 0},
      {"expired made bad by 0x20", "expired.eml", 0x27, kCertSignatureInvalidCert,
       kSmimeViolationBadSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sign_.Clear();
    policy_.Clear();
    // Rule flag 1 verifies without touching the content; 3 would also remove the signature.
    sign_.Add("*", "*", "", 1);
    policy_.Add("*", "*", "", c.policyFlags, 2);
    InboundMessageState state = Load(c.file);
    Run(state);
    EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(c.reason))
        << CertStatusText(state.smimeSignatureStatus).Data();
    EXPECT_EQ(state.smimeViolations, c.violations);
    EXPECT_FALSE(state.smimeContentReplaced); // verified only
    DeleteListedFiles(state.deleteList);
  }
}

// gpgsm, with the same CA as its only trusted root, agrees: a signature the step finds valid
// verifies there too, and only the trusted ones (status 110) are fully trusted there.
TEST_F(InboundSmimeTest, GpgsmAgreesWithTheSignatureStatuses) {
  struct Case {
    const char* name;
    uint32_t reason;
    const char* gpgsmSignature;
    bool gpgsmTrusted; // TRUST_FULLY; else TRUST_UNDEFINED or TRUST_NEVER
  };

  // No policy rule is set here, so nothing makes the self-signed or the expired certificate bad.
  // The expired one differs only in gpgsm's signature word, while its trust is still full because
  // it leads to the same CA.
  const Case cases[] = {
      {"opaque", kCertSignatureTrusted, "GOODSIG", true},
      {"self_opaque", kCertSignatureNotTrusted, "GOODSIG", false},
      {"expired_opaque", kCertSignatureTrusted, "EXPKEYSIG", true}, // 0x40: accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_.Clear();
    sign_.Add("*", "*", "", 1);
    InboundMessageState state = Load(std::string(c.name) + ".eml");
    Run(state);
    EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(c.reason));
    const std::string words =
        RunProgram({"/bin/bash", std::string(BRASK_FIXTURES) + "/pipeline/gpgsm_verify.sh",
                    pki_ + "ca.pem", pki_ + c.name + ".p7m"});
    // The line feed in the searched text makes the word end its line, so a longer word that merely
    // begins the same way doesn't count.
    EXPECT_NE(words.find(std::string(c.gpgsmSignature) + "\n"), std::string::npos) << words;
    EXPECT_EQ(words.find("TRUST_FULLY\n") != std::string::npos, c.gpgsmTrusted) << words;
    // Without this check, output with no trust word at all would pass for an untrusted signer, as
    // the line above only looks for the absence of TRUST_FULLY.
    EXPECT_NE(words.find("TRUST_"), std::string::npos) << words;
    DeleteListedFiles(state.deleteList);
  }
}

TEST_F(InboundSmimeTest, AValidSignatureStoresTheSignerCertificate) {
  sign_.Add("*", "*", "", 1);
  InboundMessageState state = Load("detached.eml");
  Run(state);
  // The certificate is stored under the sender's address with the prefix "db-", with the settings
  // a fresh configuration gives.
  EXPECT_TRUE(std::filesystem::exists(Path("CERT/PUB/db-alice@sender.example.pem")));
  DeleteListedFiles(state.deleteList);
  parser_.reset(); // the received message's own part files
  EXPECT_EQ(TempFiles(), std::vector<std::string>());
}

TEST_F(InboundSmimeTest, RemovingTheSignatureDeliversTheInnerContent) {
  for (const char* file : {"detached.eml", "opaque.eml"}) {
    SCOPED_TRACE(file);
    sign_.Clear();
    // Flag 3 is 1 (verify) plus 2 (remove). Both forms have to end up the same way: a detached
    // signature beside readable text, and an opaque one that wraps it.
    sign_.Add("*", "*", "", 3);
    InboundMessageState state = Load(file);
    Run(state);
    EXPECT_TRUE(state.smimeContentReplaced);
    EXPECT_EQ(state.message.flags & (kMessageSmimeSigned | kMessageSmimeOpaque), 0u);
    EXPECT_NE(TextOf(state.message.textLines).find("Inner text of the message"), std::string::npos);
    EXPECT_TRUE(Contains(sink_.Lines(), "SMIME: Signature removed"));
    DeleteListedFiles(state.deleteList);
  }
}

TEST_F(InboundSmimeTest, RemovingEncryptionVerifiesAndRemovesTheInnerSignature) {
  // This rule asks only for verification, yet the inner signature is gone at the end as well:
  // decryption with flag 2 replaces the message by its inner content, so both the signed and the
  // encrypted bit are cleared.
  sign_.Add("*", "*", "", 1);
  crypt_.Add("*", "*", "bob.pem", 2);
  InboundMessageState state = Load("signed_encrypted.eml");
  Run(state);
  EXPECT_EQ(state.smimeDecryptionStatus, MakeCertStatus(kCertDecrypted));
  EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(kCertSignatureTrusted));
  EXPECT_TRUE(state.smimeContentReplaced);
  EXPECT_EQ(state.message.flags & (kMessageSmimeSigned | kMessageSmimeEncrypted), 0u);
  EXPECT_EQ(TextOf(state.message.textLines), "Inner text of the message\n");
  EXPECT_EQ(state.smimeMessageFiles.Count(), 1u);
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_TRUE(Contains(lines, "SMIME: Decrypt using " + Path("CERT/PRIV/bob.pem")));
  EXPECT_TRUE(Contains(lines, "SMIME: Decrypted without error"));
  // Everything written on the way is on the delete list.
  DeleteListedFiles(state.deleteList);
  // The parsers the step made are kept in the state. They have to go, like the parser of the
  // received message, before the temp folder can be expected to be empty.
  state.smimeParsers.clear();
  parser_.reset(); // the received message's own part files
  EXPECT_EQ(TempFiles(), std::vector<std::string>());
}

TEST_F(InboundSmimeTest, DecryptOnlyTestsTheKeyAndKeepsTheMessageEncrypted) {
  struct Case {
    const char* label;
    const char* key;
    int32_t policyFlags;
    uint32_t reason;
    int32_t violations;
  };

  // Carol's key is a usable key that the message was not encrypted for, which gives "wrong
  // recipient"; none.pem is never created and gives "missing file".
  std::filesystem::copy_file(pki_ + "carol.pem", Path("CERT/PRIV/carol.pem"));
  // The second and third rows have the same failure and the same status. Only policy flag 1 turns
  // it into a violation, so flag 2 alone leaves the violations at 0.
  const Case cases[] = {
      {"right key", "bob.pem", 1, kCertDecrypted, 0},
      {"wrong key, policy 1", "carol.pem", 1, kCertWrongRecipient, kSmimeViolationDecryption},
      {"wrong key, no policy flag", "carol.pem", 2, kCertWrongRecipient, 0},
      {"missing key, policy 1", "none.pem", 1, kCertMissingFile, kSmimeViolationDecryption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    crypt_.Clear();
    policy_.Clear();
    crypt_.Add("*", "*", c.key, 1);
    policy_.Add("*", "*", "", c.policyFlags, 5);
    InboundMessageState state = Load("encrypted.eml");
    Run(state);
    EXPECT_EQ(state.smimeDecryptionStatus, MakeCertStatus(c.reason))
        << CertStatusText(state.smimeDecryptionStatus).Data();
    EXPECT_EQ(state.smimeViolations, c.violations);
    EXPECT_FALSE(state.smimeContentReplaced);
    EXPECT_NE(state.message.flags & kMessageSmimeEncrypted, 0u);
    EXPECT_TRUE(state.deleteList.IsEmpty()); // nothing was written
  }
}

TEST_F(InboundSmimeTest, SmimeInsideTnefIsUnwrappedVerifiedAndRemoved) {
  // The tnef program finds the same smime.p7m in the stream.
  EXPECT_NE(RunProgram({"tnef", "--list", pki_ + "winmail.dat"}).find("smime.p7m"),
            std::string::npos);
  for (int32_t flags : {1, 3}) {
    SCOPED_TRACE(flags);
    sign_.Clear();
    sign_.Add("*", "*", "", flags);
    InboundMessageState state = Load("tnef_signed.eml");
    // Guards the rest of the round: if the parser had not marked the message as S/MIME inside
    // TNEF, the checks below would not be about unwrapping.
    ASSERT_NE(state.message.flags & kMessageSmimeInTnef, 0u);
    Run(state);
    EXPECT_TRUE(Contains(sink_.Lines(), "SMIME: Messages is TNEF format"));
    // The unwrapped signature is checked once, not again in a further cycle.
    const std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("SMIME: Signature status: ") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(state.smimeSignatureStatus, MakeCertStatus(kCertSignatureTrusted));
    EXPECT_EQ(state.smimeMessageFiles.Count(), 1u); // the smime.p7m of the TNEF part
    EXPECT_EQ(state.smimeContentReplaced, flags == 3);
    if (flags == 3) {
      EXPECT_EQ(TextOf(state.message.textLines), "Inner text of the message\n");
      EXPECT_EQ(state.message.flags & (kMessageHasTnef | kMessageSmimeSigned), 0u);
    }
    DeleteListedFiles(state.deleteList);
    // The count of status lines above expects exactly one, so the lines of the first round must
    // not be left for the second.
    sink_.Clear();
  }
}

TEST_F(InboundSmimeTest, AWildcardKeyTriesTheRecipientFileThenItsAlternatives) {
  // The recipient's own file holds a wrong key; the second alternative the right one.
  std::filesystem::copy_file(pki_ + "carol.pem", Path("CERT/PRIV/bob@corp.example.pem"));
  // Both alternatives begin with the recipient's address, but the first holds carol's key again.
  // ALT/other.pem has the right key under a name that doesn't belong to the recipient, so a search
  // that took any file could stop there and fail the last check.
  std::filesystem::copy_file(pki_ + "carol.pem", Path("CERT/PRIV/ALT/bob@corp.example-1.pem"));
  std::filesystem::copy_file(pki_ + "bob.pem", Path("CERT/PRIV/ALT/bob@corp.example-2.pem"));
  std::filesystem::copy_file(pki_ + "bob.pem", Path("CERT/PRIV/ALT/other.pem"));
  crypt_.Add("*", "*", "*", 2);
  InboundMessageState state = Load("encrypted.eml");
  Run(state);
  EXPECT_EQ(state.smimeDecryptionStatus, MakeCertStatus(kCertDecrypted));
  EXPECT_TRUE(state.smimeContentReplaced);
  std::vector<std::string> tried;
  for (const std::string& line : sink_.Lines()) {
    const size_t at = line.find("SMIME: Decrypt using ");
    if (at != std::string::npos) {
      // 21 is the length of "SMIME: Decrypt using ", so what remains is the path.
      tried.push_back(line.substr(at + 21));
    }
  }
  // Two or three keys may be tried, because the order in which the folder lists the alternatives
  // is not fixed: the file ending in -2 can come before or after the one ending in -1. The first
  // and the last key tried are the same either way.
  ASSERT_GE(tried.size(), 2u);
  EXPECT_EQ(tried[0], Path("CERT/PRIV/bob@corp.example.pem"));
  EXPECT_TRUE(Contains(sink_.Lines(), "Cert-Sign: Search certificate using wildcard"));
  EXPECT_EQ(tried.back(), Path("CERT/PRIV/ALT/bob@corp.example-2.pem"));
  DeleteListedFiles(state.deleteList);
}

TEST_F(InboundSmimeTest, AnUnusableRecipientNeverNamesAKeyFile) {
  // Files that a crafted recipient would reach if its address were pasted into the path.
  std::filesystem::create_directories(Path("CERT/x"));
  std::filesystem::copy_file(pki_ + "bob.pem", Path("CERT/x@corp.example.pem"));
  // The third address holds a control character. Its literal is split in two because a hex escape
  // takes in every hex digit that follows, and the "b" after \x01 is one.
  const char* recipients[] = {"\"../x\"@corp.example", "../x@corp.example",
                              "bo\x01"
                              "b@corp.example"};
  for (const char* recipient : recipients) {
    SCOPED_TRACE(recipient);
    crypt_.Clear();
    crypt_.Add("*", "*", "*", 2);
    InboundMessageState state = Load("encrypted.eml", recipient);
    // Starts with a text so that the empty path checked below must have been set by the call.
    SharedString keyPath("unchanged");
    StringArray alternatives;
    int32_t flags = 0;
    // The rule is found and its flags are returned even though no key path can be formed; Run then
    // turns the empty path into the missing-file status.
    EXPECT_TRUE(SelectDecryptionKey(entry_, crypt_.Table(), paths_.keyFolder, settings_,
                                    kSmimeThread, keyPath, alternatives, flags));
    EXPECT_TRUE(keyPath.IsEmpty()) << keyPath.Data();
    EXPECT_EQ(flags, 2);
    Run(state);
    EXPECT_EQ(state.smimeDecryptionStatus, MakeCertStatus(kCertMissingFile));
    EXPECT_FALSE(state.smimeContentReplaced);
  }
}

TEST_F(InboundSmimeTest, AlternativeKeyFilesComeFromTheAltFolder) {
  // A candidate must begin with the key's name without its extension and end in ".pem". So kk.pem
  // counts, while k.txt has the wrong ending and x-k.pem the wrong beginning; the folder k-dir.pem
  // made below is left out although its name fits.
  for (const char* name : {"k.pem", "k-a.pem", "k-b.pem", "k.txt", "kk.pem", "x-k.pem"}) {
    std::filesystem::copy_file(pki_ + "bob.pem", Path(std::string("CERT/PRIV/ALT/") + name));
  }
  std::filesystem::create_directories(Path("CERT/PRIV/ALT/k-dir.pem"));
  StringArray found;
  FindAlternateKeyFiles(SPath("CERT/PRIV/k.pem"), found);
  std::vector<std::string> names;
  for (uint32_t position = 1; position <= found.Count(); ++position) {
    names.push_back(Str(*found.At(position)));
  }
  // Folder listings come in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{Path("CERT/PRIV/ALT/k-a.pem"), Path("CERT/PRIV/ALT/k-b.pem"),
                                      Path("CERT/PRIV/ALT/k.pem"), Path("CERT/PRIV/ALT/kk.pem")}));
  StringArray none;
  // CERT/PUB has no ALT folder beneath it; that gives an empty list and not an error.
  FindAlternateKeyFiles(SPath("CERT/PUB/k.pem"), none);
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(InboundSmimeTest, AnInvalidOpaqueSignatureKeepsTheReceivedContent) {
  // 0x10: the self-signed certificate makes the signature bad, so its content is not taken.
  sign_.Add("*", "*", "", 3);
  // 0x12 is 0x10, which makes the self-signed certificate bad, plus 0x2. Rule flag 3 above asks
  // for removal, but only a valid signature has its content taken, so message, flags and file
  // lists stay as received.
  policy_.Add("*", "*", "", 0x12, 4);
  InboundMessageState state = Load("self_opaque.eml");
  const uint32_t flags = state.message.flags;
  ASSERT_NE(flags & kMessageSmimeOpaque, 0u);
  Run(state);
  EXPECT_FALSE(IsSignatureValidStatus(state.smimeSignatureStatus));
  EXPECT_EQ(state.smimeViolations, kSmimeViolationBadSignature);
  EXPECT_FALSE(state.smimeContentReplaced);
  EXPECT_EQ(state.message.flags, flags);
  EXPECT_TRUE(state.deleteList.IsEmpty());
  EXPECT_TRUE(state.smimeMessageFiles.IsEmpty());
}

TEST_F(InboundSmimeTest, VerifyOptionsFollowThePolicyFlags) {
  struct Case {
    const char* label;
    bool verifyCrl;
    bool writeDbCert;
    int32_t policy;
    bool write;
    uint32_t options;
  };

  // 0x2 and 0x200 are in every row. 0x4 appears in the rows with writeDbCert off. 0x20 and 0x40
  // are in the first row only, the one whose policy lacks 0x10 and 0x20. 0x100 is missing only for
  // policy 0x70 with the CRL switch off.
  const Case cases[] = {
      {"defaults", false, true, 0, false, 0x2 | 0x200 | 0x20 | 0x40 | 0x100},
      {"strict, no store", false, false, 0x70, false, 0x2 | 0x200 | 0x4},
      {"crl switch", true, false, 0x30, false, 0x2 | 0x200 | 0x4 | 0x100},
      {"flag 8 accepts revoked", false, false, 0x78, true, 0x2 | 0x200 | 0x4 | 0x100 | 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InboundSmimeSettings settings;
    settings.verifyCrl = c.verifyCrl;
    settings.writeDbCert = c.writeDbCert;
    EXPECT_EQ(SmimeVerifyOptions(settings, c.policy, c.write), c.options);
  }
}

TEST_F(InboundSmimeTest, ThePolicyReasonNeedsAViolationAndTheGate) {
  InboundMessageState state;
  // Without a violation bit the reason stays 0; the second call on the same state differs only in
  // the bit set in between.
  CheckSmimePolicy(*config_, entry_, state);
  EXPECT_EQ(state.reasons[kReasonSmime], 0);
  state.smimeViolations = kSmimeViolationDecryption;
  CheckSmimePolicy(*config_, entry_, state);
  EXPECT_EQ(state.reasons[kReasonSmime], 1);
  // A new state, since the first one already carries the reason.
  InboundMessageState excluded;
  excluded.smimeViolations = kSmimeViolationBadSignature;
  ASSERT_TRUE(config_->SetStringListByName(keyname::InboundExclSMIMEPolicyToAddress,
                                           Patterns({"*@corp.example"})));
  // The recipient matches the excluded pattern, so the violation no longer gives a reason and the
  // exclusion is noted in the tags instead.
  entry_ = Entry("192.0.2.7", "mx.sender.example", "alice@sender.example", {"bob@corp.example"});
  CheckSmimePolicy(*config_, entry_, excluded);
  EXPECT_EQ(excluded.reasons[kReasonSmime], 0);
  EXPECT_NE(Str(excluded.exclusionTags).find("smime"), std::string::npos);
}

} // namespace
} // namespace brask
