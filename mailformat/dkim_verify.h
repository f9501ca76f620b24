// DKIM verification of stored inbound messages (RFC 6376 section 6.1) and the author domain's
// ADSP question (RFC 5617), with the signer's key fetched from DNS through the router that the
// gateway publishes for DKIM questions.
//
// Both run in the caller's thread; OpenSSL objects are local to each call and the router
// serialises its own state, so several workers may verify at once.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class DnsRouter;

// Publishes the router that DKIM key and ADSP lookups use (nullptr: none, lookups end with 41).
// The router must outlive every lookup that may still run; the gateway object publishes its
// main router at start-up. Thread-safe.
void SetDkimDnsRouter(DnsRouter* router);
// The published router, or nullptr. Thread-safe.
DnsRouter* DkimDnsRouter();

// Verifies the first DKIM-Signature field of the message file at path and returns a result code
// of mailformat/dkim_result.h: 0 or 1 for a valid signature; 41 without a router; 61 when the
// file cannot be opened; 31 without a signature; 33, 34, 35 for unusable tags (34 also for
// a=rsa-sha1, RFC 8301 section 3.1); 42 for a temporary DNS failure, 43 without a key record; 51
// to 55 or 102 without a usable key (55 also for an RSA key of fewer than 1024 bits, RFC 8301
// section 3.2; both refusals are logged whatever the flags say, with the thread number); 21/22
// for a body hash mismatch, 11/12 for a signature that does not verify (12 and 22 when the key
// is in testing mode). threadNumber (0 for none) prefixes the verbose lines, which are logged
// when flags has kDkimFlagVerbose. Nothing is thrown; the file is closed and every OpenSSL
// object freed on every path.
int DkimVerifyMessage(const SharedString& path, uint32_t threadNumber, uint8_t flags);

// Asks the ADSP record of the address's domain ("_adsp._domainkey." + domain): 71 when a text
// beginning with "dkim=" holds "dkim=all" or "dkim=discardable" (ASCII case ignored), else 72
// (also without a router, for a blank or invalid address and for any DNS failure).
int DkimCheckAdsp(const SharedString& address);

} // namespace brask
