// The auto-white-list peer listener on loopback, driven by a python3 client that sends crafted
// datagrams: answers, malformed and refused requests, updates and deletions, the request
// counters, forced negative answers and the short log lines.
#include "gateway/awl_peer_listener.h"
#include "gateway/gateway_counters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "awl_fixture.h"

namespace brask {
namespace {

// Checks the listener end to end: seeds a gateway's list, binds an AwlPeerListener to loopback,
// has the python client send datagrams, then compares the hex answers, the sink's log lines and
// the interval counters. Serve builds gateway, list and listener in that order and returns the
// port that Client needs. The fixture owns the listeners, so TearDown stops the gateway's threads
// before it frees them, and the base teardown comes last because each listener was built with a
// pointer to the gateway.
class AwlListenerTest : public AwlTest {
protected:
  void TearDown() override {
    if (gateway_ != nullptr) {
      static_cast<void>(gateway_->threads.StopAll(SharedString(), 10));
    }
    awlListeners_.clear();
    AwlTest::TearDown();
  }

  // Gateway A with its list holding the addresses and a listener on 127.0.0.1; the port.
  int Serve(std::vector<std::string> ini, std::initializer_list<const char*> listed) {
    ini.emplace_back("ThreadStartupDelay=0");
    GatewayServer& gateway = AwlGateway(ini);
    // The list is filled before the listener starts, so even the client's first query meets the
    // seeded addresses.
    EXPECT_EQ(UpdateAutoWhiteList(gateway, "", Addresses(listed), false, false, 1), 1);
    // Port 0 lets the system pick a free one, which is why the port is read back only after Start.
    auto listener = std::make_unique<AwlPeerListener>(&gateway, "127.0.0.1", 0);
    // The unique_ptr must stay the only owner of the listener.
    listener->SetAutoDelete(false);
    EXPECT_EQ(listener->Start(true), 1);
    const int port = listener->BoundPort();
    EXPECT_GT(port, 0);
    awlListeners_.push_back(std::move(listener));
    gateway.ready.store(1);
    return port;
  }

  std::vector<std::unique_ptr<AwlPeerListener>> awlListeners_;
};

TEST_F(AwlListenerTest, RequestsAndTheirAnswers) {
  const int port = Serve({"VerboseAWL=1", "InboundAWLAllowIP=127.0.0.1",
                          "OutboundAddressWhiteListExclToAddress=*@excluded.test"},
                         {"carol@ext.test"});
  // Read after Serve, so the later difference covers the client's datagrams alone.
  const uint32_t countedBefore = gateway_->IntervalCounters()[kCountAwlListener1].load();

  struct Case {
    const char* label;
    std::string datagram;
    const char* answer;
  };

  const Case cases[] = {
      {"query, not listed", "13:4660:1:5:a@b.c", "0800341202000200"},
      {"query, listed", "22:4661:1:14:carol@ext.test", "0800351202000100"},
      {"length field larger than the datagram", "30:1:1:5:a@b.c", "NONE"},
      {"kind 2", "13:2:2:5:a@b.c", "NONE"},
      {"kind 5", "13:3:5:5:a@b.c", "NONE"},
      {"text length 600", "13:4:1:600:a@b.c", "NONE"},
      {"update, excluded address", "26:5:3:18:dave@excluded.test", "NONE"},
      {"update", "21:6:3:13:erin@ext.test", "NONE"},
      {"query after the update", "21:7:1:13:erin@ext.test", "0800070002000100"},
      {"excluded update not stored", "26:8:1:18:dave@excluded.test", "0800080002000200"},
      {"delete", "21:9:4:13:erin@ext.test", "NONE"},
      {"query after the delete", "21:10:1:13:erin@ext.test", "08000a0002000200"},
  };
  std::vector<std::string> datagrams;
  for (const Case& c : cases) {
    datagrams.push_back(c.datagram);
  }
  const std::vector<std::string> answers = Client(port, "127.0.0.1", datagrams);
  // Fatal on a mismatch, because the loop below indexes answers by case.
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(answers[i], cases[i].answer);
  }
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_EQ(CountLinesHolding(lines, " AWL: Invalid access from 127.0.0.1"), 4U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: neg for a@b.c from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: pos for carol@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: ign for dave@excluded.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: upd for erin@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: del for erin@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, "AWL inbound connection manager started on "), 1U);
  // Eight well-formed requests, two of them updates.
  EXPECT_EQ(gateway_->IntervalCounters()[kCountAwlListener1].load() - countedBefore, 8U);
  EXPECT_EQ(gateway_->IntervalCounters()[kCountAwlListener1 + 1].load(), 2U);
}

TEST_F(AwlListenerTest, OnlyAllowedPeersAreServed) {
  struct Case {
    const char* label;
    const char* allow;
    const char* source;
    const char* answer;
  };

  const Case cases[] = {
      {"inside the allowed network", "InboundAWLAllowIP=127.0.0.0/30", "127.0.0.2",
       "080001000200"
       "0100"},
      {"outside it", "InboundAWLAllowIP=127.0.0.0/30", "127.0.0.9", "NONE"},
      {"empty allow list", "InboundAWLAllowIP=", "127.0.0.1", "NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = sink_.Lines().size();
    const int port = Serve({c.allow}, {"carol@ext.test"});
    EXPECT_EQ(Client(port, c.source, {"22:1:1:14:carol@ext.test"}),
              std::vector<std::string>{c.answer});
    const bool denied = std::string(c.answer) == "NONE";
    // VerboseAWL is not set here, so the denial must be logged without it.
    EXPECT_EQ(CountLinesHolding(LinesSince(before), std::string(" AWL: Access denied for ") +
                                                        "carol@ext.test from " + c.source),
              denied ? 1U : 0U);
    // Each round needs a gateway with its own allow list. The last SetUp is paired with the
    // TearDown that gtest runs itself.
    TearDown();
    SetUp();
  }
}

TEST_F(AwlListenerTest, ForcedNegativesAndShortLines) {
  const int port = Serve({"VerboseAWL=1", "InboundAWLAllowIP=127.0.0.1", "InboundGWL=1",
                          "InboundGWLAnswerIsAlwaysNeg=1"},
                         {"carol@ext.test", kAwlTestAddress});
  // Carol is listed but answered 2, the forced negative. The test address is still answered 1
  // under the same setting, and dave is a plain negative.
  EXPECT_EQ(Client(port, "127.0.0.1",
                   {"22:1:1:14:carol@ext.test", "30:2:1:22:AWL-Check@Peer.Invalid",
                    "21:3:1:13:dave@ext.test"}),
            (std::vector<std::string>{"0800010002000200", "0800020002000100", "0800030002000200"}));
  const std::vector<std::string> lines = sink_.Lines();
  // The word and the peer's address padded to 26 characters, then the address part.
  EXPECT_EQ(CountLinesHolding(lines, " AWL: fos 127.0.0.1       carol@ext.test"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: pos 127.0.0.1       AWL-Check@Peer.Invalid"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: neg 127.0.0.1       dave@ext.test"), 1U);
}

} // namespace
} // namespace brask
