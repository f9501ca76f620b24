// The pieces of the spam pages that need no window: the built-in "Add Common" row of the
// block-list page, the Bayes method thresholds and the layout texts in five languages.
#include "foundation/message_text.h"
#include "panel/resources/spam_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/spam_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Looks at the raw row and at the lookup: the row holds nine slots, but the lookup skips blank
// ones and so returns nothing.
TEST(SpamBuiltinListTest, AddCommonHasNineSlotsAndNoneNamesAServiceByDefault) {
  const BuiltinList* sls = nullptr;
  // Searches the table itself, because BuiltinListEntries cannot tell a row of blank slots from a
  // missing row.
  for (const BuiltinList& row : BuiltinLists()) {
    if (std::string(row.page) == "IniSLS") {
      sls = &row;
    }
  }
  // The checks below read through this pointer, so a missing row must end the test here.
  ASSERT_NE(sls, nullptr);
  EXPECT_EQ(sls->buttonId, kCtlSlsAddCommon);
  EXPECT_EQ(sls->entries.size(), 9u);
  EXPECT_EQ(BuiltinListEntries("IniSLS", kCtlSlsAddCommon).Count(), 0u)
      << "blank slots are skipped";
  EXPECT_EQ(BuiltinListEntries("inisls", kCtlSlsAddCommon).Count(), 0u);
  EXPECT_EQ(BuiltinListEntries("IniSLS", kCtlSlsDomainNew).Count(), 0u)
      << "the domain list has no built-in entries";
}

// Method 0 has threshold 90 and method 1 has 70. Numbers on either side of these two give 0.
TEST(BayesMethodTest, EachMethodHasItsThreshold) {
  struct Case {
    int32_t index;
    uint32_t threshold;
  };

  const Case cases[] = {{0, 90}, {1, 70}, {-1, 0}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(BayesMethodThreshold(c.index), c.threshold);
  }
}

TEST(SpamTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kSpamPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(SpamTextsTest, EveryPageHasItsTemplateAndCaption) {
  const char* const expected[] = {"IniSLS", "IniGrey", "IniBay", "IniHeur"};
  const auto templates = SpamPageTemplates();
  // Besides the count this guards the fixed indexes: expected[i] in the loop and templates[3]
  // after it.
  ASSERT_EQ(templates.size(), 4u);
  for (size_t i = 0; i < templates.size(); ++i) {
    EXPECT_STREQ(templates[i].name, expected[i]);
    EXPECT_TRUE(templates[i].languagePrefixed);
    // The caption texts are read through this pointer after the loop, so a null one has to stop
    // the test.
    ASSERT_NE(templates[i].caption, nullptr);
  }
  EXPECT_STREQ(templates[0].caption->text[0], "SLS/RBL");
  // Index 0 of a caption is the English text and index 1 the German one.
  EXPECT_STREQ(templates[3].caption->text[1], "Heuristik");
}

} // namespace
} // namespace brask
