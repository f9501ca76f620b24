// Zone groups from configuration entries, the suffix bits of a zone, the answer masks of the
// block-list filters and the key texts of the block-list cache.
#include "senderchecks/zone_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/ip_text.h"
#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

// An entry splits at its commas into one group of zones, and a kept entry adds one group and one
// display text, so both outputs stay in step. The three entries "", " " and "c.test" give just one
// of each.
TEST(ZoneGroups, EntriesBecomeGroupsAndEmptyEntriesAreSkipped) {
  struct Case {
    const char* label;
    std::vector<std::string> entries;
    // When true, the display text ends at the first colon, which also drops later zones:
    // "zone-a.test:3,zone-b.test" shows as "zone-a.test". Without a colon the text stays whole,
    // commas included. The zones in the group keep their suffix either way.
    bool addressEntries;
    std::vector<std::vector<std::string>> wantGroups;
    std::vector<std::string> wantDisplay;
  };

  const Case cases[] = {
      {"one zone", {"zone-a.test"}, true, {{"zone-a.test"}}, {"zone-a.test"}},
      {"two zones, suffix cut from the display text",
       {"zone-a.test:3,zone-b.test"},
       true,
       {{"zone-a.test:3", "zone-b.test"}},
       {"zone-a.test"}},
      {"domain entries keep the whole display text",
       {"dom.test:3,other.test"},
       false,
       {{"dom.test:3", "other.test"}},
       {"dom.test:3,other.test"}},
      {"an empty piece between commas is kept",
       {"a.test,,b.test"},
       true,
       {{"a.test", "", "b.test"}},
       {"a.test,,b.test"}},
      {"a blank rest after the last comma is dropped",
       {"a.test, "},
       true,
       {{"a.test"}},
       {"a.test, "}},
      {"blank entries give no zone and are skipped",
       {"", " ", "c.test"},
       true,
       {{"c.test"}},
       {"c.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray entries;
    for (const std::string& entry : c.entries) {
      entries.Append(SharedString(entry.c_str()));
    }
    TextRowArray groups;
    StringArray display;
    AppendZoneGroups(entries, c.addressEntries, groups, display);
    // A fatal check, because the loop below indexes wantGroups by the actual count and would read
    // past its end if there were too many groups.
    ASSERT_EQ(groups.Count(), c.wantGroups.size());
    // At counts from 1, the expected vector from 0.
    for (uint32_t i = 1; i <= groups.Count(); ++i) {
      EXPECT_EQ(Texts(*groups.At(i)), c.wantGroups[i - 1]);
    }
    EXPECT_EQ(Texts(display), c.wantDisplay);
  }
}

TEST(ZoneGroups, FamilyBitsOfTheSuffix) {
  struct Case {
    const char* zone;
    int32_t want;
  };

  // A suffix that is absent, empty, zero or not a number gives 1. Reading stops at a second colon,
  // so ":7:9" gives 7.
  const Case cases[] = {
      {"zone.test", 1},   {"zone.test:0", 1}, {"zone.test:x", 1}, {"zone.test:", 1},
      {"zone.test:2", 2}, {"zone.test:3", 3}, {"zone.test:5", 5}, {"zone.test:7:9", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(ZoneFamilyBits(c.zone), c.want);
  }
}

TEST(ZoneGroups, AnswerMasksSelectTheThirdAndFourthOctet) {
  struct Case {
    const char* label;
    const char* mask3;
    const char* mask4;
    const char* answer; // "" : no answer
    bool answerOk;
    bool want;
  };

  const Case cases[] = {
      {"1:4 accepts 127.0.0.2", "1", "4", "127.0.0.2", true, true},
      {"1:4 refuses 127.0.0.3", "1", "4", "127.0.0.3", true, false},
      {"1:4 refuses 127.0.1.2 (third octet bit 1 not in 1)", "1", "4", "127.0.1.2", true, false},
      {"0:12 accepts 127.0.0.2", "0", "12", "127.0.0.2", true, true},
      {"0:12 accepts 127.0.0.3", "0", "12", "127.0.0.3", true, true},
      {"0:12 refuses 127.0.0.4", "0", "12", "127.0.0.4", true, false},
      {"fourth octet 40 keeps the listing", "1", "4", "127.0.1.40", true, true},
      {"fourth octet 40 keeps a failed listing", "1", "4", "127.0.1.40", false, false},
      {"third octet 32 keeps the listing", "1", "4", "127.0.32.2", true, true},
      {"empty masks take every bit", "", "", "127.0.31.31", true, true},
      {"non-numeric masks take every bit", "x", "y", "127.0.5.9", true, true},
      {"bit 31 of the mask", "1", "-2147483648", "127.0.0.31", true, true},
      {"no answer keeps the repeated result", "1", "4", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No answer is passed as a default-constructed address, so the address parser never sees the
    // empty text.
    const IpAddress answer = c.answer[0] == '\0' ? IpAddress() : Address(c.answer);
    EXPECT_EQ(AnswerPassesMasks(c.mask3, c.mask4, answer, c.answerOk), c.want);
  }
}

TEST(ZoneGroups, CacheKeyTexts) {
  EXPECT_STREQ(BlockListAddressKey(Address("192.0.2.7")).CStr(), "192.0.2.7BI");
  EXPECT_STREQ(BlockListDialUpKey(Address("192.0.2.7")).CStr(), "192.0.2.7BIDU");
  // A default-constructed address still yields a key, with the text 255.255.255.255.
  EXPECT_STREQ(BlockListAddressKey(IpAddress()).CStr(), "255.255.255.255BI");
  // The domain's letter case is kept, so spellings that differ in case get different keys.
  EXPECT_STREQ(BlockListDomainKey("Example.TEST").CStr(), "Example.TESTBD");
}

} // namespace
} // namespace brask
