// Report mails of the gateway laid out like a notification: the forward report that wraps a
// filtered message (queued by the pipeline that asked for it) and the mail-loop information to
// the administrators; and the queueing step every generated mail ends with.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/dsn_report.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/mime_writer.h"
#include "mailformat/spool_folders.h"

namespace brask {

namespace {

#include "delivery/notification_rows.inc"

constexpr int kOutboundDirection = 2;
constexpr int32_t kLoopInfoPriority = 5;
// The error code whose text is the reason of a forward report without a well-formed status.
constexpr int32_t kForwardReportErrorCode = 2;

SharedString Prefix(int threadNumber) {
  return ThreadNumberText(static_cast<uint32_t>(threadNumber));
}

// "From:" TAB sender, "To:" TAB recipient, an empty line, then per recorded message its time
// (YYYY-MM-DD HH:MM:SS), a blank and its subject.
WideStringArray LoopInfoLines(const SharedString& sender, const SharedString& recipient,
                              const IntArray& times, const WideStringArray& subjects) {
  WideStringArray lines;
  lines.Append(AnsiToWide(GetLocalizedText(kRowLoopInfoFrom) + "\t" + sender));
  lines.Append(AnsiToWide(GetLocalizedText(kRowLoopInfoTo) + "\t" + recipient));
  lines.Append(WideString());
  for (uint32_t position = 1; position <= times.Count(); ++position) {
    const DateTime when =
        DateTime::FromStampSeconds(static_cast<StampSeconds>(*times.At(position)));
    WideString line =
        AnsiToWide(FormatCalendarDate(when.date, 2) + " " + FormatTimeOfDay(when.time, 2) + " ");
    WideString subject;
    (void)subjects.GetAt(position, subject);
    line += subject;
    lines.Append(line);
  }
  return lines;
}

} // namespace

bool GatewayServer::SendForwardReport(int threadNumber, const RecipientArray& reportRecipients,
                                      const SharedString& status, const WideStringArray& info,
                                      const RecipientArray& messageRecipients,
                                      const SharedString& messagePath, SharedString& pathOut,
                                      DsnOptions& options) {
  if (BuildForwardReport(EnvelopeRecipient(generatedMailSender), reportRecipients,
                         kForwardReportErrorCode, status, info, messageRecipients, messagePath,
                         versionText, GetMachineName(), pathOut, options)) {
    return true;
  }
  LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowFailedToSendDsn));
  return false;
}

bool GatewayServer::SendLoopInfoMail(int& threadNumber, const SharedString& sender,
                                     const SharedString& recipient, const IntArray& times,
                                     const WideStringArray& subjects) {
  const ConfigStore& config = Config();
  RecipientArray recipients;
  MergeListOrFallback(config.GetTextListByName(keyname::MsgLoopInfoTo),
                      config.GetTextById(keyid::Postmaster), recipients);
  if (recipients.IsEmpty()) {
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowLoopInfoNoRecipient));
    return false;
  }
  LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowLoopInfoSending) +
                  FirstRecipientAddress(recipients));
  SharedString path;
  DsnOptions options = 0;
  if (!BuildLoopInfoReport(EnvelopeRecipient(generatedMailSender), recipients,
                           LoopInfoLines(sender, recipient, times, subjects), versionText,
                           GetMachineName(), path, options)) {
    LogLineWithTime(Prefix(threadNumber) + GetLocalizedText(kRowFailedToSendDsn));
    return false;
  }
  SpoolMessage message;
  const bool written = PrepareGeneratedMessage(recipients, path, GetQueueExpiry(recipients, false),
                                               kLoopInfoPriority, message);
  QueueForDelivery(message, written);
  return true;
}

bool GatewayServer::WriteGeneratedMail(const MailMessage& message, SharedString& pathOut) {
  MimeWriter writer;
  const uint64_t options = 0;
  if (WriteMessageFile(writer, message, versionText, GetMachineName(), pathOut,
                       SpoolFolderName(kOutboundDirection), &options) == 0) {
    return true;
  }
  if (!pathOut.IsBlank()) {
    (void)DeleteFileAt(pathOut); // a file left by a failed signing step is not sent
  }
  pathOut = SharedString();
  return false;
}

void GatewayServer::QueueGeneratedMessage(SpoolMessage& message) {
  // Written once here; when that fails, queueing writes it again.
  QueueForDelivery(message, message.WriteControlFile(kOutboundDirection));
}

} // namespace brask
