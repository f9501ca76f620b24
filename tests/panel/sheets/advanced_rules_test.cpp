// The Advanced Configuration runner's load rules that need no window, the official-address rule
// of a text list edited by its first entry, the texts of IP lists, and the sheet's and layouts'
// rows in five languages.
#include "foundation/ip_address.h"
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/sheets/advanced_pages.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/sheets/advanced_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

// Feeds stored values to the load rules and compares the item, number or text a field would show,
// then edits a list through its first entry and turns networks back into texts. ArrayOf builds the
// program's string arrays from plain lines, keeping order and duplicates, and Texts turns them
// back, so whole lists are compared at once.
StringArray ArrayOf(const Lines& lines) {
  StringArray array;
  for (const std::string& line : lines) {
    array.Append(SharedString(line.c_str()));
  }
  return array;
}

TEST(AdvancedLoadRulesTest, LanguageSelectsItsItemByExactCodeIgnoringCase) {
  struct Case {
    const char* label;
    const char* stored;
    int32_t wantItem;
  };

  // Only case is forgiven. A shorter or longer text and a trailing space all miss and select item
  // 0, as does SPA, because the stored code for Spanish is ESP.
  const Case cases[] = {
      {"English", "ENG", 1},        {"lower case", "eng", 1},   {"mixed case", "dEu", 2},
      {"French", "FRA", 3},         {"Italian", "ita", 4},      {"Spanish", "ESP", 5},
      {"SPA is no code", "SPA", 0}, {"the word", "English", 0}, {"longer", "ENGL", 0},
      {"shorter", "EN", 0},         {"empty", "", 0},           {"trailing space", "ENG ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LanguageComboIndex(SharedString(c.stored)), c.wantItem);
  }
}

TEST(AdvancedLoadRulesTest, YesNoComboMappingsAreInverseOfEachOther) {
  struct Case {
    const char* label;
    int32_t flag;
    int32_t wantDns;
    int32_t wantWhiteList;
  };

  // The two combos list their answers in opposite order: flag 1 selects item 1 in the DNS combo
  // but item 0 in the white list combo. Using one mapping for both would turn a setting around.
  const Case cases[] = {
      {"yes", 1, 1, 0},
      {"no", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DnsComboIndex(c.flag), c.wantDns);
    EXPECT_EQ(WhiteListUdpComboIndex(c.flag), c.wantWhiteList);
  }
}

TEST(AdvancedLoadRulesTest, DiskFullAlertShowsWholeMegabytesOfTheUnsignedCount) {
  struct Case {
    const char* label;
    int32_t stored;
    uint32_t wantMegabytes;
  };

  // The division drops the remainder: 1048575 bytes show 0, and 2147483647 shows 2047 because 2048
  // megabytes need one byte more. INT32_MIN has the bits of 2147483648, hence 2048.
  const Case cases[] = {
      {"default 50 MB", 52428800, 50},
      {"one byte short of 1 MB", 1048575, 0},
      {"exactly 1 MB", 1048576, 1},
      {"zero", 0, 0},
      {"largest signed", INT32_MAX, 2047},
      // A negative stored count reads as the unsigned number of its bits.
      {"minus one", -1, 4095},
      {"lowest", INT32_MIN, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DiskFullAlertMegabytes(c.stored), c.wantMegabytes);
  }
}

TEST(AdvancedLoadRulesTest, TextsAndListsAsTheFieldsShowThem) {
  // Only the end is trimmed; the two leading blanks have to survive.
  EXPECT_STREQ(TextWithoutTrailingBlanks(SharedString("  192.0.2.1   ")).CStr(), "  192.0.2.1");
  EXPECT_STREQ(TextWithoutTrailingBlanks(SharedString("   ")).CStr(), "");
  // An empty list gives an empty text, so the caller need not check the length before asking for
  // the first entry.
  EXPECT_STREQ(FirstListEntry(StringArray()).CStr(), "");
  EXPECT_STREQ(FirstListEntry(ArrayOf({"192.0.2.10", "192.0.2.11"})).CStr(), "192.0.2.10");
}

TEST(SaveFirstListEntryTest, FieldReplacesOrRemovesOnlyTheFirstEntry) {
  struct Case {
    const char* label;
    Lines entries;
    Lines comments;
    const char* field;
    Lines wantEntries;
    Lines wantComments;
  };

  const Case cases[] = {
      {"typed on an empty list", {}, {}, "10.0.0.1", {"10.0.0.1"}, {}},
      {"replaces the first of two",
       {"a", "b"},
       {"ca", "cb"},
       "10.0.0.1",
       {"10.0.0.1", "b"},
       {"ca", "cb"}},
      {"blank removes the first", {"a", "b"}, {"ca", "cb"}, "", {"b"}, {"cb"}},
      {"spaces count as blank", {"a", "b", "c"}, {}, "   ", {"b", "c"}, {}},
      {"blank on an empty list", {}, {}, "", {}, {}},
      {"written as typed", {"a"}, {}, " 10.0.0.1 ", {" 10.0.0.1 "}, {}},
      {"fewer comments than entries", {"a", "b"}, {"ca"}, "", {"b"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray entries = ArrayOf(c.entries);
    StringArray comments = ArrayOf(c.comments);
    // Both arrays are edited in place, so they are built anew for each case.
    SaveFirstListEntry(entries, comments, SharedString(c.field));
    EXPECT_EQ(Texts(entries), c.wantEntries);
    EXPECT_EQ(Texts(comments), c.wantComments);
  }
}

TEST(FromIpNetworksTest, EveryRangeAsItsTextInOrder) {
  struct Case {
    const char* label;
    Lines typed;
    Lines want;
  };

  // Texts come back in canonical form rather than as typed: 192.168 returns completed with its
  // prefix, and a single address returns without one.
  const Case cases[] = {
      {"empty", {}, {}},
      {"single IPv4 without prefix", {"192.0.2.7"}, {"192.0.2.7"}},
      {"IPv4 network", {"10.0.0.0/8", "192.0.2.0/24"}, {"10.0.0.0/8", "192.0.2.0/24"}},
      {"short IPv4 form completed", {"192.168"}, {"192.168.0.0/16"}},
      // IPv6 as eight groups, never shortened (the address text of the store).
      {"IPv6 address and network",
       {"2001:db8::1", "2001:db8::/32"},
       {"2001:db8:0:0:0:0:0:1", "2001:db8:0:0:0:0:0:0/32"}},
      {"unparsable kept as given", {"not-an-address"}, {"not-an-address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpNetworkArray networks;
    for (const std::string& text : c.typed) {
      IpNetwork network;
      // The result of the parse is not looked at, and the network is appended either way: the last
      // case expects a text that does not parse to come back as it was given. A fresh network for
      // each line keeps one text from affecting the next.
      IpNetwork::Parse(network, SharedString(text.c_str()));
      networks.Append(network);
    }
    EXPECT_EQ(Texts(StringArray::FromIpNetworks(networks)), c.want);
  }
}

// The sheet's rows and the page layouts' rows are kept in two separate lists, so both are walked;
// the first column of a row names it in a failure.
TEST(AdvancedTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kAdvancedRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kConfPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
