// Host helpers that the resolver files share: an IP literal or "localhost" as a host's
// addresses, addresses set on a host, and the order in which a host's addresses are tried.
#pragma once

#include "foundation/ip_address.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

// When the host's name is an IPv4 or IPv6 literal, its addresses become that one address; true.
bool DnsLiteralAddress(HostAddresses& host);

// When the host's name is "localhost" (ASCII case ignored), its addresses become the loopback
// addresses: 127.0.0.1 first with kDnsOptionIpv4Only, ::1 first otherwise, ::1 only while IPv6
// sockets are usable; true.
bool DnsLocalhostAddresses(HostAddresses& host, uint64_t options);

// Replaces the host's addresses; a blank name becomes the first address's text.
void DnsSetHostAddresses(HostAddresses& host, const IpAddressArray& addresses);

// Puts addresses into connection order: the address classes (IPv4, native IPv6, 6to4 and Teredo,
// IPv4-embedded IPv6, link- and site-local IPv6) one after the other in an order chosen by option
// bits 39 (prefer IPv6) and 40 (IPv4 only) and by whether the machine has a native IPv6 address;
// the order within a class stays.
void DnsConnectionOrder(IpAddressArray& addresses, uint64_t options);

} // namespace brask
