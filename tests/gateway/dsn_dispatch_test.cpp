// Delivery status notifications sent by the gateway: when none may be sent (and the line that
// says so), the blind copies and their filters, the completed status of an expired message, the
// return option, the groupware rule, the alias entries with "DSNHonorForward", the per-user From,
// and the queued notification (priority 5, notification flag, the failed message's id, null
// sender) with its history copy and statistics row.
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notification_fixture.h"

namespace brask {
namespace {

using R = EnvelopeRecipient;

// The default message that PrepareWith stores. It has one plain part and no "X-MIMETrack" field,
// so tests using it stay outside the groupware rule.
constexpr const char* kFailedMessage = "From: Jane Doe <jane@example.org>\r\n"
                                       "To: bob@example.com\r\n"
                                       "Subject: Quarterly report\r\n"
                                       "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n"
                                       "\r\n"
                                       "Hello Bob\r\n";

// A message from a groupware server that marks its mail with "X-MIMETrack", with an attachment.
constexpr const char* kTrackedMessage =
    "From: jane@example.org\r\n"
    "To: bob@example.com\r\n"
    "Subject: With attachment\r\n"
    "Date: Mon, 2 Mar 2026 08:00:00 +0100\r\n"
    "X-MIMETrack: Serialize by Router on hub/Example(Release 9)\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nSee attachment\r\n"
    "--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";

// PrepareWith has to run before Fail or Relay: both work on the gateway it returns and name the
// spool file it writes, MSG-IN/MSGFAIL1.TXT. The results are then read from the gateway's queues,
// the files on disk and the log lines.
class DsnDispatchTest : public NotificationTest {
protected:
  GatewayServer& PrepareWith(const std::vector<std::string>& ini,
                             const char* message = kFailedMessage) {
    GatewayServer& gateway = Prepare(ini);
    Put("MSG-IN/MSGFAIL1.TXT", message);
    return gateway;
  }

  // Builds the affected recipients from address and flag pairs. A flag value of 0 stands for a
  // recipient that gave no NOTIFY option, for which a failure is still reported.
  static RecipientArray Recipients(const std::vector<std::pair<const char*, uint32_t>>& list) {
    RecipientArray recipients;
    for (const auto& [address, flags] : list) {
      R recipient(address);
      recipient.dsnFlags = flags;
      recipients.Append(recipient);
    }
    return recipients;
  }

  // A failure notification for the failed message with the usual caller's values.
  void Fail(GatewayServer& gateway, const R& sender, const RecipientArray& recipients,
            const char* status, DsnOptions options = 0, int32_t logFlag = 1,
            int32_t errorCode = kStatusPermanentProblem) {
    // The transcript is the same whatever status a test passes, so a status found in the
    // notification's subject or status field has to come from the status argument or its
    // completion.
    StringArray transcript;
    transcript.Append("550 5.1.1 bob@example.com unknown");
    DateTime arrival;
    // The arrival lies twelve days after the failed message's own Date field, so the
    // "Arrival-Date" checked in QueuedNotification cannot have been taken from the message header.
    arrival.date = CalendarDate::Of(2026, 3, 14);
    arrival.time = TimeOfDay::Of(11, 59, 0);
    // The 7 shows up as the "0007:" prefix of the log lines. "client.example.org" becomes
    // Received-From-MTA, "mx.example.com" becomes Remote-MTA, and "TX42" becomes both the queued
    // message's id and the last column of the statistics row.
    gateway.SendFailedDsn(7, sender, errorCode, status, transcript, WideStringArray(), recipients,
                          SPath("MSG-IN/MSGFAIL1.TXT"), "client.example.org", arrival,
                          "mx.example.com", "TX42", logFlag, options);
  }

  // The relayed counterpart of Fail, with the status fixed at "2.0.2". It passes an empty
  // DateTime, so tests that look at the arrival date have to go through Fail.
  void Relay(GatewayServer& gateway, const R& sender, const RecipientArray& recipients) {
    gateway.SendRelayedDsn(7, sender, "2.0.2", recipients, SPath("MSG-IN/MSGFAIL1.TXT"),
                           "client.example.org", DateTime(), "mx.example.com", "TX42", 0);
  }

  // The envelope recipients of every queued copy of the notification, sorted (the queues split
  // a notification by destination).
  static std::vector<std::string> QueuedRecipients(GatewayServer& gateway) {
    // A vector and not a set, so an address queued twice stays in the result twice and makes the
    // comparison with the expected list fail.
    std::vector<std::string> all;
    for (const SpoolMessage& message : Queued(gateway)) {
      for (const std::string& address : Addresses(message.recipients)) {
        all.push_back(address);
      }
    }
    // Expected lists therefore have to be written in alphabetical order, for example first@,
    // jane@, second@.
    std::sort(all.begin(), all.end());
    return all;
  }

  // The one queued notification.
  SpoolMessage OnlyQueued(GatewayServer& gateway) {
    const std::vector<SpoolMessage> queued = Queued(gateway);
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    // With nothing queued the caller gets an empty SpoolMessage and its own checks fail, instead
    // of the code indexing an empty vector.
    EXPECT_EQ(queued.size(), 1U);
    return queued.empty() ? SpoolMessage() : queued[0];
  }
};

// Each refusal has to show in three places: the exact log line, no queued message, and no file in
// MSG-OUT. The type named in the line follows the call, "failed" or "relayed".
TEST_F(DsnDispatchTest, RefusedNotifications) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* sender;
    uint32_t senderFlags;
    uint32_t recipientFlags;
    bool relayed;
    const char* wantLine;
  };

  // The refusal caused by the recipients' NOTIFY flags. It names the sender, who could have
  // received a notification.
  const char* notPermitted =
      "0007: No DSN (type failed) will be sent to jane@example.org because sending a DSN is not "
      "permitted";
  // The refusal caused by the sender's address, either null or excluded by "NDRExcludeToAddress".
  // This wording names no address.
  const char* invalid = "0007: No DSN (type failed) will be sent because the address is not valid "
                        "for accepting a DSN";
  // Apart from the condition under test, a case leaves nothing else that would refuse the
  // notification. The last one, for instance, asks for SUCCESS, so only the null reverse path can
  // be the reason.
  const Case cases[] = {
      {"only SUCCESS,DELAY asked",
       {},
       "jane@example.org",
       0,
       R::NotifySuccess | R::NotifyDelay,
       false,
       notPermitted},
      {"NOTIFY=NEVER", {}, "jane@example.org", 0, R::NotifyNever, false, notPermitted},
      {"null reverse path", {}, "", 0, 0, false, invalid},
      {"excluded sender",
       {"NDRExcludeToAddress=*@example.org"},
       "jane@example.org",
       0,
       0,
       false,
       invalid},
      {"relayed without SUCCESS",
       {},
       "jane@example.org",
       0,
       R::NotifyFailure,
       true,
       "0007: No DSN (type relayed) will be sent to jane@example.org because sending a DSN is not "
       "permitted"},
      {"relayed to the null reverse path",
       {},
       "",
       0,
       R::NotifySuccess,
       true,
       "0007: No DSN (type relayed) will be sent because the address is not valid for accepting a "
       "DSN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareWith(c.ini);
    // Two neighbouring cases expect the same line, so a line left from the case before would let
    // the next one pass without having logged anything.
    sink_.Clear();
    R sender(c.sender);
    sender.dsnFlags = c.senderFlags;
    const RecipientArray recipients = Recipients({{"bob@example.com", c.recipientFlags}});
    if (c.relayed) {
      Relay(gateway, sender, recipients);
    } else {
      Fail(gateway, sender, recipients, "5.1.1");
    }
    EXPECT_TRUE(Logged(c.wantLine)) << c.wantLine;
    EXPECT_TRUE(Queued(gateway).empty());
    // Checked besides the queue, because a message file written before the refusal would stay in
    // the spool without a queue entry.
    EXPECT_TRUE(FilesIn("MSG-OUT").empty());
  }
}

// "NDRExcludeToAddress" holds back failure notifications only. The same kind of exclusion refuses
// a failed DSN in RefusedNotifications, while a relayed one still goes out here.
TEST_F(DsnDispatchTest, ExcludedSenderStillGetsRelayedNotices) {
  GatewayServer& gateway = PrepareWith({"NDRExcludeToAddress=jane@example.org"});
  Relay(gateway, R("jane@example.org"), Recipients({{"bob@example.com", R::NotifySuccess}}));
  const SpoolMessage queued = OnlyQueued(gateway);
  EXPECT_EQ(Addresses(queued.recipients), std::vector<std::string>({"jane@example.org"}));
  EXPECT_TRUE(queued.sender.address.IsEmpty());
  EXPECT_TRUE(
      Logged("0007: Sending DSN (type relayed) 2.0.2 (Message relayed) to jane@example.org"));
  // The whole structure is compared, not a part of it, so an additional header field or body part
  // also fails the test.
  EXPECT_EQ(ReadBack(queued.messagePath),
            "From: System Administrator|postmaster@gw.example.org\n"
            "To: |jane@example.org\n"
            "Subject: Relay report: 2.0.2 (Message relayed)\n"
            "multipart/report\n  text/plain|-|*\n"
            "  message/xdelivery-status|delivery-status.txt|-\n"
            "  text/plain|message-header.txt|*\n  message/rfc822|-|-\n");
}

TEST_F(DsnDispatchTest, CopiesAndBlindCopies) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* status;
    std::vector<std::string> wantEnvelope;
    const char* wantCc;
  };

  // The filter address is written in capitals while the BCC entry is in lower case, so the first
  // case passes only if the two are compared without regard to case.
  const std::vector<std::string> filtered = {
      "BCCForNDR=first@audit.example", "BCCForNDR=second@audit.example", "BCCForNDRFilter=1",
      "BCCForNDRFilterAdr=SECOND@audit.example", "BCCForNDRFilterESC=5.9.8"};
  // The same settings plus an excluded status. With 5.1.1 the filter alone would let both blind
  // copies through, so their absence comes from the exclusion.
  std::vector<std::string> excluded = filtered;
  excluded.emplace_back("BCCForNDRExclESC=5.1.1");
  const Case cases[] = {
      {"filtered status: the filter address gets no copy",
       filtered,
       "5.9.8",
       {"first@audit.example", "jane@example.org"},
       ""},
      {"other status: both",
       filtered,
       "5.1.1",
       {"first@audit.example", "jane@example.org", "second@audit.example"},
       ""},
      {"excluded status: none at all", excluded, "5.1.1", {"jane@example.org"}, ""},
      {"filter off: every entry",
       {"BCCForNDR=first@audit.example", "BCCForNDRFilterESC=5.9.8"},
       "5.9.8",
       {"first@audit.example", "jane@example.org"},
       ""},
      {"Cc recipients are named and envelope recipients",
       {"CCForNDR=help@corp.example", "CCForNDR=HELP@corp.example", "CCForNDR=broken"},
       "5.1.1",
       {"help@corp.example", "jane@example.org"},
       "Cc: |help@corp.example\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareWith(c.ini);
    Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), c.status);
    EXPECT_EQ(QueuedRecipients(gateway), c.wantEnvelope);
    // The notification may be queued in several copies, one per destination, so OnlyQueued does
    // not fit here. With an empty queue at() throws, which ends the test as a failure.
    const SpoolMessage queued = Queued(gateway).at(0);
    const std::string fields = ReadBack(queued.messagePath);
    // Only the fields before the subject are compared, since the subject changes with the status.
    // An empty wantCc also proves that no Cc line is there.
    EXPECT_EQ(fields.substr(0, fields.find("Subject:")),
              std::string("From: System Administrator|postmaster@gw.example.org\n"
                          "To: |jane@example.org\n") +
                  c.wantCc);
    // Searches the raw file, as ReadBack shows only selected fields and could hide an address
    // written into another one.
    EXPECT_EQ(ReadFile(queued.messagePath.CStr()).find("@audit.example"), std::string::npos)
        << "a blind copy is named in no header field";
  }
}

// The caller gives no status, so the gateway has to complete one. The option kDsnRepeatedProblem
// makes it 4.0.0, and without the option it is 5.0.0.
TEST_F(DsnDispatchTest, CompletedStatusOfAnExpiredMessage) {
  struct Case {
    const char* label;
    DsnOptions options;
    const char* wantStatus;
  };

  const Case cases[] = {
      {"expired: temporary", kDsnRepeatedProblem, "4.0.0"},
      {"refused: permanent", 0, "5.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareWith({});
    sink_.Clear();
    // The empty status and the error code 0 leave the option as the only difference between the
    // two cases.
    Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), "", c.options, 1, 0);
    const SpoolMessage queued = OnlyQueued(gateway);
    // Taken from ErrorText and not written out, so the test follows the wording of that table.
    const std::string overview = std::string(ErrorText(0).CStr());
    EXPECT_TRUE(Logged("0007: Sending DSN (type failed) " + std::string(c.wantStatus) + " (" +
                       overview + ") to jane@example.org"));
    EXPECT_NE(ReadBack(queued.messagePath)
                  .find("Subject: Non delivery report: " + std::string(c.wantStatus) + " ("),
              std::string::npos);
    EXPECT_NE(ReadFile(queued.messagePath.CStr()).find("Status: " + std::string(c.wantStatus)),
              std::string::npos);
  }
}

// A logFlag of 0 suppresses only the "Sending DSN" line; the notification itself is still queued.
TEST_F(DsnDispatchTest, PipelineCallsWriteNoSendingLine) {
  GatewayServer& gateway = PrepareWith({});
  Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), "5.7.1", 0, 0);
  EXPECT_EQ(Queued(gateway).size(), 1U);
  EXPECT_FALSE(Logged("Sending DSN"));
}

TEST_F(DsnDispatchTest, ReturnOptionBySetting) {
  struct Case {
    const char* label;
    const char* setting;
    uint32_t senderFlags;
    DsnOptions given;
    bool wantHeadersOnly;
  };

  // With 0 the sender's RET decides, with 1 the message is returned in full, and with 2 only its
  // headers. A caller's own request for headers outranks 1, and the groupware rule keeps 2 and
  // RET=HDRS from adding the headers-only option.
  const Case cases[] = {
      {"0, RET=HDRS: headers", "DSNReturnContent=0", R::RetHeaders, 0, true},
      {"0, no RET: full", "DSNReturnContent=0", 0, 0, false},
      {"0, RET=FULL: full", "DSNReturnContent=0", R::RetFull, 0, false},
      {"1, RET=HDRS: always full", "DSNReturnContent=1", R::RetHeaders, 0, false},
      {"2, no RET: always headers", "DSNReturnContent=2", 0, 0, true},
      {"1, but the caller asked for headers", "DSNReturnContent=1", 0, kDsnReturnHeadersOnly, true},
      {"2, groupware rule: left alone", "DSNReturnContent=2", R::RetHeaders, kDsnNotesRule, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Build({c.setting});
    R sender("jane@example.org");
    sender.dsnFlags = c.senderFlags;
    const DsnOptions got = sender.ApplyReturnOption(c.given);
    EXPECT_EQ((got & kDsnReturnHeadersOnly) != 0, c.wantHeadersOnly);
    // All other option bits have to pass through unchanged, such as kDsnNotesRule in the last
    // case.
    EXPECT_EQ(got & ~kDsnReturnHeadersOnly, c.given & ~kDsnReturnHeadersOnly);
  }

  // The whole notification in the RFC 3464 form: the header block alone, or the message.
  for (const auto& [flags, want] :
       {std::pair<uint32_t, const char*>{R::RetHeaders, "text/rfc822-headers|-|*"},
        {0U, "message/rfc822|-|-"}}) {
    // Prepared without "DSNReturnContent", so this also shows that RET is followed when the
    // setting is absent.
    GatewayServer& gateway = PrepareWith({});
    SetDsnFormat(kDsnFormatReport);
    R sender("jane@example.org");
    sender.dsnFlags = flags;
    Fail(gateway, sender, Recipients({{"bob@example.com", 0}}), "5.1.1");
    EXPECT_NE(ReadBack(OnlyQueued(gateway).messagePath).find(want), std::string::npos) << want;
  }
}

TEST_F(DsnDispatchTest, GroupwareRule) {
  struct Case {
    const char* label;
    std::vector<std::string> ini;
    const char* wantSender;
    const char* wantStatusPart;
    bool wantAttachment;
  };

  // The first case has no setting at all, so the rule is on by default. Both cases use the message
  // with "X-MIMETrack"; only "DSNNotesFix" differs.
  const Case cases[] = {
      {"on: RFC 3464 form, From as sender, no attachments",
       {},
       "postmaster@gw.example.org",
       "  message/delivery-status|-|-\n",
       false},
      {"off: the configured form, null sender",
       {"DSNNotesFix=0"},
       "",
       "  message/xdelivery-status|delivery-status.txt|-\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GatewayServer& gateway = PrepareWith(c.ini, kTrackedMessage);
    Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), "5.1.1");
    const SpoolMessage queued = OnlyQueued(gateway);
    EXPECT_EQ(std::string(queued.sender.address.CStr()), c.wantSender);
    EXPECT_NE(ReadBack(queued.messagePath).find(c.wantStatusPart), std::string::npos);
    // The search text is the attachment's base64 body as it stands in kTrackedMessage, so it is
    // found only if the attachment was returned with the message.
    const bool attached =
        ReadFile(queued.messagePath.CStr()).find("JVBERi0xLjQK") != std::string::npos;
    EXPECT_EQ(attached, c.wantAttachment);
  }
}

TEST_F(DsnDispatchTest, AliasEntriesWithHonorForward) {
  for (bool honor : {true, false}) {
    SCOPED_TRACE(honor ? "DSNHonorForward on" : "off");
    GatewayServer& gateway = PrepareWith({honor ? "DSNHonorForward=1" : "DSNHonorForward=0"});
    // Needed in both passes: without the entry, the pass with the setting off would find the
    // sender's own address whether or not the setting was honoured.
    ASSERT_TRUE(gateway.aliasTable.AddAliasEntry("jane@example.org", "jane.doe@example.net", 0));
    Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), "5.1.1");
    const SpoolMessage queued = OnlyQueued(gateway);
    EXPECT_EQ(Addresses(queued.recipients),
              std::vector<std::string>({honor ? "jane.doe@example.net" : "jane@example.org"}));
    EXPECT_NE(ReadBack(queued.messagePath).find("To: |jane@example.org\n"), std::string::npos)
        << "the header keeps the sender's address";
  }
}

// Bob does not match the pattern "*@corp.example", so the bounce address can only come from eve.
// Bob's flags of 0 are what permits the notification.
TEST_F(DsnDispatchTest, PerUserNdrSenderIsTheFrom) {
  GatewayServer& gateway = PrepareWith({"InboundUserNDRFrom=*@corp.example:bounce@corp.example"});
  // The second affected recipient asked for no notice but still chooses the From address.
  Fail(gateway, R("jane@example.org"),
       Recipients({{"bob@example.com", 0}, {"eve@corp.example", R::NotifyNever}}), "5.1.1");
  EXPECT_NE(ReadBack(OnlyQueued(gateway).messagePath)
                .find("From: System Administrator|bounce@corp.example\n"),
            std::string::npos);
}

TEST_F(DsnDispatchTest, QueuedNotification) {
  std::filesystem::create_directory(dir_ / "stat"); // as the start-up validation does
  // The two lifetimes differ on purpose: an expiry 3600 seconds after the queue time proves that
  // the DSN value was used and not the normal 7200.
  GatewayServer& gateway = PrepareWith(
      {"KeepMessageFile=1", "HistPath=hist", "WriteStatisticFile=1", "StatisticPath=stat",
       "SMTPOutboundNormalExpire=7200", "SMTPOutboundDSNExpire=3600"});
  R sender("jane@example.org");
  sender.dsnText = "env-17";
  // The flag tells that dsnText holds an envelope id; on a recipient the same field carries the
  // original recipient.
  sender.dsnFlags = R::HasEnvid;
  R bob("bob@example.com");
  // Only bob gets an original recipient. Carol has none, so the report is checked both with and
  // without the "Original-Recipient" line.
  bob.SetOrcptFromXtext(TextSlice::FromCString("rfc822;bob@example.com"));
  RecipientArray recipients;
  recipients.Append(bob);
  recipients.Append(R("carol@example.com"));
  Fail(gateway, sender, recipients, "5.1.1");

  const SpoolMessage queued = OnlyQueued(gateway);
  // Only the path is taken over, so the checks below see what the control file holds on disk and
  // not the values in memory.
  SpoolMessage reread;
  reread.controlPath = queued.controlPath;
  ASSERT_TRUE(reread.ReadControlFile(kSpoolDirectionOutgoing));
  EXPECT_EQ(std::string(reread.messageId.CStr()), "TX42");
  EXPECT_EQ(reread.priority, 5);
  EXPECT_NE(reread.flags & SpoolMessage::StatusNotification, 0U);
  EXPECT_TRUE(reread.sender.address.IsEmpty());
  EXPECT_EQ(reread.expiry - reread.queueTime, 3600U) << "the notification lifetime";

  const std::string text = ReadFile(queued.messagePath.CStr());
  // The recipient entries are searched as connected blocks, which also checks the order of their
  // lines. In carol's, Remote-MTA directly follows Final-Recipient, so an Original-Recipient line
  // in between would fail the search.
  for (const char* field :
       {"Original-Envelope-Id: env-17\r\n", "Reporting-MTA: dns; gw.example.org\r\n",
        "Received-From-MTA: dns; client.example.org\r\n",
        "Arrival-Date: Sat, 14 Mar 2026 11:59:00 -0000\r\n",
        "Final-Recipient: rfc822; bob@example.com\r\nOriginal-Recipient: rfc822;bob@example.com\r\n"
        "Remote-MTA: dns; mx.example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n",
        "Final-Recipient: rfc822; carol@example.com\r\nRemote-MTA: dns; mx.example.com\r\n"}) {
    EXPECT_NE(text.find(field), std::string::npos) << field;
  }

  const std::vector<std::string> history = FilesIn("hist/HIST-OUT/2026/03/14");
  // Has to stop the test on failure, since history[0] is used below in the log and statistics
  // checks.
  ASSERT_EQ(history.size(), 1U);
  EXPECT_TRUE(Logged("0007:  Hist: "));
  EXPECT_TRUE(Logged("HIST-OUT/2026/03/14/" + history[0]));
  const std::string statistics = ReadFile("stat/SR260314.CSV");
  // One outbound row: send priority 5, the history copy's name, the reported message's id.
  EXPECT_NE(statistics.find("\"O\",\"\",\"postmaster@gw.example.org\""), std::string::npos)
      << statistics;
  EXPECT_NE(statistics.find(",3,5,"), std::string::npos) << statistics;
  EXPECT_NE(statistics.find(",\"" + history[0] + "\","), std::string::npos) << statistics;
  // The line end is part of the search, so the id has to be the last column of its row.
  EXPECT_NE(statistics.find(",\"TX42\"\r\n"), std::string::npos) << statistics;
}

// The parse fails because the file is gone. It is removed after PrepareWith, which writes it, and
// the failure has to leave a log line but neither a queue entry nor a partial file in MSG-OUT.
TEST_F(DsnDispatchTest, UnparsableMessageIsNotReported) {
  GatewayServer& gateway = PrepareWith({});
  std::filesystem::remove(Path("MSG-IN/MSGFAIL1.TXT"));
  Fail(gateway, R("jane@example.org"), Recipients({{"bob@example.com", 0}}), "5.1.1");
  EXPECT_TRUE(Logged("0007: Failed to send DSN"));
  EXPECT_TRUE(Queued(gateway).empty());
  EXPECT_TRUE(FilesIn("MSG-OUT").empty());
}

} // namespace
} // namespace brask
