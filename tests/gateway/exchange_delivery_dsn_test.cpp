// The notifications of the delivery to the internal mail server: a failed DSN for recipients
// refused for good, a relayed DSN ("2.0.2") when the server does not announce DSN and a recipient
// asked for success notices, the DSN parameters passed on to a server that announces DSN, a
// deferred recipient kept with the message's shortened expiry, the expiry that fails it with
// "repeated delivery problems" (4.0.0 without an earlier status), and the size line of a 5.3.4.
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange_delivery_fixture.h"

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

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(ExchangeDeliveryDsnTest, RecipientsRefusedForGoodGetAFailedDsn) {
  EximServer exim("deny local_parts = r1\n  accept");
  if (!exim.Available()) {
    GTEST_SKIP() << "exim4 needs root and its own configuration";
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
  EXPECT_FALSE(Has(text, "Final-Recipient: rfc822;r0@corp.test")) << text;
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
      GTEST_SKIP() << "exim4 needs root and its own configuration";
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
    GTEST_SKIP() << "exim4 needs root and its own configuration";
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
  EXPECT_FALSE(Has(texts[0], "Final-Recipient: rfc822;r0@corp.test")) << texts[0];
}

TEST_F(ExchangeDeliveryDsnTest, ExpiryWithoutAnAttemptReportsFourZeroZero) {
  Prepare(FreeLoopbackTcpPort(), {});
  Queue("MSG00034", {"r0@corp.test"});
  clock_.Advance(86401);
  const ConnectionFlags flags = ExchangeConnectionFlags();
  const SmtpClientOptions options = ExchangeClientOptions();
  ExchangeDeliveryWorker worker(gateway_.get(), FirstQueueKey(), &flags, &options);
  worker.ExpireMessages();

  EXPECT_TRUE(Queued().empty());
  const std::vector<std::string> texts = NotificationTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(Has(texts[0], "repeated delivery problems")) << texts[0];
  EXPECT_TRUE(Has(texts[0], "Status: 4.0.0")) << texts[0];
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

} // namespace
} // namespace brask
