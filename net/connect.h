// Outbound connections: ConnectViaProxy, on which every client connection of the server rests
// (SMTP, HTTP, DNS over TCP and UDP, the scanner and checksum clients, the white-list peers), and
// the one-shot exchanges Socket::QueryOnce and Socket::SendOnce (socket.h).
//
// The Socket belongs to the calling thread.
#pragma once

#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

class Socket;

// Connects the socket to the endpoint, or through the socket's SOCKS proxy (options bit 5
// kOptionSocks4, bit 6 kOptionSocks5; the proxy port is the socket's SOCKS port) to the endpoint's
// host name and port. A host without addresses is resolved first (the connect resolver when one is
// set, else ResolveHostAddresses). The addresses are tried in list order, at most one IPv4 and one
// IPv6 address (IPv6 only while IPv6 sockets are usable); the walk stops at an address of a
// family already tried, so a caller that wants every address tried splits the host first
// (HostAddresses::SplitByAddress). A socket is bound before its connect when the endpoint names
// exactly one local address of the family. Transport kind 4 only opens the socket.
//
// Returns 0 with the socket connected and its remote HostEntry holding the host connected to
// (the target, or the proxy); 1 stopping; 3 the host does not resolve, is unset, or no address
// could be tried; the socket's Create error; the last connect error (6 time-out, 10061 refused
// ...); or the SOCKS handshake's code (the socket is then closed with a linger of 60 seconds).
// On failure the socket holds no handle.
[[nodiscard]] int ConnectViaProxy(Socket& socket, const NetEndpoint& endpoint, uint32_t timeoutMs,
                                  const uint64_t* options);

} // namespace brask
