// The RCPT TO decision: relay permission before everything, the own domains, the notification
// sender, the per-recipient blocks with their exclusions, the recipient limit and throttling on
// a manual tick source; and recipient verification by the user-address table and by a query
// program (/bin/sh scripts exiting 0, 1 and 2) with its cache and its start-up test, and by the
// internal mail server asked over SMTP (exim and the scripted server on loopback).
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

SpoolMessage RecipientMessage(const char* peer, const char* sender, uint32_t flags,
                              int recipients) {
  SpoolMessage message;
  message.peer.SetAddress(Address(peer));
  message.peer.name = "mx.sender.example";
  message.sender = EnvelopeRecipient(SharedString(sender));
  message.flags = flags;
  for (int i = 1; i <= recipients; ++i) {
    message.recipients.Append(
        EnvelopeRecipient(SharedString(("r" + std::to_string(i) + "@corp.test").c_str())));
  }
  return message;
}

class RecipientPolicyTest : public GatewayTest {
protected:
  // The settings every case starts from: one inbound domain and the gateway's sender address.
  GatewayServer& Prepare(std::vector<std::string> ini) {
    // The caller's lines come after these two, so a case lists only what it adds to the common
    // setup.
    ini.insert(ini.begin(), {"ExchInboundDomain=corp.test", "NDRFromAddress=postmaster@gw.test"});
    GatewayServer& gateway = Apply(ini);
    gateway.SetNdrSenderAddress();
    return gateway;
  }

  // A query program that answers by the address: one starting "known" exists (0), "gone" does not
  // (2), anything else is undecided (1). It appends its argument count and first argument to
  // "args.txt", one line each.
  std::string WriteQueryScript() {
    const std::string path = Home() + "query.sh";
    Put("query.sh", "#!/bin/sh\n"
                    "printf '%s %s\\n' \"$#\" \"$1\" >> '" +
                        Home() +
                        "args.txt'\n"
                        "case \"$1\" in\n"
                        "  known*) exit 0 ;;\n"
                        "  gone@*) exit 2 ;;\n"
                        "  *) exit 1 ;;\n"
                        "esac\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string QueryCalls() const {
    // If the program has not run yet there is no file, and the result is an empty string. The
    // script appends, so the text holds the calls of the whole test, not just the latest one.
    std::ifstream in(Home() + "args.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(RecipientPolicyTest, RelayOwnDomainsAndBlocksInOrder) {
  // recipientsSoFar is the number of recipients the message holds before this one, so the address
  // under test is number recipientsSoFar + 1. flags carries the session state, such as kSpoolAuth
  // or kSpoolTls.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* peer;
    const char* sender;
    uint32_t flags;
    int recipientsSoFar;
    const char* recipient;
    int want;
  };

  const char* pub = "192.0.2.7";
  const Case cases[] = {
      {"outside domain from outside",
       {},
       pub,
       "a@sender.example",
       0,
       0,
       "x@else.example",
       kStatusRelayDenied},
      {"SMTPRelay comes before a block",
       {"SMTPRelay=1", "InboundBlockAddressSMTPLevel=1", "OutboundBlockToAddress=x@else.example"},
       pub,
       "a@sender.example",
       0,
       0,
       "x@else.example",
       0},
      {"private peer relays", {}, "10.0.0.5", "a@sender.example", 0, 0, "x@else.example", 0},
      {"private peer without SMTPRelayReservedIP",
       {"SMTPRelayReservedIP=0"},
       "10.0.0.5",
       "a@sender.example",
       0,
       0,
       "x@else.example",
       kStatusRelayDenied},
      {"authenticated, SMTPRelayAuthUsers off",
       {},
       pub,
       "a@sender.example",
       kSpoolAuth,
       0,
       "x@else.example",
       kStatusRelayDenied},
      {"authenticated, SMTPRelayAuthUsers on",
       {"SMTPRelayAuthUsers=1"},
       pub,
       "a@sender.example",
       kSpoolAuth,
       0,
       "x@else.example",
       0},
      {"relay list",
       {"SMTPRelayAllowIP=192.0.2.0/24"},
       pub,
       "a@sender.example",
       0,
       0,
       "x@else.example",
       0},
      {"internal server",
       {"ExchHost=192.0.2.7"},
       pub,
       "a@sender.example",
       0,
       0,
       "x@else.example",
       0},
      {"internal server without SMTPRelayExchHost",
       {"ExchHost=192.0.2.7", "SMTPRelayExchHost=0"},
       pub,
       "a@sender.example",
       0,
       0,
       "x@else.example",
       kStatusRelayDenied},
      {"inbound domain", {}, pub, "a@sender.example", 0, 0, "b@CORP.test", 0},
      {"notification sender of the gateway",
       {},
       pub,
       "a@sender.example",
       0,
       0,
       "PostMaster@gw.test",
       0},
      {"exact inbound domain without SMTPRelayExchDomain",
       {"SMTPRelayExchDomain=0"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       0},
      {"sub-domain without SMTPRelayExchDomain",
       {"SMTPRelayExchDomain=0", "ExchInboundSubDomain=1"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@sub.corp.test",
       kStatusRelayDenied},
      {"sub-domain with SMTPRelayExchDomain",
       {"ExchInboundSubDomain=1"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@sub.corp.test",
       0},
      {"inbound recipient blocked",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"inbound sender blocked",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockFromAddress=*@sender.example"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"blank sender is not matched by the sender block",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockFromAddress=*"},
       pub,
       "",
       0,
       0,
       "b@corp.test",
       0},
      {"authenticated skips the blocks (InboundExclAuth)",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test"},
       pub,
       "a@sender.example",
       kSpoolAuth,
       0,
       "b@corp.test",
       0},
      {"authenticated without InboundExclAuth",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test", "InboundExclAuth=0"},
       pub,
       "a@sender.example",
       kSpoolAuth,
       0,
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"TLS skips the blocks with InboundExclTLS",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test", "InboundExclTLS=1"},
       pub,
       "a@sender.example",
       kSpoolTls,
       0,
       "b@corp.test",
       0},
      {"global exclusion with InboundGlobalExclAdr",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test",
        "InboundExclIP=192.0.2.0/24", "InboundGlobalExclAdr=1"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       0},
      {"global exclusion without InboundGlobalExclAdr",
       {"InboundBlockAddressSMTPLevel=1", "InboundBlockToAddress=b@corp.test",
        "InboundExclIP=192.0.2.0/24"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       kStatusAddressAccessDenied},
      {"peer address blocked",
       {"InboundBlockIPHSMTPLevel=1", "InboundBlockIPHIP=192.0.2.0/24"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       kStatusIpAccessDenied},
      {"peer name blocked",
       {"InboundBlockIPHSMTPLevel=1", "InboundBlockIPHHost=*.sender.example"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       kStatusIpAccessDenied},
      {"peer block excluded by recipient",
       {"InboundBlockIPHSMTPLevel=1", "InboundBlockIPHIP=192.0.2.0/24",
        "InboundExclBlockIPHToAddress=b@corp.test"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       0},
      {"peer block and the global exclusion (InboundGlobalExclIPH on by default)",
       {"InboundBlockIPHSMTPLevel=1", "InboundBlockIPHIP=192.0.2.0/24",
        "InboundExclBlockToAddress=b@corp.test"},
       pub,
       "a@sender.example",
       0,
       0,
       "b@corp.test",
       0},
      {"own domain sender from outside",
       {"InboundBlockFromUs=1", "InboundBlockFromUsSMTPLevel=1"},
       pub,
       "a@corp.test",
       0,
       0,
       "b@corp.test",
       kStatusSelfSendingSpam},
      {"own domain sender, switch at SMTP level off",
       {"InboundBlockFromUs=1"},
       pub,
       "a@corp.test",
       0,
       0,
       "b@corp.test",
       0},
      {"fourth recipient under a limit of 4",
       {"InboundSMTPMaxSendToMessage=4"},
       pub,
       "a@sender.example",
       0,
       3,
       "b@corp.test",
       0},
      {"fifth recipient under a limit of 4",
       {"InboundSMTPMaxSendToMessage=4"},
       pub,
       "a@sender.example",
       0,
       4,
       "b@corp.test",
       kStatusTooManyRecipients},
      {"no limit",
       {"InboundSMTPMaxSendToMessage=0"},
       pub,
       "a@sender.example",
       0,
       9000,
       "b@corp.test",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row gets its settings applied anew, so a switch set by one row cannot leak into the
    // next.
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage message = RecipientMessage(c.peer, c.sender, c.flags, c.recipientsSoFar);
    EnvelopeRecipient recipient{SharedString(c.recipient)};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
  }
}

// Throttling must delay a recipient only after it has been accepted, and only if it is not
// excluded. The test reads the total delay from a tick source that it owns, so no real time has to
// pass.
TEST_F(RecipientPolicyTest, ThrottlingOncePerAcceptedRecipient) {
  SetRunning(true);
  ManualTicks ticks(1000);
  // Declared after ticks and therefore destroyed before it, so the override does not outlive the
  // source it points to.
  TickSourceOverride useTicks(ticks);
  GatewayServer& gateway =
      Prepare({"InboundSMTPThrottling=2", "InboundSMTPThrottlingExclToAddress=free@corp.test"});
  SpoolMessage message = RecipientMessage("192.0.2.7", "a@sender.example", 0, 0);
  for (int i = 0; i < 10; ++i) {
    EnvelopeRecipient recipient{SharedString("b@corp.test")};
    ASSERT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), 0);
  }
  // The setting of 2 gives 2000 ticks for each recipient, and ten accepted recipients give 20000.
  // Subtracting 1000 removes the starting value of the source.
  EXPECT_EQ(ticks.Now() - 1000, 20000u);
  // The excluded address is accepted without a wait and the outside address is refused without
  // one. Both are covered by the repeated comparison at the end, which must still read 20000.
  EnvelopeRecipient excluded{SharedString("free@corp.test")};
  ASSERT_EQ(gateway.CheckRecipientPolicy(message, excluded, 1), 0);
  EnvelopeRecipient refused{SharedString("x@else.example")};
  ASSERT_EQ(gateway.CheckRecipientPolicy(message, refused, 1), kStatusRelayDenied);
  EXPECT_EQ(ticks.Now() - 1000, 20000u);
}

// The query switches are on as well, but an address absent from the table is refused outright, so
// the table's answer is final when the table is usable. An alias counts as known although only its
// target is in the address table.
TEST_F(RecipientPolicyTest, UserTableDecidesAlone) {
  GatewayServer& gateway = Prepare({"ExchInboundEMailAddress=1", "ExchInboundEMailAddressQuery=1",
                                    "ExchInboundEMailAddressQueryInternal=1",
                                    "ExchInboundEMailAddressExclFromAddress=*@trusted.example"});
  // Both states are set by hand, in place of loading a user list and running the start-up test.
  // The entries below are then the whole of what the table knows.
  gateway.userCacheUsable.store(1);
  gateway.recipientQuery = 1;
  ASSERT_TRUE(gateway.localAddressTable.TouchText("known@corp.test", 1, false));
  ASSERT_TRUE(gateway.aliasTable.AddAliasEntry("alias@corp.test", "known@corp.test", 0));

  struct Case {
    const char* label;
    const char* sender;
    const char* recipient;
    int want;
  };

  // Entries are stored in lower case and asked for in mixed case, so the first and third rows also
  // check that case is ignored. The last row takes the address refused in the second and changes
  // only the sender, which matches *@trusted.example.
  const Case cases[] = {
      {"in the table", "a@sender.example", "Known@Corp.Test", 0},
      {"not in the table", "a@sender.example", "other@corp.test", kStatusUserUnknown},
      {"alias source", "a@sender.example", "ALIAS@corp.test", 0},
      {"excluded sender", "a@trusted.example", "other@corp.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage message = RecipientMessage("192.0.2.7", c.sender, 0, 0);
    EnvelopeRecipient recipient{SharedString(c.recipient)};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
  }
}

// The script's log proves what the status alone cannot: whether an answer came from the program or
// from the cache.
TEST_F(RecipientPolicyTest, QueryProgramAnswersAreCachedWhenDefinite) {
  const std::string script = WriteQueryScript();
  GatewayServer& gateway =
      Prepare({"ExchInboundEMailAddressQuery=1", "ExchInboundEMailAddressQueryExe=" + script,
               "ExchInboundEMailAddressQueryValidate=known@corp.test"});
  gateway.TestRecipientQuery();
  ASSERT_EQ(gateway.recipientQuery, 1u);
  EXPECT_EQ(gateway.startupWarning.load(), 0);

  struct Case {
    const char* label;
    const char* recipient;
    int want;
  };

  const Case cases[] = {
      {"exists", "known@corp.test", 0},
      {"does not exist", "gone@corp.test", kStatusUserUnknown},
      {"does not exist, other case, from the cache", "GONE@corp.test", kStatusUserUnknown},
      {"undecided is accepted", "maybe@corp.test", 0},
      {"undecided again", "maybe@corp.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpoolMessage message = RecipientMessage("192.0.2.7", "a@sender.example", 0, 0);
    EnvelopeRecipient recipient{SharedString(c.recipient)};
    EXPECT_EQ(gateway.CheckRecipientPolicy(message, recipient, 1), c.want);
  }
  // The start-up test, then one run per address except the cached one; lower case given.
  EXPECT_EQ(QueryCalls(), "1 known@corp.test\n"
                          "1 known@corp.test\n"
                          "1 gone@corp.test\n"
                          "1 maybe@corp.test\n"
                          "1 maybe@corp.test\n");
  // Shell metacharacters in an address are one argument and run nothing.
  EXPECT_EQ(gateway.QueryRecipientByProgram("known;$(touch x)`touch y`@corp.test", 1, false), 1);
  // Cuts out the last logged line. The search starts at size - 2 to pass over the final line
  // break, finds the break before it, and + 1 moves to the first character of the line. The
  // address must appear there unchanged, with an argument count of 1.
  EXPECT_EQ(QueryCalls().substr(QueryCalls().rfind('\n', QueryCalls().size() - 2) + 1),
            "1 known;$(touch x)`touch y`@corp.test\n");
  EXPECT_FALSE(std::filesystem::exists(Home() + "x"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "y"));
  // A line break never reaches the program.
  EXPECT_EQ(gateway.QueryRecipientByProgram("known@corp.test\r\nx", 1, false), 3);
}

// The start-up test decides whether the query is used at all. A failed test suspends it and raises
// the warning, while a missing test address leaves it unused without a warning.
TEST_F(RecipientPolicyTest, StartupTestOfTheQueryProgram) {
  const std::string script = WriteQueryScript();

  // An empty wantLog means that no verification line may be logged, not that the text does not
  // matter.
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    uint32_t wantUsable;
    int wantWarning;
    const char* wantLog;
  };

  const std::string exe = "ExchInboundEMailAddressQueryExe=" + script;
  const Case cases[] = {
      {"query off", {}, 0, 0, ""},
      {"internal server",
       {"ExchInboundEMailAddressQuery=1", "ExchInboundEMailAddressQueryInternal=1"},
       1,
       0,
       ""},
      {"no test address", {"ExchInboundEMailAddressQuery=1", exe}, 0, 0, ""},
      {"test address exists",
       {"ExchInboundEMailAddressQuery=1", exe,
        "ExchInboundEMailAddressQueryValidate=known@corp.test"},
       1,
       0,
       "Verification of recipient known@corp.test successful"},
      {"test address unknown",
       {"ExchInboundEMailAddressQuery=1", exe,
        "ExchInboundEMailAddressQueryValidate=gone@corp.test"},
       0,
       1,
       "Warning: Verification of recipient gone@corp.test failed; verification of recipients is "
       "suspended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    // The sink keeps the lines of earlier rows too. Taking the count after Prepare limits the
    // search to what this row's start-up test logs.
    const size_t before = sink_.Lines().size();
    gateway.TestRecipientQuery();
    std::string log;
    const std::vector<std::string> lines = sink_.Lines();
    for (size_t i = before; i < lines.size(); ++i) {
      log += lines[i] + "\n";
    }
    EXPECT_EQ(gateway.recipientQuery, c.wantUsable);
    EXPECT_EQ(gateway.startupWarning.load(), c.wantWarning);
    // A search for an empty string would succeed on any log, so this case needs its own check that
    // the line is absent.
    if (c.wantLog[0] == '\0') {
      EXPECT_EQ(log.find("Verification of recipient"), std::string::npos);
    } else {
      EXPECT_NE(log.find(c.wantLog), std::string::npos) << log;
    }
  }
}

// Recipient verification at the internal mail server: a private exim on loopback whose RCPT ACL
// refuses "gone" for good and "later" for now, and the scripted server as a per-domain route.
class InternalServerQueryTest : public RecipientPolicyTest {
protected:
  // Query through the internal server at 127.0.0.1 and the port, after the start-up test.
  GatewayServer& PrepareInternal(int port, std::vector<std::string> ini) {
    // Prepare later puts its own two lines in front of these, and the caller's lines stay last.
    ini.insert(ini.begin(),
               {"ExchInboundEMailAddressQuery=1", "ExchInboundEMailAddressQueryInternal=1",
                "ExchHost=127.0.0.1", "ExchOutboundPort=" + std::to_string(port)});
    GatewayServer& gateway = Prepare(ini);
    // This is the name the gateway gives in HELO. The expected transcripts contain "HELO
    // gw.example.test", so it must be set before the first question is asked.
    gateway.machineName = "gw.example.test";
    gateway.TestRecipientQuery();
    EXPECT_EQ(gateway.recipientQuery, 1u);
    return gateway;
  }

  // Builds a new message for each question, so only the gateway's own state, such as the cache,
  // can link one call to the next.
  static int Rcpt(GatewayServer& gateway, const char* address) {
    SpoolMessage message = RecipientMessage("192.0.2.7", "a@sender.example", 0, 0);
    EnvelopeRecipient recipient{SharedString(address)};
    return gateway.CheckRecipientPolicy(message, recipient, 7);
  }

  // As a member it is in place before a test body starts its servers, and it is destroyed only
  // after those local servers are gone.
  NetworkLayerForTest network_;
};

TEST_F(InternalServerQueryTest, DefiniteAnswersAreCachedUndecidedAccepted) {
  // Exim takes the first rule that matches, so the two special local parts have to stand before
  // the unconditional accept, which takes every other recipient.
  EximServer exim("deny local_parts = gone\n  defer local_parts = later\n  accept");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool)
        << "exim4 cannot run as a private instance here (scripts/deps.sh test, root)";
  }
  GatewayServer& gateway = PrepareInternal(exim.Port(), {});

  // wantAskedSoFar is a running total for that RCPT TO over the whole test, not the number for the
  // row. A total that does not grow from one row to the next means that the cache answered.
  struct Case {
    const char* label;
    const char* recipient;
    int want;
    const char* asked; // the RCPT TO exim saw for it
    size_t wantAskedSoFar;
  };

  const Case cases[] = {
      {"exists", "known@corp.test", 0, "RCPT TO:<known@corp.test>", 1},
      {"exists, from the cache", "Known@corp.test", 0, "RCPT TO:<known@corp.test>", 1},
      {"refused for good", "gone@corp.test", kStatusUserUnknown, "RCPT TO:<gone@corp.test>", 1},
      {"refused, other case, from the cache", "GONE@CORP.TEST", kStatusUserUnknown,
       "RCPT TO:<gone@corp.test>", 1},
      {"refused for now is accepted", "later@corp.test", 0, "RCPT TO:<later@corp.test>", 1},
      {"and not cached", "later@corp.test", 0, "RCPT TO:<later@corp.test>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Rcpt(gateway, c.recipient), c.want);
    EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), c.asked), c.wantAskedSoFar);
  }
  // "Does not exist" lasts the cache's lifetime, eight hours by default.
  clock_.Advance(28800);
  // At exactly 28800 seconds the entry still counts, so the server has seen the question only
  // once.
  EXPECT_EQ(Rcpt(gateway, "gone@corp.test"), kStatusUserUnknown);
  EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), "RCPT TO:<gone@corp.test>"), 1u);
  // One second more, 28801 in all, and the entry has expired, so exim is asked a second time. The
  // cached answer used a second earlier did not extend the lifetime; if it had, the total would
  // stay at 1.
  clock_.Advance(1);
  EXPECT_EQ(Rcpt(gateway, "gone@corp.test"), kStatusUserUnknown);
  EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), "RCPT TO:<gone@corp.test>"), 2u);
  // Every question came with the null sender.
  EXPECT_EQ(CountLinesHolding(exim.LoggedCommands(), "MAIL FROM:<>"),
            CountLinesHolding(exim.LoggedCommands(), "MAIL FROM:"));
}

TEST_F(InternalServerQueryTest, HostsAnswersAndVerboseLines) {
  // The replies are given by connection: the first gets 250, the second 550, the third 451. The
  // rows below must therefore keep their order, and each question has to open a connection of its
  // own.
  ScriptServer internal(R"({"per_connection": [{"replies": {"RCPT": ["250 ok"]}},
      {"replies": {"RCPT": ["550 unknown"]}}, {"replies": {"RCPT": ["451 later"]}}]})");
  ScriptServer branch(R"({"replies": {"RCPT": ["550 unknown"]}})");
  // The static route names domain, host and port, and sends questions about branch.test to the
  // second server. All other addresses go to the ExchHost set by PrepareInternal.
  GatewayServer& gateway = PrepareInternal(
      internal.Port(), {"ExchInboundDomain=branch.test",
                        "ExchStaticRoute=branch.test:127.0.0.1:" + std::to_string(branch.Port())});
  // Taken after the start-up test, so the line counts further down cover only the questions of
  // this table.
  const size_t before = sink_.Lines().size();

  struct Case {
    const char* label;
    const char* address;
    int want;
  };

  // The answers are 1 for exists, 2 for does not exist and 3 for undecided. The last row must come
  // back as 3 without a connection; sent as it stands, its line break would turn RSET into a
  // command of its own.
  const Case cases[] = {
      {"accepted", "a@corp.test", 1},
      {"refused for good", "b@corp.test", 2},
      {"refused for now", "c@corp.test", 3},
      {"the domain's own route", "d@branch.test", 2},
      {"a line break never reaches the server", "e@corp.test\r\nRSET", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Asks the query function directly, because CheckRecipientPolicy accepts both 1 and 3 with
    // status 0 and would hide the difference.
    EXPECT_EQ(gateway.QueryRecipientAtInternalServer(c.address, 7), c.want);
  }
  // Three complete sessions and nothing else: the start-up test opened none, and neither did the
  // address with the line break. Each session ends in QUIT straight after RCPT TO, whatever the
  // reply was, so no message is ever handed over.
  EXPECT_EQ(CommandTexts(internal.Commands()),
            (std::vector<std::string>{
                "HELO gw.example.test", "MAIL FROM:<>", "RCPT TO:<a@corp.test>", "QUIT",
                "HELO gw.example.test", "MAIL FROM:<>", "RCPT TO:<b@corp.test>", "QUIT",
                "HELO gw.example.test", "MAIL FROM:<>", "RCPT TO:<c@corp.test>", "QUIT"}));
  EXPECT_EQ(CommandTexts(branch.Commands()),
            (std::vector<std::string>{"HELO gw.example.test", "MAIL FROM:<>",
                                      "RCPT TO:<d@branch.test>", "QUIT"}));
  const std::vector<std::string> logged = LinesSince(before);
  // The prefix 0007 is the 7 passed with each question, padded to four digits. Three of the five
  // rows reach this server.
  EXPECT_EQ(CountLinesHolding(logged, "0007: Query Exchange at 127.0.0.1 Port:" +
                                          std::to_string(internal.Port())),
            3u);
  EXPECT_EQ(CountLinesHolding(logged, "0007: Query Exchange at 127.0.0.1 Port:" +
                                          std::to_string(branch.Port())),
            1u);
  // Three sessions with the internal server and one with the branch server make 4, so each opened
  // connection is also logged as closed.
  EXPECT_EQ(CountLinesHolding(logged, "0007: Connection closed with Exchange at 127.0.0.1"), 4u);

  // Without an internal host the answer is undecided.
  GatewayServer& nowhere = Prepare(
      {"ExchInboundEMailAddressQuery=1", "ExchInboundEMailAddressQueryInternal=1", "ExchHost="});
  // The answer is 3 rather than 2, so a missing host setting does not make existing recipients
  // look unknown.
  EXPECT_EQ(nowhere.QueryRecipientAtInternalServer("a@corp.test", 7), 3);
}

} // namespace
} // namespace brask
