// The parts of the System and Session pages that need no window: their texts in five languages
// and their layouts in the registry in every language with their tabs, page classes and help
// anchors.
#include "foundation/message_text.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/system_session_templates.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

// Covers the texts of both groups, whose rows stand in one list.
TEST(SystemSessionTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kSystemSessionRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

// Each page has to be known in three places: the template registry, the page classes and the help
// anchors. The registry wants the language prefix, the other two the base name.
TEST(SystemSessionTextsTest, EveryLayoutIsInTheRegistryInEveryLanguageWithItsTabAndAnchor) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab;
    const char* anchor;
  };

  // Two German captions are cut after the hex escape because the next letter, 'c' or 'f', is
  // itself a hex digit and would be read as part of it. "Empf\xE4nger" needs no cut, since 'n' is
  // none.
  const Case cases[] = {
      {kIniFormTemplateName, "Format", "Format", "format"},
      {kIniFlaTemplateName, "Flags", "Kennzeichen", "flags"},
      {kIniSuspTemplateName, "Suspicious",
       "Verd\xE4"
       "chtig",
       "suspicious"},
      {kIniBccTemplateName, "BCC", "BCC", "bcc"},
      {kIniTlsTemplateName, "TLS/SSL", "TLS/SSL", "tls"},
      {kIniRcptTemplateName, "Recipient", "Empf\xE4nger", "recipient"},
      {kIniVrfyTemplateName, "Verify",
       "Pr\xFC"
       "fung",
       "verify"},
      {kIniSesTemplateName, "Session", "Sitzung", "session"},
  };
  // Ties the table to the registry part it checks: a layout added there without a row here fails.
  ASSERT_EQ(SystemSessionPageTemplates().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    for (uint32_t language = 0; language < 5; ++language) {
      const SharedString name = SharedString(kLanguagePrefixes[language]) + c.page;
      // Starts outside the loop's range of 0 to 4, so a lookup that does not set the language is
      // noticed.
      uint32_t found = 99;
      EXPECT_NE(FindPageTemplate(name, found), nullptr) << name.CStr();
      EXPECT_EQ(found, language);
    }
    // PageTemplateCaption takes the prefixed name and picks the language from it, so the process
    // language need not be changed.
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("ENG_") + c.page).CStr()), c.englishTab);
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("DEU_") + c.page).CStr()), c.germanTab);
    EXPECT_NE(FindOptionsPage(c.page), nullptr);
    EXPECT_STREQ(OptionsHelpAnchor(c.page), c.anchor);
  }
}

// The order is that of the pages within their group. "IniRel" belongs to the System group although
// its layout is not among those checked above.
TEST(SystemSessionTextsTest, TheGroupsListTheirPagesInOrder) {
  const auto system = OptionsGroupPages(kOptionsSystem);
  const std::vector<std::string> wantSystem = {"IniForm", "IniFla", "IniSusp",
                                               "IniBCC",  "IniTLS", "IniRel"};
  // Copied into a vector of strings, so the comparison is by text and covers count and order at
  // once.
  EXPECT_EQ(std::vector<std::string>(system.begin(), system.end()), wantSystem);
  const auto session = OptionsGroupPages(kOptionsSession);
  const std::vector<std::string> wantSession = {"IniRcpt", "IniVrfy", "IniSes"};
  EXPECT_EQ(std::vector<std::string>(session.begin(), session.end()), wantSession);
}

} // namespace
} // namespace brask
