// Unique identifiers, the colon-joined name list and the monitoring counters text.
#include "foundation/date_time.h"
#include "foundation/platform/process_info.h"
#include "foundation/ptr_array.h"
#include "foundation/unique_id.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// Splits "<f1.f2.f3.f4.f5@host>" into its dot-separated fields and the host.
struct IdParts {
  std::vector<std::string> fields;
  std::string host;
};

// Uses EXPECT because ASSERT needs a function returning void. For "<1.2.3.4.5@h>" the @ is at 10
// and the size is 13, so the host is the 13 - 10 - 2 = 1 character from index 11.
IdParts SplitId(const std::string& id) {
  IdParts parts;
  EXPECT_GE(id.size(), 3u);
  EXPECT_EQ(id.front(), '<');
  EXPECT_EQ(id.back(), '>');
  const size_t at = id.find('@');
  EXPECT_NE(at, std::string::npos);
  parts.host = id.substr(at + 1, id.size() - at - 2);
  std::string field;
  for (size_t i = 1; i < at; ++i) {
    // Two dots in a row push an empty field instead of being merged, so the caller's check for
    // empty fields can notice them.
    if (id[i] == '.') {
      parts.fields.push_back(field);
      field.clear();
    } else {
      field += id[i];
    }
  }
  // The last field is ended by the @, not by a dot, so the loop leaves it unpushed.
  parts.fields.push_back(field);
  return parts;
}

// The shape: seconds, ticks, process, thread and a random part, all plain decimal digits.
TEST(UniqueId, ShapeAndFields) {
  const FixedClock clock(CalendarDate{.year = 2026, .month = 12, .day = 12},
                         TimeOfDay{.hour = 19, .minute = 30, .second = 5});
  // Must be in place before the identifier is made: with the clock fixed, the StampSecondsNow call
  // further down gives the same second that went into the first field.
  ClockOverride useClock(clock);
  const std::string id = Str(MakeUniqueId("mx.example.com"));
  SCOPED_TRACE(id);
  const IdParts parts = SplitId(id);
  EXPECT_EQ(parts.host, "mx.example.com");
  // Stops the test here on a wrong count, as the fields are indexed below.
  ASSERT_EQ(parts.fields.size(), 5u);
  for (const std::string& f : parts.fields) {
    EXPECT_FALSE(f.empty());
    EXPECT_EQ(f.find_first_not_of("0123456789"), std::string::npos) << f;
    EXPECT_TRUE(f == "0" || f[0] != '0') << "no padding: " << f;
  }
  EXPECT_EQ(parts.fields[0], std::to_string(StampSecondsNow()));
  EXPECT_EQ(parts.fields[2], std::to_string(CurrentProcessId()));
  EXPECT_EQ(parts.fields[3], std::to_string(CurrentThreadId()));
}

TEST(UniqueId, DiffersWithinOneTickAndBetweenThreads) {
  // Two identifiers made at once on one thread differ through the random part.
  EXPECT_NE(Str(MakeUniqueId("h")), Str(MakeUniqueId("h")));
  std::string other;
  std::thread worker([&other] { other = Str(MakeUniqueId("h")); });
  worker.join();
  const std::string mine = Str(MakeUniqueId("h"));
  // The main thread was alive for the worker's whole life, so the two cannot have had the same
  // thread number.
  EXPECT_NE(SplitId(mine).fields[3], SplitId(other).fields[3]);
  EXPECT_EQ(Str(MakeUniqueId("")).substr(0, 1), "<");
}

TEST(UniqueId, MonitoringCountersText) {
  MonitoringCounterRecord zeros{};
  std::string want;
  // Every counter is followed by a comma, the last one too.
  for (int i = 0; i < kMonitoringCounterCount; ++i) {
    want += "0,";
  }
  EXPECT_EQ(Str(MonitoringCountersText(zeros)), want);

  MonitoringCounterRecord values{};
  values[0] = 4294967295u;
  values[7] = 12;
  values[34] = 7;
  const std::string text = Str(MonitoringCountersText(values));
  // 26 characters: 11 for the largest 32-bit value and its comma, 12 for six zeros, 3 for "12,".
  EXPECT_EQ(text.substr(0, 26), "4294967295,0,0,0,0,0,0,12,");
  // Index 34 is the last counter, so its 7 ends the text after the zero of index 33.
  EXPECT_EQ(text.substr(text.size() - 4), "0,7,");
}

TEST(UniqueId, JoinWithColons) {
  StringArray names;
  IntArray preferences;
  for (const char* name : {"a", "b", "c"}) {
    names.Append(name);
  }
  for (int32_t p : {10, 20, 30}) {
    preferences.Append(p);
  }
  // Starts non-empty to show that the join replaces the text and does not append to it.
  SharedString text = "stale";
  int32_t first = -1;
  ASSERT_TRUE(names.JoinWithColons(preferences, text, first));
  EXPECT_EQ(Str(text), "a:b:c");
  EXPECT_EQ(first, 10);

  first = -1;
  // An empty list fails and clears the text, but leaves first alone although preferences has
  // numbers to offer.
  EXPECT_FALSE(StringArray().JoinWithColons(preferences, text, first));
  EXPECT_EQ(Str(text), "");
  EXPECT_EQ(first, -1);

  // One name, no number: the text is made, first stays as it was.
  ASSERT_TRUE(StringArray::FromString("only").JoinWithColons(IntArray(), text, first));
  EXPECT_EQ(Str(text), "only");
  EXPECT_EQ(first, -1);
}

} // namespace
} // namespace brask
