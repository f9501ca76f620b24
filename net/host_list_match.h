// The list tests behind the policy questions "is this peer, host, sender or text listed": an IP
// address against a list of networks, a text against a list of patterns, a host (its first
// address and its name) against both, and two small comparisons the policy code folds with.
//
// The fixed local and private networks and the service networks are IpAddress::IsLocalOrPrivate
// and IpAddress::IsServiceNetwork (foundation/ip_address.h).
//
// Every test is a linear scan in list order that stops at the first match. The lists may be
// shared: each is read under its own lock, and nothing else is taken, so every function here may
// be called from any thread.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

// True when the address (family 1 or 2) lies in a network of the list of the same family; the
// other family's networks are skipped, an entry that did not parse matches nothing, and the
// explicit every-address entry (IpNetwork::AnyAddress) holds every IPv4 and IPv6 address. An
// address of family 0 is in no list.
bool IsAddressInNetworks(const IpNetworkArray& networks, const IpAddress& address);

// False for a blank text (empty or only blanks). Otherwise true at the first entry that matches
// the text as a list entry (TextSlice::MatchPattern): an entry holding '*', '?' or '#' is a
// wildcard pattern, ignoring ASCII case; any other entry matches every text that ends with it,
// ignoring case, and one that begins with a blank must equal the whole text. An empty entry
// matches nothing.
bool MatchesAnyPattern(const StringArray& patterns, const SharedString& text);

// IsAddressInNetworks(networks, address), else MatchesAnyPattern(hostPatterns, hostName), else
// MatchesAnyPattern(textPatterns, text).
bool MatchesAddressOrNames(const IpNetworkArray& networks, const StringArray& hostPatterns,
                           const StringArray& textPatterns, const IpAddress& address,
                           const SharedString& hostName, const SharedString& text);

// The host's first address in the networks, or its name matching the patterns.
bool IsHostListed(const HostAddresses& host, const IpNetworkArray& networks,
                  const StringArray& patterns);

// The larger of a and b when both are non-zero (0 stands for "no limit"); otherwise a.
uint32_t MaxOfNonZero(uint32_t a, uint32_t b);

// Same length and equal ignoring ASCII case (TextSlice::EqualsNoCaseExact).
inline bool EqualsIgnoringCase(const SharedString& a, const SharedString& b) {
  return TextSlice(a).EqualsNoCaseExact(b);
}

} // namespace brask
