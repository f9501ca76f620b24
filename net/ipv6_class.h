// Classes of IPv6 addresses, for the address order of outbound connections and the survey of the
// machine's own addresses. Each test takes the 16 bytes of an IpAddress (stored in reverse order)
// and reads them in address order, groups of 16 bits numbered 0 to 7 from the first.
//
// Pure functions; thread-safe.
#pragma once

#include "foundation/ip_address.h"

#include <cstdint>

namespace brask {

// Group 0..7 of the address as written.
uint16_t Ipv6Group(const Ipv6Bytes& stored, int group);

// ::ffff:a.b.c.d (groups 0 to 4 zero, group 5 0xFFFF), RFC 4291 section 2.5.5.2.
bool Ipv6IsV4Mapped(const Ipv6Bytes& stored);
// ::a.b.c.d (groups 0 to 5 zero), excluding :: and ::1, RFC 4291 section 2.5.5.1.
bool Ipv6IsV4Compatible(const Ipv6Bytes& stored);
// ::ffff:0:a.b.c.d (groups 0 to 3 zero, group 4 0xFFFF, group 5 zero), RFC 2765.
bool Ipv6IsV4Translated(const Ipv6Bytes& stored);

// An IPv4 peer of a dual-stack socket (IPv4-mapped) as the IPv4 address it is; any other address
// unchanged.
IpAddress UnmapIpv4Peer(const IpAddress& address);

// The bit of the network flag word that an address of the machine adds: 0x2 link-local or
// site-local (fe80::/10, fec0::/10), 0x10 6to4 (2002::/16) or Teredo (2001:0::/32), 0x8 an
// IPv4-embedded address (translated, mapped or compatible), 0x4 any other (:: and ::1 too).
uint32_t Ipv6AddressKindFlag(const Ipv6Bytes& stored);

} // namespace brask
