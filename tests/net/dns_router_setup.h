// Test helpers: a DnsRouter whose only DNS server is a DnsTestServer on 127.0.0.1, asked over
// UDP, and the delivery targets it gives as one text.
#pragma once

#include "foundation/process_state.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/dns_test_servers.h"

namespace brask {

// Starts the network layer, points the process's DNS port at the server and makes 127.0.0.1 the
// router's only server. Call with ASSERT_NO_FATAL_FAILURE; reset the port with
// SetDnsServerPort(53) afterwards.
inline void UseTestServer(const DnsTestServer& server, DnsRouter& router) {
  SetRunning(true);
  NetworkStartup();
  ASSERT_EQ(NetworkStartupError(), 0);
  ASSERT_GT(server.Port(), 0);
  SetDnsServerPort(server.Port());
  router.SetUseUdp(true);
  SharedString text;
  ASSERT_EQ(router.ConfigureDnsServers("127.0.0.1", text), kDnsServersConfigured);
}

// "name [addresses] port kind" per target, joined by "; ".
inline std::string DeliveryTargetsText(const DeliveryTargetArray& targets) {
  std::string text;
  for (uint32_t i = 1; i <= targets.Count(); ++i) {
    const DeliveryTarget& target = *targets.At(i);
    std::string addresses;
    for (uint32_t a = 1; a <= target.host.addresses.Count(); ++a) {
      addresses += (a > 1 ? " " : "") + std::string(target.host.addresses.At(a)->ToText().CStr());
    }
    text += (i > 1 ? "; " : "") + std::string(target.host.name.CStr()) + " [" + addresses + "] " +
            std::to_string(target.port) + " " + std::to_string(target.targetKind);
  }
  return text;
}

} // namespace brask
