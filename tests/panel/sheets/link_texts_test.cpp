// The pieces of the Dial-up, SOCKS, ETRN, Authentication and Relay pages that need no window:
// their texts in five languages, the items of their drop-down lists in the order of the stored
// values, the five layouts in the template registry with their tab captions, and the entry names
// read from a phone book the way the server's link layer reads it.
#include "foundation/message_text.h"
#include "panel/resources/link_page_templates.h"
#include "panel/resources/resource_registry.h"
#include "panel/sheets/platform/dial_up_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

// Compares the link pages' static tables with literal texts, and the phone book reader with files
// made on the spot. The table tests reduce rows to plain strings through this helper, which takes
// text[0], the English text, so an item missing, added or moved shows up as a vector difference.
// The DialUpEntriesTest cases put a dialup.ini into the temporary folder, list its entries and
// compare the names in order.
Lines English(std::span<const MessageRow* const> rows) {
  Lines texts;
  for (const MessageRow* row : rows) {
    texts.emplace_back(row->text[0]);
  }
  return texts;
}

TEST(LinkTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kLinkPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(LinkTextsTest, TheItemsStandInTheOrderOfTheirStoredValues) {
  EXPECT_EQ(English(kDialUpStartUpRows), (Lines{"Auto Detect", "Dial", "Don't dial"}));
  EXPECT_EQ(English(kSocksTypeRows), (Lines{"SOCKS server v4", "SOCKS server v5"}));
  EXPECT_EQ(English(kScheduleDayRows),
            (Lines{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
}

TEST(LinkTextsTest, EachLayoutIsRegisteredWithItsTabCaption) {
  struct Case {
    const char* name;
    const char* caption;
  };

  const Case cases[] = {
      {"IniRas", "Dial-up"}, {"IniSOCK", "SOCKS"},          {"IniETRN", "ETRN"},
      {"IniRel", "Relay"},   {"IniAuth", "Authentication"},
  };
  // A layout added to the registry fails here until it gets a row in the table above.
  ASSERT_EQ(LinkPageTemplates().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no language index, so the check for 1 below passes just when the lookup has set it.
    uint32_t language = 99;
    // The lookup goes through the German name, yet the caption is compared in English: the entry
    // carries one message row with the texts of the languages side by side.
    const PageTemplate* entry =
        FindPageTemplate(SharedString((std::string("DEU_") + c.name).c_str()), language);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(language, 1U);
    ASSERT_NE(entry->caption, nullptr);
    EXPECT_EQ(std::string(entry->caption->text[0]), c.caption);
    EXPECT_TRUE(entry->languagePrefixed);
  }
}

class DialUpEntriesTest : public TempHomeTest {
protected:
  SharedString Folder() const { return SharedString((dir_.string() + "/").c_str()); }
};

TEST_F(DialUpEntriesTest, SectionNamesInTheOrderOfTheFile) {
  struct Case {
    const char* label;
    std::string bytes;
    Lines want;
  };

  // Blanks outside the brackets are dropped and those inside stay, so "\t[ b c ]" gives " b c ". A
  // bracket left open at the line end, or one after "name=", opens no section. With its brackets,
  // a name of 4094 characters makes a line of 4096, the longest accepted here.
  const Case cases[] = {
      {"sections between keys and comments",
       "; phone book\r\n[zeta]\r\nUp=/usr/sbin/pppd\r\n\r\n[alpha]\r\n;[gone]\r\n[Mobile 2]\r\n",
       {"zeta", "alpha", "Mobile 2"}},
      {"white space around a section and LF line ends", "  [a]\t\n\t[ b c ]\n", {"a", " b c "}},
      {"no line end at the end", "[last]", {"last"}},
      {"an empty name and lines that are no sections", "[]\n[x\nx]\nname=[y]\n[ok]\n", {"ok"}},
      {"a name of 4094 characters counts, one longer is skipped as the server skips it",
       "[" + std::string(4094, 'n') + "]\n[" + std::string(4095, 'm') + "]\n[after]\n",
       {std::string(4094, 'n'), "after"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("dialup.ini", c.bytes);
    EXPECT_EQ(Texts(ListDialUpEntries(Folder())), c.want);
  }
}

TEST_F(DialUpEntriesTest, NoPhoneBookGivesNoEntries) {
  // This call has to come before the folder named dialup.ini is created, or the plain missing file
  // would go untested.
  EXPECT_EQ(Texts(ListDialUpEntries(Folder())), Lines{});
  EXPECT_EQ(Texts(ListDialUpEntries(SharedString())), Lines{});
  std::filesystem::create_directories(dir_ / "dialup.ini");
  EXPECT_EQ(Texts(ListDialUpEntries(Folder())), Lines{}) << "a folder of that name";
}

TEST_F(DialUpEntriesTest, AHugePhoneBookListsItsFirstEntries) {
  std::string bytes;
  // Five sections more than the limit: with a limit of N, e0 to e(N-1) stay and the five from eN
  // on are cut.
  for (uint32_t n = 0; n < kMaxDialUpEntries + 5; ++n) {
    bytes += "[e" + std::to_string(n) + "]\n";
  }
  Put("dialup.ini", bytes);
  const Lines names = Texts(ListDialUpEntries(Folder()));
  // Asserted, since front() and back() are undefined on an empty vector.
  ASSERT_EQ(names.size(), kMaxDialUpEntries);
  EXPECT_EQ(names.front(), "e0");
  EXPECT_EQ(names.back(), "e" + std::to_string(kMaxDialUpEntries - 1));
}

} // namespace
} // namespace brask
