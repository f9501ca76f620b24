// Revocation checks of a certificate: an OCSP query (RFC 6960, the GET form of Appendix A.1) and a
// CRL lookup, both fetched over HTTP with HttpGet and kept in a cache folder (the certificate
// folder's "CRL" subfolder): "<SHA-1 fingerprint>.ocsp" holds the last definite OCSP answer,
// "<CrlCacheName>.crl" the last CRL of a list of distribution points.
//
// Downloads are hostile input: bodies are limited (kCrlBodyLimit, kOcspBodyLimit), a download
// replaces a cached file only when it parses as a CRL or an OCSP response, and the cached file is
// replaced through a DurableFileWriter so a reader never sees half a file. A CRL is used only when
// it is signed by the certificate's issuer. Pointers that are not HTTP or HTTPS mean no check.
//
// Everything runs on the caller's thread with the caller's objects. No lock is taken over the
// cache: two threads may replace the same file; each replacement is whole.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"

#include <openssl/ocsp.h>
#include <openssl/types.h>

#include <cstdint>
#include <memory>

namespace brask {

// The largest download accepted: a CRL, an OCSP response.
inline constexpr uint64_t kCrlBodyLimit = 64ull * 1024 * 1024;
inline constexpr uint64_t kOcspBodyLimit = 1024ull * 1024;

struct X509CrlFree {
  void operator()(X509_CRL* crl) const;
};

struct OcspResponseFree {
  void operator()(OCSP_RESPONSE* response) const;
};

using X509CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, OcspResponseFree>;

// Where and how the checks download: the cache folder (with or without a trailing '/'), the
// HTTP proxy ("host[:port]", blank for none), the verbose flag (every request and response line
// logged) and the connection number the log lines carry.
struct RevocationFetch {
  SharedString cacheFolder;
  SharedString proxy;
  bool verbose = false;
  uint32_t connectionNumber = 0;
};

// Appends every URI of every distribution point with a full name of the certificate's
// CRL-distribution-points extension; true when one was added.
bool CertCrlUrls(const X509* cert, StringArray& urlsOut);
// Appends every OCSP responder URL of the certificate's authority-information-access extension;
// true when one was added.
bool CertOcspUrls(const X509* cert, StringArray& urlsOut);
// The URLs that begin with "http:" or "https:" (any case), in order, blank ones left out.
StringArray KeepHttpUrls(const StringArray& urls);

// The 32 lower-case hexadecimal digits of the MD4 digest of "Mehl und Brot" followed by every
// URL's bytes in order with nothing between them: the name of a list's CRL cache file.
SharedString CrlCacheName(const StringArray& urls);
// True when the CRL's lastUpdate lies before now and its nextUpdate after now; a CRL without a
// nextUpdate is not current.
bool IsCrlCurrent(const X509_CRL* crl);

// The DER OCSP response or DER CRL of a whole file; null when the file is missing, larger than
// the download limit or does not parse.
OcspResponsePtr ReadOcspResponseFile(const SharedString& path);
X509CrlPtr ReadCrlFile(const SharedString& path);

// The CRL of a list of distribution points: the cached one while current; otherwise one download
// round over the HTTP URLs (the first download that parses as a CRL replaces the cache file),
// then whatever CRL the cache file holds, current or not. Null when there is none.
X509CrlPtr FetchCrl(const StringArray& urls, const RevocationFetch& fetch);

// The certificate's CRL status: 101 no certificate; 164 no HTTP distribution point; 163 no CRL,
// or a CRL whose issuer name differs from the certificate's or whose signature does not verify
// with issuer's key (null issuer: not verifiable); 162 the CRL is not current; 161 the serial
// number is listed, 160 it is not. All as MakeCertStatus words.
CertStatus CrlCheck(const X509* cert, const X509* issuer, const RevocationFetch& fetch);

// The status a cached OCSP response tells without verifying it again: 151 revoked (at any age),
// 150 good with a next-update ahead, 153 good with a next-update passed, 101 nothing decisive; a
// library error code when there is no basic response.
CertStatus CachedOcspStatus(OCSP_RESPONSE* response);

// Asks the certificate's HTTP OCSP responders in order (GET, the DER request in Base64 and
// URL-encoded after the URL and a "/"): 101 no certificate or issuer, or an unreadable answer;
// 156 no HTTP responder; 152 every fetch failed; 154 the responder's status is not successful;
// 155 the nonce differs (an answer without nonce is accepted); a library error code for a missing
// basic response, a failed signature check against chain and store, or times outside the
// validity window (300 s tolerance); 150 good, 151 revoked. With 150 or 151, downloadPathOut holds
// the downloaded answer's file (the caller deletes it).
CertStatus OcspQuery(X509* cert, STACK_OF(X509) * chain, X509* issuer, X509_STORE* store,
                     const RevocationFetch& fetch, SharedString& downloadPathOut);

// The certificate's OCSP status with the cache: a cached revoked answer, or a good one with a
// next-update ahead, is used; otherwise OcspQuery, whose definite answer replaces the cache file.
CertStatus OcspCheck(X509* cert, STACK_OF(X509) * chain, X509* issuer, X509_STORE* store,
                     const RevocationFetch& fetch);

} // namespace brask
