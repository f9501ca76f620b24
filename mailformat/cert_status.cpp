// Status words of the certificate layer: predicates, the re-packing of the library's errors and
// the localized texts.
#include "mailformat/cert_status.h"

#include "foundation/message_text.h"

#include <openssl/err.h>

#include <string_view>

namespace brask {

namespace {

#include "mailformat/cert_status_rows.inc"

// Pairs a bare reason number with a text. The number means nothing without its library and
// function: 114 is a signature with an invalid certificate in kReasonRows but a private-key check
// result in kPrivateKeyRows, so callers pick the table by those two fields first.
struct ReasonRow {
  uint32_t reason;
  const MessageRow* row;
};

// Own reasons with a line of their own; the others (100, 101, 170, unused numbers) take the
// fallback.
constexpr ReasonRow kReasonRows[] = {
    {kCertMissingFile, &kRowMissingFile},
    {kCertSignatureTrusted, &kRowSignatureTrusted},
    {kCertSignatureNotTrusted, &kRowSignatureNotTrusted},
    {kCertSignatureValid, &kRowSignatureValidCert},
    {kCertBadSignature, &kRowBadSignature},
    {kCertSignatureInvalidCert, &kRowSignatureInvalidCert},
    {kCertDecrypted, &kRowDecrypted},
    {kCertWrongRecipient, &kRowWrongCertificate},
    {kCertValidTrusted, &kRowCertTrusted},
    {kCertValidNotTrusted, &kRowCertNotTrusted},
    {kCertValid, &kRowCertValid},
    {kCertDaneMatch, &kRowCertValid},
    {kCertDaneTrusted, &kRowCertTrusted},
    {kCertInvalid, &kRowCertInvalid},
    {kCertOcspGood, &kRowRevocationGood},
    {kCertOcspRevoked, &kRowRevoked},
    {kCertOcspDownloadError, &kRowOcspDownloadError},
    {kCertOcspExpired, &kRowOcspExpired},
    {kCertOcspStatusError, &kRowOcspStatusError},
    {kCertOcspNonceError, &kRowOcspNonceError},
    {kCertOcspNone, &kRowOcspNone},
    {kCertCrlGood, &kRowRevocationGood},
    {kCertCrlRevoked, &kRowRevoked},
    {kCertCrlExpired, &kRowCrlExpired},
    {kCertCrlDownloadError, &kRowCrlDownloadError},
    {kCertCrlNone, &kRowCrlNone},
};

// Reasons of the X.509 library's private-key check.
constexpr ReasonRow kPrivateKeyRows[] = {
    {16, &kRowPrivateKeyEcLib},         {114, &kRowPrivateKeyDhCheck},
    {115, &kRowPrivateKeyTypeMismatch}, {116, &kRowPrivateKeyValuesMismatch},
    {117, &kRowPrivateKeyUnknownType},
};

// One text for one bit. A bit may have several rows, and a bit without a row adds nothing: the
// verdict bits 0x1 and 0x2 have none, so a flag word of 0x3 gives an empty text.
struct FlagRow {
  CertCheckFlags bit;
  const MessageRow* row;
};

// The findings in the order operators read them: what is wrong with the certificate first, then
// what was verified, then what could not be checked. Bit 0x100000 stands twice on purpose (the
// list names a CRL answer as both "verified" and "valid"), and 0x200000 likewise.
constexpr FlagRow kFlagRows[] = {
    {kCertFlagSelfSigned, &kRowFlagSelfSigned},
    {kCertFlagOutsideValidity, &kRowFlagExpired},
    {kCertFlagRevoked, &kRowFlagRevoked},
    {kCertFlagLeafUntrusted, &kRowFlagUntrusted},
    {kCertFlagInvalidPurpose, &kRowFlagInvalidPurpose},
    {kCertFlagOtherLeafError, &kRowFlagUnknown},
    {kCertFlagCrlChecked, &kRowFlagCrlVerified},
    {kCertFlagOcspChecked, &kRowFlagOcspVerified},
    {kCertFlagDaneVerified, &kRowFlagDaneVerified},
    {kCertFlagCrlProblem, &kRowFlagInvalidCrl},
    {kCertFlagOcspProblem, &kRowFlagInvalidOcsp},
    {kCertFlagDaneMismatch, &kRowFlagInvalidDane},
    {kCertFlagNoCrl, &kRowFlagNoCrl},
    {kCertFlagNoOcsp, &kRowFlagNoOcsp},
    {kCertFlagNoDane, &kRowFlagNoDane},
    {kCertFlagDaneTypeUnsupported, &kRowFlagDaneTypeUnsupported},
    {kCertFlagDaneDnssecFailed, &kRowFlagDaneDnssecFailed},
    {kCertFlagDaneIssuerMismatch, &kRowFlagDaneIssuerMismatch},
    {kCertFlagMemoryError, &kRowFlagMemoryError},
    {kCertFlagEv, &kRowFlagEv},
    {kCertFlagCrlChecked, &kRowFlagValidCrl},
    {kCertFlagOcspChecked, &kRowFlagValidOcsp},
};

// A separate table because the header words are coarser than the status lines: a decrypted message
// (120) shares its word with a valid signature (112).
constexpr ReasonRow kHeaderRows[] = {
    {kCertMissingFile, &kRowHeaderMissingFile},
    {kCertSignatureTrusted, &kRowHeaderValidTrusted},
    {kCertSignatureNotTrusted, &kRowHeaderValidNotTrusted},
    {kCertSignatureValid, &kRowHeaderValid},
    {kCertBadSignature, &kRowHeaderInvalid},
    {kCertSignatureInvalidCert, &kRowHeaderSignatureInvalidCert},
    {kCertDecrypted, &kRowHeaderValid},
    {kCertWrongRecipient, &kRowHeaderWrongCertificate},
};

// Linear search where the first match wins. N comes from the array itself, so a table can gain
// rows without a count to maintain. Null means no row, and the caller chooses the fallback.
template <size_t N>
const MessageRow* FindReasonRow(const ReasonRow (&rows)[N], uint32_t reason) {
  for (const ReasonRow& entry : rows) {
    if (entry.reason == reason) {
      return entry.row;
    }
  }
  return nullptr;
}

// Library and function are tested before any reason, since another library's error can carry the
// same number: library 33 with reason 110 must not pass as a trusted signature.
bool IsOwnReasonIn(CertStatus status, std::initializer_list<uint32_t> reasons) {
  if (!IsCertStatus(status)) {
    return false;
  }
  for (uint32_t reason : reasons) {
    if (CertStatusReason(status) == reason) {
      return true;
    }
  }
  return false;
}

// The source name that the layer's own queued errors carry.
constexpr char kLayerName[] = "radirir";

} // namespace

// For example 0x8008006E splits into library 0x80 (128), function 0x080 (128) and reason 0x6E
// (110). The reason is not looked at, so unassigned numbers pass too, while 0 fails.
bool IsCertStatus(CertStatus status) {
  return CertStatusLibrary(status) == kCertLibraryOwn &&
         CertStatusFunction(status) == kCertFunctionOwn;
}

bool IsCertStatusReason(CertStatus status, uint32_t reason) {
  return IsOwnReasonIn(status, {reason});
}

// The function field is no part of the error itself but a number supplied when it was re-packed,
// so it takes no part in the match.
bool IsPkcs7Reason(CertStatus status, uint32_t reason) {
  return CertStatusLibrary(status) == kCertLibraryPkcs7 && CertStatusReason(status) == reason;
}

// A signature that verified but is not trusted (111) passes here; callers that need trust must use
// IsSignatureTrustedStatus.
bool IsSignatureValidStatus(CertStatus status) {
  return IsOwnReasonIn(status,
                       {kCertSignatureTrusted, kCertSignatureNotTrusted, kCertSignatureValid});
}

bool IsSignatureTrustedStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertSignatureTrusted});
}

bool IsDecryptedStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertDecrypted});
}

bool IsKeyPairStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertKeyPair});
}

bool IsCertValidStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertValidTrusted, kCertValidNotTrusted, kCertValid, kCertDaneMatch,
                                kCertDaneTrusted});
}

// A subset of IsCertValidStatus: a plain DANE match (134) is valid there but not trusted here.
bool IsCertTrustedStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertValidTrusted, kCertDaneTrusted});
}

// True means that OCSP gave a definite answer, not a good one: revoked passes as well.
// CheckRevocation relies on this to skip the CRL, and tests for revoked separately.
bool IsOcspCheckedStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertOcspGood, kCertOcspRevoked});
}

bool IsCrlCheckedStatus(CertStatus status) {
  return IsOwnReasonIn(status, {kCertCrlGood, kCertCrlRevoked});
}

// Zero must return early: packed with function 1 it would become 0x00001000, and an empty queue
// would read as an error.
CertStatus CertStatusFromLibraryError(unsigned long error, uint32_t function) {
  if (error == 0) {
    return 0;
  }
  // ERR_GET_LIB gives ERR_LIB_SYS and ERR_GET_REASON the error number for a system error.
  const uint32_t library = static_cast<uint32_t>(ERR_GET_LIB(error));
  // OpenSSL 3 reasons can be wider than the 12-bit field, for instance with the flag bits of its
  // generic reasons; PackCertStatus cuts those off.
  const uint32_t reason = static_cast<uint32_t>(ERR_GET_REASON(error));
  // Without this, a queued missing-file error taken with function 0 would pack to 0x80000066 and
  // fail IsCertStatus; with it the word is 0x80080066.
  if (library == kCertLibraryOwn) {
    function = kCertFunctionOwn;
  }
  return PackCertStatus(library, function, reason);
}

CertStatus TakeCertError(uint32_t function) {
  const char* data = nullptr;
  int flags = 0;
  // This call also removes the entry from the queue. The text behind data belongs to the queue, so
  // it is examined before any other error call on this thread.
  const unsigned long error = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
  // The library's file open (BIO_new_file) queues the system error with this text; it is a
  // failed file open whichever operation of the library made it.
  constexpr std::string_view kFileOpenData = "calling fopen(";
  // A function number given by the caller is kept; only kCertFunctionNone is refined. The flag
  // tells whether data is text at all. A missing file (error number 2) ends as 0x02001002, the
  // 2-1-2 that CertStatusText looks for.
  if (function == kCertFunctionNone && error != 0 && ERR_SYSTEM_ERROR(error) &&
      (flags & ERR_TXT_STRING) != 0 && data != nullptr &&
      std::string_view(data).substr(0, kFileOpenData.size()) == kFileOpenData) {
    function = kCertFunctionFileOpen;
  }
  return CertStatusFromLibraryError(error, function);
}

void QueueMissingFileError() {
  // ERR_new opens the entry that the next two calls fill in, so it has to come first.
  ERR_new();
  ERR_set_debug(kLayerName, 0, kLayerName);
  ERR_set_error(ERR_LIB_USER, static_cast<int>(kCertMissingFile), nullptr);
}

// TakeCertError returns the oldest entry, so leftovers from earlier calls would be reported as the
// cause of a later failure unless the queue is emptied beforehand.
void ClearCertErrors() {
  ERR_clear_error();
}

SharedString CertStatusText(CertStatus status) {
  const MessageRow* row = nullptr;
  const uint32_t library = CertStatusLibrary(status);
  const uint32_t function = CertStatusFunction(status);
  const uint32_t reason = CertStatusReason(status);
  // Own codes and private-key checks both use function 128, so the library decides between their
  // tables. For file opens only error number 2 has a line; number 13 falls through to "(2-1-13)".
  if (IsCertStatus(status)) {
    row = FindReasonRow(kReasonRows, reason);
  } else if (library == kCertLibraryX509 && function == kCertFunctionPrivateKeyCheck) {
    row = FindReasonRow(kPrivateKeyRows, reason);
  } else if (library == kCertLibrarySystem && function == kCertFunctionFileOpen && reason == 2) {
    row = &kRowUnableToOpenFile;
  }
  if (row != nullptr) {
    return GetLocalizedText(*row);
  }
  // Reached also by own reasons without a row, so 101 ends in "(128-128-101)", and by status 0,
  // which ends in "(0-0-0)". Only the leading words are localized.
  SharedString text = GetLocalizedText(kRowUnknownError);
  text += " (";
  text.AppendDecimalUnsigned(library);
  text.AppendChar('-');
  text.AppendDecimalUnsigned(function);
  text.AppendChar('-');
  text.AppendDecimalUnsigned(reason);
  text.AppendChar(')');
  return text;
}

SharedString CertFlagsText(CertCheckFlags flags) {
  SharedString text;
  // The table sets the order, not the bit values: 0x24 gives the self-signed text before the
  // validity text. A bit with two rows adds both of its texts.
  for (const FlagRow& entry : kFlagRows) {
    if ((flags & entry.bit) != 0) {
      // The comma depends on text already gathered rather than on the row index, because the first
      // matching row can be anywhere in the table.
      if (text.Length() > 0) {
        text.AppendChar(',');
      }
      text.AppendString(GetLocalizedText(*entry.row));
    }
  }
  return text;
}

// A foreign library's status never reaches the table, and an own reason without a row, such as 130
// for a trusted certificate, finds nothing; both end in the same unknown word.
SharedString SmimeHeaderStatusText(CertStatus status) {
  const MessageRow* row =
      IsCertStatus(status) ? FindReasonRow(kHeaderRows, CertStatusReason(status)) : nullptr;
  return GetLocalizedText(row != nullptr ? *row : kRowHeaderUnknown);
}

} // namespace brask
