// The S/MIME step of the inbound pipeline.
#include "pipeline/inbound_smime.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/thread_base.h"
#include "mailformat/mime_parser.h"
#include "mailformat/smime_verify.h"
#include "pipeline/check_gate.h"
#include "pipeline/inbound_rule_exclusions.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_lists.h"
#include "pipeline/rule_selection.h"
#include "pipeline/signer_cert_store.h"

#include <vector>

namespace brask {

namespace {

#include "pipeline/inbound_smime_rows.inc"
#include "pipeline/outbound_selection_rows.inc"

constexpr const char* kSmimePrefix = "SMIME: ";
constexpr const char* kCertSignPrefix = "Cert-Sign: ";

// Any one of these flags lets the step start, and once none is left on the working message the
// cycles end.
constexpr uint32_t kSmimeMessageFlags =
    kMessageSmimeSigned | kMessageSmimeEncrypted | kMessageSmimeInTnef;
// The detail of a file from a TNEF part that holds an S/MIME message.
constexpr int32_t kPartDetailSmimeInTnef = 5;

void LogThreadLine(uint32_t threadNumber, const char* prefix, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(threadNumber) + prefix + text);
}

// True when the message holds an S/MIME part that a parse with kParseNoSmimePartFiles left
// without its file.
bool HasUnwrittenSmimeParts(const MailMessage& message) {
  // Part positions are 1-based here, so the loop runs up to and including Count().
  for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
    const MimePartInfo& part = *message.parts.At(position);
    if ((part.kind == kPartSmime || part.kind == kPartSmimeEntity) && part.HasNoFile()) {
      return true;
    }
  }
  return false;
}

// The working state of one run of the step: the rule decisions, the working message and the
// file it was read from.
class SmimeRun {
public:
  // Input and state are held by reference and must outlive the run. kParseWholeMessage is cleared
  // once here, so neither Reparse nor KeepWorkingMessage can parse with it, even when the caller
  // passes it.
  SmimeRun(const InboundSmimeInput& input, uint64_t parseOptions, InboundMessageState& state)
      : in_(input), settings_(input.settings), state_(state),
        parseOptions_(parseOptions & ~static_cast<uint64_t>(kParseWholeMessage)) {}

  void Run();

private:
  void ChooseRules();

  void Log(const MessageRow& row, const SharedString& tail = SharedString()) const {
    LogThreadLine(in_.threadNumber, kSmimePrefix, GetLocalizedText(row) + tail);
  }

  // Parses path as the new working message; true on success (the file then is the current file
  // and one of the extra message files). The S/MIME parts get no files: the step reads the
  // current file, not them, and drops them (see KeepWorkingMessage).
  bool Reparse(const SharedString& path);
  // Makes the working message the message's content. When it still holds S/MIME parts without
  // files (no cycle dropped them), the current file is parsed again with its part files first;
  // false when that parse fails.
  bool KeepWorkingMessage();
  void UnwrapTnef();
  void CheckSignature();
  void Decrypt();

  const InboundSmimeInput& in_;
  const InboundSmimeSettings& settings_;
  InboundMessageState& state_;
  uint64_t parseOptions_;
  bool removeSignature_ = false;
  bool verifySignature_ = false;
  bool removeEncryption_ = false;
  bool decrypt_ = false;
  // Can be empty or name a file that does not exist: SelectDecryptionKey still reports a match
  // then, and Decrypt tries the path as it stands.
  SharedString keyPath_;
  StringArray alternativeKeys_;
  MailMessage working_;
  // Must stay the file that working_ was parsed from, because verification and decryption read
  // this file and not the parsed parts. Reparse changes both together.
  SharedString currentFile_;
  // Ends the cycles and also discards a replacement that an earlier cycle had already made.
  bool failed_ = false;
  bool reparsed_ = false; // a re-parse took place in this cycle
  // Set once working_ was edited in memory and no longer mirrors currentFile_, so nothing further
  // may be read from that file.
  bool lastCycle_ = false;
};

// Turns the three rule tables into the decisions of the run. In the flags of a signing or
// decryption rule, bit 2 asks for removal and bit 1 for verifying or decrypting; each has its own
// exclusion lists. Flags of 3 with a sender excluded from removal only leave verifySignature_ true
// and removeSignature_ false.
void SmimeRun::ChooseRules() {
  using namespace keyname;
  const ConfigStore& config = in_.config;
  const SpoolMessage& entry = in_.entry;
  int32_t flags = 0;
  if (in_.sign.senderPatterns.Count() != 0 &&
      SelectSmimeRuleFlags(entry, in_.sign.senderPatterns, in_.sign.recipientPatterns,
                           in_.sign.flags, flags)) {
    removeSignature_ =
        (flags & 2) != 0 && !IsExcludedByKeys(config, entry, InboundExclBlockRemoveSMIMESignIP,
                                              InboundExclBlockRemoveSMIMESignHost,
                                              InboundExclBlockRemoveSMIMESignFromAddress,
                                              InboundExclBlockRemoveSMIMESignToAddress);
    verifySignature_ =
        (flags & 1) != 0 &&
        !IsExcludedByKeys(config, entry, InboundExclVerifySMIMESignIP,
                          InboundExclVerifySMIMESignHost, InboundExclVerifySMIMESignFromAddress,
                          InboundExclVerifySMIMESignToAddress);
  }
  flags = 0;
  // A match does not mean that a key file was found. The decisions are still taken, so that
  // Decrypt makes its attempt and records a status and, where the policy asks for it, a violation.
  if (in_.crypt.senderPatterns.Count() != 0 &&
      SelectDecryptionKey(entry, in_.crypt, in_.paths.keyFolder, settings_, in_.threadNumber,
                          keyPath_, alternativeKeys_, flags)) {
    removeEncryption_ =
        (flags & 2) != 0 && !IsExcludedByKeys(config, entry, InboundExclBlockRemoveSMIMECryptIP,
                                              InboundExclBlockRemoveSMIMECryptHost,
                                              InboundExclBlockRemoveSMIMECryptFromAddress,
                                              InboundExclBlockRemoveSMIMECryptToAddress);
    decrypt_ = (flags & 1) != 0 && !IsExcludedByKeys(config, entry, InboundExclVerifySMIMECryptIP,
                                                     InboundExclVerifySMIMECryptHost,
                                                     InboundExclVerifySMIMECryptFromAddress,
                                                     InboundExclVerifySMIMECryptToAddress);
  }
  if (in_.policy.senderPatterns.Count() != 0) {
    static_cast<void>(SelectSmimePolicy(
        entry, in_.policy.senderPatterns, in_.policy.recipientPatterns, in_.policy.flags,
        in_.policy.actions, state_.smimePolicyFlags, state_.smimePolicyAction));
  }
}

// On failure working_, currentFile_ and reparsed_ keep their values; only the parser, and for a
// resource failure the status, reach the state. The parser is handed over before the status is
// looked at, so that files it wrote before failing are owned too.
bool SmimeRun::Reparse(const SharedString& path) {
  auto parser = std::make_unique<MimeParser>(true);
  MailMessage parsed;
  int32_t nesting = 0;
  const uint64_t options = parseOptions_ | kParseNoSmimePartFiles;
  const int status = ParseMessageFile(*parser, path, parsed, &nesting, false, &options);
  state_.smimeParsers.push_back(std::move(parser)); // its part files go with the state
  if (status != 0) {
    if (IsParseResourceFailure(status)) {
      state_.resourceStatus = status; // not read whole: the message is not judged now
    }
    return false;
  }
  state_.smimeMessageFiles.Append(path);
  currentFile_ = path;
  working_.CopyBodyFrom(parsed);
  reparsed_ = true;
  return true;
}

// Parses with parseOptions_ alone, without kParseNoSmimePartFiles, so this time the S/MIME parts
// get their files. After DropSmimeParts there should be nothing left to find here, which matters:
// a new parse of currentFile_ would bring the dropped parts back. state_.message is written last,
// so a failure leaves it as received.
bool SmimeRun::KeepWorkingMessage() {
  if (HasUnwrittenSmimeParts(working_)) {
    auto parser = std::make_unique<MimeParser>(true);
    MailMessage parsed;
    int32_t nesting = 0;
    const int status =
        ParseMessageFile(*parser, currentFile_, parsed, &nesting, false, &parseOptions_);
    state_.smimeParsers.push_back(std::move(parser));
    if (status != 0) {
      if (IsParseResourceFailure(status)) {
        state_.resourceStatus = status;
      }
      return false;
    }
    working_.CopyBodyFrom(parsed);
  }
  state_.message.CopyBodyFrom(working_);
  return true;
}

// Opens the first matching part only and makes it the working message; another layer waits for the
// next cycle. Without a matching part nothing changes and reparsed_ stays false.
void SmimeRun::UnwrapTnef() {
  if (settings_.verboseSmime) {
    Log(kRowSmimeTnefFormat);
  }
  const MimePartArray& parts = working_.parts;
  for (uint32_t position = 1; position <= parts.Count(); ++position) {
    const MimePartInfo& part = *parts.At(position);
    if (part.kind == kPartFromTnef && part.detail == kPartDetailSmimeInTnef) {
      const SharedString path = part.Path(); // the list changes with the re-parse
      if (!Reparse(path)) {
        failed_ = true;
      }
      return;
    }
  }
}

void SmimeRun::CheckSignature() {
  // Without this reset, a signature that is only verified after a TNEF unwrap would count as new
  // content, and the next cycle would verify the same file again.
  reparsed_ = false; // what an earlier re-parse of this cycle brought is handled here
  const bool opaque = (working_.flags & kMessageSmimeOpaque) != 0;
  // Content is written out only for an opaque signature that is to be removed, since there the
  // message text sits inside the signed data. With a detached signature the text is already among
  // the other parts.
  uint32_t options =
      SmimeVerifyOptions(settings_, state_.smimePolicyFlags, removeSignature_ && opaque);
  if (!settings_.writeDbCert) {
    options |= kSmimeNoCertFiles; // the signer certificates are not stored: no files for them
  }
  if (settings_.verboseSmime) {
    Log(opaque ? kRowSmimeOpaqueSigned : kRowSmimeDetachedSigned);
  }
  StringArray certFiles;
  SharedString contentPath;
  const CertStatus status = VerifySmimeSignature(
      currentFile_, in_.paths.caFile, in_.paths.cacheFolder, state_.fromAddress, settings_.proxy,
      in_.threadNumber, certFiles, contentPath, options);
  // Holds the status of the latest signature only, while smimeViolations collects over all cycles
  // of nested signatures.
  state_.smimeSignatureStatus = status;
  const bool valid = IsSignatureValidStatus(status);
  if (settings_.verboseSmime) {
    Log(valid ? kRowSmimeSignatureStatus : kRowSmimeSignatureError, CertStatusText(status));
  } else if (settings_.verbose) {
    LogThreadLine(in_.threadNumber, kSmimePrefix, CertStatusText(status));
  }
  if (!contentPath.IsEmpty()) {
    state_.deleteList.Append(contentPath);
  }
  // A valid signature is enough for storing; whether it is also trusted is passed along as the
  // last argument.
  if (settings_.writeDbCert && valid && certFiles.Count() != 0) {
    // The signature was checked against the From address; without one, the envelope sender.
    const SharedString& sender =
        state_.fromAddress.IsBlank() ? in_.entry.sender.address : state_.fromAddress;
    StoreSignerCertificates(sender, certFiles, in_.paths.publicFolder, in_.threadNumber,
                            settings_.verboseSmime, IsSignatureTrustedStatus(status));
  }
  // Appended after the store call, which still needs the files.
  state_.deleteList.AppendAll(certFiles);
  // A trusted signature raises nothing. A valid but untrusted one counts only under
  // kSmimePolicyUntrusted, an invalid one only under kSmimePolicyBadSignature.
  if (!IsSignatureTrustedStatus(status)) {
    if (valid && (state_.smimePolicyFlags & kSmimePolicyUntrusted) != 0) {
      state_.smimeViolations |= kSmimeViolationUntrusted;
    } else if (!valid && (state_.smimePolicyFlags & kSmimePolicyBadSignature) != 0) {
      state_.smimeViolations |= kSmimeViolationBadSignature;
    }
  }
  // Verification alone leaves working_ untouched, so reparsed_ stays false and the run ends here
  // unless Decrypt brings new content.
  if (!removeSignature_) {
    return;
  }
  if (opaque) {
    // The signed content becomes the working message. Its flags are then read afresh, so an
    // encrypted layer inside it can be decrypted in this same cycle.
    if (!valid || contentPath.IsEmpty() || !Reparse(contentPath)) {
      failed_ = true;
      return;
    }
  } else {
    // Only the part list changes; currentFile_ still holds the signature. A further pass would
    // read that file again, hence lastCycle_.
    working_.DropSmimeParts();
    lastCycle_ = true;
  }
  state_.smimeContentReplaced = true;
  if (settings_.verboseSmime) {
    Log(kRowSmimeSignatureRemoved);
  }
}

// Tries the keys on currentFile_ and, when the content is needed, makes it the working message. A
// signature found inside is handled by CheckSignature in the next cycle, since its turn in this
// cycle is over.
void SmimeRun::Decrypt() {
  reparsed_ = false;
  if (removeEncryption_) {
    removeSignature_ = true; // the decrypted content is delivered without its signature too
  }
  // Verifying needs the plain content as well, to reach a signature inside the encryption, even
  // when the message itself is to stay encrypted.
  const bool keepContent = removeEncryption_ || verifySignature_;
  const uint32_t options = keepContent ? kSmimeWriteContent : 0;
  StringArray keys;
  keys.Append(keyPath_);
  keys.AppendAll(alternativeKeys_);
  SharedString decryptedPath;
  auto memory = std::make_unique<MemoryFile>(); // the content, unless it needs a disk file
  bool decrypted = false;
  // The selected key goes first, then the alternatives, up to the first success.
  // smimeDecryptionStatus keeps the last attempt: if the main key fails and the first alternative
  // works, the state shows success and no violation is raised.
  for (uint32_t position = 1; position <= keys.Count() && !decrypted; ++position) {
    SharedString key;
    static_cast<void>(keys.GetAt(position, key));
    if (settings_.verboseSmime) {
      Log(kRowSmimeDecryptUsing, key);
    }
    const CertStatus status =
        DecryptSmimeMessage(currentFile_, key, decryptedPath, options, memory.get());
    state_.smimeDecryptionStatus = status;
    decrypted = IsDecryptedStatus(status);
    if (settings_.verboseSmime && decrypted) {
      Log(kRowSmimeDecrypted);
    } else if (settings_.verboseSmime || settings_.verbose) {
      Log(kRowSmimeDecryptionStatus, CertStatusText(status) + " (" + key + ")");
    }
  }
  // Ownership moves to the state before Reparse reads decryptedPath, so the content outlives this
  // method. Content on disk goes to the delete list instead.
  if (memory->IsOpen()) {
    state_.smimeMemoryFiles.push_back(std::move(memory));
  } else if (!decryptedPath.IsEmpty()) {
    state_.deleteList.Append(decryptedPath);
  }
  // Judged once after the loop, so a single failing key is no violation while another one opens
  // the message.
  if (!decrypted && (state_.smimePolicyFlags & kSmimePolicyDecryption) != 0) {
    state_.smimeViolations |= kSmimeViolationDecryption;
  }
  if (!keepContent) {
    return; // a test of the key only: the message stays encrypted
  }
  if (!decrypted || decryptedPath.IsEmpty() || !Reparse(decryptedPath)) {
    failed_ = true;
    return;
  }
  // Content opened only to verify an inner signature does not count as a replacement by itself.
  if (removeEncryption_) {
    state_.smimeContentReplaced = true;
  }
}

// Peels the message layer by layer on a working copy; state_.message changes only at the end. For
// an opaque signed message inside an encrypted one, with removal on, cycle 1 decrypts and
// re-parses, cycle 2 verifies and re-parses the signed content, and with no S/MIME flag left the
// loop ends and KeepWorkingMessage stores the result.
void SmimeRun::Run() {
  ChooseRules();
  working_.CopyBodyFrom(state_.message);
  currentFile_ = in_.entry.messagePath;
  // The bound keeps deeply nested messages from holding the worker thread. Reaching it is no
  // failure: what was replaced so far is kept.
  for (uint32_t cycle = 0; cycle < kMaxSmimeCycles; ++cycle) {
    reparsed_ = false;
    // The flags are read again before each step, so a message unwrapped here is verified or
    // decrypted in the same cycle.
    if ((working_.flags & kMessageSmimeInTnef) != 0) {
      UnwrapTnef();
    }
    if (!failed_ && (working_.flags & kMessageSmimeSigned) != 0 &&
        (verifySignature_ || removeSignature_)) {
      CheckSignature();
    }
    if (!failed_ && !lastCycle_ && (working_.flags & kMessageSmimeEncrypted) != 0 &&
        (decrypt_ || removeEncryption_)) {
      Decrypt();
    }
    // Another cycle makes sense only when a step brought new content that still carries an S/MIME
    // flag.
    if (failed_ || lastCycle_ || !reparsed_ || (working_.flags & kSmimeMessageFlags) == 0) {
      break;
    }
  }
  // The order matters: KeepWorkingMessage runs only after a run without failure that replaced
  // something, so a TNEF unwrap alone never alters the message. Statuses and violations stay
  // recorded even when the replacement is dropped.
  if (failed_ || (state_.smimeContentReplaced && !KeepWorkingMessage())) {
    state_.smimeContentReplaced = false; // the message keeps its received content
  }
}

} // namespace

// verboseSmime takes effect only together with the general verbose switch; the certificate and
// HTTP switches stand alone.
InboundSmimeSettings InboundSmimeSettings::FromConfig(const ConfigStore& config) {
  using namespace keyname;
  InboundSmimeSettings settings;
  settings.verbose = SwitchOn(config, Verbose);
  settings.verboseSmime = settings.verbose && SwitchOn(config, VerboseSMIME);
  settings.verboseSmimeCert = SwitchOn(config, VerboseSMIMECert);
  settings.verboseHttp = SwitchOn(config, VerboseHTTP);
  settings.verifyCrl = SwitchOn(config, InboundSMIMEVerifyCRL);
  settings.writeDbCert = SwitchOn(config, InboundSMIMESignWriteDBCert);
  settings.useAltKeys = SwitchOn(config, InboundSMIMEUseAltPrivCert);
  settings.proxy = config.GetTextByName(HTTPProxy);
  return settings;
}

// Looks in the "ALT/" folder beside the key for files whose names begin with the key's name and
// have its extension: for "/keys/bob.pem" that includes "/keys/ALT/bob2.pem". Matches are
// appended; when the listing fails, filesOut stays as it was.
void FindAlternateKeyFiles(const SharedString& keyPath, StringArray& filesOut) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString extension;
  SplitPath(keyPath, drive, folder, name, extension);
  const SharedString altFolder = drive + folder + "ALT/";
  std::vector<SharedString> names;
  if (!ListMatchingFiles(altFolder, name + "*" + extension, names)) {
    return;
  }
  for (const SharedString& file : names) {
    filesOut.Append(altFolder + file);
  }
}

// True means that a rule with a name and flags applies, not that the key file exists; keyPathOut
// may then be empty or name a missing file. On false no output is written. Alternatives are
// searched only when the main file is there.
bool SelectDecryptionKey(const SpoolMessage& entry, const SmimeRuleTable& crypt,
                         const SharedString& keyFolder, const InboundSmimeSettings& settings,
                         uint32_t threadNumber, SharedString& keyPathOut,
                         StringArray& alternativesOut, int32_t& flagsOut) {
  const auto log = [&](const SharedString& text) {
    if (settings.verboseSmimeCert) {
      LogThreadLine(threadNumber, kCertSignPrefix, text);
    }
  };
  const uint32_t rule = SelectRuleForMessage(entry.sender.address, entry.recipients,
                                             crypt.senderPatterns, crypt.recipientPatterns);
  if (rule == 0) {
    log(GetLocalizedText(kRowSelectNoMatch));
    return false;
  }
  log(ReplaceTag(GetLocalizedText(kRowCertFoundMatch), "<POS>", SharedString::FromUnsigned(rule)));
  SharedString name;
  int32_t flags = 0;
  // Rule numbers are 1-based with 0 for no match, and the same number indexes the names and flags
  // columns. A row without a usable name counts as no rule.
  if (!crypt.names.GetAt(rule, name) || name.IsBlank() || !crypt.flags.GetAt(rule, flags)) {
    return false;
  }
  flagsOut = flags;
  SharedString path;
  // A name starting with "*" picks the key by the first recipient, whichever recipient matched the
  // rule. The path is joined without a separator, so keyFolder must end with one.
  if (name.At(0) == '*') {
    log(GetLocalizedText(kRowCertWildcardSearch));
    EnvelopeRecipient first;
    static_cast<void>(entry.recipients.GetAt(1, first));
    // The address comes from the sender's RCPT TO: only a plain address may name a file.
    if (!IsStorableCertificateAddress(first.address)) {
      log(GetLocalizedText(kRowCertAddressUnusable) + first.address);
      keyPathOut = SharedString();
      return true;
    }
    path = keyFolder + first.address + ".pem";
    log(GetLocalizedText(kRowCertSearchFile) + path);
    if (!IsRegularFile(path)) {
      // The missing path is still handed out, so the decryption attempt and its log line name the
      // file that was expected.
      keyPathOut = path;
      return true;
    }
  } else if (IsRegularFile(name)) {
    // The name is tried first as a path of its own and only then inside keyFolder.
    path = name;
  } else {
    path = keyFolder + name;
    if (!IsRegularFile(path)) {
      keyPathOut = path;
      return true;
    }
  }
  keyPathOut = path;
  if (settings.useAltKeys) {
    FindAlternateKeyFiles(path, alternativesOut);
  }
  log(GetLocalizedText(kRowCertFoundFile) + path);
  return true;
}

// Translates settings and policy bits into verifier options. With everything off and policyFlags
// 0, the result is the trust check without sender match, self-signed certificates untrusted, and
// expired and revoked ones accepted.
uint32_t SmimeVerifyOptions(const InboundSmimeSettings& settings, int32_t policyFlags,
                            bool writeContent) {
  uint32_t options = kSmimeTrustCheck | kSmimeNoSenderMatch;
  if (settings.verifyCrl || (policyFlags & kSmimePolicyRevocation) != 0) {
    options |= kSmimeRevocation;
    if (settings.verboseHttp) {
      options |= kSmimeVerboseHttp;
    }
  }
  // These policy bits work in reverse: the option is added when the bit is absent, so a policy
  // makes the check stricter by leaving the option out.
  if ((policyFlags & kSmimePolicySelfSignedBad) == 0) {
    options |= kSmimeSelfSignedUntrusted;
  }
  if ((policyFlags & kSmimePolicyExpiredBad) == 0) {
    options |= kSmimeAcceptExpired;
  }
  // Revoked certificates are refused only when the policy asks for revocation, does not accept
  // revoked ones, and certificate storing is off. Turning on verifyCrl alone therefore checks
  // revocation but still accepts a revoked certificate.
  if ((policyFlags & kSmimePolicyRevocation) == 0 || settings.writeDbCert ||
      (policyFlags & kSmimePolicyAcceptRevoked) != 0) {
    options |= kSmimeAcceptRevoked;
  }
  if (writeContent) {
    options |= kSmimeWriteContent;
  }
  return options;
}

void RunInboundSmimeStep(const InboundSmimeInput& input, uint64_t parseOptions,
                         InboundMessageState& state) {
  // Messages without S/MIME content leave before any rule table or key file is looked at.
  if ((state.message.flags & kSmimeMessageFlags) == 0) {
    return;
  }
  SmimeRun run(input, parseOptions, state);
  run.Run();
}

// Has to run after RunInboundSmimeStep, which collects the violations. The gate is asked only when
// there is one, so a message without violations adds no exclusion tags here.
void CheckSmimePolicy(const ConfigStore& config, const SpoolMessage& entry,
                      InboundMessageState& state) {
  if (state.smimeViolations != 0 &&
      PassesCheckGate(config, CheckStep::kSmimePolicy, state.gate, entry, state.exclusionTags)) {
    state.reasons[static_cast<size_t>(kReasonSmime)] = 1;
  }
}

} // namespace brask
