// The SMTP listeners end to end on loopback: real clients (swaks, python3 smtplib) from the
// internal side (127.0.0.1) and the Internet side (127.0.1.x) through a listener, the message
// in "MSG-OUT" and its delivery queue; a listener on ::1; the connection slots (the limit with its
// exclusion and the share of one address, refused with 421), the refusal while the disk is full
// (421 4.3.1), one PTR lookup for the concurrent connections of an address; the size announced
// with and without the size check; connection-level blocks by address and by a cached block-list
// verdict; the peer name that a PTR record alone does not give; the start lines; the listeners a
// pass starts from its settings.
#include "foundation/status_codes.h"
#include "gateway/gateway_counters.h"
#include "net/tls_context.h"
#include "senderchecks/block_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listener_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/dns_router_setup.h"

namespace brask {
namespace {

std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// "<reversed address>.<zone>" answering 127.0.0.2: the address is listed in the zone.
std::string Listing(const char* address, const char* zone) {
  return "--host-record=" + std::string(Address(address).ReverseName().CStr()) + "." + zone +
         ",127.0.0.2";
}

TEST_F(ListenerTest, MessagesFromBothSidesReachTheirQueues) {
  GatewayServer& gateway = Gateway({});
  const int port = Listen(gateway, "127.0.0.1");

  // The internal mail server (127.0.0.1) sends out with swaks.
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  int status = -1;
  const std::string swaks =
      RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) +
                     " --helo exch.corp.test --from bob@corp.test --to alice@ext.test"
                     " --header 'Subject: out' --body 'Out through the gateway' 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << swaks;
  EXPECT_NE(swaks.find("<-  250 2.6.0 message accepted ("), std::string::npos) << swaks;

  // A sender on the Internet (127.0.1.2) sends in with smtplib.
  const std::vector<std::string> in =
      Send(port, "127.0.1.2", "alice@ext.test", "bob@corp.test,carol@corp.test");
  ASSERT_EQ(in.size(), 1U);
  EXPECT_EQ(in[0].rfind("DATA 250 2.6.0 message accepted (", 0), 0U) << in[0];

  ASSERT_TRUE(WaitFor([&] {
    return Drained(gateway) && Files("MSG-IN", ".INX").empty() &&
           Files("MSG-OUT", ".ONX").size() == 2;
  })) << LinesText(sink_.Lines());
  EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
  EXPECT_EQ(ControlFileRecipients(Path("MSG-OUT"), kSpoolDirectionOutgoing),
            (std::vector<std::string>{"alice@ext.test", "bob@corp.test carol@corp.test"}));
  const std::vector<std::string> internal = QueueListing(gateway.internalQueues);
  const std::vector<std::string> internet = QueueListing(gateway.internetQueues);
  ASSERT_EQ(internal.size(), 1U);
  EXPECT_NE(internal[0].find("[bob@corp.test carol@corp.test]"), std::string::npos);
  ASSERT_EQ(internet.size(), 1U);
  EXPECT_NE(internet[0].find("[alice@ext.test]"), std::string::npos);
  // Each side counted once: the internal mail server's message as outbound traffic.
  EXPECT_EQ(gateway.IntervalCounters()[kCountReceivedInternal].load(), 1U);
  EXPECT_EQ(gateway.IntervalCounters()[kCountReceivedInternet].load(), 1U);
  EXPECT_EQ(gateway.counters[kIncomingInternetCounter].load(), 0U);
  EXPECT_EQ(gateway.counters[kIncomingInternalCounter].load(), 0U);
}

TEST_F(ListenerTest, ListenerOnIpv6Loopback) {
  GatewayServer& gateway = Gateway({});
  const int port = Listen(gateway, "::1");
  MarkLog();
  const std::vector<std::string> lines =
      Send(port, "::1", "alice@ext.test", "bob@corp.test", 1, 1, "::1");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("DATA 250 2.6.0 message accepted (", 0), 0U) << lines[0];
  ASSERT_TRUE(WaitFor([&] { return Drained(gateway) && Files("MSG-OUT", ".ONX").size() == 1; }));
  EXPECT_EQ(ControlFileRecipients(Path("MSG-OUT"), kSpoolDirectionOutgoing),
            (std::vector<std::string>{"bob@corp.test"}));
  // ::1 is the internal mail server like 127.0.0.1.
  EXPECT_EQ(gateway.IntervalCounters()[kCountReceivedInternal].load(), 1U);
}

// Listeners on both any-addresses share one port; an IPv4 peer keeps its IPv4 address.
TEST_F(ListenerTest, BothAnyAddressesOnOnePort) {
  GatewayServer& gateway = Gateway({});
  const int port = Listen(gateway, "0.0.0.0");
  EXPECT_EQ(Listen(gateway, "0:0:0:0:0:0:0:0", "mx.corp.test", port), port);
  MarkLog();
  const std::vector<std::string> overIpv4 =
      Send(port, "127.0.1.50", "alice@ext.test", "bob@corp.test");
  const std::vector<std::string> overIpv6 =
      Send(port, "::1", "alice@ext.test", "carol@corp.test", 1, 1, "::1");
  ASSERT_EQ(overIpv4.size(), 1U);
  ASSERT_EQ(overIpv6.size(), 1U);
  EXPECT_EQ(overIpv4[0].rfind("DATA 250 ", 0), 0U) << overIpv4[0];
  EXPECT_EQ(overIpv6[0].rfind("DATA 250 ", 0), 0U) << overIpv6[0];
  EXPECT_EQ(LinesWith("Connection opened by 127.0.1.50 ").size(), 1U) << LinesText(LogLines());
}

// With the server context set up at start-up, STARTTLS is offered and a message goes over TLS.
TEST_F(ListenerTest, StartTlsWithTheContextOfTheStartUp) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  const std::string fixtures = std::string(BRASK_FIXTURES) + "/net/";
  GatewayServer& gateway = Gateway({"InboundESMTPTLS=1", "TLSServCert=" + fixtures + "server.pem",
                                    "TLSServPriv=" + fixtures + "server.key"});
  int32_t reported = 0;
  gateway.InitTlsContexts(reported);
  ASSERT_EQ(reported, 0) << LinesText(sink_.Lines());
  ASSERT_EQ(ServerTlsStatus(), 0);
  const int port = Listen(gateway, "127.0.0.1");
  int status = -1;
  const std::string swaks =
      RunCommand("swaks --server 127.0.0.1:" + std::to_string(port) +
                     " --local-interface 127.0.1.2 --tls --from alice@ext.test"
                     " --to bob@corp.test 2>&1",
                 &status);
  FreeTlsContexts();
  EXPECT_EQ(status, 0) << swaks;
  EXPECT_NE(swaks.find("<-  220 2.0.0 ready to start TLS"), std::string::npos) << swaks;
  EXPECT_NE(swaks.find("<~  250 2.6.0 message accepted ("), std::string::npos) << swaks;
}

// A connection without a slot hears why before the close (RFC 5321 section 3.8); one address
// holds at most a tenth of the slots (at least one); the exclusion list takes no slot away.
TEST_F(ListenerTest, ConnectionLimitAnswers421UnlessExcluded) {
  const std::string allTaken =
      "421 4.7.0 mx.corp.test too many connections, closing transmission channel\r\n";
  const std::string shareTaken = "421 4.7.0 mx.corp.test too many connections from your address, "
                                 "closing transmission channel\r\n";

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* second; // the address of the second connection
    const char* third;
    std::string wantThird; // its first bytes, or "220" for a greeting
  };

  const Case cases[] = {
      {"third connection refused",
       {"InboundSMTPMaxConnections=2"},
       "127.0.1.12",
       "127.0.1.13",
       allTaken},
      {"its address excluded",
       {"InboundSMTPMaxConnections=2",
        "InboundSMTPAutoDisableOnThreadWatermarkExcludeIP=127.0.1.13"},
       "127.0.1.12",
       "127.0.1.13",
       "220"},
      {"no limit", {"InboundSMTPMaxConnections=0"}, "127.0.1.12", "127.0.1.13", "220"},
      {"the share of one address",
       {"InboundSMTPMaxConnections=20"},
       "127.0.1.11",
       "127.0.1.11",
       shareTaken},
      {"another address with the share of one full",
       {"InboundSMTPMaxConnections=20"},
       "127.0.1.11",
       "127.0.1.13",
       "220"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    const int port = Listen(gateway, "127.0.0.1");
    RawClient first("127.0.1.11", port);
    RawClient second(c.second, port);
    EXPECT_EQ(first.FirstWords().rfind("220 ", 0), 0U);
    EXPECT_EQ(second.FirstWords().rfind("220 ", 0), 0U);
    MarkLog();
    RawClient third(c.third, port);
    const std::string words = third.FirstWords();
    if (c.wantThird == "220") {
      EXPECT_EQ(words.rfind("220 ", 0), 0U) << words;
      continue;
    }
    EXPECT_EQ(words, c.wantThird);
    EXPECT_EQ(third.FirstWords(), "CLOSED");
    const char* dropLine = c.wantThird == allTaken ? "Connection overwork dropped with "
                                                   : "Connection over the share of its address "
                                                     "dropped with ";
    ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
    EXPECT_EQ(LinesWith(std::string(dropLine) + c.third).size(), 1U) << LinesText(LogLines());
  }
}

// Sessions that are ending take the table over its limit by the limit at most: a connection that
// finds the open slots and that room full hears "421 4.7.0 ... too many connections", and the
// log says that the room of the ending sessions was full.
TEST_F(ListenerTest, FullRoomOfEndingSessionsIsLogged) {
  GatewayServer& gateway = Gateway({"InboundSMTPMaxConnections=2"});
  const int port = Listen(gateway, "127.0.0.1");
  ConnectionSlots& slots = gateway.smtpConnectionSlots;
  // Two sessions ending, two open: four of the four places the limit of two gives.
  std::vector<ConnectionSlots::SlotPtr> held(4);
  for (size_t i = 0; i < held.size(); ++i) {
    const std::string address = "192.0.2." + std::to_string(i + 1);
    ASSERT_EQ(slots.Take(Address(address.c_str()), ConnectionSlots::Side::kOutside, held[i]),
              ConnectionSlots::Refusal::kNone);
    if (i < 2) {
      held[i]->MarkEnding(true);
    }
  }
  MarkLog();
  RawClient refused("127.0.1.15", port);
  EXPECT_EQ(refused.FirstWords(),
            "421 4.7.0 mx.corp.test too many connections, closing transmission channel\r\n");
  ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
  EXPECT_EQ(LinesWith("Connection dropped, every slot and the room of the ending sessions taken, "
                      "with 127.0.1.15")
                .size(),
            1U)
      << LinesText(LogLines());
  EXPECT_TRUE(LinesWith("Connection overwork dropped").empty()) << LinesText(LogLines());
  held.clear();
  RawClient greeted("127.0.1.15", port);
  EXPECT_EQ(greeted.FirstWords().rfind("220 ", 0), 0U);
}

// While the disk is full a new connection hears "421 4.3.1" at once and is closed, instead of
// waiting in the listen queue for a greeting that never comes; with room again it is greeted.
TEST_F(ListenerTest, FullDiskAnswers421AtOnce) {
  GatewayServer& gateway = Gateway({});
  const int port = Listen(gateway, "127.0.0.1");
  gateway.diskFull.store(1);
  MarkLog();
  RawClient refused("127.0.1.14", port);
  EXPECT_EQ(refused.FirstWords(), "421 4.3.1 mx.corp.test insufficient system storage, closing "
                                  "transmission channel\r\n");
  EXPECT_EQ(refused.FirstWords(), "CLOSED");
  ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
  EXPECT_EQ(LinesWith("Connection refused because the disk is full with 127.0.1.14").size(), 1U)
      << LinesText(LogLines());
  EXPECT_EQ(gateway.smtpConnectionSlots.OutsideCount(), 0U); // no slot was taken
  gateway.diskFull.store(0);
  RawClient greeted("127.0.1.14", port);
  EXPECT_EQ(greeted.FirstWords().rfind("220 ", 0), 0U);
}

// The limit counts at the accept, before any session thread or DNS question: the connections
// still in their connection checks are counted too.
TEST_F(ListenerTest, ConnectionsCountFromTheirAccept) {
  GatewayServer& gateway = Gateway({"InboundSMTPMaxConnections=20"});
  const int port = Listen(gateway, "127.0.0.1");
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawClient>("127.0.1.40", port));
  }
  std::vector<std::string> words;
  for (auto& client : clients) {
    words.push_back(client->FirstWords().substr(0, 4));
  }
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"220 ", "220 ", "421 "}));
  EXPECT_EQ(gateway.smtpConnectionSlots.AddressCount(Address("127.0.1.40")), 2U);
  EXPECT_EQ(gateway.smtpConnectionSlots.OutsideCount(), 2U);
  clients.clear();
  ASSERT_TRUE(WaitFor([&] { return gateway.smtpConnectionSlots.OutsideCount() == 0; }));
}

// With "InboundSizeLimitTransCheck" off nothing is refused by size in the session: EHLO shows the
// bare SIZE keyword and a message over the limits is taken (the processing applies them later);
// with it on, the limit is announced and checked at MAIL and at the end of the data.
TEST_F(ListenerTest, SizeCheckOfTheSessionFollowsItsSwitch) {
  const std::string over = std::string(998, 'x') + "\r\n" + std::string(998, 'x') + "\r\nxxxx";

  struct Case {
    const char* label;
    const char* check;
    const char* wantSize;
    const char* wantDeclared;
    const char* wantData;
  };

  const Case cases[] = {
      {"on", "InboundSizeLimitTransCheck=1", "250-SIZE 1000",
       "552 5.3.4 message size exceeds fixed maximum message size",
       "552 5.3.4 message exceeds message size limit"},
      {"off", "InboundSizeLimitTransCheck=0", "250-SIZE", "250 2.1.0 originator <bob@corp.test> ok",
       "250 2.6.0 message accepted ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway =
        Gateway({"InboundSizeLimit=1000", "OutboundSizeLimit=1000", "InboundESMTPSIZE=1", c.check});
    const int port = Listen(gateway, "127.0.0.1");
    RawClient client("127.0.0.1", port); // the internal mail server
    ASSERT_EQ(client.FirstWords().rfind("220 ", 0), 0U);
    const std::string ehlo = client.Ask("EHLO exch.corp.test");
    EXPECT_NE(("|" + ehlo + "|").find("|" + std::string(c.wantSize) + "|"), std::string::npos)
        << ehlo;
    EXPECT_EQ(client.Ask("MAIL FROM:<bob@corp.test> SIZE=2000"), c.wantDeclared);
    EXPECT_EQ(client.Ask("MAIL FROM:<bob@corp.test>"), "250 2.1.0 originator <bob@corp.test> ok");
    EXPECT_EQ(client.Ask("RCPT TO:<alice@ext.test>"), "250 2.1.5 recipient <alice@ext.test> ok");
    EXPECT_EQ(client.Ask("DATA"), "354 start mail input");
    const std::string reply = client.Ask("Subject: big\r\n\r\n" + over + "\r\n.");
    EXPECT_EQ(reply.rfind(c.wantData, 0), 0U) << reply;
    EXPECT_EQ(client.Ask("QUIT").substr(0, 4), "221 ");
  }
}

TEST_F(ListenerTest, ConnectionLevelBlocks) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* client;
    bool wantServed;
  };

  const Case cases[] = {
      {"listed address",
       {"InboundBlockIPHConnection=1", "InboundBlockIPHIP=127.0.1.0/24"},
       "127.0.1.3",
       false},
      {"listed but excluded",
       {"InboundBlockIPHConnection=1", "InboundBlockIPHIP=127.0.1.0/24", "InboundExclIP=127.0.1.3"},
       "127.0.1.3",
       true},
      {"listed without the connection switch",
       {"InboundBlockIPHIP=127.0.1.0/24"},
       "127.0.1.3",
       true},
      {"dial-up list",
       {"InboundBlockDRIP=1", "InboundBlockDRIPConnection=1", "InboundBlockDRIPIP=127.0.1.4"},
       "127.0.1.4",
       false},
      // The blocks come before the side is decided: the internal mail server too.
      {"internal mail server listed",
       {"InboundBlockIPHConnection=1", "InboundBlockIPHIP=127.0.0.1"},
       "127.0.0.1",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Gateway(c.ini);
    const int port = Listen(gateway, "127.0.0.1");
    MarkLog();
    RawClient client(c.client, port);
    const std::string words = client.FirstWords();
    if (c.wantServed) {
      EXPECT_EQ(words.rfind("220 ", 0), 0U) << words;
      continue;
    }
    EXPECT_EQ(words, "CLOSED");
    ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
    const std::string peer = std::string(c.client) + " ";
    EXPECT_EQ(LinesWith("Connection opened by " + peer).size(), 1U);
    EXPECT_EQ(LinesWith("Connection dropped with " + peer).size(), 1U) << LinesText(LogLines());
  }
}

class ListenerDnsTest : public ListenerTest {
protected:
  void TearDown() override {
    ListenerTest::TearDown();
    SetDnsServerPort(53);
  }

  GatewayServer& GatewayAskingDns(const std::vector<std::string>& records,
                                  std::vector<std::string> ini) {
    server_.StartDnsmasq(records);
    ini.emplace_back("ReverseLookup=1");
    GatewayServer& gateway = Gateway(ini);
    UseTestServer(server_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer server_;
};

// A verdict of a dial-up block list already cached for the address drops the connection at once;
// another address is served.
TEST_F(ListenerDnsTest, CachedBlockListVerdictDropsTheConnection) {
  GatewayServer& gateway = GatewayAskingDns(
      {Listing("127.0.1.9", "dul.test")},
      {"SLSCheck=0", "InboundBlockSLS=1", "SLS=dul.test:5", "InboundBlockSLSConnectionDUL=1"});
  gateway.CheckDomainBlockListServices();
  HostAddresses listed;
  listed.SetAddress(Address("127.0.1.9"));
  SharedString info;
  ASSERT_TRUE(CheckIpOnBlockLists(gateway, listed, 1, info));
  ASSERT_TRUE(IsIpCachedAsBlockListed(gateway, Address("127.0.1.9")));
  const int port = Listen(gateway, "127.0.0.1");
  MarkLog();
  RawClient dropped("127.0.1.9", port);
  EXPECT_EQ(dropped.FirstWords(), "CLOSED");
  ASSERT_TRUE(WaitFor([&] { return !LinesWith("Connection closed with ").empty(); }));
  EXPECT_EQ(LinesWith("Connection dropped with 127.0.1.9").size(), 1U) << LinesText(LogLines());
  RawClient served("127.0.1.8", port);
  EXPECT_EQ(served.FirstWords().rfind("220 ", 0), 0U);
}

// A PTR record naming the internal mail server makes nobody internal unless the name resolves
// back to the peer's address; only then may the peer relay as the internal server does.
TEST_F(ListenerDnsTest, PtrNameCountsOnlyWhenItResolvesBack) {
  struct Case {
    const char* label;
    std::vector<std::string> records;
    const char* wantReply;
    const char* wantPeerLine;
  };

  const Case cases[] = {
      {"PTR only",
       {"--ptr-record=5.1.0.127.in-addr.arpa,exchhost.corp.test"},
       "RCPT 5",
       "Connection opened by 127.0.1.5 "},
      {"PTR and A",
       {"--host-record=exchhost.corp.test,127.0.1.5"},
       "DATA 250",
       "Connection opened by exchhost.corp.test "},
      {"PTR name not a host name",
       {"--ptr-record=5.1.0.127.in-addr.arpa,exch_host.corp.test",
        "--host-record=exch_host.corp.test,127.0.1.5"},
       "RCPT 5",
       "Connection opened by 127.0.1.5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server_.Stop();
    GatewayServer& gateway = GatewayAskingDns(c.records, {"ExchHost=exchhost.corp.test"});
    const int port = Listen(gateway, "127.0.0.1");
    MarkLog();
    const std::vector<std::string> lines =
        Send(port, "127.0.1.5", "bob@corp.test", "someone@elsewhere.test");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].rfind(c.wantReply, 0), 0U) << lines[0];
    EXPECT_EQ(LinesWith(c.wantPeerLine).size(), 1U) << LinesText(LogLines());
  }
}

// Connections of one address at the same time ask its PTR name once: eight held connections, one
// question (the name errors of this server are not kept by the answer cache, so every further
// lookup would be a further question).
TEST_F(ListenerDnsTest, OnePtrQuestionForConcurrentConnectionsOfAnAddress) {
  const std::string log = Path("queries.log");
  server_.StartScripted(log, false);
  GatewayServer& gateway = Gateway({"ReverseLookup=1"});
  UseTestServer(server_, gateway.mainRouter);
  const int port = Listen(gateway, "127.0.0.1");
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>("127.0.1.7", port));
  }
  for (auto& client : clients) {
    EXPECT_EQ(client->FirstWords().rfind("220 ", 0), 0U);
  }
  std::istringstream lines(ReadFile("queries.log"));
  int ptrQuestions = 0;
  for (std::string line; std::getline(lines, line);) {
    ptrQuestions += line.find("7.1.0.127.in-addr.arpa") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(ptrQuestions, 1);
}

TEST_F(ListenerTest, StartLines) {
  GatewayServer& gateway = Gateway({});
  MarkLog();
  const int specific = Listen(gateway, "127.0.0.1", "mx.corp.test");
  const int any = Listen(gateway, "0.0.0.0", "mx.corp.test");
  EXPECT_EQ(LinesWith("SMTP inbound connection manager started on IPv4 mx.corp.test").size(), 1U)
      << LinesText(LogLines());
  // Port 0 asks the system for a port: not port 25, so the line names the port asked for.
  EXPECT_EQ(
      LinesWith("SMTP inbound connection manager started on any IPv4 address on port 0").size(),
      1U);
  EXPECT_NE(specific, any);
  StopThreads();
  EXPECT_EQ(LinesWith("SMTP inbound connection manager stopped").size(), 2U);
}

TEST_F(ListenerTest, ListenFailureEndsOnlyThatListener) {
  GatewayServer& gateway = Gateway({});
  const int port = Listen(gateway, "127.0.0.1");
  MarkLog();
  // The same address and port again: the bind fails three times.
  auto second = std::make_unique<InboundSmtpListener>(&gateway, "127.0.0.1", port, "second");
  second->SetAutoDelete(false);
  {
    // The pauses between the attempts pass at once.
    ManualTicks ticks;
    TickSourceOverride override(ticks);
    ASSERT_EQ(second->Start(true), 1);
  }
  EXPECT_EQ(second->BoundPort(), 0);
  EXPECT_EQ(LinesWith("Error: Unable to start inbound SMTP connection manager").size(), 1U)
      << LinesText(LogLines());
  listeners_.push_back(std::move(second));
  RawClient client("127.0.1.20", port);
  EXPECT_EQ(client.FirstWords().rfind("220 ", 0), 0U);
}

} // namespace
} // namespace brask
