// The parts of the Attachment and Exploit pages that need no window: their texts in five
// languages, their layouts in the registry in every language, the built-in unsafe endings of
// both "Add Unsafe" buttons, the page classes and help anchors.
#include "foundation/message_text.h"
#include "foundation/ptr_array.h"
#include "panel/resources/attachment_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

using Lines = std::vector<std::string>;

// The trace carries the row's first text, so a failure among many rows says which row broke.
TEST(AttachmentTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kAttachmentPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(AttachmentTextsTest, BothLayoutsAreInTheRegistryInEveryLanguageWithTheirTabs) {
  struct Case {
    const char* page;
    const char* englishTab;
    const char* germanTab;
    const char* anchor;
  };

  const Case cases[] = {
      {kIniAttTemplateName, "Attachment", "Anlage", "attachment"},
      {kIniExplTemplateName, "Exploit", "Exploit", "exploit"},
  };
  // The caption, page class and anchor are checked once for each page, while the template lookup
  // runs for each of the five language prefixes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    for (uint32_t language = 0; language < 5; ++language) {
      const SharedString name = SharedString(kLanguagePrefixes[language]) + c.page;
      // 99 is no language index, so a lookup that left the output untouched would fail the
      // comparison below. Starting from 0 would let that slip through for the first language.
      uint32_t found = 99;
      EXPECT_NE(FindPageTemplate(name, found), nullptr) << name.CStr();
      EXPECT_EQ(found, language);
    }
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("ENG_") + c.page).CStr()), c.englishTab);
    EXPECT_EQ(std::string(PageTemplateCaption(SharedString("DEU_") + c.page).CStr()), c.germanTab);
    EXPECT_NE(FindOptionsPage(c.page), nullptr);
    EXPECT_STREQ(OptionsHelpAnchor(c.page), c.anchor);
  }
}

// Vector equality covers order and count as well as content: a moved, doubled or extra ending
// fails just as a lost one does.
TEST(AttachmentTextsTest, BothAddUnsafeButtonsMergeTheFortyEndingsInOrder) {
  const Lines want = {".ade", ".adp", ".bas", ".bat", ".chm", ".cmd", ".com", ".cpl",
                      ".crt", ".exe", ".hlp", ".hta", ".inf", ".ins", ".isp", ".js",
                      ".jse", ".lnk", ".mdb", ".mde", ".msc", ".msi", ".msp", ".mst",
                      ".pcd", ".pif", ".reg", ".scr", ".sct", ".shb", ".shs", ".url",
                      ".vb",  ".vbe", ".vbs", ".wsc", ".wsf", ".wsh", ".msh", ".ps1"};
  EXPECT_EQ(Texts(BuiltinListEntries("IniAtt", kCtlAttInboundAddUnsafe)), want);
  // The page name is in lower case here on purpose: the lookup must give the same forty endings
  // for "iniatt" as for "IniAtt".
  EXPECT_EQ(Texts(BuiltinListEntries("iniatt", kCtlAttOutboundAddUnsafe)), want);
  // The same button id on the Exploit page yields an empty list, so the entries belong to the pair
  // of page and button and not to the id alone.
  EXPECT_EQ(BuiltinListEntries("IniExpl", kCtlAttInboundAddUnsafe).Count(), 0U);
}

} // namespace
} // namespace brask
