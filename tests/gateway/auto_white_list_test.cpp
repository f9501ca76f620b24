// The auto white list: the local modes, the peer exchange with a scripted UDP peer (answers,
// negative cache on the fixed clock, self-peers, request texts) and with a second braskgate over
// UDP and over the SMTP commands, and the peer self test.
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "awl_fixture.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

using UdpReply = ScriptedUdpPeer::Reply;

// Only bob writes to carol, so a hit for alice shows that the entry is kept for the domain
// corp.test and not for the user.
TEST_F(AwlTest, DomainBasedListServesEveryUserOfTheDomain) {
  GatewayServer& gateway = AwlGateway({"OutboundAddressWhiteListDomainBased=1"});
  EXPECT_EQ(
      UpdateAutoWhiteList(gateway, "bob@corp.test", Addresses({"carol@ext.test"}), false, false, 1),
      1);

  struct Case {
    const char* label;
    const char* internal;
    const char* sender;
    int want;
  };

  // The second row changes the user and the letter case of the sender together; both must be
  // ignored for a hit.
  const Case cases[] = {
      {"the user who wrote", "bob@corp.test", "carol@ext.test", 1},
      {"another user of the domain", "alice@corp.test", "Carol@Ext.Test", 1},
      {"a user of another domain", "alice@other.test", "carol@ext.test", 0},
      {"another correspondent", "alice@corp.test", "dave@ext.test", 0},
      {"blank sender", "alice@corp.test", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(QueryAutoWhiteList(gateway, c.internal, c.sender, false, 1), c.want);
  }
}

TEST_F(AwlTest, UserBasedListNeedsTheInternalAddress) {
  GatewayServer& gateway = AwlGateway({"OutboundAddressWhiteListUserBased=1"});
  // A blank internal address neither adds nor finds anything.
  EXPECT_EQ(UpdateAutoWhiteList(gateway, "", Addresses({"carol@ext.test"}), false, false, 1), 0);
  EXPECT_EQ(
      UpdateAutoWhiteList(gateway, "bob@corp.test", Addresses({"carol@ext.test"}), false, false, 1),
      1);
  // The pair is stored by now, so this 0 comes from the blank internal address and not from an
  // empty list.
  EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 0);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "bob@corp.test", "carol@ext.test", false, 1), 1);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "alice@corp.test", "carol@ext.test", false, 1), 0);
  // A delete without the internal address must leave the pair alone; the next delete returning 1
  // proves it was still there.
  EXPECT_EQ(DeleteFromAutoWhiteList(gateway, "", "carol@ext.test", 1), 0);
  EXPECT_EQ(DeleteFromAutoWhiteList(gateway, "bob@corp.test", "carol@ext.test", 1), 1);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "bob@corp.test", "carol@ext.test", false, 1), 0);
}

TEST_F(AwlTest, BatvTaggedSendersAreFoundWithoutTheTag) {
  GatewayServer& gateway = AwlGateway({});
  // With neither the domain nor the user mode set, the sender alone is the key, so the internal
  // address may stay blank here and in the queries.
  ASSERT_EQ(UpdateAutoWhiteList(gateway, "", Addresses({"carol@ext.test"}), false, false, 1), 1);

  struct Case {
    const char* label;
    const char* sender;
    int want;
  };

  const Case cases[] = {
      {"plain", "carol@ext.test", 1},
      {"tagged", "prvs=0123abcdef=carol@ext.test", 1},
      {"tag prefix in upper case", "PRVS=0123abcdef=carol@ext.test", 1},
      {"prefix without a further equals sign", "prvs=carol@ext.test", 0},
      {"tag of another address", "prvs=0123abcdef=dave@ext.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(QueryAutoWhiteList(gateway, "", c.sender, false, 1), c.want);
  }
}

TEST_F(AwlTest, AnswersThatAreNoConfirmationAreCachedAsNegative) {
  struct Case {
    const char* label;
    UdpReply reply;
    int want;
    size_t requestsAfterTwoQueries; // 1: remembered as not listed; 2: asked again
  };

  // An answer with a wrong identifier, kind or content counts as "not listed" and is remembered,
  // so the second query sends nothing. A zero-byte answer says nothing about the sender; it is not
  // remembered and the peer is asked again.
  const Case cases[] = {
      {"listed", UdpReply::Listed, 1, 1}, // the second query is answered locally
      {"not listed", UdpReply::NotListed, 0, 1},
      {"wrong identifier", UdpReply::WrongIdentifier, 0, 1},
      {"wrong kind", UdpReply::WrongKind, 0, 1},
      {"wrong answer", UdpReply::WrongAnswer, 0, 1},
      {"zero-byte answer: a failed exchange", UdpReply::Empty, 0, 2},
  };
  // One sender per case: the list of the program folder outlives each case's gateway object.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The number grows before use, so the senders follow the table: s1 is "listed", s2 "not
    // listed", s4 "wrong kind" and s6 the zero-byte answer. The log checks after the loop depend
    // on this order.
    const std::string sender = "s" + std::to_string(++number) + "@ext.test";
    // A new peer for each row, so its request list starts empty and the count covers just this
    // row's two queries.
    ScriptedUdpPeer peer;
    peer.Answer(c.reply);
    GatewayServer& gateway = WithScriptedPeer(peer, {"VerboseAWL=1"});
    EXPECT_EQ(QueryAutoWhiteList(gateway, "", sender.c_str(), false, 3), c.want);
    EXPECT_EQ(QueryAutoWhiteList(gateway, "", sender.c_str(), false, 3), c.want);
    EXPECT_EQ(peer.Requests().size(), c.requestsAfterTwoQueries);
    // Only a confirmed sender enters the local list; a remembered negative must not appear there.
    EXPECT_EQ(gateway.autoWhiteList.Contains(sender.c_str()), c.want == 1);
  }
  // Two queries per sender give one line where the second was answered without the peer, and two
  // for s6, whose exchange failed both times.
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_EQ(CountLinesHolding(lines, " AWL: pos for s1@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: neg for s2@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: neg for s4@ext.test from 127.0.0.1"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, " AWL: err for s6@ext.test from 127.0.0.1"), 2U);
}

// Pins the limit on both sides: an answer 900 seconds old still holds, one of 901 seconds does
// not. The test clock moves only by Advance, so the ages are exact.
TEST_F(AwlTest, NegativeAnswerIsTrustedFor900Seconds) {
  ScriptedUdpPeer peer;
  peer.Answer(UdpReply::NotListed);
  GatewayServer& gateway = WithScriptedPeer(peer, {});
  EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 0);
  clock_.Advance(900);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 0);
  // The result is 0 whether or not the peer was asked, so only the request count shows that the
  // remembered answer was used.
  EXPECT_EQ(peer.Requests().size(), 1U);
  clock_.Advance(1);
  // The peer changes its answer before the next query, so the 1 can come only from a new request.
  peer.Answer(UdpReply::Listed);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 1);
  EXPECT_EQ(peer.Requests().size(), 2U);
  // Served locally from now on.
  EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 1);
  EXPECT_EQ(peer.Requests().size(), 2U);
}

// Each request is a code, the outside address and the user key, joined by colons. The expected
// list shows 3 for an update, 1 for a query and 4 for a delete.
TEST_F(AwlTest, RequestTextsCarryTheUserKeyAfterTheAddress) {
  ScriptedUdpPeer peer;
  peer.Answer(UdpReply::NotListed);
  GatewayServer& gateway = WithScriptedPeer(peer, {"OutboundAddressWhiteListUserBased=1"});
  // One call with two addresses sends two requests, one for each address, in the order given.
  EXPECT_EQ(UpdateAutoWhiteList(gateway, "bob@corp.test",
                                Addresses({"carol@ext.test", "dave@ext.test"}), false, false, 1),
            1);
  EXPECT_EQ(QueryAutoWhiteList(gateway, "bob@corp.test", "erin@ext.test", false, 1), 0);
  EXPECT_EQ(DeleteFromAutoWhiteList(gateway, "bob@corp.test", "carol@ext.test", 1), 1);
  // A text beyond 504 bytes is not sent.
  const std::string longSender = std::string(600, 'x') + "@ext.test";
  EXPECT_EQ(QueryAutoWhiteList(gateway, "bob@corp.test", longSender.c_str(), false, 1), 0);
  // Waits for requests that may still be on their way. The condition is "at least 4", so a surplus
  // request ends the wait and then fails the exact comparison.
  ASSERT_TRUE(Eventually([&] { return peer.Requests().size() >= 4; }, kLongWait));
  EXPECT_EQ(peer.Requests(), (std::vector<std::string>{
                                 "3:carol@ext.test:bob@corp.test",
                                 "3:dave@ext.test:bob@corp.test",
                                 "1:erin@ext.test:bob@corp.test",
                                 "4:carol@ext.test:bob@corp.test",
                             }));
}

TEST_F(AwlTest, SelfPeerIsNeverContacted) {
  struct Case {
    const char* label;
    const char* peerText;
    const char* selfCheck;
    size_t wantRequests;
  };

  // The peer can be recognised by its address or by its name in any letter case. The third row
  // repeats the address of the first with the check off, so that switch alone decides.
  const Case cases[] = {
      {"own address", "127.0.0.1", "InboundAWLSelfCheck=1", 0},
      {"own machine name, other case", "MX.Self.Test", "InboundAWLSelfCheck=1", 0},
      {"self check off", "127.0.0.1", "InboundAWLSelfCheck=0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A peer really listens in each row, so a count of 0 means that nothing was sent to it.
    ScriptedUdpPeer peer;
    peer.Answer(UdpReply::NotListed);
    GatewayServer& gateway =
        AwlGateway({"OutboundAWL=1", std::string("OutboundAWLIP=") + c.peerText,
                    "OutboundAWLUDPPort=" + std::to_string(peer.Port()), c.selfCheck});
    // Gives the gateway a known name and address of its own, which must be in place before
    // IsAwlPeerSelf compares the peer with them.
    HostAddresses own;
    own.name = "mx.self.test";
    own.SetAddress(Address("127.0.0.1"));
    gateway.localHost.SetSingle(own);
    EXPECT_EQ(gateway.IsAwlPeerSelf(), c.wantRequests == 0);
    // The result is 0 in all three rows; the request count below tells a skipped peer from one
    // that answered "not listed".
    EXPECT_EQ(QueryAutoWhiteList(gateway, "", "carol@ext.test", false, 1), 0);
    EXPECT_EQ(peer.Requests().size(), c.wantRequests);
  }
}

// Two gateways on loopback: A (this process) and B (a second braskgate) over UDP.
TEST_F(AwlTest, TwoGatewaysShareTheListOverUdp) {
  const int udpPort = FreeLoopbackPort(SOCK_DGRAM);
  // B gets a folder of its own, so an entry found there has come over the network and not from A's
  // files.
  PeerGateway b(dir_ / "peer-b");
  // A fatal failure inside Start leaves only Start; this macro makes it end the test as well.
  ASSERT_NO_FATAL_FAILURE(b.Start(udpPort, "", {}));
  GatewayServer& a = AwlGateway({"OutboundAWL=1", "OutboundAWLIP=127.0.0.1",
                                 "OutboundAWLUDPPort=" + std::to_string(udpPort), "Verbose=1"});
  // A's update reaches B.
  EXPECT_EQ(UpdateAutoWhiteList(a, "", Addresses({"carol@ext.test"}), false, false, 1), 1);
  // B takes in the datagram on its own time, so its list is polled instead of being read once.
  ASSERT_TRUE(Eventually([&] { return b.Holds("carol@ext.test"); }, kLongWait));
  // A misses locally, B answers, A keeps the entry.
  StringArray one = Addresses({"dave@ext.test"});
  EXPECT_EQ(UpdateAutoWhiteList(a, "", one, true, false, 1), 1); // B alone
  ASSERT_TRUE(Eventually([&] { return b.Holds("dave@ext.test"); }, kLongWait));
  // Confirms that A has no entry of its own, otherwise the query below would be answered locally
  // and prove nothing about B.
  EXPECT_FALSE(a.autoWhiteList.Contains("dave@ext.test"));
  EXPECT_EQ(QueryAutoWhiteList(a, "", "dave@ext.test", false, 1), 1);
  EXPECT_TRUE(a.autoWhiteList.Contains("dave@ext.test"));
  // A's delete reaches B.
  EXPECT_EQ(DeleteFromAutoWhiteList(a, "", "carol@ext.test", 1), 1);
  ASSERT_TRUE(Eventually([&] { return !b.Holds("carol@ext.test"); }, kLongWait));
  // The peer check keeps the peer while B answers and drops it once B stopped.
  a.CheckWhiteListPeers();
  EXPECT_EQ(a.awlOn.load(), 1U);
  b.Stop();
  a.CheckWhiteListPeers();
  EXPECT_EQ(a.awlOn.load(), 0U);
  // "is responding" is not part of "is not responding", so each count matches exactly one of the
  // two peer checks.
  const std::vector<std::string> lines = sink_.Lines();
  EXPECT_EQ(CountLinesHolding(lines, "White List 127.0.0.1 is responding"), 1U);
  EXPECT_EQ(CountLinesHolding(lines, "White List 127.0.0.1 is not responding"), 1U);
}

// The same over the SMTP commands XBAWLQ, XBAWLU and XBAWLD: B's SMTP listener on 127.0.70.2,
// port 25, where A asks its peer.
TEST_F(AwlTest, TwoGatewaysShareTheListOverSmtp) {
  const int udpPort = FreeLoopbackPort(SOCK_DGRAM);
  PeerGateway b(dir_ / "peer-b");
  ASSERT_NO_FATAL_FAILURE(b.Start(udpPort, "127.0.70.2", {"OutboundAddressWhiteListUserBased=1"}));
  // B's SMTP listener may open later than the process starts, and A's commands need it. The loop
  // connects until a 220 greeting appears, for up to 30 seconds, and shows B's log if none does.
  ASSERT_TRUE(Eventually(
      [&] {
        return RunCommand("swaks --server 127.0.70.2:25 --quit-after CONNECT 2>&1").find("220 ") !=
               std::string::npos;
      },
      std::chrono::seconds(30)))
      << b.Log();
  // UDP is switched off on A's side, which leaves the SMTP commands as the way to B.
  GatewayServer& a = AwlGateway({"OutboundAWL=1", "OutboundAWLIP=127.0.70.2", "OutboundAWLUDP=0",
                                 "OutboundAddressWhiteListUserBased=1"});
  a.machineName = "mx.a.test"; // the greeting name, found at start-up
  EXPECT_EQ(UpdateAutoWhiteList(a, "bob@corp.test", Addresses({"carol@ext.test"}), false, false, 1),
            1);
  // B keeps A's pair as A sends it, "address:user key", for A's queries in the same form.
  EXPECT_TRUE(b.Holds("carol@ext.test:bob@corp.test")) << b.Log();
  // The entry goes to B alone, so the query below can succeed only through B; afterwards A must
  // hold the pair under bob's address.
  EXPECT_EQ(UpdateAutoWhiteList(a, "bob@corp.test", Addresses({"dave@ext.test"}), true, false, 1),
            1);
  EXPECT_EQ(QueryAutoWhiteList(a, "bob@corp.test", "dave@ext.test", false, 1), 1);
  EXPECT_TRUE(a.autoWhiteList.ContainsForUser("bob@corp.test", "dave@ext.test"));
  EXPECT_EQ(QueryAutoWhiteList(a, "bob@corp.test", "erin@ext.test", false, 1), 0);
  EXPECT_EQ(DeleteFromAutoWhiteList(a, "bob@corp.test", "carol@ext.test", 1), 1);
  // Read without polling, unlike in the UDP test: over SMTP the test expects B to have finished
  // the change by the time A's call returns.
  EXPECT_FALSE(b.Holds("carol@ext.test:bob@corp.test"));
}

} // namespace
} // namespace brask

namespace brask {
namespace {

// RCPT TO through the real listener with swaks: a sender on the list passes the address block
// that refuses the same domain's other senders ("InboundAddressWhiteListExclAdr").
TEST_F(AwlTest, WhiteListedSenderSkipsTheAddressBlockAtRcptTo) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  // The pattern *@ext.test covers both senders of the table, so only the white list entry together
  // with InboundAddressWhiteListExclAdr can let carol through.
  GatewayServer& gateway =
      AwlGateway({"SMTPRelayReservedIP=0", "InboundBlockAddressSMTPLevel=1",
                  "InboundBlockFromAddress=*@ext.test", "InboundAddressWhiteListExclAdr=1"});
  ASSERT_EQ(UpdateAutoWhiteList(gateway, "", Addresses({"carol@ext.test"}), false, false, 1), 1);
  const int port = Listen(gateway, "127.0.0.1");

  struct Case {
    const char* label;
    const char* from;
    const char* reply;
  };

  // swaks marks a normal server reply with "<-" and an error reply with "<**", so each text checks
  // the marker and the code together.
  const Case cases[] = {
      {"white-listed sender", "carol@ext.test", "<-  250 "},
      {"other sender of the domain", "dave@ext.test", "<** 550 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string swaks = RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) +
                                         " --local-interface 127.0.1.2 --quit-after RCPT --from " +
                                         c.from + " --to bob@corp.test 2>&1");
    // Replies are searched from the RCPT line onwards, because earlier commands such as EHLO and
    // MAIL also get a 250, which would satisfy the first row too soon.
    const size_t rcpt = swaks.find(" -> RCPT TO:<bob@corp.test>");
    ASSERT_NE(rcpt, std::string::npos) << swaks;
    EXPECT_NE(swaks.find(c.reply, rcpt), std::string::npos) << swaks;
  }
}

} // namespace
} // namespace brask
