// Grey-listing: a recipient is refused for a while when its sender, recipient and client address
// (the triplet) have not been seen together before; a real mail server retries and passes, most
// bulk senders never retry. A client address that passed once skips the triplets for a time.
// Compiled into gateway_core (the tables are GatewayServer members).
//
// Triplet text: sender, recipient and client address text joined directly, ASCII lower-cased;
// its MD4 digest is the key of greyTripletTable (counter 1 after the first sight or a restart,
// raised at every pass; time of the first sight, restart or last pass). compliantIpCache holds
// the digests of client address texts that passed (always the full address).
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// The result texts of a refusal (also the spam statistic's grey-listing column).
inline constexpr const char* kGreyResultNew = "new";
inline constexpr const char* kGreyResultEarly = "early";
inline constexpr const char* kGreyResultLate = "late";
inline constexpr const char* kGreyResultExpired = "expired";

// Start-up, after the inbound address black list. Nothing and false when "InboundGreyList" is
// off. Sets both tables' maxima, loads "Grey-B.dat" and, only when that succeeded and
// "InboundGreyListCacheCompliantIP" is on, "Grey-CIP.dat" (a first start thus leaves the
// compliant-address cache without a file name: it is not written during that run). The result is
// the last load's. With "InboundGreyListDefExclude" on, the built-in exclusion lists are filled
// afresh (their earlier entries dropped).
bool InitGreyListing(GatewayServer& gateway);

// Parses text with ParseIpPrefix (a single address is a /32 or /128 network) and appends the
// network to the built-in excluded networks. A text that does not parse appends a network that
// matches nothing.
void AddGreyExclNetwork(GatewayServer& gateway, const SharedString& text);

// The client address text of a triplet: IpAddress::ToText, with the last IPv4 octet 0 when
// clearLastOctet is set (IPv6 is never shortened; no family gives "255.255.255.255").
SharedString GreyClientText(const IpAddress& client, bool clearLastOctet);

// The grey-listing decision for one recipient. True: accept. False: refuse for now, with
// resultText "new", "early", "late" or "expired", or unchanged when the server is stopping (then
// nothing changes). tripletIdOut receives the triplet key as 32 lower-case hexadecimal digits
// unless the compliant-address cache accepted first. The decision for one triplet is taken under
// greyTripletTable's lock; verbose lines ("VerboseGrey") carry the thread number.
bool CheckGreyList(GatewayServer& gateway, const SharedString& sender,
                   const SharedString& recipient, const IpAddress& client, uint32_t threadNumber,
                   SharedString& resultText, SharedString& tripletIdOut);

// True when the built-in exclusions (empty unless "InboundGreyListDefExclude" filled them) spare
// the peer or the sender: the address lies in an excluded network, the peer name ends with an
// excluded host suffix (case ignored), or the sender matches an excluded sender pattern.
bool IsGreyListDefaultExcluded(GatewayServer& gateway, const IpAddress& peer,
                               const SharedString& peerName, const SharedString& sender);

} // namespace brask
