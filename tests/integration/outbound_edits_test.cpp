// Outbound mail edited on its way out through the real server braskgate: swaks sends from the
// internal mail server's address (127.0.0.1) a message that the gateway gives disclaimers, signs
// with DKIM and whose header it edits; an smtp-sink as smart host takes it. The copy that arrived
// there is verified by opendkim-testmsg and python3-dkim with the public key served by nsd
// (tests/fixtures/integration/dkim_dns_verify.sh, in a network namespace of its own), and its
// text parts are read back by python3's email package. A bounce of that copy, sent back to the
// gateway from the Internet side, is no backscatter thanks to the gateway's marker; the same
// bounce without the marker is. Everything on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

constexpr char kSigningDomain[] = "internal.test";
constexpr char kSelector[] = "gate";
// The message that bob, behind the gateway, sends: a text and an HTML body, a subject that still
// carries the gateway's inbound mark, and two fields that the header rules take away.
const std::string kOutgoing =
    "From: Bob <bob@internal.test>\r\n"
    "To: Alice <alice@example.net>\r\n"
    "Subject: Re: Offer for you [subj]\r\n"
    "Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <edits-1@internal.test>\r\n"
    "X-Originating-IP: [10.1.2.3]\r\n"
    "X-Internal-Note: cost centre 42\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt-1\"\r\n"
    "\r\n"
    "--alt-1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Hello Alice,\r\n"
    "the offer stands.\r\n"
    "--alt-1\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<html><body><p>Hello Alice, the offer <b>stands</b>.</p></body></html>\r\n"
    "--alt-1--";

// The message as the gateway sent it: the sink's copy without the sink's records and its own
// Received field (the first one, with its continuation lines).
std::string AsSent(const SinkMessage& message) {
  std::istringstream lines(message.text);
  std::string rest;
  bool inOwn = false;
  bool seenOwn = false;
  for (std::string line; std::getline(lines, line);) {
    if (!seenOwn) {
      if (line.rfind("Received:", 0) == 0) {
        inOwn = true;
        seenOwn = true;
      }
      continue;
    }
    if (inOwn && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      continue;
    }
    inOwn = false;
    rest += line + "\n";
  }
  return rest;
}

// A failed delivery report of mx.example.net for alice that encloses the message.
std::string Bounce(const std::string& number, const std::string& enclosed) {
  return "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
         "To: bob@internal.test\r\n"
         "Subject: Undelivered Mail Returned to Sender " +
         number +
         "\r\n"
         "Date: Sun, 13 Dec 2026 10:05:00 +0000\r\n"
         "Message-ID: <bounce-" +
         number +
         "@mx.example.net>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r1\"\r\n"
         "\r\n"
         "--r1\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "\r\n"
         "Your message could not be delivered to alice@example.net.\r\n"
         "--r1\r\n"
         "Content-Type: message/delivery-status\r\n"
         "\r\n"
         "Reporting-MTA: dns; mx.example.net\r\n"
         "\r\n"
         "Final-Recipient: rfc822; alice@example.net\r\n"
         "Action: failed\r\n"
         "Status: 5.1.1\r\n"
         "--r1\r\n"
         "Content-Type: message/rfc822\r\n"
         "\r\n" +
         WithCrLf(enclosed) + "\r\n--r1--";
}

class OutboundEditsTest : public GateTest {
protected:
  void SetUp() override {
    GateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    for (const char* program : {"/usr/sbin/nsd", "/usr/sbin/opendkim-testmsg",
                                "/usr/sbin/opendkim-genkey", "/usr/bin/dkimverify"}) {
      if (access(program, X_OK) != 0) {
        BRASK_CANNOT_RUN(kNeedsTool) << program << " is not installed (scripts/deps.sh test)";
      }
    }
    int status = -1;
    RunCommand("unshare --net --mount true 2>&1", &status);
    if (status != 0) {
      BRASK_CANNOT_RUN(kNeedsRoot)
          << "no network namespace for nsd on 127.0.0.1:53 (needs CAP_SYS_ADMIN)";
    }
    // The signing key and its DNS record ("gate.private", "gate.txt").
    std::filesystem::create_directories(dir_ / "dkim");
    RunCommand(std::string("opendkim-genkey -b 2048 -d ") + kSigningDomain + " -s " + kSelector +
                   " -D " + Path("dkim") + " 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    Put("disclaimer.txt", std::string("-- \r\n") + kDisclaimer + "\r\n");
  }

  // Both verifiers' verdicts on the file, with the key record served by nsd.
  std::string VerifyThroughDns(const std::string& file) const {
    return RunCommand("bash " BRASK_SOURCE_DIR "/tests/fixtures/integration/dkim_dns_verify.sh " +
                      std::string(kSigningDomain) + " " + Path("dkim/gate.txt") + " " + file +
                      " 2>&1");
  }
};

TEST_F(OutboundEditsTest, SignedWithDisclaimersAndEditedHeaderAndItsBounceIsNoBackscatter) {
  WriteConfig(
      "Verbose=1\r\n"
      // The backscatter marker on outbound mail and the check of inbound bounces, which delivers
      // a bounce it judges backscatter with a marked subject.
      "InboundBlockBCKS=1\r\nInboundBlockBCKSNDRTyp=5\r\n"
      "OutboundDisclaimer=*@internal.test:*:" +
      Path("disclaimer.txt") +
      "\r\nOutboundDKIMSign=*@internal.test:*:" + Path("dkim/gate.private") + ":" + kSelector +
      "\r\n"
      "OutboundHeader=:::X-Company: Internal Test Ltd\r\nOutboundHeaderDel=:::X-Internal-Note\r\n"
      "OutboundRemoveHeaderXOriginatingIP=1\r\nOutboundSMTPRemoveMarkSubject=1\r\n");
  ASSERT_TRUE(StartSinks());
  ASSERT_NO_FATAL_FAILURE(StartGate());
  Put("outgoing.eml", kOutgoing);
  const std::string transcript =
      Swaks("bob@internal.test", "alice@example.net", "127.0.0.1", Path("outgoing.eml"));
  EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos) << transcript;
  const std::vector<SinkMessage> out = smart_.WaitFor(1);
  ASSERT_EQ(out.size(), 1U) << ReadFile("KQ.LOG");
  const SinkMessage& sent = out[0];
  const std::string header = sent.text.substr(0, sent.text.find("\n\n") + 1);

  // The header edits.
  EXPECT_EQ(FieldValue(sent, "Subject"), "Re: Offer for you") << sent.text;
  EXPECT_EQ(FieldValue(sent, "X-BRASK-BCKS"), "auto") << sent.text;
  EXPECT_EQ(header.find("X-BRASK-BCKS:"), header.rfind("X-BRASK-BCKS:")) << sent.text;
  EXPECT_EQ(FieldValue(sent, "X-Company"), "Internal Test Ltd") << sent.text;
  EXPECT_FALSE(HasField(sent, "X-Internal-Note")) << sent.text;
  EXPECT_FALSE(HasField(sent, "X-Originating-IP")) << sent.text;
  EXPECT_NE(ReadFile("KQ.LOG").find(" DKIM: Sign using gate.private"), std::string::npos);

  // The signature, as the smart host got the message, verified through DNS.
  ASSERT_TRUE(HasField(sent, "DKIM-Signature")) << sent.text;
  Put("arrived.eml", sent.text);
  const std::string verdicts = VerifyThroughDns(Path("arrived.eml"));
  EXPECT_NE(verdicts.find("opendkim-testmsg: 0\n"), std::string::npos) << verdicts;
  EXPECT_NE(verdicts.find("dkimverify: signature ok\n"), std::string::npos) << verdicts;
  // A changed body fails both (the verifiers do look).
  std::string changed = sent.text;
  changed.replace(changed.find("the offer stands."), 17, "the offer is off.");
  Put("changed.eml", changed);
  const std::string refused = VerifyThroughDns(Path("changed.eml"));
  EXPECT_EQ(refused.find("opendkim-testmsg: 0\n"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("dkimverify: signature ok\n"), std::string::npos) << refused;

  // The disclaimers in both text parts, as python3's email package reads them (and python3-dkim
  // once more, with the key from the key file).
  std::istringstream read(
      RunCommand("/usr/bin/python3 " BRASK_FIXTURES "/gateway/outbound_rewrite/read_output.py " +
                 Path("dkim/gate.private") + " " + Path("arrived.eml") + " 2>&1"));
  std::vector<std::string> parts;
  for (std::string line; std::getline(read, line);) {
    parts.push_back(line);
  }
  ASSERT_EQ(parts.size(), 3U) << sent.text;
  EXPECT_EQ(parts[0], "dkim: pass");
  EXPECT_EQ(parts[1].rfind("text/plain: Hello Alice,|the offer stands.|", 0), 0U) << parts[1];
  EXPECT_NE(parts[1].find(kDisclaimer), std::string::npos) << parts[1];
  EXPECT_EQ(parts[2].rfind("text/html: ", 0), 0U) << parts[2];
  EXPECT_NE(parts[2].find(kDisclaimer), std::string::npos) << parts[2];

  // Alice's server bounces the message back to bob: the bounce that encloses the marked copy is
  // no backscatter; the same bounce of a copy without the marker is.
  const std::string asSent = AsSent(sent);
  std::string unmarked = asSent;
  const size_t marker = unmarked.find("X-BRASK-BCKS: auto\n");
  ASSERT_NE(marker, std::string::npos) << asSent;
  unmarked.erase(marker, 19);

  struct Case {
    const char* label;
    std::string enclosed;
    bool backscatter;
  };

  const Case cases[] = {
      {"bounce of the marked copy", asSent, false},
      {"bounce of a copy without the marker", unmarked, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string number = std::to_string(i + 1);
    Put("bounce-" + number + ".eml", Bounce(number, c.enclosed));
    const std::string sentBounce =
        Swaks("'<>'", "bob@internal.test", "127.0.1.2", Path("bounce-" + number + ".eml"));
    EXPECT_NE(sentBounce.find("MAIL FROM:<>"), std::string::npos) << sentBounce;
    EXPECT_NE(sentBounce.find("<-  250 2.6.0 message accepted"), std::string::npos) << sentBounce;
    const SinkMessage* got = nullptr;
    const std::vector<SinkMessage> in = inside_.WaitFor(i + 1);
    for (const SinkMessage& message : in) {
      if (message.text.find("<bounce-" + number + "@mx.example.net>") != std::string::npos) {
        got = &message;
      }
    }
    ASSERT_NE(got, nullptr) << ReadFile("KQ.LOG");
    const std::string subject = FieldValue(*got, "Subject");
    EXPECT_EQ(subject.find("[backscatter]") != std::string::npos, c.backscatter) << got->text;
    EXPECT_EQ(FieldValue(*got, "X-Brask-Spam").find("backscatter") != std::string::npos,
              c.backscatter)
        << got->text;
  }
}

} // namespace
} // namespace brask
