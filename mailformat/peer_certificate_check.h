// The peer checks of the client TLS handshake (the hook of net/tls_peer_check.h): the peer
// certificate's names matched against the endpoint, the chain verified against the store of the
// session's context (options bit 57), and the description the session log lines show.
#pragma once

#include "net/tls_peer_check.h"

#include <cstdint>

namespace brask {

// The hook the gateway installs with SetTlsPeerCheck. Names: the certificate's common name and
// DNS names, matched against the endpoint's host name. With options bit 57 the certificate is
// checked by DANE (DaneCheck, the DANE outcome recorded) when options bit 51 is set and the
// endpoint's TLSA records hold a usable one (HasUsableTlsaRecord), else its chain is verified
// with VerifyCertificateChain. Both use the Socket's certificate-check options plus 0x1 and 0x2,
// 0x4 with bit 45, 0x8 with bit 51, 0x2000 when the Socket's verbose revocation flag is set; the
// Socket's revocation folder, proxy and connection number. Without bit 57 the chain counts as
// good when the library's own verification during the handshake succeeded. Any thread (one per
// socket).
void CheckTlsPeerCertificate(const Socket& socket, const NetEndpoint& endpoint,
                             x509_st* peerCertificate, const uint64_t* options,
                             TlsPeerOutcome& outcomeOut, TlsPeerDescription& descriptionOut);

} // namespace brask
