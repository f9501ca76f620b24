// The log-file mail: today's server log, zipped, mailed to an administrator on request (the
// signal file "SendLog.sig" or the signal command of an allowed peer), and the spool message of
// a generated mail.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "delivery/generated_mail.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/mail_address.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/mail_message.h"

namespace brask {

namespace {

#include "delivery/log_file_rows.inc"

// The same priority goes into the mail itself and into its spool message, so the two agree.
constexpr int32_t kLogFileMailPriority = 1;
constexpr int kOutboundDirection = 2;

// The recipients of the log-file mail (see WriteLogFileMail).
void CollectLogFileRecipients(const SharedString& address, RecipientArray& recipientsOut) {
  // A usable address given with the request is the only recipient. A blank or invalid one is not
  // an error: the configured recipients below are used instead.
  if (!address.IsBlank() && IsValidMailAddress(address)) {
    StringArray given;
    given.Append(address);
    MergeIntoRecipients(given, recipientsOut);
    return;
  }
  // The "SendLogFileTo" list and the Postmaster setting both go in here, so with no address given
  // the recipients depend on these two settings alone.
  MergeListOrFallback(GatewayServer::Config().GetTextListByName("SendLogFileTo"),
                      GatewayServer::Config().GetTextById(keyid::Postmaster), recipientsOut);
}

// The log names its file by date, so the name is worked out from the local date at the moment of
// the call. Of the two names MakeFileNames fills, only the current file is used.
SharedString CurrentLogFile(const DailyLogFile& log) {
  CalendarDate today;
  TimeOfDay now;
  (void)GetLocalDateTime(today, now);
  SharedString dayFile;
  SharedString currentFile;
  log.MakeFileNames(today, dayFile, currentFile);
  return currentFile;
}

} // namespace

// Builds the mail file and hands back its recipients and path; queueing is left to
// SendLogFileMail. False means there is nothing to queue: either nobody could be found to receive
// the mail or the file was not written.
bool GatewayServer::WriteLogFileMail(int& threadNumber, const SharedString& address,
                                     RecipientArray& recipientsOut, SharedString& pathOut) {
  // Cleared first, so a caller never sees an old path when this returns early.
  pathOut = SharedString();
  const SharedString prefix = ThreadNumberText(static_cast<uint32_t>(threadNumber));
  CollectLogFileRecipients(address, recipientsOut);
  if (recipientsOut.IsEmpty()) {
    LogLineWithTime(prefix + GetLocalizedText(kRowLogFileNoRecipient));
    return false;
  }
  const SharedString firstAddress = FirstRecipientAddress(recipientsOut);
  LogLineWithTime(prefix + GetLocalizedText(kRowSendingLogFile) + firstAddress);

  SharedString archivePath;
  const bool zipped = ZipLogFile(CurrentLogFile(serverLog), archivePath);
  WideStringArray body;
  // A failed zip does not stop the mail. The failure text becomes the body and the unzipped log is
  // attached further down.
  if (!zipped) {
    const SharedString failure = GetLocalizedText(kRowLogFileZipFailed);
    LogLineWithTime(prefix + failure);
    body.Append(AnsiToWide(failure));
  }
  const SharedString gatewayName = GetMachineName();
  const WideString subject = AnsiToWide(GetLocalizedText(kRowLogFileSubject) + " - " + gatewayName);

  MailMessage message;
  message.FillGenerated(generatedMailSender, RecipientAddresses(recipientsOut), StringArray(),
                        subject, body, StringArray());
  message.priority = kLogFileMailPriority;
  if (zipped) {
    message.parts.Append(MimePartInfo::FromNameAndPath(WideString(u"kq.zip"), archivePath));
  } else {
    message.parts.Append(
        MimePartInfo::FromNameAndPath(WideString(u"kq.log"), CurrentLogFile(serverLog)));
  }
  const bool written = WriteGeneratedMail(message, pathOut);
  // The attachment was built from the archive's path, so the archive is removed only after
  // WriteGeneratedMail has returned, and then whether or not the write succeeded.
  if (zipped) {
    (void)DeleteFileAt(archivePath);
  }
  if (!written) {
    return false;
  }
  return true;
}

SharedString GatewayServer::NextGeneratedMessageId() {
  // fetch_add returns the value before the addition, so adding 1 gives the number this call has
  // reserved. Two threads calling at once get different numbers.
  const uint64_t value = generatedNameCounter.fetch_add(1) + 1;
  // Kept in the counters file before it is used, once the run keeps it there: no later start
  // gives this id again (config/counter_floors.h).
  if (AppContext* context = GetAppContext(); context != nullptr) {
    context->Floors().Cover(CounterFloors::kGeneratedIds, value);
  }
  SharedString id;
  // Base 36 keeps the id short: the number 36 is written as "10".
  id.AppendUInt64(value, 36);
  return id;
}

void GatewayServer::ContinueGeneratedIds(const CounterFloors& floors) {
  const uint64_t floor = floors.Floor(CounterFloors::kGeneratedIds);
  // The next id is the counter plus one, so the counter is set to one below the floor: with a
  // floor of 500 it becomes 499 and the next id is made from 500. A counter already at or past
  // that point is never moved back. The test for zero comes first because 0 - 1 would wrap to the
  // largest value.
  if (floor > 0 && generatedNameCounter.load() < floor - 1) {
    generatedNameCounter.store(floor - 1);
  }
}

bool GatewayServer::PrepareGeneratedMessage(const RecipientArray& recipients,
                                            const SharedString& path, uint32_t lifetimeSeconds,
                                            int32_t priority, SpoolMessage& messageOut) {
  // The id must be set before WriteControlFile, so that the control file is written for a message
  // that already has its identity, recipients and path.
  messageOut.messageId = NextGeneratedMessageId();
  messageOut.SetupGenerated(EnvelopeRecipient(), recipients, path, lifetimeSeconds, priority);
  return messageOut.WriteControlFile(kOutboundDirection);
}

bool GatewayServer::SendLogFileMail(int& threadNumber, const SharedString& address) {
  RecipientArray recipients;
  SharedString path;
  // Nothing has been queued at this point, so a failure needs no clean-up here.
  if (!WriteLogFileMail(threadNumber, address, recipients, path)) {
    return false;
  }
  SpoolMessage message;
  // A control file that could not be written here is written again when the message is queued.
  const bool written = PrepareGeneratedMessage(recipients, path, GetQueueExpiry(recipients, false),
                                               kLogFileMailPriority, message);
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) +
                  GetLocalizedText(kRowLogFileSent) + FirstRecipientAddress(recipients));
  // The outcome of the control file write travels with the message, and the result is true even
  // when that write failed.
  QueueForDelivery(message, written);
  return true;
}

} // namespace brask
