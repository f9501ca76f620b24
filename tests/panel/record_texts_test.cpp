// The texts and templates of the record sheets, grids and list dialogs that need no display:
// every row in five languages, the kind names of blocking records, and the registry entries of
// the three pages and three list dialogs in every language.
#include "foundation/process_state.h"
#include "panel/grid/record_grids.h"
#include "panel/resources/record_templates.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

TEST(RecordTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kRecordRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(RecordTextsTest, BlockKindNames) {
  struct Case {
    int32_t kind;
    uint32_t language;
    const char* want; // Windows-1252
  };

  const Case cases[] = {
      {0, kLanguageEnglish, "IP address"},
      {1, kLanguageEnglish, "Hostname"},
      {2, kLanguageEnglish, "MAIL FROM: e-mail address"},
      {3, kLanguageEnglish, "MAIL FROM: e-mail domain"},
      {3, kLanguageGerman, "MAIL FROM: E-Mail-Dom\xE4ne"},
      {0, kLanguageSpanish, "Direcci\xF3n IP"},
      {-1, kLanguageEnglish, "Unknown"},
      {4, kLanguageGerman, "Unknown"},
      {7, kLanguageFrench, "Unknown"},
      {7, kLanguageItalian, "Unknown"},
      {999, kLanguageSpanish, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " in language " + std::to_string(c.language));
    SetCurrentLanguage(c.language);
    EXPECT_EQ(std::string(BlockKindName(c.kind).CStr()), c.want);
  }
  SetCurrentLanguage(kLanguageEnglish);
}

TEST(RecordTextsTest, PagesAndListsAreInTheRegistryInEveryLanguage) {
  for (const char* prefix : kLanguagePrefixes) {
    for (const char* page : {kAliasPageName, kBlockPageName, kUserPageName}) {
      const SharedString name = SharedString(prefix) + page;
      SCOPED_TRACE(name.CStr());
      uint32_t language = 99;
      EXPECT_NE(FindPageTemplate(name, language), nullptr);
      EXPECT_EQ(kLanguagePrefixes[language], std::string(prefix));
    }
    for (const char* list : {kAliasListName, kBlockListName, kUserListName}) {
      const SharedString name = SharedString(prefix) + list;
      SCOPED_TRACE(name.CStr());
      uint32_t language = 99;
      EXPECT_NE(FindResourceTemplate(ResourceKind::Dialog, name, language), nullptr);
    }
  }
  EXPECT_EQ(std::string(PageTemplateCaption("DEU_UserAdr").CStr()), "E-Mail-Adresse");
}

} // namespace
} // namespace brask
