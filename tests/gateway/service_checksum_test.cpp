// The checksum-service check of inbound messages against the gateway's own checksum-service
// listener on loopback: the digest sent is the MD4 of the message's digest text, the listener's
// count of it grows with each message, short texts and hosts of the gateway's own side send
// nothing, and reasons found before the check send the report flag.
#include "classifiers/checksum_service.h"
#include "foundation/hex_text.h"
#include "pipeline/service_check_rules.h"
#include "pipeline/service_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum_listener_fixture.h"
#include "inbound_check_helpers.h"

namespace brask {
namespace {

// The gateway is client and server at once: its checksum client is pointed at its own listener, so
// a test can run the check and then read the listener's counters directly.
class ServiceChecksumTest : public ChecksumListenerTest {
protected:
  // The thread is registered with the gateway's thread list, so it has to go before the base class
  // takes the gateway down. Left to the destructor it would be released only after TearDown.
  void TearDown() override {
    thread_.reset();
    ChecksumListenerTest::TearDown();
  }

  GatewayServer& Start(std::vector<std::string> ini) {
    // Releases the thread of the previous gateway before Serve sets up the next one, for the same
    // reason as in TearDown.
    thread_.reset();
    ini.insert(ini.end(), {"OutboundCCSIP=127.0.0.1", "InboundBlockCCS=1",
                           "InboundBlockCCSThreshold=0", "VerboseCCS=1"});
    GatewayServer& gateway = Serve(ini);
    // The check finds its service through these states, so they are filled in by hand. The port is
    // the listener's, and the available mark has to be 1 or the check sends nothing.
    gateway.serviceStates[kServiceChecksumPort].store(port_);
    gateway.serviceStates[kServiceChecksumVersion].store(0);
    gateway.serviceStates[kServiceChecksumAvailable].store(1);
    thread_ = std::make_unique<IdleThread>(&gateway.threads);
    return gateway;
  }

  // The two recipients matter twice: they are part of the digest text, and each message raises the
  // listener's count by two.
  static SpoolMessage Entry(const char* peer) {
    return MakeEntry(peer, "a@outside.example", {"bob@corp.test", "eve@corp.test"});
  }

  static InboundMessageState State(const SpoolMessage& entry,
                                   std::initializer_list<const char16_t*> lines) {
    InboundMessageState state;
    state.transmittingHost = entry.peer;
    for (const char16_t* line : lines) {
      state.message.textLines.Append(WideString(line));
    }
    return state;
  }

  // Works out the expected digest from the same text lines and recipients the check uses. A state
  // or entry that differs in either gives another digest, and its counter would then say nothing
  // about the message sent.
  static ChecksumDigest DigestOf(const InboundMessageState& state, const SpoolMessage& entry) {
    std::array<uint8_t, 16> digest{};
    ChecksumDigestOf(BuildChecksumDigestText(state.message.textLines, entry.recipients), digest);
    return digest;
  }

  std::unique_ptr<IdleThread> thread_;
};

TEST_F(ServiceChecksumTest, CountGrowsAcrossTwoMessages) {
  GatewayServer& gateway = Start({});
  const SpoolMessage entry = Entry("192.0.2.20");
  const ChecksumDigest digest =
      DigestOf(State(entry, {u"Hello Bob", u"Cheap watches, today only, at our shop"}), entry);
  for (uint32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    InboundMessageState state =
        State(entry, {u"Hello Bob", u"Cheap watches, today only, at our shop"});
    const size_t before = sink_.Lines().size();
    RunChecksumCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(state.reasons[kReasonChecksum], 0);
    EXPECT_EQ(std::string(state.checksumDigest.CStr()),
              std::string(DigestBytesToHex(digest.data()).CStr()));
    // The digest is the same in both rounds, so the count is 2 after the first message and 4 after
    // the second.
    EXPECT_EQ(Counter(digest), 2 * round) << "two recipients per message";
    EXPECT_EQ(state.checksumReport, 0);
    EXPECT_EQ(AddressCounter("192.0.2.20"), 0u);
    bool logged = false;
    for (const std::string& line : LinesSince(before)) {
      logged = logged || line.find(std::string(" CCS: neg for ") + state.checksumDigest.CStr()) !=
                             std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(ServiceChecksumTest, ListedDigestSetsTheReason) {
  GatewayServer& gateway = Start({});
  const SpoolMessage entry = Entry("192.0.2.21");
  InboundMessageState state = State(entry, {u"Replica handbags for sale, cheap and fast"});
  const ChecksumDigest digest = DigestOf(state, entry);
  // Puts the digest on the listener's list before the check asks about it, so the very first
  // message with this text already gets the reason.
  static_cast<void>(gateway.checksumServiceList.Add(digest.data(), 200, StampSecondsNow()));
  RunChecksumCheck(gateway, *thread_, entry, state);
  EXPECT_EQ(state.reasons[kReasonChecksum], 1);
}

TEST_F(ServiceChecksumTest, NothingSentForShortTextsOrOwnHosts) {
  struct Case {
    const char* label;
    const char* peer;
    std::vector<const char16_t*> lines;
  };

  const Case cases[] = {
      {"Hello alone and a link", "192.0.2.22", {u"Hello", u"http://shop.example/watches"}},
      {"twenty characters", "192.0.2.22", {u"12345678901234567890"}},
      {"a host of the gateway's own side", "10.0.0.5", {u"Cheap watches, today only, at our shop"}},
  };
  GatewayServer& gateway = Start({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SpoolMessage entry = Entry(c.peer);
    InboundMessageState state = State(entry, {});
    // State takes an initializer list, which can't be made from the case's vector, so the lines
    // are added here.
    for (const char16_t* line : c.lines) {
      state.message.textLines.Append(WideString(line));
    }
    const size_t before = sink_.Lines().size();
    RunChecksumCheck(gateway, *thread_, entry, state);
    EXPECT_TRUE(state.checksumDigest.IsEmpty());
    EXPECT_EQ(Counter(DigestOf(state, entry)), 0u);
    EXPECT_TRUE(LinesSince(before).empty());
  }
}

TEST_F(ServiceChecksumTest, ReportFlagWithTheSpfReason) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t reason;
    int32_t wantFlag;
  };

  const Case cases[] = {
      {"SPF reason", {}, kReasonSpf, 1},
      {"SPF reason, reports off", {"InboundReportCCX=0"}, kReasonSpf, 0},
      {"a reason not reported", {}, kReasonCountry, 0},
  };
  int index = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    const std::string peer = "192.0.2." + std::to_string(++index);
    const SpoolMessage entry = Entry(peer.c_str());
    InboundMessageState state = State(entry, {u"Cheap watches, today only, at our shop"});
    // Stands in for an earlier check that raised this reason; it must be set before the call,
    // because the report flag is drawn from the reasons already present.
    state.reasons[static_cast<size_t>(c.reason)] = 1;
    RunChecksumCheck(gateway, *thread_, entry, state);
    EXPECT_EQ(state.checksumReport, c.wantFlag);
    EXPECT_FALSE(state.checksumDigest.IsEmpty());
    // The flag makes the listener count the sending address too, once for each of the two
    // recipients. Without it the digest is still sent but the address count stays at 0.
    EXPECT_EQ(AddressCounter(peer.c_str()), c.wantFlag != 0 ? 2u : 0u);
  }
}

TEST_F(ServiceChecksumTest, CheckOffOrClientNotSetUp) {
  GatewayServer& gateway = Start({});
  // Has to follow Start, which sets this state to 1.
  gateway.serviceStates[kServiceChecksumAvailable].store(0);
  const SpoolMessage entry = Entry("192.0.2.40");
  InboundMessageState state = State(entry, {u"Cheap watches, today only, at our shop"});
  // With this reason a report would be due, so a flag of 0 shows that the check stopped before it
  // looked at the reasons.
  state.reasons[kReasonSpf] = 1;
  RunChecksumCheck(gateway, *thread_, entry, state);
  EXPECT_EQ(state.checksumReport, 0);
  EXPECT_TRUE(state.checksumDigest.IsEmpty());
  EXPECT_EQ(Counter(DigestOf(state, entry)), 0u);
}

} // namespace
} // namespace brask
