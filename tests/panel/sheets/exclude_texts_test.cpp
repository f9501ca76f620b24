// The parts of the Global Exclude pages that need no window: their texts in five languages, their
// layouts in the registry in every language with their tabs, classes and help anchors, and the
// built-in lists of their merge buttons (empty, so that no button exempts anyone by default).
#include "foundation/message_text.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/panel/sheets/page_layout_checks.h"

namespace brask {
namespace {

TEST(ExcludeTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kExcludePageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  // The note keeps its trailing blank.
  EXPECT_STREQ(kRowExclNoteSlsGroup.text[0],
               "Note: To create a group, use a comma delimited list of services ");
}

TEST(ExcludeTextsTest, EveryLayoutIsInTheRegistryInEveryLanguageWithItsTabAndAnchor) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab;
    const char* anchor;
  };

  const Case cases[] = {
      {kIniExclAdrTemplateName, "Exclude - E-mail", "Ausnahmen - E-Mail", "exclude"},
      {kIniExclSubjTemplateName, "Exclude - Subject", "Ausnahmen - Betreff", "exclude"},
      {kIniExclTextTemplateName, "Exclude - Text", "Ausnahmen - Text", "exclude"},
      {kIniExclHtmlTemplateName, "Exclude - HTML", "Ausnahmen - HTML", "exclude"},
      {kIniExclIphTemplateName, "Exclude - IP/Host", "Ausnahmen - IP/Host", "exclude"},
      {kIniExclAwlTemplateName, "Exclude - White List", "Ausnahmen - Whitelist", "excludewl"},
      {kIniExclSlsTemplateName, "Exclude - SLS/RBL", "Ausnahmen - SLS/RBL", "excludesls"},
      {kIniExclDkimTemplateName, "Exclude - DKIM", "Ausnahmen - DKIM", "excludedkim"},
      {kIniExclSpfTemplateName, "Exclude - SPF", "Ausnahmen - SPF", "excludespf"},
      {kIniExclOthTemplateName, "Exclude - Other", "Ausnahmen - Sonstige", "exclude"},
  };
  for (const Case& c : cases) {
    ExpectOptionsPageLayout(c.page, c.englishTab, c.germanTab, c.anchor);
  }
}

TEST(ExcludeTextsTest, TheMergeButtonsHaveTheirRowsAndAddNothingByDefault) {
  struct Case {
    const char* page;
    int32_t button;
  };

  const Case cases[] = {
      {kIniExclAdrTemplateName, kCtlExclInFromAddCommon},
      {kIniExclSlsTemplateName, kCtlExclSlsAddCommon},
      {kIniExclDkimTemplateName, kCtlExclSenderAddCommon},
      {kIniExclSpfTemplateName, kCtlExclSenderAddCommon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    bool hasRow = false;
    for (const BuiltinList& row : BuiltinLists()) {
      hasRow = hasRow || (std::string(row.page) == c.page && row.buttonId == c.button);
    }
    EXPECT_TRUE(hasRow);
    EXPECT_EQ(BuiltinListEntries(c.page, c.button).Count(), 0U);
  }
}

} // namespace
} // namespace brask
