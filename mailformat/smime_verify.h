// S/MIME on received mail (RFC 5751 sections 3.3 to 3.5, RFC 2315): verifying the signature of a
// signed message (multipart/signed with a detached signature, or signed-data holding the
// content), decrypting an enveloped message with a key file, and checking that a key file's
// certificate and private key belong together.
//
// Verification runs a pass of its own over the signed-data structure, modelled on the library's
// PKCS #7 verification, so that every finding of each signer's chain check (VerifyCallback and
// the CRL lookup of mailformat/cert_verify.h) is collected into one CertCheckFlags word and
// weighed afterwards, and every signature's outcome is recorded (0x40000000 verified, 0x80000000
// failed).
//
// Messages, signatures and the certificates inside them come from outside: every failure gives
// a status and leaves nothing behind. The temporary files of an operation (the signed or
// decrypted content, the signer certificates) belong to the caller only when the operation
// succeeded (a valid signature, a decrypted message); otherwise they are deleted before the
// call returns and the outputs are empty. Key files are read without ever asking for a pass
// phrase, and their bytes are wiped after use; the parsed key of a decryption is kept for later
// calls while its file keeps the same bytes (by their digest, mailformat/cert_file_cache.h), and
// so is the store made from a CA file.
//
// Everything runs on the calling thread with its own objects, apart from the kept keys and CA
// stores, which are only read; the shared files are those of the CRL cache folder, replaced
// whole (mailformat/revocation_check.h).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"

#include <openssl/pkcs7.h>
#include <openssl/types.h>

#include <cstdint>

namespace brask {

class MemoryFile;

// The largest message file whose decrypted content DecryptSmimeMessage keeps in a memory file.
inline constexpr long kMaxMemoryContentBytes = 4L << 20;

// Options of VerifySmimeSignature and DecryptSmimeMessage (unsigned 32-bit).
using SmimeOptions = uint32_t;

inline constexpr SmimeOptions kSmimeTrustCheck = 0x2;           // 110 or 111 with a CA file
inline constexpr SmimeOptions kSmimeRevocation = 0x4;           // the library's CRL checks
inline constexpr SmimeOptions kSmimeSelfSignedUntrusted = 0x20; // self-signed: untrusted
inline constexpr SmimeOptions kSmimeAcceptExpired = 0x40;       // expired: still valid
inline constexpr SmimeOptions kSmimeAcceptRevoked = 0x100;      // revoked or CRL problem: valid
inline constexpr SmimeOptions kSmimeNoSenderMatch = 0x200;      // the sender need not match
inline constexpr SmimeOptions kSmimeWriteContent = 0x800;       // content to a temporary file
inline constexpr SmimeOptions kSmimeVerboseHttp = 0x2000;       // log the CRL downloads
// This system's own: no signer certificate files, whatever 0x100 and 0x200 say (for a caller
// that stores none).
inline constexpr SmimeOptions kSmimeNoCertFiles = 0x10000;

// The library's function number of the PKCS #7 verification, carried by the status words that
// VerifyPkcs7Signature makes of its own.
inline constexpr uint32_t kCertFunctionPkcs7Verify = 117;
// Reasons of the PKCS #7 library used in those words.
inline constexpr uint32_t kPkcs7ReasonWrongContentType = 113;
inline constexpr uint32_t kPkcs7ReasonNoRecipientMatches = 115;
inline constexpr uint32_t kPkcs7ReasonNoContent = 122;
inline constexpr uint32_t kPkcs7ReasonNoSignatures = 123;
inline constexpr uint32_t kPkcs7ReasonNullPointer = 143;
inline constexpr uint32_t kPkcs7ReasonNoMemory = 65;

// Verifies the signed message in messagePath (read with the library's S/MIME reader, so the
// detached content of a multipart/signed message is taken from its first part) against a store
// made from caFile (blank: the library's default file, and no trust check). The signer's chain is
// built from the certificates in the message; with kSmimeRevocation its CRL is looked up (the
// message's own CRLs and a download through proxy, cached in cacheFolder, logged with
// connectionNumber). Returns a status word:
//   110 valid signature, trusted chain (kSmimeTrustCheck and a CA file);
//   111 valid signature, the chain is not trusted (the same);
//   112 valid signature, trust not checked;
//   113 a signature does not verify (before any certificate finding);
//   114 the signatures verify but a signer certificate is invalid, or no signer certificate
//       carries senderAddress (unless kSmimeNoSenderMatch); a certificate address is a wildcard
//       pattern (SenderMatchesCertAddresses);
//   101 the content file could not be made;
//   a library error code: an unreadable CA file (2-1-2 for a missing one), a message that is no
//       S/MIME signed-data, a signer certificate missing from the message, a failed write.
// With kSmimeWriteContent and a valid signature, contentPathOut names a new temporary file
// holding the signed content; with kSmimeAcceptRevoked or kSmimeNoSenderMatch and a valid
// signature (and without kSmimeNoCertFiles), certFilesOut receives one temporary PEM file per
// signer certificate. Both belong to the caller; after any other result contentPathOut is empty
// and nothing was added to certFilesOut. Any thread.
[[nodiscard]] CertStatus
VerifySmimeSignature(const SharedString& messagePath, const SharedString& caFile,
                     const SharedString& cacheFolder, const SharedString& senderAddress,
                     const SharedString& proxy, uint32_t connectionNumber,
                     StringArray& certFilesOut, SharedString& contentPathOut, SmimeOptions options);

// The verification pass over a signed-data structure (the library's PKCS #7 verification,
// reworked): each signer's chain is checked against the store (purpose S/MIME signing and the
// message's certificates as untrusted chain unless PKCS7_NOCHAIN; strict X.509 checks; the
// library's CRL check of the leaf unless PKCS7_NOCRL, fed with the message's CRLs and the CRL
// lookup) with VerifyCallback collecting the findings into flagsInOut; then the content is read
// (detached from the content BIO, else from the structure) in 4096-byte blocks and written to
// out when given; then every signer info's signature is checked, adding 0x40000000 for each that
// verifies and 0x80000000 for each that does not. extraCerts may hold further signer
// certificates (may be null). Returns 0, or a status word of library 33 and function 117 with the
// reasons 143 (no structure), 113 (not signed-data), 122 (detached without content), 65 (no
// memory) or 123 (no signer infos), or the library's error when a signer certificate is missing
// or a write to out fails. The content BIO stays the caller's. Any thread.
[[nodiscard]] CertStatus VerifyPkcs7Signature(PKCS7* structure, STACK_OF(X509) * extraCerts,
                                              X509_STORE* store, BIO* content, BIO* out, int flags,
                                              const SharedString& cacheFolder,
                                              const SharedString& proxy, uint32_t connectionNumber,
                                              CertCheckFlags& flagsInOut, SmimeOptions options);

// Decrypts the enveloped message in messagePath with the key file keyFile (a PEM file: the
// certificate first, then its private key, then optionally more certificates; the key must open
// with the empty pass phrase). Returns 120 decrypted; 121 the key's certificate is not among the
// recipients; 102 a blank key path or a key file that cannot be opened (or is larger than 1 MiB);
// 101 no content file could be made; else the library's error code (no certificate or key in
// the file, a message that is no S/MIME enveloped-data, a wrong key, a failed write). With
// kSmimeWriteContent and 120, contentPathOut names a new temporary file holding the decrypted
// MIME entity, owned by the caller; otherwise it is empty (without the option the content is
// decrypted and discarded, which tests the key). With memoryContent as well, the content of a
// message file of at most kMaxMemoryContentBytes goes into a new memory file that memoryContent
// then holds (contentPathOut is its path, valid while it is held; nothing to delete), and into a
// temporary file as above only when the system gives no memory file; memoryContent holds nothing
// after any other outcome. Any thread.
[[nodiscard]] CertStatus DecryptSmimeMessage(const SharedString& messagePath,
                                             const SharedString& keyFile,
                                             SharedString& contentPathOut, SmimeOptions options,
                                             MemoryFile* memoryContent = nullptr);

// Checks a key file: 170 when its first certificate and its private key belong together; 102
// when the file cannot be opened; else the library's error code (no certificate, no key that
// opens with the empty pass phrase, or the private-key check's mismatch, "Private key values
// mismatch certificate"). The answer is kept for later calls while the file keeps its bytes
// (by their digest; mailformat/cert_file_cache.h). Any thread.
[[nodiscard]] CertStatus CheckKeyFile(const SharedString& keyFile);

// True when the sender matches one of the certificate addresses, each address taken as a
// wildcard pattern with ASCII case ignored (TextSlice::MatchWildcardNoCase): "*@example.org"
// matches every sender of that domain. Any thread.
bool SenderMatchesCertAddresses(const SharedString& senderAddress,
                                const StringArray& certAddresses);

// Writes each certificate in order into a new temporary file as PEM and appends the file's path
// to filesOut; stops at the first failure, deleting the file it could not write. True when
// filesOut holds at least one path. The files belong to the caller. Any thread.
bool WriteSignerCertificates(STACK_OF(X509) * certs, StringArray& filesOut);

} // namespace brask
