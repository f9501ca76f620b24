// The start-up and recurring tests of the DNS services the gateway relies on: which DNS servers
// of the main router answer (CheckDnsResolution, start-up only) and which addresses are the
// inbound domains' own mail exchangers (CheckInboundDomainMx, into
// GatewayServer::internalNetworks). The zone-group tests are GatewayServer operations
// (TestZoneGroups and the three Check...Services, senderchecks/dns_self_tests.cpp). Compiled into
// gateway_core.
//
// Every problem is logged as a warning and sets GatewayServer::startupWarning; none stops the
// server. Each test stops after 120 seconds of the tick source, counted from its own start.
#pragma once

#include <cstdint>

namespace brask {

class GatewayServer;

// The longest run of one test before it logs "Warning: Timeout in config validation".
inline constexpr uint32_t kSelfTestLimitMs = 120000;

// With "DNSCheck" on and no dial-up connection: resolves "DNSCheckHost" (and the MX names
// "DNSCheckMXName1", "DNSCheckMXName2") through each DNS server of the main router alone, in up
// to "CheckDNSTry" tries with a pause of "CheckDNSDelay" seconds between them; afterwards the
// router keeps the servers that answered in the last try (all of them when none did). Sets
// warnedOut to 1 when it logged a warning. A blank test name skips its step with one line. Run
// routine's thread, before the worker threads start: it changes the router's server list.
void CheckDnsResolution(GatewayServer& gateway, int32_t& warnedOut);

// With one of the inbound checks that use the own-MX list on and a DNS server configured:
// rebuilds internalNetworks from the MX hosts of "ExchInboundDomain" (through the router's servers
// with "CheckDNSQueryMX", and through "CheckDNSQueryMXPublicNSIP" with "CheckDNSQueryMXPublicNS"),
// keeping the earlier entries when a lookup failed, then adds "InboundDomainMX". Holds the list's
// lock for the whole run. Sets warnedOut to 1 when it logged a failed lookup.
void CheckInboundDomainMx(GatewayServer& gateway, int32_t& warnedOut);

} // namespace brask
