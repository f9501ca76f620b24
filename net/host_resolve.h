// Name resolution of the network layer without DNS servers of its own: address literals, the name
// "localhost", the system resolver (getaddrinfo, getnameinfo) with the address order of
// net/address_order.h, and the expansion of a list of names into one host per address. Also the
// process-wide connect resolver: the DNS router that outbound connections use for host names when
// one is set.
//
// Options words are read through a pointer (null reads as 0): kOptionPreferIpv4 (bit 40) drops
// the resolver's IPv6 answers and puts 127.0.0.1 before ::1; kOptionPreferIpv6 (bit 39) orders
// IPv6 first. Every function may be called from any thread; the hosts belong to the caller.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

class Socket;

// The resolver that outbound connections use when one is set (the DNS router implements it).
class ConnectResolver {
public:
  virtual ~ConnectResolver() = default;
  // Forward (forward non-zero): fills the host's addresses from its name; reverse: names the host
  // after its first address. 0, or the resolver's status code (3 when the name does not
  // resolve). Called from any thread.
  [[nodiscard]] virtual int ResolveHost(HostAddresses& host, int forward,
                                        const uint64_t* options) = 0;
};

// Sets the process-wide connect resolver (null: the system resolver). Written at start-up and at
// network shutdown only, while no connection is being made; read without a lock.
void SetConnectResolver(ConnectResolver* router);
ConnectResolver* GetConnectResolver();

// When the host's name is an address (IpAddress::Parse, the unset values excluded), the host's
// addresses become that one address and the result is true; else nothing changes.
bool ResolveLiteralAddress(HostAddresses& host);

// For the name "localhost" (any case): the addresses become 127.0.0.1 and ::1 (::1 only while
// IPv6 sockets are usable), IPv4 first with kOptionPreferIpv4, else IPv6 first; returns 0.
// Returns 103 for any other name, leaving the host unchanged.
[[nodiscard]] int LocalhostAddresses(HostAddresses& host, const uint64_t* options);

// Fills the host's addresses from its name: a literal (canonicalNameOut unchanged), "localhost"
// (canonicalNameOut "localhost"), else the system resolver, whose first canonical name goes to
// canonicalNameOut and whose answers are appended (IPv6 answers only while IPv6 sockets are usable
// and kOptionPreferIpv4 is clear). When the only IPv6 answer is ::1, the machine's own adapter
// IPv6 addresses take its place (the IPv6 any-address when it has none). The result is put in the
// address order. Returns 0, or 3 when the name does not resolve or no address remains (the
// resolver's error is the thread's last socket error).
[[nodiscard]] int ResolveHostAddresses(Socket& socket, HostAddresses& host,
                                       SharedString& canonicalNameOut, const uint64_t* options);
// ResolveHostAddresses without the canonical name.
[[nodiscard]] int ResolveHost(Socket& socket, HostAddresses& host, const uint64_t* options);

// Names the host after its first address: 127.0.0.1 and ::1 give "localhost" at once; else the
// system's reverse lookup. 0 with the name set, or 3 (also for a host without an IPv4 or IPv6
// first address), the host unchanged.
[[nodiscard]] int ReverseLookupHostName(Socket& socket, HostAddresses& host,
                                        const uint64_t* options);

// Resolves every name (ResolveHostAddresses) and appends to hostsOut one host per address
// (HostAddresses::SplitByAddress); a name that did not resolve is appended without addresses.
// 0 when at least one name resolved; 108 when none did or the list is empty.
[[nodiscard]] int ResolveHostNames(const StringArray& names, HostAddressesArray& hostsOut,
                                   const uint64_t* options);

} // namespace brask
