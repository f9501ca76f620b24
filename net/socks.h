// The SOCKS proxy handshakes of outbound connections, run on a socket that is already connected
// to the proxy: SOCKS4 (CONNECT with an IPv4 target and a user id) and SOCKS5 (RFC 1928, with the
// user name and password sub-negotiation of RFC 1929). The user, password and port are those of
// the Socket (SetSocksProxy). Sends wait up to 10 seconds, reads up to 60 seconds, whatever the
// caller's time-out.
//
// The Socket belongs to the calling thread. The password is never logged.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class Socket;

// The CONNECT command of both protocols.
constexpr int kSocksCommandConnect = 1;

// Resolves the target with ResolveHostAddresses and asks the proxy for a connection to its first
// IPv4 address (255.255.255.255 without one) and the port. On success the bound address (the
// SOCKS host when the proxy answers 0.0.0.0) and port of the proxy's answer are stored. Returns 0;
// the resolver's code (3) before anything is sent; 110 for a user id longer than 254 bytes, before
// anything is sent; a send or receive code of the socket; 111 no answer, 112 fewer than 8 answer
// bytes; 113, 114, 115 for the reply codes 91, 92, 93; 116 for any other reply code.
[[nodiscard]] int Socks4Connect(Socket& socket, int command, const SharedString& target, int port,
                                SharedString& boundAddressOut, int& boundPortOut,
                                const uint64_t* options);

// Greets with one method (user name and password when the SOCKS user is not blank, else none),
// authenticates when the proxy chooses that, and asks for a connection to the target: an IPv4 or
// IPv6 literal as an address, anything else as a name. On success the bound address (the SOCKS
// host for 0.0.0.0, or the name of a name answer) and port are stored. Returns 0; 117 for a user,
// password or target name longer than 255 bytes, before that part is sent; a send or receive
// code of the socket; 118 a short answer; 128 neither method acceptable; 129 authentication
// refused (or reset while sending it); 119 to 126 for the reply codes 1 to 8; 127 any other reply
// code; 130 an IPv6 or unknown address type in the answer.
[[nodiscard]] int Socks5Connect(Socket& socket, int command, const SharedString& target, int port,
                                SharedString& boundAddressOut, int& boundPortOut,
                                const uint64_t* options);

} // namespace brask
