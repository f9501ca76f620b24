// Delivery status notifications of the gateway (RFC 3464): whether a failure or relay
// notification may be sent at all, to whom and from whom, its delivery-status fields, and its
// queueing as an outbound message with the identifier of the message it reports on.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/dsn_message.h"
#include "delivery/dsn_report.h"
#include "delivery/recipient_merge.h"
#include "delivery/status_texts.h"
#include "foundation/charset.h"
#include "foundation/file_failure.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/mail_message.h"
#include "mailformat/rfc822_date.h"
#include "mailformat/spool_folders.h"
#include "net/host_list_match.h"

namespace brask {

namespace {

#include "delivery/notification_rows.inc"

constexpr int32_t kDsnPriority = 5;
// Set by one groupware family's servers; their mail is returned in the RFC 3464 form, without
// attachments, because those servers mishandle the other forms.
constexpr const char* kNotesTrackField = "X-MIMETrack";

SharedString Prefix(int threadNumber) {
  return ThreadNumberText(static_cast<uint32_t>(threadNumber));
}

// "No DSN ... to <TO> because sending a DSN is not permitted" with the sender's address.
void LogNotPermitted(int threadNumber, const MessageRow& row, const SharedString& address) {
  LogLineWithTime(Prefix(threadNumber) + ReplaceTag(GetLocalizedText(row), "<TO>", address));
}

// "Sending DSN (type ...) <ESC> (<OVERVIEW>) to " and the address.
SharedString SendingLine(int threadNumber, const MessageRow& row, const SharedString& status,
                         const WideString& overview, const SharedString& address) {
  return Prefix(threadNumber) +
         ReplaceTwoTags(GetLocalizedText(row), "<ESC>", status.CStr(), "<OVERVIEW>",
                        WideToAnsi(overview).CStr()) +
         address;
}

// The delivery-status lines: the per-message fields, then each report recipient's fields.
void AppendStatusLines(const SharedString& machineName, const EnvelopeRecipient& sender,
                       const SharedString& receivedFrom, const DateTime& arrival,
                       const RecipientArray& reportRecipients, const char* action,
                       const SharedString& status, const WideString& overview,
                       const SharedString& remoteHost, const StringArray& transcript,
                       WideStringArray& linesOut) {
  const bool hasEnvid = (sender.dsnFlags & EnvelopeRecipient::HasEnvid) != 0;
  const SharedString arrivalText =
      arrival.date.year == 0 ? SharedString() : FormatRfc822Date(arrival.date, arrival.time, false);
  AppendPerMessageDsnFields(linesOut, hasEnvid ? sender.dsnText : SharedString(), machineName,
                            receivedFrom, arrivalText);
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; reportRecipients.GetAt(position, recipient); ++position) {
    const bool hasOrcpt = (recipient.dsnFlags & EnvelopeRecipient::HasOrcpt) != 0;
    AppendPerRecipientDsnFields(linesOut, recipient.address,
                                hasOrcpt ? recipient.dsnText : SharedString(), action, status,
                                overview, remoteHost, transcript, SharedString(), SharedString());
  }
}

// EnvelopeRecipient::CanReceiveReport of the notification's recipient with the sender: false for
// a null reverse path or a sender carrying NOTIFY=NEVER.
bool SenderMayReceive(const EnvelopeRecipient& dsnRecipient, const EnvelopeRecipient& sender) {
  RecipientArray senderOnly;
  senderOnly.Append(sender);
  return dsnRecipient.CanReceiveReport(senderOnly);
}

// True when the failed message's header carries the groupware tracking field.
bool HasNotesTrackField(const SharedString& messagePath) {
  MailMessage header;
  return ParseHeaderBlock(messagePath, header) &&
         header.FindHeader(TextSlice::FromCString(kNotesTrackField)) != 0;
}

// The blind copies of a failure notification with the completed status: none when the status is
// a "BCCForNDRExclESC" entry; else every "BCCForNDR" address, except that with "BCCForNDRFilter"
// the entry equal to "BCCForNDRFilterAdr" is left out for the statuses of "BCCForNDRFilterESC".
void CollectBlindCopies(const ConfigStore& config, const SharedString& status,
                        RecipientArray& blindCopiesOut) {
  if (config.GetTextListByName(keyname::BCCForNDRExclESC).IndexOf(status) != 0) {
    return;
  }
  const StringArray& entries = config.GetTextListByName(keyname::BCCForNDR);
  if (config.GetIntByName(keyname::BCCForNDRFilter) == 0) {
    MergeIntoRecipients(entries, blindCopiesOut);
    return;
  }
  const SharedString& filtered = config.GetTextByName(keyname::BCCForNDRFilterAdr);
  const bool statusFiltered =
      config.GetTextListByName(keyname::BCCForNDRFilterESC).IndexOf(status) != 0;
  StringArray kept;
  SharedString entry;
  for (uint32_t position = 1; entries.GetAt(position, entry); ++position) {
    if (!statusFiltered || !TextSlice(entry).EqualsNoCase(filtered)) {
      kept.Append(entry);
    }
  }
  MergeIntoRecipients(kept, blindCopiesOut);
}

// The envelope recipients of a notification, through the alias entries with "DSNHonorForward".
RecipientArray EnvelopeRecipients(const GatewayServer& gateway, const RecipientArray& to,
                                  const RecipientArray& cc, const RecipientArray& blindCopies) {
  RecipientArray envelope;
  envelope.AppendAll(to);
  envelope.AppendAll(cc);
  envelope.AppendAll(blindCopies);
  if (GatewayServer::Config().GetIntByName(keyname::DSNHonorForward) != 0) {
    RecipientArray translated;
    if (gateway.TranslateRecipients(envelope, translated)) {
      return translated;
    }
  }
  return envelope;
}

// After a notification that could not be built: tells the caller when one of its own files could
// not be made, written or stored (the thread's file failure note names a file other than the
// reported message: a full disk, a folder that is read-only or gone, an input/output error),
// which another try gets past once the folder can be written again. A reported message that
// cannot be read, or a notification that may not be sent, stays dropped: no later try would
// change that.
void NoteUnwritten(const SharedString& messagePath, bool* unwrittenOut) {
  if (unwrittenOut == nullptr) {
    return;
  }
  const FileFailure failure = LastFileFailure();
  if (failure.kind != FileFailureKind::kNone && !failure.path.Equals(messagePath)) {
    *unwrittenOut = true;
  }
}

// Queues a written notification (or, with deferredOut, hands it to the caller): its message id
// is the reported message's, so that the log lines of both carry one identifier.
void QueueNotification(GatewayServer& gateway, int threadNumber, const SharedString& transactionId,
                       const EnvelopeRecipient& envelopeSender, const RecipientArray& envelope,
                       const SharedString& path, SpoolMessageArray* deferredOut) {
  SpoolMessage message;
  message.messageId = transactionId;
  message.SetupGenerated(envelopeSender, envelope, path, gateway.GetQueueExpiry(envelope, true),
                         kDsnPriority);
  message.flags |= SpoolMessage::StatusNotification;
  MailMessage written;
  (void)ParseHeaderBlock(path, written); // the statistics row is written with what was read
  gateway.RecordGeneratedMail(message, written, threadNumber);
  if (deferredOut != nullptr) {
    deferredOut->Append(message);
    return;
  }
  gateway.QueueGeneratedMessage(message);
}

} // namespace

void GatewayServer::SendFailedDsn(int threadNumber, const EnvelopeRecipient& sender,
                                  int32_t& errorCode, const SharedString& status,
                                  const StringArray& transcript, const WideStringArray& info,
                                  const RecipientArray& recipients, const SharedString& messagePath,
                                  const SharedString& receivedFrom, const DateTime& arrival,
                                  const SharedString& remoteHost, const SharedString& transactionId,
                                  int32_t logFlag, DsnOptions options,
                                  SpoolMessageArray* deferredOut, bool* unwrittenOut,
                                  SharedString* sendingLineOut) {
  const ConfigStore& config = Config();
  EnvelopeRecipient dsnRecipient;
  RecipientArray reportAddresses;
  RecipientArray reportRecipients;
  if (!CollectFailureReportRecipients(sender, recipients, dsnRecipient, reportAddresses,
                                      reportRecipients)) {
    LogNotPermitted(threadNumber, kRowNoFailedDsnNotPermitted, sender.address);
    return;
  }
  if (MatchesAnyPattern(config.GetTextListByName(keyname::NDRExcludeToAddress), sender.address) ||
      !SenderMayReceive(dsnRecipient, sender)) {
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowNoFailedDsnInvalidAddress));
    return;
  }
  if (config.GetIntByName(keyname::DSNNotesFix) != 0 && HasNotesTrackField(messagePath)) {
    options |= kDsnNotesRule | kDsnReturnWithoutAttachments;
  }
  options = sender.ApplyReturnOption(options);

  SharedString completed = status;
  WideString overview;
  StatusOverview(errorCode, completed, overview, options);
  const SharedString gatewayName = GetMachineName();
  WideStringArray statusLines;
  AppendStatusLines(gatewayName, sender, receivedFrom, arrival, reportRecipients, "failed",
                    completed, overview, remoteHost, transcript, statusLines);

  RecipientArray to;
  to.Append(dsnRecipient);
  RecipientArray cc;
  MergeIntoRecipients(config.GetTextListByName(keyname::CCForNDR), cc);
  RecipientArray blindCopies;
  CollectBlindCopies(config, completed, blindCopies);
  SharedString fromAddress = generatedMailSender;
  StringArray userSenders;
  if (CollectUserNdrSenders(recipients, userSenders)) {
    (void)userSenders.GetAt(1, fromAddress);
  }

  SharedString givenStatus = status;
  SharedString path;
  ForgetFileFailure();
  if (!BuildFailedReport(EnvelopeRecipient(fromAddress), to, cc, errorCode, givenStatus, transcript,
                         info, reportAddresses, messagePath, versionText, gatewayName, statusLines,
                         MimePartArray(), path, options)) {
    NoteUnwritten(messagePath, unwrittenOut);
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowFailedToSendDsn));
    return;
  }
  // Logged as sent once it is written, not for a try that could not write it.
  if (logFlag != 0) {
    const SharedString line =
        SendingLine(threadNumber, kRowSendingFailedDsn, completed, overview, dsnRecipient.address);
    if (sendingLineOut != nullptr) {
      *sendingLineOut = line;
    } else {
      LogLineWithTime(line);
    }
  }
  // RFC 3464 section 2: a notification goes out with the null reverse path, so that it never
  // causes another; the groupware form is sent from its From address, as those servers expect.
  const EnvelopeRecipient envelopeSender =
      (options & kDsnNotesRule) != 0 ? EnvelopeRecipient(fromAddress) : EnvelopeRecipient();
  QueueNotification(*this, threadNumber, transactionId, envelopeSender,
                    EnvelopeRecipients(*this, to, cc, blindCopies), path, deferredOut);
}

void GatewayServer::SendRelayedDsn(int threadNumber, const EnvelopeRecipient& sender,
                                   const SharedString& status, const RecipientArray& recipients,
                                   const SharedString& messagePath,
                                   const SharedString& receivedFrom, const DateTime& arrival,
                                   const SharedString& remoteHost,
                                   const SharedString& transactionId, DsnOptions options,
                                   SpoolMessageArray* deferredOut, bool* unwrittenOut) {
  EnvelopeRecipient dsnRecipient;
  RecipientArray reportAddresses;
  RecipientArray reportRecipients;
  if (!CollectRelayReportRecipients(sender, recipients, dsnRecipient, reportAddresses,
                                    reportRecipients)) {
    LogNotPermitted(threadNumber, kRowNoRelayedDsnNotPermitted, sender.address);
    return;
  }
  if (!SenderMayReceive(dsnRecipient, sender)) {
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowNoRelayedDsnInvalidAddress));
    return;
  }
  options = sender.ApplyReturnOption(options);
  SharedString completed = status;
  WideString overview;
  StatusOverview(0, completed, overview, options);
  const SharedString gatewayName = GetMachineName();
  WideStringArray statusLines;
  AppendStatusLines(gatewayName, sender, receivedFrom, arrival, reportRecipients, "relayed",
                    completed, overview, remoteHost, StringArray(), statusLines);

  RecipientArray to;
  to.Append(dsnRecipient);
  SharedString givenStatus = status;
  SharedString path;
  ForgetFileFailure();
  if (!BuildRelayedReport(EnvelopeRecipient(generatedMailSender), to, RecipientArray(), givenStatus,
                          reportAddresses, messagePath, versionText, gatewayName, statusLines,
                          MimePartArray(), path, options)) {
    NoteUnwritten(messagePath, unwrittenOut);
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowFailedToSendDsn));
    return;
  }
  LogLineWithTime(
      SendingLine(threadNumber, kRowSendingRelayedDsn, completed, overview, dsnRecipient.address));
  QueueNotification(*this, threadNumber, transactionId, EnvelopeRecipient(),
                    EnvelopeRecipients(*this, to, RecipientArray(), RecipientArray()), path,
                    deferredOut);
}

void GatewayServer::RecordGeneratedMail(const SpoolMessage& message, const MailMessage& record,
                                        int threadNumber) {
  const ConfigStore& config = Config();
  SharedString historyPath;
  if (config.GetIntById(keyid::KeepMessageFile) != 0 &&
      config.GetIntById(keyid::KeepMessageFileOutbound) != 0) {
    if (CopyToHistoryFolder(config.GetTextById(keyid::HistPath), "HIST-OUT", message.messagePath,
                            historyPath)) {
      LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowHistoryCopy) + historyPath);
    } else {
      historyPath = SharedString();
    }
  }
  (void)WriteMessageStatistic(true, message, record, historyPath, message.priority, WideString(),
                              WideString(), SharedString(), 0, 0, SharedString(), SharedString(),
                              SharedString());
}

} // namespace brask
