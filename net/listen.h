// Listening and accepting: the listen address of a setting, binding with retries, accepting on
// IPv4 and IPv6 listeners in one-second slices (the Socket members are in socket.h), and the
// machine's own host names.
//
// A listening Socket belongs to its listener thread; the free functions may be called from any
// thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "net/host_entry.h"
#include "net/platform/socket_handle.h"

namespace brask {

class Socket;

// The listen address of a setting: blank text or "0.0.0.0" (any case) the IPv4 any-address
// (family 1, value 0); "0:0:0:0:0:0:0:0" the IPv6 any-address (16 zero bytes); else the parsed
// address; text that does not parse the IPv4 any-address.
void ParseListenAddress(const SharedString& text, IpAddress& addressOut);
// True for the IPv4 any-address 0.0.0.0 and the IPv6 any-address (16 zero bytes).
bool IsAnyAddress(const IpAddress& address);

// Opens a TCP (or, with datagram, UDP) socket of the address's family, binds it to the address
// and port, listens (TCP) and fills the socket's local HostEntry (SetLocalHostFromAddress).
// Returns 0; NetworkStartupError() when the socket layer did not start; 196 for a family other
// than IPv4 and IPv6 (no socket opened); else the socket error number of the failing step (the
// socket then keeps the handle it opened).
[[nodiscard]] int BindAndListen(Socket& socket, const IpAddress& address, int port, bool datagram);
[[nodiscard]] int BindAndListen(Socket& socket, const IpAddress& address, int port, bool datagram,
                                bool ipv6Only);

// BindAndListen up to three times: after a failed attempt a pause of 5 seconds, a close of the
// socket (linger 60 seconds) and a pause of 10 seconds, both pauses on the tick source and ended
// by a stop request. Returns 0, 1 when the run flag is cleared in a pause, else the error of the
// third attempt.
[[nodiscard]] int ListenWithRetry(Socket& socket, const IpAddress& address, int port,
                                  bool datagram);
// The same for a listener that takes IPv6 alone on an IPv6 address (ipv6Only), so that an IPv6
// any-address listener can sit beside the IPv4 one on the same port: a dual-stack socket would
// hold the IPv4 port as well.
[[nodiscard]] int ListenWithRetry(Socket& socket, const IpAddress& address, int port, bool datagram,
                                  bool ipv6Only);

// Accepts one connection on the listener (the family by its IPv6 flag): at once when one is
// waiting, else after waiting in one-second slices. handleOut is the new non-blocking handle (for
// a new Socket, Socket::AdoptHandle) and peer holds one entry named with the peer's address text.
// Returns 0, 1 when the run flag is cleared, else the socket error number of the wait or accept.
[[nodiscard]] int AcceptOnListener(Socket& listener, SocketHandle& handleOut, HostEntry& peer);

// The machine's host names: every address of its host name (gethostname, resolved with
// ResolveHostAddresses), each as one entry named with the canonical name (lower case when it
// holds a dot). When the socket layer did not start or the name does not resolve: one entry
// "localhost" with 127.0.0.1. Returns 0.
int LocalHostNames(HostEntry& entryOut);

} // namespace brask
