// ICMP echo (ping) for waking a router that opens its line on demand: the echo request, the
// Internet checksum, the reply checks and the reply record. Socket::OpenIcmp, Socket::PingIpv4
// and Socket::PingIpv6 (socket.h) are defined in icmp_echo.cpp on top of these.
//
// Pure functions: any thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brask {

// Size of an echo request: the 8-byte ICMP header and 32 bytes of 'x'.
constexpr uint32_t kEchoRequestSize = 40;
// Receive buffers: an IPv4 packet with its header, an ICMPv6 message.
constexpr uint32_t kEchoReceiveSizeIpv4 = 1044;
constexpr uint32_t kEchoReceiveSizeIpv6 = 1064;

// The reply record: the address in double quotes, ":", the milliseconds, ":", the bytes, ":", the
// hop value, ":".
SharedString EchoReplyText(const SharedString& address, uint32_t milliseconds, int32_t bytes,
                           int32_t hops);

// The Internet checksum (RFC 1071): the ones' complement of the ones' complement sum of the
// big-endian 16-bit words; an odd last byte is padded with a zero byte. The result is in host
// order, to be stored big-endian.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// An echo request (RFC 792 type 8; RFC 4443 type 128 for IPv6) with the identifier and sequence
// number big-endian. The IPv4 form carries its checksum; the IPv6 form leaves it 0, the stack
// computes it over the pseudo-header (RFC 4443 section 2.3).
std::array<uint8_t, kEchoRequestSize> BuildEchoRequest(bool ipv6, uint16_t identifier,
                                                       uint16_t sequence);

// What an accepted IPv4 packet says.
struct Icmpv4Reply {
  IpAddress source;  // the IPv4 header's source, or the sender given for a packet without header
  int32_t bytes = 0; // data bytes: the packet's size minus 28 (IPv4 header and ICMP header)
  int32_t ttl = 0;
};

// Checks one received IPv4 packet. withIpHeader: the packet starts with its IPv4 header (raw
// socket); else it is the bare ICMP message of a datagram socket, whose sender and TTL come from
// the receive (sender, ttl) and whose identifier is the kernel's (matchIdentifier false). The
// packet is accepted when it holds at least the IP header and 8 bytes, its ICMP checksum verifies
// and it is an echo reply (type 0) with the identifier (when matched) and the sequence number, or
// a time-exceeded message (type 11) of any identifier.
[[nodiscard]] bool AcceptIcmpv4Packet(const uint8_t* packet, uint32_t count, bool withIpHeader,
                                      bool matchIdentifier, uint16_t identifier, uint16_t sequence,
                                      const IpAddress& sender, int32_t ttl, Icmpv4Reply& replyOut);

// Checks one received ICMPv6 message (the stack has verified its checksum): an echo reply (type
// 129, code 0) with the identifier (when matched) and the sequence number, or a time-exceeded
// message (type 3, code 0).
[[nodiscard]] bool AcceptIcmpv6Packet(const uint8_t* packet, uint32_t count, bool matchIdentifier,
                                      uint16_t identifier, uint16_t sequence);

} // namespace brask
