// Message assembly: the header block, the MIME structure of the bodies and parts (RFC 2046
// section 5.1 multiparts, RFC 2387 related, RFC 6522 reports) and the message file in the spool.
#include "mailformat/mime_writer.h"

#include "foundation/charset.h"
#include "foundation/crash_point.h"
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "foundation/unique_id.h"
#include "mailformat/header_syntax.h"
#include "mailformat/mime_writer_private.h"
#include "mailformat/rfc822_date.h"
#include "mailformat/spool_file.h"

namespace brask {

// Turns a MailMessage into a finished message file. WriteMessageFile drives the work: it creates
// the spool file, lets SummarizeBody settle the body's shape, charsets and encodings once, then
// writes the header block, the Mime-Version line and the body, and finally flushes, syncs, closes
// and, when a DKIM key is named, signs. The header block is left open: the body writers add the
// Content-Type lines and the empty line that ends it. The boundaries list works as a stack of open
// multipart levels, so levels must be closed in the reverse order of opening. Status codes are
// handed along so that later steps are skipped after a failure.
int Line(DiskFile& output, const SharedString& text) {
  return output.WriteLine(text.Data(), text.Length()) ? kOk : kStatusWriterWriteFile;
}

int Line(DiskFile& output, const char* text) {
  return output.WriteLineText(text) ? kOk : kStatusWriterWriteFile;
}

// Stops at the first line that fails; the lines before it stay in the output. Callers end the list
// with an empty string when the lines form a part's header, because that empty line separates
// header and content.
int Lines(DiskFile& output, std::initializer_list<SharedString> lines) {
  for (const SharedString& text : lines) {
    const int status = Line(output, text);
    if (status != kOk) {
      return status;
    }
  }
  return kOk;
}

// The closing empty line ends the header, so the encoded body must be the next thing written. For
// example "text/html" with code 2 gives the Content-Type line, "Content-Transfer-Encoding:
// quoted-printable" and the empty line.
int WriteTextPartHeader(DiskFile& output, const char* type, int32_t charset, int32_t code) {
  int status = Line(output, SharedString("Content-Type: ") + type + "; charset=\"" +
                                CharsetName(charset) + "\"");
  if (status == kOk && code != kWriterEncodingNone) {
    status = Line(output, "Content-Transfer-Encoding: " + TransferEncodingName(code));
  }
  return status == kOk ? Line(output, "") : status;
}

// The loop does not stop at a match, so the last S/MIME part in the list decides. An empty result
// means that there is none, and WriteBody tests for that.
SharedString StoredSmimePath(const MailMessage& message) {
  SharedString path;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    if (part->kind == kPartSmime || part->kind == kPartSmimeEntity) {
      path = part->Path();
    }
  }
  return path;
}

// The two forms differ only in smime-type. The content must follow as base64, since the header
// lines announce it.
int WriteSmimeEntityHeader(DiskFile& output, bool signedData) {
  return Lines(output,
               {signedData ? "Content-Type: application/x-pkcs7-mime; smime-type=signed-data; "
                             "name=\"smime.p7m\""
                           : "Content-Type: application/x-pkcs7-mime; smime-type=enveloped-data; "
                             "name=\"smime.p7m\"",
                "Content-Disposition: attachment; filename=\"smime.p7m\"",
                "Content-Transfer-Encoding: base64", ""});
}

int WriteSingleTextBody(MimeWriter& writer, DiskFile& output, const MailMessage& message,
                        const BodySummary& summary) {
  // These lines continue the message's own header block, as there is no multipart around the text.
  // No boundary line follows the body either, so the extra empty line is not asked for.
  const int status =
      WriteTextPartHeader(output, "text/plain", summary.textCharset, summary.textEncoding);
  return status == kOk ? writer.WriteBodyLines(output, message.textLines, summary.textEncoding,
                                               summary.textCharset, false)
                       : status;
}

namespace {

// Longest carried header field (raw lines, line ends not counted) that is written again: RFC
// 5322 section 2.1.1 limits a line to 998 characters.
constexpr int32_t kMaxCarriedFieldLength = 998;

// Report types of a multipart/report.
constexpr int32_t kReportDeliveryStatus = 1;
constexpr int32_t kReportDisposition = 2;

// Bits of MailMessage::flags that say how a message arrived.
constexpr uint32_t kArrivedSigned = kMessageSmimeSigned;
constexpr uint32_t kArrivedOpaque = kMessageSmimeOpaque;
constexpr uint32_t kArrivedEncrypted = kMessageSmimeEncrypted;

// A part's name for the quoted name and filename parameters (RFC 2045 section 5.1, RFC 2183):
// the name without control characters, '"' and '\\', then encoded. No file name of the systems
// that send attachments holds these characters, a quote would end the parameter early and
// readers take a backslash in a file name for a folder separator, so dropping them keeps every
// name one harmless parameter that each reader reads alike.
SharedString EncodedPartName(const WideString& displayName, int32_t charset) {
  WideString name;
  // Characters are counted from 0 here, unlike the parts and header lines, which are counted from
  // 1.
  for (int32_t i = 0; i < displayName.Length(); ++i) {
    const char16_t ch = displayName.At(i);
    // Characters above 127 pass and are left to EncodeHeaderText. The name a"b\c.txt comes out as
    // abc.txt.
    if (ch >= 32 && ch != 127 && ch != '"' && ch != '\\') {
      name += ch;
    }
  }
  return EncodeHeaderText(name, charset);
}

// The boundary line of the enclosing level, the Content-Type line of a nested multipart, its
// boundary parameter and the empty line.
int OpenNestedMultipart(MimeWriter& writer, DiskFile& output, StringArray& boundaries,
                        const char* contentTypeLine) {
  // The boundary line has to come first: WriteBoundaryParameter appends the new level's boundary,
  // and from then on WriteBoundaryLine uses that one instead of the enclosing level's.
  int status = writer.WriteBoundaryLine(output, boundaries);
  status = status == kOk ? Line(output, contentTypeLine) : status;
  status = status == kOk ? writer.WriteBoundaryParameter(output, boundaries) : status;
  return status == kOk ? Line(output, "") : status;
}

// The closing boundary line of the innermost level and an empty line.
int CloseNestedMultipart(MimeWriter& writer, DiskFile& output, StringArray& boundaries) {
  // This also takes the boundary off the list, so the next boundary line belongs to the enclosing
  // level again.
  const int status = writer.WriteClosingBoundary(output, boundaries);
  return status == kOk ? Line(output, "") : status;
}

// A text or HTML body part: boundary line, header lines and the lines with a final empty line.
int WriteTextPart(MimeWriter& writer, DiskFile& output, const StringArray& boundaries,
                  const char* type, const WideStringArray& lines, int32_t charset, int32_t code) {
  // The list is const here: a text part sits in the innermost open level and never changes the
  // nesting.
  int status = writer.WriteBoundaryLine(output, boundaries);
  status = status == kOk ? WriteTextPartHeader(output, type, charset, code) : status;
  return status == kOk ? writer.WriteBodyLines(output, lines, code, charset, true) : status;
}

} // namespace

// Gathers the flags in one pass over the parts. They are not exclusive: a delivery status with a
// headers-only part sets both report and mixed, and WriteMultipartBody then lets the report win.
BodySummary SummarizeBody(const MailMessage& message, uint64_t options) {
  BodySummary summary;
  const bool statusAsAttachment = (options & kWriterOptionStatusAsAttachment) != 0;
  summary.html = !message.htmlLines.IsEmpty();
  summary.textOnly = message.htmlLines.IsEmpty();
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const int32_t kind = message.parts.At(i)->kind;
    // An inline part makes the message count as HTML even when there are no HTML lines; the
    // text/html part is then written with an empty body, and the inline parts follow it in the
    // related level.
    if (kind == kPartHtmlInline) {
      summary.html = true;
      summary.related = true;
    }
    if (kind == kPartDispositionNotice) {
      summary.report = true;
      summary.reportType = kReportDisposition;
    } else if (kind == kPartDeliveryStatus && !statusAsAttachment) {
      summary.report = true;
      summary.reportType = kReportDeliveryStatus;
    }
    // The option turns only delivery statuses into ordinary attachments; a disposition notice
    // makes a report either way.
    const bool reportPart =
        kind == kPartDispositionNotice || (kind == kPartDeliveryStatus && !statusAsAttachment);
    if (kind != kPartHtmlInline && kind != kPartSmime && kind != kPartSmimeEntity && !reportPart) {
      summary.mixed = true;
    }
    // S/MIME parts are the stored form of the message, not content beside the text, so they leave
    // textOnly as it was.
    if (kind != kPartSmime && kind != kPartSmimeEntity) {
      summary.textOnly = false;
    }
  }
  summary.textCharset = message.textCharset;
  summary.htmlCharset = message.htmlCharset;
  // Works on the summary's copies, so the message keeps its charsets. The charsets must be settled
  // before the encodings are chosen, because the encoding depends on the charset: plain ASCII text
  // marked as utf-8 first becomes us-ascii and can then go out as 7bit.
  ChooseBodyCharset(message.textLines, summary.textCharset);
  ChooseBodyCharset(message.htmlLines, summary.htmlCharset);
  summary.textEncoding = ChooseBodyEncoding(message.textLines, summary.textCharset);
  summary.htmlEncoding = ChooseBodyEncoding(message.htmlLines, summary.htmlCharset);
  return summary;
}

// ---- Header block ----

int MimeWriter::WriteHeaderBlock(DiskFile& output, const MailMessage& message,
                                 const SharedString& mailerText, const SharedString& machineName,
                                 int32_t headerCharset, uint64_t options) {
  // Carried fields take the place of the new Received line and also decide below which field
  // receives mailerText.
  const bool carried = !message.carriedHeaders.IsEmpty();
  const bool ownFields = (options & kWriterOptionNoOwnFields) == 0;
  // Trace fields added here stand above the Received fields (RFC 5322 section 3.6.7).
  for (uint32_t i = 1; i <= message.traceHeaderLines.Count(); ++i) {
    if (Line(output, *message.traceHeaderLines.At(i)) != kOk) {
      return kStatusWriterWriteFile;
    }
  }
  int result = kOk;
  if (carried) {
    // A field that cannot be written is given up, the rest of the block still follows.
    for (uint32_t i = 1; i <= message.carriedHeaders.Count(); ++i) {
      const HeaderField* field = message.carriedHeaders.At(i);
      // The length counts the whole field, not one line: a field folded into two lines of 600
      // characters has 1200 and is left out. Leaving it out does not change the returned status.
      if (field->RawLength() > kMaxCarriedFieldLength) {
        continue;
      }
      for (uint32_t j = 1; j <= field->rawLines.Count(); ++j) {
        if (Line(output, *field->rawLines.At(j)) != kOk) {
          // The break leaves only this field's lines. The failure is kept in result and returned
          // at the end unless a later step fails with its own status.
          result = kStatusWriterWriteFile;
          break;
        }
      }
    }
  } else if (ownFields) {
    CalendarDate date;
    TimeOfDay time;
    (void)GetLocalDateTime(date, time);
    const SharedString received = BuildReceivedHeader(
        mailerText, machineName, date, time, SharedString(), false, SharedString(), SharedString());
    if (Line(output, received) != kOk) {
      return kStatusWriterWriteFile;
    }
  }

  // Holds references into the message instead of copies, so the table is valid only while the
  // message is.
  struct AddressField {
    const char* name;
    const MailAddressList& list;
  };

  const AddressField addressFields[] = {
      {"From: ", message.from},
      {"To: ", message.to},
      {"Cc: ", message.cc},
      {"Sender: ", message.sender},
      {"Return-Path: ", message.returnPath},
      {"Reply-To: ", message.replyTo},
  };
  // The order of the table is the order in the file. An empty list gives no line at all, since a
  // field such as "Cc:" without an address would not be valid.
  for (const AddressField& field : addressFields) {
    if (!field.list.IsEmpty() && Line(output, field.name + FormatAddressList(field.list)) != kOk) {
      return kStatusWriterWriteFile;
    }
  }
  // Both fields are written whatever the message holds, even with an empty subject. The date is
  // the message's own, not the clock time used for the Received line.
  if (Line(output, FormatSubjectHeader(message.subject, headerCharset)) != kOk ||
      Line(output, "Date: " + FormatRfc822Date(message.date, message.time, false)) != kOk) {
    return kStatusWriterWriteFile;
  }
  int status = kOk;
  if (carried) {
    // With carried fields the message's own mailer keeps the X-Mailer line and mailerText goes
    // into a field of its own. The option that suppresses own fields is not consulted in this
    // branch.
    status = Line(output, "X-Assembled-By: " + mailerText);
    if (status == kOk && !message.mailer.IsBlank()) {
      status = Line(output, "X-Mailer: " + message.mailer);
    }
  } else if (ownFields) {
    status = Line(output, "X-Mailer: " + mailerText);
  }
  // The brackets are added here, so messageId must be stored without them. The generated
  // identifier below is written just as MakeUniqueId returns it.
  if (status == kOk && !message.messageId.IsBlank()) {
    status = Line(output, "Message-ID: <" + message.messageId + ">");
  } else if (status == kOk && ownFields) {
    // Reached with carried fields too: a blank messageId gets a generated one unless the option
    // forbids own fields, and then the message goes out without this field.
    status = Line(output, "Message-ID: " + MakeUniqueId(machineName));
  }
  // The From list must not be empty because its first entry is dereferenced. Receipts are asked
  // for at that address alone, without its display name.
  if (status == kOk && message.receiptRequested != 0 && !message.from.IsEmpty()) {
    const SharedString address = "<" + message.from.First()->address + ">";
    status = Lines(output, {"Return-Receipt-To: " + address, "X-Confirm-Reading-To: " + address,
                            "Disposition-Notification-To: " + address});
  }
  if (status == kOk && message.priority != kNormalPriority) {
    SharedString priority("X-Priority: ");
    priority.AppendDecimalInt(message.priority);
    status = Line(output, priority);
    // Priority 2 gives "X-Priority: 2" and "Importance: high", priority 5 gives "X-Priority: 5"
    // and "Importance: low". Any other value that is not normal gets the X-Priority line only.
    if (status == kOk && (message.priority == 1 || message.priority == 2)) {
      status = Line(output, "Importance: high");
    } else if (status == kOk && (message.priority == 4 || message.priority == 5)) {
      status = Line(output, "Importance: low");
    }
  }
  // No empty line follows the extra lines, because Mime-Version and the body's Content-Type still
  // belong to this header.
  for (uint32_t i = 1; status == kOk && i <= message.extraHeaderLines.Count(); ++i) {
    status = Line(output, *message.extraHeaderLines.At(i));
  }
  return status != kOk ? status : result;
}

// ---- Multipart body ----

int MimeWriter::WriteMultipartBody(DiskFile& output, StringArray& boundaries,
                                   const MailMessage& message, bool withPreamble,
                                   const BodySummary& summary, uint64_t options) {
  // At most one of these holds, in the order report, mixed, related, alternative; whatever is
  // needed but not on top is nested. Text, HTML, an inline image and a PDF give mixed at level 1,
  // related at level 2 and alternative at level 3. Alternative closes after the HTML, related
  // after the image, and the PDF then stands directly in mixed.
  const bool mixedTop = !summary.report && summary.mixed;
  const bool relatedTop = !summary.report && !summary.mixed && summary.related;
  const bool alternativeTop = !summary.report && !summary.mixed && !summary.related && summary.html;
  int status = kOk;
  if (summary.report) {
    status = Line(output, summary.reportType == kReportDeliveryStatus
                              ? "Content-Type: multipart/report; report-type=delivery-status;"
                          : summary.reportType == kReportDisposition
                              ? "Content-Type: multipart/report; "
                                "report-type=disposition-notification;"
                              : "Content-Type: multipart/report");
  } else if (mixedTop) {
    status = Line(output, "Content-Type: multipart/mixed;");
  } else if (relatedTop) {
    status = Line(output, "Content-Type: multipart/related;");
  } else if (alternativeTop) {
    status = Line(output, "Content-Type: multipart/alternative;");
  }
  if (status == kOk) {
    // Completes the Content-Type field begun above, which is why those lines end with a semicolon,
    // and opens the outermost level.
    status = WriteBoundaryParameter(output, boundaries);
  }
  if (status == kOk && withPreamble) {
    // The empty string ends the header, so the sentence lies before the first boundary line, where
    // MIME readers ignore it. Without the preamble the empty line written next ends the header
    // instead.
    status = Lines(output, {"", "This is a multi part MIME message."});
  }
  if (status == kOk) {
    status = Line(output, "");
  }
  // Related is opened before alternative so that the alternative becomes its first part, which RFC
  // 2387 takes as the root when no start parameter names another.
  if (status == kOk && summary.related && !relatedTop) {
    status = OpenNestedMultipart(*this, output, boundaries, "Content-Type: multipart/related;");
  }
  if (status == kOk && summary.html && !alternativeTop) {
    status = OpenNestedMultipart(*this, output, boundaries, "Content-Type: multipart/alternative;");
  }
  // With an ordinary attachment the text part is written even when it is empty, so the attachments
  // never come first. Without one, a message that has only HTML gets no text part.
  if (status == kOk && (!message.textLines.IsEmpty() || summary.mixed)) {
    status = WriteTextPart(*this, output, boundaries, "text/plain", message.textLines,
                           summary.textCharset, summary.textEncoding);
  }
  // HTML follows the plain text because multipart/alternative lists its forms in rising order of
  // preference.
  if (status == kOk && summary.html) {
    status = WriteTextPart(*this, output, boundaries, "text/html", message.htmlLines,
                           summary.htmlCharset, summary.htmlEncoding);
    // Closing here puts the inline parts beside the alternative, in the related level, and not
    // inside it as one more form of the text.
    if (status == kOk && !alternativeTop) {
      status = CloseNestedMultipart(*this, output, boundaries);
    }
  }
  if (status == kOk && summary.related) {
    status = WriteRelatedParts(output, message, boundaries, summary.htmlCharset);
    if (status == kOk && !relatedTop) {
      status = CloseNestedMultipart(*this, output, boundaries);
    }
  }
  if (status == kOk) {
    // The nested levels are closed by now, so these parts go into the outermost one. Their names
    // use the text charset, those of the inline parts the HTML charset.
    status =
        WriteOtherParts(output, message, boundaries, summary.textCharset, summary.report, options);
  }
  return status == kOk ? WriteClosingBoundary(output, boundaries) : status;
}

// ---- Parts ----

int MimeWriter::WriteAttachmentPart(DiskFile& output, const MimePartInfo& part,
                                    const StringArray& boundaries, const SharedString& nameBytes,
                                    const SharedString& encodedName) {
  // A calendar part differs in four ways: a Content-class line, a method parameter, no
  // Content-Disposition and quoted-printable instead of base64.
  const bool calendar = part.detail == kPartDetailCalendar;
  int status = WriteBoundaryLine(output, boundaries);
  // The plain name bytes serve to look up the type; only the encoded name, free of quotes and
  // backslashes, may stand inside the quotes.
  SharedString type =
      "Content-Type: " + ContentTypeForFile(nameBytes) + "; name=\"" + encodedName + "\"";
  if (status == kOk && calendar) {
    type += "; method=";
    type += part.calendarMethod;
    status = Line(output, "Content-class: urn:content-classes:calendarmessage");
  }
  status = status == kOk ? Line(output, type) : status;
  // Inline parts get no attachment disposition, as they are shown within the HTML.
  if (status == kOk && part.kind != kPartHtmlInline && !calendar) {
    status = Line(output, "Content-Disposition: attachment; filename=\"" + encodedName + "\"");
  }
  if (status == kOk) {
    status = Line(output, calendar ? "Content-Transfer-Encoding: quoted-printable"
                                   : "Content-Transfer-Encoding: base64");
  }

  // The values are written as stored, so a Content-ID must already have its angle brackets. Blank
  // values give no line.
  const struct {
    const char* name;
    const SharedString& value;
  } optional[] = {{"Content-Location: ", part.contentLocation},
                  {"Content-Description: ", part.contentDescription},
                  {"Content-ID: ", part.contentId}};

  for (const auto& field : optional) {
    if (status == kOk && !field.value.IsBlank()) {
      status = Line(output, field.name + field.value);
    }
  }
  status = status == kOk ? Line(output, "") : status;
  if (status != kOk) {
    return status;
  }
  // The encoder must match the Content-Transfer-Encoding line chosen above from the same flag.
  return calendar ? WriteQuotedPrintableFile(output, part.Path())
                  : WriteBase64File(output, part.Path());
}

int MimeWriter::WriteRelatedParts(DiskFile& output, const MailMessage& message,
                                  const StringArray& boundaries, int32_t charset) {
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    if (part->kind != kPartHtmlInline) {
      continue;
    }
    const int status =
        WriteAttachmentPart(output, *part, boundaries, EncodeCharset(part->displayName, charset),
                            EncodedPartName(part->displayName, charset));
    if (status != kOk) {
      return status;
    }
  }
  return kOk;
}

int MimeWriter::WriteOtherParts(DiskFile& output, const MailMessage& message,
                                const StringArray& boundaries, int32_t charset, bool inReport,
                                uint64_t options) {
  // Either option is enough to send a headers-only part as message/rfc822.
  const bool asMessage =
      (options & (kWriterOptionHeadersAsMessage | kWriterOptionStatusAsAttachment)) != 0;
  for (uint32_t i = 1; i <= message.parts.Count(); ++i) {
    const MimePartInfo* part = message.parts.At(i);
    const SharedString nameBytes = EncodeCharset(part->displayName, charset);
    const SharedString encodedName = EncodedPartName(part->displayName, charset);
    int status = kOk;
    switch (part->kind) {
    case kPartEmbeddedMessage:
    case kPartHeadersOnly:
      status = WriteBoundaryLine(output, boundaries);
      status = status == kOk ? Line(output, part->kind == kPartEmbeddedMessage || asMessage
                                                ? "Content-Type: message/rfc822"
                                                : "Content-Type: text/rfc822-headers")
                             : status;
      status = status == kOk ? Line(output, "") : status;
      // The file is copied line by line with no transfer encoding, matching the header above,
      // which names none.
      status = status == kOk ? CopyTextFile(output, part->Path()) : status;
      break;
    // Inline parts were already written by WriteRelatedParts; the other two kinds are skipped
    // without a boundary line, so they leave no empty part behind.
    case kPartHtmlInline:
    case kPartWholeMessage:
    case kPartSmimeEntity:
      break;
    case kPartTnef:
      status = WriteBoundaryLine(output, boundaries);
      status = status == kOk ? Lines(output, {"Content-Type: application/ms-tnef",
                                              "Content-Transfer-Encoding: base64", ""})
                             : status;
      status = status == kOk ? WriteBase64File(output, part->Path()) : status;
      break;
    case kPartDeliveryStatus:
    case kPartDispositionNotice:
      // Only a multipart/report gives these types their meaning. Outside one, control falls
      // through and the file is sent as a normal attachment.
      if (inReport) {
        status = WriteBoundaryLine(output, boundaries);
        SharedString type("Content-Type: message/disposition-notification");
        if (part->kind == kPartDeliveryStatus) {
          type = (options & kWriterOptionHeadersAsMessage) != 0
                     ? "Content-Type: message/xdelivery-status ; name=\"" + encodedName + "\""
                     : SharedString("Content-Type: message/delivery-status");
        }
        status = status == kOk ? Lines(output, {type, ""}) : status;
        status = status == kOk ? CopyTextFile(output, part->Path()) : status;
        break;
      }
      [[fallthrough]];
    default:
      status = WriteAttachmentPart(output, *part, boundaries, nameBytes, encodedName);
      break;
    }
    if (status != kOk) {
      return status;
    }
  }
  return kOk;
}

// ---- The message file ----

namespace {

// The body after "Mime-Version: 1.0": the signed or encrypted body, a stored signed entity, a
// stored S/MIME part, a single text part or a multipart body.
int WriteBody(MimeWriter& writer, DiskFile& output, const MailMessage& message,
              const BodySummary& summary, const SmimeMaterial& material, uint64_t options) {
  // Comes first, so a message to be signed or encrypted now takes this way even if it also holds a
  // stored S/MIME part.
  if (material.Signing() || material.Encryption()) {
    return WriteSmimeBody(writer, output, message, summary, material, options);
  }
  const SharedString stored = StoredSmimePath(message);
  const bool arrivedSigned = (message.flags & kArrivedSigned) != 0;
  // Signed takes precedence: with both flags set, the message is handled as signed.
  const bool arrivedEncrypted = !arrivedSigned && (message.flags & kArrivedEncrypted) != 0;
  if (!stored.IsEmpty() && arrivedSigned && (message.flags & kArrivedOpaque) == 0) {
    // The detached-signed entity with its own header lines becomes the body unchanged, so that
    // its signature still verifies (RFC 1847 section 2.1).
    return writer.CopyTextFile(output, stored);
  }
  // Detached signatures have returned above, so arrivedSigned here means an opaque one. The stored
  // file holds the structure itself and gets fresh header lines and base64.
  if (!stored.IsEmpty() && (arrivedSigned || arrivedEncrypted)) {
    const int status = WriteSmimeEntityHeader(output, arrivedSigned);
    return status == kOk ? writer.WriteBase64File(output, stored) : status;
  }
  if (summary.textOnly) {
    return WriteSingleTextBody(writer, output, message, summary);
  }
  // The list starts empty, so the top level gets boundary level 1.
  StringArray boundaries;
  return writer.WriteMultipartBody(output, boundaries, message, true, summary, options);
}

} // namespace

int WriteMessageFile(MimeWriter& writer, const MailMessage& message, const SharedString& mailerText,
                     const SharedString& machineName, SharedString& pathOut, const char* folderName,
                     const uint64_t* options, const SharedString& preferredPath) {
  // Cleared first, so a caller finds no stale path after a failure.
  pathOut.Clear();
  const uint64_t optionWord = options != nullptr ? *options : 0;
  // A file the DKIM step replaces is read once more and removed: the signed copy takes the name.
  const bool signs = !message.dkimKeyPath.IsBlank();
  DiskFile output;
  if (!CreateSpoolFilePreferring(output, signs ? SharedString() : preferredPath, folderName, "MSG",
                                 "TXT", options)) {
    return kStatusWriterCreateFile;
  }
  output.EnableWriteBuffer();
  int status = kOk;
  const SmimeMaterial material = ReadSmimeMaterial(message);
  // The caller chose encryption for this message: without the certificate it is not written
  // rather than written in clear.
  if (material.recipientUnreadable) {
    // Sets the status instead of returning, because the file already exists: the writing steps are
    // skipped and the common end closes and deletes it.
    status = kStatusCreateSmime;
  }
  const BodySummary summary = SummarizeBody(message, optionWord);
  if (status == kOk) {
    status = writer.WriteHeaderBlock(output, message, mailerText, machineName,
                                     message.headerCharset, optionWord);
  }
  status = status == kOk ? Line(output, "Mime-Version: 1.0") : status;
  status =
      status == kOk ? WriteBody(writer, output, message, summary, material, optionWord) : status;
  // The message is on the disk before anyone is told it exists.
  if (status == kOk && !output.DisableWriteBuffer()) {
    status = kStatusWriterWriteFile;
  }
  if (status == kOk) {
    CrashPoint("write");
    // An output whose control file follows needs only its content on the disk; nobody ever reads
    // a file the DKIM step replaces after a crash (an output without control file is removed).
    const bool synced = preferredPath.IsEmpty() ? output.Sync() : signs || output.SyncData();
    status = synced ? kOk : kStatusWriterWriteFile;
  }
  if (status == kOk) {
    CrashPoint("sync");
  }
  // Close stands first in the condition so that it runs after a failure too; its own failure is
  // reported only when nothing failed before.
  if (!output.Close() && status == kOk) {
    status = kStatusWriterWriteFile;
  }
  if (status != kOk) {
    (void)DeleteFileAt(output.Path());
    return status;
  }
  // Set only once the file is complete and closed, since AddDkimSignature starts from this path
  // and puts the signed file's path in its place. A failure in that step no longer deletes the
  // file here.
  pathOut = output.Path();
  return signs ? AddDkimSignature(message, folderName, options, pathOut, preferredPath) : kOk;
}

} // namespace brask
