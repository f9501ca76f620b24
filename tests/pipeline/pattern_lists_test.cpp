// Pattern-list tests of addresses and recipients, and the per-user value lookups.
#include "pipeline/pattern_lists.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/pipeline/pipeline_fixtures.h"

namespace brask {
namespace {

// Runs addresses and recipient lists through ordered pattern lists, then through a pattern list
// whose positions index a parallel list of values. The tests share one shape: a table of cases, a
// loop that traces the label, and checks of the result and of the out parameters. List order
// decides which entry is reported, so the patterns overlap on purpose and a reordered list changes
// the wanted results. An empty pattern matches nothing in these lookups.
TEST(PatternLists, FindMatchingPattern) {
  const StringArray patterns = Patterns({"", "@b.example", "*"});

  struct Case {
    const char* label;
    const char* address;
    bool want;
    const char* wantEntry;
  };

  const Case cases[] = {
      {"null sender never matches, not even *", "", false, ""},
      {"blank address", "   ", false, ""},
      {"first entry in list order", "a@b.example", true, "@b.example"},
      {"wildcard entry", "a@c.example", true, "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Presetting both outs shows that a miss leaves them as they were, which an empty start value
    // could not tell from being cleared.
    SharedString address = "untouched";
    SharedString entry = "untouched";
    EXPECT_EQ(
        FindMatchingPattern(patterns, EnvelopeRecipient(SharedString(c.address)), address, entry),
        c.want);
    EXPECT_STREQ(address.CStr(), c.want ? c.address : "untouched");
    EXPECT_STREQ(entry.CStr(), c.want ? c.wantEntry : "untouched");
    SharedString text;
    SharedString textEntry;
    EXPECT_EQ(FindMatchingPatternText(patterns, c.address, text, textEntry), c.want);
  }
}

TEST(PatternLists, RecipientListsAgainstPatterns) {
  const StringArray patterns = Patterns({"@b.example", "a@*"});

  struct Case {
    const char* label;
    std::initializer_list<const char*> to;
    bool wantAny;
    const char* anyAddress;
    const char* anyEntry;
    bool wantAll;
  };

  const Case cases[] = {
      {"first recipient in order with its first entry",
       {"z@c.example", "a@b.example", "x@b.example"},
       true,
       "a@b.example",
       "@b.example",
       false},
      {"one matching and one other recipient",
       {"x@b.example", "z@c.example"},
       true,
       "x@b.example",
       "@b.example",
       false},
      {"every recipient matches",
       {"x@b.example", "a@c.example"},
       true,
       "x@b.example",
       "@b.example",
       true},
      {"no recipients", {}, false, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString address;
    SharedString entry;
    EXPECT_EQ(AnyRecipientMatchesPatterns(patterns, Recipients(c.to), address, entry), c.wantAny);
    EXPECT_STREQ(address.CStr(), c.anyAddress);
    EXPECT_STREQ(entry.CStr(), c.anyEntry);
    // This call writes to the same outs, so the checks of the "any" results have to stand before
    // it.
    EXPECT_EQ(AllRecipientsMatchPatterns(patterns, Recipients(c.to), address, entry), c.wantAll);
  }
  SharedString address;
  SharedString entry;
  ASSERT_TRUE(AllRecipientsMatchPatterns(patterns, Recipients({"x@b.example", "a@c.example"}),
                                         address, entry));
  EXPECT_STREQ(address.CStr(), "a@c.example") << "the outs hold the last match";
  EXPECT_STREQ(entry.CStr(), "a@*");
}

TEST(PatternLists, FirstUserValueAndCollectedValues) {
  // Parallel lists as the configuration leaves them, the values list one shorter.
  const StringArray patterns =
      Patterns({"@b.example", "", "a@b.example", "*@b.example", "@c.example"});
  const StringArray values = Patterns({"Junk", "Never", "Spam", "Bulk"});

  struct Case {
    const char* label;
    const char* address;
    bool wantFirst;
    const char* first;
    std::string collected; // joined with '|'
  };

  const Case cases[] = {
      {"two spam folders give the first, both actions collected", "a@b.example", true, "Junk",
       "Junk|Spam|Bulk"},
      {"wildcard entry", "x@b.example", true, "Junk", "Junk|Bulk"},
      {"entry without a value", "a@c.example", false, "", ""},
      {"empty pattern matches nothing", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString value = "untouched";
    EXPECT_EQ(FindFirstUserValue(c.address, patterns, values, value), c.wantFirst);
    EXPECT_STREQ(value.CStr(), c.wantFirst ? c.first : "untouched");
    StringArray list = Patterns({"kept"});
    EXPECT_EQ(CollectUserValues(EnvelopeRecipient(SharedString(c.address)), patterns, values, list),
              !c.collected.empty());
    std::string joined;
    // At() counts from 1 and position 1 holds "kept", so the collected values start at 2.
    for (uint32_t i = 2; i <= list.Count(); ++i) {
      joined += (i > 2 ? "|" : "") + std::string(list.At(i)->CStr());
    }
    EXPECT_EQ(joined, c.collected);
    EXPECT_STREQ(list.At(1)->CStr(), "kept") << "values are appended";
  }
}

} // namespace
} // namespace brask
