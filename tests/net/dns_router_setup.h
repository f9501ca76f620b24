// Test helper: a DnsRouter whose only DNS server is a DnsTestServer on 127.0.0.1, asked over UDP.
#pragma once

#include "foundation/process_state.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/network_startup.h"

#include <gtest/gtest.h>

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

} // namespace brask
