// DSN message assembly: the RFC 3464 delivery-status fields, the returned content and the
// notification written through the MIME writer (RFC 3462 multipart/report, RFC 3464 section 2).
#include "delivery/dsn_message.h"

#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "mailformat/html_to_text.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_parser.h"
#include "mailformat/mime_writer.h"
#include "mailformat/rfc822_date.h"

#include <atomic>
#include <mutex>

namespace brask {

namespace {

constexpr int32_t kDefaultMaxAddressDisplay = 5;
constexpr const char* kOutFolder = "MSG-OUT";
constexpr int kAnsiLines = 0; // SaveWideLines: the ANSI code page without a signature

std::atomic<int32_t> gMaxAddressDisplay{kDefaultMaxAddressDisplay};
std::atomic<int32_t> gDsnFormat{kDsnFormatGroupware};
std::mutex gDiagnosticTypeMutex;
SharedString gDiagnosticType; // guarded by gDiagnosticTypeMutex

// Appends prefix + value (ANSI) as one line when the value is not blank.
void AppendField(WideStringArray& lines, const char* prefix, const SharedString& value) {
  if (!value.IsBlank()) {
    lines.Append(AnsiToWide(prefix + value));
  }
}

// Deletes the file when the path is not blank and empties the path.
void RemoveTempFile(SharedString& path) {
  if (!path.IsBlank()) {
    (void)DeleteFileAt(path);
  }
  path = SharedString();
}

// Step 4 of PrepareReturnedContent: the reported message parsed completely and written again
// without attachments (kDsnReturnWithoutAttachments) or reduced to plain text
// (kDsnPlainTextReturn).
bool RewriteReturnedMessage(const SharedString& messagePath, const SharedString& mailerText,
                            const SharedString& machineName, SharedString& contentPathOut,
                            DsnOptions options) {
  MimeParser parser(true); // its part files go when the rewrite is written
  MailMessage message;
  int32_t embedded = 0;
  const uint64_t parseOptions = 0;
  if (ParseMessageFile(parser, messagePath, message, &embedded, false, &parseOptions) != 0) {
    return false;
  }
  message.CollectCarriedHeaders(StringArray());
  if ((options & kDsnReturnWithoutAttachments) != 0) {
    message.RemovePartsOfKind(kAnyPartValue);
  }
  if ((options & kDsnPlainTextReturn) != 0) {
    for (int32_t kind : {kPartHtmlBody, kPartWholeMessage, kPartFromEmbedded, kPartHtmlInline}) {
      message.RemovePartsOfKind(kind);
    }
    if (message.textLines.AllBlankWide()) {
      message.textLines.Clear();
      (void)HtmlToText(message.htmlLines, message.textLines);
    }
    message.htmlLines.Clear();
  }
  MimeWriter writer;
  const uint64_t writerOptions = options;
  if (WriteMessageFile(writer, message, mailerText, machineName, contentPathOut, kOutFolder,
                       &writerOptions) != 0) {
    RemoveTempFile(contentPathOut);
    return false;
  }
  return true;
}

} // namespace

void SetDsnMaxAddressDisplay(int32_t count) {
  gMaxAddressDisplay.store(count);
}

int32_t DsnMaxAddressDisplay() {
  return gMaxAddressDisplay.load();
}

void SetDsnFormat(int32_t format) {
  gDsnFormat.store(format);
}

int32_t DsnFormat() {
  return gDsnFormat.load();
}

void SetDsnDiagnosticType(const SharedString& name) {
  std::lock_guard<std::mutex> guard(gDiagnosticTypeMutex);
  gDiagnosticType = name;
}

SharedString DsnDiagnosticType() {
  std::lock_guard<std::mutex> guard(gDiagnosticTypeMutex);
  return gDiagnosticType;
}

uint64_t DsnWriterOptions(DsnOptions options) {
  if ((options & kDsnNotesRule) != 0) {
    return 0;
  }
  switch (DsnFormat()) {
  case kDsnFormatPlain:
    return kWriterOptionStatusAsAttachment;
  case kDsnFormatGroupware:
    return kWriterOptionHeadersAsMessage;
  default:
    return 0;
  }
}

void AppendPerMessageDsnFields(WideStringArray& lines, const SharedString& envelopeId,
                               const SharedString& reportingHost,
                               const SharedString& receivedFromHost,
                               const SharedString& arrivalDate) {
  CalendarDate date;
  TimeOfDay time;
  (void)GetLocalDateTime(date, time);
  lines.Append(AnsiToWide("Date: " + FormatRfc822Date(date, time, false)));
  AppendField(lines, "Original-Envelope-Id: ", envelopeId);
  AppendField(lines, "Reporting-MTA: dns; ", reportingHost);
  AppendField(lines, "Received-From-MTA: dns; ", receivedFromHost);
  AppendField(lines, "Arrival-Date: ", arrivalDate);
  lines.Append(WideString());
}

void AppendPerRecipientDsnFields(WideStringArray& lines, const SharedString& finalRecipient,
                                 const SharedString& originalRecipient, const SharedString& action,
                                 const SharedString& status, const WideString& overview,
                                 const SharedString& remoteHost, const StringArray& transcript,
                                 const SharedString& lastAttemptDate,
                                 const SharedString& retryUntilDate) {
  AppendField(lines, "Final-Recipient: rfc822; ", finalRecipient);
  AppendField(lines, "Original-Recipient: ", originalRecipient);
  AppendField(lines, "Remote-MTA: dns; ", remoteHost);
  AppendField(lines, "Last-Attempt-Date: ", lastAttemptDate);
  AppendField(lines, "Will-Retry-Until-Date: ", retryUntilDate);
  AppendField(lines, "Action: ", action);
  AppendField(lines, "Status: ", status);
  if (!transcript.IsEmpty()) {
    // RFC 3464 section 2.3.6: the reply text as a folded field, one reply line per line.
    lines.Append(WideString(u"Diagnostic-Code: smtp;"));
    const uint32_t count = transcript.Count();
    for (uint32_t position = 1; position <= count; ++position) {
      SharedString line;
      if (transcript.GetAt(position, line) && !line.IsBlank()) {
        lines.Append(AnsiToWide(" " + line));
      }
    }
  } else {
    WideString line = AnsiToWide("Diagnostic-Code: X-" + DsnDiagnosticType() + "; " + status + " ");
    line += overview;
    lines.Append(line);
  }
  lines.Append(WideString());
}

bool PrepareReturnedContent(const SharedString& messagePath, const SharedString& mailerText,
                            const SharedString& machineName, SharedString& contentPathOut,
                            SharedString& headerPathOut, DsnOptions& options) {
  contentPathOut = SharedString();
  headerPathOut = SharedString();
  if (!CopyToTempFile(messagePath, headerPathOut, options | kDsnReturnHeadersOnly)) {
    headerPathOut = SharedString(); // the copy removed its own file
  }
  bool made = false;
  if ((options & kDsnReturnHeadersOnly) != 0) {
    made = CopyToTempFile(messagePath, contentPathOut, options);
  } else if ((options & (kDsnReturnWithoutAttachments | kDsnPlainTextReturn)) == 0) {
    made = CopyToTempFile(messagePath, contentPathOut, options);
  } else {
    made = RewriteReturnedMessage(messagePath, mailerText, machineName, contentPathOut, options);
  }
  if (!made) {
    // Nothing else would remove the header copy: the assembly gives up at once.
    contentPathOut = SharedString();
    RemoveTempFile(headerPathOut);
  }
  return made;
}

bool BuildDsnMessage(const SharedString& fromAddress, const RecipientArray& to,
                     const RecipientArray& cc, const WideString& subject,
                     const WideStringArray& bodyLines, const SharedString& messagePath,
                     const SharedString& mailerText, const SharedString& machineName,
                     const WideStringArray& statusLines, const MimePartArray& extraParts,
                     SharedString& pathOut, DsnOptions& options) {
  pathOut = SharedString();
  SharedString contentPath;
  SharedString headerPath;
  const bool withMessage = !messagePath.IsBlank();
  if (withMessage && !PrepareReturnedContent(messagePath, mailerText, machineName, contentPath,
                                             headerPath, options)) {
    return false;
  }
  StringArray toTexts;
  StringArray ccTexts;
  for (uint32_t position = 1; position <= to.Count(); ++position) {
    EnvelopeRecipient recipient;
    if (to.GetAt(position, recipient)) {
      toTexts.Append(recipient.address);
    }
  }
  for (uint32_t position = 1; position <= cc.Count(); ++position) {
    EnvelopeRecipient recipient;
    if (cc.GetAt(position, recipient)) {
      ccTexts.Append(recipient.address);
    }
  }
  MailMessage message;
  message.FillGenerated(fromAddress, toTexts, ccTexts, subject, bodyLines, StringArray());
  message.from.Clear();
  message.from.Append(MailAddress(WideString(u"System Administrator"), fromAddress));

  SharedString statusPath;
  if (!statusLines.IsEmpty() && GetAppContext()->MakeTempFileName(statusPath)) {
    if (statusLines.SaveWideLines(statusPath, kAnsiLines)) {
      MimePartInfo part =
          MimePartInfo::FromNameAndPath(WideString(u"delivery-status.txt"), statusPath);
      part.kind = kPartDeliveryStatus;
      message.parts.Append(part);
    }
  }
  if (withMessage) {
    if (!headerPath.IsBlank()) {
      message.parts.Append(
          MimePartInfo::FromNameAndPath(WideString(u"message-header.txt"), headerPath));
    }
    MimePartInfo content = MimePartInfo::FromPath(contentPath);
    content.kind = (options & kDsnReturnHeadersOnly) != 0 ? kPartHeadersOnly : kPartEmbeddedMessage;
    message.parts.Append(content);
  }
  message.parts.AppendAll(extraParts);

  MimeWriter writer;
  const uint64_t writerOptions = DsnWriterOptions(options);
  const int result = WriteMessageFile(writer, message, mailerText, machineName, pathOut, kOutFolder,
                                      &writerOptions);
  RemoveTempFile(contentPath);
  RemoveTempFile(headerPath);
  RemoveTempFile(statusPath);
  return result == 0;
}

} // namespace brask
