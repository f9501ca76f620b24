// A gateway test with a DNS server of its own on loopback: the test starts server_ in SetUp, and
// Prepare builds the gateway and makes server_ its main router's only DNS server. The process's
// DNS port is reset at the end.
#pragma once

#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/net/dns_router_setup.h"

namespace brask {

class DnsGatewayTest : public GatewayTest {
protected:
  void TearDown() override {
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }

  // Apply, then the main router asks server_ only.
  GatewayServer& PrepareWithDns(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Apply(ini);
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer server_;
};

} // namespace brask
