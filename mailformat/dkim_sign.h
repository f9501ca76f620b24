// DKIM signing (RFC 6376 section 5) of a message file the MIME writer has just written: the
// complete DKIM-Signature header field that the writer puts in front of the message.
//
// The signature is always a=rsa-sha256 with relaxed/relaxed canonicalisation (RFC 8301 section
// 3.1: rsa-sha1 must not be used for signing). Every OpenSSL object is local to the call, so any
// thread may sign.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// The header field names every signature covers, in this order; one "Received" follows for each
// Received field of the message. From is listed twice so that a second From added later breaks
// the signature (RFC 6376 section 8.15).
inline constexpr const char* kDkimSignedNames =
    "From:From:To:CC:Subject:Date:Message-Id:Content-Type";

// Signs the message file at messagePath with the RSA private key of the PEM file at keyPath
// under the selector (used as given). On 0 headerOut holds the field in five lines (CR LF and a
// tab between them, no final line end):
//   DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;
//   	d=<domain>; s=<selector>;
//   	h=<the names of kDkimSignedNames, then Received per Received field>;
//   	bh=<relaxed body hash, base64>;
//   	b=<signature, base64>;
// The domain is that of the first address the first From field holds. Results (codes of
// mailformat/dkim_result.h): 0; kDkimFileError (61) when the key file or the message file cannot
// be opened; kDkimKeyUnusable (55) when the key file holds no RSA private key that opens without
// a pass phrase (a key under a pass phrase is refused at once, nothing is asked); 82 when the
// message has no From field or no valid address in it; 81 when the body digest fails; 11 when
// the signature cannot be made. headerOut is emptied on a failure. The key file's bytes are
// wiped from memory after parsing and never logged. Leaves the thread's OpenSSL error queue
// empty. Thread-safe.
[[nodiscard]] int DkimSignMessage(const SharedString& messagePath, const SharedString& keyPath,
                                  const SharedString& selector, SharedString& headerOut);

} // namespace brask
