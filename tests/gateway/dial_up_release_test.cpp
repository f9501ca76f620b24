// Giving the dial-up link back over a scripted link layer: nothing without a dial-up connection,
// the keep-open wait that a stop ends, and the lines of the last user and of the others.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/dial_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway/gateway_fixture.h"
#include "tests/net/scripted_link_layer.h"

namespace brask {
namespace {

// Uses of a dial-up link are taken with Acquire and given back through CloseDialUpAfterKeepOpen,
// while a scripted layer stands in for the real line. SetUp installs the opener before a test
// builds its gateway, and script_ records the hang-ups that the tests count afterwards. The
// running flag and the opener are global state, so TearDown restores both.
class DialUpReleaseTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
    SetDialUpLinkLayerOpener([this] { return std::make_unique<ScriptedLinkLayer>(script_); });
  }

  void TearDown() override {
    // One test clears the running flag; it is set again before the base class cleans up and the
    // next test starts.
    SetRunning(true);
    GatewayTest::TearDown();
    // The opener captures this fixture and must not outlive it.
    SetDialUpLinkLayerOpener(nullptr);
  }

  LinkScript script_;
};

TEST_F(DialUpReleaseTest, WithoutDialUpNothingHappens) {
  GatewayServer& gateway = Build({"DialUpOutboundKeepOpen=30"});
  ASSERT_EQ(gateway.dialUp, nullptr);
  DialUpUse use;
  // The use is marked as held so that the early return comes from the missing connection, not from
  // an unused object.
  use.held = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(use, 3), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(DialUpReleaseTest, LastUserHangsUp) {
  struct Case {
    const char* label;
    bool verbose;
    std::vector<std::string> wantLines;
  };

  const Case cases[] = {
      {"verbose",
       true,
       {"0004: Leaving existing Dial-up connection", "0005: Dial-up connection closed"}},
      {"quiet", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh script per case, so that hangUps counts this case alone.
    script_ = LinkScript();
    GatewayServer& gateway = Build({"DialUpOutbound=1", "DialUpOutboundPhoneBook=office",
                                    std::string("Verbose=") + (c.verbose ? "1" : "0")});
    DialUpUse first;
    DialUpUse second;
    ASSERT_EQ(gateway.dialUp->Acquire(first, false), 0);
    ASSERT_EQ(gateway.dialUp->Acquire(second, false), kStatusDialUpJoined);
    const size_t before = sink_.Lines().size();
    // Two users share the line, so the first release only logs that it leaves. The numbers 4 and 5
    // come back as the prefixes 0004 and 0005.
    EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(first, 4), 0);
    EXPECT_EQ(gateway.IsDialUpConnected(), 1U) << "the line stays up for the other user";
    EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(second, 5), 0);
    EXPECT_EQ(gateway.IsDialUpConnected(), 0U);
    EXPECT_EQ(script_.hangUps, 1);
    EXPECT_EQ(LinesSince(before), c.wantLines);
  }
}

TEST_F(DialUpReleaseTest, StopEndsTheKeepOpenWait) {
  GatewayServer& gateway =
      Build({"DialUpOutbound=1", "DialUpOutboundPhoneBook=office", "DialUpOutboundKeepOpen=30"});
  DialUpUse use;
  ASSERT_EQ(gateway.dialUp->Acquire(use, false), 0);
  DelayedAction stopper(std::chrono::seconds(2), [] { SetRunning(false); });
  EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(use, 2), 0);
  // Taken before Join, so that waiting for the helper thread is not measured.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  // The lower bound proves that the call really waited for the stop, with 100 milliseconds of
  // tolerance; the upper bound proves that it did not sit out the setting of 30.
  EXPECT_GE(stopper.SinceStart(ended), std::chrono::milliseconds(1900));
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(1500))
      << "ends within a second of the stop";
  EXPECT_EQ(script_.hangUps, 1) << "the use is given back";
  EXPECT_EQ(gateway.IsDialUpConnected(), 0U);
}

} // namespace
} // namespace brask
