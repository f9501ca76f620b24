// Delivery to the Internet against real receivers on loopback addresses: a private exim as smart
// host, static-route host and MX host (MX records from a dnsmasq on 127.0.0.1), the scripted
// server for replies exim cannot be made to give, and aiosmtpd for AUTH at the smart host.
// Retries and expiry run under the test's FixedClock.
#include "config/config_keys.h"
#include "foundation/password_scramble.h"
#include "gateway/gateway_counters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "full_spool.h"
#include "outbound_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/dns_router_setup.h"
#include "tests/net/loopback_address_lease.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

// Drives the gateway's Internet delivery from queued message to outcome: a delivery test prepares
// a gateway, queues mail, runs a round or a single connection on its own thread, and compares the
// receiver, the queues, the notifications and the log. Preparing comes before queueing, because
// the queue is named by the prepared gateway's router. The tests of the TLS lists, the send rate,
// the stored password and the SOCKS host text call the deciding function directly. Next tries and
// expiries can be compared to the second, since the clock stands still until a test moves it.
size_t Count(const std::string& text, const std::string& word) {
  size_t count = 0;
  // The search resumes one character after the last hit, so overlapping occurrences count
  // separately: "aa" is found twice in "aaa".
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(OutboundDeliveryTest, SmartHostQueueReachesEximInOneConnection) {
  // The extra log selector makes exim write a main-log line when a connection ends, and the count
  // of "closed by QUIT" below depends on those lines.
  EximServer exim("accept", "log_selector = +smtp_connection\n");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  GatewayServer& gateway = PrepareSmartHost(exim.Port());
  QueueInternet("MSG00001", {"r0@remote.test"});
  QueueInternet("MSG00002", {"r1@remote.test", "r2@remote.test"});
  ASSERT_EQ(InternetQueueKeys().size(), 1u) << "one smart host, one queue";

  DeliverInternetRound();

  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00001")));
  EXPECT_EQ(exim.Mail("r1"), UnixLines(MessageText("MSG00002")));
  EXPECT_EQ(exim.Mail("r2"), UnixLines(MessageText("MSG00002")));
  // One QUIT for two messages shows that the worker kept the connection open between them instead
  // of dialling once per message.
  EXPECT_EQ(Count(exim.MainLog(), "closed by QUIT"), 1u) << exim.MainLog();
  EXPECT_TRUE(InternetQueued().empty());
  EXPECT_TRUE(Notifications().empty());
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00001.TXT")));
  // The counter goes up per message, not per recipient: MSG00001 has one recipient and MSG00002
  // has two, which makes 2 and not 3.
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst + kCountSentInternet].load(), 2u);
  EXPECT_EQ(gateway.counters[kIntervalCounterFirst + kCountSentInternal].load(), 0u);
  EXPECT_EQ(gateway.counters[kConnectionsInternetCounter].load(), 0u);
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(), 2u);
  const std::string port = std::to_string(exim.Port());
  EXPECT_EQ(LinesWith("Static MX for remote.test is 127.0.0.1 [127.0.0.1]").size(), 1u);
  EXPECT_EQ(LinesWith("Connecting with 127.0.0.1 [127.0.0.1] Port:" + port).size(), 1u);
  EXPECT_EQ(LinesWith("Connection established with ").size(), 1u);
  EXPECT_EQ(LinesWith("Connection closed with 127.0.0.1 [127.0.0.1]").size(), 1u);
  EXPECT_TRUE(LinesWith("Exchange").empty());
}

TEST_F(OutboundDeliveryTest, StaticRouteAndNullReturnPath) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  PrepareOutbound({"SMTPStaticRoute=routed.test:127.0.0.1:" + std::to_string(exim.Port()),
                   "OutboundSMTPReturnPathNull=1", "OutboundESMTPDSN=0"});
  QueueInternet("MSG00003", {"r3@routed.test"});

  DeliverInternetRound();

  EXPECT_EQ(exim.Mail("r3"), UnixLines(MessageText("MSG00003")));
  const std::vector<std::string> commands = exim.LoggedCommands();
  ASSERT_FALSE(commands.empty());
  // Only the start of the command is compared, so parameters after the empty path would not
  // matter.
  EXPECT_EQ(commands.front().rfind("MAIL FROM:<>", 0), 0u) << commands.front();
  EXPECT_EQ(LinesWith("Static MX for routed.test is 127.0.0.1 [127.0.0.1]").size(), 1u);
  EXPECT_TRUE(InternetQueued().empty());
}

// MX hosts from the DNS, tried in order of preference on port 25: the first has no receiver.
class OutboundMxTest : public OutboundDeliveryTest {
protected:
  // The DNS port is set through a free function and not on the gateway, so it is put back to 53
  // here. Otherwise a later test in the same process could go on asking the port of a server that
  // is gone.
  void TearDown() override {
    SetDnsServerPort(53);
    OutboundDeliveryTest::TearDown();
  }

  // The router belongs to the gateway that PrepareOutbound sets up, so it can be pointed at the
  // test server only afterwards. The tests start dns_ before they call this, and call it again for
  // each case.
  GatewayServer& PrepareMx(const std::vector<std::string>& extra) {
    GatewayServer& gateway = PrepareOutbound(extra);
    UseTestServer(dns_, gateway.mainRouter);
    return gateway;
  }

  DnsTestServer dns_;
};

TEST_F(OutboundMxTest, MxHostsInOrderAndSenderRoutes) {
  // Two loopback addresses of the test's own for port 25 (MX hosts are always asked on that
  // port): nothing listens on the first, exim on the second.
  const LoopbackAddressLease lease("127.0.45.", 25, 2);
  // The lease covers two addresses with the port the MX hosts are asked on. Only the second gets a
  // receiver, so a connection to the first is refused.
  const std::string dead = lease.Address(0);
  const std::string live = lease.Address(1);
  ASSERT_FALSE(live.empty());
  EximServer exim("accept", "", live, 25);
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  // Preference 10 leads to the address without a receiver and 20 to exim. The name relay.test has
  // an address but no MX record, so the router has to take the host itself as its own mail host.
  dns_.StartDnsmasq({"--mx-host=mx.test,mx1.mx.test,10", "--mx-host=mx.test,mx2.mx.test,20",
                     "--host-record=mx1.mx.test," + dead, "--host-record=mx2.mx.test," + live,
                     "--host-record=relay.test," + live});

  // The lines in wantLines are searched for in the log, and localPart names the mailbox that exim
  // wrote.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    const char* recipient;
    const char* localPart;
    std::vector<std::string> wantLines;
  };

  // The first expected line contains the message id, so this case has to stay first: the numbering
  // below starts at 10 and gives it MSG00010. Both ends of the logged range are that id because
  // the queue holds a single message.
  const Case cases[] = {
      {"MX order: the first host refuses, the second takes the queue",
       {},
       "sender@example.org",
       "r0@mx.test",
       "r0",
       {"Resolving MX for mx.test (MSG00010-MSG00010",
        "MX for mx.test is mx1.mx.test [" + dead + "]",
        "MX for mx.test is mx2.mx.test [" + live + "]",
        "Connecting with mx1.mx.test [" + dead + "]",
        "Connecting with mx2.mx.test [" + live + "]"}},
      {"sender route: the route's host is resolved in place of the recipient's domain",
       {"FromStaticRoute=*@route.example:relay.test"},
       "someone@route.example",
       "r1@elsewhere.test",
       "r1",
       {"MX for relay.test is relay.test [" + live + "]"}},
  };
  int number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PrepareMx(c.ini);
    const std::string name = "MSG000" + std::to_string(number++);
    QueueInternet(name, {c.recipient}, c.sender);
    DeliverInternetRound();
    EXPECT_EQ(exim.Mail(c.localPart), UnixLines(MessageText(name)));
    EXPECT_TRUE(InternetQueued().empty());
    // The lines are looked up one by one, without comparing their positions. The order of the
    // hosts still shows: had the live host been tried first, the mail would have been gone and no
    // connection to the dead one would be logged.
    for (const std::string& line : c.wantLines) {
      EXPECT_EQ(LinesWith(line).size(), 1u) << line;
    }
  }
}

// Two messages for one domain share a queue, so a single DNS outcome decides both. A definite
// answer that rules out delivery returns them at once, while silence from the server only
// postpones them.
TEST_F(OutboundMxTest, DnsFailuresFailOrPostponeTheWholeQueue) {
  dns_.StartDnsmasq({"--mx-host=loop.test,mx.loop.test,10", "--host-record=mx.loop.test,127.0.0.1",
                     "--mx-host=bad.test,gone.bad.test,10"});

  struct Case {
    const char* label;
    const char* domain;
    bool stopDns;
    int wantStatus;
    bool wantFailed;
    const char* wantLine;
  };

  // The case without DNS has to come last, because it stops the server and nothing in the loop
  // starts it again.
  const Case cases[] = {
      {"unknown domain", "nowhere.test", false, kStatusDnsNxDomain, true, "[105]"},
      {"MX pointing to localhost", "loop.test", false, kStatusMxLocalhost, true,
       "The MX record points to localhost"},
      {"no DNS answer", "silent.test", true, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PrepareMx({"OutboundBadReciFromAddress=sender@example.org"});
    // The cases share one directory, and the checks below expect either exactly one line in this
    // file or no file, so what an earlier case wrote must go first.
    fs::remove(Path("BARE-A.dat"));
    if (c.stopDns) {
      dns_.Stop();
    }
    const std::string a = std::string("r0@") + c.domain;
    const std::string b = std::string("r1@") + c.domain;
    QueueInternet("MSG00020", {a.c_str()});
    QueueInternet("MSG00021", {b.c_str()});
    // Taken before the round, but equal to the time during it because the clock is fixed. This
    // allows the exact comparison with start + 1800 below.
    const StampSeconds start = Now();
    DeliverInternetRound();
    const std::vector<SpoolMessage> left = InternetQueued();
    if (c.wantFailed) {
      EXPECT_TRUE(left.empty());
      ASSERT_EQ(Notifications().size(), 2u);
      for (const SpoolMessage& dsn : Notifications()) {
        EXPECT_STREQ(dsn.recipients.At(1)->address.CStr(), "sender@example.org");
      }
      if (c.wantStatus == kStatusMxLocalhost) {
        EXPECT_EQ(Count(NotificationTexts(), "The MX record points to localhost"), 2u);
      }
      // The reason is logged once although two messages fail, as the domain is resolved for the
      // queue and not for each message.
      EXPECT_EQ(LinesWith(c.wantLine).size(), 1u);
      EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00020.TXT")));
      // The first message's recipient counts as refused for good, the second's does not.
      const std::string journal = ReadFile("BARE-A.dat");
      EXPECT_EQ(journal.rfind("sender@example.org:" + a + ":5xx:", 0), 0u) << journal;
      // Each journal entry ends with a line break, so one break means one entry for the two failed
      // messages.
      EXPECT_EQ(Count(journal, "\r\n"), 1u) << journal;
    } else {
      ASSERT_EQ(left.size(), 2u);
      for (const SpoolMessage& message : left) {
        // A round that ends without a DNS answer still counts as an attempt for every message in
        // the queue, and both wait the same 1800 seconds.
        EXPECT_EQ(message.attempts, 1u);
        EXPECT_EQ(message.nextTry, start + 1800);
        EXPECT_NE(message.lastStatus, 0);
      }
      EXPECT_TRUE(Notifications().empty());
      EXPECT_FALSE(fs::exists(Path("BARE-A.dat")));
    }
  }
}

// A domain that can never take mail, with no room in "MSG-OUT" for the reports: both messages of
// its queue stay as they were, held back for the retry interval without an attempt counted; once
// there is room, the next round fails them with their reports.
TEST_F(OutboundMxTest, FailedQueueWaitsForRoomForItsReports) {
  // No records are given, so nowhere.test is unknown to the server and its mail fails for good.
  dns_.StartDnsmasq({});
  PrepareMx({});
  FullSpoolFolder spool;
  std::string whyNot;
  // Mounting has to follow PrepareMx, which creates the spool folders, and precede the queueing,
  // so that the message files land on the small file system.
  if (!spool.Mount(dir_ / "MSG-OUT", whyNot)) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "the full spool needs a small file system of its own: "
                                 << whyNot;
  }
  QueueInternet("MSG00022", {"r0@nowhere.test"});
  QueueInternet("MSG00023", {"r1@nowhere.test"});
  // Filled only after both messages are written, since their own files need room too. From here on
  // a report cannot be stored.
  ASSERT_TRUE(spool.Fill());

  DeliverInternetRound();

  const std::vector<SpoolMessage> left = InternetQueued();
  ASSERT_EQ(left.size(), 2u);
  for (const SpoolMessage& message : left) {
    // The zero is what tells this hold from a postponed delivery: the DNS failure test above sees
    // 1 attempt after a round without an answer, with the same wait of 1800 seconds.
    EXPECT_EQ(message.attempts, 0u);
    EXPECT_EQ(message.nextTry, Now() + 1800);
  }
  EXPECT_EQ(LinesWith("could not be written: its refused recipients stay queued").size(), 2u);
  EXPECT_TRUE(Notifications().empty());
  // Only the two files of each message remain, so an attempt to write a report leaves no partial
  // file behind.
  EXPECT_EQ(spool.Files(), (std::vector<std::string>{"MSG00022.ONX", "MSG00022.TXT", "MSG00023.ONX",
                                                     "MSG00023.TXT"}));

  spool.Free();
  // Moves the clock exactly to the next try set above, which is enough for the messages to be due
  // again.
  clock_.Advance(1800);
  DeliverInternetRound();
  EXPECT_TRUE(InternetQueued().empty());
  EXPECT_EQ(Notifications().size(), 2u);
  for (const char* recipient : {"r0@nowhere.test", "r1@nowhere.test"}) {
    EXPECT_NE(NotificationTexts().find(std::string("Final-Recipient: rfc822; ") + recipient),
              std::string::npos)
        << recipient;
  }
  // The reports lie on the mounted file system, so it is released only after their texts have been
  // read.
  spool.Unmount();
}

// A smart-host queue carries mail for a domain that requires TLS and for another one; the server
// offers no STARTTLS. Only the message for the TLS domain is refused, with 5.7.4.
TEST_F(OutboundDeliveryTest, TlsRequirementIsDecidedPerMessage) {
  struct Case {
    const char* label;
    std::vector<const char*> first;
    std::vector<const char*> second;
    std::vector<std::string> wantRecipients; // RCPT TO lines the server saw
    size_t wantNotifications;
  };

  const Case cases[] = {
      {"TLS-only domain first", {"a@secure.test"}, {"b@plain.test"}, {"RCPT TO:<b@plain.test>"}, 1},
      {"TLS-only domain second",
       {"b@plain.test"},
       {"a@secure.test"},
       {"RCPT TO:<b@plain.test>"},
       1},
      {"second recipient of a message",
       {"b@plain.test", "a@SECURE.test"},
       {"c@plain.test"},
       {"RCPT TO:<c@plain.test>"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The scripted EHLO reply lists no STARTTLS, so a message that requires TLS cannot meet its
    // condition on this connection.
    ScriptServer server(R"({"replies":{"EHLO":["250-ok\r\n250 ENHANCEDSTATUSCODES"]}})");
    // The fixture switches TLS off by default, so it has to be switched on here for a server
    // without STARTTLS to matter.
    PrepareSmartHost(server.Port(), {"OutboundESMTPTLS=1", "OutboundSMTPTLSRequired=secure.test"});
    QueueInternet("MSG00030", c.first);
    QueueInternet("MSG00031", c.second);
    DeliverInternetRound();
    std::vector<std::string> recipients;
    for (const std::string& line : server.Commands()) {
      // Each recorded line starts with the number of its connection, so the command is cut out
      // from where it begins and the number is dropped.
      const size_t at = line.find("RCPT TO:");
      if (at != std::string::npos) {
        recipients.push_back(line.substr(at));
      }
    }
    EXPECT_EQ(recipients, c.wantRecipients);
    // The refused message leaves the queue as well: a missing TLS offer is a permanent failure
    // here, not a reason to retry.
    EXPECT_TRUE(InternetQueued().empty());
    ASSERT_EQ(Notifications().size(), c.wantNotifications);
    EXPECT_NE(NotificationTexts().find("5.7.4"), std::string::npos);
  }
}

TEST_F(OutboundDeliveryTest, TlsRequirementListsAreBothHonoured) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<const char*> recipients;
    bool want;
  };

  // The list is read under both spellings of the key, and one listed recipient is enough to
  // require TLS for the message. Entries match the whole domain, so mx.secure.test is not covered
  // by secure.test, and blank entries match nothing.
  const Case cases[] = {
      {"no lists", {}, {"a@secure.test"}, false},
      {"only blank entries",
       {"OutboundSMTPTLSRequired= ", "OutboundSMTPTLSReqired="},
       {"a@secure.test"},
       false},
      {"correct key, case ignored",
       {"OutboundSMTPTLSRequired=Secure.Test"},
       {"a@secure.test"},
       true},
      {"misspelt key",
       {"OutboundSMTPTLSReqired=secure.test"},
       {"a@plain.test", "b@secure.test"},
       true},
      {"sub-domain is another domain",
       {"OutboundSMTPTLSRequired=secure.test"},
       {"a@mx.secure.test"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture's default of TLS switched off stays in force, and listed domains still answer
    // true: the function looks only at the lists and the recipients.
    PrepareOutbound(c.ini);
    SpoolMessage message;
    for (const char* address : c.recipients) {
      message.recipients.Append(EnvelopeRecipient(address));
    }
    EXPECT_EQ(IsTlsRequiredForMessage(message), c.want);
  }
}

TEST_F(OutboundDeliveryTest, SendRateByListsAndTimeWindow) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    const char* recipient;
    TimeOfDay now;
    uint32_t want;
  };

  // Two clearly different rates, so that the result tells which one was chosen: 1000 is the normal
  // rate and 50 the one for listed addresses or the time window.
  const std::vector<std::string> rates = {"OutboundSMTPBandwidthThrottling=1000",
                                          "OutboundSMTPBandwidthThrottlingExcl=50"};
  // Puts both rates in front of a case's own lines, so every case runs with the same pair and
  // differs only in what selects between them.
  auto with = [&rates](std::vector<std::string> extra) {
    extra.insert(extra.begin(), rates.begin(), rates.end());
    return extra;
  };
  // Both ends of the window must be set and both count as inside: with an end of 17:00:30 that
  // very second still gets 50, while with 17:00 the time 17:00:01 gets 1000. From 22:00 to 06:00
  // no time is both after the start and before the end, so 23:00 gets 1000.
  const Case cases[] = {
      {"normal rate", with({}), "a@example.org", "b@remote.test", TimeOfDay::Of(12, 0, 0), 1000},
      {"listed sender", with({"OutboundSMTPBandwidthThrottlingExclFromAddress=*@example.org"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(12, 0, 0), 50},
      {"listed recipient", with({"OutboundSMTPBandwidthThrottlingExclToAddress=B@Remote.test"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(12, 0, 0), 50},
      {"inside the window",
       with({"OutboundSMTPBandwidthThrottlingExclBeg=09:00",
             "OutboundSMTPBandwidthThrottlingExclEnd=17:00"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(12, 0, 0), 50},
      {"end of the window included",
       with({"OutboundSMTPBandwidthThrottlingExclBeg=09:00",
             "OutboundSMTPBandwidthThrottlingExclEnd=17:00:30"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(17, 0, 30), 50},
      {"after the window",
       with({"OutboundSMTPBandwidthThrottlingExclBeg=09:00",
             "OutboundSMTPBandwidthThrottlingExclEnd=17:00"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(17, 0, 1), 1000},
      {"a window over midnight never applies",
       with({"OutboundSMTPBandwidthThrottlingExclBeg=22:00",
             "OutboundSMTPBandwidthThrottlingExclEnd=06:00"}),
       "a@example.org", "b@remote.test", TimeOfDay::Of(23, 0, 0), 1000},
      {"only one end set", with({"OutboundSMTPBandwidthThrottlingExclBeg=09:00"}), "a@example.org",
       "b@remote.test", TimeOfDay::Of(12, 0, 0), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PrepareOutbound(c.ini);
    // The window is compared with the local time of day, so the clock is set before the limit is
    // asked for. The date is the same in all cases and plays no part in the choice.
    clock_.SetLocal(CalendarDate::Of(2026, 3, 14), c.now);
    SpoolMessage message;
    message.sender = EnvelopeRecipient(c.sender);
    message.recipients.Append(EnvelopeRecipient(c.recipient));
    EXPECT_EQ(GetSendBandwidthLimit(message), c.want);
  }
}

TEST(SocksHostText, NameAndPort) {
  struct Case {
    const char* text;
    const char* wantHost;
    uint32_t wantPort;
  };

  // A port is split off only if it is a number a TCP port can have. Otherwise the whole text stays
  // the host and the port is 0: 70000 exceeds 65535, "http" is no number, and the colons of ::1
  // belong to the address.
  const Case cases[] = {
      {"proxy.example", "proxy.example", 0},
      {" proxy.example:1081 ", "proxy.example", 1081},
      {"127.0.0.1:9050", "127.0.0.1", 9050},
      {"proxy.example:", "proxy.example:", 0},
      {"proxy.example:http", "proxy.example:http", 0},
      {"proxy.example:70000", "proxy.example:70000", 0},
      {"::1", "::1", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SharedString host;
    // Starts at a value no case expects, so a 0 in the result shows that the function wrote it and
    // did not leave the argument as it was.
    uint32_t port = 1;
    SplitSocksHost(c.text, host, port);
    EXPECT_STREQ(host.CStr(), c.wantHost);
    EXPECT_EQ(port, c.wantPort);
  }
}

// Two messages, the first refused with 451 to MAIL FROM at a target that is not the last: the
// second is still sent on the same connection (after RSET); the first waits the next-try time.
// At the last target the connection ends with the refusal.
TEST_F(OutboundDeliveryTest, TemporaryRefusalDoesNotHoldUpTheRestOfTheQueue) {
  struct Case {
    const char* label;
    bool lastTarget;
    bool wantSecondSent;
  };

  const Case cases[] = {
      {"a further target follows", false, true},
      {"the last target", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The replies to MAIL are used up in order: 451 for the first message, 250 for the second if
    // it is sent at all.
    ScriptServer server(R"({"replies":{"MAIL":["451 4.3.0 busy","250 ok"]}})");
    PrepareSmartHost(server.Port());
    QueueInternet("MSG00040", {"r0@remote.test"});
    QueueInternet("MSG00041", {"r1@remote.test"});
    const StampSeconds start = Now();
    // The result is 0 in both cases, even where the second message went out. The tests in which a
    // connection empties the queue get 1.
    EXPECT_EQ(DeliverOutboundTo(server.Endpoint(), true, c.lastTarget), 0);
    const std::vector<SpoolMessage> left = InternetQueued();
    ASSERT_EQ(left.size(), c.wantSecondSent ? 1u : 2u);
    // Looked up by id because the number of messages left differs between the cases and their
    // order is not what is tested.
    const auto first = std::find_if(left.begin(), left.end(), [](const SpoolMessage& message) {
      return std::string(message.messageId.CStr()) == "MSG00040";
    });
    ASSERT_NE(first, left.end());
    EXPECT_EQ(first->nextTry, start + 1800);
    EXPECT_EQ(first->lastStatus, kStatusTemporaryProblem);
    EXPECT_EQ(first->attempts, 1u);
    size_t rsets = 0;
    for (const std::string& line : server.Commands()) {
      rsets += line.find("RSET") != std::string::npos ? 1 : 0;
    }
    // RSET clears the refused transaction before the next MAIL on the same connection. At the last
    // target no second message follows, so none is sent.
    EXPECT_EQ(rsets, c.wantSecondSent ? 1u : 0u);
    EXPECT_EQ(LinesWith("(MSG00040)").size(), 1u) << "the refusal names the message";
    EXPECT_TRUE(Notifications().empty());
  }
}

// A message that the smart host refused on its own (451, greylisting) keeps its own next try: the
// connection that new mail for its queue opens 20 s later does not send it again, nor does the
// probe that connects after the host was away for a round.
TEST_F(OutboundDeliveryTest, AMessageRefusedOnItsOwnKeepsItsNextTryAcrossTheQueuesRounds) {
  // One script per connection, in order: the first refuses MAIL, the second accepts everything,
  // the third turns the client away in its greeting, and the fourth accepts again. The rounds
  // below must therefore open exactly one connection each.
  ScriptServer server(R"({"per_connection":[{"replies":{"MAIL":["451 4.7.1 greylisted"]}},{},)"
                      R"({"greeting":"421 4.3.2 away for a while"},{}]})");
  PrepareSmartHost(server.Port());
  // Recorded commands start with the connection's number, so the prefix picks out the MAIL
  // commands of one connection.
  const auto mailCommands = [&](int connection) {
    size_t count = 0;
    const std::string prefix = std::to_string(connection) + " MAIL FROM:";
    for (const std::string& line : server.Commands()) {
      count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
  };
  // Gives the next try and the attempts of a queued message, or two zeros once it has left the
  // queue, which is how delivery shows below.
  const auto queued = [&](const char* id) {
    for (const SpoolMessage& message : InternetQueued()) {
      if (std::string(message.messageId.CStr()) == id) {
        return std::make_pair(message.nextTry, message.attempts);
      }
    }
    return std::make_pair(StampSeconds{0}, uint32_t{0});
  };
  const StampSeconds start = Now();
  QueueInternet("MSG00045", {"r0@remote.test"});
  DeliverInternetRound();
  EXPECT_EQ(mailCommands(1), 1u);
  // The pair is compared after each later round. Another try would raise the attempts or move the
  // time, so equality means the message was left alone.
  const auto refused = std::make_pair(start + 1800, uint32_t{1});
  EXPECT_EQ(queued("MSG00045"), refused);

  // Far short of the 1800 seconds that MSG00045 has to wait, while the new message is due at once
  // and makes the queue connect.
  clock_.Advance(20);
  QueueInternet("MSG00046", {"r1@remote.test"});
  DeliverInternetRound();
  EXPECT_EQ(mailCommands(2), 1u) << "the refused message sent again with new mail";
  EXPECT_EQ(queued("MSG00046").second, 0u) << "not delivered";
  EXPECT_EQ(queued("MSG00045"), refused);

  // The host turns the next connection away: the queue is held; its probe connects.
  clock_.Advance(5);
  QueueInternet("MSG00047", {"r2@remote.test"});
  DeliverInternetRound();
  EXPECT_EQ(server.Connections(), 2) << "the third connection got no further than the greeting";
  EXPECT_EQ(queued("MSG00047").second, 1u);
  // The clock now stands at 25 + kProbeSeconds after the start. The sum has to stay below 1800, or
  // MSG00045 would be due and the probe would rightly send it.
  clock_.Advance(QueueManager::kProbeSeconds);
  DeliverInternetRound();
  EXPECT_EQ(mailCommands(4), 1u) << "the refused message sent again by the probe";
  EXPECT_EQ(queued("MSG00047").second, 0u) << "not delivered";
  EXPECT_EQ(queued("MSG00045"), refused);
  EXPECT_EQ(InternetQueued().size(), 1u);
}

// "SMTPOutboundTempExpire" moves the expiry only from the second temporary refusal in a row.
TEST_F(OutboundDeliveryTest, TemporaryExpiryFromTheSecondRefusalInARow) {
  ScriptServer server(R"({"replies":{"RCPT":["451 4.2.0 later"]}})");
  PrepareSmartHost(server.Port(), {"SMTPOutboundTempExpire=3600"});
  QueueInternet("MSG00050", {"r0@remote.test"});
  const StampSeconds queued = InternetQueued().front().queueTime;
  const StampSeconds expiry = InternetQueued().front().expiry;
  // The ordinary expiry must lie beyond the shortened one, or the move checked below could not be
  // seen.
  ASSERT_GT(expiry, queued + 3600);

  DeliverInternetRound();
  ASSERT_EQ(InternetQueued().size(), 1u);
  EXPECT_EQ(InternetQueued().front().expiry, expiry) << "first refusal";
  EXPECT_EQ(InternetQueued().front().lastStatus, kStatusTemporaryProblem);

  // Exactly the retry wait, so the message is due and meets its second refusal.
  clock_.Advance(1800);
  DeliverInternetRound();
  ASSERT_EQ(InternetQueued().size(), 1u);
  // The shortened expiry is counted from the time of queueing, not from the refusal 1800 seconds
  // later.
  EXPECT_EQ(InternetQueued().front().expiry, queued + 3600) << "second refusal in a row";

  // Past that expiry the next round returns the message with a DSN naming the host.
  clock_.Advance(1801);
  DeliverInternetRound();
  EXPECT_TRUE(InternetQueued().empty());
  ASSERT_EQ(Notifications().size(), 1u);
  EXPECT_NE(NotificationTexts().find("127.0.0.1"), std::string::npos);
}

TEST_F(OutboundDeliveryTest, PermanentRefusalReturnsTheMessageAtOnce) {
  // The server accepts the envelope and DATA and refuses only after the text has been sent, so
  // this covers the latest point at which a message can fail. EHLO announces the extension under
  // which replies carry codes such as 5.7.1.
  ScriptServer server(R"({"replies":{"EHLO":["250-ok\r\n250 ENHANCEDSTATUSCODES"],)"
                      R"("DATA":["354 go"],"DATA-END":["554 5.7.1 rejected"]}})");
  GatewayServer& gateway = PrepareSmartHost(server.Port());
  QueueInternet("MSG00060", {"r0@remote.test"});
  DeliverInternetRound();
  EXPECT_TRUE(InternetQueued().empty());
  ASSERT_EQ(Notifications().size(), 1u);
  EXPECT_NE(NotificationTexts().find("5.7.1"), std::string::npos);
  // The counter includes a message that ended in a permanent refusal, not only mail that was
  // accepted.
  EXPECT_EQ(gateway.deliveryAgeCounters[kDeliveriesCounted].load(), 1u);
}

// AUTH only at smart hosts: a smart host without AUTH while "OutboundSMTPAuth" is on fails the
// target (the queue waits, the next target is tried); the right credentials deliver; an MX-like
// static route never authenticates.
TEST_F(OutboundDeliveryTest, SmartHostAuthentication) {
  // The setting holds the password in scrambled form, so it is scrambled here with the key for
  // AUTH passwords, while the AUTH server further down is given the plain one.
  const std::string scrambled =
      ScramblePassword("pa55 word", PasswordKey(PasswordKind::kAuth), true).CStr();
  const std::vector<std::string> auth = {"OutboundSMTPAuth=1", "OutboundSMTPAuthUser=alice",
                                         "OutboundSMTPAuthPassword=" + scrambled};
  {
    SCOPED_TRACE("server without AUTH");
    ScriptServer server("{}");
    PrepareSmartHost(server.Port(), auth);
    QueueInternet("MSG00070", {"r0@remote.test"});
    const StampSeconds start = Now();
    // Called as a smart host that is not the last target: the missing AUTH ends this connection,
    // and the message stays queued without a report.
    EXPECT_EQ(DeliverOutboundTo(server.Endpoint(), true, false), 0);
    ASSERT_EQ(InternetQueued().size(), 1u);
    EXPECT_EQ(InternetQueued().front().nextTry, start + 1800);
    EXPECT_EQ(InternetQueued().front().lastStatus, kStatusNoAuthInEhlo);
    EXPECT_EQ(LinesWith("No AUTH command in EHLO found").size(), 1u);
    EXPECT_EQ(LinesWith("Connection closed with localhost [127.0.0.1]").size(), 1u);
    SCOPED_TRACE("the same server as a static route: no AUTH asked");
    MarkLog();
    // The clock has not moved, so the message goes out before the next try set above: a wait
    // caused by a failed target does not keep it from another one.
    EXPECT_EQ(DeliverOutboundTo(server.Endpoint(), false, true), 1);
    EXPECT_TRUE(InternetQueued().empty());
  }
  {
    SCOPED_TRACE("aiosmtpd with AUTH");
    PortPrintingPeer aiosmtpd;
    ASSERT_TRUE(aiosmtpd.Start({"/usr/bin/python3",
                                std::string(BRASK_FIXTURES) + "/delivery/aiosmtpd_auth_server.py",
                                "alice", "pa55 word"}));
    PrepareSmartHost(aiosmtpd.Port(), auth);
    QueueInternet("MSG00071", {"r0@remote.test"});
    DeliverInternetRound();
    EXPECT_TRUE(InternetQueued().empty());
    EXPECT_TRUE(Notifications().empty());
    // Only the first word of the password is searched for, so a log line with just a part of it
    // would be found as well.
    for (const std::string& line : LoggedLines()) {
      EXPECT_EQ(line.find("pa55"), std::string::npos) << line;
    }
  }
}

TEST_F(OutboundDeliveryTest, OutboundAuthReadsTheScrambledPassword) {
  const std::string scrambled =
      ScramblePassword("s3cret pass", PasswordKey(PasswordKind::kAuth), true).CStr();
  GatewayServer& gateway = PrepareOutbound(
      {"OutboundSMTPAuth=1", "OutboundSMTPAuthUser=bob", "OutboundSMTPAuthPassword=" + scrambled});
  SharedString user;
  SharedString password;
  ASSERT_TRUE(gateway.GetOutboundSmtpAuth(user, password));
  EXPECT_STREQ(user.CStr(), "bob");
  EXPECT_STREQ(password.CStr(), "s3cret pass");
  // A user name alone does not switch authentication on. Both strings still hold values from the
  // first call, so only the return value is checked here.
  GatewayServer& off = PrepareOutbound({"OutboundSMTPAuthUser=bob"});
  EXPECT_FALSE(off.GetOutboundSmtpAuth(user, password));
}

// A refused connection at the last smart host disables inbound SMTP (with the setting on); the
// next working connection enables it again.
TEST_F(OutboundDeliveryTest, SmartHostDownAndUpAgain) {
  // A port on which nothing listens, so the connection is refused at once and no time-out has to
  // pass.
  const int closedPort = FreeLoopbackTcpPort();
  GatewayServer& gateway =
      PrepareSmartHost(closedPort, {"InboundSMTPAutoDisableOnSmartHostError=1"});
  QueueInternet("MSG00080", {"r0@remote.test"});
  DeliverInternetRound();
  EXPECT_EQ(gateway.inboundDisabledBySmartHost.load(), 1);
  EXPECT_EQ(LinesWith("Auto disabling inbound SMTP connections because of smart host connection "
                      "failure")
                .size(),
            1u);
  ASSERT_EQ(InternetQueued().size(), 1u);
  EXPECT_EQ(InternetQueued().front().attempts, 1u);

  // This server has a port of its own while the settings still name the closed one, so the
  // endpoint is handed over directly instead of running a whole round.
  ScriptServer server("{}");
  MarkLog();
  // The message is still inside its retry wait, yet this connection delivers it, and the success
  // also clears the flag that the failure had set.
  EXPECT_EQ(DeliverOutboundTo(server.Endpoint(), true, true), 1);
  EXPECT_EQ(gateway.inboundDisabledBySmartHost.load(), 0);
  EXPECT_EQ(
      LinesWith("Auto enabling inbound SMTP connections because smart host is working").size(), 1u);
}

// ETRN at "ETRNHost" for the listed nodes, or for the gateway's own names and internal domains.
TEST_F(OutboundDeliveryTest, EtrnAsksForTheNodes) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }

  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::vector<std::string> want;
  };

  // Repeated keys add up: two ETRNList lines give two nodes, and in the second case other.test
  // joins the corp.test that the fixture sets, so both are asked for after the gateway's own name.
  const Case cases[] = {
      {"listed nodes",
       {"ETRNList=one.test", "ETRNList=two.test"},
       {"ETRN one.test", "ETRN two.test"}},
      {"empty list: own names and internal domains",
       {"ExchInboundDomain=other.test"},
       {"ETRN gate.corp.test", "ETRN corp.test", "ETRN other.test"}},
  };
  // All cases share one exim, whose command log keeps growing. This is the number of ETRN commands
  // that belong to earlier cases.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = {"ETRN=1", "ETRNHost=127.0.0.1",
                                    "SMTPOutboundPort=" + std::to_string(exim.Port())};
    ini.insert(ini.end(), c.ini.begin(), c.ini.end());
    GatewayServer& gateway = PrepareOutbound(ini);
    // Gives the gateway a fixed name of its own, which the case with the empty list expects in its
    // first ETRN, whatever the machine is called.
    gateway.localHost.SetSingle(HostAddresses::FromName("gate.corp.test"));
    EtrnWorker worker(&gateway);
    // The worker is a local variable, so it must not delete itself when Run ends.
    worker.SetAutoDelete(false);
    EXPECT_EQ(worker.Run(), 0u);
    std::vector<std::string> etrn;
    for (const std::string& command : exim.LoggedCommands()) {
      if (command.rfind("ETRN", 0) == 0) {
        etrn.push_back(command);
      }
    }
    // Guards the range below: with fewer commands than before, its start would lie past the end.
    ASSERT_GE(etrn.size(), seen);
    EXPECT_EQ(
        std::vector<std::string>(etrn.begin() + static_cast<std::ptrdiff_t>(seen), etrn.end()),
        c.want);
    seen = etrn.size();
    EXPECT_EQ(LinesWith("Starting remote message queue processing on 127.0.0.1").size(), 1u);
  }
}

} // namespace
} // namespace brask

namespace brask {
namespace {

// The Internet connections through a SOCKS5 proxy (microsocks with user and password): the
// scrambled "SOCKSPassword" is unscrambled with the SOCKS key and never logged.
TEST_F(OutboundDeliveryTest, Socks5ProxyWithUserAndPassword) {
  if (!std::filesystem::exists("/usr/bin/microsocks")) {
    BRASK_CANNOT_RUN(kNeedsTool) << "microsocks is not installed";
  }
  const int proxyPort = FreeLoopbackTcpPort();
  PeerProgram proxy;
  ASSERT_TRUE(proxy.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                           std::to_string(proxyPort), "-u", "relay", "-P", "s3cret"}));
  // The proxy is a separate process, so the first connection has to wait until it listens.
  // Otherwise the case with the right password could fail for want of a proxy.
  ASSERT_TRUE(proxy.WaitListening(proxyPort));

  struct Case {
    const char* label;
    const char* password;
    bool wantDelivered;
  };

  const Case cases[] = {
      {"right password", "s3cret", true},
      {"wrong password", "wrong", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server("{}");
    // Scrambled with the key for SOCKS passwords, which is another kind than the one used for
    // AUTH.
    const std::string scrambled =
        ScramblePassword(c.password, PasswordKey(PasswordKind::kSocks), true).CStr();
    PrepareSmartHost(server.Port(),
                     {"SOCKSHostTyp=2", "SOCKSHost=127.0.0.1:" + std::to_string(proxyPort),
                      "SOCKSUser=relay", "SOCKSPassword=" + scrambled});
    QueueInternet("MSG00090", {"r0@remote.test"});
    DeliverInternetRound();
    EXPECT_EQ(InternetQueued().empty(), c.wantDelivered);
    // The server could also be reached without the proxy, so an empty command list after the wrong
    // password shows that the gateway does not fall back to a direct connection.
    EXPECT_EQ(server.Commands().empty(), !c.wantDelivered);
    for (const std::string& line : LoggedLines()) {
      // The search covers whole log lines, so in the second case no line may contain the word
      // "wrong" at all, not even in an error text.
      EXPECT_EQ(line.find(c.password), std::string::npos) << line;
    }
  }
}

} // namespace
} // namespace brask
