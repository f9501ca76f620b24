// The carrying out of an inbound message's outcome on a gateway: the hand-off state of every
// action code, the non-delivery reports and encapsulation reports queued, the hard limits, the
// virus scan with its lines, counters and outcomes (a /bin/sh scanner program), the scan that
// the skip rule held back, the per-recipient discard and the spam counters.
#include "config/config_key_ids.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "gateway/gateway_counters.h"
#include "mailformat/mime_parser.h"
#include "pipeline/inbound_actions.h"
#include "pipeline/processing_private.h"
#include "pipeline/scan_failure.h"
#include "pipeline/waiting_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "processing_fixture.h"
#include "tests/classifiers/clamd_peer.h"
#include "tests/classifiers/scanner_script.h"
#include "tests/foundation/run_command.h"

namespace brask {
namespace {

// A message with an attachment that holds the marker of the test signature database.
std::string MarkedMessage() {
  // The marker text sits in the second part, marker.txt, so a scanner that looks at attachments
  // one by one can name the file it was found in. The CRLF after the marker belongs to the closing
  // boundary and is not part of the attachment's content.
  return std::string("From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: Invoice\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
                     "--b1\r\nContent-Type: text/plain; name=\"marker.txt\"\r\n"
                     "Content-Disposition: attachment; filename=\"marker.txt\"\r\n\r\n") +
         kClamdMarkerText + "\r\n--b1--\r\n";
}

// Every part python3's email package finds in the file, enclosed messages opened: content type
// and file name, one line each.
std::string PartsOf(const std::string& path) {
  // Status starts at -1 so that a run that never sets it fails the check below. The path goes
  // unquoted into the shell command, so it must hold no spaces or shell characters. A part without
  // a file name prints None, for example "message/rfc822|None", and the first line is the From
  // header of the outer message.
  int status = -1;
  const std::string out =
      RunCommand("python3 -c \"import email,sys\n"
                 "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                 "print('from=' + str(m['From']))\n"
                 "for p in m.walk(): print(p.get_content_type() + '|' + str(p.get_filename()))\" " +
                     path,
                 &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// A message with a text attachment whose content the stand-in scanner finds infected.
std::string InfectedMessage(const char* subject = "Invoice") {
  // The subject is a parameter so that a test can vary it without touching the parts. The payload
  // carries the word INFECTED and the part is named bad.bin, which is the name the tests expect in
  // the finding line of the log.
  return std::string("From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: ") + subject +
         "\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
         "--b1\r\nContent-Type: application/octet-stream; name=\"bad.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"bad.bin\"\r\n\r\n"
         "INFECTED payload\r\n--b1--\r\n";
}

// The tests either call the single steps with a hand-filled InboundMessageState or run a whole
// message through InboundWorker::ProcessInboundMessage. Table tests build a gateway per row and
// call Destroy at the end of the row, then remove spool folders, because the rows reuse the same
// message file name and count the files they find.
class InboundActionsTest : public ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    // RecordInboundResults stops and leaves the message in the spool when the process is not
    // running, so the running state has to be set before a test calls it. A test that switches it
    // off must switch it on again.
    SetRunning(true);
  }

  // A gateway that can write reports.
  GatewayServer& Prepare(const std::vector<std::string>& ini) {
    // This hides the fixture's Prepare, so it is called by its qualified name. The three fields
    // are set on the finished gateway and not through the ini lines. The sender address set here
    // is the one that later appears in the From header of an encapsulation report.
    GatewayServer& gateway = ProcessingTest::Prepare(ini);
    gateway.generatedMailSender = "postmaster@gw.example.org";
    gateway.machineName = "gw.example.org";
    gateway.versionText = "Brask v3.49";
    return gateway;
  }

  // The settings of the scanner program that reports "Test.Virus".
  static std::vector<std::string> Scanner(std::vector<std::string> ini) {
    // The list is taken by value, so the row's own settings stay unchanged and the scanner lines
    // are added behind them. The scanner script is started with the two placeholders as its
    // arguments and scanning of inbound messages is switched on, which the gateway needs before it
    // runs any scan here.
    ini.push_back("VirusScanner=" + ScannerScript());
    ini.emplace_back("VirusScannerPara=-report <MSGFILE> <FILE>");
    ini.emplace_back("ScanInboundMessages=1");
    return ini;
  }

  static std::string Listing(GatewayServer& gateway) {
    std::string text;
    for (const QueueManager* manager : {&gateway.internalQueues, &gateway.internetQueues}) {
      for (const std::string& queue : QueueListing(*manager)) {
        text += queue + " ";
      }
    }
    return text;
  }

  static std::string List(const RecipientArray& recipients) { return RecipientText(recipients); }

  // Reads one atomic interval counter by its row. Tests take the value before the action and
  // compare against it, so they check the growth and do not depend on a counter starting at zero.
  static uint32_t Count(GatewayServer& gateway, int32_t row) {
    return gateway.IntervalCounters()[row].load();
  }

  // Looks only at lines written since the last MarkLog, so a test calls MarkLog right before the
  // step whose lines it wants to check; otherwise a line from an earlier step could satisfy the
  // check.
  bool Logged(const std::string& text) { return !LinesWith(text).empty(); }
};

// Runs the three steps in the worker's order on a prepared state: read the action codes, choose
// the decision, carry it out. A blocked subject is the one raised reason, and its action code is
// what varies from row to row. The reports and the delivery list are checked in the state, before
// any hand-off to a queue.
TEST_F(InboundActionsTest, OutcomeOfADecidingReason) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    int32_t action;
    const char* sender;
    std::vector<const char*> recipients;
    const char* subject;
    // The message itself goes on to delivery, as opposed to wantQueued, where a newly written
    // report file takes its place. In the table no row has both, and the rows for dropping or
    // answering have neither.
    bool wantDeliver;
    bool wantQueued; // a report file to hand off
    // The envelope sender after the outcome. It stays the original one for codes 0, 4 and 5 and
    // becomes empty for forwarding and enclosing, so that a failed delivery of the forwarded mail
    // is not reported back to the outside sender.
    std::string wantSender;
    std::string wantList; // the delivery list
    int32_t wantPriority;
    std::string wantWhat;
    std::string wantQueues; // the reports written for the hand-off (queued with it)
  };

  const Case cases[] = {
      {"0 drops the message",
       {},
       0,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       false,
       false,
       "alice@ext.test",
       "",
       2,
       " What: Discard message",
       ""},
      {"4 sends a report to an outside sender",
       {},
       4,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       false,
       false,
       "alice@ext.test",
       "",
       2,
       " What: Send non-delivery report to alice@ext.test",
       "alice@ext.test"},
      {"4 never answers a non-delivery report behind a reply prefix",
       {},
       4,
       "alice@ext.test",
       {"bob@corp.test"},
       "Re: Non delivery report: Hello",
       false,
       false,
       "alice@ext.test",
       "",
       2,
       " What: Send non-delivery report was requested, but the e-mail address is not valid",
       ""},
      {"4 sends nothing to an internal sender",
       {},
       4,
       "carol@corp.test",
       {"bob@corp.test"},
       "Hello",
       false,
       false,
       "carol@corp.test",
       "",
       2,
       " What: Send non-delivery report was requested",
       ""},
      {"4 to an internal sender when the discard switch is off",
       {"InboundSMTPDiscardDSNToInternalAddress=0"},
       4,
       "carol@corp.test",
       {"bob@corp.test"},
       "Hello",
       false,
       false,
       "carol@corp.test",
       "",
       2,
       " What: Send non-delivery report to carol@corp.test",
       "carol@corp.test"},
      {"5 delivers as spam",
       {},
       5,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       true,
       false,
       "alice@ext.test",
       "",
       2,
       " What: Mark subject",
       ""},
      {"6 forwards with the null sender at priority 5",
       {"SpamFolder=junk@corp.test"},
       6,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       true,
       false,
       "",
       "junk@corp.test",
       5,
       " What: Forward to postmaster junk@corp.test",
       ""},
      {"2 encloses the message for its recipients and BCCForFwdExch once",
       {"BCCForFwdExch=BOB@corp.test", "BCCForFwdExch=audit@corp.test"},
       2,
       "alice@ext.test",
       {"bob@corp.test", "dave@corp.test"},
       "Hello",
       false,
       true,
       "",
       "bob@corp.test dave@corp.test audit@corp.test",
       5,
       " What: Encapsulate and send to recipient",
       ""},
      {"1 encloses the message for Postmaster",
       {"Postmaster=pm@corp.test"},
       1,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       false,
       true,
       "",
       "pm@corp.test",
       5,
       " What: Encapsulate and forward to postmaster pm@corp.test",
       ""},
      {"an out-of-range code encloses for the forward address, no What line",
       {"SpamFolder=junk@corp.test"},
       12,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       false,
       true,
       "",
       "junk@corp.test",
       5,
       "",
       ""},
      {"1 without any forward address drops the message",
       {},
       1,
       "alice@ext.test",
       {"bob@corp.test"},
       "Hello",
       false,
       false,
       "",
       "",
       5,
       "neither the forward address nor Postmaster",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    // The action comes in through the configuration key of the subject block, so
    // ReadInboundActionCodes is tested along with the outcome. It is added after the row's own
    // settings.
    ini.push_back("InboundBlockSubjNDRTyp=" + std::to_string(c.action));
    GatewayServer& gateway = Prepare(ini);
    const SpoolMessage entry = Received("MSG00040", c.sender, c.recipients, 2);
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    state.verbose = true;
    state.priority = 2;
    state.message.subject = AnsiToWide(SharedString(c.subject));
    // SpamFolder wins and Postmaster is used only when SpamFolder is blank. With neither set the
    // address is blank, which is what makes the last row drop the message instead of enclosing it.
    state.forwardAddress =
        EnvelopeRecipient(gateway.Config().GetTextById(keyid::SpamFolder).IsBlank()
                              ? gateway.Config().GetTextById(keyid::Postmaster)
                              : gateway.Config().GetTextById(keyid::SpamFolder));
    // The spam flag has to go with the raised reason, because the action codes are not read for a
    // message that is not spam. Without it the decision below would not come out as kReason.
    state.reasons[kReasonSubject] = 1;
    state.decision.spam = true;
    // These two texts feed the Why line: the entry that matched appears in quotes and the subject
    // line follows without them, giving "Hello" in Hello there. They are independent of the
    // message's own subject, which is set above and decides whether a report may be sent.
    state.subjectEntry = u"Hello";
    state.subjectLine = u"Hello there";
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    ReadInboundActionCodes(context);
    ChooseInboundDecision(context);
    // The row with code 12 gets its decision by hand, after ChooseInboundDecision has run, so that
    // the carrying out can be tested with a code outside the table. It then encloses the message
    // for the forward address and logs no What line.
    if (c.action > 8) {
      // Only an approve program supplies a code outside 0 to 8.
      state.decision.decidingReason = kReasonSubject;
      state.decision.outcome = InboundOutcome::kReason;
    }
    // A wrong decision would make all later checks of the row meaningless, so this one ends the
    // test at once. The log is marked only after it, which keeps lines of the choosing step out of
    // the comparison.
    ASSERT_EQ(state.decision.outcome, InboundOutcome::kReason);
    MarkLog();
    CarryOutInboundOutcome(context);
    EXPECT_EQ(state.deliver, c.wantDeliver);
    EXPECT_EQ(state.queueResult, c.wantQueued);
    EXPECT_FALSE(state.keepInSpool);
    EXPECT_EQ(std::string(state.sender.address.CStr()), c.wantSender);
    EXPECT_EQ(List(state.deliveryList), c.wantList);
    EXPECT_EQ(state.handOffPriority, c.wantPriority);
    if (!c.wantWhat.empty()) {
      EXPECT_TRUE(Logged(c.wantWhat));
    } else {
      EXPECT_TRUE(LinesWith(" What: ").empty());
    }
    EXPECT_TRUE(Logged("  Why: Blocked string in subject, \"Hello\" in Hello there"))
        << ::testing::PrintToString(LogLines());
    const std::string written = PendingListing(*state.generated.List());
    EXPECT_EQ(written.find(c.wantQueues) != std::string::npos && !c.wantQueues.empty(),
              !c.wantQueues.empty())
        << written;
    EXPECT_EQ(Listing(gateway), ""); // nothing is queued before the hand-off
    // The report for an enclosed message must already be on disk in "MSG-OUT" when the state says
    // it can be handed off, since the hand-off queues that file.
    if (c.wantQueued) {
      EXPECT_TRUE(std::filesystem::exists(state.outputFile.CStr()));
      EXPECT_NE(std::string(state.outputFile.CStr()).find("MSG-OUT"), std::string::npos);
    }
    // Forwarding changes the stored action of the deciding reason from 6 to 5 and clears
    // toRecipients, as the delivery list now holds the junk address and not the envelope
    // recipients. Code that reads the action after this step sees 5.
    if (c.action == 6) {
      EXPECT_FALSE(state.toRecipients);
      // Forwarded spam gets the subject marks of the junk folder.
      EXPECT_EQ(state.decision.actions[kReasonSubject], 5);
    }
    if (c.action == 5) {
      EXPECT_TRUE(state.spamDelivery);
    }
    // The gateway is taken down before its folders are removed. The next row builds a new gateway
    // and receives a message under the same name, so files left behind would mix with its own.
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// No reason is raised here, only limit flags, so the outcome comes from the limits alone. The test
// checks which limits are answered with a report, which one is dropped without an answer, and
// which limit is named when two apply.
TEST_F(InboundActionsTest, HardLimits) {
  struct Case {
    const char* label;
    // A lambda without captures converts to this plain function pointer, so a row can raise one
    // flag or several without listing all of them in the table.
    void (*raise)(InboundLimitFlags&);
    std::vector<std::string> wantLines;
    bool wantReport;
  };

  const Case cases[] = {
      {"deep count: discarded silently",
       [](InboundLimitFlags& l) { l.depth = true; },
       {" What: Discard message", "  Why: Max deep count reached"},
       false},
      {"attachment count: report",
       [](InboundLimitFlags& l) { l.attachmentCount = true; },
       {" What: Send non-delivery report to alice@ext.test", "  Why: Max attachment count reached"},
       true},
      {"hop count: report",
       [](InboundLimitFlags& l) { l.hopCount = true; },
       {" What: Send non-delivery report to alice@ext.test", "  Why: Max hop count reached"},
       true},
      {"size before the hop count",
       [](InboundLimitFlags& l) {
         l.size = true;
         l.hopCount = true;
       },
       {" What: Send non-delivery report to alice@ext.test", "  Why: Message size over limit"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The limit of 10 is not reached by the message, whose flags are raised by hand. It is set
    // because the report for the attachment count quotes it, and the check below looks for "more
    // than 10 attachments".
    GatewayServer& gateway = Prepare({"SMTPMaxAttCount=10"});
    const SpoolMessage entry = Received("MSG00050", "alice@ext.test", {"bob@corp.test"});
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    state.verbose = true;
    c.raise(state.decision.limits);
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    ReadInboundActionCodes(context);
    ChooseInboundDecision(context);
    MarkLog();
    CarryOutInboundOutcome(context);
    EXPECT_FALSE(state.deliver);
    EXPECT_FALSE(state.queueResult);
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
      if (line.find("What:") != std::string::npos || line.find("Why:") != std::string::npos) {
        // Cuts the log line's prefix: everything through the first colon and one character after
        // it. A line such as "X:  What: Discard message" becomes " What: Discard message", with
        // one leading space as in the table. The prefix must therefore hold exactly one colon, or
        // the cut falls in the wrong place.
        lines.push_back(line.substr(line.find(':') + 2));
      }
    }
    // The whole list is compared, so the What line must come before the Why line and no further
    // pair may follow. In the row with two flags this proves that only the size is named and the
    // hop count is not logged as well.
    EXPECT_EQ(lines, c.wantLines);
    EXPECT_EQ(PendingListing(*state.generated.List()).find("alice@ext.test") != std::string::npos,
              c.wantReport);
    // Compares pointers, not text. That works because c is a reference to the table's element, so
    // the label of the second row is the very same pointer. Moving the rows means adapting the
    // index.
    if (c.label == cases[1].label) {
      const std::vector<std::string> reports = Files("MSG-OUT", ".TXT");
      ASSERT_EQ(reports.size(), 1U);
      EXPECT_NE(ReadFile("MSG-OUT/" + reports[0])
                    .find("There are more than 10 attachments in the message"),
                std::string::npos);
    }
    Destroy();
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// Sends an infected message through the whole worker with the scanner script and looks at what
// ends up in the queues, the counters and the log. The virus counter grows by one for any of the
// tested actions, while the spam counter stays as it was with action 5.
TEST_F(InboundActionsTest, VirusFindingsThroughTheWorker) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool wantDelivered; // a copy for bob in the internal queue
    std::string wantReportTo;
    bool wantSpam;
    bool wantInSpool; // the received message stays in "MSG-IN"
  };

  // The second row sets no InboundVirusNDRTyp, so it also fixes the default: an infected message
  // is answered with a report to its sender. In the last row action 0 and Verbose=0 together leave
  // the finding line as the trace in the log.
  const Case cases[] = {
      {"action 5 counts, records and delivers; not spam",
       {"InboundVirusNDRTyp=5"},
       true,
       "",
       false,
       false},
      {"action 4 answers the sender", {}, false, "alice@ext.test", true, false},
      {"action 1 encloses the message for Postmaster",
       {"InboundVirusNDRTyp=1", "Postmaster=pm@corp.test"},
       false,
       "pm@corp.test",
       true,
       false},
      {"Verbose off still logs the finding",
       {"Verbose=0", "InboundVirusNDRTyp=0"},
       false,
       "",
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(Scanner(c.ini));
    const SpoolMessage entry =
        Received("MSG00060", "alice@ext.test", {"bob@corp.test"}, 3, InfectedMessage());
    const uint32_t viruses = Count(gateway, kCountVirusInbound);
    const uint32_t spam = Count(gateway, kCountSpam);
    InboundWorker worker(&gateway, entry);
    MarkLog();
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
    // Checked for all rows, including the one with Verbose=0: the finding is logged whatever the
    // verbosity. The line names the attachment and, in brackets, the virus name the script
    // reported.
    EXPECT_TRUE(Logged("Virus: Scanner reported virus infection for bad.bin (Test.Virus)"));
    EXPECT_EQ(Count(gateway, kCountVirusInbound), viruses + 1);
    EXPECT_EQ(Count(gateway, kCountSpam), spam + (c.wantSpam ? 1 : 0))
        << ::testing::PrintToString(LogLines());
    const std::string queues = Listing(gateway);
    EXPECT_EQ(queues.find("[bob@corp.test]") != std::string::npos, c.wantDelivered) << queues;
    if (!c.wantReportTo.empty()) {
      EXPECT_NE(queues.find(c.wantReportTo), std::string::npos) << queues;
    }
    EXPECT_EQ(!Files("MSG-IN", ".TXT").empty(), c.wantInSpool);
    const bool verbose = std::find(c.ini.begin(), c.ini.end(), "Verbose=0") == c.ini.end();
    // Unlike the finding, the spam line needs both conditions: the message counted as spam and
    // Verbose left on. The row with Verbose=0 is counted as spam and still logs no such line.
    EXPECT_EQ(Logged(" Spam: virus "), c.wantSpam && verbose);
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// A scan that cannot run is never taken as clean: the message stays in "MSG-IN" with its count
// of failed scans in its control file and waits for its next scan; after the last one it goes
// with its control file to the administrator's history folder. Counted once, nothing sent.
TEST_F(InboundActionsTest, AScanThatCannotRunIsScannedAgainThenKeptForTheAdministrator) {
  // Two retries make three scans in all, the first one and two more, which is why the log speaks
  // of 3 attempts. The scanner path names no existing program, so every scan fails to run. The 600
  // seconds are never waited for, as the test takes the message out of the waiting list itself.
  GatewayServer& gateway = Prepare({"VirusScanner=" + Path("no/such/scanner"),
                                    "ScanInboundMessages=1", "VirusScannerFailRetries=2",
                                    "VirusScannerFailRetryDelay=600", "HistPath=" + Path("hist")});
  const std::string original = InfectedMessage();
  SpoolMessage entry = Received("MSG00070", "alice@ext.test", {"bob@corp.test"}, 3, original);
  const uint32_t failed = gateway.scanFailedMessages[0].load();
  for (uint32_t attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    InboundWorker worker(&gateway, entry);
    MarkLog();
    // Taken before the worker runs, so the stored time of the next scan must be at least this
    // value plus 600. A later stamp could be too high by a second and make the check fail at
    // random.
    const StampSeconds before = StampSecondsNow();
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
    EXPECT_TRUE(Logged("it stays in MSG-IN and is scanned again in 600 seconds (attempt " +
                       std::to_string(attempt) + " of 3)"))
        << ::testing::PrintToString(LogLines());
    EXPECT_EQ(Files("MSG-IN", ".TXT").size(), 1U);
    EXPECT_TRUE(Files("MSG-OUT", ".TXT").empty());
    EXPECT_EQ(Listing(gateway), "");
    // The expected value is the same in both rounds and after the last one: the message is counted
    // at its first failed scan and not again for its retries.
    EXPECT_EQ(gateway.scanFailedMessages[0].load(), failed + 1);
    // The count and the next scan are in the control file, so a restart keeps them.
    SpoolMessage stored;
    // A fresh object with nothing but the path is read from disk, so the attempts and the next
    // scan time can only come from the control file and not from memory.
    stored.controlPath = entry.controlPath;
    ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionReceived));
    EXPECT_EQ(stored.attempts, attempt);
    EXPECT_GE(stored.nextTry, before + 600);
    // Takes the waiting message into entry, which carries the raised attempt count into the next
    // worker. Starting again from the received entry would make each round look like the first
    // attempt. The list must be empty afterwards, so the message waits there once and not twice.
    ASSERT_TRUE(TakeFirstMessage(gateway.scanRetryWaiting, entry));
    EXPECT_EQ(entry.attempts, attempt);
    EXPECT_TRUE(gateway.scanRetryWaiting.IsEmpty());
  }
  // The third and last scan. It must end in the history folder with a single log line, an empty
  // waiting list and no file of the message left in "MSG-IN".
  InboundWorker worker(&gateway, entry);
  MarkLog();
  EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  const std::vector<std::string> kept = LinesWith("could not be scanned in 3 attempts");
  ASSERT_EQ(kept.size(), 1U) << ::testing::PrintToString(LogLines());
  EXPECT_NE(kept[0].find("kept for the administrator as " + Path("hist") + "/UNSCANNED-IN/"),
            std::string::npos)
      << kept[0];
  EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
  EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
  EXPECT_TRUE(gateway.scanRetryWaiting.IsEmpty());
  EXPECT_EQ(Listing(gateway), "");
  EXPECT_EQ(gateway.scanFailedMessages[0].load(), failed + 1);
  std::vector<std::string> keptFiles;
  // The search goes through all levels below the history folder, so the test does not depend on
  // how the folders under UNSCANNED-IN are divided. The message file must be byte for byte the one
  // received.
  for (const auto& file : std::filesystem::recursive_directory_iterator(Path("hist"))) {
    if (file.is_regular_file()) {
      keptFiles.push_back(file.path().filename().string());
      if (file.path().extension() == ".TXT") {
        EXPECT_EQ(ReadFile(file.path().string()), original);
      } else {
        // Put back into "MSG-IN", the message gets a new round of scans.
        const std::string control = ReadFile(file.path().string());
        EXPECT_NE(control.find("alice@ext.test"), std::string::npos);
        EXPECT_NE(control.find("bob@corp.test"), std::string::npos);
      }
    }
  }
  // A directory iterator gives no fixed order, so the names are sorted before the comparison.
  // Exactly two files are expected, the message and its control file.
  std::sort(keptFiles.begin(), keptFiles.end());
  EXPECT_EQ(keptFiles, (std::vector<std::string>{"MSG00070.INX", "MSG00070.TXT"}));
}

// The handling both pipelines share, by direction: no retries keeps the message at once; a
// history folder that cannot be made leaves it in "MSG-IN" for its next scan.
TEST_F(InboundActionsTest, HandleFailedVirusScanByDirection) {
  struct Case {
    const char* label;
    ScanDirection direction;
    bool historyBlocked; // HistPath names a file, so no folder can be made under it
    ScanFailureHandling want;
    const char* wantFolder;
    const char* wantLine;
  };

  // With zero retries the first failed scan is already the last, hence "1 attempts" in the log. In
  // the third row the message cannot be moved either, so it goes back to waiting although its
  // attempts are used up, rather than being lost or delivered unscanned.
  const Case cases[] = {
      {"inbound kept", ScanDirection::kInbound, false, ScanFailureHandling::kKeptForAdministrator,
       "UNSCANNED-IN", "could not be scanned in 1 attempts and is not delivered"},
      {"outbound kept", ScanDirection::kOutbound, false, ScanFailureHandling::kKeptForAdministrator,
       "UNSCANNED-OUT", "could not be scanned in 1 attempts and is not delivered"},
      {"history folder cannot be made", ScanDirection::kOutbound, true,
       ScanFailureHandling::kScannedAgainLater, "",
       "could not be kept in the history folder; it stays in MSG-IN and is scanned again in 0 "
       "seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A plain file takes the name of the history folder, which makes creating a folder below it
    // fail on any system and for any user, without depending on access rights.
    if (c.historyBlocked) {
      Put("hist", "not a folder");
    }
    GatewayServer& gateway = Prepare(
        {"VirusScannerFailRetries=0", "VirusScannerFailRetryDelay=0", "HistPath=" + Path("hist")});
    const SpoolMessage entry = Received("MSG00071", "alice@corp.test", {"bob@ext.test"});
    InboundWorker worker(&gateway, entry);
    MarkLog();
    EXPECT_EQ(HandleFailedVirusScan(gateway, worker, entry, c.direction), c.want);
    EXPECT_TRUE(Logged(c.wantLine)) << ::testing::PrintToString(LogLines());
    // The direction is the index into the pair of counters, and 1 - side is the other one. The
    // values are compared as absolute numbers because each row has a new gateway. The outbound row
    // would show it if the inbound counter were raised instead.
    const auto side = static_cast<size_t>(c.direction);
    EXPECT_EQ(gateway.scanFailedMessages[side].load(), 1U);
    EXPECT_EQ(gateway.scanFailedMessages[1 - side].load(), 0U);
    const bool kept = c.want == ScanFailureHandling::kKeptForAdministrator;
    EXPECT_EQ(Files("MSG-IN", ".TXT").empty(), kept);
    // Either the message has left "MSG-IN" and nothing waits, or it is still there and waits once.
    // A message that is in neither place would be lost, and one in both would be handled twice.
    EXPECT_EQ(gateway.scanRetryWaiting.Count(), kept ? 0U : 1U);
    if (kept) {
      EXPECT_TRUE(std::filesystem::is_directory(Path("hist") + "/" + c.wantFolder));
    }
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("hist"));
  }
}

TEST_F(InboundActionsTest, ADeliveredMessageIsScannedEvenWhenTheSkipRuleHeldTheScanBack) {
  // Reason 18 with action 4 and the header-only report skips the scan; reason 13 with action 7
  // then decides and would deliver the infected message. The late finding counts as spam once,
  // with the virus tag, in the " Spam: " line and the message statistic record.
  struct Case {
    const char* label;
    bool spamBefore; // counted as spam by the result step already
  };

  // Raised reasons make the message spam before the action codes are read (without spam they
  // are not read and nothing holds the scan back), so the result step has counted it already.
  const Case cases[] = {{"spam before the late scan", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::create_directory(Path("stat")); // as the start-up validation does
    // The codes are chosen to hold the scan back and still lead to delivery: from-us with 4 wants
    // a report, DSNReturnContent=2 limits that report to the headers, and Bayes with 7 is the
    // reason that decides. The statistic file is switched on to see when the record is written.
    GatewayServer& gateway =
        Prepare(Scanner({"DSNReturnContent=2", "InboundBlockFromUsNDRTyp=4", "BayesNDRTyp=7",
                         "WriteStatisticFile=1", "StatisticPath=" + Path("stat")}));
    SpoolMessage entry =
        Received("MSG00080", "alice@ext.test", {"bob@corp.test"}, 3, InfectedMessage());
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    state.verbose = true;
    MimeParser parser(true);
    // The message is parsed here because the steps are called without the worker's own run, and
    // the late scan needs the parsed attachments to name bad.bin in its finding. Anything but 0
    // means parsing failed, and the test ends.
    ASSERT_EQ(ParseReceivedMessage(worker, entry, parser, state.message, true, 0), 0);
    state.reasons[kReasonFromUs] = 1;
    state.reasons[kReasonBayes] = 1;
    state.decision.spam = c.spamBefore;
    state.decision.virusScan = true;
    InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
    const uint32_t spam = Count(gateway, kCountSpam);
    ReadInboundActionCodes(context);
    // The condition of the whole test: if the action codes did not hold the scan back, the scan
    // would run in its normal place and the late one would never be reached.
    ASSERT_TRUE(state.decision.skipVirusScan);
    MarkLog();
    ASSERT_TRUE(RecordInboundResults(context));
    EXPECT_FALSE(state.scanRan);
    EXPECT_TRUE(std::filesystem::is_empty(Path("stat"))); // written once the outcome is final
    ChooseInboundDecision(context);
    // The held-back scan runs inside this call. Its finding replaces the decision made one step
    // before, so the outcome changes to kVirus, the delivery is withdrawn and a report to alice is
    // written.
    CarryOutInboundOutcome(context);
    EXPECT_TRUE(state.scanRan);
    EXPECT_EQ(state.decision.outcome, InboundOutcome::kVirus);
    EXPECT_FALSE(state.deliver);
    EXPECT_NE(PendingListing(*state.generated.List()).find("alice@ext.test"), std::string::npos);
    EXPECT_TRUE(state.decision.spam);
    // The virus tag stands first although it was found last, since the tags are put together once
    // the outcome is final. The spam counter still grows by one only: the late finding adds a tag
    // to a message that has been counted already.
    EXPECT_EQ(std::string(state.reasonTags.CStr()), "virus bayes from-us ");
    EXPECT_EQ(Count(gateway, kCountSpam), spam + 1);
    EXPECT_EQ(LinesWith(" Spam: virus bayes from-us ").size(), 1U)
        << ::testing::PrintToString(LogLines());
    std::string records;
    // All files below the folder are joined into one text, so the test needs no knowledge of the
    // statistic file's name. The record must hold the final tags, the virus name and the file
    // name, which were unknown when the results were recorded.
    for (const auto& file : std::filesystem::recursive_directory_iterator(Path("stat"))) {
      if (file.is_regular_file()) {
        records += ReadFile(file.path().string());
      }
    }
    EXPECT_NE(records.find("virus bayes from-us"), std::string::npos) << records;
    EXPECT_NE(records.find("Test.Virus"), std::string::npos) << records;
    EXPECT_NE(records.find("bad.bin"), std::string::npos) << records;
    Destroy();
    std::filesystem::remove_all(Path("stat"));
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// Encapsulation returns the message with its HTML made text only when HTML removal applies to
// this message, not whenever the removal switch is on: a message that may not be reassembled
// keeps its HTML, and a script found by the script removal removes it without the switch.
TEST_F(InboundActionsTest, EnclosedHtmlFollowsTheRemovalOfThisMessage) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* extraHeader;
    bool wantHtml; // the enclosed message keeps its text/html part
  };

  // The second row differs from the first by a DKIM signature and by InboundAssembleDKIM=0, which
  // together forbid rebuilding the message, so its HTML stays although the switch is on. The third
  // row leaves InboundRemoveHTML unset and relies on the script element in the HTML part.
  const Case cases[] = {
      {"removal on", {"InboundRemoveHTML=1"}, "", false},
      {"removal on, not reassembled",
       {"InboundRemoveHTML=1", "InboundAssembleDKIM=0"},
       "DKIM-Signature: v=1; a=rsa-sha256; d=ext.test; s=s1; bh=x; b=y\r\n",
       true},
      {"script removal finds a script", {"InboundRemoveHTMLScript=1"}, "", false},
      {"no removal", {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    // Added to every row so that the message is enclosed for Postmaster: the subject is blocked
    // and its action is 1. The rows then differ only in how the HTML is treated.
    ini.insert(ini.end(), {"Postmaster=pm@corp.test", "InboundBlockSubject=Offer",
                           "InboundBlockSubjNDRTyp=1"});
    GatewayServer& gateway = Prepare(ini);
    const std::string header = c.extraHeader;
    const std::string message = header +
                                "From: alice@ext.test\r\nTo: bob@corp.test\r\nSubject: Offer\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                                "--b1\r\nContent-Type: text/plain\r\n\r\nCheap offer.\r\n"
                                "--b1\r\nContent-Type: text/html\r\n\r\n"
                                "<html><body><p>Cheap offer.</p><script type=\"x\">run()</script>"
                                "</body></html>\r\n--b1--\r\n";
    const SpoolMessage entry =
        Received("MSG00085", "alice@ext.test", {"bob@corp.test"}, 3, message);
    InboundWorker worker(&gateway, entry);
    MarkLog();
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
    SpoolMessage queued;
    DeliveryQueue queue;
    ASSERT_TRUE(gateway.internalQueues.GetNextQueue(0, queue))
        << ::testing::PrintToString(LogLines());
    ASSERT_TRUE(gateway.internalQueues.GetMessageAfter(queue.key, 0, queued));
    EXPECT_EQ(RecipientText(queued.recipients), "pm@corp.test");
    const std::string parts = PartsOf(queued.messagePath.CStr());
    // First shows that a message is enclosed at all. Without this check the rows that expect no
    // HTML part would also pass for a report that contains no message.
    EXPECT_NE(parts.find("message/rfc822|"), std::string::npos) << parts;
    EXPECT_EQ(parts.find("text/html|") != std::string::npos, c.wantHtml) << parts;
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// Calls the discard step alone, with the delivery list filled by hand from the envelope. Blocked
// addresses are taken out and the others keep their order; when none is left the forward address
// takes their place, so the message still has a recipient.
TEST_F(InboundActionsTest, PerRecipientDiscardAtTheHandOff) {
  struct Case {
    const char* label;
    std::vector<const char*> recipients;
    std::string wantQueued;
  };

  const Case cases[] = {
      {"one of three blocked",
       {"bob@corp.test", "eve@corp.test", "dave@corp.test"},
       "[bob@corp.test dave@corp.test]"},
      {"all blocked: the forward address", {"eve@corp.test"}, "[junk@corp.test]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The pattern matches the local part eve in any domain. Both rows contain eve, so the same
    // pair of What and Why lines is expected in each.
    GatewayServer& gateway = Prepare({"InboundBlockToAddress=eve@*", "SpamFolder=junk@corp.test"});
    const SpoolMessage entry = Received("MSG00090", "alice@ext.test", c.recipients);
    InboundWorker worker(&gateway, entry);
    InboundMessageState state;
    state.verbose = true;
    state.forwardAddress = EnvelopeRecipient(SharedString("junk@corp.test"));
    state.discardBlockedRecipients = true;
    state.deliveryList.AppendAll(entry.recipients);
    MarkLog();
    DiscardBlockedRecipients(worker, GatewayServer::Config(), state);
    EXPECT_EQ("[" + List(state.deliveryList) + "]", c.wantQueued);
    EXPECT_TRUE(Logged(" What: Discard address"));
    EXPECT_TRUE(Logged("  Why: Blocked e-mail address, \"eve@*\" in \"eve@corp.test\""));
    Destroy();
    std::filesystem::remove_all(Path("MSG-IN"));
  }
}

// The same discard in a full run. With InboundBlockAddressActionOnOneAddress=0 one blocked
// recipient does not decide over the whole message: bob and dave still get it in one queue entry,
// and the received file has left "MSG-IN".
TEST_F(InboundActionsTest, PerRecipientDiscardThroughTheWorker) {
  GatewayServer& gateway =
      Prepare({"InboundBlockToAddress=eve@*", "InboundBlockAddressActionOnOneAddress=0"});
  const SpoolMessage entry =
      Received("MSG00095", "alice@ext.test", {"bob@corp.test", "eve@corp.test", "dave@corp.test"});
  InboundWorker worker(&gateway, entry);
  MarkLog();
  EXPECT_EQ(worker.ProcessInboundMessage(), 1);
  EXPECT_EQ(Listing(gateway), "exch-3-1: [bob@corp.test dave@corp.test] ");
  EXPECT_TRUE(Logged(" What: Discard address"));
  EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
}

// Checks the recording step by itself in two states, first with the process running and then while
// it is stopping. The reason tags end with a space, because they are joined as a list in which
// each tag brings its own separator.
TEST_F(InboundActionsTest, ResultLinesSpamLineAndTags) {
  GatewayServer& gateway = Prepare({});
  const SpoolMessage entry = Received("MSG00100", "alice@ext.test", {"bob@corp.test"});
  InboundWorker worker(&gateway, entry);
  InboundMessageState state;
  state.verbose = true;
  state.heuristicPoints = 60;
  state.reasons[kReasonHeuristic] = 1;
  state.decision.spam = true;
  InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
  const uint32_t spam = Count(gateway, kCountSpam);
  MarkLog();
  ASSERT_TRUE(RecordInboundResults(context));
  EXPECT_EQ(std::string(state.reasonTags.CStr()), "heuristic ");
  EXPECT_EQ(Count(gateway, kCountSpam), spam + 1);
  EXPECT_TRUE(Logged(" Heur: 60"));
  EXPECT_TRUE(Logged(" Spam: heuristic "));

  // The stop test: nothing further is logged or counted, and the message stays.
  InboundMessageState stopped;
  stopped.verbose = true;
  stopped.decision.spam = true;
  stopped.reasons[kReasonBcc] = 1;
  InboundCheckContext stoppedContext{gateway, GatewayServer::Config(), worker, entry, stopped};
  SetRunning(false);
  MarkLog();
  EXPECT_FALSE(RecordInboundResults(stoppedContext));
  // Switched on again before the checks, so that a failing check cannot leave the process state
  // stopped for whatever runs next.
  SetRunning(true);
  EXPECT_TRUE(stopped.keepInSpool);
  EXPECT_TRUE(LinesWith(" Spam: ").empty());
  // Still the value after the first message: the stopped one was not counted. It stays in the
  // spool and would be counted when it is processed again, so counting it here would count it
  // twice.
  EXPECT_EQ(Count(gateway, kCountSpam), spam + 1);
}

// Reads the queued report with an independent parser, Python's email package, to show that it is
// valid MIME and that the received message sits in it as a message/rfc822 part. A virus removes
// the attachments from the enclosed message, while a blocked subject keeps them.
TEST_F(InboundActionsTest, EncapsulationThroughTheWorkerReadByPythonEmail) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool clamd;
    bool wantAttachment; // the enclosed message keeps marker.txt
  };

  const Case cases[] = {
      {"a virus with action 1 is enclosed without attachments",
       {"InboundVirusNDRTyp=1", "ScanInboundMessages=1", "VirusScannerClamAVNative=1",
        "VirusScannerClamAVHost=127.0.0.1"},
       true,
       false},
      {"a reason with action 1 is enclosed with its attachments",
       {"InboundBlockSubject=Invoice", "InboundBlockSubjNDRTyp=1"},
       false,
       true},
  };
  ShortClamAvWaits waits;
  ClamdPeer clamd;
  // One peer serves the whole table. It is started before the rows because its port is known only
  // at run time and is added to the settings of the row that uses it.
  ASSERT_TRUE(clamd.Start(dir_)) << clamd.Error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> ini = c.ini;
    ini.emplace_back("Postmaster=pm@corp.test");
    if (c.clamd) {
      ini.push_back("VirusScannerClamAVPort=" + std::to_string(clamd.Port()));
    }
    GatewayServer& gateway = Prepare(ini);
    const SpoolMessage entry =
        Received("MSG00120", "alice@ext.test", {"bob@corp.test"}, 2, MarkedMessage());
    InboundWorker worker(&gateway, entry);
    MarkLog();
    EXPECT_EQ(worker.ProcessInboundMessage(), 1);
    if (c.clamd) {
      EXPECT_TRUE(Logged(std::string("Virus: Scanner reported virus infection for marker.txt (") +
                         kClamdMarkerName + ")"));
    }
    EXPECT_TRUE(Files("MSG-IN", ".TXT").empty());
    EXPECT_TRUE(Files("MSG-IN", ".INX").empty());
    SpoolMessage queued;
    DeliveryQueue queue;
    ASSERT_TRUE(gateway.internalQueues.GetNextQueue(0, queue));
    ASSERT_TRUE(gateway.internalQueues.GetMessageAfter(queue.key, 0, queued));
    EXPECT_EQ(RecipientText(queued.recipients), "pm@corp.test");
    // The report has a null envelope sender and priority 5, although the message came in from
    // alice with priority 2. The null sender keeps a failed delivery of the report from causing
    // another report.
    EXPECT_TRUE(queued.sender.address.IsEmpty());
    EXPECT_EQ(queued.priority, 5);
    const std::string parts = PartsOf(queued.messagePath.CStr());
    EXPECT_NE(parts.find("<postmaster@gw.example.org>"), std::string::npos) << parts;
    EXPECT_NE(parts.find("message/rfc822|"), std::string::npos) << parts;
    // The parts of the enclosed message are listed too, so marker.txt is found inside it when it
    // was kept. The outer report has no part of that name.
    EXPECT_EQ(parts.find("text/plain|marker.txt") != std::string::npos, c.wantAttachment) << parts;
    Destroy();
    std::filesystem::remove_all(Path("MSG-OUT"));
  }
}

// Asks the worker directly whether a report may be sent, without writing one. The answer depends
// on the subject, the envelope sender, the recipient's notify flag and the switch for internal
// senders.
TEST_F(InboundActionsTest, MaySendDsn) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    uint32_t recipientFlags;
    const char16_t* subject;
    bool want;
  };

  // A reply prefix counts when its colon is at most the fifth character. In "Fwd1:" it is the
  // fifth, so the prefix and the spaces behind it are skipped and the report subject is
  // recognised. In "Answer:" it is the seventh, so the subject is taken as an ordinary one and a
  // report may be sent. The report text is compared without regard to case.
  const Case cases[] = {
      {"an outside sender", {}, "alice@ext.test", 0, u"Hello", true},
      {"a report subject", {}, "alice@ext.test", 0, u"non delivery report: Hello", false},
      {"behind a four-letter prefix",
       {},
       "alice@ext.test",
       0,
       u"Fwd1:  Non delivery report: x",
       false},
      {"a colon past the fifth character is no prefix",
       {},
       "alice@ext.test",
       0,
       u"Answer: Non delivery report: x",
       true},
      {"a null sender", {}, "", 0, u"Hello", false},
      {"a recipient with NOTIFY=NEVER",
       {},
       "alice@ext.test",
       EnvelopeRecipient::NotifyNever,
       u"Hello",
       false},
      {"an internal sender", {}, "carol@corp.test", 0, u"Hello", false},
      {"an internal sender, discard switch off",
       {"InboundSMTPDiscardDSNToInternalAddress=0"},
       "carol@corp.test",
       0,
       u"Hello",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = Prepare(c.ini);
    SpoolMessage entry = Received("MSG00130", c.sender, {"bob@corp.test"});
    // Positions in the recipient array start at 1, so this is bob, the one recipient of the
    // message. The flags are set before the worker is built from the entry.
    entry.recipients.At(1)->dsnFlags = c.recipientFlags;
    InboundWorker worker(&gateway, entry);
    EXPECT_EQ(worker.MaySendDsn(c.subject), c.want);
    Destroy();
  }
}

// Adds nothing to the fixture. The suite name of its own lets a test filter pick the threaded test
// alone, for example for a run with a thread checker.
class InboundActionsConcurrency : public InboundActionsTest {};

TEST_F(InboundActionsConcurrency, FourWorkersLoseNoCount) {
  // Four workers record the results of spam messages at once; the shared counters count each.
  GatewayServer& gateway = Prepare({});
  const SpoolMessage entry = Received("MSG00110", "alice@ext.test", {"bob@corp.test"});
  // Four workers with 10000 messages each must give exactly 40000 in both sets of counters. The
  // number is high so that the threads overlap for long enough to show a lost update if an
  // increment were not atomic.
  constexpr uint32_t kPerWorker = 10000;
  const uint32_t before = Count(gateway, kCountSpam);
  const uint32_t mrtgBefore = gateway.MrtgCounters()[kCountSpam].load();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // The gateway and the entry are shared by reference and must outlive the threads, which the
    // joins below ensure. Each thread has its own worker, and each round its own state, so the
    // counters of the gateway are what the threads compete for.
    workers.emplace_back([&gateway, &entry] {
      InboundWorker worker(&gateway, entry);
      for (uint32_t i = 0; i < kPerWorker; ++i) {
        InboundMessageState state;
        state.decision.spam = true;
        state.reasons[kReasonBcc] = 1;
        InboundCheckContext context{gateway, GatewayServer::Config(), worker, entry, state};
        EXPECT_TRUE(RecordInboundResults(context));
      }
    });
  }
  // All threads are joined before the counters are read, so the totals are final. The baselines
  // taken at the start are subtracted in unsigned arithmetic.
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(Count(gateway, kCountSpam) - before, 4 * kPerWorker);
  EXPECT_EQ(gateway.MrtgCounters()[kCountSpam].load() - mrtgBefore, 4 * kPerWorker);
}

} // namespace
} // namespace brask
