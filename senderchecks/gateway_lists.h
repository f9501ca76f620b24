// Packing the gateway's two address lists: the pack binds the configured exclusion patterns to
// DigestList::Pack. Compiled into gateway_core (the lists are GatewayServer members). Both run on
// the housekeeping thread (daily when idle, or on a signal file); the lists lock themselves.
#pragma once

namespace brask {

class GatewayServer;

// With "OutboundAddressWhiteList" and "OutboundAddressWhiteListASCII" set: packs the automatic
// white list. Addresses matching "OutboundAddressWhiteListExclToAddress" (and, with
// "OutboundAddressWhiteListPreventInboundDomain", the internal domains "ExchInboundDomain") are
// dropped, and in a user- or domain-based list users matching
// "OutboundAddressWhiteListExclFromAddress". A failed pack leaves the list as it was.
void PackAutoWhiteList(GatewayServer& gateway);

// With "InboundAddressBlackList" and "InboundAddressBlackListASCII" set: packs the inbound
// address black list (no exclusions).
void PackInboundAddressBlackList(GatewayServer& gateway);

} // namespace brask
