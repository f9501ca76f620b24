// The certificate layer's status vocabulary: the 32-bit status word of every certificate
// operation (CertStatus), the word of findings that chain, revocation and DANE checks fill
// (CertCheckFlags), the predicates callers test a status with, the way an error of the TLS
// library's error queue becomes a status word, and the three localized texts of a status.
//
// A status word is laid out like the packed error codes of the older TLS library: bits 24-31
// library, bits 12-23 function, bits 0-11 reason. The layer's own codes have library 128 and
// function 128. OpenSSL 3 packs its errors differently (no function codes, system errors flagged
// in the top bit), so an error taken off the queue is re-packed into this layout with the function
// number that the layer knows for the failing call.
//
// Everything here works on the caller's values, the constant text rows and (for the queue) the
// calling thread's own error queue: all of it may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

using CertStatus = uint32_t;
using CertCheckFlags = uint32_t;

// Libraries and functions of a status word.
inline constexpr uint32_t kCertLibrarySystem = 2; // reason = the system error number
inline constexpr uint32_t kCertLibraryX509 = 11;
inline constexpr uint32_t kCertLibraryPkcs7 = 33;
inline constexpr uint32_t kCertLibraryOwn = 128; // the layer's own codes (the user library)
inline constexpr uint32_t kCertFunctionNone = 0;
inline constexpr uint32_t kCertFunctionFileOpen = 1;          // opening a file
inline constexpr uint32_t kCertFunctionPrivateKeyCheck = 128; // a key against its certificate
inline constexpr uint32_t kCertFunctionOwn = 128;

// Own reasons.
inline constexpr uint32_t kCertNotChecked = 100;
inline constexpr uint32_t kCertNoAnswer = 101;
inline constexpr uint32_t kCertMissingFile = 102;
inline constexpr uint32_t kCertSignatureTrusted = 110;
inline constexpr uint32_t kCertSignatureNotTrusted = 111;
inline constexpr uint32_t kCertSignatureValid = 112;
inline constexpr uint32_t kCertBadSignature = 113;
inline constexpr uint32_t kCertSignatureInvalidCert = 114;
inline constexpr uint32_t kCertDecrypted = 120;
inline constexpr uint32_t kCertWrongRecipient = 121;
inline constexpr uint32_t kCertValidTrusted = 130;
inline constexpr uint32_t kCertValidNotTrusted = 131;
inline constexpr uint32_t kCertValid = 132;
inline constexpr uint32_t kCertDaneMatch = 134;
inline constexpr uint32_t kCertDaneTrusted = 135;
inline constexpr uint32_t kCertInvalid = 136;
inline constexpr uint32_t kCertOcspGood = 150;
inline constexpr uint32_t kCertOcspRevoked = 151;
inline constexpr uint32_t kCertOcspDownloadError = 152;
inline constexpr uint32_t kCertOcspExpired = 153;
inline constexpr uint32_t kCertOcspStatusError = 154;
inline constexpr uint32_t kCertOcspNonceError = 155;
inline constexpr uint32_t kCertOcspNone = 156;
inline constexpr uint32_t kCertCrlGood = 160;
inline constexpr uint32_t kCertCrlRevoked = 161;
inline constexpr uint32_t kCertCrlExpired = 162;
inline constexpr uint32_t kCertCrlDownloadError = 163;
inline constexpr uint32_t kCertCrlNone = 164;
inline constexpr uint32_t kCertKeyPair = 170;

// Bits of CertCheckFlags.
inline constexpr CertCheckFlags kCertFlagInvalid = 0x1;
inline constexpr CertCheckFlags kCertFlagNotTrusted = 0x2;
inline constexpr CertCheckFlags kCertFlagOutsideValidity = 0x4;
inline constexpr CertCheckFlags kCertFlagInvalidPurpose = 0x8;
inline constexpr CertCheckFlags kCertFlagRevoked = 0x10;
inline constexpr CertCheckFlags kCertFlagSelfSigned = 0x20;
inline constexpr CertCheckFlags kCertFlagOtherLeafError = 0x40;
inline constexpr CertCheckFlags kCertFlagLeafUntrusted = 0x80;
inline constexpr CertCheckFlags kCertFlagCrlProblem = 0x100;
inline constexpr CertCheckFlags kCertFlagNoCrl = 0x200;
inline constexpr CertCheckFlags kCertFlagOcspProblem = 0x400;
inline constexpr CertCheckFlags kCertFlagNoOcsp = 0x800;
inline constexpr CertCheckFlags kCertFlagMemoryError = 0x1000;
inline constexpr CertCheckFlags kCertFlagDaneMismatch = 0x2000;
inline constexpr CertCheckFlags kCertFlagNoDane = 0x4000;
inline constexpr CertCheckFlags kCertFlagDaneTypeUnsupported = 0x8000;
inline constexpr CertCheckFlags kCertFlagDaneIssuerMismatch = 0x10000;
inline constexpr CertCheckFlags kCertFlagDaneDnssecFailed = 0x20000;
inline constexpr CertCheckFlags kCertFlagEv = 0x80000;
inline constexpr CertCheckFlags kCertFlagCrlChecked = 0x100000;
inline constexpr CertCheckFlags kCertFlagOcspChecked = 0x200000;
inline constexpr CertCheckFlags kCertFlagDaneVerified = 0x400000;
inline constexpr CertCheckFlags kCertFlagSignatureVerified = 0x40000000;
inline constexpr CertCheckFlags kCertFlagSignatureFailed = 0x80000000;

// The layer's own status of a reason; only the low 12 bits of the reason are kept.
constexpr CertStatus MakeCertStatus(uint32_t reason) {
  return 0x80080000u | (reason & 0xFFFu);
}

// The fields of a status word.
constexpr uint32_t CertStatusLibrary(CertStatus status) {
  return status >> 24;
}

constexpr uint32_t CertStatusFunction(CertStatus status) {
  return (status >> 12) & 0xFFFu;
}

constexpr uint32_t CertStatusReason(CertStatus status) {
  return status & 0xFFFu;
}

// A status word of library, function and reason (each cut to its field).
constexpr CertStatus PackCertStatus(uint32_t library, uint32_t function, uint32_t reason) {
  return ((library & 0xFFu) << 24) | ((function & 0xFFFu) << 12) | (reason & 0xFFFu);
}

// True for any own code (top byte 0x80, function field 0x080).
bool IsCertStatus(CertStatus status);
// True for an own code of that reason.
bool IsCertStatusReason(CertStatus status, uint32_t reason);
// True for a library error of the PKCS #7 library (33) with that reason, whatever the function.
bool IsPkcs7Reason(CertStatus status, uint32_t reason);
// Own codes only: reasons 110, 111, 112.
bool IsSignatureValidStatus(CertStatus status);
// Reason 110.
bool IsSignatureTrustedStatus(CertStatus status);
// Reason 120.
bool IsDecryptedStatus(CertStatus status);
// Reason 170.
bool IsKeyPairStatus(CertStatus status);
// Reasons 130, 131, 132, 134, 135.
bool IsCertValidStatus(CertStatus status);
// Reasons 130, 135.
bool IsCertTrustedStatus(CertStatus status);
// Reasons 150, 151.
bool IsOcspCheckedStatus(CertStatus status);
// Reasons 160, 161.
bool IsCrlCheckedStatus(CertStatus status);

// ---- The library's error queue (the calling thread's own) ---------------------------------------

// Re-packs an OpenSSL 3 error code into a status word: library and reason from the code, the
// function given by the caller (kCertFunctionFileOpen, kCertFunctionPrivateKeyCheck, else
// kCertFunctionNone). A system error becomes library 2 with the error number as reason; the
// layer's own library (128) always gets function 128, so its errors read as own codes. 0 stays 0.
CertStatus CertStatusFromLibraryError(unsigned long error, uint32_t function);
// Takes the oldest error off the calling thread's queue and re-packs it; 0 when the queue is
// empty. With kCertFunctionNone, a system error that the library queued for a failed file open
// gets function 1 (so a missing CA file reads "Unable to open file").
CertStatus TakeCertError(uint32_t function = kCertFunctionNone);
// Puts the layer's missing-file error (library 128, reason 102, source name "radirir") into the
// calling thread's queue, so that TakeCertError gives the own code of reason 102.
void QueueMissingFileError();
// Empties the calling thread's queue.
void ClearCertErrors();

// ---- Texts --------------------------------------------------------------------------------------

// The localized line of a status: the text of an own reason, the private-key check texts of
// library 11 function 128, "Unable to open file" for 2-1-2, else "Unknown Error (L-F-R)" with
// library, function and reason in decimal. Never fails.
SharedString CertStatusText(CertStatus status);
// The localized findings of a check-flag word joined by "," (no spaces), in a fixed order; empty
// when no listed bit is set.
SharedString CertFlagsText(CertCheckFlags flags);
// The short localized word of an S/MIME result for the status header fields of inbound mail
// ("unknown" for anything but the reasons 102, 110 to 114, 120 and 121).
SharedString SmimeHeaderStatusText(CertStatus status);

} // namespace brask
