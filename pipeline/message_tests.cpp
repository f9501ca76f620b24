// Message predicates, the content words and the pre-processing step text.
#include "pipeline/message_tests.h"

#include "foundation/message_text.h"
#include "foundation/text_slice.h"
#include "pipeline/listed_strings.h"

namespace brask {

namespace {

#include "pipeline/message_type_rows.inc"

// Tests presence only: a result of 0 from FindHeader is taken as no such field, and the field's
// value is not looked at.
bool HasField(const MailMessage& message, const char* name) {
  return message.FindHeader(TextSlice::FromCString(name)) != 0;
}

// The first field of that name has exactly this value, ASCII case ignored.
bool FieldEquals(const MailMessage& message, const char* name, const char* value) {
  // Only the first field of that name counts; a later one with the wanted value does not make this
  // true. Without such a field the comparison is not reached.
  SharedString text;
  return message.headerFields.FirstValue(TextSlice::FromCString(name), text) &&
         TextSlice(text).EqualsNoCaseExact(TextSlice::FromCString(value));
}

// Adds no separator of its own. DescribeMessageType and FormatPreProcessingSteps cut one character
// off the end of the joined words, so each row's text has to end with its comma.
void AppendWordIf(bool condition, const MessageRow& row, SharedString& textOut) {
  if (condition) {
    textOut += GetLocalizedText(row);
  }
}

// The step words of the bits, each with its comma.
void AppendStepWords(int32_t bits, SharedString& textOut) {
  // The order of the words is fixed here, not by the caller; bits other than these three add
  // nothing.
  AppendWordIf((bits & kPreProcessVirusScan) != 0, kRowStepVirusScan, textOut);
  AppendWordIf((bits & kPreProcessHistory) != 0, kRowStepHistory, textOut);
  AppendWordIf((bits & kPreProcessReassembly) != 0, kRowStepReassembly, textOut);
}

} // namespace

bool IsReassemblyAllowed(uint32_t messageFlags, bool assembleSmime) {
  // Tested before the setting, so a message with both PGP and S/MIME flags is refused even when
  // assembleSmime is on.
  if ((messageFlags & (kMessagePgpSigned | kMessagePgpEncrypted)) != 0) {
    return false;
  }
  return assembleSmime || (messageFlags & (kMessageSmimeSigned | kMessageSmimeEncrypted)) == 0;
}

bool IsParsePartial(int parseStatus, const MailMessage& message) {
  if (parseStatus != 0) {
    return true;
  }
  return (message.flags & kMessageIncomplete) != 0 && (message.flags & kMessageHeaderCut) == 0;
}

bool HasCalendarPart(const MailMessage& message) {
  return message.parts.FindIf(
             [](const MimePartInfo& part) { return part.detail == kPartDetailCalendar; }) != 0;
}

bool IsStatusReport(const MailMessage& message) {
  return (message.flags & kMessageIsReport) != 0 ||
         WideSlice(message.subject).StartsWith(WideSlice::FromCString(u"Status report:"));
}

bool IsAutoSubmittedMessage(const WideStringArray& autoReplySubjects, const MailMessage& message) {
  if (HasField(message, "Auto-Submitted") || HasField(message, "X-Auto-Response-Suppress")) {
    return true;
  }
  // FindListedString needs both outs; only its result is used here.
  WideString entry;
  WideString excerpt;
  return !message.subject.IsEmpty() &&
         FindListedString(autoReplySubjects, message.subject, false, entry, excerpt);
}

bool IsMailingListMessage(const MailMessage& message) {
  if ((message.flags & kMessageBulk) == 0) {
    return false;
  }
  // Looked up once because two rules below use the pair: together with "Mailing-List", and
  // together with "X-Mailman-Version".
  const bool subscribe = HasField(message, "List-Subscribe");
  const bool unsubscribe = HasField(message, "List-Unsubscribe");
  if (HasField(message, "Mailing-List") && subscribe && unsubscribe) {
    return true;
  }
  if (HasField(message, "Archived-At") || HasField(message, "X-Archived-At")) {
    return true;
  }
  // From here on both remaining rules need this field, so a bulk message without it is decided
  // now.
  if (!HasField(message, "X-Mailman-Version")) {
    return false;
  }
  if (subscribe && unsubscribe) {
    return true;
  }
  return FieldEquals(message, "X-No-Archive", "yes") && FieldEquals(message, "X-Ack", "no");
}

int32_t GetHeaderNumber(const MailMessage& message, const TextSlice& name) {
  SharedString value;
  // Stays 0 when the field is missing, so a caller cannot tell a missing field from one whose
  // value is 0.
  int32_t number = 0;
  if (message.headerFields.FirstValue(name, value)) {
    value.ToInt(number);
  }
  return number;
}

SharedString DescribeMessageType(const MailMessage& message) {
  const uint32_t flags = message.flags;
  SharedString text;
  AppendWordIf((flags & kMessageHasHtml) != 0, kRowTypeHtml, text);
  AppendWordIf((flags & kMessageHasTnef) != 0, kRowTypeTnef, text);
  // One word serves both kinds of encryption, so a message with both flags shows it once.
  AppendWordIf((flags & (kMessageSmimeEncrypted | kMessagePgpEncrypted)) != 0, kRowTypeEncrypted,
               text);
  // Only the most specific kind of signature.
  if ((flags & kMessageSignedReceipt) != 0) {
    // The order of the tests decides: a message with both kMessageSmimeOpaque and
    // kMessageSmimeSigned gets only the kRowTypeSignedDetach word, and a signed receipt hides
    // both.
    text += GetLocalizedText(kRowTypeSignedReceipt);
  } else if ((flags & kMessageSmimeOpaque) != 0) {
    text += GetLocalizedText(kRowTypeSignedDetach);
  } else if ((flags & (kMessageSmimeSigned | kMessagePgpSigned)) != 0) {
    text += GetLocalizedText(kRowTypeSigned);
  }
  AppendWordIf((flags & kMessageIsPartial) != 0, kRowTypePartial, text);
  AppendWordIf((flags & kMessageIsExternalBody) != 0, kRowTypeExternalBody, text);
  AppendWordIf((flags & kMessageIsReport) != 0, kRowTypeDsn, text);
  AppendWordIf((flags & kMessageIncomplete) != 0, kRowTypeCorrupt, text);
  AppendWordIf((flags & kMessageHasMimeTrack) != 0, kRowTypeNotes, text);
  AppendWordIf((flags & kMessageDkimSigned) != 0, kRowTypeDkim, text);
  AppendWordIf((flags & kMessageDomainKeySigned) != 0, kRowTypeDomainKey, text);
  AppendWordIf((flags & kMessageSmimeInTnef) != 0, kRowTypeSmime, text);
  AppendWordIf((flags & kMessageMeetingRequest) != 0, kRowTypeMeeting, text);
  // Has to come before the cut below: this row is returned whole, while the joined words end in a
  // comma that must go.
  if (text.IsEmpty()) {
    return GetLocalizedText(kRowTypePlainText);
  }
  text.DropLast();
  return text;
}

SharedString FormatPreProcessingSteps(int32_t honourMask, int32_t value) {
  SharedString text;
  if (honourMask == 0 && value == 0) {
    return text;
  }
  AppendStepWords(honourMask, text);
  // The mask can be 0, or hold no step bit, while value is set; then there is no comma to drop.
  // Mask 0 with value 2 gives " (hist)", with the leading space.
  if (!text.IsEmpty()) {
    text.DropLast();
  }
  if (value != 0) {
    text += " (";
    AppendStepWords(value, text);
    text.DropLast(); // the last word's comma, or the "(" when no step bit is set
    text += ')';
  }
  return text;
}

} // namespace brask
