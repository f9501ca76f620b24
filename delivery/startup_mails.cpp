// Plain mails the gateway writes itself: the start-up notice and warning with the lines logged
// while a pass of the run loop started, and the confirmations of add and delete requests that
// internal users send by mail to the feed addresses of the white list, the black list and the
// bad-recipient list.
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/recipient_merge.h"
#include "foundation/charset.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "mailformat/mail_message.h"

namespace brask {

namespace {

#include "delivery/notification_rows.inc"

// Goes both into the mail itself and into its spool entry, so the two must be given the same
// value.
constexpr int32_t kStartupPriority = 1;
// Goes only into the spool entry: SendConfirmation leaves message.priority as FillGenerated set
// it.
constexpr int32_t kConfirmationPriority = 3;
// The only request kind that is compared. Every other value of kind counts as a delete request, so
// a new kind would be answered with the delete texts.
constexpr int kRequestAdd = 1;

// The outcome lines of one list: added, not added, deleted, not deleted.
struct ConfirmationTexts {
  // References, not copies: the rows must live as long as the tables below. The log line and the
  // subject are beginnings that get the requester's address or the machine name added; the four
  // outcome rows carry an "<ADDRESS>" tag.
  const MessageRow& logLine;
  const MessageRow& subject;
  const MessageRow& added;
  const MessageRow& notAdded;
  const MessageRow& deleted;
  const MessageRow& notDeleted;
};

// Filled by position, and the members all have the same type, so two rows in the wrong order would
// still compile and send the wrong text.
constexpr ConfirmationTexts kWhiteListTexts = {kRowSendingWhiteListConfirmation,
                                               kRowWhiteListSubject,
                                               kRowWhiteListAdded,
                                               kRowWhiteListNotAdded,
                                               kRowWhiteListDeleted,
                                               kRowWhiteListNotDeleted};
constexpr ConfirmationTexts kBlackListTexts = {kRowSendingBlackListConfirmation,
                                               kRowBlackListSubject,
                                               kRowBlackListAdded,
                                               kRowBlackListNotAdded,
                                               kRowBlackListDeleted,
                                               kRowBlackListNotDeleted};
constexpr ConfirmationTexts kBadRecipientTexts = {kRowSendingBadRecipientConfirmation,
                                                  kRowBadRecipientSubject,
                                                  kRowBadRecipientAdded,
                                                  kRowBadRecipientNotAdded,
                                                  kRowBadRecipientDeleted,
                                                  kRowBadRecipientNotDeleted};

// The start-up notice or warning: recipients from listKey, else "Postmaster"; the lines as body.
bool SendStartupNotice(GatewayServer& gateway, const char* listKey, const MessageRow& subjectWord,
                       const WideStringArray& lines) {
  const ConfigStore& config = GatewayServer::Config();
  RecipientArray recipients;
  MergeListOrFallback(config.GetTextListByName(listKey), config.GetTextById(keyid::Postmaster),
                      recipients);
  // Empty when neither the list nor the fallback gave an address. The log line is the only trace,
  // as SendPassStartupMail ignores the result.
  if (recipients.IsEmpty()) {
    LogLineWithTime(GetLocalizedText(kRowStartupNoRecipient));
    return false;
  }
  const WideString subject = AnsiToWide(GetLocalizedText(subjectWord) + " - " +
                                        gateway.versionText + " - " + gateway.GetMachineName());
  MailMessage message;
  message.FillGenerated(gateway.generatedMailSender, RecipientAddresses(recipients), StringArray(),
                        subject, lines, StringArray());
  message.priority = kStartupPriority;
  SharedString path;
  // On success path names the file just written, which the spool entry needs. On failure nothing
  // has been queued yet.
  if (!gateway.WriteGeneratedMail(message, path)) {
    return false;
  }
  SpoolMessage spooled;
  // A control file that could not be written here is written again when the message is queued.
  const bool written = gateway.PrepareGeneratedMessage(
      recipients, path, gateway.GetQueueExpiry(recipients, false), kStartupPriority, spooled);
  // Names the first recipient only, even when the notice goes to several.
  LogLineWithTime(GetLocalizedText(kRowStartupSent) + FirstRecipientAddress(recipients));
  // The result of the control file write is handed on instead of ending the function, so true
  // means that the notice was queued, not that its control file was already there.
  gateway.QueueForDelivery(spooled, written);
  return true;
}

// A list confirmation to the requester (see SendWhiteListConfirmation).
bool SendConfirmation(GatewayServer& gateway, const ConfirmationTexts& texts,
                      const EnvelopeRecipient& requester, const SharedString& address, int kind,
                      int outcome, int threadNumber, const StringArray* extraLines) {
  // Logged before the mail is built, so the line also appears when writing the mail fails
  // afterwards.
  LogLineWithTime(ThreadNumberText(static_cast<uint32_t>(threadNumber)) +
                  GetLocalizedText(texts.logLine) + requester.address);
  const bool add = kind == kRequestAdd;
  // Any outcome but 0 counts as success. With kind 1 and outcome 0 the requester reads notAdded;
  // with kind 2 and outcome 1, deleted.
  const MessageRow& row = add ? (outcome != 0 ? texts.added : texts.notAdded)
                              : (outcome != 0 ? texts.deleted : texts.notDeleted);
  WideStringArray body;
  body.Append(AnsiToWide(ReplaceTag(GetLocalizedText(row), "<ADDRESS>", address)));
  // Null means no extra part. A list that is there but empty still adds the blank separator line.
  if (extraLines != nullptr) {
    body.Append(WideString());
    body.AppendAll(WideFromAnsiList(*extraLines));
  }
  const WideString subject =
      AnsiToWide(GetLocalizedText(texts.subject) + " - " + gateway.GetMachineName());
  StringArray to;
  to.Append(requester.address);
  MailMessage message;
  message.FillGenerated(gateway.generatedMailSender, to, StringArray(), subject, body,
                        StringArray());
  SharedString path;
  if (!gateway.WriteGeneratedMail(message, path)) {
    return false;
  }
  // The request's own envelope options (its ENVID, RET) do not carry over to the answer.
  RecipientArray recipients;
  recipients.Append(EnvelopeRecipient(requester.address));
  // Confirmations take their lifetime straight from this one setting, while the start-up notice
  // asks GetQueueExpiry for its recipients.
  const auto lifetime =
      static_cast<uint32_t>(GatewayServer::Config().GetIntById(keyid::SMTPOutboundNormalExpire));
  SpoolMessage spooled;
  spooled.SetupGenerated(EnvelopeRecipient(), recipients, path, lifetime, kConfirmationPriority);
  gateway.QueueGeneratedMessage(spooled);
  return true;
}

} // namespace

bool GatewayServer::SendStartupMail(const WideStringArray& lines) {
  return SendStartupNotice(*this, keyname::SendStartupTo, kRowStartupSubject, lines);
}

bool GatewayServer::SendStartupWarningMail(const WideStringArray& lines) {
  return SendStartupNotice(*this, keyname::SendStartupWarnTo, kRowStartupWarningSubject, lines);
}

// Returns which mail was chosen: 2 for the warning, 1 for the notice, 0 for none. A mail that
// could not be written or had no recipient still gives 2 or 1.
int GatewayServer::SendPassStartupMail(bool firstPass) {
  WideStringArray lines;
  // Fetched before the settings are read, so this happens on every pass, also when no mail
  // follows.
  serverLog.TakeCollectedLines(lines, true);
  const ConfigStore& config = Config();
  // The warning comes first and replaces the notice. When a warning is set but SendStartupWarn is
  // 0, the pass is treated like one without a warning and may still send the notice.
  if (startupWarning.load() != 0 && config.GetIntByName(keyname::SendStartupWarn) != 0) {
    (void)SendStartupWarningMail(lines);
    return 2;
  }
  // SendStartup counts for the first pass only, SendStartupAlways for each pass. On a second pass
  // with SendStartup 1 and SendStartupAlways 0 the result is 0.
  if ((firstPass && config.GetIntByName(keyname::SendStartup) != 0) ||
      config.GetIntByName(keyname::SendStartupAlways) != 0) {
    (void)SendStartupMail(lines);
    return 1;
  }
  return 0;
}

bool GatewayServer::SendWhiteListConfirmation(const EnvelopeRecipient& requester,
                                              const SharedString& address, int kind, int outcome,
                                              int& threadNumber) {
  return SendConfirmation(*this, kWhiteListTexts, requester, address, kind, outcome, threadNumber,
                          nullptr);
}

bool GatewayServer::SendBlackListConfirmation(const EnvelopeRecipient& requester,
                                              const SharedString& address, int kind, int outcome,
                                              int& threadNumber) {
  return SendConfirmation(*this, kBlackListTexts, requester, address, kind, outcome, threadNumber,
                          nullptr);
}

// The one confirmation with extra lines; they follow the outcome line after a blank line.
bool GatewayServer::SendBadRecipientConfirmation(const EnvelopeRecipient& requester,
                                                 const SharedString& address, int kind, int outcome,
                                                 int& threadNumber, const StringArray& extraLines) {
  return SendConfirmation(*this, kBadRecipientTexts, requester, address, kind, outcome,
                          threadNumber, &extraLines);
}

} // namespace brask
