// The order in which the addresses of one host are tried: addresses are sorted into five classes
// (IPv4, native IPv6, 6to4/Teredo, IPv4-embedded IPv6, link- or site-local IPv6) and the classes
// are concatenated in an order chosen by the caller's preference bits and by whether the machine
// has a native IPv6 address.
//
// Pure functions over their arguments and the network flag word; thread-safe.
#pragma once

#include "foundation/ip_address.h"

#include <cstdint>

namespace brask {

// Options bits of the address order.
constexpr uint64_t kOptionPreferIpv6 = uint64_t{1} << 39;
constexpr uint64_t kOptionPreferIpv4 = uint64_t{1} << 40;

// Fills orderedOut (cleared first) with the addresses in class order, keeping the order within a
// class, and returns true. Returns false and leaves orderedOut untouched for fewer than two
// addresses. With kOptionPreferIpv6 and a native IPv6 address on the machine (network flag
// 0x4): native, 6to4/Teredo, embedded, local, IPv4; kOptionPreferIpv6 alone: 6to4/Teredo,
// embedded, local, IPv4, native; kOptionPreferIpv4: IPv4, native, 6to4/Teredo, embedded, local;
// no preference with a native address: native, IPv4, 6to4/Teredo, embedded, local; otherwise
// IPv4, 6to4/Teredo, embedded, local, native.
[[nodiscard]] bool OrderAddresses(const IpAddressArray& addresses, IpAddressArray& orderedOut,
                                  const uint64_t* options);

} // namespace brask
