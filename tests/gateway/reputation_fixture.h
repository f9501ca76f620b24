// The fixture of the DNS white-list, URI-list, SenderBase and country tests: a dnsmasq on loopback
// serving a white-list zone (answers carrying category and trust), two ordinary white-list zones,
// a block-list zone, a URI list zone with names and reversed addresses, a SenderBase TXT zone and
// a country zone; it writes every question it receives to a query log, which the tests read to
// prove which names a check asked (or that it asked none).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/net/dns_router_setup.h"

namespace brask {

// The TXT record "reversed address . zone" holding text.
inline std::string TxtListing(const char* address, const char* zone, const char* text) {
  return "--txt-record=" + std::string(Address(address).ReverseName().CStr()) + "." + zone + "," +
         text;
}

// The SenderBase answer of the listed client 192.0.2.3.
inline constexpr const char* kSenderBaseFacts = "1=Known Spammer Inc|5=isp|40=3.9|41=3.5|";

inline std::vector<std::string> ReputationRecords() {
  return {
      // Built-in white-list zone: 127.0.<category>.<trust>.
      ZoneListing("127.0.0.2", "wl.test", "127.0.0.2"),
      ZoneListing("198.51.100.1", "wl.test", "127.0.15.2"),
      ZoneListing("198.51.100.2", "wl.test", "127.0.15.1"),
      ZoneListing("198.51.100.3", "wl.test", "127.0.15.3"),
      ZoneListing("198.51.100.4", "wl.test", "127.0.40.1"),
      ZoneListing("192.0.2.10", "wl.test", "127.0.15.2"),
      ZoneListing("2001:db8::5", "wl.test", "127.0.15.2"),
      // Ordinary white-list zones.
      ZoneListing("127.0.0.2", "ex.test", "127.0.0.2"),
      ZoneListing("127.0.0.2", "ex2.test", "127.0.0.2"),
      ZoneListing("198.51.100.6", "ex.test", "127.0.0.2"),
      ZoneListing("198.51.100.6", "ex2.test", "127.0.0.2"),
      ZoneListing("198.51.100.7", "ex.test", "127.0.0.2"),
      // A block list.
      ZoneListing("127.0.0.2", "bl.test", "127.0.0.2"),
      ZoneListing("198.51.100.1", "bl.test", "127.0.0.2"),
      ZoneListing("192.0.2.1", "bl.test", "127.0.0.2"),
      ZoneListing("192.0.2.10", "bl.test", "127.0.0.2"),
      // URI lists: names and reversed addresses.
      "--host-record=test.example.uri.test,127.0.0.2",
      "--host-record=bad.example.uri.test,127.0.0.2",
      "--host-record=both.example.uri.test,127.0.0.2",
      "--host-record=both.example.uri2.test,127.0.0.2",
      "--host-record=other.example.uri2.test,127.0.0.2",
      ZoneListing("192.0.2.1", "uri.test", "127.0.0.2"),
      // SenderBase.
      TxtListing("127.0.0.2", "sb.test", "1=Test Entry|"),
      TxtListing("192.0.2.3", "sb.test", kSenderBaseFacts),
      TxtListing("192.0.2.3", "sbnotest.test", kSenderBaseFacts),
      // Countries: 127.0.<letter>.<letter>.
      ZoneListing("127.0.0.2", "cty.test", "127.0.0.2"),
      ZoneListing("192.0.2.1", "cty.test", "127.0.99.110"),
      ZoneListing("192.0.2.2", "cty.test", "127.0.0.3"),
      ZoneListing("192.0.2.3", "cty.test", "127.1.110.108"),
      ZoneListing("192.0.2.4", "cty.test", "127.0.120.120"),
      ZoneListing("192.0.2.5", "cty.test", "192.0.2.99"),
      ZoneListing("192.0.2.6", "cty.test", "127.0.67.78"),
      ZoneListing("192.0.2.10", "cty.test", "127.0.99.110"),
      ZoneListing("2001:db8::1", "cty.test", "127.0.99.110"),
      ZoneListing("10.0.0.1", "cty.test", "127.0.99.110"),
      ZoneListing("127.0.0.2", "ctywrong.test", "127.0.0.3"),
  };
}

class ReputationTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartServer(ReputationRecords()));
  }

  // (Re)starts the server with the records and a query log of its own.
  void StartServer(const std::vector<std::string>& records) {
    server_.Stop();
    queryLog_ = Path("queries-" + std::to_string(++starts_) + ".log");
    consumed_ = 0;
    ASSERT_NO_FATAL_FAILURE(server_.StartDnsmasq(records, queryLog_));
  }

  void TearDown() override {
    server_.Stop();
    SetDnsServerPort(53);
    GatewayTest::TearDown();
  }

  // A gateway with the settings asking the test server; the zone groups are active untested and
  // the service tests have run (with "SLSCheck" off unless the settings turn it on).
  GatewayServer& Prepare(std::vector<std::string> ini) {
    ini.insert(ini.begin(), "SLSCheck=0");
    GatewayServer& gateway = Apply(ini);
    UseTestServer(server_, gateway.mainRouter);
    gateway.CheckDomainBlockListServices();
    gateway.CheckExclusionListServices();
    gateway.CheckCountryService();
    gateway.CheckSurblServices();
    gateway.CheckSenderBaseService();
    static_cast<void>(Questions(gateway));
    return gateway;
  }

  // The names asked since the last call: a marker name is asked through the gateway's router
  // and the log read up to it, so that every earlier question has been written.
  std::vector<std::string> Questions(GatewayServer& gateway) {
    const std::string marker = "marker-" + std::to_string(++markers_) + ".test";
    HostAddresses host = HostAddresses::FromName(marker.c_str());
    static_cast<void>(gateway.mainRouter.ResolveHost(host, 1, nullptr));
    std::vector<std::string> names;
    const bool seen = Eventually(
        [&] {
          names = QuestionsInLog();
          return !names.empty() && names.back() == marker;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(seen) << "the marker question was not logged";
    std::vector<std::string> asked;
    for (size_t i = consumed_; i < names.size(); ++i) {
      if (names[i].rfind("marker-", 0) != 0) {
        asked.push_back(names[i]);
      }
    }
    consumed_ = names.size();
    return asked;
  }

  DnsTestServer server_;

private:
  // Every name of a "query[TYPE] name from ..." line, in log order.
  std::vector<std::string> QuestionsInLog() const {
    std::ifstream in(queryLog_);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
      const size_t tag = line.find("query[");
      const size_t from = line.rfind(" from ");
      if (tag == std::string::npos || from == std::string::npos) {
        continue;
      }
      const size_t start = line.find("] ", tag);
      if (start != std::string::npos && start + 2 < from) {
        names.push_back(line.substr(start + 2, from - start - 2));
      }
    }
    return names;
  }

  std::string queryLog_;
  int starts_ = 0;
  int markers_ = 0;
  size_t consumed_ = 0;
};

} // namespace brask
