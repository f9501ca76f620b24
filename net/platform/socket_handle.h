// The operating system's sockets as the network layer uses them: open a TCP, UDP or raw handle in
// non-blocking mode, bind, listen, accept, start a connect, wait for readiness with poll, send and
// receive on streams and datagrams, linger and close. Addresses are IpAddress values (IPv4 value
// with the first octet most significant, IPv6 bytes in reverse order) and ports in host order.
//
// Results are status codes: 0 for success, kStatusTimeout for a wait that ended with nothing
// ready, kStatusStopping for a wait interrupted by a signal after the run flag was cleared, else
// the socket error number of the failure (SocketErrorFromErrno), so callers see 10035 for a call
// that would block and 10054 for a reset connection. Every failing call also records its number as
// the calling thread's last socket error (LastSocketError).
//
// Handles belong to their caller; every function may be called from any thread.
#pragma once

#include "foundation/ip_address.h"

#include <cstdint>

namespace brask {

// An operating-system socket handle; kNoSocketHandle when there is none.
using SocketHandle = int;
constexpr SocketHandle kNoSocketHandle = -1;

// Transport kinds of OpenSocketHandle (the numbering of the network layer).
constexpr int kTransportStream = 2;   // TCP
constexpr int kTransportDatagram = 3; // UDP
constexpr int kTransportRaw = 4;      // ICMP (IPv4) or ICMPv6 (IPv6)

// Wait kinds of WaitSocketHandle.
constexpr int kWaitWritable = 1;
constexpr int kWaitReadable = 2;
constexpr int kWaitExceptional = 3; // urgent (out-of-band) data

// Makes the process ready for socket use: a write to a connection the peer has closed must give
// an error, not end the process, so SIGPIPE is ignored. Returns 0 or the socket error number.
[[nodiscard]] int StartSocketLayer();

// The socket error number of the calling thread's last failing call of this layer (0 when none
// has failed yet).
int LastSocketError();

// The socket error number of the calling thread's errno now, recorded as its last socket error: for
// a library call (TLS) that reports a failure of its own system call.
int SocketErrorOfErrno();

// Records code as the calling thread's last socket error (0 clears it) and returns it: for the
// resolver calls, whose failures are socket errors too.
int RecordSocketError(int code);

// Opens a socket of the transport kind (any other kind opens TCP) for IPv6 or IPv4. An IPv6
// TCP or UDP socket also carries IPv4 traffic as IPv4-mapped addresses (IPV6_V6ONLY off). The
// handle is non-blocking and not inherited by child programs. On failure handleOut is
// kNoSocketHandle.
[[nodiscard]] int OpenSocketHandle(bool ipv6, int transportKind, SocketHandle& handleOut);

// Switches the handle between blocking and non-blocking mode.
[[nodiscard]] int SetSocketBlocking(SocketHandle handle, bool blocking);

// Whether an IPv6 socket carries IPv6 only (not IPv4 as IPv4-mapped addresses). Before the bind.
[[nodiscard]] int SetSocketIpv6Only(SocketHandle handle, bool only);

// Closes the handle.
[[nodiscard]] int CloseSocketHandle(SocketHandle handle);

// Binds to the address and port: family 1 or 2; the unset IPv4 value or IPv6 bytes (all ones)
// bind to the any-address of the family. Another family gives 10047. A TCP socket is bound with
// SO_REUSEADDR, so that a restarted server gets its port back while old connections linger.
[[nodiscard]] int BindSocketHandle(SocketHandle handle, const IpAddress& address, int port);

// listen with the system's largest backlog.
[[nodiscard]] int ListenSocketHandle(SocketHandle handle);

// Accepts one waiting connection: the new handle is non-blocking; the peer's address (IPv4-mapped
// IPv6 for an IPv4 peer of an IPv6 socket) and port are stored. 10035 when none is waiting.
[[nodiscard]] int AcceptSocketHandle(SocketHandle handle, SocketHandle& acceptedOut,
                                     IpAddress& peerOut, int& peerPortOut);

// The local address and port the handle is bound to.
[[nodiscard]] int LocalSocketAddress(SocketHandle handle, IpAddress& addressOut, int& portOut);

// Starts a connect to the address and port without waiting: 0 when connected at once, 10036 while
// the connection is being made, else the socket error number (10061 refused, ...).
[[nodiscard]] int StartSocketConnect(SocketHandle handle, const IpAddress& address, int port);

// The handle's pending error (SO_ERROR) as a socket error number in errorOut; the result is 0 or
// the failure of reading it.
[[nodiscard]] int PendingSocketError(SocketHandle handle, int& errorOut);

// Waits at most milliseconds for the handle to become writable, readable or to hold urgent data
// (a handle with an error or a hang-up counts as ready, so that the next call reports it). 0 when
// ready, kStatusTimeout when not, kStatusStopping when a signal interrupted the wait and the run
// flag is cleared (other interruptions resume the wait), 10022 for another kind, else the socket
// error number. Descriptors of any number are accepted.
[[nodiscard]] int WaitSocketHandle(SocketHandle handle, int kind, uint32_t milliseconds);

// One send of at most length bytes (never raising SIGPIPE); sentOut is the count sent, 0 on error.
[[nodiscard]] int SendOnSocket(SocketHandle handle, const void* data, uint32_t length,
                               uint32_t& sentOut);

// One receive of at most size bytes; countOut is the count received, 0 both when the peer closed a
// stream and on error. With datagram set, a datagram longer than size gives 10040 (count 0).
[[nodiscard]] int ReceiveOnSocket(SocketHandle handle, void* buffer, uint32_t size, bool datagram,
                                  uint32_t& countOut);

// One datagram to the address and port; sentOut is the count sent, 0 on error.
[[nodiscard]] int SendToSocket(SocketHandle handle, const void* data, uint32_t length,
                               const IpAddress& address, int port, uint32_t& sentOut);

// One datagram of at most size bytes with its sender: countOut 0 on error; a datagram longer than
// size gives 10040 (count 0). The sender is stored only when the system gave a full IPv4 or IPv6
// address (senderOut family 1 or 2); otherwise it keeps its family 0.
[[nodiscard]] int ReceiveFromSocket(SocketHandle handle, void* buffer, uint32_t size,
                                    uint32_t& countOut, IpAddress& senderOut, int& senderPortOut);

// Shuts down both directions.
[[nodiscard]] int ShutdownSocket(SocketHandle handle);

// Turns lingering on with the given seconds: a close waits that long for unsent data to go out
// (0: the close resets the connection at once).
[[nodiscard]] int SetSocketLinger(SocketHandle handle, uint16_t seconds);

// Bounds how long the system keeps data sent on the stream handle that the peer does not take:
// once milliseconds have passed since the system first had to send unacknowledged data again, or
// to probe the peer's closed receive window (however the peer answers the probes, until the window
// opens for what is queued), it drops the connection (a reset) with its data, also after the handle
// is closed. 0 or the socket error number.
[[nodiscard]] int LimitUnacknowledgedTime(SocketHandle handle, uint32_t milliseconds);

// Grows the system's send buffer of the stream handle so that it holds what is queued and not yet
// acknowledged, bytes more and some room for the system's bookkeeping (up to the system's bound
// for it; a buffer already past that bound may shrink to it, which drops nothing already queued):
// room for a last line behind what a peer has not taken yet. 0 or the socket error number.
[[nodiscard]] int GrowSendBuffer(SocketHandle handle, uint32_t bytes);

// The bytes the system has received on the stream handle that no read has taken yet (0 when it
// cannot tell).
uint32_t UnreadReceivedBytes(SocketHandle handle);

// ICMP handles (transport kind 4). OpenSocketHandle opens a raw socket, or, without the right to
// (CAP_NET_RAW), the kernel's ICMP datagram socket. A datagram handle receives ICMP messages
// without the IPv4 header, reports the TTL of IPv4 replies through ReceiveIcmpFromSocket, and
// puts its own identifier into the echo requests it sends (replies carry that identifier).
bool IsIcmpDatagramHandle(SocketHandle handle);

// The hop limit of unicast IPv6 packets sent on the handle.
[[nodiscard]] int SetUnicastHopLimit(SocketHandle handle, int hops);

// One ICMP packet of at most size bytes with its sender (family 0 when the system gave none) and,
// on an IPv4 datagram handle, the packet's TTL (-1 when not reported). countOut 0 on error; a
// longer packet gives 10040.
[[nodiscard]] int ReceiveIcmpFromSocket(SocketHandle handle, void* buffer, uint32_t size,
                                        uint32_t& countOut, IpAddress& senderOut, int& ttlOut);

} // namespace brask
