// The SMTP client's special sessions against scripted servers and a private exim instance on
// loopback: ETRN with and without the keyword, the auto-white-list commands and their answers,
// recipient verification with and without collected refusals, and the connect text of a verbose
// session.
#include "delivery/smtp_client_session.h"
#include "foundation/log.h"
#include "foundation/status_codes.h"
#include "mailformat/envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/delivery/smtp_client_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"

namespace brask {
namespace {

// Runs the session's self-contained operations, which connect, greet the peer, send their commands
// and close within a single call, and checks what the peer saw of them. Texts pass through List
// into the string arrays that the session takes. A ShortSession then makes one call, in most tests
// against a scripted server and in one against exim. The returned status and, where a server
// records them, the commands in their order decide the result. No session is used for a second
// call, so a case begins with a new connection.
StringArray List(const std::vector<std::string>& texts) {
  StringArray list;
  for (const std::string& text : texts) {
    list.Append(SharedString(text.c_str()));
  }
  return list;
}

// A session with short time-outs, as every test here wants.
struct ShortSession : SmtpClientSession {
  // The limits are in milliseconds: a peer that stops answering costs a test about ten seconds at
  // that step instead of hanging it.
  ShortSession() { SetTimeouts(10000, 10000, 10000, 10000); }
};

using SmtpClientPeerTest = SmtpClientTest;

// RequestEtrn returns 0 in all three cases, since neither a 458 nor a missing keyword counts as a
// failure. The outcomes differ in the commands sent, so that comparison carries the test.
TEST_F(SmtpClientPeerTest, Etrn) {
  struct Case {
    const char* label;
    const char* ehlo;
    const char* etrn;
    std::vector<std::string> wantCommands;
  };

  const Case cases[] = {
      {"two domains, one blank entry",
       "250-peer.example\r\n250 ETRN",
       "250 queued",
       {"EHLO client.example", "ETRN one.example", "ETRN two.example", "QUIT"}},
      {"a refusal ends the requests, not the session",
       "250-peer.example\r\n250 ETRN",
       "458 unable",
       {"EHLO client.example", "ETRN one.example", "QUIT"}},
      {"no ETRN keyword", "250 peer.example", "250 queued", {"EHLO client.example", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The script maps a verb to its list of answers, and Json adds the quotes around the text. The
    // single ETRN answer serves both requests of the first case.
    ScriptServer server(R"({"replies": {"EHLO": [)" + Json(c.ehlo) + R"(], "ETRN": [)" +
                        Json(c.etrn) + "]}}");
    ShortSession session;
    // The first entry is one blank. It must be skipped, or an ETRN without a domain would come
    // before the one for one.example.
    EXPECT_EQ(session.RequestEtrn(List({" ", "one.example", "two.example"}), server.Endpoint(),
                                  "client.example", nullptr),
              0);
    EXPECT_FALSE(session.GetSocket().HasHandle());
    // The whole list is compared, so asking for two.example after the 458 would fail the second
    // case.
    EXPECT_EQ(CommandTexts(server.Commands()), c.wantCommands);
  }
}

TEST_F(SmtpClientPeerTest, EtrnIntoExim) {
  EximServer exim;
  // Asked before the endpoint is used, so that a machine without exim reports a missing tool and
  // not a failed ETRN.
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool)
        << "exim4 cannot run as a private instance here (scripts/deps.sh test, root)";
  }
  ShortSession session;
  // The empty entry stands in the middle here: it must be passed over without ending the list, so
  // that two.example is still requested.
  EXPECT_EQ(session.RequestEtrn(List({"one.example", "", "two.example"}), exim.Endpoint(),
                                "client.example", nullptr),
            0);
  // ETRN goes over the plain connection: the session's option word leaves TLS out.
  EXPECT_FALSE(session.TlsActive());
  EXPECT_EQ(exim.LoggedCommands(),
            (std::vector<std::string>{"ETRN one.example", "ETRN two.example"}));
}

TEST_F(SmtpClientPeerTest, EtrnWithoutConnection) {
  ShortSession session;
  // Nothing listens on the port, provided no other process takes it in between. Unlike a refused
  // ETRN, a failed connect does reach the caller, as the socket's own code.
  EXPECT_EQ(session.RequestEtrn(List({"one.example"}), LoopbackEndpoint(FreeLoopbackTcpPort()),
                                "client.example", nullptr),
            kWsaConnectionRefused);
}

TEST_F(SmtpClientPeerTest, AwlQuery) {
  struct Case {
    const char* label;
    const char* reply;
    const char* quit;
    int want;
  };

  // 255 is a 2xx reply and still means "not listed", so the exact number matters and not just its
  // class. In the last case the query alone would give 0, but the 451 to QUIT replaces it.
  const Case cases[] = {
      {"250: listed", "250 listed", "221 bye", 0},
      {"255: not listed", "255 unknown", "221 bye", kStatusAwlNotListed},
      {"502: refused", "502 not allowed", "221 bye", kStatusPermanentProblem},
      {"a failed QUIT wins", "250 listed", "451 oops", kStatusTemporaryProblem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies": {"XBAWLQ": [)" + Json(c.reply) + R"(], "QUIT": [)" +
                        Json(c.quit) + "]}}");
    ShortSession session;
    EXPECT_EQ(session.AwlPeerQuery(server.Endpoint(), "client.example", "a@b.example:c@d.example",
                                   nullptr),
              c.want);
    EXPECT_FALSE(session.GetSocket().HasHandle());
    const std::vector<std::string> commands = CommandTexts(server.Commands());
    // Guards the two index accesses below. What follows the query is not pinned here.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "HELO client.example"); // no EHLO, so no STARTTLS either
    EXPECT_EQ(commands[1], "XBAWLQ a@b.example:c@d.example");
  }
}

// A refused entry does not stop the ones after it, and the answer to the last entry decides the
// result: 550, 250, 250 gives 0, while 250, 502 gives the permanent status. After a refused last
// entry no QUIT is sent. An empty list still connects, greets and quits with 0.
TEST_F(SmtpClientPeerTest, AwlUpdateAndDelete) {
  struct Case {
    const char* label;
    bool update;
    std::vector<std::string> replies;
    std::vector<std::string> entries;
    int want;
    std::vector<std::string> wantCommands;
  };

  const Case cases[] = {
      {"first refused, last accepted",
       true,
       {"550 no", "250 ok", "250 ok"},
       {"e1", "e2", "e3"},
       0,
       {"HELO client.example", "XBAWLU e1", "XBAWLU e2", "XBAWLU e3", "QUIT"}},
      {"last refused",
       false,
       {"250 ok", "502 not allowed"},
       {"e1", "e2"},
       kStatusPermanentProblem,
       {"HELO client.example", "XBAWLD e1", "XBAWLD e2"}},
      {"no entries", true, {"250 ok"}, {}, 0, {"HELO client.example", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const char* verb = c.update ? "XBAWLU" : "XBAWLD";
    // JsonList supplies the brackets of the array itself. The explicit std::string is needed
    // because a literal and the verb pointer cannot be added.
    ScriptServer server(std::string(R"({"replies": {")") + verb + R"(": )" + JsonList(c.replies) +
                        "}}");
    ShortSession session;
    const StringArray entries = List(c.entries);
    const int result =
        c.update ? session.AwlPeerUpdate(server.Endpoint(), "client.example", entries, nullptr)
                 : session.AwlPeerDelete(server.Endpoint(), "client.example", entries, nullptr);
    EXPECT_EQ(result, c.want);
    // Holds for the refused last entry too, where the connection ends without a QUIT.
    EXPECT_FALSE(session.GetSocket().HasHandle());
    EXPECT_EQ(CommandTexts(server.Commands()), c.wantCommands);
  }
}

TEST_F(SmtpClientPeerTest, VerifyRecipients) {
  struct Case {
    const char* label;
    uint64_t options;
    int want;
    uint32_t wantPermanent;
    std::vector<std::string> wantCommands;
  };

  // The collect bit must lie above the low 32 bits, as both cases set all of those and yet differ.
  // Without it the 550 for r2 ends the call: r3 is not tried and the list stays empty. With it r2
  // goes to the permanent list, r3 follows and the result is 0.
  const Case cases[] = {
      {"the first refusal decides",
       0xFFFFFFFF,
       kStatusPermanentProblem,
       0,
       {"HELO client.example", "MAIL FROM:<s@example.org>", "RCPT TO:<r1@example.net>",
        "RCPT TO:<r2@example.net>", "QUIT"}},
      {"refusals collected",
       0xFFFFFFFF | kClientCollectRefusals,
       0,
       1,
       {"HELO client.example", "MAIL FROM:<s@example.org>", "RCPT TO:<r1@example.net>",
        "RCPT TO:<r2@example.net>", "RCPT TO:<r3@example.net>", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // PIPELINING is offered in the EHLO answer, but the session says HELO and does not see it. The
    // recipients therefore go one by one, and r2 can be refused before r3 is sent.
    ScriptServer server(R"({"replies": {"EHLO": ["250-peer.example\r\n250 PIPELINING"],
        "RCPT": ["250 ok", "550 no such user", "250 ok"]}})");
    ShortSession session;
    RecipientArray recipients;
    for (const char* address : {"r1@example.net", "r2@example.net", "r3@example.net"}) {
      recipients.Append(EnvelopeRecipient(address));
    }
    RecipientArray permanent;
    RecipientArray temporary;
    // A copy for this case, because the call writes to the option word.
    uint64_t options = c.options;
    EXPECT_EQ(session.VerifyRecipients(server.Endpoint(), "client.example",
                                       EnvelopeRecipient("s@example.org"), recipients, permanent,
                                       temporary, &options, nullptr),
              c.want);
    EXPECT_EQ(options & kClientEsmtp, 0u); // the caller's word now says HELO
    EXPECT_EQ(permanent.Count(), c.wantPermanent);
    // The first case leaves the list empty, so there is no entry to look at. At counts from 1.
    if (c.wantPermanent != 0) {
      EXPECT_STREQ(permanent.At(1)->address.CStr(), "r2@example.net");
    }
    EXPECT_EQ(temporary.Count(), 0u);
    EXPECT_EQ(CommandTexts(server.Commands()), c.wantCommands);
  }
}

TEST_F(SmtpClientPeerTest, VerboseSessionsLogTheConnection) {
  ScriptServer server(R"({"replies": {"XBAWLQ": ["250 listed"]}})");
  ShortSession session;
  CaptureSink sink;
  SetLogSink(&sink);
  const ConnectionFlags verbose = kOptionVerbose;
  const int result = session.AwlPeerQuery(server.Endpoint(), "client.example", "x", &verbose);
  // The sink is a local object, so it must be taken out of the log before it goes out of scope.
  SetLogSink(nullptr);
  EXPECT_EQ(result, 0);
  bool logged = false;
  for (const std::string& line : sink.Lines()) {
    logged = logged || line.find("Connection established with localhost") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

} // namespace
} // namespace brask
