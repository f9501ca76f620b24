// The auto white list: the correspondents of the internal users, asked at RCPT TO and by the
// pipelines, filled by outbound mail, and shared with a peer gateway over UDP datagrams
// (senderchecks/awl_datagram.h) or the private SMTP commands XBAWLQ, XBAWLU and XBAWLD.
//
// The list (GatewayServer::autoWhiteList) is set up, loaded, saved and packed elsewhere
// (senderchecks/gateway_caches.h, gateway_lists.h). An entry is the correspondent's address, or
// the user key followed by it: with "OutboundAddressWhiteListUserBased" the internal address,
// with "OutboundAddressWhiteListDomainBased" its domain. A gateway with a peer
// (GatewayServer::awlOn) asks it when its own list misses, remembers its negative answers for
// "OutboundAWLCacheNegTTL" seconds (awlNegativeCache) and copies its positive answers into the
// local list; additions and deletions are passed on to it.
//
// Every function may run on any thread at once: the list and the negative cache lock themselves
// and each peer exchange has its own socket and buffers.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class GatewayServer;

// The user key of an internal address: with "OutboundAddressWhiteListUserBased" the address
// itself (true); else with "OutboundAddressWhiteListDomainBased" its domain, which replaces the
// address (true; false, address unchanged, when it does not split); else false.
bool AwlUserKey(SharedString& internalAddress);

// 1 when the pair (internal address, sender) is listed here or at the peer, else 0. 0 while
// "OutboundAddressWhiteList" is off or the sender is blank. A sender with a BATV tag ("prvs=",
// tag, "=", address) that is not found is asked again without the tag. noLocal skips the local
// list (the peer alone is asked) and the negative cache and the peer log lines.
int QueryAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                       const SharedString& sender, bool noLocal, uint32_t threadNumber);
// The same for one form of the sender (no BATV retry).
int QueryAutoWhiteListPair(GatewayServer& gateway, const SharedString& internalAddress,
                           const SharedString& sender, bool noLocal, uint32_t threadNumber);

// Adds the correspondents for the internal address (the sender of an outbound message) and passes
// them on to the peer. automatic skips correspondents asked for and not found within the
// recent-query lifetime. 1 when something was added or sent, 0 when nothing was added.
int UpdateAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                        const StringArray& correspondents, bool noLocal, bool automatic,
                        uint32_t threadNumber);

// Removes the correspondent for the internal address and passes the deletion on to the peer.
// 1 when the local list held the entry.
int DeleteFromAutoWhiteList(GatewayServer& gateway, const SharedString& internalAddress,
                            const SharedString& correspondent, uint32_t threadNumber);

} // namespace brask
