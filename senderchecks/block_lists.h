// The DNS block-list checks of the gateway: a client address against the IP zone groups, a
// sender's domain against the domain zone groups, and the cached dial-up verdict that lets the
// SMTP listener drop a connection at once. The zone groups are the gateway's active lists
// (zoneTables kSlsIpGroups and kSlsDomainGroups, filled by the self-test); results are kept in the
// gateway's block-list cache ("SLSC-B.dat"). Compiled into gateway_core.
//
// Every function may be called from many session and processing threads at once: the group lists
// are copied under their locks and no lock is held during DNS questions; the cache locks itself.
// A DNS error, a time-out or an answer outside 127.0.0.0/8 counts as not listed.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "net/host_addresses.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// True when every zone of one active IP zone group lists the host's first address. Local and
// private addresses, "SLSExclIP" networks and hosts whose name matches "SLSExclHost" are never
// asked. With "InboundSLSCache" a cached negative result is trusted, a cached positive one only
// with "InboundSLSCachePos"; fresh results are written back (with the dial-up entry when
// "InboundBlockSLSConnectionDUL" is on and a dial-up list answered). infoOut receives the zones
// that listed the address (without their suffix), or, for a positive answer from the cache (which
// keeps no zones), the localized "DNS block list (cached result)", ASCII in every language since
// it goes into SMTP replies and header fields. logNumber prefixes the "VerboseSLS" lines.
bool CheckIpOnBlockLists(GatewayServer& gateway, const HostAddresses& host, uint32_t logNumber,
                         SharedString& infoOut);

// The same for the domain of the sender (split on first use) against the domain zone groups; the
// host is used for the exclusions only. False at once for a blank domain (the null sender).
bool CheckNameOnBlockLists(GatewayServer& gateway, const HostAddresses& host,
                           EnvelopeRecipient& sender, uint32_t logNumber, SharedString& infoOut);

// True when the block-list cache holds a dial-up hit for the address younger than
// "InboundSLSCacheTTL" and "InboundSLSCachePos" is on. False without active IP groups, without
// the cache, and for local, private or "SLSExclIP" addresses.
bool IsIpCachedAsBlockListed(GatewayServer& gateway, const IpAddress& address);

} // namespace brask
