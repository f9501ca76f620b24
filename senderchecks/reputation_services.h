// The SenderBase cache and the blocked-country test of the gateway, used by the SMTP server's
// connection policy and the inbound pipeline's SenderBase and country checks. The queries
// themselves and the service tests are GatewayServer operations (QuerySenderBase, LookupCountry,
// CheckSenderBaseService, CheckCountryService in senderchecks/reputation_services.cpp). Compiled
// into gateway_core; every function may be called from many threads at once.
#pragma once

#include "foundation/ip_address.h"
#include "foundation/shared_string.h"

namespace brask {

class GatewayServer;

// True when "InboundBlockSEBACache" is on and the SenderBase cache holds the address text with
// an age of at most "InboundBlockSEBACacheTTL" seconds: the address was asked before and no rule
// judged it, so it is not asked again.
bool IsSenderBaseCached(GatewayServer& gateway, const IpAddress& address);

// With "InboundBlockSEBACache": records the address as asked and not judged (counter 1, time now,
// replacing an earlier entry). Nothing otherwise.
void CacheSenderBaseResult(GatewayServer& gateway, const IpAddress& address);

// True when the country service is available and the address's country code is an entry of
// "InboundBlockCTYCountry" (compared exactly). Local and private addresses, addresses in the
// own-MX networks and in the service networks are never asked (false, textOut empty). When a
// country was found textOut becomes its table entry, " (", the address text and ")", for
// example "cn - China (192.0.2.1)"; otherwise it is emptied. While the service is not available
// the result is false and textOut is left as it was.
bool IsIpFromBlockedCountry(GatewayServer& gateway, const IpAddress& address,
                            SharedString& textOut);

} // namespace brask
