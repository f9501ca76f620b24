// The gateway's SPF checks of senders. The evaluations are operations of GatewayServer
// (IsInternalAddress, EvaluateSpf, the SPF cache, CheckSenderSpf, CheckSenderSpfForExclusion,
// EvaluatePhishingSpf; gateway/gateway_server.h); here are the two sender-list tests that decide
// whether the SPF-pass and the DKIM-valid exclusions apply to a sender. Compiled into
// gateway_core.
//
// The SPF cache ("SPFC-B.dat") is keyed by the MD4 digest of the lower-cased domain, the text
// of the client's first address and the options word in decimal, so evaluations with and
// without the default record, the trace or the useless-as-fail rule are kept apart; the counter
// holds the result.
//
// Every function may be called from many threads at once: settings are read from the store,
// which locks itself; the cache and the own-address list lock themselves.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

class GatewayServer;

// False for a blank sender; true when "InboundExclSPFFromAddress" is empty or the sender
// matches one of its entries (MatchesAnyPattern: wildcards, else the sender ends with the entry,
// ASCII case ignored).
bool IsSpfExclusionSender(const GatewayServer& gateway, const SharedString& sender);
// The same with "InboundExclDKIMFromAddress".
bool IsDkimExclusionSender(const GatewayServer& gateway, const SharedString& sender);

} // namespace brask
