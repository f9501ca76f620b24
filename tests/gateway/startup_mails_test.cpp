// Start-up mails and list confirmations: which start-up mail a pass sends (first pass, later
// passes, a start-up warning), what it carries (the collected log lines, priority 1, null sender)
// and that the log stops collecting; the twelve confirmation texts, their subjects, log lines,
// priority 3 and lifetime, and the bad-recipient form with its extra lines.
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notification_fixture.h"

namespace brask {
namespace {

// Checks the mails a gateway sends on its own account by building it from ini lines, calling one
// send method and reading the result back from the queue entry, the message file and the log.
// PrepareLog adds a collecting log to the base fixture's Prepare, since the collected lines become
// the body of a start-up mail. The order matters there: collect, write the lines, then send,
// because the send step ends the collection. The confirmation tests need no such log and call
// Prepare alone.
class StartupMailsTest : public NotificationTest {
protected:
  GatewayServer& PrepareLog(const std::vector<std::string>& ini) {
    GatewayServer& gateway = Prepare(ini);
    // No screen: the lines go to "KQ.LOG" in the program folder and into the collection.
    gateway.serverLog.Configure(false, true, nullptr, "KQ", "", 0, kTextKindWindows,
                                kLogEncodingWindows);
    gateway.serverLog.SetCollect(true);
    return gateway;
  }
};

// Prepares the gateway anew for each case. The queue must then hold one message or none, so
// Prepare has to leave no mail of the case before.
TEST_F(StartupMailsTest, MailOfEachPass) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    bool warning;
    bool firstPass;
    // What SendPassStartupMail returns: 0 for no mail, 1 for the notice, 2 for the warning mail.
    int want;
    // Left empty when no mail is due; the queue must then be empty and the subject is not looked
    // at.
    std::vector<std::string> wantRecipients;
    const char* wantSubject;
  };

  // There is no SendStartupTo here, so the notice has to go to the postmaster address.
  const std::vector<std::string> notice = {"SendStartup=1", "Postmaster=pm@corp.test"};
  // The two SendStartupWarnTo lines differ only in case, and the case that uses them expects one
  // recipient: duplicates are dropped whatever their case, and the first spelling stays.
  const std::vector<std::string> all = {
      "SendStartup=1", "SendStartupWarn=1", "SendStartupTo=ops@corp.test",
      "SendStartupWarnTo=oncall@corp.test", "SendStartupWarnTo=ONCALL@corp.test"};
  // Neither subject is contained in the other, so a search for one cannot match the other mail.
  const char* noticeSubject = "Subject: Startup - Brask v3.49 - gw.example.org\n";
  const char* warningSubject = "Subject: Startup Warning - Brask v3.49 - gw.example.org\n";
  const Case cases[] = {
      {"first pass: the notice to the postmaster",
       notice,
       false,
       true,
       1,
       {"pm@corp.test"},
       noticeSubject},
      {"a restart: nothing", notice, false, false, 0, {}, ""},
      {"a restart with SendStartupAlways",
       {"SendStartupAlways=1", "SendStartupTo=ops@corp.test"},
       false,
       false,
       1,
       {"ops@corp.test"},
       noticeSubject},
      {"a warning: only the warning mail",
       all,
       true,
       true,
       2,
       {"oncall@corp.test"},
       warningSubject},
      {"a warning without SendStartupWarn: the notice rules",
       notice,
       true,
       true,
       1,
       {"pm@corp.test"},
       noticeSubject},
      {"no switch on", {"Postmaster=pm@corp.test"}, true, true, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareLog(c.ini);
    sink_.Clear();
    gateway.startupWarning.store(c.warning ? 1 : 0);
    gateway.serverLog.WriteLine("Temp directory is: /var/tmp/", true);
    gateway.serverLog.WriteLine("Program directory is: /opt/brask/", true);
    EXPECT_EQ(gateway.SendPassStartupMail(c.firstPass), c.want);

    // The collection stopped and its lines are gone, whatever was sent.
    gateway.serverLog.WriteLine("serving", true);
    WideStringArray left;
    gateway.serverLog.TakeCollectedLines(left, false);
    EXPECT_TRUE(left.IsEmpty());

    const std::vector<SpoolMessage> queued = Queued(gateway);
    ASSERT_EQ(queued.size(), c.wantRecipients.empty() ? 0U : 1U);
    if (queued.empty()) {
      continue;
    }
    EXPECT_EQ(Addresses(queued[0].recipients), c.wantRecipients);
    // The envelope sender is empty, so a failed delivery brings no bounce back; the From field
    // checked below still names the postmaster.
    EXPECT_TRUE(queued[0].sender.address.IsEmpty());
    EXPECT_EQ(queued[0].priority, 1);
    EXPECT_FALSE(queued[0].messageId.IsBlank());
    const std::string fields = ReadBack(queued[0].messagePath);
    EXPECT_NE(fields.find(c.wantSubject), std::string::npos) << fields;
    // Taking all the text before "To:" also proves that From is the first field and that no other
    // stands between the two.
    EXPECT_EQ(fields.substr(0, fields.find("To:")), "From: |postmaster@gw.example.org\n");
    EXPECT_EQ(BodyText(queued[0].messagePath), "26-03-14 12:00:00 Temp directory is: /var/tmp/\n"
                                               "26-03-14 12:00:00 Program directory is: "
                                               "/opt/brask/\n");
    EXPECT_NE(ReadFile(queued[0].messagePath.CStr()).find("X-Priority: 1"), std::string::npos);
    // The line names the first recipient and has no thread number.
    bool logged = false;
    // The whole line is compared, so a thread prefix such as the "0005: " of the confirmations
    // would fail the check.
    for (const std::string& line : sink_.Lines()) {
      logged = logged || line == "Startup message sent to " + c.wantRecipients[0];
    }
    EXPECT_TRUE(logged);
  }
}

// Calls SendStartupMail directly, past the rules for passes. The one address has no domain, which
// leaves no recipient, and then neither a spool file nor a queue entry may remain.
TEST_F(StartupMailsTest, NoValidRecipientWritesNothing) {
  GatewayServer& gateway = PrepareLog({"SendStartup=1", "SendStartupTo=broken"});
  EXPECT_FALSE(gateway.SendStartupMail(WideStringArray()));
  EXPECT_TRUE(Logged("Startup message not sent: no valid recipient address"));
  EXPECT_TRUE(FilesIn("MSG-OUT").empty());
  EXPECT_TRUE(Queued(gateway).empty());
}

TEST_F(StartupMailsTest, ConfirmationTexts) {
  // The values index subjects and logLines below, so the order of all three must agree.
  enum List { kWhite, kBlack, kBad };

  struct Case {
    List list;
    // 1 for an addition and 0 for a deletion; outcome is 1 when the list was changed and 0 when it
    // was not.
    int kind;
    int outcome;
    // Given without the line break that the comparison adds. The bad-recipient texts for an
    // addition have one of their own, so that body ends in an empty line.
    const char* wantBody;
  };

  const Case cases[] = {
      {kWhite, 1, 1, "x@example.net was added to the White List"},
      {kWhite, 1, 0, "x@example.net wasn't added to the White List"},
      {kWhite, 0, 1, "x@example.net was deleted from the White List"},
      {kWhite, 0, 0, "x@example.net wasn't deleted from the White List"},
      {kBlack, 1, 1, "x@example.net was added to the Black List"},
      {kBlack, 1, 0, "x@example.net wasn't added to the Black List"},
      {kBlack, 0, 1, "x@example.net was deleted from the Black List"},
      {kBlack, 0, 0, "x@example.net wasn't deleted from the Black List"},
      {kBad, 1, 1, "x@example.net was added to the Bad Recipient list\n"},
      {kBad, 1, 0, "x@example.net wasn't added to the Bad Recipient list\n"},
      {kBad, 0, 1,
       "x@example.net was deleted from the Bad Recipient list\n\n"
       "2026-03-10 bad recipient x@example.net\n2026-03-11 bad recipient x@example.net"},
      {kBad, 0, 0,
       "x@example.net wasn't deleted from the Bad Recipient list\n\n"
       "2026-03-10 bad recipient x@example.net\n2026-03-11 bad recipient x@example.net"},
  };
  const char* subjects[] = {"Brask White List confirmation", "Brask Black List confirmation",
                            "Brask Bad Recipient confirmation"};
  const char* logLines[] = {"Sending White List confirmation to ",
                            "Sending Black List confirmation to ",
                            "Sending Bad Recipient confirmation to "};
  StringArray removedLines;
  removedLines.Append("2026-03-10 bad recipient x@example.net");
  removedLines.Append("2026-03-11 bad recipient x@example.net");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantBody);
    // A requester of an inbound domain still gets the Internet lifetime.
    GatewayServer& gateway =
        Prepare({"ExchInboundDomain=corp.test", "SMTPOutboundNormalExpire=4000",
                 "ExchOutboundNormalExpire=9000"});
    sink_.Clear();
    EnvelopeRecipient requester("jane@corp.test");
    requester.dsnText = "env-1";
    // Delivery-status options as a request may bring them; the recipient of the confirmation must
    // end up with flags of 0.
    requester.dsnFlags = EnvelopeRecipient::HasEnvid | EnvelopeRecipient::RetHeaders;
    int thread = 5;
    bool sent = false;
    // The outcome list takes the removed lines only for a delete.
    const StringArray extra = c.kind == 0 ? removedLines : StringArray();
    switch (c.list) {
    case kWhite:
      sent =
          gateway.SendWhiteListConfirmation(requester, "x@example.net", c.kind, c.outcome, thread);
      break;
    case kBlack:
      sent =
          gateway.SendBlackListConfirmation(requester, "x@example.net", c.kind, c.outcome, thread);
      break;
    case kBad:
      sent = gateway.SendBadRecipientConfirmation(requester, "x@example.net", c.kind, c.outcome,
                                                  thread, extra);
      break;
    }
    ASSERT_TRUE(sent);
    EXPECT_TRUE(Logged("0005: " + std::string(logLines[c.list]) + "jane@corp.test"));
    const std::vector<SpoolMessage> queued = Queued(gateway);
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(Addresses(queued[0].recipients), std::vector<std::string>({"jane@corp.test"}));
    EXPECT_EQ(queued[0].recipients.At(1)->dsnFlags, 0U) << "the request's options stay behind";
    EXPECT_TRUE(queued[0].sender.address.IsEmpty());
    EXPECT_TRUE(queued[0].messageId.IsEmpty());
    EXPECT_EQ(queued[0].priority, 3);
    // The two expiry settings differ so that the result shows its source: 4000 is the SMTP value,
    // 9000 would be the Exchange one.
    EXPECT_EQ(queued[0].expiry - queued[0].queueTime, 4000U);
    // Comparing the complete text rules out further header fields and body parts.
    EXPECT_EQ(ReadBack(queued[0].messagePath),
              "From: |postmaster@gw.example.org\nTo: |jane@corp.test\nSubject: " +
                  std::string(subjects[c.list]) + " - gw.example.org\ntext/plain|-|*\n");
    EXPECT_EQ(BodyText(queued[0].messagePath), std::string(c.wantBody) + "\n");
  }
}

TEST_F(StartupMailsTest, GermanConfirmationSubject) {
  GatewayServer& gateway = Prepare({});
  // The language is set outside the gateway, so it is put back to English once the mail is
  // written; the checks below read text already fixed in the message file.
  SetCurrentLanguage(kLanguageGerman);
  int thread = 1;
  ASSERT_TRUE(gateway.SendBlackListConfirmation(EnvelopeRecipient("jane@corp.test"),
                                                "x@example.net", 1, 1, thread));
  SetCurrentLanguage(kLanguageEnglish);
  const std::vector<SpoolMessage> queued = Queued(gateway);
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_NE(
      ReadBack(queued[0].messagePath).find("Subject: Brask Benachrichtigung - gw.example.org"),
      std::string::npos);
  EXPECT_EQ(BodyText(queued[0].messagePath),
            "x@example.net wurde zur Blacklist hinzugef\u00fcgt\n");
}

} // namespace
} // namespace brask
