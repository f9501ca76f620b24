// HostAddresses: one host, a name (a host name, an address text or empty) and the IP addresses
// that belong to it, in the order the resolver or the caller gave them; and HostAddressesArray,
// the list of such hosts (a list of DNS servers, the exchangers of an MX answer, the hosts of a
// connection).
//
// Plain values: a host belongs to one thread at a time; the arrays' locks are never created by
// this layer, so a list shared between threads needs its owner's lock.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class HostAddressesArray;

struct HostAddresses {
  SharedString name;
  IpAddressArray addresses;

  // Empty name, no addresses.
  HostAddresses() = default;

  // A copy of the name (shared) and of every address.
  HostAddresses(const HostAddresses& other) : name(other.name), addresses(other.addresses) {}

  // Replaces the addresses by copies of other's, then shares its name; nothing on self-assignment.
  HostAddresses& operator=(const HostAddresses& other) {
    Assign(other);
    return *this;
  }

  ~HostAddresses() = default;

  // The name, no addresses.
  static HostAddresses FromName(const SharedString& hostName);
  // Replaces the addresses by copies of other's, then shares its name; nothing on
  // self-assignment. Returns this host.
  HostAddresses& Assign(const HostAddresses& other);

  // A blank name (empty or only spaces) first becomes the address text; then the address list is
  // replaced by that one address.
  void SetAddress(const IpAddress& address);
  // Replaces the address list by copies of the given addresses; a blank name then becomes the
  // text of the first address (IpAddress::ToText) when there is one.
  void SetAddresses(const IpAddressArray& newAddresses);
  // Appends to hostsOut: this host unchanged when it has no address; otherwise one host per
  // address, each holding only that address and named like this host (a blank name of this host
  // first becomes the text of its first address).
  void SplitByAddress(HostAddressesArray& hostsOut);
  // A copy of the first address, the empty address when there is none.
  IpAddress FirstAddress() const;
  // The IPv6 bytes (stored order) of the first IPv6 address; all 0xFF when there is none.
  Ipv6Bytes FirstIpv6Address() const;
  // Equal address lists (same count, equal addresses in the same order) and names of the same
  // length equal ignoring ASCII case.
  bool Equals(const HostAddresses& other) const;
  // The name, one space, then "[address]" when the first address has a set value ("mx
  // [192.0.2.1]"); the name and the space alone otherwise ("mx ").
  SharedString ToDisplayText() const;
  // The name, one space, then "([address])" whenever the host has an address, set or not ("mx
  // ([192.0.2.1])"); the name and the space alone without addresses.
  SharedString ToPeerText() const;
};

class HostAddressesArray : public PtrArray<HostAddresses> {
public:
  HostAddressesArray() = default;
  HostAddressesArray(const HostAddressesArray& source) = default;
  HostAddressesArray(HostAddressesArray&& source) noexcept = default;
  ~HostAddressesArray() override;

  // A new array holding a copy of the one host.
  static HostAddressesArray FromHost(const HostAddresses& host);

  // Clears nameOut and fills it with the hosts' names joined by ':' in list order, and stores the
  // first value of ttls in ttlOut (untouched when ttls is empty). Returns true when the list holds
  // a host; false leaves nameOut empty and ttlOut untouched. Thread-safe (list locks, one item at a
  // time).
  [[nodiscard]] bool JoinNames(const IntArray& ttls, SharedString& nameOut, int32_t& ttlOut) const;
  // Empties textsOut, then adds one text per host in list order: its name, a blank and its first
  // address in square brackets ("mx [192.0.2.1]"; "[255.255.255.255]" for a host without an
  // address). Hosts are read one at a time under the list's lock; thread-safe.
  void ToTextList(StringArray& textsOut) const;
};

} // namespace brask
