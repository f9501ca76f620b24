// The texts of the Logfiles, History, Statistic and Advanced pages of the General group and of
// the Virus group's pages in five languages, their layouts in the registry in every language
// with their tabs, the page classes, help anchors and places in their groups.
#include "foundation/message_text.h"
#include "panel/resources/log_page_templates.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/virus_page_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace brask {
namespace {

using Names = std::vector<std::string>;

TEST(GeneralVirusTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  // Spans bring the log rows and the virus rows to one type, so both arrays go through the same
  // loop.
  for (const auto& rows : {std::span<const MessageRow* const>(kLogPageRowList),
                           std::span<const MessageRow* const>(kVirusPageRowList)}) {
    for (const MessageRow* row : rows) {
      SCOPED_TRACE(row->text[0]);
      EXPECT_TRUE(IsWellFormedRow(*row));
    }
  }
}

TEST(GeneralVirusTextsTest, EveryLayoutIsInTheRegistryInEveryLanguageWithItsTab) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab; // UTF-8
    const char* anchor;
  };

  const Case cases[] = {
      {kIniLogTemplateName, "Logfiles", "Protokolldateien", "logfiles"},
      {kIniHistTemplateName, "History", "Verlauf", "history"},
      {kIniStatTemplateName, "Statistic", "Statistik", "statistic"},
      {kIniAdvTemplateName, "Advanced", "Erweitert", "advanced"},
      {kIniViDTemplateName, "On-Demand Scan", "Prüfung bei Bedarf", "virus"},
      {kIniViATemplateName, "On-Access Scan", "Prüfung beim Zugriff", "virus-ona"},
      {kIniViOTemplateName, "Options", "Optionen", "virus-opt"},
  };
  // For each page the registry is asked once per language prefix, then the English and German
  // captions, the page class and the help anchor are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    for (uint32_t language = 0; language < 5; ++language) {
      const SharedString name = SharedString(kLanguagePrefixes[language]) + c.page;
      // The start value lies outside the indexes 0 to 4, so a lookup that does not write its
      // output cannot match by chance.
      uint32_t found = 99;
      EXPECT_NE(FindPageTemplate(name, found), nullptr) << name.CStr();
      EXPECT_EQ(found, language);
    }
    // The captions are converted from their ANSI bytes to UTF-8 before the comparison. The
    // expected texts are UTF-8, and "Prüfung" has different bytes in the two encodings.
    EXPECT_EQ(WxFromAnsi(PageTemplateCaption(SharedString("ENG_") + c.page)).utf8_string(),
              c.englishTab);
    EXPECT_EQ(WxFromAnsi(PageTemplateCaption(SharedString("DEU_") + c.page)).utf8_string(),
              c.germanTab);
    EXPECT_NE(FindOptionsPage(c.page), nullptr);
    EXPECT_STREQ(OptionsHelpAnchor(c.page), c.anchor);
  }
}

TEST(GeneralVirusTextsTest, ThePagesStandInTheirPlacesOfTheirGroups) {
  const auto general = OptionsGroupPages(kOptionsGeneral);
  // With five pages or more, index 3 and the last index are different places. With four, IniStat
  // and IniAdv would be read from the same element, and with fewer the fixed indexes would run
  // past the end.
  ASSERT_GE(general.size(), 5U);
  // IniAdv is looked up from the end, so pages may be added between IniStat and it without a
  // change here. The first page is not compared.
  EXPECT_EQ((Names{general[1], general[2], general[3], general[general.size() - 1]}),
            (Names{"IniLog", "IniHist", "IniStat", "IniAdv"}));
  // The virus group is compared whole, so a page added to it or moved within it fails.
  const auto virus = OptionsGroupPages(kOptionsVirus);
  EXPECT_EQ(Names(virus.begin(), virus.end()), (Names{"IniViD", "IniViA", "IniViO"}));
}

} // namespace
} // namespace brask
