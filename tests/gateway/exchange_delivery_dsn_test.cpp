// The notifications of the delivery to the internal mail server: a failed DSN for recipients
// refused for good, a relayed DSN ("2.0.2") when the server does not announce DSN and a recipient
// asked for success notices, the DSN parameters passed on to a server that announces DSN, a
// deferred recipient kept with the message's shortened expiry, the expiry that fails it with
// "repeated delivery problems" (4.0.0 without an earlier status), and the size line of a 5.3.4.
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"

namespace brask {
namespace {

namespace fs = std::filesystem;

class ExchangeDeliveryDsnTest : public ExchangeDeliveryTest {
protected:
  static EnvelopeRecipient Recipient(const char* address, uint32_t notify) {
    EnvelopeRecipient recipient(address);
    if (notify != 0) {
      recipient.SetDsnOption(notify);
    }
    return recipient;
  }

  // The text of each queued notification's message file.
  std::vector<std::string> NotificationTexts() const {
    std::vector<std::string> texts;
    for (const SpoolMessage& message : Notifications()) {
      texts.push_back(ReadWholeFile(message.messagePath.CStr()));
    }
    return texts;
  }

  // A day later (the messages' lifetime) the expiry of the first queue, without an attempt.
  void ExpireAfterADay() {
    clock_.Advance(86401);
    const ConnectionFlags flags = ExchangeConnectionFlags();
    const SmtpClientOptions options = ExchangeClientOptions();
    ExchangeDeliveryWorker worker(gateway_.get(), FirstQueueKey(), &flags, &options);
    worker.ExpireMessages();
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(ExchangeDeliveryDsnTest, RecipientsRefusedForGoodGetAFailedDsn) {
  EximServer exim("deny local_parts = r1\n  accept");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  Prepare(exim.Port(), {});
  Queue("MSG00031", {"r0@corp.test", "r1@corp.test"});
  DeliverRound();

  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00031")));
  EXPECT_TRUE(Queued().empty());
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00031.TXT")));
  const std::vector<SpoolMessage> notices = Notifications();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_STREQ(notices[0].messageId.CStr(), "MSG00031");
  ASSERT_EQ(notices[0].recipients.Count(), 1u);
  EXPECT_STREQ(notices[0].recipients.At(1)->address.CStr(), "sender@example.org");
  const std::string text = ReadWholeFile(notices[0].messagePath.CStr());
  EXPECT_TRUE(Has(text, "Action: failed")) << text;
  EXPECT_TRUE(Has(text, "r1@corp.test")) << text;
  EXPECT_FALSE(Has(text, "Final-Recipient: rfc822; r0@corp.test")) << text;
}

TEST_F(ExchangeDeliveryDsnTest, RelayedDsnOnlyWhereTheServerCannotReport) {
  struct Case {
    const char* label;
    std::string extra; // exim main settings
    bool wantRelayed;
  };

  const Case cases[] = {
      {"no DSN announced: relayed DSN for the accepted recipient", "", true},
      {"DSN announced: the server reports itself", "dsn_advertise_hosts = *\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EximServer exim("deny local_parts = r2\n  accept", c.extra);
    if (!exim.Available()) {
      BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
    }
    Prepare(exim.Port(), {});
    EnvelopeRecipient asked = Recipient("r0@corp.test", EnvelopeRecipient::NotifySuccess);
    asked.dsnText = "rfc822;user@corp.test";
    asked.dsnFlags |= EnvelopeRecipient::HasOrcpt;
    QueueWith("MSG00032", {asked, Recipient("r1@corp.test", 0),
                           Recipient("r2@corp.test", EnvelopeRecipient::NotifySuccess)});
    DeliverRound();

    EXPECT_TRUE(Queued().empty());
    const std::vector<std::string> texts = NotificationTexts();
    if (c.wantRelayed) {
      // r2 was refused and wants no failure notice: no failed DSN either.
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_TRUE(Has(texts[0], "Action: relayed")) << texts[0];
      EXPECT_TRUE(Has(texts[0], "Status: 2.0.2")) << texts[0];
      EXPECT_TRUE(Has(texts[0], "r0@corp.test")) << texts[0];
      EXPECT_FALSE(Has(texts[0], "r2@corp.test")) << texts[0];
      EXPECT_FALSE(Has(texts[0], "r1@corp.test")) << texts[0];
    } else {
      EXPECT_TRUE(texts.empty());
      bool passedOn = false;
      for (const std::string& command : exim.LoggedCommands()) {
        passedOn =
            passedOn || (Has(command, "RCPT TO:<r0@corp.test>") && Has(command, "NOTIFY=SUCCESS") &&
                         Has(command, "ORCPT=rfc822;user@corp.test"));
      }
      EXPECT_TRUE(passedOn) << exim.MainLog();
    }
  }
}

// One recipient accepted, one deferred: the message keeps only the deferred one, its expiry
// becomes one hour after its queue time, and the first round after that fails it. (A deferral of
// every recipient fails the whole message, which "OutboundExch4xxIsPermanentError" returns at
// once; see WholeMessageFailuresFollowTheSwitches.)
TEST_F(ExchangeDeliveryDsnTest, DeferredRecipientStaysUntilTheShortenedExpiry) {
  EximServer exim("defer local_parts = r1\n  accept");
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  // With "OutboundExch4xxIsPermanentError" on, the second round's refusal of the one recipient
  // left would already fail the whole message; off, the expiry decides.
  Prepare(exim.Port(), {"ExchOutboundTempExpire=3600", "OutboundExch4xxIsPermanentError=0"});
  const SpoolMessage queued = Queue("MSG00033", {"r0@corp.test", "r1@corp.test"});
  DeliverRound();

  EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00033")));
  std::vector<SpoolMessage> left = Queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].lastStatus, kStatusTemporaryProblem);
  EXPECT_EQ(left[0].attempts, 1u);
  EXPECT_EQ(left[0].expiry, queued.queueTime + 3600);
  EXPECT_EQ(left[0].nextTry, Now() + 300);
  ASSERT_EQ(left[0].recipients.Count(), 1u);
  EXPECT_STREQ(left[0].recipients.At(1)->address.CStr(), "r1@corp.test");
  SpoolMessage stored; // the control file lists only the deferred recipient too
  stored.controlPath = left[0].controlPath;
  ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionOutgoing));
  EXPECT_EQ(stored.recipients.Count(), 1u);
  EXPECT_TRUE(Notifications().empty());

  clock_.Advance(3601);
  DeliverRound();
  EXPECT_TRUE(Queued().empty());
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00033.TXT")));
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(Has(texts[0], "repeated delivery problems")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "r1@corp.test")) << texts[0];
  EXPECT_FALSE(Has(texts[0], "Final-Recipient: rfc822; r0@corp.test")) << texts[0];
}

TEST_F(ExchangeDeliveryDsnTest, ExpiryWithoutAnAttemptReportsFourZeroZero) {
  Prepare(FreeLoopbackTcpPort(), {});
  Queue("MSG00034", {"r0@corp.test"});
  ExpireAfterADay();

  EXPECT_TRUE(Queued().empty());
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(Has(texts[0], "repeated delivery problems")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "Status: 4.0.0")) << texts[0];
}

// A recipient that has the message and is owed its relayed success notice, as a control file
// records it after a notice that could not be written.
EnvelopeRecipient OwedRecipient() {
  EnvelopeRecipient owed("r0@corp.test");
  owed.SetDsnOption(EnvelopeRecipient::NotifySuccess);
  owed.successNoticeOwed = true;
  owed.relayedTo = "inside.corp.test";
  return owed;
}

// The round writes the notice before it connects (no server listens here), naming the host that
// took the message, and the message leaves the spool.
TEST_F(ExchangeDeliveryDsnTest, OwedSuccessNoticeIsWrittenBeforeConnecting) {
  Prepare(FreeLoopbackTcpPort(), {});
  QueueWith("MSG00036", {OwedRecipient()});
  DeliverRound();
  EXPECT_TRUE(Queued().empty());
  EXPECT_FALSE(fs::exists(Path("MSG-OUT/MSG00036.TXT")));
  EXPECT_TRUE(LinesWith("Connecting").empty()) << "connected for a notice only";
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(Has(texts[0], "Action: relayed")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "Final-Recipient: rfc822; r0@corp.test")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "inside.corp.test")) << texts[0];
}

// At the expiry the owed recipient gets its notice and only the undelivered one the failure
// report.
TEST_F(ExchangeDeliveryDsnTest, ExpiryGivesTheOwedNoticeAndFailsOnlyTheUndelivered) {
  Prepare(FreeLoopbackTcpPort(), {});
  QueueWith("MSG00037", {OwedRecipient(), Recipient("r1@corp.test", 0)});
  ExpireAfterADay();
  EXPECT_TRUE(Queued().empty());
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 2u);
  std::string relayed;
  std::string failed;
  for (const std::string& text : texts) {
    (Has(text, "Action: relayed") ? relayed : failed) = text;
  }
  EXPECT_TRUE(Has(relayed, "Final-Recipient: rfc822; r0@corp.test")) << relayed;
  EXPECT_FALSE(Has(relayed, "Final-Recipient: rfc822; r1@corp.test")) << relayed;
  EXPECT_TRUE(Has(failed, "Final-Recipient: rfc822; r1@corp.test")) << failed;
  EXPECT_FALSE(Has(failed, "Final-Recipient: rfc822; r0@corp.test")) << failed;
}

TEST_F(ExchangeDeliveryDsnTest, SizeRefusalCarriesTheMessageSizeLine) {
  ScriptServer server(R"({"replies":{"EHLO":["250-ok\r\n250 ENHANCEDSTATUSCODES"],)"
                      R"("DATA-END":["552 5.3.4 message too big"]}})");
  Prepare(server.Port(), {});
  Queue("MSG00035", {"r0@corp.test"});
  DeliverRound();
  EXPECT_TRUE(Queued().empty());
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(Has(texts[0], "Message size is ")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "5.3.4")) << texts[0];
}

// A refusal after the data from a server that does not announce ENHANCEDSTATUSCODES: a code in
// the reply is the report's status and subject, refused for good at once or after the retries
// (through the queue's last status and its control file up to the expiry's report); a reply
// without a code gets the status of its reply code.
TEST_F(ExchangeDeliveryDsnTest, ReportCarriesTheServersOwnStatusCode) {
  struct Case {
    const char* label;
    const char* reply;
    bool retried; // "OutboundExchHonorPermanentError" off: the refusal waits for the expiry
    const char* wantStatus;
    const char16_t* wantSubject;
  };

  const Case cases[] = {
      {"554 5.0.0 refused for good", "554 5.0.0 rejected", false, "5.0.0",
       u"Non delivery report: 5.0.0 (Other undefined Status)"},
      {"554 5.0.0 after the retries", "554 5.0.0 rejected", true, "5.0.0",
       u"Non delivery report: 5.0.0 (Other undefined Status)"},
      {"a two-digit detail stays whole", "550 5.7.13 account disabled", true, "5.7.13",
       u"Non delivery report: 5.7.13 (User account disabled)"},
      {"554 without a code", "554 rejected", false, "5.2.1",
       u"Non delivery report: 5.2.1 (Mailbox exists but is disabled)"},
  };
  int number = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptServer server(std::string(R"({"replies":{"EHLO":["250 ok"],"DATA-END":[")") + c.reply +
                        R"("]}})");
    Prepare(server.Port(), {c.retried ? "OutboundExchHonorPermanentError=0"
                                      : "OutboundExchHonorPermanentError=1"});
    const std::string name = "MSG000" + std::to_string(number++);
    Queue(name, {"r0@corp.test"});
    DeliverRound();
    if (c.retried) {
      const std::vector<SpoolMessage> left = Queued();
      ASSERT_EQ(left.size(), 1u);
      EXPECT_STREQ(left[0].lastError.CStr(), c.wantStatus);
      gateway_->internalQueues.WriteDirtyControlFiles(); // as when nothing is due
      SpoolMessage stored;
      stored.controlPath = left[0].controlPath;
      ASSERT_TRUE(stored.ReadControlFile(kSpoolDirectionOutgoing));
      EXPECT_STREQ(stored.lastError.CStr(), c.wantStatus);
      EXPECT_TRUE(Notifications().empty());
      clock_.Advance(86401);
      DeliverRound();
    }
    EXPECT_TRUE(Queued().empty());
    const std::vector<SpoolMessage> notices = Notifications();
    ASSERT_EQ(notices.size(), 1u);
    const std::string text = ReadWholeFile(notices[0].messagePath.CStr());
    EXPECT_TRUE(Has(text, std::string("Status: ") + c.wantStatus + "\r\n")) << text;
    EXPECT_TRUE(Has(text, c.reply)) << text; // the transcript
    MimeParser parser(true);
    MailMessage report; // the subject as a reader sees it (a long one is encoded, RFC 2047)
    ASSERT_EQ(ParseMessageFile(parser, notices[0].messagePath, report, nullptr, true, nullptr), 0);
    EXPECT_EQ(std::u16string(report.subject.Data(), static_cast<size_t>(report.subject.Length())),
              c.wantSubject);
  }
}

} // namespace
} // namespace brask
