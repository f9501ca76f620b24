// The outbound path: dial-up results with their log lines over a scripted link layer, and the
// router wake-up by echo requests to the loopback address (or nothing without a target).
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/dial_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"
#include "tests/net/scripted_link_layer.h"

namespace brask {
namespace {

// Replaces the link layer under the dial-up code with a scripted one, so that no modem or phone
// book is needed. Tests build a gateway from ini lines, open a link and compare the result with
// the lines in sink_.
class OutboundLinkTest : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
    // The opener is set for the whole process and holds a pointer to this fixture, through which
    // it reads script_ at the time a layer is made.
    SetDialUpLinkLayerOpener([this] { return std::make_unique<ScriptedLinkLayer>(script_); });
  }

  // The base class finishes first, while the opener still works; then the opener is cleared,
  // because it would otherwise point to a fixture that no longer exists.
  void TearDown() override {
    GatewayTest::TearDown();
    SetDialUpLinkLayerOpener(nullptr);
  }

  LinkScript script_;
};

const std::vector<std::string> kDialUp = {"DialUpOutbound=1", "DialUpOutboundPhoneBook=office"};

// Works on a copy, so the shared kDialUp lines stay as they are for the other cases.
std::vector<std::string> WithLine(std::vector<std::string> lines, const std::string& more) {
  lines.push_back(more);
  return lines;
}

TEST_F(OutboundLinkTest, DialUpResultsAndTheirLines) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool inUse; // another thread of the gateway holds a use of the link
    bool virtualUse;
    int dialCode;
    int want;
    std::string wantLine; // empty: nothing logged
    uint32_t wantConnected;
  };

  // The "0005" prefix is the number 5 passed to OpenOutboundLink. A virtual use is logged but
  // dials nothing, hence 0 connected; the case that is not verbose connects without a line.
  const Case cases[] = {
      {"dialled now", kDialUp, false, false, 0, 0,
       "0005: Connected using Dial-up network using office [10.64.0.5]", 1},
      {"joined the link in use", kDialUp, true, false, 0, 0,
       "0005: Entering existing Dial-up connection using office [10.64.0.5]", 1},
      {"virtual use", kDialUp, false, true, 0, 0, "0005: Entering virtual Dial-up connection", 0},
      {"dial failed: the code goes to the caller", kDialUp, false, false, kStatusDialUpCommand,
       kStatusDialUpCommand, "", 0},
      {"not verbose", WithLine(kDialUp, "Verbose=0"), false, false, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    script_ = LinkScript();
    script_.dialCode = c.dialCode;
    GatewayServer& gateway = Build(c.ini);
    ASSERT_NE(gateway.dialUp, nullptr);
    DialUpUse other;
    if (c.inUse) {
      ASSERT_EQ(gateway.OpenOutboundLink(other, 4, false), 0);
    }
    // Counted after the other use is opened, so that its own line, from number 4, is left out.
    const size_t before = sink_.Lines().size();
    DialUpUse use;
    EXPECT_EQ(gateway.OpenOutboundLink(use, 5, c.virtualUse), c.want);
    const std::vector<std::string> lines = sink_.Lines();
    if (c.wantLine.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), c.wantLine);
    }
    // Tells whether the link is up, not how many use it: the joined case has two uses and still
    // expects 1.
    EXPECT_EQ(gateway.IsDialUpConnected(), c.wantConnected);
    // Gives back what the case took before the next gateway is built. A use that holds nothing, as
    // after a failed dial, is passed over.
    for (DialUpUse* held : {&use, &other}) {
      if (held->held != 0) {
        static_cast<void>(gateway.dialUp->Release(*held));
      }
    }
  }
}

TEST_F(OutboundLinkTest, NoDialUpConnection) {
  GatewayServer& gateway = Build({});
  EXPECT_EQ(gateway.dialUp, nullptr);
  EXPECT_EQ(gateway.IsDialUpConnected(), 0u);
  DialUpUse use;
  EXPECT_EQ(gateway.OpenOutboundLink(use, 1, false), 0);
  EXPECT_TRUE(sink_.Lines().empty()) << "WakeUpRouter 0: no wake-up at all";
  EXPECT_EQ(gateway.OpenOutboundLink(use, 1, true), 0);
  // Success without dial-up leaves the use empty, so there is nothing to release.
  EXPECT_EQ(use.held, 0);
}

TEST_F(OutboundLinkTest, WakeUpEndsWithTheFirstAnswer) {
  GatewayServer& gateway = Build({"WakeUpRouter=20", "WakeUpRouterIPAddress=127.0.0.1"});
  DialUpUse use;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gateway.OpenOutboundLink(use, 3, false), 0);
  // A second attempt would wait a second first.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  const std::vector<std::string> lines = sink_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0003: Starting ICMPEcho to wake up router");

  // A virtual use without a dial-up connection wakes nothing.
  EXPECT_EQ(gateway.OpenOutboundLink(use, 3, true), 0);
  // The sink keeps earlier lines, so an unchanged count of 1 means that this call logged nothing.
  EXPECT_EQ(sink_.Lines().size(), 1u);
}

TEST_F(OutboundLinkTest, WakeUpWithoutTargetSendsNothingAndSaysSoOnce) {
  GatewayServer& gateway = Build({"WakeUpRouter=20", "Verbose=0"});
  const auto start = std::chrono::steady_clock::now();
  // The second call must stay silent, as the notice is written once per gateway and not per
  // attempt.
  gateway.WakeUpRouter(20);
  gateway.WakeUpRouter(20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const std::vector<std::string> lines = sink_.Lines();
  // The line appears although Verbose is 0, so the notice does not depend on that switch.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Wake-up of the router skipped: neither WakeUpRouterIPAddress nor a smart "
                      "host is set");
}

} // namespace
} // namespace brask
