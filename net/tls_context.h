// The TLS contexts of the process and the two handshakes on a Socket.
//
// One server context serves STARTTLS of the SMTP server; three client contexts serve STARTTLS of
// the SMTP client and "https" fetches, in a fixed order of fallbacks: each further handshake on
// the same Socket object uses the next context (1, 2, 3), so a peer that fails with the first
// still gets a second and a third try. Every context is the library's version-flexible method
// limited to the versions of its force method:
//
//   force method   server context          client context 1
//   0, 1           negotiating             negotiating
//   2, 3           (SSL 2 and 3 no longer exist: creation fails with 160)
//   4              TLS 1.0 only            TLS 1.0 only
//   5              TLS 1.1 only            TLS 1.1 only
//   6              TLS 1.2 only            TLS 1.2 only
//   other          negotiating             none: creation fails with 160
//
// Client context 2 is limited to TLS 1.0 (the fallback for peers that refuse a newer hello),
// client context 3 negotiates. A context limited to TLS 1.0 or 1.1 runs at security level 0: at
// any higher level the library refuses those versions' signature schemes and every handshake
// would fail.
//
// The context functions run while the configuration is applied (and at network start-up and
// shutdown); the status readers and the handshakes may run in any number of threads at once.
// A handshake takes its own reference on its context, so replacing the contexts never pulls one
// away from a running session.
#pragma once

#include "foundation/shared_string.h"
#include "net/net_endpoint.h"
#include "net/socket.h"

#include <cstdint>

namespace brask {

// The cipher list used whenever the configured one is blank.
constexpr const char* kDefaultTlsCipherList = "ALL:!aNULL:!eNULL:!SSLv2:!LOW:!EXP:!ADH";

// The longest handshake.
constexpr uint32_t kTlsHandshakeTimeoutMs = 60000;

// Options bit of StartTlsHandshake: present the client certificate and key (PEM files).
constexpr uint64_t kOptionTlsClientCertificate = uint64_t{1} << 53;

// Replaces the server context: the method of the force method, the certificate chain file and the
// private key file (PEM), the cipher list (the default list when blank; a list the library does
// not take leaves the default in place). Returns 0; 160 no context (force method 2 or 3); 165 the
// certificate file cannot be used; 166 the key file cannot be used; 167 the key does not belong
// to the certificate. The result becomes the server status (ServerTlsStatus).
[[nodiscard]] int CreateServerTlsContext(const SharedString& certificateFile,
                                         const SharedString& keyFile,
                                         const SharedString& cipherList, int forceMethod);

// Replaces the three client contexts. None of them verifies the peer during the handshake (the
// certificate checks run after it); a CA file, when given, is loaded into each context's store
// for those checks. Returns 0; 160 no contexts (force method 2, 3 or unknown); 165 the CA file is
// missing or cannot be read (the contexts exist and work without it). The result becomes the
// client status (ClientTlsStatus).
[[nodiscard]] int CreateClientTlsContexts(const SharedString& caFile,
                                          const SharedString& cipherList, int forceMethod);

// Frees all four contexts and sets both statuses to 0 (network shutdown).
void FreeTlsContexts();

// The server status when it is not 0; else 160 without a server context; else 0. STARTTLS is
// offered only when this is 0.
[[nodiscard]] int ServerTlsStatus();
// The client status when it is not 0; else 160 unless all three client contexts exist; else 0.
[[nodiscard]] int ClientTlsStatus();

// The server handshake on the socket's connection, after the SMTP reply to STARTTLS. 0 with the
// session in the Socket; else the server status, 160 no session could be made, 162 the peer
// closed or offered no version this context accepts, 161 any other failure of the handshake,
// 9 the peer sent nothing within the 60 seconds (the handshake never began: the connection
// still carries plain text), 7 the handshake began but did not end within them, 10 the
// handshake could not write in time, 1 stopping. A guard (when set) is asked about once a second
// while the handshake waits for the peer (waitedMs: the time since the handshake began,
// receivedBytes 0): its code ends the handshake, as it is before the peer's first byte, else
// as 7. After a failure the socket has no session and what the peer had sent is drained, so
// the connection can go on in plain text or be closed.
[[nodiscard]] int StartTlsServer(Socket& socket, const ReceiveGuard& guard = {});

// The client handshake on the socket's connection (after the server's go-ahead to STARTTLS, or at
// once for a connection that starts with TLS). Each call counts one attempt on the Socket and
// uses client context 1, 2 or 3 for attempts 1 to 3; the fourth and later return 160 without
// touching the connection. The endpoint's host name, when it is a name rather than an address,
// is sent as the server name (RFC 6066 section 3). With options bit 53 the client certificate
// and key files (PEM) are presented. Returns 0 with the session in the Socket; the client
// status; 160; 162 the peer closed, offered no common version or refused the hello, or the wait
// for its answer failed; 161 any other failure; 7, 10 or 1 as StartTlsServer; 163 the peer sent
// no certificate (the session stays in place, the caller decides). A failure other than 163
// leaves the socket without a session and its pending input drained. When the peer sent a
// certificate, the installed peer-check hook (net/tls_peer_check.h) checks it: its outcome is
// recorded on the Socket (PeerOutcome) and, with options bit 26, the session lines are logged;
// the result stays 0 whatever the checks found.
[[nodiscard]] int StartTlsHandshake(Socket& socket, const NetEndpoint& endpoint,
                                    const SharedString& clientCertificateFile,
                                    const SharedString& clientKeyFile, const uint64_t* options);

} // namespace brask
