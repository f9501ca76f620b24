// The whole outbound pipeline in the real server: messages sent with swaks from the internal mail
// server's address (127.0.0.1) to a running braskgate with the outbound checks, a list feed, the
// virus scan (a private clamd), a disclaimer and DKIM signing on together. Two smtp-sink
// instances play the internal mail server (where reports to the internal sender, forwards to the
// postmaster and feed confirmations arrive) and the smart host (where delivered mail arrives).
// Each case names what each side must receive; the log lines, the statistic rows and an empty
// "MSG-IN" after every outcome are checked as well. A delivered message carries the disclaimer
// under a DKIM signature that verifies; reports and forwards are never edited or signed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/classifiers/clamd_peer.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/timed_waits.h"
#include "tests/integration/gate_fixture.h"

namespace brask {
namespace {

const std::string kDkimKey = std::string(BRASK_FIXTURES) + "/mailformat/dkim_sign/key.pem";
const std::string kReader = std::string(BRASK_FIXTURES) + "/integration/read_sink_mail.py";

// One message through the gateway and what must come of it.
struct PipelineCase {
  const char* label;
  const char* from; // envelope sender ("<>": the null sender)
  const char* to;   // envelope recipients, comma-separated
  std::string message;
  // Recipient of the one message the smart host must receive for this case ("": none).
  const char* smart;
  // Recipient of the one report/forward/confirmation the internal server must receive for this
  // case ("": none), and lines that its reading must hold.
  const char* inside;
  std::vector<std::string> insideLines;
  std::vector<std::string> logLines; // lines the log must hold
  const char* statTags;              // text that the case's statistic row must hold
};

std::string Header(int number, const std::string& from, const std::string& subject,
                   const std::string& extra = "") {
  return "From: <" + from + ">\r\nTo: <partner@example.net>\r\nSubject: " + subject +
         "\r\nMessage-ID: <case-" + std::to_string(number) +
         "@internal.test>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n" + extra;
}

std::string Plain(int number, const std::string& subject, const std::string& body,
                  const std::string& from = "bob@internal.test") {
  return Header(number, from, subject) + "\r\n" + body;
}

// A text part and one attachment named name holding content.
std::string WithAttachment(int number, const std::string& subject, const std::string& name,
                           const std::string& content) {
  return Header(number, "bob@internal.test", subject,
                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n") +
         "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nHello, the file.\r\n--b1\r\n"
         "Content-Type: application/octet-stream; name=\"" +
         name + "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" +
         content + "\r\n--b1--";
}

std::string HopReceivedFields(int count) {
  std::string fields;
  for (int i = 0; i < count; ++i) {
    fields += "Received: from hop" + std::to_string(i) + ".internal.test by hop" +
              std::to_string(i + 1) + ".internal.test; Mon, 14 Dec 2026 09:00:00 +0000\r\n";
  }
  return fields;
}

std::vector<PipelineCase> Cases() {
  const std::string marker = kClamdMarkerText;
  std::vector<PipelineCase> cases = {
      {"clean: scanned, delivered with the disclaimer under a valid DKIM signature",
       "bob@internal.test",
       "alice@example.net",
       Plain(0, "Quarterly figures", "Hello Alice,\r\nthe figures are attached."),
       "<alice@example.net>",
       "",
       {},
       {},
       ""},
      {"subject (action 1) and attachment (action 0): discarded",
       "bob@internal.test",
       "alice@example.net",
       WithAttachment(1, "secret plan", "run.exe", "MZ"),
       "",
       "",
       {},
       {" What: Discard message", "  Why: Blocked attachment, run.exe"},
       "subj att"},
      {"text and address (action 1): the address reason forwarded to the postmaster",
       "bob@internal.test",
       "x@rival.test",
       Plain(2, "Numbers", "the confidential numbers"),
       "",
       "<postmaster@internal.test>",
       {"enclosed: <case-2@internal.test>", "The blocked address is: x@rival.test"},
       {" What: Encapsulate and forward to postmaster postmaster@internal.test",
        "  Why: Blocked e-mail address, \"@rival.test\" in \"x@rival.test\""},
       "text addr"},
      {"two of three recipients blocked, one-address switch off: the third delivered",
       "bob@internal.test",
       "a@rival.test,b@rival.test,carol@example.org",
       Plain(3, "Meeting", "See you."),
       "<carol@example.org>",
       "",
       {},
       {" What: Discard address"},
       ""},
      {"40 Received fields and the gateway's own: non-delivery report 5.4.6 to the sender",
       "bob@internal.test",
       "alice@example.net",
       HopReceivedFields(40) + Plain(4, "Hops", "Hello"),
       "",
       "<bob@internal.test>",
       {"Status: 5.4.6", "enclosed: <case-4@internal.test>"},
       {"  Why: Max hop count reached"},
       ""},
      {"39 Received fields and the gateway's own: delivered",
       "bob@internal.test",
       "alice@example.net",
       HopReceivedFields(39) + Plain(5, "Hops", "Hello"),
       "<alice@example.net>",
       "",
       {},
       {},
       ""},
      {"globally excluded by subject, still checked for attachments: discarded",
       "bob@internal.test",
       "alice@example.net",
       WithAttachment(6, "Our newsletter", "tool.exe", "MZ"),
       "",
       "",
       {},
       {" Excl: global-subj ", "  Why: Blocked attachment, tool.exe"},
       "global-subj"},
      {"double extension (action 2): non-delivery report 5.9.5 to the sender",
       "bob@internal.test",
       "alice@example.net",
       WithAttachment(7, "Invoice", "invoice.pdf.scr", "MZ"),
       "",
       "<bob@internal.test>",
       {"Status: 5.9.5"},
       {"  Why: Blocked exploit, invoice.pdf.scr"},
       "expl"},
      {"the fixed sender with a From address outside: report 5.7.1 to the postmaster",
       "room@internal.test",
       "alice@example.net",
       Plain(8, "Booking", "Room booked.", "guest@outside.test"),
       "",
       "<postmaster@internal.test>",
       {"Status: 5.7.1", "The envelope sender of the message was room@internal.test"},
       {" What: Send non-delivery report to postmaster@internal.test",
        "  Why: Envelope sender room@internal.test with a From: address outside the internal "
        "domains"},
       ""},
      {"black-list feed: carried out, confirmed to the sender, discarded",
       "bob@internal.test",
       "bl-add@feeds.example",
       Plain(9, "spammer@ext.test", "add"),
       "",
       "<bob@internal.test>",
       {"spammer@ext.test was added to the Black List"},
       {"  Why: Black List add message, e-mail was added"},
       ""},
      {"virus (action 4): non-delivery report 5.9.1 to the sender",
       "bob@internal.test",
       "alice@example.net",
       WithAttachment(10, "Report", "marker.txt", marker),
       "",
       "<bob@internal.test>",
       {"Status: 5.9.1", "Virus: Scanner reported virus infection for marker.txt"},
       {"Virus: Scanner reported virus infection for marker.txt"},
       ""},
      {"HTML hit with action 99 on an infected message: scanned, the virus decides",
       "bob@internal.test",
       "alice@example.net",
       Header(11, "bob@internal.test", "Page",
              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n") +
           "\r\n--b1\r\nContent-Type: text/html\r\n\r\n<html><blink>Hi</blink></html>\r\n"
           "--b1\r\nContent-Type: text/plain; name=\"page.txt\"\r\nContent-Disposition: "
           "attachment; filename=\"page.txt\"\r\n\r\n" +
           marker + "\r\n--b1--",
       "",
       "<bob@internal.test>",
       {"Status: 5.9.1"},
       {"Virus: Scanner reported virus infection for page.txt"},
       "html"},
      {"status report from the null sender without attachments: not scanned (vsdsn), delivered",
       "<>",
       "alice@example.net",
       Header(12, "mailer-daemon@internal.test", "Delivery Status Notification",
              "MIME-Version: 1.0\r\nContent-Type: multipart/report; "
              "report-type=delivery-status; boundary=\"r1\"\r\n") +
           "\r\n--r1\r\nContent-Type: text/plain\r\n\r\nDelivered.\r\n--r1\r\n"
           "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; "
           "mail.internal.test\r\n\r\nFinal-Recipient: rfc822; alice@example.net\r\n"
           "Action: delivered\r\nStatus: 2.0.0\r\n--r1--",
       "<alice@example.net>",
       "",
       {},
       {" Excl: vsdsn "},
       "vsdsn"},
  };
  return cases;
}

class OutboundPipelineTest : public GateTest {
protected:
  void SetUp() override {
    GateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    if (access("/usr/sbin/clamd", X_OK) != 0) {
      BRASK_CANNOT_RUN(kNeedsTool) << "clamd is not installed (scripts/deps.sh test)";
    }
  }

  std::string Settings(int clamdPort) const {
    return "Verbose=1\r\n"
           // Subject, text, attachment, address, HTML and exploit checks with their actions.
           "OutboundBlockSubject=secret\r\nOutboundBlockSubjNDRTyp=1\r\n"
           "OutboundBlockText=confidential\r\nOutboundBlockTextNDRTyp=1\r\n"
           "OutboundBlockAtt=*.exe\r\nOutboundBlockAttNDRTyp=0\r\n"
           "OutboundBlockToAddress=*@rival.test\r\nOutboundBlockToAdrNDRTyp=1\r\n"
           "OutboundBlockAddressActionOnOneAddress=0\r\n"
           "OutboundBlockHTML=<blink\r\nOutboundBlockHTMLNDRTyp=99\r\n"
           "OutboundBlockAttDblExt=1\r\nOutboundBlockExplNDRTyp=2\r\n"
           // The global exclusion and the fixed outside sender.
           "OutboundExclSubject=newsletter\r\n"
           "QxeRoom=1\r\nQxeRoomSender=room@internal.test\r\n"
           // A list feed.
           "InboundAddressBlackList=1\r\nInboundAddressBlackListFeedAdd=bl-add@feeds.example\r\n"
           // The virus scanner; a status report without attachments is not scanned.
           "ScanOutboundMessages=1\r\nVirusScannerClamAVNative=1\r\n"
           "VirusScannerClamAVHost=127.0.0.1\r\nVirusScannerClamAVPort=" +
           std::to_string(clamdPort) +
           "\r\nOutboundVirusNDRTyp=4\r\nVirusScannerExcludeDSN=1\r\n"
           // The edits of delivered mail.
           "OutboundDisclaimer=*@internal.test:*:" +
           Path("discl.txt") + "\r\nOutboundDKIMSign=*@internal.test:*:" + kDkimKey +
           ":golden\r\n"
           // Statistic rows.
           "WriteStatisticFile=1\r\nStatisticPath=" +
           Path("stat") + "/\r\n";
  }

  // The reading of a sink file by python3 (DKIM verdict, text parts, statuses, enclosures).
  static std::string Read(const SinkMessage& message, const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "read.eml";
    std::ofstream(file, std::ios::binary) << message.text;
    int status = -1;
    const std::string out = RunCommand(
        "/usr/bin/python3 " + kReader + " " + kDkimKey + " " + file.string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  // The messages in "MSG-IN" (message files and control files), waiting up to kWait for none.
  size_t WaitForEmptyInbox() const {
    size_t count = 0;
    static_cast<void>(Eventually(
        [&] {
          count = 0;
          std::error_code error;
          for (const auto& entry : std::filesystem::directory_iterator(dir_ / "MSG-IN", error)) {
            count += entry.is_regular_file() ? 1 : 0;
          }
          return count == 0;
        },
        kWait));
    return count;
  }
};

std::string FirstWord(const std::string& text) {
  return text.substr(0, text.find(' '));
}

TEST_F(OutboundPipelineTest, EveryOutcomeReachesItsSide) {
  ClamdPeer clamd;
  ASSERT_TRUE(clamd.Start(dir_ / "clamd")) << clamd.Error();
  ASSERT_TRUE(StartSinks());
  Put("discl.txt", std::string("-- \r\n") + kDisclaimer + "\r\n");
  std::filesystem::create_directories(dir_ / "stat");
  WriteConfig(Settings(clamd.Port()));
  ASSERT_NO_FATAL_FAILURE(StartGate());

  const std::vector<PipelineCase> cases = Cases();
  size_t smartCount = 0;
  size_t insideCount = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const PipelineCase& c = cases[i];
    const std::string name = "case-" + std::to_string(i) + ".eml";
    Put(name, c.message);
    const std::string from = std::string(c.from) == "<>" ? "'<>'" : c.from;
    const std::string transcript = Swaks(from, c.to, "127.0.0.1", Path(name));
    EXPECT_NE(transcript.find("<-  250 2.6.0 message accepted"), std::string::npos)
        << c.label << "\n"
        << transcript;
    smartCount += c.smart[0] != '\0' ? 1 : 0;
    insideCount += c.inside[0] != '\0' ? 1 : 0;
  }
  const std::vector<SinkMessage> atSmart = smart_.WaitFor(smartCount);
  const std::vector<SinkMessage> atInside = inside_.WaitFor(insideCount);
  // After every outcome the received message and its control file are gone.
  EXPECT_EQ(WaitForEmptyInbox(), 0U);
  const std::string log = ReadFile("KQ.LOG");
  EXPECT_EQ(atSmart.size(), smartCount) << log;
  EXPECT_EQ(atInside.size(), insideCount) << log;

  std::string rows;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "stat")) {
    if (entry.is_regular_file()) {
      rows += ReadAll(entry.path());
    }
  }

  // A message belongs to case i when it holds the case's Message-ID (reports enclose the
  // message or its header); a feed confirmation holds no case's and is found by its text.
  const auto belongs = [](const SinkMessage& message, size_t i, const PipelineCase& c) {
    if (message.text.find("<case-") != std::string::npos) {
      return message.text.find("<case-" + std::to_string(i) + "@internal.test>") !=
             std::string::npos;
    }
    return !c.insideLines.empty() && message.text.find(c.insideLines.front()) != std::string::npos;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const PipelineCase& c = cases[i];
    SCOPED_TRACE(c.label);
    std::vector<const SinkMessage*> smart;
    for (const SinkMessage& message : atSmart) {
      if (belongs(message, i, c)) {
        smart.push_back(&message);
      }
    }
    std::vector<const SinkMessage*> inside;
    for (const SinkMessage& message : atInside) {
      if (belongs(message, i, c)) {
        inside.push_back(&message);
      }
    }
    ASSERT_EQ(smart.size(), c.smart[0] != '\0' ? 1U : 0U) << log;
    ASSERT_EQ(inside.size(), c.inside[0] != '\0' ? 1U : 0U) << log;
    if (!smart.empty()) {
      const SinkMessage& got = *smart.front();
      EXPECT_EQ(Recipients(got), std::set<std::string>{c.smart}) << got.text;
      const std::string reading = Read(got, dir_);
      if (std::string(c.from) == "<>") {
        EXPECT_EQ(FirstWord(got.mailArgs), "<>") << got.text;
      } else {
        // Delivered mail of the internal domain: disclaimer first, then the signature over it.
        EXPECT_EQ(reading.rfind("dkim: pass\n", 0), 0U) << reading;
        EXPECT_NE(reading.find(kDisclaimer), std::string::npos) << reading;
      }
    }
    if (!inside.empty()) {
      const SinkMessage& got = *inside.front();
      EXPECT_EQ(Recipients(got), std::set<std::string>{c.inside}) << got.text;
      // Reports, forwards and confirmations come from the null sender and are never edited.
      EXPECT_EQ(FirstWord(got.mailArgs), "<>") << got.text;
      const std::string reading = Read(got, dir_);
      EXPECT_EQ(reading.rfind("dkim: none\n", 0), 0U) << reading;
      EXPECT_EQ(reading.find(kDisclaimer), std::string::npos) << reading;
      for (const std::string& line : c.insideLines) {
        EXPECT_NE(reading.find(line), std::string::npos) << line << "\n" << reading;
      }
    }
    for (const std::string& line : c.logLines) {
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // One statistic row per message, with the case's reason tags.
    const std::string id = "case-" + std::to_string(i) + "@internal.test";
    std::istringstream lines(rows);
    std::string row;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(id) != std::string::npos) {
        row = line;
      }
    }
    EXPECT_FALSE(row.empty()) << rows;
    EXPECT_NE(row.find(c.statTags), std::string::npos) << c.statTags << "\n" << row;
  }
  // The scanner ran for the two infected messages only through its finding; nothing else was
  // reported as infected.
  size_t findings = 0;
  for (size_t at = log.find("Virus: Scanner reported"); at != std::string::npos;
       at = log.find("Virus: Scanner reported", at + 1)) {
    ++findings;
  }
  EXPECT_EQ(findings, 2U) << log;
}

} // namespace
} // namespace brask
