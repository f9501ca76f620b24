// The S/MIME step of the inbound pipeline: S/MIME carried in a TNEF part is unwrapped, signatures
// are verified or removed and encrypted messages decrypted or test-decrypted, following the three
// rule tables (signature, decryption with its key file, policy), and policy violations are
// recorded in the message state. Signer certificates of valid signatures may be kept in the
// public certificate folder for later encryption to the correspondent.
//
// Every file the step writes (signed and decrypted contents, signer certificates) goes on the
// state's delete list; the parsers of the re-parsed contents (and with them their part files)
// live in the state. A failed re-parse, an invalid opaque signature or a decryption that no key
// achieved leaves the received content in place.
//
// Runs on the worker thread of the message; the rule lists lock themselves, the certificate
// layer uses objects of its own.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/smime_paths.h"
#include "mailformat/spool_message.h"
#include "pipeline/inbound_message_state.h"

#include <cstdint>

namespace brask {

class ConfigStore;

// Violation bits of InboundMessageState::smimeViolations.
inline constexpr int32_t kSmimeViolationDecryption = 1;   // no key decrypted the message
inline constexpr int32_t kSmimeViolationBadSignature = 2; // the signature is not valid
inline constexpr int32_t kSmimeViolationUntrusted = 4;    // valid, certificate not fully trusted

// Policy flags of an "InboundSMIMEPolicy" rule.
inline constexpr int32_t kSmimePolicyDecryption = 0x1;
inline constexpr int32_t kSmimePolicyBadSignature = 0x2;
inline constexpr int32_t kSmimePolicyUntrusted = 0x4;
inline constexpr int32_t kSmimePolicyAcceptRevoked = 0x8;
inline constexpr int32_t kSmimePolicySelfSignedBad = 0x10;
inline constexpr int32_t kSmimePolicyExpiredBad = 0x20;
inline constexpr int32_t kSmimePolicyRevocation = 0x40;

// Most TNEF, signature and decryption cycles one message may take: every layer of S/MIME is a
// new file to read whole, so a message nesting layer after layer would cost time quadratic in
// its size.
inline constexpr uint32_t kMaxSmimeCycles = 16;

// One rule table as the gateway keeps it: the entries split at ':' into parallel lists.
struct SmimeRuleTable {
  const StringArray& senderPatterns;    // field 1
  const StringArray& recipientPatterns; // field 2
  const StringArray& names;             // field 3 (the key file name of the decryption rules)
  const IntArray& flags;                // field 4
  const IntArray& actions;              // field 5 (the policy rules' action code)
};

// The settings the step reads, taken from the store once per message.
struct InboundSmimeSettings {
  bool verbose = false;          // "Verbose"
  bool verboseSmime = false;     // "Verbose" and "VerboseSMIME": "SMIME: " lines
  bool verboseSmimeCert = false; // "VerboseSMIMECert": "Cert-Sign: " lines of the key search
  bool verboseHttp = false;      // "VerboseHTTP": the revocation-list downloads
  bool verifyCrl = false;        // "InboundSMIMEVerifyCRL"
  bool writeDbCert = true;       // "InboundSMIMESignWriteDBCert"
  bool useAltKeys = true;        // "InboundSMIMEUseAltPrivCert"
  SharedString proxy;            // "HTTPProxy"

  // The values of the keys in config. Any thread.
  static InboundSmimeSettings FromConfig(const ConfigStore& config);
};

// What the step works on besides the message state.
struct InboundSmimeInput {
  const ConfigStore& config; // the exclusion lists
  const SpoolMessage& entry;
  SmimeRuleTable sign;
  SmimeRuleTable crypt;
  SmimeRuleTable policy;
  const SmimePaths& paths;
  const InboundSmimeSettings& settings;
  uint32_t threadNumber;
};

// Appends the alternative key files of keyPath: the files of the folder "ALT" beside the key
// whose names begin with the key's name and end with its extension ("bob@x.pem" ->
// "ALT/bob@x*.pem"), in the order the folder listing gives them. Nothing when the folder does not
// exist.
void FindAlternateKeyFiles(const SharedString& keyPath, StringArray& filesOut);

// Chooses the decryption rule of the message (SelectRuleForMessage on the envelope sender and
// recipients) and its key file: field 3 is a file name in keyFolder, a full path, or a name
// beginning with '*' that stands for keyFolder + the first recipient's address + ".pem". That
// address comes from the envelope; one that IsStorableCertificateAddress refuses (a '/', a
// control character, not a plain address) names no file and the path stays empty. A key file
// that does not exist ends the search with success but without alternatives; otherwise, with
// useAltKeys, FindAlternateKeyFiles. Returns true with the path, the alternatives and the rule's
// flags when a rule with a key name and flags applies. "Cert-Sign: " lines with
// verboseSmimeCert.
bool SelectDecryptionKey(const SpoolMessage& entry, const SmimeRuleTable& crypt,
                         const SharedString& keyFolder, const InboundSmimeSettings& settings,
                         uint32_t threadNumber, SharedString& keyPathOut,
                         StringArray& alternativesOut, int32_t& flagsOut);

// The options word of the signature check for the policy flags (kSmimeTrustCheck and
// kSmimeNoSenderMatch always; revocation checks with verifyCrl or policy 0x40, ...).
uint32_t SmimeVerifyOptions(const InboundSmimeSettings& settings, int32_t policyFlags,
                            bool writeContent);

// The S/MIME step for a message that is S/MIME signed, encrypted or carries S/MIME in TNEF
// (nothing otherwise). Fills the statuses, policy flags and action, violation bits, the
// content-replaced flag, the extra message files and the delete list; a message whose content
// was replaced takes the body of the last working message. parseOptions are the options of the
// first parse (the re-parses leave out the whole-message copy).
void RunInboundSmimeStep(const InboundSmimeInput& input, uint64_t parseOptions,
                         InboundMessageState& state);

// The S/MIME policy check of the second check phase: reason 29 when a violation bit is set and
// the common gate passes (its lists leave the tag "smime"). The action is the policy's own.
void CheckSmimePolicy(const ConfigStore& config, const SpoolMessage& entry,
                      InboundMessageState& state);

} // namespace brask
