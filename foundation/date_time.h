// Calendar values and time stamps: CalendarDate, TimeOfDay and DateTime (the layout of a system
// time), StampSeconds (seconds since 1994-01-01 00:00 local time), Julian day numbers, the text
// styles of log lines, CSV fields and file names, and the clock that tells "now".
//
// "Now" comes from one process-wide Clock: the system clock unless a test or tool installs another
// (FixedClock, ClockOverride), so that schedules and dates can be tested at any chosen moment.
// The millisecond tick count and the pauses of sliced waits come from a TickSource in the same
// way (SystemTicks, ManualTicks, TickSourceOverride).
//
// Unless stated otherwise the functions work only on the caller's values and may be called from any
// thread.
#pragma once

#include "foundation/shared_string.h"

#include <atomic>
#include <cstdint>

namespace brask {

// Seconds since 1 January 1994 00:00 local time, 86,400 to a day, modulo 2^32 (136 years). 0 is
// both "unknown or before 1994" and the first second of 1994.
using StampSeconds = uint32_t;

// A file time: 100-nanosecond units since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

// The Julian day number of 1 January 1994, the day of stamp 0.
constexpr int32_t kStampEpochDayNumber = 2449354;
// The formula constant: 1 January of year 1 has this day number plus 1.
constexpr int32_t kDayNumberBeforeYearOne = 1721425;

struct CalendarDate {
  uint16_t year = 0;  // four digits; 0 in an empty date
  uint16_t month = 0; // 1-12; 0 in an empty date
  uint16_t dayOfWeek =
      0;            // 0 = Sunday .. 6 from the clock or a file time; else 0, never computed on
  uint16_t day = 0; // 1-31; 0 in an empty date

  // A date of year, month and day (day of week 0).
  static constexpr CalendarDate Of(uint16_t y, uint16_t m, uint16_t d) {
    CalendarDate date;
    date.year = y;
    date.month = m;
    date.day = d;
    return date;
  }

  // Sets all four fields to 0.
  void Clear() { *this = CalendarDate{}; }

  // Copies the four fields of source.
  void CopyFrom(const CalendarDate& source) { *this = source; }

  // True when year, month and day are equal; the day of week is not compared.
  bool Equals(const CalendarDate& other) const {
    return year == other.year && month == other.month && day == other.day;
  }

  // Copies source and returns true only when its Julian day number is above 0; else leaves this
  // date unchanged and returns false.
  [[nodiscard]] bool AssignIfValid(const CalendarDate& source);
  // Today's local date from the clock, day of week included. Returns true.
  bool SetToday();
  // The Julian day number (equal to the astronomical one at noon): 0 when year, month or day is 0,
  // -1 for an impossible date. Proleptic Gregorian back to year 1.
  int32_t JulianDayNumber() const;
  // 1 (Sunday) .. 7 (Saturday) from the day number; 0 when it is negative (an empty date gives 2).
  int32_t DayOfWeek() const;
  // Sets this date (day of week 0) to the day with Julian day number jdn and returns true; returns
  // false and changes nothing for jdn <= 1721425 or a number whose date year does not fit 16 bits.
  [[nodiscard]] bool FromJulianDayNumber(int32_t jdn);
  // Reads a date at fixed positions: style 2 "YYYY-MM-DD", style 7 "YYYYMMDD" (numbers read as
  // SharedString::ToInt reads them). Returns true and stores year, month, day (day of week 0) when
  // the date is valid; texts of 7 characters or fewer, other styles and impossible dates give
  // false and leave this date unchanged.
  [[nodiscard]] bool ParseText(const SharedString& text, int style);
};

struct TimeOfDay {
  uint16_t hour = 0;        // 0-23
  uint16_t minute = 0;      // 0-59
  uint16_t second = 0;      // 0-59
  uint16_t millisecond = 0; // 0-999; 0 unless filled from the clock or a file time

  static constexpr TimeOfDay Of(uint16_t h, uint16_t m, uint16_t s, uint16_t ms = 0) {
    TimeOfDay time;
    time.hour = h;
    time.minute = m;
    time.second = s;
    time.millisecond = ms;
    return time;
  }

  void Clear() { *this = TimeOfDay{}; }

  void CopyFrom(const TimeOfDay& source) { *this = source; }

  // True when hour <= 23, minute <= 59 and second <= 59.
  bool IsValid() const { return hour <= 23 && minute <= 59 && second <= 59; }

  // Copies source and returns true only when it is valid; else changes nothing.
  [[nodiscard]] bool AssignIfValid(const TimeOfDay& source);

  // hour x 3600 + minute x 60 + second.
  uint32_t SecondsOfDay() const {
    return static_cast<uint32_t>(hour) * 3600 + static_cast<uint32_t>(minute) * 60 + second;
  }

  // Sets the time from a count of seconds (values above 86,400 are reduced by whole days into
  // 1..86,400; 86,400 gives 00:00:00), millisecond 0. Always returns true.
  bool FromSecondsOfDay(uint32_t seconds);
  // Reads "HH:MM" or "HH:MM:SS" at fixed positions (the separators are not checked; numbers read
  // as SharedString::ToInt reads them). Returns true and stores the time (millisecond 0) when it is
  // valid; texts of 4 characters or fewer and out-of-range fields give false and change nothing.
  [[nodiscard]] bool ParseText(const SharedString& text);
};

// A date and a time side by side; both halves start cleared.
struct DateTime {
  CalendarDate date;
  TimeOfDay time;

  // The stamp of this value; 0 when the year is before 1994. Meaningful only for valid dates.
  StampSeconds ToStampSeconds() const;
  // A value filled from a stamp by SplitStampSeconds (both halves cleared first).
  static DateTime FromStampSeconds(StampSeconds stamp);
};

// Day of the year 1-366, or 0xFFFF when the date is impossible (year 0, month outside 1-12, day 0
// or beyond the month's length).
uint16_t DayOfYear(uint16_t year, uint16_t month, uint16_t day);
// True for Gregorian leap years.
bool IsLeapYear(uint32_t year);

// The local date and time now from the clock (day of week and milliseconds included). Returns the
// milliseconds.
uint16_t GetLocalDateTime(CalendarDate& dateOut, TimeOfDay& timeOut);
// Converts a UTC date and time to local time through the current time zone, daylight saving
// included (milliseconds kept). The outputs are always written; when the zone cannot be read the
// UTC value is kept.
void ConvertUtcToLocal(const CalendarDate& utcDate, const TimeOfDay& utcTime,
                       CalendarDate& localDateOut, TimeOfDay& localTimeOut);
// The file time as a date (day of week filled) and time without zone conversion. Returns false,
// writing nothing, for values of 2^63 and above.
[[nodiscard]] bool DateTimeFromFileTime(CalendarDate& dateOut, TimeOfDay& timeOut,
                                        FileTime fileTime);
// The stamp of the local clock now; 0 when the clock's year is before 1994.
StampSeconds StampSecondsNow();
// Splits a stamp: the date of day number stamp / 86400 + 2449354, the time of stamp % 86400
// (millisecond 0). Returns true when both succeed.
[[nodiscard]] bool SplitStampSeconds(CalendarDate& dateOut, TimeOfDay& timeOut, StampSeconds stamp);

// The date in style 7 ("YYYYMMDD") and the time by TimeOfDay::ParseText. Returns true only when
// both are valid (each output is written only when its own part parsed).
[[nodiscard]] bool ParseCompactDateTime(CalendarDate& dateOut, TimeOfDay& timeOut,
                                        const SharedString& dateText, const SharedString& timeText);

// The date in a numbered style, every field zero-padded (a number wider than its field keeps its
// last digits): 1 YY-MM-DD, 2 YYYY-MM-DD, 3 DD.MM.YY, 4 DD.MM.YYYY, 5 MM/DD/YY, 6 MM/DD/YYYY,
// 7 YYYYMMDD, 8 YYYY/MM/DD; any other style gives the empty text.
SharedString FormatCalendarDate(const CalendarDate& date, int style);
// The time in a numbered style: 1 HH:MM, 2 HH:MM:SS, 3 HHMM, any other HHMMSS.
SharedString FormatTimeOfDay(const TimeOfDay& time, int style);

// Day numbers and file times of Unix seconds (1970-01-01 is Julian day 2440588).
constexpr int32_t kUnixEpochDayNumber = 2440588;
// Splits seconds since 1970-01-01 00:00 (of whatever zone) into date (day of week filled) and time.
// Returns false for moments before year 1 or after year 65535.
[[nodiscard]] bool DateTimeFromUnixSeconds(CalendarDate& dateOut, TimeOfDay& timeOut,
                                           int64_t seconds);
// Seconds since 1970-01-01 00:00 of a valid date and time (the reverse of DateTimeFromUnixSeconds).
int64_t UnixSecondsOf(const CalendarDate& date, const TimeOfDay& time);

// One reading of a clock.
struct ClockReading {
  int64_t utcSeconds = 0;       // seconds since 1970-01-01 00:00 UTC
  uint32_t milliseconds = 0;    // 0..999
  int32_t utcOffsetSeconds = 0; // the local zone's offset at that moment (east positive)
};

// The source of "now".
class Clock {
public:
  virtual ~Clock() = default;
  // The current moment with the local zone's offset. Called from any thread.
  virtual ClockReading Now() const = 0;
};

// The real-time clock with the system's time zone.
class SystemClock final : public Clock {
public:
  ClockReading Now() const override;
};

// A clock that stands still until it is set or advanced; for tests and tools. Thread-safe.
class FixedClock final : public Clock {
public:
  FixedClock() = default;
  // Starts at a local date and time with the given zone offset (default UTC).
  FixedClock(const CalendarDate& localDate, const TimeOfDay& localTime,
             int32_t utcOffsetSeconds = 0);

  ClockReading Now() const override;
  // Sets the local date and time (milliseconds included) and the zone offset.
  void SetLocal(const CalendarDate& localDate, const TimeOfDay& localTime,
                int32_t utcOffsetSeconds = 0);
  // Sets the UTC moment and the zone offset.
  void SetUtc(int64_t utcSeconds, uint32_t milliseconds, int32_t utcOffsetSeconds);
  // Moves the clock by whole seconds (negative: back).
  void Advance(int64_t seconds);

private:
  std::atomic<int64_t> utcMilliseconds_{0};
  std::atomic<int32_t> utcOffsetSeconds_{0};
};

// The clock in use: the installed one, else the system clock.
const Clock& CurrentClock();
// Installs the clock that "now" comes from (nullptr: the system clock again). The clock must
// outlive its installation. Thread-safe, but meant for program or test start.
void SetClock(const Clock* clock);

// Installs a clock for the lifetime of this object and restores the previous one afterwards.
class ClockOverride {
public:
  explicit ClockOverride(const Clock& clock);
  ~ClockOverride();
  ClockOverride(const ClockOverride&) = delete;
  ClockOverride& operator=(const ClockOverride&) = delete;

private:
  const Clock* previous_;
};

// The millisecond tick count and the pauses of the sliced waits. Time-outs of the network layer
// and of waiting threads are measured with it and their yields go through it: the system source
// reads TickCount() (foundation/platform/process_info.h) and sleeps the calling thread; a test
// installs a ManualTicks, whose pauses advance the count instead of waiting.
class TickSource {
public:
  virtual ~TickSource() = default;
  // Milliseconds since an arbitrary start, 32 bits, wrapping. Called from any thread.
  virtual uint32_t Now() const = 0;
  // Pauses the calling thread for the milliseconds; 0 gives up the rest of its time slice.
  virtual void Pause(uint32_t milliseconds) const = 0;
};

// The system's tick count and real sleeps.
class SystemTicks final : public TickSource {
public:
  uint32_t Now() const override;
  void Pause(uint32_t milliseconds) const override;
};

// A tick count that moves only when it is set, advanced or paused on (a pause of n milliseconds
// advances it by n at once). Counts the pauses. Thread-safe.
class ManualTicks final : public TickSource {
public:
  explicit ManualTicks(uint32_t start = 0) : now_(start) {}

  uint32_t Now() const override { return now_.load(); }

  void Pause(uint32_t milliseconds) const override;

  void Set(uint32_t now) { now_.store(now); }

  void Advance(uint32_t milliseconds) { now_.fetch_add(milliseconds); }

  // The number of Pause calls so far (yields included).
  uint32_t Pauses() const { return pauses_.load(); }

private:
  mutable std::atomic<uint32_t> now_;
  mutable std::atomic<uint32_t> pauses_{0};
};

// The tick source in use: the installed one, else the system's.
const TickSource& CurrentTicks();
// Installs the tick source (nullptr: the system's again). It must outlive its installation.
// Thread-safe, but meant for program or test start.
void SetTickSource(const TickSource* ticks);

// Installs a tick source for the lifetime of this object and restores the previous one.
class TickSourceOverride {
public:
  explicit TickSourceOverride(const TickSource& ticks);
  ~TickSourceOverride();
  TickSourceOverride(const TickSourceOverride&) = delete;
  TickSourceOverride& operator=(const TickSourceOverride&) = delete;

private:
  const TickSource* previous_;
};

// CurrentTicks().Now() and CurrentTicks().Pause(milliseconds).
uint32_t TicksNow();
void PauseTicks(uint32_t milliseconds);

// Milliseconds from the tick start to the tick now. When the count has wrapped (now below start)
// the difference modulo 2^32 is taken one lower, as the gateway has always counted it.
uint32_t TicksElapsed(uint32_t start, uint32_t now);

} // namespace brask
