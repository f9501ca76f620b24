// Certificate chain verification against a trust store. One pass of the library's chain builder
// collects every finding in a CertCheckFlags word (the verify callback turns almost every error
// into a finding and lets the pass go on); the findings are then weighed against the caller's
// CertCheckOptions (which problems make the certificate invalid, which only untrusted), and when
// asked the revocation checks follow, OCSP before CRL (mailformat/revocation_check.h).
//
// Everything runs on the caller's thread with the caller's objects; a store may be shared by any
// number of threads verifying at once (the library locks it).
#pragma once

#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"

#include <openssl/types.h>

#include <cstdint>
#include <memory>

struct stack_st_X509; // STACK_OF(X509), declared at global scope as the library declares it

namespace brask {

using CertCheckOptions = uint32_t;

// Bits of CertCheckOptions.
inline constexpr CertCheckOptions kCertCheckVerify = 0x1;            // without it: 132 at once
inline constexpr CertCheckOptions kCertCheckNeedTrust = 0x2;         // answer 130 or 131
inline constexpr CertCheckOptions kCertCheckRevocation = 0x4;        // OCSP, then CRL
inline constexpr CertCheckOptions kCertCheckDane = 0x8;              // read by the DANE check
inline constexpr CertCheckOptions kCertCheckAcceptUnverified = 0x10; // finding 0x80 tolerated
inline constexpr CertCheckOptions kCertCheckSelfSignedUntrusted = 0x20;
inline constexpr CertCheckOptions kCertCheckAcceptExpired = 0x40;
inline constexpr CertCheckOptions kCertCheckAcceptRevoked = 0x100;
inline constexpr CertCheckOptions kCertCheckVerboseHttp = 0x2000;

struct X509StoreFree {
  void operator()(X509_STORE* store) const;
};

struct X509StoreContextFree {
  void operator()(X509_STORE_CTX* context) const;
};

using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;
using X509StoreContextPtr = std::unique_ptr<X509_STORE_CTX, X509StoreContextFree>;

// The most failed checks one verification goes on after; the next one stops it.
inline constexpr int32_t kMaxVerifyErrors = 20;

// The record of one verification, attached to the library's verification context as its
// application data (X509_STORE_CTX_set_app_data) and read by the two callbacks.
struct CertVerifyData {
  CertCheckFlags flags = 0; // the findings collected
  SharedString cacheFolder; // CRL cache folder
  SharedString proxy;       // HTTP proxy "host[:port]", blank for none
  int32_t verboseHttp = 0;  // 1: log the HTTP downloads
  uint32_t connectionNumber = 0;
  int32_t errorCalls = 0; // calls of VerifyCallback with a failed check
  int32_t crlLookups = 0; // calls of CrlLookupCallback
  int32_t wantIssuer = 0; // 1: catch the chain certificate at depth 1
  X509* issuer = nullptr; // the caught issuer (not owned; lives in the chain or the store)
};

// A new store: the CA file (PEM) or, when blank, the library's default file; then a hash folder
// lookup with the CA folder when not blank and always the library's default folder. The default
// file and folder follow SSL_CERT_FILE and SSL_CERT_DIR when set. Null when the CA file or the
// folder cannot be loaded. The caller frees the store with X509_STORE_free. Any thread.
[[nodiscard]] X509_STORE* CreateCertStore(const SharedString& caFile, const SharedString& caFolder);
// CreateCertStore that tells why it failed: null with errorOut holding the library's error taken
// off the queue (the missing-file code when none was queued; 2-1-2 for a CA file that does not
// exist). Any thread.
[[nodiscard]] X509_STORE* CreateCertStoreOrError(const SharedString& caFile,
                                                 const SharedString& caFolder,
                                                 CertStatus& errorOut);

// The store of CreateCertStoreOrError for a CA file (no CA folder), made once and shared while
// the file keeps its bytes (mailformat/cert_file_cache.h; the library locks a store that several
// threads verify with, and a verification only reads it). Null with errorOut set as
// CreateCertStoreOrError sets it; a blank CA file gives a new store of the library's default
// file on every call. Any thread.
[[nodiscard]] std::shared_ptr<X509_STORE> SharedCaFileStore(const SharedString& caFile,
                                                            CertStatus& errorOut);

// Verifies the certificate with the untrusted chain offered with it (may be null) against the
// store, weighs the findings against the options and runs the revocation checks with bit 0x4
// (downloads through the proxy, cached in the cache folder, logged with the connection number).
// flagsInOut is the caller's findings word: findings are added to it. Returns a status word of
// reason 130 (valid, trusted), 131 (valid, not trusted; only with bit 0x2), 132 (valid, trust not
// asked, or bit 0x1 clear), 136 (invalid) or 102 (no certificate or no store). Any thread.
[[nodiscard]] CertStatus VerifyCertificateChain(X509* cert, STACK_OF(X509) * chain,
                                                X509_STORE* store, const SharedString& cacheFolder,
                                                const SharedString& proxy,
                                                uint32_t connectionNumber, CertCheckOptions options,
                                                CertCheckFlags& flagsInOut);

// Reads the certificate file with the certificates that follow it (ReadPemCertificateWithChain)
// and verifies it against a store made from the CA file (without a CA file the trust requirement
// bit 0x2 is dropped). Returns what VerifyCertificateChain returns; 132 with bit 0x1 clear; the
// error of the file read (reason 102 for a blank or missing path) or of the store. The parsed
// certificate file and the CA file's store are kept for later calls while the files keep their
// bytes (mailformat/cert_file_cache.h). Any thread.
[[nodiscard]] CertStatus CheckCertificateFile(const SharedString& file, const SharedString& caFile,
                                              const SharedString& cacheFolder,
                                              const SharedString& proxy, uint32_t connectionNumber,
                                              CertCheckOptions options, CertCheckFlags& flagsInOut);

// The library's verify callback (X509_STORE_CTX_set_verify_cb): records each failed check of the
// pass as a finding in the context's CertVerifyData and lets the pass go on, except for the
// failures that make further checks meaningless and the 21st failure, where it answers 0 (stop).
int VerifyCallback(int ok, X509_STORE_CTX* context);

// The CRL lookup for a verification with the library's own CRL checks: at most one lookup per
// verification (a second call answers 0); the CRL distribution points of the certificate, or of
// its issuer found in the context's store; HTTP and HTTPS points only; the CRL from the cache or
// downloaded (FetchCrl). Without a point it sets finding 0x200 and answers 0. Answers 1 with the
// CRL handed out in crlOut (owned by the caller), else 0.
//
// The library's contexts are opaque, so a lookup hook installed in the context cannot mark a CRL
// as complete for it; the caller therefore calls this after X509_STORE_CTX_init and before
// X509_verify_cert, and gives the CRL to the context together with the CRLs it has of its own
// (X509_STORE_CTX_set0_crls); the library then scores, checks and verifies the CRL itself.
int CrlLookupCallback(X509_STORE_CTX* context, X509_CRL** crlOut, X509* cert);

} // namespace brask
