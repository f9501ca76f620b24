// Remote refusals counted in the bad-recipient list by the delivery to the Internet: permanent
// refusals of whole messages and of single recipients (the scripted server and smtp-sink, the
// postfix load tool fetched by scripts/postfix_tools.sh, answering 550 to every recipient),
// temporary refusals only when an expired message is returned with "OutboundBadReciAddExpiered".
// The journal "BARE-A.dat" is compared with the lines expected on the fixture's fixed clock.
#include "senderchecks/bad_recipient_journal.h"
#include "senderchecks/bad_recipients.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outbound_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/net/peer_program.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

const char* const kOutboundChecked = "OutboundBadReciFromAddress=sender@example.org";

class OutboundBadRecipientTest : public OutboundDeliveryTest {
protected:
  // The journal lines expected for the recipients, refused now by the fixture's sender.
  std::string JournalOf(const std::vector<const char*>& recipients, bool permanent) const {
    std::string lines;
    for (const char* recipient : recipients) {
      // The expected line comes from the gateway's own formatter, so these tests check who is
      // written, in what order and as which kind of refusal, but not the line format itself. Now()
      // is read here, so the clock must not move between the last delivery round and the
      // comparison.
      lines += std::string(
                   FormatBadRecipientLine("sender@example.org", recipient, permanent, false, Now())
                       .CStr()) +
               "\r\n";
    }
    return lines;
  }

  std::string Journal() const {
    // A journal that was never created reads as empty text, so "nothing written" can be compared
    // like any other content.
    return fs::exists(Path("BARE-A.dat")) ? ReadFile("BARE-A.dat") : std::string();
  }

  uint32_t Points(const char* address) const {
    uint32_t counter = 0;
    // An address that is not in the table gives 0, the same as one without points.
    return gateway_->badRecipientTable.LookupText(address, counter, 0) ? counter : 0;
  }
};

TEST_F(OutboundBadRecipientTest, RemoteRefusalsCountInTheBadRecipientList) {
  struct Case {
    const char* label;
    const char* script;
    const char* sender;
    std::vector<const char*> wantRefused;
    // True also when one recipient was accepted and the other refused, because the message leaves
    // the queue in that case too.
    bool wantReturned;
  };

  // DATA is accepted and the refusal comes only after the content, so it applies to both
  // recipients at once.
  const char* const wholeMessage = R"({"replies":{"DATA":["354 go"],)"
                                   R"("DATA-END":["554 5.7.1 rejected"]}})";
  // The replies are used in order: the first RCPT, r0, gets the 550 and the second, r1, gets the
  // 250. The order of the recipients given to QueueInternet therefore matters.
  const char* const firstRecipient = R"({"replies":{"RCPT":["550 5.1.1 unknown","250 ok"]}})";
  const Case cases[] = {
      {"the whole message refused at the end of the data",
       wholeMessage,
       "sender@example.org",
       {"r0@remote.test", "r1@remote.test"},
       true},
      {"one recipient refused, the other accepted",
       firstRecipient,
       "sender@example.org",
       {"r0@remote.test"},
       true},
      {"a sender outside the list", wholeMessage, "other@example.org", {}, true},
      {"a temporary refusal is not counted",
       R"({"replies":{"RCPT":["451 4.2.0 later"]}})",
       "sender@example.org",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(c.script);
    PrepareSmartHost(server.Port(), {kOutboundChecked});
    // Lines from the case before would otherwise be compared with this case's expected lines.
    fs::remove(Path("BARE-A.dat"));
    QueueInternet("MSG00070", {"r0@remote.test", "r1@remote.test"}, c.sender);
    DeliverInternetRound();
    EXPECT_EQ(InternetQueued().empty(), c.wantReturned);
    EXPECT_EQ(Journal(), c.wantRefused.empty() ? std::string() : JournalOf(c.wantRefused, true));
    for (const char* recipient : c.wantRefused) {
      // One permanent refusal in a single round is worth 3 points. No threshold is set in this
      // test, yet the journal line is expected at once.
      EXPECT_EQ(Points(recipient), 3u) << recipient;
    }
    // With two expected refusals r1 is one of them and was checked in the loop above; in the other
    // cases it must have no points.
    if (c.wantRefused.size() < 2) {
      EXPECT_EQ(Points("r1@remote.test"), 0u);
    }
  }
}

// An expired message counts each recipient as refused temporarily, only with the switch on.
TEST_F(OutboundBadRecipientTest, ExpiredMessagesCountOnlyWithTheSwitch) {
  struct Case {
    const char* label;
    bool addExpired;
    uint32_t wantPoints;
  };

  const Case cases[] = {
      {"switch off", false, 0},
      {"switch on", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(R"({"replies":{"RCPT":["451 4.2.0 later"]}})");
    // Expiry after 3600 seconds fits the clock steps below, and a threshold of 2 keeps the single
    // point of a temporary refusal out of the journal.
    PrepareSmartHost(server.Port(),
                     {kOutboundChecked, "OutboundBadReciThresh=2", "SMTPOutboundTempExpire=3600",
                      std::string("OutboundBadReciAddExpiered=") + (c.addExpired ? "1" : "0")});
    fs::remove(Path("BARE-A.dat"));
    QueueInternet("MSG00071", {"r2@remote.test"});
    DeliverInternetRound();
    clock_.Advance(1800);
    DeliverInternetRound();
    EXPECT_EQ(Points("r2@remote.test"), 0u) << "refused, not yet expired";
    // 1800 + 1801 = 3601 seconds since queueing, one more than the 3600 allowed, so the next round
    // returns the message.
    clock_.Advance(1801);
    DeliverInternetRound();
    ASSERT_TRUE(InternetQueued().empty()) << "returned at expiry";
    // After three rounds the count is 1, not 3: the point is given at expiry and not for each
    // attempt.
    EXPECT_EQ(Points("r2@remote.test"), c.wantPoints);
    EXPECT_EQ(Journal(), "") << "below the threshold of 2";
  }
}

// The threshold reached by temporary counts writes a "4xx" line.
TEST_F(OutboundBadRecipientTest, ExpiryAtTheThresholdWritesATemporaryLine) {
  ScriptServer server(R"({"replies":{"RCPT":["451 4.2.0 later"]}})");
  // A threshold of 1 is reached by the one point that expiry adds.
  PrepareSmartHost(server.Port(), {kOutboundChecked, "OutboundBadReciThresh=1",
                                   "SMTPOutboundTempExpire=3600", "OutboundBadReciAddExpiered=1"});
  QueueInternet("MSG00072", {"r3@remote.test"});
  DeliverInternetRound();
  clock_.Advance(1800);
  DeliverInternetRound();
  clock_.Advance(1801);
  DeliverInternetRound();
  ASSERT_TRUE(InternetQueued().empty());
  // The false argument asks for the temporary form of the line. The clock has not moved since the
  // last round, so the times agree.
  EXPECT_EQ(Journal(), JournalOf({"r3@remote.test"}, false));
}

// smtp-sink refuses every recipient with 550: the message is returned and both recipients are
// known bad for the checked sender.
TEST_F(OutboundBadRecipientTest, SmtpSinkRefusingRecipients) {
  const std::string folder = RunCommand("bash " BRASK_SOURCE_DIR "/scripts/postfix_tools.sh");
  // Only the first line of the script's output is taken as the folder. Without a line break find
  // gives npos and the whole output is used.
  const std::string tools = folder.substr(0, folder.find('\n'));
  // The test for an empty folder comes first, because the path would otherwise become
  // /usr/sbin/smtp-sink on the machine itself.
  if (tools.empty() || access((tools + "/usr/sbin/smtp-sink").c_str(), X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "smtp-sink cannot be had (scripts/postfix_tools.sh)";
  }
  const int port = FreeLoopbackTcpPort();
  PeerProgram sink;
  // env sets the library path for this child alone, so smtp-sink finds the shared libraries
  // unpacked beside it. "-f rcpt" refuses that command and "-B" sets the reply text looked for in
  // the notification below.
  std::vector<std::string> arguments = {"/usr/bin/env",
                                        "LD_LIBRARY_PATH=" + tools + "/usr/lib/postfix",
                                        tools + "/usr/sbin/smtp-sink",
                                        "-f",
                                        "rcpt",
                                        "-B",
                                        "550 5.1.1 no such user"};
  // smtp-sink requires "-u" when it is started with root rights.
  if (geteuid() == 0) {
    arguments.insert(arguments.end(), {"-u", "nobody"});
  }
  arguments.insert(arguments.end(), {"127.0.0.1:" + std::to_string(port), "10"});
  ASSERT_TRUE(sink.Start(arguments, true));
  // Delivery must not start before the port is open, or the failed connection would take the place
  // of the 550.
  ASSERT_TRUE(sink.WaitListening(port, 10));

  GatewayServer& gateway = PrepareSmartHost(port, {kOutboundChecked});
  QueueInternet("MSG00073", {"r0@remote.test", "r1@remote.test"});
  DeliverInternetRound();
  EXPECT_TRUE(InternetQueued().empty());
  // Both refusals are reported in one notification, not one for each recipient.
  ASSERT_EQ(Notifications().size(), 1u);
  EXPECT_NE(NotificationTexts().find("5.1.1"), std::string::npos);
  EXPECT_EQ(Journal(), JournalOf({"r0@remote.test", "r1@remote.test"}, true));
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(SharedString("R1@Remote.Test")));
  EXPECT_TRUE(HasKnownBadRecipient(gateway, "sender@example.org", recipients));
}

} // namespace
} // namespace brask
