// The S/MIME steps of the outbound pipeline.
//
// Before the checks: signatures that mail from the internal server already carries (also inside
// a TNEF part) are verified and, when asked, removed; the certificates of valid signatures are
// kept in the public certificate folder for later encryption to the signer. Inside the checks:
// whether the gateway signs and encrypts the message itself, the certificates for that, their
// checks and the outbound S/MIME policy, whose violations become the S/MIME reason. Signing and
// encryption themselves happen when the message is written: this step only names the chosen
// files in the message record.
//
// Every temporary file of the verification (signed contents, signer certificates) is deleted
// before the step returns; the parsers of re-parsed contents (and with them their part files)
// live in the message state. An inner message that fails to parse, or an invalid signature that
// encloses its content, leaves the message as parsed.
//
// Runs on the worker thread of the message; the rule tables lock themselves, the certificate
// layer uses objects of its own.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"
#include "mailformat/spool_message.h"
#include "pipeline/outbound_worker.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class GatewayServer;

// Bits of an outbound policy rule (what the message must satisfy) and, with the same values, of
// OutboundMessageState::smimeViolations (what it does not).
inline constexpr int32_t kOutboundSmimeEncrypted = 0x1;     // the message must be encrypted
inline constexpr int32_t kOutboundSmimeSigned = 0x2;        // the message must be signed
inline constexpr int32_t kOutboundSmimeValidCert = 0x4;     // certificates must be valid
inline constexpr int32_t kOutboundSmimeEmailMatch = 0x8;    // the certificate names the address
inline constexpr int32_t kOutboundSmimeNotExpired = 0x10;   // certificates must not be expired
inline constexpr int32_t kOutboundSmimeNotRevoked = 0x20;   // certificates must not be revoked
inline constexpr int32_t kOutboundSmimeNoPolicyAction = 99; // the action without a policy rule

// The settings the two steps read, taken from the store once per message.
struct OutboundSmimeSettings {
  bool verbose = false;       // "Verbose"
  bool verboseSmime = false;  // "Verbose" and "VerboseSMIME": the "SMIME: " detail lines
  bool verboseHttp = false;   // "VerboseHTTP"
  bool verify = false;        // "OutboundVerifySMIMESign"
  bool remove = false;        // "OutboundRemoveSMIMESign"
  bool writeDbCert = true;    // "OutboundSMIMESignWriteDBCert"
  bool verifyCrl = false;     // "OutboundSMIMEVerifyCRL"
  bool signPreSign = false;   // "OutboundSMIMESignPreSign"
  bool signPreCrypt = false;  // "OutboundSMIMESignPreCrypt"
  bool cryptPreCrypt = false; // "OutboundSMIMECryptPreCrypt"
  bool cryptPreSign = true;   // "OutboundSMIMECryptPreSign"
  SharedString proxy;         // "HTTPProxy"
  SharedString signHeader;    // "OutboundSMIMESignHdr"
  SharedString cryptHeader;   // "OutboundSMIMECryptHdr"

  // The values of the keys in config. Any thread.
  static OutboundSmimeSettings FromConfig(const ConfigStore& config);
};

// The options of the signature verification: 0x300 (the signer certificates handed out, the
// sender need not match) with writeDbCert, 0x800 (the signed content into a file) with
// writeContent, always 0x2 (the trust check), 0x4 (revocation) with verifyCrl and then 0x2000
// with verboseHttp.
uint32_t OutboundSmimeVerifyOptions(const OutboundSmimeSettings& settings, bool writeContent);

// The options of the certificate checks for the policy bits: 7 (verify, trust, revocation) with
// kOutboundSmimeNotRevoked, else 1; 0x2000 with verboseHttp; always 0x20 (self-signed is only
// untrusted); 0x40 (expired accepted) without kOutboundSmimeNotExpired; 0x100 (revoked accepted)
// without kOutboundSmimeNotRevoked; 0x200 without kOutboundSmimeEmailMatch.
uint32_t OutboundCertCheckOptions(int32_t policyBits, bool verboseHttp);

// Whether the gateway may sign and encrypt a message with these flags: both only when the
// message may be reassembled; an S/MIME or PGP signed message is signed again only with
// signPreSign, an encrypted one only with signPreCrypt; an encrypted message is encrypted again
// only with cryptPreCrypt, a signed one only with cryptPreSign.
void OutboundSmimePermissions(uint32_t messageFlags, bool assemblyAllowed,
                              const OutboundSmimeSettings& settings, bool& signOut,
                              bool& encryptOut);

// The texts of the violation bits, in bit order, in the current language ("unable to encrypt the
// message", "message has an invalid signature", ...).
StringArray OutboundSmimeViolationTexts(int32_t violations);

// The verification and removal step, before the checks. Runs when the message is S/MIME signed
// or carries S/MIME in a TNEF part, and "OutboundVerifySMIMESign" or "OutboundRemoveSMIMESign"
// holds for it (each with its four exclusion lists). Logs one "SMIME: " line with the status of
// every verified signature (always), stores the signer certificates of valid signatures for the
// envelope sender (with "OutboundSMIMESignWriteDBCert"), removes a detached signature or a valid
// enclosing one, and then gives the message the bodies, parts and flags it found (unless an
// inner parse failed). A removed signature sets smimeChanged. Fills smimeSignatureStatus.
void VerifyOutboundSmime(const GatewayServer& gateway, const ConfigStore& config,
                         const SpoolMessage& entry, uint32_t threadNumber,
                         OutboundMessageState& state);

// The signing, encryption and policy step of the outbound checks. Reads assemblyAllowed,
// learning.personal, fromAddress and the message flags; sets smimePolicyBits, smimePolicyAction
// (kOutboundSmimeNoPolicyAction without a policy rule) and smimeViolations, and for a
// certificate that passed its checks signerCertificate or recipientCertificate (also as the
// message record's signerPemPath and recipientCertPath) and smimeChanged. A non-zero
// smimeViolations is the S/MIME reason of the checks, with smimePolicyAction.
void ChooseOutboundSmime(const GatewayServer& gateway, const ConfigStore& config,
                         const SpoolMessage& entry, uint32_t threadNumber,
                         OutboundMessageState& state);

} // namespace brask
