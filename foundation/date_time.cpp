// Day-number arithmetic, stamps, text styles and the clocks.
#include "foundation/date_time.h"

#include "foundation/platform/process_info.h"
#include "foundation/platform/system_time.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace brask {
namespace {

// Days before each month in a common year, indexed by the month itself; entry 13 is the year.
constexpr uint16_t kDaysBeforeMonth[14] = {0,   0,   31,  59,  90,  120, 151,
                                           181, 212, 243, 273, 304, 334, 365};

// Signed 64-bit, so that a day count times this is computed in 64 bits and negative second counts
// stay negative.
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1 January of year 1 to the end of year y (y >= 0), as the day-number formula counts.
int64_t DaysBeforeYear(int64_t y) {
  // The leap days are counted by division: for y = 2000 this is 730000 + 500 - 20 + 5 = 730485.
  // Year 0 gives 0, so day 1 of year 1 is the first day counted.
  return 365 * y + y / 4 - y / 100 + y / 400;
}

// Appends value as exactly width digits: zero-padded, or its last width digits when wider.
void AppendDigits(SharedString& text, uint32_t value, int width) {
  char digits[10];
  // Filled from the right, so the low digits survive when the value is wider: 2024 with width 2
  // gives "24". The width must not exceed the 10 characters of the buffer.
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.Append(digits, width);
}

// The number in the count characters at position (fewer at the end of the text; none gives 0),
// read as SharedString::ToInt reads a text. Returns false for a negative number, which no date
// or time field holds (kept as 16 bits, "-001" would read as the year 65535).
bool ReadField(const SharedString& text, int32_t position, int32_t count, uint16_t& valueOut) {
  // A field that lies past the end of the text counts as read, with value 0. For a month or day
  // that 0 makes the date invalid later; for a time it is an ordinary value.
  valueOut = 0;
  int32_t available = text.Length() - position;
  if (available <= 0) {
    return true;
  }
  SharedString field =
      SharedString::FromBytes(text.CStr() + position, count < available ? count : available);
  int32_t value = 0;
  field.ToInt(value);
  if (value < 0 || value > UINT16_MAX) {
    return false;
  }
  valueOut = static_cast<uint16_t>(value);
  return true;
}

// Floor division for day splitting of negative second counts.
int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division rounds toward zero; one is taken off when there is a remainder and the signs
  // differ. So -1 / 86400 gives -1, the day before, instead of 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

SystemClock gSystemClock;
// Null stands for gSystemClock. The pointer is not owned: an installed clock must live as long as
// a thread may still read through it.
std::atomic<const Clock*> gClock{nullptr};
SystemTicks gSystemTicks;
std::atomic<const TickSource*> gTicks{nullptr};

} // namespace

bool IsLeapYear(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Day 1 is 1 January; 0xFFFF marks a date that does not exist. 1 March 2024 gives 59 + 1 + 1 = 61,
// the last 1 being the leap day.
uint16_t DayOfYear(uint16_t year, uint16_t month, uint16_t day) {
  if (year == 0 || month < 1 || month > 12 || day == 0) {
    return 0xFFFF;
  }
  bool leap = IsLeapYear(year);
  // The length is the distance to the next month's entry, which is why the table has an entry 13:
  // December is 365 - 334 = 31.
  int length = kDaysBeforeMonth[month + 1] - kDaysBeforeMonth[month] + (leap && month == 2 ? 1 : 0);
  if (day > length) {
    return 0xFFFF;
  }
  return static_cast<uint16_t>(kDaysBeforeMonth[month] + day + (leap && month > 2 ? 1 : 0));
}

// Blank and impossible dates are refused alike, and the date held so far stays.
bool CalendarDate::AssignIfValid(const CalendarDate& source) {
  if (source.JulianDayNumber() <= 0) {
    return false;
  }
  CopyFrom(source);
  return true;
}

bool CalendarDate::SetToday() {
  TimeOfDay unused;
  GetLocalDateTime(*this, unused);
  return true;
}

// Has three kinds of result: 0 when a part is zero (a blank date), -1 when the date does not
// exist, else the positive day number. Callers that need a real date therefore test for <= 0, not
// only for < 0.
int32_t CalendarDate::JulianDayNumber() const {
  if (year == 0 || month == 0 || day == 0) {
    return 0;
  }
  // Catches every impossible month and day except 29 February in a common year, which DayOfYear
  // refuses below.
  if (month > 12 || day > 31 || (month == 2 && day >= 30) ||
      (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11))) {
    return -1;
  }
  uint16_t dayOfYear = DayOfYear(year, month, day);
  if (dayOfYear == 0xFFFF) {
    return -1;
  }
  // For 2000-01-01 this is 730119 days up to the end of 1999, plus day 1 of the year, plus the
  // offset of the day-number scale.
  return static_cast<int32_t>(DaysBeforeYear(year - 1) + dayOfYear + kDayNumberBeforeYearOne);
}

int32_t CalendarDate::DayOfWeek() const {
  int32_t jdn = JulianDayNumber();
  if (jdn < 0) {
    return 0;
  }
  // Sunday is 1 and Saturday 7: day number 2451545, a Saturday, gives 2451546 % 7 + 1 = 7.
  return (jdn + 1) % 7 + 1;
}

bool CalendarDate::FromJulianDayNumber(int32_t jdn) {
  if (jdn <= kDayNumberBeforeYearOne) {
    return false;
  }
  // n counts the days from 1 January of year 1 as day 1; the year estimate is off by at most one.
  int64_t n = static_cast<int64_t>(jdn) - kDayNumberBeforeYearOne;
  // Divides by the mean length of a year, so the estimate can miss near a year's end. n = 1461 is
  // 31 December of year 4 but gives y = 5 and d = 0; the first correction makes it year 4, day
  // 366.
  int64_t y = 1 + static_cast<int64_t>(static_cast<double>(n) / 365.2425);
  int64_t d = n - DaysBeforeYear(y - 1);
  if (d <= 0) {
    --y;
    d = n - DaysBeforeYear(y - 1);
  }
  int64_t yearLength = IsLeapYear(static_cast<uint32_t>(y)) ? 366 : 365;
  // The estimate can also be a year short: 1 January 304 is n = 110668, which gives year 303 and
  // day 366 of 365, corrected to day 1 of 304.
  if (d > yearLength) {
    ++y;
    d -= yearLength;
  }
  if (y < 1 || y > 0xFFFF) {
    return false;
  }
  // The table is for common years, so c adds the leap day, but only from day 60 (29 February) on;
  // earlier days must not shift. Day 60 gives 60 - 31 = 29 February, day 61 gives 61 - 59 - 1 = 1
  // March.
  int c = (IsLeapYear(static_cast<uint32_t>(y)) && d >= 60) ? 1 : 0;
  int foundMonth = 0;
  int64_t dayOfMonth = 0;
  for (int m = 1; m <= 12; ++m) {
    if (d <= kDaysBeforeMonth[m + 1] + c) {
      foundMonth = m;
      dayOfMonth = d - kDaysBeforeMonth[m] - (m > 2 ? c : 0);
      break;
    }
  }
  CalendarDate result;
  result.year = static_cast<uint16_t>(y);
  result.month = static_cast<uint16_t>(foundMonth);
  result.day = static_cast<uint16_t>(dayOfMonth);
  // The result must name exactly the requested day; anything else is no valid date.
  if (result.JulianDayNumber() != jdn) {
    return false;
  }
  *this = result;
  return true;
}

// Reads by fixed positions, style 2 as YYYY-MM-DD and style 7 as YYYYMMDD; another style fails.
// The characters between the parts are not checked. On failure the date keeps its old value, since
// the fields go into a local first.
bool CalendarDate::ParseText(const SharedString& text, int style) {
  if (text.Length() <= 7) {
    return false;
  }
  CalendarDate parsed;
  bool read = false;
  if (style == 2) {
    read = ReadField(text, 0, 4, parsed.year) && ReadField(text, 5, 2, parsed.month) &&
           ReadField(text, 8, 2, parsed.day);
  } else if (style == 7) {
    read = ReadField(text, 0, 4, parsed.year) && ReadField(text, 4, 2, parsed.month) &&
           ReadField(text, 6, 2, parsed.day);
  }
  // Also refuses texts too short for their style: "2024-3-5" has no character at position 8, so
  // its day reads as 0.
  if (!read || parsed.JulianDayNumber() <= 0) {
    return false;
  }
  *this = parsed;
  return true;
}

bool TimeOfDay::ParseText(const SharedString& text) {
  if (text.Length() <= 4) {
    return false;
  }
  TimeOfDay parsed;
  // The parts are taken from positions 0, 3 and 6, as in "12:34:56". Seconds are read only from 8
  // characters on, so "12:34" is accepted without them.
  const bool read = ReadField(text, 0, 2, parsed.hour) && ReadField(text, 3, 2, parsed.minute) &&
                    (text.Length() < 8 || ReadField(text, 6, 2, parsed.second));
  if (!read || !parsed.IsValid()) {
    return false;
  }
  *this = parsed;
  return true;
}

bool ParseCompactDateTime(CalendarDate& dateOut, TimeOfDay& timeOut, const SharedString& dateText,
                          const SharedString& timeText) {
  // Both texts are parsed even if the first fails, so after a false result one of the outputs may
  // already hold its new value. Only the date is compact; the time has a character between its
  // parts.
  bool dateOk = dateOut.ParseText(dateText, 7);
  bool timeOk = timeOut.ParseText(timeText);
  return dateOk && timeOk;
}

bool TimeOfDay::AssignIfValid(const TimeOfDay& source) {
  if (!source.IsValid()) {
    return false;
  }
  CopyFrom(source);
  return true;
}

bool TimeOfDay::FromSecondsOfDay(uint32_t seconds) {
  // Wraps into 1..86400 instead of 0..86399. 86401 becomes 1, and 172800 becomes 86400, which the
  // hour's % 24 below turns into 00:00:00.
  if (seconds > kSecondsPerDay) {
    seconds = (seconds - 1) % kSecondsPerDay + 1;
  }
  hour = static_cast<uint16_t>((seconds / 3600) % 24);
  minute = static_cast<uint16_t>((seconds / 60) % 60);
  second = static_cast<uint16_t>(seconds % 60);
  millisecond = 0;
  return true;
}

StampSeconds DateTime::ToStampSeconds() const {
  // Earlier years, a blank date's year 0 among them, give stamp 0 instead of a negative count that
  // would wrap.
  if (date.year < 1994) {
    return 0;
  }
  int64_t days = static_cast<int64_t>(date.JulianDayNumber()) - kStampEpochDayNumber;
  int64_t seconds = days * kSecondsPerDay + static_cast<int64_t>(time.SecondsOfDay());
  return static_cast<StampSeconds>(static_cast<uint64_t>(seconds));
}

DateTime DateTime::FromStampSeconds(StampSeconds stamp) {
  DateTime value;
  (void)SplitStampSeconds(value.date, value.time, stamp);
  return value;
}

// Whole days give the date and the remainder the time: stamp 90061 is one day after the epoch day,
// at 01:01:01. Both parts are set even if one fails.
bool SplitStampSeconds(CalendarDate& dateOut, TimeOfDay& timeOut, StampSeconds stamp) {
  bool dateOk = dateOut.FromJulianDayNumber(static_cast<int32_t>(stamp / kSecondsPerDay) +
                                            kStampEpochDayNumber);
  bool timeOk = timeOut.FromSecondsOfDay(static_cast<uint32_t>(stamp % kSecondsPerDay));
  return dateOk && timeOk;
}

bool DateTimeFromUnixSeconds(CalendarDate& dateOut, TimeOfDay& timeOut, int64_t seconds) {
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  // From the remainder, not from days x 86400: near the 64-bit limits that product overflows.
  int64_t secondOfDay = seconds % kSecondsPerDay;
  // The remainder has the sign of the dividend: second -1 leaves -1, which becomes 86399, or
  // 23:59:59, and matches the floored day count -1 (1969-12-31).
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
  }
  int64_t jdn = days + kUnixEpochDayNumber;
  // Checked before the narrowing to 32 bits, which could otherwise turn a far-off day into a
  // plausible one. Both outputs are untouched on failure.
  if (jdn <= kDayNumberBeforeYearOne || jdn > INT32_MAX) {
    return false;
  }
  CalendarDate date;
  if (!date.FromJulianDayNumber(static_cast<int32_t>(jdn))) {
    return false;
  }
  // Counts from 0 for Sunday to 6 for Saturday, one less than DayOfWeek returns for the same day.
  date.dayOfWeek = static_cast<uint16_t>((jdn + 1) % 7);
  dateOut = date;
  (void)timeOut.FromSecondsOfDay(static_cast<uint32_t>(secondOfDay));
  return true;
}

// The caller must pass a valid date: for a blank or impossible one the day number 0 or -1 is used
// as it is. Milliseconds are not part of the result; 1970-01-02 00:00:01 gives 86401.
int64_t UnixSecondsOf(const CalendarDate& date, const TimeOfDay& time) {
  int64_t days = static_cast<int64_t>(date.JulianDayNumber()) - kUnixEpochDayNumber;
  return days * kSecondsPerDay + time.SecondsOfDay();
}

uint16_t GetLocalDateTime(CalendarDate& dateOut, TimeOfDay& timeOut) {
  // Date, time and milliseconds all come from this one reading, so they cannot straddle a change
  // of second or day.
  ClockReading now = CurrentClock().Now();
  if (!DateTimeFromUnixSeconds(dateOut, timeOut, now.utcSeconds + now.utcOffsetSeconds)) {
    dateOut.Clear();
    timeOut.Clear();
  }
  // Set last, because the conversion leaves the milliseconds at 0.
  timeOut.millisecond = static_cast<uint16_t>(now.milliseconds);
  return timeOut.millisecond;
}

void ConvertUtcToLocal(const CalendarDate& utcDate, const TimeOfDay& utcTime,
                       CalendarDate& localDateOut, TimeOfDay& localTimeOut) {
  // The outputs start as the UTC values and stay so when the input is invalid or the zone offset
  // cannot be found.
  localDateOut = utcDate;
  localTimeOut = utcTime;
  if (utcDate.JulianDayNumber() <= 0 || !utcTime.IsValid()) {
    return;
  }
  int64_t utcSeconds = UnixSecondsOf(utcDate, utcTime);
  int32_t offset = 0;
  // The offset is asked for the moment being converted, not for now, so a summer date gets the
  // summer offset even in winter.
  if (!LocalZoneOffset(utcSeconds, offset)) {
    return;
  }
  if (DateTimeFromUnixSeconds(localDateOut, localTimeOut, utcSeconds + offset)) {
    localTimeOut.millisecond = utcTime.millisecond;
  }
}

bool DateTimeFromFileTime(CalendarDate& dateOut, TimeOfDay& timeOut, FileTime fileTime) {
  // Refuses counts with the top bit set, which would be negative as a signed 64-bit number.
  if (fileTime >= (static_cast<uint64_t>(1) << 63)) {
    return false;
  }
  // 1601-01-01 is 134,774 days before 1970-01-01.
  constexpr int64_t kFileTimeUnixDays = 134774;
  // A file time counts steps of 100 nanoseconds, 10,000,000 to the second. 116444736000000000
  // gives 11644473600 seconds, exactly 134774 days, and so Unix second 0.
  int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - kFileTimeUnixDays * kSecondsPerDay;
  if (!DateTimeFromUnixSeconds(dateOut, timeOut, seconds)) {
    return false;
  }
  timeOut.millisecond = static_cast<uint16_t>((fileTime / 10000) % 1000);
  return true;
}

StampSeconds StampSecondsNow() {
  // The value of GetLocalDateTime's date and time through ToStampSeconds, by arithmetic on the
  // local seconds (the table lookups of the hot paths read it on every call): 0 before the
  // stamp epoch and where the date cannot be formed.
  const ClockReading now = CurrentClock().Now();
  const int64_t local = now.utcSeconds + now.utcOffsetSeconds;
  constexpr int64_t kEpochSeconds =
      (int64_t{kStampEpochDayNumber} - kUnixEpochDayNumber) * kSecondsPerDay;
  // Tested before the subtraction: a moment before the epoch would come out of the unsigned cast
  // as a huge stamp.
  if (local < kEpochSeconds ||
      FloorDiv(local, kSecondsPerDay) + kUnixEpochDayNumber > int64_t{INT32_MAX}) {
    return 0;
  }
  return static_cast<StampSeconds>(static_cast<uint64_t>(local - kEpochSeconds));
}

// For 5 March 2024 the styles give 1 "24-03-05", 2 "2024-03-05", 3 "05.03.24", 4 "05.03.2024", 5
// "03/05/24", 6 "03/05/2024", 7 "20240305" and 8 "2024/03/05"; another style gives an empty text.
// The date is not checked, so a blank one prints as zeros. Day file names are cut from style 7.
SharedString FormatCalendarDate(const CalendarDate& date, int style) {
  SharedString text;
  auto yearPart = [&](int width) { AppendDigits(text, date.year, width); };
  auto monthPart = [&] { AppendDigits(text, date.month, 2); };
  auto dayPart = [&] { AppendDigits(text, date.day, 2); };
  switch (style) {
  case 1:
  case 2:
    yearPart(style == 1 ? 2 : 4);
    text.AppendChar('-');
    monthPart();
    text.AppendChar('-');
    dayPart();
    break;
  case 3:
  case 4:
    dayPart();
    text.AppendChar('.');
    monthPart();
    text.AppendChar('.');
    yearPart(style == 3 ? 2 : 4);
    break;
  case 5:
  case 6:
    monthPart();
    text.AppendChar('/');
    dayPart();
    text.AppendChar('/');
    yearPart(style == 5 ? 2 : 4);
    break;
  case 7:
    yearPart(4);
    monthPart();
    dayPart();
    break;
  case 8:
    yearPart(4);
    text.AppendChar('/');
    monthPart();
    text.AppendChar('/');
    dayPart();
    break;
  default:
    break;
  }
  return text;
}

SharedString FormatTimeOfDay(const TimeOfDay& time, int style) {
  SharedString text;
  // Style 1 gives HH:MM, 2 HH:MM:SS, 3 HHMM, and any other style HHMMSS.
  bool separators = style == 1 || style == 2;
  bool seconds = style != 1 && style != 3;
  AppendDigits(text, time.hour, 2);
  if (separators) {
    text.AppendChar(':');
  }
  AppendDigits(text, time.minute, 2);
  if (seconds) {
    if (separators) {
      text.AppendChar(':');
    }
    AppendDigits(text, time.second, 2);
  }
  return text;
}

ClockReading SystemClock::Now() const {
  ClockReading reading;
  ReadSystemClock(reading.utcSeconds, reading.milliseconds);
  int32_t offset = 0;
  // If the zone offset cannot be found, the reading keeps the offset it was created with.
  if (LocalZoneOffset(reading.utcSeconds, offset)) {
    reading.utcOffsetSeconds = offset;
  }
  return reading;
}

FixedClock::FixedClock(const CalendarDate& localDate, const TimeOfDay& localTime,
                       int32_t utcOffsetSeconds) {
  SetLocal(localDate, localTime, utcOffsetSeconds);
}

ClockReading FixedClock::Now() const {
  ClockReading reading;
  int64_t ms = utcMilliseconds_.load();
  // Floored, so that the milliseconds stay in 0..999 before 1970 too: -1 ms is second -1 and 999
  // ms.
  reading.utcSeconds = FloorDiv(ms, 1000);
  reading.milliseconds = static_cast<uint32_t>(ms - reading.utcSeconds * 1000);
  reading.utcOffsetSeconds = utcOffsetSeconds_.load();
  return reading;
}

void FixedClock::SetLocal(const CalendarDate& localDate, const TimeOfDay& localTime,
                          int32_t utcOffsetSeconds) {
  // UTC is local time less the offset: 12:00 local with an offset of 3600 is 11:00 UTC. The
  // remainder keeps odd milliseconds from carrying into the seconds.
  SetUtc(UnixSecondsOf(localDate, localTime) - utcOffsetSeconds, localTime.millisecond % 1000,
         utcOffsetSeconds);
}

void FixedClock::SetUtc(int64_t utcSeconds, uint32_t milliseconds, int32_t utcOffsetSeconds) {
  utcOffsetSeconds_.store(utcOffsetSeconds);
  utcMilliseconds_.store(utcSeconds * 1000 + milliseconds);
}

void FixedClock::Advance(int64_t seconds) {
  // One atomic step, so advances from several threads add up. Negative seconds move the clock
  // back; the offset stays.
  utcMilliseconds_.fetch_add(seconds * 1000);
}

const Clock& CurrentClock() {
  const Clock* clock = gClock.load();
  return clock != nullptr ? *clock : gSystemClock;
}

void SetClock(const Clock* clock) {
  gClock.store(clock);
}

// The exchange installs the clock and remembers the one before it in one step. Nested overrides
// must end in reverse order, or the destructor puts back the wrong clock.
ClockOverride::ClockOverride(const Clock& clock) : previous_(gClock.exchange(&clock)) {
}

ClockOverride::~ClockOverride() {
  gClock.store(previous_);
}

uint32_t SystemTicks::Now() const {
  return TickCount();
}

void SystemTicks::Pause(uint32_t milliseconds) const {
  // A pause of 0 only offers the processor to other threads and returns without a timed sleep.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Does not sleep: it moves the tick count on by the pause asked for, so code that waits in a loop
// sees its time pass at once. The calls are counted.
void ManualTicks::Pause(uint32_t milliseconds) const {
  pauses_.fetch_add(1);
  now_.fetch_add(milliseconds);
}

const TickSource& CurrentTicks() {
  const TickSource* ticks = gTicks.load();
  return ticks != nullptr ? *ticks : gSystemTicks;
}

void SetTickSource(const TickSource* ticks) {
  gTicks.store(ticks);
}

// Works as ClockOverride does: the source must outlive the override, and nested ones must end in
// reverse order.
TickSourceOverride::TickSourceOverride(const TickSource& ticks)
    : previous_(gTicks.exchange(&ticks)) {
}

TickSourceOverride::~TickSourceOverride() {
  gTicks.store(previous_);
}

uint32_t TicksNow() {
  return CurrentTicks().Now();
}

void PauseTicks(uint32_t milliseconds) {
  CurrentTicks().Pause(milliseconds);
}

uint32_t TicksElapsed(uint32_t start, uint32_t now) {
  // Unsigned subtraction carries the difference across the counter's wrap. There the result is one
  // less than the plain difference: start 0xFFFFFFF0 and now 0x10 give 32 - 1 = 31.
  uint32_t elapsed = now - start;
  if (now < start) {
    elapsed -= 1;
  }
  return elapsed;
}

} // namespace brask
