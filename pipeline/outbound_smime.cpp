// The S/MIME steps of the outbound pipeline.
#include "pipeline/outbound_smime.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/cert_file.h"
#include "mailformat/cert_verify.h"
#include "mailformat/smime_verify.h"
#include "pipeline/inbound_rule_exclusions.h"
#include "pipeline/inbound_smime.h"
#include "pipeline/outbound_selection.h"
#include "pipeline/processing_switches.h"
#include "pipeline/rule_lists.h"
#include "pipeline/signer_cert_store.h"

namespace brask {

namespace {

#include "pipeline/inbound_smime_rows.inc"
#include "pipeline/outbound_smime_rows.inc"

// Handles S/MIME on outgoing mail in two steps that the outbound worker calls in order.
// VerifyOutboundSmime peels TNEF wrappers and signatures off a working copy, layer by layer, and
// gives the result back to the message only when no layer failed to parse. After the message
// checks, ChooseOutboundSmime reads the flags the first step left, picks and tests the
// certificates for signing and encryption, and records which policy bits stay unmet. Both steps
// meet in OutboundMessageState: the first may set resourceStatus, on which the worker defers the
// message before the second runs.
constexpr const char* kSmimePrefix = "SMIME: ";

// The detail of a file from a TNEF part that holds an S/MIME message.
constexpr int32_t kPartDetailSmimeInTnef = 5;

// The check option that tells the certificate layer the certificate need not name the address
// (the e-mail match is this step's own test).
constexpr CertCheckOptions kCertCheckAnyAddress = 0x200;

// PGP counts here as well, because these masks decide whether the gateway may add a layer of its
// own. The verification step tests the S/MIME flags alone.
constexpr uint32_t kSignedFlags = kMessageSmimeSigned | kMessagePgpSigned;
constexpr uint32_t kEncryptedFlags = kMessageSmimeEncrypted | kMessagePgpEncrypted;

// The place in the table is the bit number: entry n belongs to the bit 1 << n, so the order must
// follow the policy constants from 0x1 to 0x20.
constexpr const MessageRow* kViolationRows[] = {
    &kRowOutboundSmimeViolation1, &kRowOutboundSmimeViolation2,  &kRowOutboundSmimeViolation4,
    &kRowOutboundSmimeViolation8, &kRowOutboundSmimeViolation16, &kRowOutboundSmimeViolation32};

void LogSmimeLine(uint32_t threadNumber, const SharedString& text) {
  LogLineWithTime(ThreadNumberText(threadNumber) + kSmimePrefix + text);
}

// One run of the verification and removal: the working copy of the message, the file its
// signature is read from and the files to delete at the end.
class VerificationRun {
public:
  // Keeps references to the arguments, so a run must not outlive them; VerifyOutboundSmime uses it
  // as a local object. kParseWholeMessage is masked out for the inner files only, in a copy of the
  // options.
  VerificationRun(const GatewayServer& gateway, const OutboundSmimeSettings& settings,
                  const SpoolMessage& entry, uint32_t threadNumber, bool remove,
                  OutboundMessageState& state)
      : paths_(gateway.smimePaths), settings_(settings), entry_(entry), threadNumber_(threadNumber),
        remove_(remove), state_(state),
        parseOptions_(state.parseOptions & ~static_cast<uint64_t>(kParseWholeMessage)) {}

  void Run();

private:
  void Log(const MessageRow& row, const SharedString& tail = SharedString()) const {
    LogSmimeLine(threadNumber_, GetLocalizedText(row) + tail);
  }

  // Parses path as the new working copy; false when the parse fails.
  bool Reparse(const SharedString& path);
  // Unwraps the S/MIME message of the TNEF part; false when that fails.
  bool UnwrapTnef();
  // Verifies (and with remove_ takes off) the signature of the working copy; true when a
  // removal brought out content that may itself be signed or wrapped.
  bool CheckSignature();

  const SmimePaths& paths_;
  const OutboundSmimeSettings& settings_;
  const SpoolMessage& entry_;
  uint32_t threadNumber_;
  bool remove_;
  OutboundMessageState& state_;
  uint64_t parseOptions_;
  MailMessage working_;
  // The file of the layer that working_ shows now. Reparse moves both together, because the
  // signature is verified from the file and not from the parsed record.
  SharedString signatureFile_;
  // Deleted only at the end of the run, since the signed content written in one cycle is the file
  // that the next cycle verifies.
  StringArray deleteList_;
  // An inner layer could not be unwrapped or parsed. Run then drops the working copy, together
  // with removals already made in it.
  bool failed_ = false;
  bool removed_ = false;
};

bool VerificationRun::Reparse(const SharedString& path) {
  auto parser = std::make_unique<MimeParser>(true);
  MailMessage parsed;
  int32_t nesting = 0;
  const int status = ParseMessageFile(*parser, path, parsed, &nesting, false, &parseOptions_);
  // Handed over before the status is tested, so the parser of a failed parse is kept as well.
  state_.smimeParsers.push_back(std::move(parser)); // its part files serve the message
  if (status != 0) {
    // A lack of resources says nothing about the message itself, so it goes into the state and the
    // worker defers the message. Any other parse failure only ends the unwrapping.
    if (IsParseResourceFailure(status)) {
      state_.resourceStatus = status; // not read whole: the message is not judged now
    }
    return false;
  }
  // Reached only after a successful parse: after a failure working_ and signatureFile_ still
  // describe the previous layer.
  working_.CopyBodyFrom(parsed);
  signatureFile_ = path;
  return true;
}

bool VerificationRun::UnwrapTnef() {
  if (settings_.verboseSmime) {
    Log(kRowSmimeTnefFormat);
  }
  const MimePartArray& parts = working_.parts;
  for (uint32_t position = 1; position <= parts.Count(); ++position) {
    const MimePartInfo& part = *parts.At(position);
    if (part.kind == kPartFromTnef && part.detail == kPartDetailSmimeInTnef) {
      const SharedString path = part.Path(); // the list changes with the re-parse
      return Reparse(path);
    }
  }
  return false; // the flag promised an S/MIME file that is not there
}

// Works on one layer. The result tells Run whether to look for another: it is true only when a
// valid enclosing signature was taken off and its content has become the working copy.
bool VerificationRun::CheckSignature() {
  const bool enclosed = (working_.flags & kMessageSmimeOpaque) != 0;
  // An opaque signature carries the content inside the signed data, so removing it needs that
  // content written to a file. A detached one leaves the content readable beside it, and a mere
  // verification needs no copy.
  const uint32_t options = OutboundSmimeVerifyOptions(settings_, remove_ && enclosed);
  if (settings_.verboseSmime) {
    Log(enclosed ? kRowSmimeOpaqueSigned : kRowSmimeDetachedSigned);
  }
  StringArray certFiles;
  SharedString contentPath;
  const CertStatus status =
      VerifySmimeSignature(signatureFile_, paths_.caFile, paths_.cacheFolder, state_.fromAddress,
                           settings_.proxy, threadNumber_, certFiles, contentPath, options);
  // Overwritten for each layer, so with nested signatures the state ends up with the status of the
  // innermost one verified.
  state_.smimeSignatureStatus = status;
  const bool valid = IsSignatureValidStatus(status);
  if (settings_.verboseSmime) {
    Log(valid ? kRowSmimeSignatureStatus : kRowSmimeSignatureError, CertStatusText(status));
  } else {
    LogSmimeLine(threadNumber_, CertStatusText(status));
  }
  if (!contentPath.IsEmpty()) {
    deleteList_.Append(contentPath);
  }
  if (settings_.writeDbCert && certFiles.Count() != 0) {
    // Only a valid signature may add certificates to the public folder, where encryption later
    // looks for them. The files handed out are temporary in both cases and go on the delete list.
    if (valid) {
      StoreSignerCertificates(entry_.sender.address, certFiles, paths_.publicFolder, threadNumber_,
                              settings_.verboseSmime, IsSignatureTrustedStatus(status));
    }
    deleteList_.AppendAll(certFiles);
  }
  if (!remove_) {
    return false;
  }
  // A detached signature is dropped whatever its status, as the content can be read without it.
  // Nothing new comes to light, so the run ends here.
  if (!enclosed) {
    working_.DropSmimeParts();
    removed_ = true;
    if (settings_.verboseSmime) {
      Log(kRowSmimeSignatureRemoved);
    }
    return false;
  }
  if (!valid || contentPath.IsEmpty()) {
    return false; // an invalid enclosing signature stays
  }
  if (!Reparse(contentPath)) {
    failed_ = true;
    return false;
  }
  removed_ = true;
  if (settings_.verboseSmime) {
    Log(kRowSmimeSignatureRemoved);
  }
  return true;
}

// Example: a TNEF part holds an opaque signed message and removal is on. Cycle 0 unwraps the part,
// finds the signed flag, verifies the signature and parses its content; if that has neither flag,
// the loop ends. With a further signed layer inside, cycle 1 starts from the content file.
void VerificationRun::Run() {
  working_.CopyBodyFrom(state_.message);
  signatureFile_ = entry_.messagePath;
  // Each layer is a new file read whole: the cycles are capped so that nesting stays linear.
  for (uint32_t cycle = 0; cycle < kMaxSmimeCycles; ++cycle) {
    if ((working_.flags & kMessageSmimeInTnef) != 0) {
      if (!UnwrapTnef()) {
        failed_ = true;
        break;
      }
      // The re-parse replaced the flags, so they are read anew: the unwrapped message may be
      // signed, wrapped again or plain.
      if ((working_.flags & kMessageSmimeSigned) == 0) {
        if ((working_.flags & kMessageSmimeInTnef) != 0) {
          continue; // wrapped once more
        }
        break;
      }
    }
    if ((working_.flags & kMessageSmimeSigned) == 0 || !CheckSignature()) {
      break;
    }
    if ((working_.flags & (kMessageSmimeSigned | kMessageSmimeInTnef)) == 0) {
      break;
    }
  }
  // All or nothing: if a second layer fails after a first signature came off, the message keeps
  // its original bodies and smimeChanged is not set by this run.
  if (!failed_) {
    state_.message.CopyBodyFrom(working_);
    if (removed_) {
      state_.smimeChanged = true;
    }
  }
  DeleteListedFiles(deleteList_);
}

// The checks of one chosen certificate file, adding the violation bits the policy asks for.
// True when the certificate is valid (its key, for signing, is tested by the caller).
bool CheckChosenCertificate(const SharedString& path, const SharedString& address,
                            const SmimePaths& paths, const OutboundSmimeSettings& settings,
                            uint32_t threadNumber, int32_t policyBits, int32_t& violations) {
  CertCheckFlags flags = 0;
  const CertStatus status =
      CheckCertificateFile(path, paths.caFile, paths.cacheFolder, settings.proxy, threadNumber,
                           OutboundCertCheckOptions(policyBits, settings.verboseHttp), flags);
  if (IsCertValidStatus(status)) {
    // A certificate whose addresses cannot be read counts as a mismatch. The result is still true
    // then, so a caller must test violations as well before it uses the certificate.
    if ((policyBits & kOutboundSmimeEmailMatch) != 0) {
      StringArray addresses;
      if (!ReadCertificateEmails(path, addresses) ||
          !SenderMatchesCertAddresses(address, addresses)) {
        violations |= kOutboundSmimeEmailMatch;
      }
    }
    return true;
  }
  if (settings.verboseSmime) {
    LogSmimeLine(threadNumber, CertStatusText(status) + " (" + CertFlagsText(flags) + ")");
  }
  // A defect the policy does not ask about leaves no bit, but the false result still keeps the
  // certificate from being used. Example: policy bits 0x12 (signed, not expired) and an expired
  // signing certificate give 0x10 here, and the caller adds 0x2 because nothing signs.
  if ((policyBits & kOutboundSmimeValidCert) != 0 && (flags & kCertFlagInvalid) != 0) {
    violations |= kOutboundSmimeValidCert;
  }
  if ((policyBits & kOutboundSmimeNotExpired) != 0 && (flags & kCertFlagOutsideValidity) != 0) {
    violations |= kOutboundSmimeNotExpired;
  }
  if ((policyBits & kOutboundSmimeNotRevoked) != 0 && (flags & kCertFlagRevoked) != 0) {
    violations |= kOutboundSmimeNotRevoked;
  }
  return false;
}

} // namespace

OutboundSmimeSettings OutboundSmimeSettings::FromConfig(const ConfigStore& config) {
  using namespace keyid;
  OutboundSmimeSettings settings;
  settings.verbose = SwitchOn(config, keyname::Verbose);
  // The detail lines need both switches, while verboseHttp does not depend on "Verbose".
  settings.verboseSmime = settings.verbose && SwitchOn(config, VerboseSMIME);
  settings.verboseHttp = SwitchOn(config, VerboseHTTP);
  settings.verify = SwitchOn(config, OutboundVerifySMIMESign);
  settings.remove = SwitchOn(config, OutboundRemoveSMIMESign);
  settings.writeDbCert = SwitchOn(config, OutboundSMIMESignWriteDBCert);
  settings.verifyCrl = SwitchOn(config, OutboundSMIMEVerifyCRL);
  settings.signPreSign = SwitchOn(config, OutboundSMIMESignPreSign);
  settings.signPreCrypt = SwitchOn(config, OutboundSMIMESignPreCrypt);
  settings.cryptPreCrypt = SwitchOn(config, OutboundSMIMECryptPreCrypt);
  settings.cryptPreSign = SwitchOn(config, OutboundSMIMECryptPreSign);
  settings.proxy = config.GetTextById(HTTPProxy);
  settings.signHeader = config.GetTextById(OutboundSMIMESignHdr);
  settings.cryptHeader = config.GetTextById(OutboundSMIMECryptHdr);
  return settings;
}

// Example: writeDbCert and writeContent without verifyCrl give 0x2 | 0x300 | 0x800 = 0xb02. The
// HTTP log option is added only along with the revocation check.
uint32_t OutboundSmimeVerifyOptions(const OutboundSmimeSettings& settings, bool writeContent) {
  uint32_t options = kSmimeTrustCheck;
  if (settings.writeDbCert) {
    options |= kSmimeAcceptRevoked | kSmimeNoSenderMatch;
  }
  if (writeContent) {
    options |= kSmimeWriteContent;
  }
  if (settings.verifyCrl) {
    options |= kSmimeRevocation;
    if (settings.verboseHttp) {
      options |= kSmimeVerboseHttp;
    }
  }
  return options;
}

// The accept options are the reverse of the policy bits: what the policy does not demand is
// tolerated. Example: bits 0 give 0x1 | 0x20 | 0x40 | 0x100 | 0x200 = 0x361, and
// kOutboundSmimeNotRevoked alone gives 0x7 | 0x20 | 0x40 | 0x200 = 0x267.
uint32_t OutboundCertCheckOptions(int32_t policyBits, bool verboseHttp) {
  const bool notRevoked = (policyBits & kOutboundSmimeNotRevoked) != 0;
  uint32_t options =
      notRevoked ? kCertCheckVerify | kCertCheckNeedTrust | kCertCheckRevocation : kCertCheckVerify;
  if (verboseHttp) {
    options |= kCertCheckVerboseHttp;
  }
  options |= kCertCheckSelfSignedUntrusted;
  if ((policyBits & kOutboundSmimeNotExpired) == 0) {
    options |= kCertCheckAcceptExpired;
  }
  if (!notRevoked) {
    options |= kCertCheckAcceptRevoked;
  }
  if ((policyBits & kOutboundSmimeEmailMatch) == 0) {
    options |= kCertCheckAnyAddress;
  }
  return options;
}

void OutboundSmimePermissions(uint32_t messageFlags, bool assemblyAllowed,
                              const OutboundSmimeSettings& settings, bool& signOut,
                              bool& encryptOut) {
  const bool isSigned = (messageFlags & kSignedFlags) != 0;
  const bool isEncrypted = (messageFlags & kEncryptedFlags) != 0;
  bool sign = assemblyAllowed;
  if (isSigned) {
    sign = settings.signPreSign;
  }
  // For a message both signed and encrypted the two switches must agree: this one is consulted
  // only when signPreSign already allowed it. The encryption branch below works the same way.
  if (sign && isEncrypted) {
    sign = settings.signPreCrypt;
  }
  bool encrypt = assemblyAllowed;
  if (isEncrypted) {
    encrypt = settings.cryptPreCrypt;
  }
  if (encrypt && isSigned) {
    encrypt = settings.cryptPreSign;
  }
  // The switches above replaced the starting value, so assemblyAllowed has to be applied again.
  // Example: a signed message with signPreSign off and cryptPreSign on may be encrypted but not
  // signed.
  signOut = assemblyAllowed && sign;
  encryptOut = assemblyAllowed && encrypt;
}

// Example: 0x12 gives two texts, those of the bits 0x2 and 0x10.
StringArray OutboundSmimeViolationTexts(int32_t violations) {
  StringArray texts;
  for (size_t bit = 0; bit < std::size(kViolationRows); ++bit) {
    if ((violations & (1 << bit)) != 0) {
      texts.Append(GetLocalizedText(*kViolationRows[bit]));
    }
  }
  return texts;
}

void VerifyOutboundSmime(const GatewayServer& gateway, const ConfigStore& config,
                         const SpoolMessage& entry, uint32_t threadNumber,
                         OutboundMessageState& state) {
  using namespace keyname;
  if ((state.message.flags & (kMessageSmimeSigned | kMessageSmimeInTnef)) == 0) {
    return;
  }
  const OutboundSmimeSettings settings = OutboundSmimeSettings::FromConfig(config);
  const bool verify =
      settings.verify &&
      !IsExcludedByKeys(config, entry, OutboundExclVerifySMIMESignIP,
                        OutboundExclVerifySMIMESignHost, OutboundExclVerifySMIMESignFromAddress,
                        OutboundExclVerifySMIMESignToAddress);
  // Removal has its own exclusion lists. When it holds and verification does not, the signature is
  // verified all the same, because CheckSignature needs the status and the content.
  const bool remove =
      settings.remove && !IsExcludedByKeys(config, entry, OutboundExclBlockRemoveSMIMESignIP,
                                           OutboundExclBlockRemoveSMIMESignHost,
                                           OutboundExclBlockRemoveSMIMESignFromAddress,
                                           OutboundExclBlockRemoveSMIMESignToAddress);
  if (!verify && !remove) {
    return;
  }
  VerificationRun run(gateway, settings, entry, threadNumber, remove, state);
  run.Run();
}

void ChooseOutboundSmime(const GatewayServer& gateway, const ConfigStore& config,
                         const SpoolMessage& entry, uint32_t threadNumber,
                         OutboundMessageState& state) {
  const OutboundSmimeSettings settings = OutboundSmimeSettings::FromConfig(config);
  const OutboundSelectionSettings selection = OutboundSelectionSettings::FromConfig(config);
  const SmimePaths& paths = gateway.smimePaths;
  const SmimeRules& signRules = gateway.outboundSmimeSign;
  const SmimeRules& cryptRules = gateway.outboundSmimeCrypt;
  const SmimeRules& policyRules = gateway.outboundSmimePolicy;
  bool sign = false;
  bool encrypt = false;
  OutboundSmimePermissions(state.message.flags, state.assemblyAllowed, settings, sign, encrypt);
  const bool hasSignRules = signRules.senderPatterns.Count() != 0;
  const bool hasCryptRules = cryptRules.senderPatterns.Count() != 0;

  // The policy: the action field 5, the policy bits field 6 (as the configuration keeps them).
  int32_t bits = 0;
  int32_t action = kOutboundSmimeNoPolicyAction;
  // Without signing or encryption rules the policy is not consulted: bits stay 0 and no violation
  // can arise, since each violation is masked with these bits.
  if ((hasSignRules || hasCryptRules) && policyRules.senderPatterns.Count() != 0) {
    static_cast<void>(SelectSmimePolicy(entry, policyRules.senderPatterns,
                                        policyRules.recipientPatterns, policyRules.numbers6,
                                        policyRules.numbers5, bits, action));
  }
  state.smimePolicyBits = bits;
  state.smimePolicyAction = action;
  int32_t violations = 0;
  // The From address is what the recipients see; without one, the envelope sender.
  const SharedString& sender =
      state.fromAddress.IsBlank() ? entry.sender.address : state.fromAddress;

  const bool personal = state.learning.personal;
  SharedString path;
  bool signs = false;
  if (hasSignRules && sign && personal &&
      SelectSmimeCertificate(SmimeCertPurpose::Signing, entry, state.message,
                             signRules.senderPatterns, signRules.recipientPatterns, signRules.texts,
                             settings.signHeader, paths.publicFolder, selection, threadNumber,
                             path)) {
    if (settings.verboseSmime) {
      LogSmimeLine(threadNumber, GetLocalizedText(kRowSmimeSignUsing) + path);
    }
    const bool valid =
        CheckChosenCertificate(path, sender, paths, settings, threadNumber, bits, violations);
    // Tested even when the certificate failed, so that one pass collects the violations of both. A
    // file without a usable key pair cannot sign, which breaks the valid-certificate and the
    // signed demands at once.
    const CertStatus key = CheckKeyFile(path);
    if (!IsKeyPairStatus(key)) {
      if (settings.verboseSmime) {
        LogSmimeLine(threadNumber, CertStatusText(key));
      }
      violations |= bits & (kOutboundSmimeValidCert | kOutboundSmimeSigned);
    } else if (valid && violations == 0) {
      state.signerCertificate = path;
      state.message.signerPemPath = path;
      state.smimeChanged = true;
      signs = true;
    }
  }
  // Set whenever no signer certificate was named, whether for want of a rule, a permission or a
  // passed check.
  if (!signs) {
    violations |= bits & kOutboundSmimeSigned;
  }

  bool encrypted = false;
  path = SharedString();
  if (hasCryptRules && encrypt && personal &&
      SelectSmimeCertificate(SmimeCertPurpose::Encryption, entry, state.message,
                             cryptRules.senderPatterns, cryptRules.recipientPatterns,
                             cryptRules.texts, settings.cryptHeader, paths.publicFolder, selection,
                             threadNumber, path)) {
    if (settings.verboseSmime) {
      LogSmimeLine(threadNumber, GetLocalizedText(kRowSmimeEncryptUsing) + path);
    }
    // The certificate was chosen for the first envelope recipient: it must name that address.
    EnvelopeRecipient first;
    static_cast<void>(entry.recipients.GetAt(1, first));
    const bool valid = CheckChosenCertificate(path, first.address, paths, settings, threadNumber,
                                              bits, violations);
    // violations still holds what signing left behind, so an unmet signing demand also keeps the
    // encryption certificate from being named.
    if (valid && violations == 0) {
      state.recipientCertificate = path;
      state.message.recipientCertPath = path;
      state.smimeChanged = true;
      encrypted = true;
    }
  }
  if (!encrypted) {
    violations |= bits & kOutboundSmimeEncrypted;
  }
  // The worker turns a non-zero value into the S/MIME hit with the policy's action.
  state.smimeViolations = violations;
}

} // namespace brask
