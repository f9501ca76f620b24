// Failure and relay report texts: the first, human-readable part of a notification (RFC 3464
// section 2, the "human readable explanation" of the report).
#include "delivery/dsn_report.h"

#include "delivery/recipient_merge.h"
#include "delivery/status_texts.h"
#include "foundation/charset.h"
#include "foundation/gateway_utils.h"
#include "foundation/message_text.h"
#include "mailformat/mime_parser.h"

namespace brask {

namespace {

#include "delivery/notification_rows.inc"

void AppendAscii(WideStringArray& lines, const char16_t* text) {
  lines.Append(WideString(text));
}

void AppendEmpty(WideStringArray& lines, int count) {
  for (int i = 0; i < count; ++i) {
    lines.Append(WideString());
  }
}

// The opening line ("Your message"), the From lines, optionally the "mail from:" line, the To and
// CC lines and the subject and date lines, each group followed by an empty line.
void AppendReportedMessageLines(const char16_t* opening, const MailMessage& reported,
                                const SharedString* mailFrom, WideStringArray& lines) {
  AppendAscii(lines, opening);
  AppendEmpty(lines, 1);
  AppendAddressLines("From:", reported.from, lines);
  if (mailFrom != nullptr) {
    WideString line(u"\t(mail from:");
    line += AnsiToWide(*mailFrom);
    line += u')';
    lines.Append(line);
  }
  AppendEmpty(lines, 1);
  AppendAddressLines("To:", reported.to, lines);
  AppendAddressLines("CC:", reported.cc, lines);
  AppendEmpty(lines, 1);
  DateTime sent;
  sent.date = reported.date;
  sent.time = reported.time;
  AppendSubjectAndSentLines(reported.subject, sent, lines);
  AppendEmpty(lines, 1);
}

// The sole-recipient sentence, or the list sentence followed by the indented addresses.
void AppendRecipientSentence(const MailMessage& reported, const RecipientArray& reportAddresses,
                             const char16_t* sole, const char16_t* list, WideStringArray& lines) {
  if (reported.IsSoleRecipient(reportAddresses)) {
    AppendAscii(lines, sole);
    return;
  }
  AppendAscii(lines, list);
  AppendEmpty(lines, 1);
  AppendIndentedAddresses(RecipientAddresses(reportAddresses), lines);
}

} // namespace

bool ParseHeaderBlock(const SharedString& messagePath, MailMessage& messageOut) {
  MimeParser parser(true);
  int32_t embedded = 0;
  const uint64_t options = 0;
  return ParseMessageFile(parser, messagePath, messageOut, &embedded, true, &options) == 0;
}

void MakeReportSubject(const char* prefix, const SharedString& status, const WideString& overview,
                       WideString& subjectOut) {
  subjectOut = AnsiToWide(prefix + status + " (");
  subjectOut += overview;
  subjectOut += u')';
}

void AppendAddressLines(const char* label, const MailAddressList& addresses,
                        WideStringArray& lines) {
  const int32_t maximum = DsnMaxAddressDisplay();
  const uint32_t count = addresses.Count();
  for (uint32_t position = 1; position <= count && static_cast<int64_t>(position) <= maximum;
       ++position) {
    MailAddress address;
    if (!addresses.GetAt(position, address)) {
      break;
    }
    WideString line = position == 1 ? AnsiToWide(" " + SharedString(label) + "\t") : u"\t";
    line += address.FormatWide();
    lines.Append(line);
  }
}

void AppendSubjectAndSentLines(const WideString& subject, const DateTime& sent,
                               WideStringArray& lines) {
  WideString shown = subject;
  if (shown.Length() > kReportSubjectLength) {
    shown.KeepLeft(kReportSubjectLength);
  }
  WideString subjectLine(u" Subj:\t");
  subjectLine += shown;
  lines.Append(subjectLine);
  lines.Append(AnsiToWide(" Sent:\t" + FormatCalendarDate(sent.date, 2) + " " +
                          FormatTimeOfDay(sent.time, 1)));
}

void AppendIndentedAddresses(const StringArray& addresses, WideStringArray& lines) {
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    SharedString address;
    if (addresses.GetAt(position, address)) {
      lines.Append(AnsiToWide("\t" + address));
    }
  }
}

void AppendInfoAndTranscript(const StringArray& transcript, const WideStringArray& info,
                             WideStringArray& lines) {
  if (!info.IsEmpty()) {
    AppendAscii(lines, u"Additional info:");
    lines.AppendAll(info);
    AppendEmpty(lines, 1);
  }
  if (!transcript.IsEmpty()) {
    AppendAscii(lines, u"Transcript of session:");
    for (uint32_t position = 1; position <= transcript.Count(); ++position) {
      SharedString line;
      if (transcript.GetAt(position, line) && !line.IsBlank()) {
        lines.Append(AnsiToWide(line));
      }
    }
    AppendEmpty(lines, 1);
  }
}

void AppendDeliveryStatusBlock(const WideStringArray& statusLines, WideStringArray& lines) {
  if (statusLines.IsEmpty()) {
    return;
  }
  AppendEmpty(lines, 6);
  AppendAscii(lines, u"---");
  AppendAscii(lines, u"Delivery status:");
  lines.AppendAll(statusLines);
  AppendEmpty(lines, 1);
}

bool BuildFailedReport(const EnvelopeRecipient& from, const RecipientArray& to,
                       const RecipientArray& cc, int32_t& code, SharedString& status,
                       const StringArray& transcript, const WideStringArray& info,
                       const RecipientArray& reportAddresses, const SharedString& messagePath,
                       const SharedString& mailerText, const SharedString& machineName,
                       const WideStringArray& statusLines, const MimePartArray& extraParts,
                       SharedString& pathOut, DsnOptions& options) {
  if (!from.CanReceiveReport(to)) {
    return false;
  }
  WideString overview;
  WideStringArray description;
  DescribeStatus(code, status, overview, description, options);
  MailMessage reported;
  if (!ParseHeaderBlock(messagePath, reported)) {
    return false;
  }
  WideString subject;
  MakeReportSubject("Non delivery report: ", status, overview, subject);

  WideStringArray lines;
  // The envelope sender is named when it is not the one From address of the message.
  const SharedString* mailFrom = nullptr;
  EnvelopeRecipient only;
  MailAddress reportedFrom;
  if (to.Count() == 1 && reported.from.Count() == 1 && to.GetAt(1, only) &&
      reported.from.GetAt(1, reportedFrom) &&
      !TextSlice(only.address).EqualsNoCaseExact(reportedFrom.address)) {
    mailFrom = &only.address;
  }
  AppendReportedMessageLines(u"Your message", reported, mailFrom, lines);
  const bool repeated = (options & kDsnRepeatedProblem) != 0;
  AppendRecipientSentence(
      reported, reportAddresses,
      repeated ? u"has encountered repeated delivery problems."
               : u"has encountered a delivery problem.",
      repeated ? u"has encountered repeated delivery problems to the following recipient(s):"
               : u"has encountered delivery problems to the following recipient(s):",
      lines);
  AppendEmpty(lines, 2);
  if (!overview.IsBlank()) {
    WideString reason(u"Reason: ");
    reason += overview;
    lines.Append(reason);
  }
  lines.AppendAll(description);
  AppendEmpty(lines, 1);
  AppendInfoAndTranscript(transcript, info, lines);
  AppendDeliveryStatusBlock(statusLines, lines);
  return BuildDsnMessage(from.address, to, cc, subject, lines, messagePath, mailerText, machineName,
                         statusLines, extraParts, pathOut, options);
}

bool BuildRelayedReport(const EnvelopeRecipient& from, const RecipientArray& to,
                        const RecipientArray& cc, SharedString& status,
                        const RecipientArray& reportAddresses, const SharedString& messagePath,
                        const SharedString& mailerText, const SharedString& machineName,
                        const WideStringArray& statusLines, const MimePartArray& extraParts,
                        SharedString& pathOut, DsnOptions& options) {
  if (!from.CanReceiveReport(to)) {
    return false;
  }
  MailMessage reported;
  if (!ParseHeaderBlock(messagePath, reported)) {
    return false;
  }
  WideString overview;
  WideStringArray description;
  DescribeStatus(0, status, overview, description, options);
  WideString subject;
  MakeReportSubject("Relay report: ", status, overview, subject);

  WideStringArray lines;
  AppendReportedMessageLines(u"Your message", reported, nullptr, lines);
  AppendRecipientSentence(reported, reportAddresses, u"was relayed.",
                          u"was relayed to the following recipient(s):", lines);
  AppendEmpty(lines, 2);
  lines.AppendAll(description);
  AppendEmpty(lines, 1);
  return BuildDsnMessage(from.address, to, cc, subject, lines, messagePath, mailerText, machineName,
                         statusLines, extraParts, pathOut, options);
}

bool BuildForwardReport(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                        int32_t code, const SharedString& status, const WideStringArray& info,
                        const RecipientArray& messageRecipients, const SharedString& messagePath,
                        const SharedString& mailerText, const SharedString& machineName,
                        SharedString& pathOut, DsnOptions& options) {
  SharedString shownStatus = status;
  WideString reason;
  WideStringArray description;
  if (IsEnhancedStatusCode(shownStatus)) {
    if (!DsnStatusText(shownStatus, reason, description)) {
      reason = WideString(kNoStatusDescription);
    }
  } else {
    shownStatus = (options & kDsnRepeatedProblem) != 0 ? "4.0.0" : "5.0.0";
    reason = AnsiToWide(ErrorTextForReport(code));
  }
  MailMessage filtered;
  if (!ParseHeaderBlock(messagePath, filtered)) {
    return false;
  }
  WideString subject;
  MakeReportSubject("Forward report: ", shownStatus, reason, subject);

  WideStringArray lines;
  AppendReportedMessageLines(u"The message", filtered, nullptr, lines);
  AppendAscii(lines, u"originally addressed to the following recipient(s):");
  AppendEmpty(lines, 1);
  AppendIndentedAddresses(RecipientAddresses(messageRecipients), lines);
  AppendEmpty(lines, 1);
  AppendAscii(lines, u"has been encapsulated and forwarded to you.");
  AppendEmpty(lines, 2);
  if (!reason.IsBlank()) {
    WideString line(u"Reason: ");
    line += reason;
    lines.Append(line);
  }
  lines.AppendAll(description);
  AppendEmpty(lines, 1);
  AppendInfoAndTranscript(StringArray(), info, lines);
  return BuildDsnMessage(sender.address, recipients, RecipientArray(), subject, lines, messagePath,
                         mailerText, machineName, WideStringArray(), MimePartArray(), pathOut,
                         options);
}

WideString FormatStatusReportSubject(const SharedString& mailerText,
                                     const SharedString& machineName) {
  return AnsiToWide(ReplaceTwoTags(GetLocalizedText(kRowStatusReportSubject), "<PROGRAMNAME>",
                                   mailerText.CStr(), "<MACHINENAME>", machineName.CStr()));
}

bool BuildStatusReport(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                       const WideStringArray& headerLines, const WideStringArray& info,
                       const SharedString& mailerText, const SharedString& machineName,
                       SharedString& pathOut, DsnOptions& options) {
  WideStringArray lines;
  lines.AppendAll(headerLines);
  AppendInfoAndTranscript(StringArray(), info, lines);
  return BuildDsnMessage(sender.address, recipients, RecipientArray(),
                         FormatStatusReportSubject(mailerText, machineName), lines, SharedString(),
                         mailerText, machineName, WideStringArray(), MimePartArray(), pathOut,
                         options);
}

bool BuildLoopInfoReport(const EnvelopeRecipient& sender, const RecipientArray& recipients,
                         const WideStringArray& info, const SharedString& mailerText,
                         const SharedString& machineName, SharedString& pathOut,
                         DsnOptions& options) {
  WideStringArray headerLines;
  headerLines.Append(
      AnsiToWide(ReplaceTwoTags(GetLocalizedText(kRowLoopInfoHeader), "<PROGRAMNAME>",
                                mailerText.CStr(), "<MACHINENAME>", machineName.CStr())));
  AppendEmpty(headerLines, 1);
  return BuildStatusReport(sender, recipients, headerLines, info, mailerText, machineName, pathOut,
                           options);
}

} // namespace brask
