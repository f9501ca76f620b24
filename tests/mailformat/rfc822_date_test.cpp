// RFC 5322 dates in the clock's zone and in GMT, and the Received field (golden files).
#include "mailformat/rfc822_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "temp_folder.h"
#include "tests/foundation/zone_scope.h"

namespace brask {
namespace {

// Checks date formatting and the Received header builder against fixed inputs. One fixed date and
// time feed the tests, while the zone comes from whichever clock is in force: a FixedClock
// installed through ClockOverride, or the system clock under a ZoneScope. The first tests compare
// short texts directly; the last builds whole header fields and compares them byte for byte with
// golden files. Each override lasts only for its scope, so a table row can bring its own clock.
const CalendarDate kDate = CalendarDate::Of(2010, 3, 1);
const TimeOfDay kTime = TimeOfDay::Of(9, 5, 7);

TEST(Rfc822Date, TextOfValidAndInvalidDates) {
  FixedClock clock(kDate, kTime, 0);
  // Declared after the clock, so it is destroyed before the clock it refers to.
  ClockOverride use(clock);

  struct Case {
    const char* label;
    CalendarDate date;
    TimeOfDay time;
    const char* want;
  };

  const Case cases[] = {
      {"day without leading zero", kDate, kTime, "Mon, 1 Mar 2010 09:05:07 GMT"},
      {"leap day", CalendarDate::Of(2024, 2, 29), TimeOfDay::Of(23, 59, 59),
       "Thu, 29 Feb 2024 23:59:59 GMT"},
      {"midnight on new year", CalendarDate::Of(2027, 1, 1), TimeOfDay::Of(0, 0, 0),
       "Fri, 1 Jan 2027 00:00:00 GMT"},
      {"hour 24", kDate, TimeOfDay::Of(24, 0, 0), ""},
      {"second 60", kDate, TimeOfDay::Of(12, 0, 60), ""},
      {"30 February", CalendarDate::Of(2010, 2, 30), kTime, ""},
      {"month 13", CalendarDate::Of(2010, 13, 1), kTime, ""},
      {"day 0", CalendarDate::Of(2010, 3, 0), kTime, ""},
      {"year 0", CalendarDate::Of(0, 3, 1), kTime, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Values out of range give an empty string rather than a corrected date: 24:00:00 does not
    // roll over to the next day, and second 60 is refused.
    EXPECT_STREQ(FormatRfc822Date(c.date, c.time, true).CStr(), c.want);
  }
}

TEST(Rfc822Date, ZoneFollowsTheClock) {
  struct Case {
    const char* label;
    int32_t offsetSeconds;
    int32_t wantBias;
    const char* wantZone;
  };

  // The bias has the opposite sign to the offset and counts minutes: 3600 seconds east gives -60
  // and "+0100", while -(5 * 3600 + 30 * 60) = -19800 seconds gives 330 and "-0530".
  const Case cases[] = {
      {"one hour east", 3600, -60, "+0100"},
      {"UTC is written with a minus sign", 0, 0, "-0000"},
      {"west with half hour", -(5 * 3600 + 30 * 60), 330, "-0530"},
      {"quarter hour east", 5 * 3600 + 45 * 60, -345, "+0545"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FixedClock clock(kDate, kTime, c.offsetSeconds);
    ClockOverride use(clock);
    EXPECT_EQ(LocalZoneBiasMinutes(), c.wantBias);
    EXPECT_EQ(std::string(FormatRfc822Date(kDate, kTime, false).CStr()),
              std::string("Mon, 1 Mar 2010 09:05:07 ") + c.wantZone);
  }
}

TEST(Rfc822Date, SystemClockZones) {
  struct Case {
    const char* zone;
    const char* wantSummer; // zone text while daylight saving time is in effect
    const char* wantWinter;
  };

  const Case cases[] = {
      {"UTC", "-0000", "-0000"},
      {"Europe/Berlin", "+0200", "+0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    // The expected zone depends on the present moment, not on kDate: although the formatted date
    // is 1 March, Berlin gives +0200 whenever summer time is in effect now.
    const time_t now = std::time(nullptr);
    tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    const std::string text = FormatRfc822Date(kDate, kTime, false).CStr();
    // The zone is the last five characters, a sign and four digits.
    EXPECT_EQ(text.substr(text.size() - 5), local.tm_isdst > 0 ? c.wantSummer : c.wantWinter);
  }
}

class ReceivedHeader : public TempFolderTest {};

TEST_F(ReceivedHeader, MatchesGoldenFiles) {
  FixedClock clock(kDate, kTime, 3600);
  ClockOverride use(clock);

  struct Case {
    const char* ref;
    const char* with;
    const char* by;
    const char* from;
    bool tls;
    const char* tlsText;
    const char* forText;
  };

  const Case cases[] = {
      {"received_full.ref", "ESMTPS", "mx.example.org", "client.example.net ([192.0.2.1])", true,
       "TLSv1.3 TLS_AES_256_GCM_SHA384", "rcpt@example.org"},
      {"received_minimal.ref", "SMTP", "mx.example.org", "   ", false, "ignored", ""},
      // Peer texts with line breaks and tabs cannot add header lines.
      {"received_controls.ref", "SMTP\tx", "mx\n", "a\r\nX-Evil: 1", false, "", "r@x\r\n."},
      // A recipient list keeps its folds (CR LF TAB); any other control character is a space.
      {"received_folded_for.ref", "SMTP", "mx.example.org", "", false, "",
       "a@x.example,\r\n\tb@x.example,\r\nX-Evil: 1\t\r\n\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    const SharedString field = BuildReceivedHeader(
        SharedString(c.with), SharedString(c.by), kDate, kTime, SharedString(c.from), c.tls,
        SharedString(c.tlsText), SharedString(c.forText));
    // Built from data and length, so a zero byte inside the field would show up as a difference.
    EXPECT_EQ(std::string(field.Data(), static_cast<size_t>(field.Length())), Fixture(c.ref));
  }
}

} // namespace
} // namespace brask
