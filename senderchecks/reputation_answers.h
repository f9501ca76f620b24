// What the answers of the DNS reputation services mean: the category and trust octets of a DNS
// white-list answer, the country code carried by a country zone's answer, and the key texts and
// counters of the white-list, URI-list and SenderBase cache entries.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Positions in GatewayServer::serviceStates: whether the SenderBase and the country service may
// be asked (set by their service tests).
inline constexpr uint32_t kSenderBaseAvailable = 0;
inline constexpr uint32_t kCountryServiceAvailable = 1;

// Counters of the white-list entries of the block-list cache.
inline constexpr uint32_t kCachedWhiteListed = 3;
inline constexpr uint32_t kCachedNotWhiteListed = 4;
// Counter of a SenderBase cache entry (the address was asked and no rule judged it).
inline constexpr uint32_t kCachedSenderBaseClean = 1;

// The white-list entry key of the block-list cache: the address text + "EI".
SharedString WhiteListAddressKey(const IpAddress& address);

// Whether an answer of the built-in DNS white-list zone white-lists: with o3 the third octet (the
// category) and o4 the fourth octet (the trust level), both below 32, true exactly when bit o3 of
// categoryMask and bit o4 of trustMask are set (-1 sets every bit, 0 none); when either octet is
// 32 or more, true.
bool WhiteListAnswerPasses(int32_t categoryMask, int32_t trustMask, const IpAddress& answer);

// The country code of a country zone's answer: false unless the answer is an IPv4 address in
// 127.0.0.0/8; then o3 = 0 with o4 = 2 gives "zz" (the service's test answer), o3 and o4 both
// lower-case ASCII letters give those two letters (127.0.97.116 gives "at"), anything else false.
bool CountryCodeFromAnswer(const IpAddress& answer, SharedString& codeOut);

} // namespace brask
