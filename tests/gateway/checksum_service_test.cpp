// The checksum-service client and probe against a fake checksum server on 127.0.0.1 (a UDP
// socket on a thread of the test, answering as told): the reading of answers, report-only mode,
// the time-out; the probe's ports and versions in a network namespace of the test's own, where
// the fake server can take the ports 53 and 12178, its 120-second limit on a stepping tick source
// and its result lines.
#include "classifiers/checksum_record.h"
#include "classifiers/checksum_service.h"
#include "foundation/date_time.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_checksum_server.h"
#include "gateway_fixture.h"
#include "stepping_ticks.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

// The sixteen bytes all differ, so a shifted, swapped or cut-off copy of the digest in the record
// changes the label that the tests compare.
constexpr uint8_t kDigest[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};

// Tests the client alone: the port and version that a probe would find are written straight into
// the gateway's states, so no probe query reaches the fake server and the query counts stay exact.
class ChecksumServiceTest : public GatewayTest {
protected:
  // A gateway whose checksum server is the fake one, with the probed port and version set.
  GatewayServer& Prepare(std::vector<std::string> ini, int port, int32_t version) {
    // The caller names no server address; it is added here for every test that uses Prepare. A
    // test that needs the address missing has to call Apply itself, as NoServerSetSendsNothing
    // does.
    ini.push_back("OutboundCCSIP=127.0.0.1");
    GatewayServer& gateway = Apply(ini);
    // These stores have to follow Apply, which hands out the gateway they belong to. They stand in
    // for the result of CheckChecksumService, and the queries read them.
    gateway.serviceStates[kServiceChecksumPort].store(port);
    gateway.serviceStates[kServiceChecksumVersion].store(version);
    return gateway;
  }

  // As a fixture member it is built before the test body opens a socket and goes away after the
  // body's servers are gone.
  NetworkLayerForTest network_;
};

// An answer that is refused still gives kOk, so the return code cannot tell it from a good one.
// The difference shows in the result alone, which a refused answer leaves as the caller set it.
TEST_F(ChecksumServiceTest, AnswersSetTheResultOnlyWhenValid) {
  struct Case {
    const char* label;
    Reply reply;
    const char* ccx;
    int wantCode;
    int32_t wantResult; // -1: unchanged
  };

  // The flag values are bytes of a DNS header. 0x85 is 0x80 + 0x04 + 0x01: response, authoritative
  // answer, recursion desired. In the next byte 0x80 is recursion available, and 0x82 adds
  // response code 2. The two RA and AA rows send the same answer and differ in InboundBlockCCX
  // alone, which turns the result from 1 to 0.
  const Case cases[] = {
      {"not listed", {}, "1", kOk, 0},
      {"recursion available: listed", {.flags3 = 0x80}, "1", kOk, 1},
      {"RA and AA, address listings count", {.flags2 = 0x85, .flags3 = 0x80}, "1", kOk, 1},
      {"RA and AA, address listings do not count", {.flags2 = 0x85, .flags3 = 0x80}, "0", kOk, 0},
      {"another identifier", {.flags3 = 0x80, .idChange = 0x0101}, "1", kOk, -1},
      {"response code 2", {.flags3 = 0x82}, "1", kOk, -1},
      {"an answer shorter than the query", {.flags3 = 0x80, .shortenBy = 1}, "1", kOk, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each row keeps its list of queries to that row, so the count of one below
    // needs no reset. The port it got is read back with Port() for the gateway.
    FakeChecksumServer server(0, c.reply);
    GatewayServer& gateway =
        Prepare({"InboundBlockCCS=1", std::string("InboundBlockCCX=") + c.ccx}, server.Port(), 1);
    // -1 is neither of the two real results, 0 for not listed and 1 for listed, so an untouched
    // variable can be told from a "not listed".
    int32_t result = -1;
    EXPECT_EQ(gateway.QueryChecksumService(Address("192.0.2.7"), 3, kDigest, false, true, result),
              c.wantCode);
    EXPECT_EQ(result, c.wantResult);
    const std::vector<Received> got = server.Queries();
    // One query also in the rows with a refused answer: the client does not ask again. The ASSERT
    // guards the access to got[0].
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].version, 1);
    EXPECT_EQ(got[0].flags, kChecksumFlagReportAddress); // mode 0, no test bit
  }
}

// The record that goes out carries the sender, the count, the digest and the client identifier.
TEST_F(ChecksumServiceTest, SendsTheRecordOfTheMessage) {
  FakeChecksumServer server(0, Reply{});
  // The threshold 2 has to come back as the mode in the record's flags, the last argument of Flags
  // below.
  GatewayServer& gateway =
      Prepare({"InboundBlockCCS=1", "InboundBlockCCSThreshold=2"}, server.Port(), 2);
  int32_t result = -1;
  // 513 is 0x0201: its two low bytes differ, so a count written in the wrong byte order or cut to
  // one byte gives another label.
  ASSERT_EQ(gateway.QueryChecksumService(Address("192.0.2.7"), 513, kDigest, true, false, result),
            kOk);
  ChecksumRecord want;
  want.flags = ChecksumRecord::Flags(false, true, 2);
  want.clientId = ChecksumClientId(gateway.machineName);
  want.senderIpv4 = 0xC0000207u;
  want.recipientCount = 513;
  memcpy(want.digest.data(), kDigest, sizeof kDigest);
  const std::vector<Received> got = server.Queries();
  ASSERT_EQ(got.size(), 1u);
  // One comparison covers the whole record, as both sides are in label form. The expected label
  // comes from the same Label() code, so this checks the fields put into the record rather than
  // the encoding.
  EXPECT_EQ(got[0].label, want.Label().CStr());
  EXPECT_EQ(got[0].version, 2);
}

// Mode 3 is told apart by kOk together with an unchanged result. In the default mode the same
// silent server gives kStatusReadTimeout, as NoAnswerGivesTheTimeoutAndNoResult shows.
TEST_F(ChecksumServiceTest, ReportOnlyModeSendsWithoutWaiting) {
  // A server that never answers: the client must not wait for it.
  FakeChecksumServer server(0, Reply{.silent = true});
  GatewayServer& gateway =
      Prepare({"InboundBlockCCS=1", "InboundBlockCCSThreshold=3"}, server.Port(), 0);
  int32_t result = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gateway.QueryChecksumService(Address("192.0.2.7"), 1, kDigest, false, false, result),
            kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  EXPECT_EQ(result, -1);
  // The call returns without an answer, so the server's thread may not have taken the packet yet.
  // The list is polled first; reading Queries()[0] at once could find it empty.
  ASSERT_TRUE(Eventually([&] { return server.Queries().size() == 1; }, kLongWait));
  // The threshold 3 sits in the mode bits and nothing else is set: neither the report-address flag
  // nor the probe's test flag.
  EXPECT_EQ(server.Queries()[0].flags, 3u << kChecksumModeShift);
}

// A time-out has a code of its own and leaves the result at -1, so a caller cannot take a silent
// server for a "not listed".
TEST_F(ChecksumServiceTest, NoAnswerGivesTheTimeoutAndNoResult) {
  FakeChecksumServer server(0, Reply{.silent = true});
  GatewayServer& gateway = Prepare({"InboundBlockCCS=1"}, server.Port(), 0);
  int32_t result = -1;
  EXPECT_EQ(gateway.QueryChecksumService(Address("192.0.2.7"), 1, kDigest, false, false, result),
            kStatusReadTimeout);
  EXPECT_EQ(result, -1);
}

TEST_F(ChecksumServiceTest, NoServerSetSendsNothing) {
  FakeChecksumServer server(0, Reply{});
  // Apply instead of Prepare, which would add the address. Port and version are still set below,
  // so the missing address is the one reason left for the query to fail.
  GatewayServer& gateway = Apply({"InboundBlockCCS=1"});
  gateway.serviceStates[kServiceChecksumPort].store(server.Port());
  gateway.serviceStates[kServiceChecksumVersion].store(0);
  int32_t result = -1;
  EXPECT_EQ(gateway.QueryChecksumService(Address("192.0.2.7"), 1, kDigest, false, false, result),
            kStatusHostNotResolved);
  EXPECT_EQ(result, -1);
  // The fake server listens on the very port the gateway was given, so a query sent to loopback in
  // spite of the missing address would be recorded here.
  EXPECT_TRUE(server.Queries().empty());
}

// ---- The probe ----

struct ProbeOutcome {
  // The order of the fields matters: Probe and the case tables fill them by position. {0, 0, 9, 1}
  // reads as not available, port 0, version 9, warning raised.
  int32_t available = 0;
  int32_t port = 0;
  int32_t version = 0;
  int32_t warning = 0;
};

// Runs the real CheckChecksumService and reads back what it stored, where the base class writes
// those states by hand.
class ChecksumProbeTest : public ChecksumServiceTest {
protected:
  ProbeOutcome Probe(GatewayServer& gateway) {
    // Cleared first, so that a warning seen afterwards comes from the probe and not from applying
    // the settings.
    gateway.startupWarning.store(0);
    gateway.CheckChecksumService();
    return {gateway.serviceStates[kServiceChecksumAvailable].load(),
            gateway.serviceStates[kServiceChecksumPort].load(),
            gateway.serviceStates[kServiceChecksumVersion].load(), gateway.startupWarning.load()};
  }

  // Runs body in a network namespace of its own; skips when none can be made.
  void InNamespace(const std::function<void()>& body) {
    // The body runs inside this call, so capturing the caller's locals by reference is fine. A
    // false return means that no namespace could be made, and the test is then reported as unable
    // to run instead of failed.
    if (!RunInPrivateNetwork(body)) {
      BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace (needs CAP_SYS_ADMIN)";
    }
  }
};

TEST_F(ChecksumProbeTest, FindsTheServerOnTheThirdPortWithItsVersion) {
  InNamespace([&] {
    FakeChecksumServer server(12178, Reply{.onlyVersion = 1});
    // Nothing listens on the configured port or on port 53, so the passes over both fail before
    // 12178 is reached. No version bounds are set, and the search starts at version 0.
    GatewayServer& gateway =
        Apply({"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1",
               "OutboundCCSPort=" + std::to_string(ClosedPort()), "VerboseCCS=1"});
    // Taken after Apply, so that lines logged while the settings load do not count as output of
    // the probe.
    const size_t before = sink_.Lines().size();
    const ProbeOutcome got = Probe(gateway);
    EXPECT_EQ(got.available, 1);
    EXPECT_EQ(got.port, 12178);
    EXPECT_EQ(got.version, 1);
    EXPECT_EQ(got.warning, 0);
    // Version 0 went unanswered; version 1 was answered and version 2 never asked.
    EXPECT_EQ(server.Versions(), (std::vector<int32_t>{0, 1}));
    for (const Received& r : server.Queries()) {
      // Equality, not a bit test: a probe query carries the test flag with no mode and no
      // report-address flag beside it.
      EXPECT_EQ(r.flags, kChecksumFlagTest);
    }
    EXPECT_EQ(LinesSince(before),
              std::vector<std::string>{
                  "Central Checksum Service (CCS) is responding on port 12178 using version v1"});
  });
}

TEST_F(ChecksumProbeTest, VersionsAndPortsTried) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int serverPort; // 0: the configured port
    std::vector<int32_t> wantVersions;
    int32_t wantVersion;
  };

  // Bounds of 2 and 1 are put in order, so version 1 is asked first and its answer ends the
  // search. Bounds of 7 and 3 both become 2, which leaves a single version to try. In the last row
  // the configured port is closed, and port 53 answers at the lower bound 1.
  const Case cases[] = {
      {"the smaller bound first", {"OutboundCCSVerMin=2", "OutboundCCSVerMax=1"}, 0, {1}, 1},
      {"values of 3 or more are 2", {"OutboundCCSVerMin=7", "OutboundCCSVerMax=3"}, 0, {2}, 2},
      {"the configured port first", {}, 0, {0}, 0},
      {"port 53 second", {"OutboundCCSVerMin=1"}, 53, {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InNamespace([&] {
      // Chosen inside the namespace, because a port that is free outside says nothing about the
      // ports in here.
      const int configured = ClosedPort();
      FakeChecksumServer server(c.serverPort == 0 ? configured : c.serverPort, Reply{});
      // The later ports answer as well; the earlier pass must win.
      std::vector<std::unique_ptr<FakeChecksumServer>> later;
      for (int port : {53, 12178}) {
        // With serverPort 0 both 53 and 12178 get a server that must stay unasked. With serverPort
        // 53 that port is already taken by the main server, and 12178 alone is added.
        if (port != c.serverPort && c.serverPort != 12178) {
          later.push_back(std::make_unique<FakeChecksumServer>(port, Reply{}));
        }
      }
      std::vector<std::string> ini = c.ini;
      ini.insert(ini.end(), {"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1",
                             "OutboundCCSPort=" + std::to_string(configured)});
      GatewayServer& gateway = Apply(ini);
      const ProbeOutcome got = Probe(gateway);
      EXPECT_EQ(got.available, 1);
      EXPECT_EQ(got.port, server.Port());
      EXPECT_EQ(got.version, c.wantVersion);
      // Holds what reached this server. Versions tried on a closed port before it do not appear,
      // so the port 53 row expects {1} although the configured port was tried first.
      EXPECT_EQ(server.Versions(), c.wantVersions);
      for (const auto& unasked : later) {
        EXPECT_TRUE(unasked->Queries().empty()) << unasked->Port();
      }
    });
  }
}

// All three ports are closed here, yet one line is logged at the end and not one for each port or
// version.
TEST_F(ChecksumProbeTest, NothingAnsweringWarnsAfterEveryPass) {
  InNamespace([&] {
    GatewayServer& gateway =
        Apply({"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1",
               "OutboundCCSPort=" + std::to_string(ClosedPort()), "VerboseCCS=1"});
    const size_t before = sink_.Lines().size();
    const ProbeOutcome got = Probe(gateway);
    EXPECT_EQ(got.available, 0);
    EXPECT_EQ(got.warning, 1);
    EXPECT_EQ(got.port, 0); // the start values stay
    // 9 lies outside the versions 0 to 2 that the probe tries, so a failed probe cannot be
    // mistaken for one that found a version.
    EXPECT_EQ(got.version, 9);
    EXPECT_EQ(LinesSince(before),
              std::vector<std::string>{"Central Checksum Service (CCS) is not responding"});
  });
}

TEST_F(ChecksumProbeTest, StopsAfterAPassOnce120SecondsHavePassed) {
  InNamespace([&] {
    // Port 53 would answer, but the first pass already took 120 seconds of ticks.
    FakeChecksumServer server(53, Reply{});
    GatewayServer& gateway = Apply({"InboundBlockCCS=1", "OutboundCCSIP=127.0.0.1",
                                    "OutboundCCSPort=" + std::to_string(ClosedPort())});
    // Two steps of 60000 milliseconds make the 120 seconds. The override starts after Apply, so
    // loading the settings uses up no steps, and it is destroyed before the tick source it refers
    // to because it is declared after it.
    SteppingTicks ticks(60000);
    TickSourceOverride useTicks(ticks);
    const size_t before = sink_.Lines().size();
    const ProbeOutcome got = Probe(gateway);
    EXPECT_EQ(got.available, 0);
    EXPECT_EQ(got.warning, 1);
    // The server on port 53 was ready to answer; an empty list proves that the second pass did not
    // start.
    EXPECT_TRUE(server.Queries().empty());
    // Running out of time is also a failed probe: the time-out line comes first, then the usual
    // closing line.
    EXPECT_EQ(LinesSince(before),
              (std::vector<std::string>{"Warning: Timeout in config validation",
                                        "Central Checksum Service (CCS) is not responding"}));
  });
}

TEST_F(ChecksumProbeTest, SwitchesAndResultLines) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool withServer;
    ProbeOutcome want;
    std::vector<std::string> wantLines;
  };

  // The wanted outcomes are in field order: available, port, version, warning. A port of 0 beside
  // available 1 stands for the port chosen at run time. The SLSCheck row names 5353 itself and
  // expects version 1, the smaller of its two bounds.
  const Case cases[] = {
      {"service off: not available, nothing sent", {"InboundBlockCCS=0"}, true, {0, 0, 9, 0}, {}},
      {"SLSCheck off: available untested on the first choices",
       {"InboundBlockCCS=1", "SLSCheck=0", "OutboundCCSPort=5353", "OutboundCCSVerMin=2",
        "OutboundCCSVerMax=1"},
       true,
       {1, 5353, 1, 0},
       {}},
      {"no server set: not responding",
       {"InboundBlockCCS=1", "OutboundCCSIP="},
       true,
       {0, 0, 9, 1},
       {"Central Checksum Service (CCS) is not responding"}},
      {"responding without VerboseCCS",
       {"InboundBlockCCS=1"},
       true,
       {1, 0, 0, 0},
       {"Central Checksum Service (CCS) is responding"}},
      {"no line without Verbose", {"InboundBlockCCS=1", "Verbose=0"}, true, {1, 0, 0, 0}, {}},
      {"not responding, no line without Verbose",
       {"InboundBlockCCS=1", "Verbose=0"},
       false,
       {0, 0, 9, 1},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InNamespace([&] {
      const int port = ClosedPort();
      std::unique_ptr<FakeChecksumServer> server;
      if (c.withServer) {
        server = std::make_unique<FakeChecksumServer>(port, Reply{});
      }
      std::vector<std::string> ini = {"OutboundCCSIP=127.0.0.1",
                                      "OutboundCCSPort=" + std::to_string(port)};
      // The row's lines go after the defaults so that they win: OutboundCCSPort=5353 and the empty
      // OutboundCCSIP both replace a line given above.
      ini.insert(ini.end(), c.ini.begin(), c.ini.end());
      GatewayServer& gateway = Apply(ini);
      const size_t before = sink_.Lines().size();
      ProbeOutcome got = Probe(gateway);
      ProbeOutcome want = c.want;
      // Fills in the run-time port for rows that expect an answer. Where the service is not
      // available, 0 is the real expectation and stays.
      if (want.available == 1 && want.port == 0) {
        want.port = port;
      }
      EXPECT_EQ(got.available, want.available);
      EXPECT_EQ(got.port, want.port);
      EXPECT_EQ(got.version, want.version);
      EXPECT_EQ(got.warning, want.warning);
      EXPECT_EQ(LinesSince(before), c.wantLines);
      // With the service off or no address set, the waiting server must not have been asked at
      // all; "not available" alone would also fit a query that failed.
      if (c.want.available == 0 && server) {
        EXPECT_TRUE(server->Queries().empty());
      }
    });
  }
}

} // namespace
} // namespace brask
