// The parts of the Country, Charset, IP/Host, E-mail, DSN, Auto IP and Absolute pages that need
// no window: their texts in five languages, their layouts in the registry in every language with
// their tabs, classes and help anchors, the Charset page's regional lists and the conversion
// between stored country codes and the lines the Country page shows.
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "panel/resources/blocking_page_templates.h"
#include "panel/sheets/blocking_pages.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/panel/sheets/page_layout_checks.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

TEST(BlockingTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kBlockingPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(BlockingTextsTest, EveryLayoutIsInTheRegistryInEveryLanguageWithItsTabAndAnchor) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab;
    const char* anchor;
  };

  const Case cases[] = {
      {kIniCtyTemplateName, "Country", "Land", "cty"},
      {kIniCharSetTemplateName, "Charset", "Zeichensatz", "charset"},
      {kIniIphTemplateName, "IP/Host", "IP/Host", "ip"},
      {kIniAdrTemplateName, "E-mail", "E-Mail", "address"},
      {kIniDsnTemplateName, "DSN", "DSN", "dsn"},
      {kIniAbipTemplateName, "Auto IP", "Auto-IP", "abip"},
      {kIniAbsTemplateName, "Absolute", "Absolut", "absolute"},
  };
  for (const Case& c : cases) {
    ExpectOptionsPageLayout(c.page, c.englishTab, c.germanTab, c.anchor);
  }
}

TEST(BlockingTextsTest, TheFourRegionalCharsetListsInOrder) {
  struct Case {
    int32_t button;
    Lines want;
  };

  const Case cases[] = {
      {kCtlCharSetAddEasternEurope, {"iso-8859-2", "windows-1250"}},
      {kCtlCharSetAddRussia, {"windows-1251", "koi8-r"}},
      {kCtlCharSetAddChina, {"big5", "gb2312"}},
      {kCtlCharSetAddKorea, {"iso-2022-kr", "EUC-KR", "ks_c_5601-1987"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(Texts(BuiltinListEntries("IniCharSet", c.button)), c.want);
  }
  EXPECT_EQ(BuiltinListEntries("IniCharSet", kCtlCharSetNew).Count(), 0U);
}

TEST(BlockingTextsTest, ACountryCodeMatchesOnlyItsOwnLineAndUnknownTextStaysAsStored) {
  struct Case {
    const char* label;
    const char* code;
    const char* line;
  };

  const Case cases[] = {
      {"a country", "fr", "fr \t France"},
      {"both hyphens of a name become tabs", "gw", "gw \t Guinea\tBissau"},
      {"the first entry", "ac", "ac \t Ascension Island"},
      {"a prefix of a code names no country", "f", "f"},
      {"a longer text is not cut to a code", "xyz", "xyz"},
      {"a code the list lacks", "zz", "zz"},
      {"letter case counts", "FR", "FR"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString line = Cwm_IniCTYPage::CountryLineOfCode(SharedString(c.code));
    EXPECT_EQ(std::string(line.CStr()), c.line);
    EXPECT_EQ(std::string(Cwm_IniCTYPage::CodeOfLine(line).CStr()), c.code) << "back to the code";
  }
  // A line that only looks like a country line is kept whole.
  EXPECT_EQ(std::string(Cwm_IniCTYPage::CodeOfLine(SharedString("fr \t Elsewhere")).CStr()),
            "fr \t Elsewhere");
}

} // namespace
} // namespace brask
