// The outbound checks and outcomes run through the outbound worker: the action priority, the
// address checks with the per-recipient discard, the limits, the global exclusion, the fixed
// outside sender, the delivery-report and exploit checks, the virus scan with its exclusions and
// actions (a /bin/sh scanner program), the reports queued and the received message removed.
#include "gateway/gateway_counters.h"
#include "pipeline/outbound_actions.h"
#include "pipeline/outbound_worker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "notification_fixture.h"
#include "processing_fixture.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// The default of the last member lets a plain attachment be written as just a name and its
// content.
struct Part {
  std::string name;
  std::string content;
  bool base64 = false; // content is base64 text, sent with that transfer encoding
};

// A message from the From address with the subject, a text body and the attachments; extra
// header lines go first.
std::string CheckedMessage(const std::string& subject, const std::string& body = "Hello",
                           const std::vector<Part>& parts = {},
                           const std::string& from = "alice@corp.test",
                           const std::string& extraHeaders = "") {
  // Nothing is put between extraHeaders and "From: ", so each extra line must bring its own CRLF,
  // as those from ReceivedFields do.
  std::string text = extraHeaders + "From: " + from +
                     "\r\nTo: bob@ext.test\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\n";
  // Without parts the message is a single text/plain body and not a multipart with one part, which
  // matters to the row about a status report without attachments.
  if (parts.empty()) {
    return text + "Content-Type: text/plain\r\n\r\n" + body + "\r\n";
  }
  text += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
          "--b1\r\nContent-Type: text/plain\r\n\r\n" +
          body + "\r\n";
  // The boundary "b1" is fixed, so neither the body nor a part's content may hold a line starting
  // with "--b1".
  for (const Part& part : parts) {
    // The flag only adds the transfer encoding header. The content is copied as it stands, so the
    // caller must have encoded it already.
    text += "--b1\r\nContent-Type: application/octet-stream; name=\"" + part.name +
            "\"\r\nContent-Disposition: attachment; filename=\"" + part.name + "\"\r\n" +
            (part.base64 ? "Content-Transfer-Encoding: base64\r\n" : "") + "\r\n" + part.content +
            "\r\n";
  }
  return text + "--b1--\r\n";
}

// Gives one complete header line per hop, numbered from 0, and an empty string for a count of 0.
// The hop rows use 40, which is still delivered, and 41, which is refused.
std::string ReceivedFields(int count) {
  std::string fields;
  for (int i = 0; i < count; ++i) {
    fields += "Received: from hop" + std::to_string(i) +
              ".corp.test by gw.corp.test; Mon, 1 Jan 2024 10:00:00 +0000\r\n";
  }
  return fields;
}

// A message whose MIME parts nest depth levels deep.
std::string NestedMessage(int depth) {
  std::string text = "From: alice@corp.test\r\nTo: bob@ext.test\r\nSubject: Deep\r\n"
                     "MIME-Version: 1.0\r\n";
  std::string tail;
  for (int level = 0; level < depth; ++level) {
    const std::string boundary = "n" + std::to_string(level);
    // Each level declares its own boundary and opens its first part at once, so the header written
    // by the next pass becomes the header of that part.
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
            "\r\n";
    // The closing line goes in front of the earlier ones, so the innermost level closes first.
    // With a depth of 2 the text opens n0 and then n1, and the tail closes n1 and then n0.
    tail = "\r\n--" + boundary + "--\r\n" + tail;
  }
  return text + "Content-Type: text/plain\r\n\r\nInnermost\r\n" + tail;
}

// The scanner script reports this content as Test.Virus, and the expected log lines and reports
// name the attachment bad.bin.
const Part kInfected{"bad.bin", "INFECTED payload"};

// secret.zip, one entry report.doc under the password "secret", as base64 lines; made in folder.
Part PasswordZip(const std::string& folder) {
  // Starting at -1 keeps a status that was never set from passing as success. The shell steps are
  // joined with "&&", so a missing zip program or any other failed step gives a status other than
  // 0.
  int status = -1;
  std::string text = RunCommand("mkdir -p '" + folder + "' && cd '" + folder +
                                    "' && printf 'quarterly report\\n' > report.doc && "
                                    "zip -q -P secret secret.zip report.doc && base64 secret.zip",
                                &status);
  EXPECT_EQ(status, 0);
  std::string lines;
  // The base64 program ends its lines with a bare line feed, while the message text around them
  // uses CRLF.
  for (const std::string& line : SplitLines(text)) {
    lines += line + "\r\n";
  }
  return {"secret.zip", lines, true};
}

// A test calls Start for a gateway with its settings, then Run for one message, and then looks at
// the log, the queue and the folders. Start may be called again within a test, which is how the
// tables get a new gateway for each row.
class OutboundChecksTest : public ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    SetRunning(true);
  }

  GatewayServer& Start(std::vector<std::string> ini) {
    // The old gateway goes before its folders are deleted, so it is not running on files that
    // disappear. The folders are emptied because a message left by the row before would be counted
    // among this row's results.
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
    // The settings were taken by value, so this changes a copy and the row's own list stays as
    // written.
    ini.insert(ini.begin(), "Verbose=1");
    GatewayServer& gateway = Prepare(ini);
    // These names are set on the object that Prepare returns, so they have to be set again after
    // each new start.
    gateway.generatedMailSender = "postmaster@gw.example.org";
    gateway.machineName = "gw.example.org";
    gateway.versionText = "Brask v3.49";
    return gateway;
  }

  // Adds a working scanner to a row's settings. The virus action is left to the row; without
  // OutboundVirusNDRTyp the tests expect the non-delivery report of action 4.
  static std::vector<std::string> Scanner(std::vector<std::string> ini) {
    ini.push_back("VirusScanner=" + ScannerScript());
    // The words in angle brackets are placeholders for the gateway to fill in, not for this
    // helper.
    ini.emplace_back("VirusScannerPara=-report <MSGFILE> <FILE>");
    ini.emplace_back("ScanOutboundMessages=1");
    return ini;
  }

  // Runs one message through the outbound worker on this thread.
  void Run(GatewayServer& gateway, const char* sender, const std::vector<const char*>& recipients,
           const std::string& text) {
    // The log is marked before the worker starts. Many rows expect the same words, so a line left
    // by an earlier row could satisfy one check or break another.
    MarkLog();
    OutboundWorker worker(&gateway, Received("MSG00001", sender, recipients, 3, text));
    // The result is 1 for each outcome tested here: delivered, discarded, reported, or kept
    // because the scan could not run. It therefore says nothing about what was decided, which the
    // callers read from the log and the queue.
    EXPECT_EQ(worker.ProcessOutboundMessage(), 1);
  }

  // Every queued message as its recipients, " <- ", and the text of its file.
  static std::vector<std::pair<std::string, std::string>> Queued(GatewayServer& gateway) {
    std::vector<std::pair<std::string, std::string>> queued;
    for (const SpoolMessage& message : QueuedMessages(gateway)) {
      // Opened as binary so that the line ends and the attachment content are compared as they
      // were written.
      std::ifstream in(message.messagePath.CStr(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      queued.emplace_back(RecipientText(message.recipients), text.str());
    }
    return queued;
  }

  // Part of a line is enough. Rows that expect plain delivery use this by asking that " What: "
  // appears nowhere, which rules out every kind of action line.
  bool Logged(const std::string& text) { return !LinesWith(text).empty(); }
};

TEST_F(OutboundChecksTest, OutcomesThroughTheWorker) {
  struct Case {
    const char* label;
    // Given to Start in addition to its own settings. What a row leaves out keeps its default, and
    // some rows test just that: OutboundBlockSubject without an action code, for example, is not
    // the same as one with action 99.
    std::vector<std::string> ini;
    const char* sender;
    std::vector<const char*> recipients;
    std::string text;
    // Each text must occur somewhere in the log. Their order is not checked and further lines are
    // allowed.
    std::vector<std::string> wantLines;
    std::string wantQueuedTo;  // recipients of the one queued message; "" for none
    // An empty text would be found in any file, so it is used only in rows that expect nothing to
    // be queued.
    std::string wantInQueued;  // a text its file holds (a status code, a report line)
    std::string wantNotLogged; // a text no line holds; "" for no such test
  };

  const std::string plain = CheckedMessage("Quarterly figures");
  // Made once before the table, since it runs shell commands. The result is held in memory and
  // does not depend on the folder afterwards.
  const Part passwordZip = PasswordZip(Path("zip-work"));
  // For the content and address checks, action 0 discards, 1 encloses the message for the
  // postmaster, 2 sends a non-delivery report and 99 does nothing. The virus action has its own
  // meanings: 2 encloses the message for the recipients, 4 reports to the sender and 5 only logs
  // and delivers. A check with action 99 or a discard of single recipients does not end the
  // processing, so an infected message is still scanned and the virus then decides.
  const Case cases[] = {
      {"subject with action 1 and attachment with action 0: action 0 wins",
       {"OutboundBlockSubject=secret", "OutboundBlockSubjNDRTyp=1", "OutboundBlockAtt=*.exe",
        "Postmaster=pm@corp.test"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("secret plan", "Hello", {{"run.exe", "MZ"}}),
       {" What: Discard message", "  Why: Blocked attachment, run.exe"},
       "",
       "",
       ""},
      {"text and address with action 1: the address reason is reported to the postmaster",
       {"OutboundBlockText=confidential", "OutboundBlockTextNDRTyp=1",
        "OutboundBlockToAddress=*@rival.test", "OutboundBlockToAdrNDRTyp=1",
        "Postmaster=pm@corp.test"},
       "alice@corp.test",
       {"x@rival.test"},
       CheckedMessage("Numbers", "the confidential numbers"),
       {" What: Encapsulate and forward to postmaster pm@corp.test",
        "  Why: Blocked e-mail address, \"@rival.test\" in \"x@rival.test\""},
       "pm@corp.test",
       "5.7.1",
       ""},
      {"two of three recipients blocked, one-address switch off: both discarded alone",
       {"OutboundBlockToAddress=*@rival.test", "OutboundBlockAddressActionOnOneAddress=0"},
       "alice@corp.test",
       {"a@rival.test", "b@rival.test", "c@ok.test"},
       plain,
       {" What: Discard address",
        "  Why: Blocked e-mail address, \"@rival.test\" in \"b@rival.test\""},
       "c@ok.test",
       "Quarterly figures",
       " What: Discard message"},
      {"two of three recipients blocked, one-address switch on: the whole message",
       {"OutboundBlockToAddress=*@rival.test"},
       "alice@corp.test",
       {"a@rival.test", "b@rival.test", "c@ok.test"},
       plain,
       {" What: Discard message"},
       "",
       "",
       " What: Discard address"},
      {"all three recipients blocked, one-address switch off: the whole message",
       {"OutboundBlockToAddress=*@rival.test", "OutboundBlockAddressActionOnOneAddress=0"},
       "alice@corp.test",
       {"a@rival.test", "b@rival.test", "c@rival.test"},
       plain,
       {" What: Discard message", "  Why: Blocked e-mail address"},
       "",
       "",
       " What: Discard address"},
      {"sender outside the internal domains",
       {"OutboundBlockAddressOnlyInternal=1", "OutboundBlockToAdrNDRTyp=2"},
       "carol@ext.test",
       {"bob@ext.test"},
       plain,
       {" What: Send non-delivery report to carol@ext.test",
        "  Why: Blocked e-mail address, \"From: is not from an internal domain\" in "
        "\"carol@ext.test\""},
       "carol@ext.test",
       "The blocked address is: carol@ext.test",
       ""},
      {"41 Received fields: non-delivery report 5.4.6",
       {},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Hops", "Hello", {}, "alice@corp.test", ReceivedFields(41)),
       {" What: Send non-delivery report to alice@corp.test", "  Why: Max hop count reached"},
       "alice@corp.test",
       "5.4.6",
       ""},
      {"40 Received fields: delivered",
       {},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Hops", "Hello", {}, "alice@corp.test", ReceivedFields(40)),
       {},
       "bob@ext.test",
       "Subject: Hops",
       "Max hop count"},
      {"globally excluded by subject, still checked for attachments",
       {"OutboundExclSubject=newsletter", "OutboundBlockSubject=newsletter",
        "OutboundBlockAtt=*.exe"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Our newsletter", "Hello", {{"run.exe", "MZ"}}),
       {" Excl: global-subj ", "  Why: Blocked attachment, run.exe"},
       "",
       "",
       "Blocked string in subject"},
      {"globally excluded by subject: the subject check is skipped",
       {"OutboundExclSubject=newsletter", "OutboundBlockSubject=newsletter"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Our newsletter"),
       {" Excl: global-subj "},
       "bob@ext.test",
       "Subject: Our newsletter",
       " What: "},
      {"the subject's own exclusion list leaves its tag",
       {"OutboundBlockSubject=secret", "OutboundExclBlockSubjToAddress=*@ext.test"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("secret plan"),
       {" Excl: subj "},
       "bob@ext.test",
       "Subject: secret plan",
       " What: "},
      {"size over the limit: non-delivery report 5.3.4",
       {"OutboundSizeLimit=100"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Big", std::string(400, 'x')),
       {" What: Send non-delivery report to alice@corp.test", "  Why: Message size over limit"},
       "alice@corp.test",
       "5.3.4",
       ""},
      {"attachment count over the limit: non-delivery report 5.6.3",
       {"SMTPMaxAttCount=1"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Many", "Hello", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}),
       {"  Why: Max attachment count reached"},
       "alice@corp.test",
       "There are more than 1 attachments in the message",
       ""},
      {"nesting 26 deep: discarded",
       {"OutboundBlockAtt=*.exe"},
       "alice@corp.test",
       {"bob@ext.test"},
       NestedMessage(26),
       {" What: Discard message", "  Why: Max deep count reached"},
       "",
       "",
       ""},
      {"double extension with action 2: exploit report 5.9.5",
       {"OutboundBlockAttDblExt=1", "OutboundBlockExplNDRTyp=2"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {{"invoice.pdf.exe", "MZ"}}),
       {"  Why: Blocked exploit, invoice.pdf.exe (Exploit: double extension (filename.exe.jpg))"},
       "alice@corp.test",
       "5.9.5",
       ""},
      {"the switch for every exploit test looks into archives: a password-protected entry",
       {"OutboundBlockAttAdvAll=1", "OutboundBlockExplNDRTyp=2"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Report", "Hello", {passwordZip}),
       {"  Why: Blocked exploit, secret.zip [report.doc]"},
       "alice@corp.test",
       "5.9.5",
       ""},
      {"a delivery report from the null sender with action 1: forwarded, 5.9.8",
       {"OutboundBlockDSN=1", "OutboundBlockDSNNDRTyp=1", "Postmaster=pm@corp.test"},
       "",
       {"bob@ext.test"},
       CheckedMessage("Status report: delivered"),
       {"  Why: Blocked delivery-status-notification or non-delivery report"},
       "pm@corp.test",
       "5.9.8",
       ""},
      {"a delivery report to a recipient outside the DSN address list: delivered",
       {"OutboundBlockDSN=1", "OutboundBlockDSNToAddress=*@other.test"},
       "",
       {"bob@ext.test"},
       CheckedMessage("Status report: delivered"),
       {},
       "bob@ext.test",
       "Subject: Status report: delivered",
       " What: "},
      {"the fixed outside sender: report 5.7.1 to the postmaster",
       {"QxeRoom=1", "QxeRoomSender=room@corp.test", "Postmaster=pm@corp.test"},
       "ROOM@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Booking", "Hello", {}, "guest@outside.test"),
       {" What: Send non-delivery report to pm@corp.test",
        "  Why: Envelope sender room@corp.test with a From: address outside the internal domains"},
       "pm@corp.test",
       "The envelope sender of the message was room@corp.test",
       ""},
      {"the fixed outside sender without a postmaster: nothing is sent, the line says so",
       {"QxeRoom=1", "QxeRoomSender=room@corp.test"},
       "room@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Booking", "Hello", {}, "guest@outside.test"),
       {"Postmaster is empty"},
       "",
       "",
       ""},
      {"the fixed sender with an internal From address: delivered",
       {"QxeRoom=1", "QxeRoomSender=room@corp.test", "Postmaster=pm@corp.test"},
       "room@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Booking", "Hello", {}, "carol@corp.test"),
       {},
       "bob@ext.test",
       "Subject: Booking",
       " What: "},
      {"the fixed sender rule stays off without the sender setting",
       {"QxeRoom=1", "Postmaster=pm@corp.test"},
       "room@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Booking", "Hello", {}, "guest@outside.test"),
       {},
       "bob@ext.test",
       "Subject: Booking",
       " What: "},
      {"a hit whose action is 99 never decides",
       {"OutboundBlockSubject=secret", "OutboundBlockSubjNDRTyp=99"},
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("secret plan"),
       {},
       "bob@ext.test",
       "Subject: secret plan",
       " What: "},
      {"virus action 5: logged, counted and delivered",
       Scanner({"OutboundVirusNDRTyp=5"}),
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {"Virus: Scanner reported virus infection for bad.bin (Test.Virus)"},
       "bob@ext.test",
       "INFECTED payload",
       " What: "},
      {"virus action 4: non-delivery report 5.9.1 to the sender",
       Scanner({}),
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {" What: Send non-delivery report to alice@corp.test",
        "  Why: Virus scanner reported an infection in bad.bin"},
       "alice@corp.test",
       "5.9.1",
       ""},
      {"virus action 2: enclosed for the recipients and the forward copies",
       Scanner({"OutboundVirusNDRTyp=2", "BCCForFwdExch=audit@corp.test"}),
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {" What: Encapsulate and send to recipient"},
       "audit@corp.test bob@ext.test",
       "5.9.2",
       ""},
      {"a hit with action 99 on an infected message: scanned, the virus decides",
       Scanner({"OutboundBlockSubject=Invoice", "OutboundBlockSubjNDRTyp=99"}),
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {"Virus: Scanner reported virus infection for bad.bin",
        " What: Send non-delivery report to alice@corp.test"},
       "alice@corp.test",
       "5.9.1",
       ""},
      {"a per-recipient discard on an infected message: scanned, the virus decides",
       Scanner({"OutboundBlockToAddress=*@rival.test", "OutboundBlockAddressActionOnOneAddress=0"}),
       "alice@corp.test",
       {"a@rival.test", "bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {"Virus: Scanner reported virus infection for bad.bin"},
       "alice@corp.test",
       "5.9.1",
       " What: Discard address"},
      {"a status report without attachments is not scanned: vsdsn",
       Scanner({"VirusScannerExcludeDSN=1"}),
       "",
       {"bob@ext.test"},
       CheckedMessage("Status report: failed"),
       {" Excl: vsdsn "},
       "bob@ext.test",
       "Subject: Status report: failed",
       "Virus: "},
      {"the virus exclusion lists",
       Scanner({"OutboundExclVirusScanFromAddress=alice@corp.test"}),
       "alice@corp.test",
       {"bob@ext.test"},
       CheckedMessage("Invoice", "Hello", {kInfected}),
       {" Excl: virus "},
       "bob@ext.test",
       "INFECTED payload",
       "Virus: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new gateway for each row, so no setting of the row before stays in force.
    GatewayServer& gateway = Start(c.ini);
    Run(gateway, c.sender, c.recipients, c.text);
    // Kept only to print the whole log when a check fails; the checks themselves search through
    // Logged.
    const std::vector<std::string> lines = LogLines();
    for (const std::string& want : c.wantLines) {
      EXPECT_TRUE(Logged(want)) << want << "\n" << ::testing::PrintToString(lines);
    }
    if (!c.wantNotLogged.empty()) {
      EXPECT_FALSE(Logged(c.wantNotLogged)) << ::testing::PrintToString(lines);
    }
    // Delivery queues a message once per queue (internal and Internet recipients apart).
    std::string queuedTo;
    // When an outcome queues more than one message, each file must hold the expected text, and the
    // recipient lists are joined with a blank in queue order.
    for (const auto& [recipients, file] : Queued(gateway)) {
      queuedTo += (queuedTo.empty() ? "" : " ") + recipients;
      EXPECT_NE(file.find(c.wantInQueued), std::string::npos) << file;
    }
    // For a discarded message the loop above never runs, so this comparison with "" is what shows
    // that nothing was sent.
    EXPECT_EQ(queuedTo, c.wantQueuedTo) << ::testing::PrintToString(lines);
    // Every outcome removes the received message.
    EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
    EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  }
}

// Calls the choice directly, without a gateway or a message. Action 0 comes before 2 and 2 before
// 1, and other codes are passed over. Only among hits with the same action does the reason count:
// address before text, delivery report before exploit, and HTML before S/MIME.
TEST_F(OutboundChecksTest, ActionPriority) {
  struct Case {
    const char* label;
    // A reason may be hit and still not decide, as the row with actions 99 and 4 shows: both hits
    // are set and the answer is still kOutboundNoReason.
    std::vector<std::pair<int32_t, int32_t>> hits; // reason, action
    int32_t want;
  };

  const Case cases[] = {
      {"none", {}, kOutboundNoReason},
      {"action 0 before reason order",
       {{kOutboundSubject, 1}, {kOutboundAttachment, 0}},
       kOutboundAttachment},
      {"address first among equal actions",
       {{kOutboundText, 1}, {kOutboundAddress, 1}},
       kOutboundAddress},
      {"action 2 before action 1",
       {{kOutboundAddress, 1}, {kOutboundExploit, 2}},
       kOutboundExploit},
      {"DSN before exploit", {{kOutboundExploit, 2}, {kOutboundDsn, 2}}, kOutboundDsn},
      {"other codes never decide",
       {{kOutboundSubject, 99}, {kOutboundSmime, 4}},
       kOutboundNoReason},
      {"S/MIME last", {{kOutboundSmime, 0}, {kOutboundHtml, 0}}, kOutboundHtml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made anew for each row, so hits of the row before cannot take part in the choice.
    OutboundCheckResults checks;
    for (const auto& [reason, action] : c.hits) {
      // The reason serves as the index into both arrays, so the order in which a row lists its
      // hits has no influence on the result.
      checks.hits[static_cast<size_t>(reason)] = true;
      checks.actions[static_cast<size_t>(reason)] = action;
    }
    EXPECT_EQ(ChooseOutboundReason(checks), c.want);
  }
}

TEST_F(OutboundChecksTest, AScanThatCannotRunKeepsTheMessage) {
  // Scanner() is not used here, because the scanner path has to point to a program that does not
  // exist.
  GatewayServer& gateway =
      Start({"VirusScanner=" + Path("no/such/scanner"), "ScanOutboundMessages=1"});
  // The attachment is the infected one, so taking a failed scan for a clean result would send a
  // virus out.
  Run(gateway, "alice@corp.test", {"bob@ext.test"},
      CheckedMessage("Invoice", "Hello", {kInfected}));
  // The shared scan-failure handling: kept in "MSG-IN" for a later scan, never delivered.
  EXPECT_TRUE(Logged("it stays in MSG-IN and is scanned again in 300 seconds (attempt 1 of 6)"));
  // The message must still be there for the later attempt; the rows of the large table expect this
  // folder to be empty instead.
  EXPECT_EQ(Files("MSG-IN", ".TXT").size(), 1U);
  EXPECT_TRUE(Files("MSG-OUT", ".TXT").empty());
  // Neither the message nor a report about it may be queued while the scan is outstanding.
  EXPECT_TRUE(Queued(gateway).empty());
}

TEST_F(OutboundChecksTest, VirusCounterAndStatisticRecord) {
  std::filesystem::create_directory(dir_ / "stat"); // as the start-up validation does
  // Subject and text both match but have action 99, so they leave their tags in the record without
  // stopping the message. The exclusion list for the HTML check covers the recipient and supplies
  // the "html" tag. Virus action 5 then lets the infected message be counted, recorded and
  // delivered in one run.
  GatewayServer& gateway = Start(Scanner(
      {"OutboundVirusNDRTyp=5", "WriteStatisticFile=1", "StatisticPath=stat",
       "OutboundBlockSubject=Invoice", "OutboundBlockSubjNDRTyp=99", "OutboundBlockText=Hello",
       "OutboundBlockTextNDRTyp=99", "OutboundExclBlockHTMLToAddress=*@ext.test",
       "OutboundBlockHTML=x", "VirusScannerScanAlways=1"}));
  // Read after Start, because the counters belong to the new gateway, and compared as a difference
  // so that the starting value does not matter.
  const uint32_t before = gateway.IntervalCounters()[kCountVirusOutbound].load();
  Run(gateway, "alice@corp.test", {"bob@ext.test"},
      CheckedMessage("Invoice", "Hello", {kInfected}));
  EXPECT_EQ(gateway.IntervalCounters()[kCountVirusOutbound].load(), before + 1);
  std::string rows;
  // The test does not depend on the name or subfolder of the record: all files below "stat" are
  // joined and searched as one text. Start empties only the message folders, so the folder created
  // above is still there.
  for (const auto& file : std::filesystem::recursive_directory_iterator(dir_ / "stat")) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rows += text.str();
  }
  // The reason tags, the infected item, the exclusion tags; with action 5 the scanner's report
  // is gone before the record, as after a clean scan.
  EXPECT_NE(rows.find("\"bad.bin\",\"\",\"subj text\",\"\",0,\"html\""), std::string::npos) << rows;
  // Delivered: the scan found the virus, action 5 lets it go on.
  EXPECT_EQ(Queued(gateway).size(), 1U);
}

// A report read back by python3's email package: the non-delivery report to the internal sender
// and the forward report to the postmaster carry the status and the report lines.
TEST_F(OutboundChecksTest, ReportsReadByPythonEmail) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    std::string text;
    std::string wantTo;
    std::vector<std::string> wantInBody;
  };

  const Case cases[] = {
      {"non-delivery report to the sender",
       {"OutboundBlockSubject=secret", "OutboundBlockSubjNDRTyp=2"},
       CheckedMessage("secret plan"),
       "alice@corp.test",
       {"The blocked subject is: \"secret\"", "The line is: secret plan"}},
      {"forward report to the postmaster",
       {"OutboundBlockAtt=*.exe", "OutboundBlockAttNDRTyp=1", "Postmaster=pm@corp.test"},
       CheckedMessage("Tools", "Hello", {{"run.exe", "MZ"}}),
       "pm@corp.test",
       {"The blocked attachment is: run.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Start(c.ini);
    Run(gateway, "alice@corp.test", {"bob@ext.test"}, c.text);
    const std::vector<SpoolMessage> queued = QueuedMessages(gateway);
    // Has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(RecipientText(queued.front().recipients), c.wantTo);
    // The lines are looked for in the decoded body, so a transfer encoding in the report cannot
    // hide them. The large table searches the raw file instead.
    const std::string body = DecodedTextBody(queued.front().messagePath);
    for (const std::string& want : c.wantInBody) {
      EXPECT_NE(body.find(want), std::string::npos) << body;
    }
  }
}

} // namespace
} // namespace brask
