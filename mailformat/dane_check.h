// DANE (RFC 6698, RFC 7671, RFC 7672): the server certificate of an outbound TLS connection
// checked against the TLSA records that DNSSEC vouches for. The records arrive as the texts of
// net/dns_message.h (TlsaRecordText: flag byte, usage, selector, matching type, association data in
// hexadecimal), one per answer record, in answer order. Records, certificates and chains all come
// from the network: nothing here trusts their sizes or their encodings.
//
// The outcome of a check is cached for eight hours in the cache folder, in the file
// "<SHA-1 fingerprint of the certificate>.dane". A cached outcome counts only for the same
// options, the same TLSA owner name and the same record texts: the certificate alone does not
// carry a match from one host to another.
//
// Everything runs on the caller's thread with the caller's objects.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/cert_status.h"
#include "mailformat/cert_verify.h"

#include <openssl/types.h>

#include <cstdint>

struct stack_st_X509; // STACK_OF(X509), declared at global scope as the library declares it

namespace brask {

// How long a cached outcome counts, in seconds after its writing.
inline constexpr uint32_t kDaneCacheSeconds = 28800;

// True when one of the record texts is usable: it parses (ParseTlsaHex), the DNS answer that
// carried it was authenticated, the usage is 0 to 3, the selector 0 or 1, the matching type 0 to 2
// and the association data has at least 64 characters. An empty list, or one of blank texts only,
// answers false and sets nothing. When no record is usable, flagsInOut gets 0x8000 (DANE type
// not supported) when the last record read was authenticated, else 0x20000 (DANE DNSSEC failed).
bool HasUsableTlsaRecord(const StringArray& records, CertCheckFlags* flagsInOut);

// True when the certificate matches the association data (hexadecimal, two digits per byte in
// either case, an odd last digit ignored) under the selector (0 the whole certificate, 1 its
// SubjectPublicKeyInfo) and the matching type (0 exact DER bytes, 1 SHA-256, 2 SHA-512; a digest
// compares with the data ignoring case, at the same length). Any other selector or matching type,
// data that is no hexadecimal text and a failed digest do not match.
bool TlsaMatches(const X509* cert, const SharedString& dataHex, int32_t selector,
                 int32_t matchingType);

// The DANE check of a peer certificate with the chain it presented (peer certificate first, as
// the TLS library gives it), the store of the TLS context, the record texts, and the TLSA owner
// name the records were asked for (TlsaQueryName). Answers 102 without certificate or chain, 132
// when options lack bit 0x8; else the cached outcome when it counts, or a fresh one: 134 (a DANE
// match), 135 (PKIX-EE match on a trusted chain) or 136. Findings go into flagsInOut: 0x2000 a
// record that does not match the leaf, 0x10000 a broken issuer link under usage 2 (with 0x1
// unless options bit 0x10 is set), 0x400000 a match; the PKIX check of usages 0 and 1
// (VerifyCertificateChain with the cache folder, proxy, connection number and options) adds its
// own. A cache hit replaces the word with the stored one. A fresh valid outcome (IsCertValidStatus)
// is written to the cache file, an invalid one deletes it. A blank cache folder: no cache.
[[nodiscard]] CertStatus DaneCheck(X509* cert, STACK_OF(X509) * chain, X509_STORE* store,
                                   const StringArray& records, const SharedString& tlsaOwner,
                                   const SharedString& cacheFolder, const SharedString& proxy,
                                   uint32_t connectionNumber, CertCheckOptions options,
                                   CertCheckFlags& flagsInOut);

} // namespace brask
