// Writing and reading the lines of the bad-recipient journal.
#include "senderchecks/bad_recipient_journal.h"

#include "foundation/ptr_array.h"
#include "foundation/text_slice.h"

namespace brask {

namespace {

// Fields a reader takes; anything after the fifth is for people.
constexpr int32_t kJournalFields = 5;
// Positions count from 1, so the sender is field 1 and is not read back.
constexpr uint32_t kRecipientField = 2;
constexpr uint32_t kTimeField = 4;

} // namespace

SharedString FormatJournalTime(StampSeconds time) {
  CalendarDate date;
  TimeOfDay clock;
  // On failure the journal line still gets its quoted date field, only with nothing between the
  // quotes.
  if (!SplitStampSeconds(date, clock, time)) {
    return SharedString();
  }
  SharedString text = FormatCalendarDate(date, 2);
  text += ' ';
  text += FormatTimeOfDay(clock, 2);
  return text;
}

SharedString FormatBadRecipientLine(const SharedString& sender, const SharedString& recipient,
                                    bool permanent, bool byHand, StampSeconds time) {
  SharedString line = sender;
  line += ':';
  line += recipient;
  // An entry added by hand is written as "5xx" even when permanent is false.
  line += permanent || byHand ? ":5xx:" : ":4xx:";
  line.AppendDecimalUnsigned(time);
  line += ":\"";
  line += FormatJournalTime(time);
  line += '"';
  if (byHand) {
    line += ":manual added";
  }
  return line;
}

bool ParseBadRecipientLine(const SharedString& line, StampSeconds now,
                           BadRecipientEntry& entryOut) {
  StringArray fields;
  if (line.IsEmpty() || !TextSlice(line).SplitFields(':', kJournalFields, fields)) {
    return false;
  }
  SharedString recipient;
  if (!fields.GetAt(kRecipientField, recipient) || recipient.IsBlank()) {
    return false;
  }
  // The import digests this text as it stands, while lookups digest the lower-cased address, so
  // without this step an entry with capitals would never be found.
  recipient.MakeLower();
  entryOut.recipient = recipient;
  SharedString timeText;
  // Starts below the earliest accepted time, so a line without a time field falls through to now.
  int64_t seconds = 0;
  if (fields.GetAt(kTimeField, timeText)) {
    timeText.ToInt64(seconds);
  }
  // The upper bound is the largest unsigned 32-bit number. 2010 is accepted as it is; 2009 and
  // 4294967296 both become now.
  entryOut.time = seconds >= kBadRecipientEarliestTime && seconds <= INT64_C(0xFFFFFFFF)
                      ? static_cast<StampSeconds>(seconds)
                      : now;
  return true;
}

} // namespace brask
