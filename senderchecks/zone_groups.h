// Zone groups of the DNS block lists, white lists and URI lists: how a configuration entry becomes
// a group of zones, what the ":n" suffix of a zone means, the answer filters of the address block
// lists, the dial-up test of a listing zone and the key texts of the block-list cache.
//
// A zone is written "name" or "name:n"; n is read as bits (kZoneListsIpv4, kZoneListsIpv6,
// kZoneListsDialUp). A group lists an address only when every zone of the group lists it
// (RFC 5782 section 2 describes the query names asked).
#pragma once

#include "foundation/ip_address.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/dns_router.h"

#include <cstdint>

namespace brask {

// The zones of one configuration entry, in entry order.
using ZoneGroup = StringArray;

// Bits of a zone's suffix.
inline constexpr int32_t kZoneListsIpv4 = 1;
inline constexpr int32_t kZoneListsIpv6 = 2;
inline constexpr int32_t kZoneListsDialUp = 4;

// Positions of the five zone-group lists in GatewayServer::zoneTables.
inline constexpr uint32_t kSlsIpGroups = 0;
inline constexpr uint32_t kSlsDomainGroups = 1;
inline constexpr uint32_t kExclIpGroups = 2;
inline constexpr uint32_t kExclDomainGroups = 3;
inline constexpr uint32_t kSurblGroups = 4;

// The answers of the two combined lists that mark a dynamic (dial-up) address: the first list
// answers 127.0.0.10, the second 127.0.0.10 or 127.0.0.11.
inline constexpr uint32_t kDialUpAnswer = 0x7F00000A;
inline constexpr uint32_t kDialUpAnswerSecond = 0x7F00000B;

// The zones of the entry cut at ',' (SplitTextToList: empty pieces between two commas are kept,
// a blank rest after the last comma is not). Thread-safe on the caller's own objects.
void SplitZoneGroup(const SharedString& entry, ZoneGroup& groupOut);

// The suffix bits of a zone: the number after its first ':'; 1 without a suffix, for 0 and for
// a suffix that is not a number.
int32_t ZoneFamilyBits(const SharedString& zone);

// Parses "SLS"-style entries into groups: entries that give no zone are skipped; displayOut
// receives per group the entry up to its first ':' (addressEntries) or the whole entry. Both
// outputs are appended to.
void AppendZoneGroups(const StringArray& entries, bool addressEntries, TextRowArray& groupsOut,
                      StringArray& displayOut);

// One answer filter "zone:m3:m4" applied to an answer of the zone (answerOk is whether the
// repeated question listed the address): when the answer's third octet o3 and fourth octet o4
// are both below 32, true exactly when bit o3 of m3 and bit o4 of m4 are set (a mask text that is
// empty, 0 or not a number has every bit set); otherwise answerOk.
bool AnswerPassesMasks(const SharedString& mask3, const SharedString& mask4,
                       const IpAddress& answer, bool answerOk);

// The answer filters of a single-zone group that listed the address: each entry whose first
// field names the zone (suffix dropped, ASCII case ignored) asks the zone again and replaces
// listed with AnswerPassesMasks; a later matching entry overrides an earlier one. Returns listed
// unchanged when no entry matches. Any thread.
bool ApplyAnswerFilters(DnsRouter& router, const IpAddress& address, const SharedString& zone,
                        const StringArray& filters, bool listed);

// Whether a listing single-zone group found a dial-up address: the zone's bits hold
// kZoneListsDialUp, or the zone is one of the two combined lists (names compared without suffix,
// ASCII case ignored; a blank name takes no part) and the repeated question answers
// kDialUpAnswer (first list), kDialUpAnswer or kDialUpAnswerSecond (second list). Any thread.
bool IsDialUpListing(DnsRouter& router, const IpAddress& address, const SharedString& zone,
                     const SharedString& combinedFirst, const SharedString& combinedSecond);

// Appends a copy of the groups of an active list to groupsOut, taken under the list's lock; no
// lock is held afterwards, so the DNS questions that follow never hold it.
void CopyZoneGroups(const TextRowArray& table, TextRowArray& groupsOut);

// Key texts of the block-list cache: the address text + "BI", + "BI" + "DU", the domain + "BD".
SharedString BlockListAddressKey(const IpAddress& address);
SharedString BlockListDialUpKey(const IpAddress& address);
SharedString BlockListDomainKey(const SharedString& domain);

// Counters of the block-list cache entries.
inline constexpr uint32_t kCachedListed = 1;
inline constexpr uint32_t kCachedNotListed = 2;

} // namespace brask
