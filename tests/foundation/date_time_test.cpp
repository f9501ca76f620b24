// Day numbers, stamps, text styles, zone conversion and the injectable clock.
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/foundation/zone_scope.h"

namespace brask {
namespace {

// Shortens the tables below. Of stores the numbers without checking them: the tests build dates
// such as 2023-02-29 and month 13 with it, to feed them to the code that has to refuse them.
constexpr CalendarDate Date(uint16_t y, uint16_t m, uint16_t d) {
  return CalendarDate::Of(y, m, d);
}

// Like Date, it takes values out of range, such as 24:00:00, which SecondsOfDay needs for its
// refused cases.
constexpr TimeOfDay Time(uint16_t h, uint16_t m, uint16_t s) {
  return TimeOfDay::Of(h, m, s);
}

// Formats with snprintf rather than with FormatCalendarDate and FormatTimeOfDay, so an error in
// those two cannot hide in the tests that compare through Text. The width of four is a minimum:
// the year 65535 prints with all five digits.
std::string Text(const CalendarDate& d, const TimeOfDay& t) {
  char buffer[64];
  (void)std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month,
                      d.day, t.hour, t.minute, t.second);
  return buffer;
}

// Runs a python3 program and returns its standard output.
std::string RunPython(const std::string& program) {
  // The program stands between single quotes for the shell, so it must not contain one itself; the
  // python code below uses double quotes throughout.
  std::string command = "python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return {};
  }
  std::string out;
  char buffer[65536];
  size_t n;
  // Reads until the end of the output before pclose, so python never meets a closed pipe while it
  // still has rows to print. A single read may return less than the buffer holds.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so works only
  // in void functions. Whatever was read is still returned, and the caller checks for empty text.
  EXPECT_EQ(pclose(pipe), 0) << "python3 failed";
  return out;
}

// Every day of years 1..9999: the day number round-trips, the dates are consecutive, and the whole
// sequence (date texts and weekdays) agrees with python's proleptic Gregorian calendar, checked by
// a checksum over all days and by a sample compared row by row.
TEST(DateTime, JulianDayNumbersAgreeWithPythonForEveryDay) {
  // Python's ordinal 1 is 0001-01-01, so adding 1721425 gives the Julian day number 1721426.
  // isoweekday counts Monday 1 to Sunday 7; % 7 + 1 turns that into Sunday 1 to Saturday 7, the
  // count of DayOfWeek(). The first output line holds the number of sampled rows and the checksum,
  // the rest the rows themselves.
  const std::string oracle = RunPython(
      "import datetime\n"
      "h=0; rows=[]\n"
      "for o in range(1, datetime.date(9999,12,31).toordinal()+1):\n"
      "  d=datetime.date.fromordinal(o); j=o+1721425; w=d.isoweekday()%7+1\n"
      "  h+=j*(d.year*10000+d.month*100+d.day)*8+w\n"
      "  if j%997==0 or d.day==29 and d.month==2 or d.year in (1,1994,9999) and d.day==1:\n"
      "    rows.append(\"%d %04d-%02d-%02d %d\\n\" % (j,d.year,d.month,d.day,w))\n"
      "print(len(rows), h%2**64); print(\"\".join(rows), end=\"\")\n");
  // An empty text has no first line to take apart, so the test has to stop here.
  ASSERT_FALSE(oracle.empty());
  size_t lineEnd = oracle.find('\n');
  unsigned long long wantHash = 0;
  size_t wantRows = 0;
  ASSERT_EQ(std::sscanf(oracle.substr(0, lineEnd).c_str(), "%zu %llu", &wantRows, &wantHash), 2);
  std::string sample = oracle.substr(lineEnd + 1);

  // The two ends give 1721426 and 5373484, so the loop visits 3652059 days.
  const int32_t first = Date(1, 1, 1).JulianDayNumber();
  const int32_t last = Date(9999, 12, 31).JulianDayNumber();
  EXPECT_EQ(first, 1721426);
  uint64_t hash = 0;
  std::string rows;
  size_t rowCount = 0;
  CalendarDate previous;
  for (int32_t jdn = first; jdn <= last; ++jdn) {
    CalendarDate date;
    // The checks in the loop are fatal, so a broken conversion stops at its first bad day and does
    // not print millions of failures.
    ASSERT_TRUE(date.FromJulianDayNumber(jdn)) << jdn;
    ASSERT_EQ(date.JulianDayNumber(), jdn);
    // Conversion from a day number leaves the dayOfWeek field at 0. The weekday compared with
    // python comes from the DayOfWeek() method, which counts from 1.
    ASSERT_EQ(date.dayOfWeek, 0);
    // The first day has no predecessor; previous is still default-constructed then.
    if (jdn > first) {
      bool nextDay = date.year == previous.year && date.month == previous.month &&
                     date.day == previous.day + 1;
      // Accepts day 1 of the following month, or 1 January of the following year. How long each
      // month is gets settled by the comparison with python.
      bool nextMonth =
          date.day == 1 && ((date.year == previous.year && date.month == previous.month + 1) ||
                            (date.year == previous.year + 1 && date.month == 1));
      ASSERT_TRUE(nextDay || nextMonth) << jdn;
    }
    char line[64];
    (void)std::snprintf(line, sizeof line, "%d %04u-%02u-%02u %d\n", jdn, date.year, date.month,
                        date.day, date.DayOfWeek());
    // Must stay the same formula as in the python program. The factor 8 leaves the low three bits
    // of a term to the weekday, 1 to 7. The sum passes 2^64: the unsigned type wraps by itself,
    // while python's unbounded integer is reduced with h%2**64.
    hash +=
        static_cast<uint64_t>(jdn) * (date.year * 10000ULL + date.month * 100ULL + date.day) * 8 +
        static_cast<uint64_t>(date.DayOfWeek());
    // The same choice of days as in the python program: every 997th day number, each 29 February,
    // and the first of each month in the years 1, 1994 and 9999. Changing one side alone makes the
    // rows differ.
    if (jdn % 997 == 0 || (date.day == 29 && date.month == 2) ||
        ((date.year == 1 || date.year == 1994 || date.year == 9999) && date.day == 1)) {
      rows += line;
      ++rowCount;
    }
    previous = date;
  }
  // The count and the rows show which sampled day is wrong; the checksum also covers the days that
  // were not sampled.
  EXPECT_EQ(rowCount, wantRows);
  EXPECT_EQ(rows, sample);
  EXPECT_EQ(hash, wantHash);
}

TEST(DateTime, DayNumberEdges) {
  struct Case {
    const char* label;
    CalendarDate date;
    // A date whose day is 0 counts as empty and gives 0, while a date that does not exist gives
    // -1.
    int32_t wantJdn;
    // From day number 0 up this is (jdn + 1) % 7 + 1, with 1 for Sunday: 2449354 gives 6 + 1 = 7,
    // a Saturday, and the empty date's 0 gives 2. A date that does not exist gives 0.
    int32_t wantWeekday;
    // 0xFFFF stands for no day of the year, for empty and impossible dates alike. 29 February 2000
    // is 31 + 29 = 60.
    uint16_t wantDayOfYear;
  } cases[] = {
      {"empty", Date(0, 0, 0), 0, 2, 0xFFFF},
      {"no day", Date(2024, 5, 0), 0, 2, 0xFFFF},
      {"1994-01-01 Saturday", Date(1994, 1, 1), 2449354, 7, 1},
      {"2000-01-01 Saturday", Date(2000, 1, 1), 2451545, 7, 1},
      {"2000-02-29", Date(2000, 2, 29), 2451604, 3, 60},
      {"2024-02-29", Date(2024, 2, 29), 2460370, 5, 60},
      {"2024-12-31 leap", Date(2024, 12, 31), 2460676, 3, 366},
      {"1900-02-29", Date(1900, 2, 29), -1, 0, 0xFFFF},
      {"2023-02-29", Date(2023, 2, 29), -1, 0, 0xFFFF},
      {"2024-02-30", Date(2024, 2, 30), -1, 0, 0xFFFF},
      {"2000-02-30", Date(2000, 2, 30), -1, 0, 0xFFFF},
      {"2024-04-31", Date(2024, 4, 31), -1, 0, 0xFFFF},
      {"month 13", Date(2024, 13, 1), -1, 0, 0xFFFF},
      {"day 32", Date(2024, 1, 32), -1, 0, 0xFFFF},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.date.JulianDayNumber(), c.wantJdn);
    EXPECT_EQ(c.date.DayOfWeek(), c.wantWeekday);
    EXPECT_EQ(DayOfYear(c.date.year, c.date.month, c.date.day), c.wantDayOfYear);
    CalendarDate target = Date(1999, 9, 9);
    // Only a positive day number is taken over. The empty date is refused like an impossible one,
    // and the target then keeps 1999-09-09.
    EXPECT_EQ(target.AssignIfValid(c.date), c.wantJdn > 0);
    EXPECT_TRUE(target.Equals(c.wantJdn > 0 ? c.date : Date(1999, 9, 9)));
  }
  CalendarDate date = Date(1999, 9, 9);
  EXPECT_FALSE(date.FromJulianDayNumber(0));
  // 1721425 is the day before 0001-01-01, the first number that is refused below the range. A
  // refused number leaves the date as it was.
  EXPECT_FALSE(date.FromJulianDayNumber(1721425));
  EXPECT_FALSE(date.FromJulianDayNumber(-5));
  EXPECT_TRUE(date.Equals(Date(1999, 9, 9)));
}

TEST(DateTime, StampEdges) {
  struct Case {
    const char* label;
    DateTime value;
    // Seconds since 1994-01-01 00:00:00 in 32 bits, with earlier moments held at 0. For 2000-03-01
    // 12:00 that is 2251 days * 86400 + 43200 = 194529600. The largest value is 49710 days and
    // 23295 seconds, hence 06:28:15 on the last day.
    StampSeconds want;
  } cases[] = {
      {"first second of 1994", {Date(1994, 1, 1), Time(0, 0, 0)}, 0},
      {"second one", {Date(1994, 1, 1), Time(0, 0, 1)}, 1},
      {"last second of 1993", {Date(1993, 12, 31), Time(23, 59, 59)}, 0},
      {"year 0", {Date(0, 0, 0), Time(12, 0, 0)}, 0},
      {"end of first day", {Date(1994, 1, 1), Time(23, 59, 59)}, 86399},
      {"2000-03-01 12:00", {Date(2000, 3, 1), Time(12, 0, 0)}, 194529600},
      {"last stamp", {Date(2130, 2, 7), Time(6, 28, 15)}, 4294967295U},
      {"wraps after 136 years", {Date(2130, 2, 7), Time(6, 28, 16)}, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.ToStampSeconds(), c.want);
  }

  struct SplitCase {
    StampSeconds stamp;
    const char* want;
  } splits[] = {
      {0, "1994-01-01 00:00:00"},
      {86399, "1994-01-01 23:59:59"},
      {86400, "1994-01-02 00:00:00"},
      {4294967295U, "2130-02-07 06:28:15"},
  };

  for (const SplitCase& s : splits) {
    SCOPED_TRACE(s.want);
    CalendarDate date;
    TimeOfDay time;
    EXPECT_TRUE(SplitStampSeconds(date, time, s.stamp));
    EXPECT_EQ(Text(date, time), s.want);
    DateTime value = DateTime::FromStampSeconds(s.stamp);
    // Every stamp has to survive the way to a DateTime and back, both ends of the 32-bit range
    // included.
    EXPECT_EQ(value.ToStampSeconds(), s.stamp);
  }
}

TEST(DateTime, UnixSecondsAcrossTheWholeRange) {
  struct Case {
    const char* label;
    // Negative values need a division that rounds down: -1 is second 86399 of the day before the
    // epoch, not a second of the epoch day. The values near the 64-bit limits have day counts far
    // beyond 32 bits, so they must be refused before anything is narrowed or shifted past the
    // limit.
    int64_t seconds;
    const char* want; // nullptr: no valid date
  } cases[] = {
      {"the epoch", 0, "1970-01-01 00:00:00"},
      {"one second before the epoch", -1, "1969-12-31 23:59:59"},
      {"first second of year 1", -62135596800, "0001-01-01 00:00:00"},
      {"before year 1", -62135596801, nullptr},
      {"last second of year 65535", 2005949145599, "65535-12-31 23:59:59"},
      {"after year 65535", 2005949145600, nullptr},
      {"smallest 64-bit value", INT64_MIN, nullptr},
      {"largest 64-bit value", INT64_MAX, nullptr},
      {"smallest 64-bit value plus one day", INT64_MIN + 86400, nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CalendarDate date;
    TimeOfDay time;
    EXPECT_EQ(DateTimeFromUnixSeconds(date, time, c.seconds), c.want != nullptr);
    if (c.want != nullptr) {
      EXPECT_EQ(Text(date, time), c.want);
    }
  }
}

TEST(DateTime, SecondsOfDay) {
  struct Case {
    // Values of a day or more wrap: 90000 - 86400 = 3600 gives 01:00:00, and 4294967295 leaves
    // 23295 seconds, 06:28:15.
    uint32_t seconds;
    const char* want;
  } cases[] = {
      {0, "00:00:00"},      {59, "00:00:59"},          {3661, "01:01:01"},  {86399, "23:59:59"},
      {86400, "00:00:00"},  {86401, "00:00:01"},       {90000, "01:00:00"}, {172800, "00:00:00"},
      {172801, "00:00:01"}, {4294967295U, "06:28:15"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TimeOfDay time = Time(9, 9, 9);
    // A value other than 0, so that the check below shows the milliseconds being cleared.
    time.millisecond = 5;
    EXPECT_TRUE(time.FromSecondsOfDay(c.seconds));
    // The std::string makes the comparison one of contents; two char pointers would be compared as
    // addresses.
    EXPECT_EQ(FormatTimeOfDay(time, 2).CStr(), std::string(c.want));
    EXPECT_EQ(time.millisecond, 0);
  }
  EXPECT_EQ(Time(23, 59, 59).SecondsOfDay(), 86399u);
  TimeOfDay target = Time(1, 2, 3);
  EXPECT_FALSE(target.AssignIfValid(Time(24, 0, 0)));
  EXPECT_FALSE(target.AssignIfValid(Time(0, 60, 0)));
  EXPECT_FALSE(target.AssignIfValid(Time(0, 0, 60)));
  // Still 01:02:03, 3600 + 120 + 3 seconds: none of the three refused times changed a part of the
  // target.
  EXPECT_EQ(target.SecondsOfDay(), 3723u);
  EXPECT_TRUE(target.AssignIfValid(Time(23, 59, 59)));
  EXPECT_EQ(target.SecondsOfDay(), 86399u);
}

TEST(DateTime, TextStyles) {
  CalendarDate date = Date(2007, 3, 5);
  // The index is the style number. Styles 0 and 9 lie outside the known ones and give an empty
  // text.
  const char* wantDates[] = {"",         "07-03-05",   "2007-03-05", "05.03.07",   "05.03.2007",
                             "03/05/07", "03/05/2007", "20070305",   "2007/03/05", ""};
  for (int style = 0; style <= 9; ++style) {
    SCOPED_TRACE(style);
    EXPECT_STREQ(FormatCalendarDate(date, style).CStr(), wantDates[style]);
  }
  // The year is cut to its last digits, four here and two in style 1, so 12345 shows as 2345 and
  // 2000 as 00. Shorter years are filled with zeros.
  EXPECT_STREQ(FormatCalendarDate(Date(12345, 1, 2), 2).CStr(), "2345-01-02");
  EXPECT_STREQ(FormatCalendarDate(Date(5, 1, 2), 4).CStr(), "02.01.0005");
  EXPECT_STREQ(FormatCalendarDate(Date(2000, 1, 2), 1).CStr(), "00-01-02");

  TimeOfDay time = Time(9, 5, 7);
  EXPECT_STREQ(FormatTimeOfDay(time, 1).CStr(), "09:05");
  EXPECT_STREQ(FormatTimeOfDay(time, 2).CStr(), "09:05:07");
  EXPECT_STREQ(FormatTimeOfDay(time, 3).CStr(), "0905");
  EXPECT_STREQ(FormatTimeOfDay(time, 4).CStr(), "090507");
  // Unlike the date styles, an unknown time style does not give an empty text: 0 gives the same as
  // style 4.
  EXPECT_STREQ(FormatTimeOfDay(time, 0).CStr(), "090507");
}

TEST(DateTime, ParseTexts) {
  // The fields are found by their place: the hour in the first two characters, the minute in the
  // fourth and fifth. So " 9:05" passes and "7:30" does not, any character may separate them, and
  // "1a" reads as 1. Seconds that are not two digits long count as absent, as in "12:30:4".
  struct TimeCase {
    const char* text;
    bool wantOk;
    const char* want; // HH:MM:SS after the parse (09:09:09 stays on failure)
  } times[] = {
      {"12:30", true, "12:30:00"},   {"12:30:45", true, "12:30:45"},
      {"12:30:4", true, "12:30:00"}, {"23:59:59", true, "23:59:59"},
      {" 9:05", true, "09:05:00"},   {"1a.30", true, "01:30:00"},
      {"24:00", false, "09:09:09"},  {"7:30", false, "09:09:09"},
      {"12:60", false, "09:09:09"},  {"12:30:60", false, "09:09:09"},
      {"-1:00", false, "09:09:09"},  {"", false, "09:09:09"},
  };

  for (const TimeCase& c : times) {
    SCOPED_TRACE(c.text);
    TimeOfDay time = Time(9, 9, 9);
    EXPECT_EQ(time.ParseText(c.text), c.wantOk);
    EXPECT_STREQ(FormatTimeOfDay(time, 2).CStr(), c.want);
  }

  struct DateCase {
    const char* text;
    // The numbers are those of FormatCalendarDate: 2 is YYYY-MM-DD and 7 is YYYYMMDD. Text after a
    // complete style 2 date is ignored. A minus sign in the year is refused, while a plus sign
    // passes as one of its four places.
    int style;
    bool wantOk;
    const char* want; // YYYY-MM-DD after the parse (1999-09-09 stays on failure)
  } dates[] = {
      {"2024-02-29", 2, true, "2024-02-29"},  {"2024-02-29 10:00", 2, true, "2024-02-29"},
      {"20240229", 7, true, "2024-02-29"},    {"2023-02-29", 2, false, "1999-09-09"},
      {"19000229", 7, false, "1999-09-09"},   {"2024-2-9", 2, false, "1999-09-09"},
      {"2024022", 7, false, "1999-09-09"},    {"24-02-29xx", 1, false, "1999-09-09"},
      {"2024-02-29", 7, false, "1999-09-09"}, {"20240229", 2, false, "1999-09-09"},
      {"-0010228", 7, false, "1999-09-09"},   {"-001-02-28", 2, false, "1999-09-09"},
      {"-999-12-31", 2, false, "1999-09-09"}, {"+0010228", 7, true, "0001-02-28"},
  };

  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.text);
    CalendarDate date = Date(1999, 9, 9);
    // A marker: a successful parse resets the field to 0, a failed one must leave even this field
    // alone.
    date.dayOfWeek = 4;
    EXPECT_EQ(date.ParseText(c.text, c.style), c.wantOk);
    EXPECT_STREQ(FormatCalendarDate(date, 2).CStr(), c.want);
    EXPECT_EQ(date.dayOfWeek, c.wantOk ? 0 : 4);
  }

  CalendarDate date;
  TimeOfDay time;
  EXPECT_TRUE(ParseCompactDateTime(date, time, "20070305", "09:05:07"));
  EXPECT_EQ(Text(date, time), "2007-03-05 09:05:07");
  // The date is stored before the time is parsed, so a false result does not mean that nothing
  // changed: the new date now stands beside the old time.
  EXPECT_FALSE(ParseCompactDateTime(date, time, "20080306", "25:00"));
  EXPECT_EQ(Text(date, time), "2008-03-06 09:05:07");
}

TEST(DateTime, FileTimes) {
  struct Case {
    const char* label;
    // Counts units of 100 nanoseconds from 1601-01-01, so the Unix epoch is 11644473600 seconds *
    // 10000000. Values from 2^63 up are refused.
    FileTime fileTime;
    bool wantOk;
    const char* want;
    // Cut off, not rounded: 12345678 units are 1.2345678 seconds, which gives 1 second and 234
    // milliseconds.
    uint16_t wantMs;
    // The dayOfWeek field counts from Sunday 0, so Saturday 1994-01-01 is 6 here but 7 from
    // DayOfWeek().
    uint16_t wantWeekday;
  } cases[] = {
      {"1601 start", 0, true, "1601-01-01 00:00:00", 0, 1},
      {"unix epoch", 116444736000000000ULL, true, "1970-01-01 00:00:00", 0, 4},
      {"with milliseconds", 116444736000000000ULL + 12345678ULL, true, "1970-01-01 00:00:01", 234,
       4},
      {"1994-01-01", 116444736000000000ULL + 757382400ULL * 10000000ULL, true,
       "1994-01-01 00:00:00", 0, 6},
      {"above 2^63", 0x8000000000000000ULL, false, "", 0, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CalendarDate date;
    TimeOfDay time;
    ASSERT_EQ(DateTimeFromFileTime(date, time, c.fileTime), c.wantOk);
    if (c.wantOk) {
      EXPECT_EQ(Text(date, time), c.want);
      EXPECT_EQ(time.millisecond, c.wantMs);
      EXPECT_EQ(date.dayOfWeek, c.wantWeekday);
    }
  }
}

// The switches of 2026 in Berlin: 29 March 01:00 UTC (02:00 CET -> 03:00 CEST) and 25 October
// 01:00 UTC (03:00 CEST -> 02:00 CET).
TEST(DateTime, UtcToLocalAcrossDaylightSavingInBerlin) {
  // ConvertUtcToLocal takes no zone, so the expected texts hold only while this object keeps
  // Berlin time in force.
  ZoneScope zone("Europe/Berlin");

  struct Case {
    CalendarDate utcDate;
    TimeOfDay utcTime;
    // Two rows stand on either side of each switch. One second of UTC moves the local text from
    // 01:59:59 to 03:00:00 in March, and from 02:59:59 back to 02:00:00 in October.
    const char* wantLocal;
  } cases[] = {
      {Date(2026, 1, 15), Time(12, 0, 0), "2026-01-15 13:00:00"},
      {Date(2026, 3, 29), Time(0, 59, 59), "2026-03-29 01:59:59"},
      {Date(2026, 3, 29), Time(1, 0, 0), "2026-03-29 03:00:00"},
      {Date(2026, 7, 1), Time(22, 30, 0), "2026-07-02 00:30:00"},
      {Date(2026, 10, 25), Time(0, 59, 59), "2026-10-25 02:59:59"},
      {Date(2026, 10, 25), Time(1, 0, 0), "2026-10-25 02:00:00"},
      {Date(2026, 12, 31), Time(23, 0, 0), "2027-01-01 00:00:00"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantLocal);
    CalendarDate localDate;
    TimeOfDay localTime;
    TimeOfDay utcTime = c.utcTime;
    // Zone offsets are whole seconds here, so the milliseconds must come through unchanged.
    utcTime.millisecond = 250;
    ConvertUtcToLocal(c.utcDate, utcTime, localDate, localTime);
    EXPECT_EQ(Text(localDate, localTime), c.wantLocal);
    EXPECT_EQ(localTime.millisecond, 250);
  }

  // The system clock reports the zone's offset at the current moment (CET or CEST).
  ClockReading now = SystemClock().Now();
  EXPECT_TRUE(now.utcOffsetSeconds == 3600 || now.utcOffsetSeconds == 7200) << now.utcOffsetSeconds;
  // Stamps count local wall-clock seconds: across the spring switch one real hour is two hours.
  CalendarDate beforeDate, afterDate;
  TimeOfDay beforeTime, afterTime;
  ConvertUtcToLocal(Date(2026, 3, 29), Time(0, 30, 0), beforeDate, beforeTime);
  ConvertUtcToLocal(Date(2026, 3, 29), Time(1, 30, 0), afterDate, afterTime);
  DateTime before{beforeDate, beforeTime};
  DateTime after{afterDate, afterTime};
  // 00:30 UTC is 01:30 local time and 01:30 UTC is 03:30, so the stamps differ by 7200 although
  // 3600 seconds passed.
  EXPECT_EQ(after.ToStampSeconds() - before.ToStampSeconds(), 7200u);
}

TEST(DateTime, NowComesFromTheInstalledClock) {
  TimeOfDay fixedTime = Time(10, 4, 59);
  fixedTime.millisecond = 321;
  FixedClock clock(Date(2026, 12, 12), fixedTime, 3600);
  {
    // The inner block ends the override before the system clock is checked, and before the clock
    // it refers to is destroyed.
    ClockOverride use(clock);
    CalendarDate date;
    TimeOfDay time;
    // The milliseconds come back as the return value.
    EXPECT_EQ(GetLocalDateTime(date, time), 321);
    EXPECT_EQ(Text(date, time), "2026-12-12 10:04:59");
    EXPECT_EQ(date.dayOfWeek, 6); // Saturday
    // UnixSecondsOf reads the local time as if it were UTC; taking off the offset gives the real
    // moment, 09:04:59 UTC.
    EXPECT_EQ(CurrentClock().Now().utcSeconds, UnixSecondsOf(Date(2026, 12, 12), fixedTime) - 3600);
    StampSeconds before = StampSecondsNow();
    // The outer parentheses are needed: the preprocessor does not see braces as grouping and would
    // split the macro's argument at the comma between date and time.
    EXPECT_EQ(before, (DateTime{Date(2026, 12, 12), Time(10, 4, 59)}.ToStampSeconds()));
    clock.Advance(86400);
    EXPECT_EQ(StampSecondsNow() - before, 86400u);
    CalendarDate today;
    EXPECT_TRUE(today.SetToday());
    EXPECT_TRUE(today.Equals(Date(2026, 12, 13)));
    EXPECT_EQ(today.dayOfWeek, 0);

    clock.SetLocal(Date(1993, 12, 31), Time(23, 59, 59));
    // A clock before 1994 gives 0, as ToStampSeconds does.
    EXPECT_EQ(StampSecondsNow(), 0u);
  }
  // Back on the system clock: a date after the clock above was written.
  CalendarDate date;
  TimeOfDay time;
  GetLocalDateTime(date, time);
  // The fixed clock last stood in 1993, so this year can only come from the restored system clock.
  EXPECT_GE(date.year, 2024);
}

// StampSecondsNow gives what the local date and time of the clock give through ToStampSeconds,
// at the stamp epoch, in other zones and past the 32-bit range of the stamp.
TEST(DateTime, StampSecondsNowMatchesTheLocalDateTime) {
  struct Case {
    const char* label;
    CalendarDate date;
    TimeOfDay time;
    int32_t offset;
  };

  const Case cases[] = {
      {"a second before the epoch", Date(1993, 12, 31), Time(23, 59, 59), 0},
      {"the epoch", Date(1994, 1, 1), Time(0, 0, 0), 0},
      {"a second after the epoch", Date(1994, 1, 1), Time(0, 0, 1), 0},
      {"west of UTC", Date(1994, 1, 1), Time(0, 0, 5), -5 * 3600},
      {"east of UTC", Date(2026, 3, 29), Time(2, 30, 0), 2 * 3600},
      {"past the 32-bit range", Date(2200, 6, 1), Time(12, 0, 0), 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The date and time are local. At five hours west, 00:00:05 is 05:00:05 UTC, so a stamp
    // wrongly taken from UTC would be 18005 and not 5.
    FixedClock clock(c.date, c.time, c.offset);
    ClockOverride use(clock);
    DateTime local;
    GetLocalDateTime(local.date, local.time);
    EXPECT_EQ(StampSecondsNow(), local.ToStampSeconds());
  }
}

TEST(TickSource, ElapsedAcrossTheWrap) {
  struct Case {
    const char* label;
    uint32_t start;
    uint32_t now;
    // When now is below start the result is (0xFFFFFFFF - start) + now, one less than the real
    // distance: 0xFF + 0x10 = 0x10F. A plain unsigned subtraction would give 0x110 and break these
    // rows.
    uint32_t want;
  };

  const Case cases[] = {
      {"plain", 1000, 3500, 2500},
      {"same tick", 7, 7, 0},
      {"wrapped: one lower", 0xFFFFFF00u, 0x10u, 0x10Fu},
      {"wrapped by one tick", 0xFFFFFFFFu, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TicksElapsed(c.start, c.now), c.want);
  }
}

TEST(TickSource, ManualTicksMoveOnlyWhenPausedOn) {
  // Starts 16 ticks below the wrap, so the pause of 0x20 crosses it and ends at 0x10.
  ManualTicks ticks(0xFFFFFFF0u);
  {
    TickSourceOverride use(ticks);
    const uint32_t start = TicksNow();
    PauseTicks(0);
    EXPECT_EQ(TicksNow(), start);
    PauseTicks(0x20);
    EXPECT_EQ(TicksNow(), 0x10u);
    // 0x1F for a pause of 0x20, because the count across the wrap comes out one lower.
    EXPECT_EQ(TicksElapsed(start, TicksNow()), 0x1Fu);
    // The pause of 0 moved no ticks but is counted.
    EXPECT_EQ(ticks.Pauses(), 2u);
  }
  // Compares addresses, since two sources could show the same tick value by chance.
  EXPECT_NE(&CurrentTicks(), &ticks);
}

} // namespace
} // namespace brask
