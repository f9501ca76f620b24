// RFC 5322 dates and the Received field. See rfc822_date.h.
#include "mailformat/rfc822_date.h"

#include "foundation/text_slice.h"

namespace brask {
namespace {

// Reads and writes mail header dates and builds the Received field that ends with one.
// ParseRfc822Date walks the text once with a DateCursor, collects day, month, year, time and zone
// as text, and converts the result into the server's local time. FormatRfc822Date goes the other
// way and writes a time with "GMT" or the local offset. Both take that offset from
// LocalZoneBiasMinutes, counted in minutes west of UTC like the result of ZoneMinutesWest, so the
// signs must stay in step.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendTwoDigits(SharedString& text, uint32_t value) {
  // Writes the last two decimal digits, so callers pass values below 100: 7 gives "07".
  text.AppendChar(static_cast<char>('0' + value / 10 % 10));
  text.AppendChar(static_cast<char>('0' + value % 10));
}

// The text with every control character replaced by a space.
SharedString WithoutControls(const SharedString& text) {
  // A CR LF inside a host name or other value would otherwise end the line and let the rest pass
  // for a new header field.
  SharedString clean = text;
  clean.ReplaceControlChars(' ');
  return clean;
}

// The text with every control character replaced by a space, except the folds CR LF TAB (RFC
// 5322 section 3.2.2), which continue the field and cannot begin a new one.
SharedString WithoutControlsKeepingFolds(const SharedString& text) {
  SharedString clean;
  const char* bytes = text.Data();
  const int32_t length = text.Length();
  int32_t partStart = 0;
  // Copies the stretch before each fold cleaned and the fold itself unchanged. For "a", CR LF TAB,
  // "b", CR LF, "c" the fold stays and the bare CR LF becomes two spaces. Stepping i past the fold
  // keeps its characters from being examined again.
  for (int32_t i = 0; i + 2 < length; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\t') {
      clean += WithoutControls(SharedString::FromBytes(bytes + partStart, i - partStart));
      clean += "\r\n\t";
      partStart = i + 3;
      i += 2;
    }
  }
  clean += WithoutControls(SharedString::FromBytes(bytes + partStart, length - partStart));
  return clean;
}

// A cursor over a Date value with the few moves the reader needs.
struct DateCursor {
  // Points into the caller's text, as do the slices from Word, so that text must outlive them. The
  // moves below keep p at or before end.
  const char* p;
  const char* end;

  bool AtEnd() const { return p >= end; }

  void SkipSpace() {
    while (p < end && IsWhiteSpaceChar(*p)) {
      ++p;
    }
  }

  // Stops at the end, so a text cut off inside a name cannot push the cursor out of range.
  void Skip(int32_t n) { p = end - p < n ? end : p + n; }

  // The characters up to the next white space.
  TextSlice Word() {
    const char* start = p;
    while (p < end && !IsWhiteSpaceChar(*p)) {
      ++p;
    }
    return TextSlice(start, static_cast<int32_t>(p - start));
  }
};

SharedString DigitsOf(const TextSlice& word) {
  SharedString digits;
  for (int32_t i = 0; i < word.length; ++i) {
    if (IsDigitChar(word.pointer[i])) {
      digits.AppendChar(word.pointer[i]);
    }
  }
  return digits;
}

// Minutes west of UTC for the zone text (RFC 822 section 5.1 military letters, the North
// American names, +hhmm / -hhmm); 0 for anything else, so a date without a zone counts as UTC.
int32_t ZoneMinutesWest(const SharedString& zone) {
  const int32_t n = zone.Length();
  if (n == 1) {
    const char ch = zone.At(0);
    if (ch >= 'A' && ch <= 'I') {
      return (ch - 'A' + 1) * 60;
    }
    if (ch >= 'K' && ch <= 'M') {
      return (ch - 'K' + 10) * 60;
    }
    if (ch >= 'N' && ch <= 'Y') {
      return -(ch - 'N' + 1) * 60;
    }
    return 0; // "Z", "J" and any other character
  }
  if (n == 3) {
    struct Named {
      const char* name;
      int32_t west;
    };

    static constexpr Named kNamed[] = {{"GMT", 0},   {"EST", 300}, {"EDT", 240},
                                       {"CST", 360}, {"CDT", 300}, {"MST", 420},
                                       {"MDT", 360}, {"PST", 480}, {"PDT", 420}};
    for (const Named& named : kNamed) {
      // The comparison is exact, so the zone must arrive in upper case; ParseRfc822Date sees to
      // that.
      if (TextSlice(zone).EqualsExact(TextSlice(named.name, 3))) {
        return named.west;
      }
    }
    return 0;
  }
  if (n == 4 || n == 5) {
    TextSlice rest(zone);
    const bool west = rest.First() == '-';
    if (west || rest.First() == '+') {
      rest.Advance();
    }
    int32_t hours = 0;
    int32_t minutes = 0;
    SharedString::FromSlice(TextSlice(rest.pointer, rest.length < 2 ? rest.length : 2))
        .ToInt(hours);
    if (rest.length > 2) {
      SharedString::FromSlice(
          TextSlice(rest.pointer + 2, rest.length - 2 < 2 ? rest.length - 2 : 2))
          .ToInt(minutes);
    }
    // "-0800" gives 480 and "+0530" gives -330. Digits without a sign count as east, like '+'.
    const int32_t total = hours * 60 + minutes;
    return west ? total : -total;
  }
  return 0;
}

} // namespace

bool ParseRfc822Date(const SharedString& text, DateTime& dateTimeOut) {
  static constexpr const char* kMonthDigits[12] = {"01", "02", "03", "04", "05", "06",
                                                   "07", "08", "09", "10", "11", "12"};
  DateCursor cursor{text.Data(), text.Data() + text.Length()};
  cursor.SkipSpace();
  if (cursor.AtEnd()) {
    return false;
  }
  if (!IsDigitChar(*cursor.p)) { // a day name
    // Skips just three letters, so "Mon, 5 Jan" works while "Monday, 5 Jan" fails: "day," would be
    // taken for the day number.
    cursor.Skip(3);
    while (!cursor.AtEnd() && (IsWhiteSpaceChar(*cursor.p) || *cursor.p == ',')) {
      ++cursor.p;
    }
  }
  const SharedString day = DigitsOf(cursor.Word());
  cursor.SkipSpace();
  const char* month = nullptr;
  if (!cursor.AtEnd()) {
    const TextSlice rest(cursor.p, static_cast<int32_t>(cursor.end - cursor.p));
    for (int32_t m = 0; m < 12 && month == nullptr; ++m) {
      if (rest.StartsWithNoCase(TextSlice(kMonthNames[m], 3)) && rest.length >= 3) {
        month = kMonthDigits[m];
      }
    }
    // Passes the three letters and the one character after them, normally a blank. A month written
    // out leaves letters where the year is expected, and the date is refused.
    cursor.Skip(4);
    cursor.SkipSpace();
  }
  const SharedString year = DigitsOf(cursor.Word());
  cursor.SkipSpace();
  const SharedString timeText = SharedString::FromSlice(cursor.Word());
  cursor.SkipSpace();
  SharedString zone = SharedString::FromSlice(cursor.Word());
  zone.Trim();
  zone.MakeUpper();
  if (month == nullptr || year.Length() > 4) {
    return false;
  }
  SharedString dateText = year;
  dateText += month;
  if (day.Length() == 1) {
    dateText += '0';
  }
  dateText += day;
  DateTime parsed;
  // The compact form is year, month, day: "5 Jan 2024" becomes "20240105". A two-digit year gives
  // six digits and is refused here.
  if (dateText.Length() != 8 ||
      !ParseCompactDateTime(parsed.date, parsed.time, dateText, timeText)) {
    return false;
  }
  // Into the server's local time: a zone z minutes west, a local bias b (UTC = local + b).
  const int32_t shift = ZoneMinutesWest(zone) - LocalZoneBiasMinutes();
  if (shift != 0) {
    const int64_t seconds = UnixSecondsOf(parsed.date, parsed.time) + int64_t{shift} * 60;
    if (!DateTimeFromUnixSeconds(parsed.date, parsed.time, seconds)) {
      return false;
    }
  }
  // The day name in the text is not read and the shift may have changed the date, so no weekday is
  // claimed.
  parsed.date.dayOfWeek = 0;
  dateTimeOut = parsed;
  return true;
}

int32_t LocalZoneBiasMinutes() {
  // The clock counts seconds east, the bias minutes west: an offset of 19800 gives -330.
  return -CurrentClock().Now().utcOffsetSeconds / 60;
}

SharedString FormatRfc822Date(const CalendarDate& date, const TimeOfDay& time, bool gmt) {
  const int32_t dayOfWeek = date.DayOfWeek();
  // Comes before the name tables are indexed. Weekdays count from 1 for Sunday, and an unusable
  // date or time gives an empty text.
  if (!time.IsValid() || date.JulianDayNumber() <= 0 || dayOfWeek < 1) {
    return SharedString();
  }
  SharedString text;
  text.Reserve(40);
  text += kDayNames[dayOfWeek - 1];
  text += ", ";
  text.AppendDecimalUnsigned(date.day);
  text += ' ';
  text += kMonthNames[date.month - 1];
  text += ' ';
  text.AppendDecimalUnsigned(date.year);
  text += ' ';
  AppendTwoDigits(text, time.hour);
  text += ':';
  AppendTwoDigits(text, time.minute);
  text += ':';
  AppendTwoDigits(text, time.second);
  text += ' ';
  // The flag picks the label and converts nothing: with true the caller must pass UTC, with false
  // local time.
  if (gmt) {
    text += "GMT";
    return text;
  }
  const int32_t bias = LocalZoneBiasMinutes();
  const auto magnitude = static_cast<uint32_t>(bias < 0 ? -bias : bias);
  // A negative bias lies east of UTC and gets '+': -330 is written as 5 hours and 30 minutes,
  // "+0530".
  text += bias < 0 ? '+' : '-';
  AppendTwoDigits(text, magnitude / 60);
  AppendTwoDigits(text, magnitude % 60);
  return text;
}

SharedString BuildReceivedHeader(const SharedString& withText, const SharedString& byHost,
                                 const CalendarDate& date, const TimeOfDay& time,
                                 const SharedString& fromText, bool tls,
                                 const SharedString& tlsText, const SharedString& forText) {
  SharedString field("Received: ");
  if (!fromText.IsBlank()) {
    field += "from ";
    field += WithoutControls(fromText);
    field += "\r\n\t";
  }
  field += "by ";
  field += WithoutControls(byHost);
  field += "\r\n";
  if (tls) {
    field += "\tover TLS secured channel ";
    field += WithoutControls(tlsText);
    field += "\r\n";
  }
  // The lines after the first begin with a tab, which keeps them part of the same field.
  field += "\twith ";
  field += WithoutControls(withText);
  if (!forText.IsBlank()) {
    field += "\r\n\tfor <";
    field += WithoutControlsKeepingFolds(forText);
    field += '>';
  }
  field += " ;\r\n\t";
  // The time must be local, since the offset is written after it. No line end follows; the caller
  // supplies it.
  field += FormatRfc822Date(date, time, false);
  return field;
}

} // namespace brask
