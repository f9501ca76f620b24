// The message record. See mail_message.h.
#include "mailformat/mail_message.h"

#include "foundation/charset.h"
#include "foundation/text_slice.h"

namespace brask {
namespace {

// Replaces the items of target by copies of source's items.
template <typename T>
void CopyList(PtrArray<T>& target, const PtrArray<T>& source) {
  // The old items go first because AppendAll adds behind what is already there. If target and
  // source were the same list, this would empty the source before it is read, so callers rule out
  // self-copying beforehand.
  target.Clear();
  target.AppendAll(source);
}

} // namespace

WideString MailAddress::DisplayOrAddress() const {
  return displayName.IsBlank() ? AnsiToWide(address) : displayName;
}

WideString MailAddress::FormatWide() const {
  WideString wideAddress = AnsiToWide(address);
  // A name that merely repeats the address would show it twice, so it is dropped. The comparison
  // needs the address in wide form, which is why the conversion comes first.
  if (displayName.IsBlank() || WideSlice(displayName).EqualsNoCaseExact(wideAddress)) {
    return wideAddress;
  }
  // The name goes in as it stands, with no quoting or header encoding.
  WideString text = displayName;
  text.AppendCString(u" <");
  text += wideAddress;
  text += u'>';
  return text;
}

MailMessage::MailMessage() {
  // The member initializers cover the numbers, but only Reset reads the clock for date and time.
  Reset();
}

MailMessage::MailMessage(const MailMessage& other) : MailMessage() {
  Assign(other);
}

MailMessage& MailMessage::operator=(const MailMessage& other) {
  Assign(other);
  return *this;
}

// Also makes a used record ready for refilling, so a new member needs a line here as well as in
// Assign or CopyBodyFrom.
void MailMessage::Reset() {
  priority = kNormalPriority;
  headerCharset = kDefaultMessageCharset;
  textCharset = kDefaultMessageCharset;
  htmlCharset = kDefaultMessageCharset;
  receiptRequested = 0;
  receivedCount = 0;
  fileSize = 0;
  flags = 0;
  mimeDepth = 0;
  embeddedDepth = 0;
  (void)GetLocalDateTime(date, time);
  for (MailAddressList* list : {&from, &sender, &replyTo, &returnPath, &to, &cc}) {
    list->Clear();
  }
  headerFields.Clear();
  textLines.Clear();
  htmlLines.Clear();
  carriedHeaders.Clear();
  extraHeaderLines.Clear();
  traceHeaderLines.Clear();
  receivedHosts.Clear();
  meetingTexts.Clear();
  parts.Clear();
  for (SharedString* text :
       {&messageId, &mailer, &signerPemPath, &recipientCertPath, &dkimKeyPath, &dkimSelector}) {
    text->Clear();
  }
  subject.Clear();
}

void MailMessage::Assign(const MailMessage& other) {
  // Without this check CopyList would clear each list and then copy from the emptied one.
  if (&other == this) {
    return;
  }
  CopyList(from, other.from);
  CopyList(sender, other.sender);
  CopyList(replyTo, other.replyTo);
  CopyList(returnPath, other.returnPath);
  CopyList(to, other.to);
  CopyList(cc, other.cc);
  subject = other.subject;
  messageId = other.messageId;
  mailer = other.mailer;
  date = other.date;
  time = other.time;
  receiptRequested = other.receiptRequested;
  priority = other.priority;
  receivedCount = other.receivedCount;
  mimeDepth = other.mimeDepth;
  embeddedDepth = other.embeddedDepth;
  fileSize = other.fileSize;
  signerPemPath = other.signerPemPath;
  recipientCertPath = other.recipientCertPath;
  dkimKeyPath = other.dkimKeyPath;
  dkimSelector = other.dkimSelector;
  CopyList(headerFields, other.headerFields);
  headerCharset = other.headerCharset;
  CopyList(carriedHeaders, other.carriedHeaders);
  CopyList(extraHeaderLines, other.extraHeaderLines);
  CopyList(traceHeaderLines, other.traceHeaderLines);
  CopyList(receivedHosts, other.receivedHosts);
  // Comes with its own self check, which cannot trigger here. Members copied there are left out
  // above, so each is copied once.
  CopyBodyFrom(other); // text and HTML lines, parts, meeting texts, flags, body charsets
}

uint32_t MailMessage::FindHeader(const TextSlice& name) const {
  return headerFields.FindByName(name);
}

void MailMessage::RemoveHeaders(const TextSlice& name) {
  (void)headerFields.RemoveIf([&](const HeaderField& field) { return field.HasName(name); });
}

void MailMessage::RemovePartsOfKind(int32_t kind) {
  RemovePartsMatching(kind, kAnyPartValue);
}

// The two tests are independent: a given kind with kAnyPartValue as detail removes that kind
// whatever its detail, and kAnyPartValue for both empties the list.
void MailMessage::RemovePartsMatching(int32_t kind, int32_t detail) {
  (void)parts.RemoveIf([&](const MimePartInfo& part) {
    return (kind == kAnyPartValue || part.kind == kind) &&
           (detail == kAnyPartValue || part.detail == detail);
  });
}

void MailMessage::DropSmimeParts() {
  RemovePartsOfKind(kPartSmime);
  RemovePartsOfKind(kPartSmimeEntity);
  // The mask clears 0x690000 in total. For example, flags 0x180001 (text, signed, S/MIME inside
  // TNEF) become 0x100001.
  flags &=
      ~(kMessageSmimeEncrypted | kMessageSmimeSigned | kMessageSmimeOpaque | kMessageSignedReceipt);
}

// Addresses and parts are appended while subject and text lines are replaced, so a second call on
// the same record would pile up senders, recipients and attachments.
void MailMessage::FillGenerated(const SharedString& senderText, const StringArray& toAddresses,
                                const StringArray& ccAddresses, const WideString& subjectText,
                                const WideStringArray& bodyLines,
                                const StringArray& attachmentPaths) {
  from.Append(MailAddress(senderText));
  const auto appendAll = [](MailAddressList& list, const StringArray& texts) {
    const uint32_t count = texts.Count();
    // List positions run from 1 to Count() inclusive.
    for (uint32_t i = 1; i <= count; ++i) {
      list.Append(MailAddress(*texts.At(i)));
    }
  };
  appendAll(to, toAddresses);
  appendAll(cc, ccAddresses);
  const uint32_t count = attachmentPaths.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    parts.Append(MimePartInfo::FromPath(*attachmentPaths.At(i)));
  }
  subject = subjectText;
  CopyList(textLines, bodyLines);
}

// Appends without clearing carriedHeaders, so calling it twice stores the fields twice.
void MailMessage::CollectCarriedHeaders(const StringArray& extraNames) {
  static constexpr const char* kCarried[] = {
      "Received",
      "X-MS-Has-Attach",
      "X-MS-TNEF-Correlator",
      "X-MimeOLE",
      "Thread-Topic",
      "content-class",
      "Thread-Index",
      "Sensitivity",
      "X-Originating-IP",
      "X-Authenticated-Sender",
      "X-Authenticated-IP",
      "In-Reply-To",
      "References",
      "Received-SPF",
      "X-MIMETrack",
      "Auto-Submitted",
      "X-Auto-Response-Suppress",
      "X-BRASK-BCKS",
      "x-message-flag",
  };
  const uint32_t count = headerFields.Count();
  // Walking the fields outside and the names inside keeps file order and carries repeated fields,
  // such as several Received lines, each time they occur.
  for (uint32_t i = 1; i <= count; ++i) {
    const HeaderField& field = *headerFields.At(i);
    bool carried = false;
    for (const char* name : kCarried) {
      if (field.HasName(TextSlice::FromCString(name))) {
        carried = true;
        break;
      }
    }
    // Skipped once a fixed name has matched, so a field named in both lists is still appended only
    // once.
    for (uint32_t k = 1; !carried && k <= extraNames.Count(); ++k) {
      carried = field.HasName(*extraNames.At(k));
    }
    if (carried) {
      carriedHeaders.Append(field);
    }
  }
}

void MailMessage::CopyBodyFrom(const MailMessage& other) {
  if (&other == this) {
    return;
  }
  CopyList(textLines, other.textLines);
  CopyList(htmlLines, other.htmlLines);
  CopyList(parts, other.parts);
  CopyList(meetingTexts, other.meetingTexts);
  // The whole word is replaced, including bits about the header such as kMessageHasDate and
  // kMessageBulk, although header fields and date stay this record's own.
  flags = other.flags;
  textCharset = other.textCharset;
  htmlCharset = other.htmlCharset;
}

bool MailMessage::IsSoleRecipient(const RecipientArray& addresses) const {
  MailAddress only;
  EnvelopeRecipient recipient;
  // The counts are tested before GetAt fills the local copies. One To address with two envelope
  // recipients, as with a blind copy, gives false.
  if (to.Count() != 1 || cc.Count() != 0 || addresses.Count() != 1 || !to.GetAt(1, only) ||
      !addresses.GetAt(1, recipient)) {
    return false;
  }
  return TextSlice(only.address).EqualsNoCaseExact(recipient.address);
}

void MailMessage::ReplaceTextLines(const WideStringArray& lines) {
  // CopyList would otherwise clear the lines it is about to copy.
  if (&lines == &textLines) {
    return;
  }
  // The guard lasts until the function returns, so it spans both the clearing and the appending in
  // CopyList.
  LockGuard guard(textLines);
  CopyList(textLines, lines);
}

// Only the lines change: flags and htmlCharset keep their values, so kMessageHasHtml stays set
// even after an empty list.
void MailMessage::ReplaceHtmlLines(const WideStringArray& lines) {
  if (&lines == &htmlLines) {
    return;
  }
  LockGuard guard(htmlLines);
  CopyList(htmlLines, lines);
}

} // namespace brask
