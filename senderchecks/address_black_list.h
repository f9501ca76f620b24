// The inbound address black list (GatewayServer::addressBlackList, "AdrIBL-*.dat"): sender
// addresses whose mail is blocked, for every internal user or, with
// "InboundAddressBlackListUserBased", for the internal user who added them (key text: user's
// address followed by the sender's). Every operation does nothing and returns false while
// "InboundAddressBlackList" is off; the settings are read on every call. Compiled into
// gateway_core; the list locks itself. The pack is in gateway_lists.h.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

class GatewayServer;
class RecipientArray;

// True when the sender is listed: plainly, or in the user-based list for any of the recipients
// (in order); when not found and the sender carries a BATV tag, the address proper is tried the
// same way. A blank sender, and in the user-based list an empty recipient list, give false.
bool IsSenderAddressBlackListed(GatewayServer& gateway, const RecipientArray& recipients,
                                const SharedString& sender);

// Adds the sender address for the internal user (the user prefix only in the user-based list),
// with a journal line when "InboundAddressBlackListASCII" is set, refreshed after
// "InboundAddressBlackListASCIIRepeat" seconds. No BATV handling. True when the list took it.
bool AddToInboundAddressBlackList(GatewayServer& gateway, const SharedString& user,
                                  const SharedString& sender);

// Removes the sender address (for the user in the user-based list). True when the list held it.
bool RemoveFromInboundAddressBlackList(GatewayServer& gateway, const SharedString& user,
                                       const SharedString& sender);

} // namespace brask
