// Network and pattern list tests of the policy checks.
#include "net/host_list_match.h"

namespace brask {

// Tests an address against a list of networks and a text against a list of patterns, and joins
// such tests so that one hit is enough. An address of neither IP family and a blank text match
// nothing, whatever the lists hold.
bool IsAddressInNetworks(const IpNetworkArray& networks, const IpAddress& address) {
  if (address.family != kIpFamilyIpv4 && address.family != kIpFamilyIpv6) {
    return false;
  }
  return networks.Contains(address);
}

bool MatchesAnyPattern(const StringArray& patterns, const SharedString& text) {
  // Keeps a pattern that accepts any text from matching a host without a name.
  if (text.IsBlank()) {
    return false;
  }
  const TextSlice subject(text);
  return patterns.FindIf(
             [&subject](const SharedString& entry) { return subject.MatchPattern(entry); }) != 0;
}

bool MatchesAddressOrNames(const IpNetworkArray& networks, const StringArray& hostPatterns,
                           const StringArray& textPatterns, const IpAddress& address,
                           const SharedString& hostName, const SharedString& text) {
  return IsAddressInNetworks(networks, address) || MatchesAnyPattern(hostPatterns, hostName) ||
         MatchesAnyPattern(textPatterns, text);
}

bool IsHostListed(const HostAddresses& host, const IpNetworkArray& networks,
                  const StringArray& patterns) {
  return IsAddressInNetworks(networks, host.FirstAddress()) ||
         MatchesAnyPattern(patterns, host.name);
}

uint32_t MaxOfNonZero(uint32_t a, uint32_t b) {
  // b wins only when both are non-zero and it is larger: 3 and 5 give 5, 5 and 0 give 5, but 0 and
  // 5 give 0.
  return a != 0 && b != 0 && b > a ? b : a;
}

} // namespace brask
