// The parts of the Global Exclude pages that need no window: their texts in five languages, their
// layouts in the registry in every language with their tabs, classes and help anchors, and the
// built-in lists of their merge buttons (empty, so that no button exempts anyone by default), the
// lines of the DNSWL page and the check methods of the Options page with their two keys each.
#include "foundation/message_text.h"
#include "panel/resources/exclude_page_templates.h"
#include "panel/sheets/builtin_lists.h"
#include "panel/sheets/exclude_check_pages.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/panel/sheets/page_layout_checks.h"

namespace brask {
namespace {

TEST(ExcludeTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  // The spans give the two row arrays one common type, so a single loop can run over both whatever
  // their lengths are.
  for (const auto& list : {std::span<const MessageRow* const>(kExcludePageRowList),
                           std::span<const MessageRow* const>(kExcludeCheckRowList)}) {
    for (const MessageRow* row : list) {
      SCOPED_TRACE(row->text[0]);
      EXPECT_TRUE(IsWellFormedRow(*row));
    }
  }
  // The note keeps its trailing blank.
  EXPECT_STREQ(kRowExclNoteSlsGroup.text[0],
               "Note: To create a group, use a comma delimited list of services ");
}

// Six of the twelve pages share the anchor "exclude"; the White List, SLS/RBL, DKIM, SPF, DNSWL
// and Options pages each have one of their own. A page moved to its own help section needs its
// anchor changed here too.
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
      {kIniExclDnswlTemplateName, "Exclude - DNSWL", "Ausnahmen - DNSWL", "excludednswl"},
      {kIniExclOptTemplateName, "Exclude - Options", "Ausnahmen - Optionen", "excludeopt"},
  };
  for (const Case& c : cases) {
    ExpectOptionsPageLayout(c.page, c.englishTab, c.germanTab, c.anchor);
  }
}

// An empty result alone proves little, because a pair of page and button without a row gives no
// entries either. The test therefore looks for the row first and then expects it to add nothing.
// Entries put into one of these four rows would fail here, which guards against a button that
// exempts senders by default.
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
      // Page and button must both match, since the DKIM and SPF pages use the same button id.
      // Wrapping the row's page in std::string compares the characters and not the pointers, and
      // the leading hasRow keeps an earlier match.
      hasRow = hasRow || (std::string(row.page) == c.page && row.buttonId == c.button);
    }
    EXPECT_TRUE(hasRow);
    EXPECT_EQ(BuiltinListEntries(c.page, c.button).Count(), 0U);
  }
}

// The position of a label is what counts, so both lists are compared whole and in order. Among the
// sixteen categories positions 0 and 1 are both "not in use", which puts "Financial services" at 2
// and "Email Marketing Providers" at 15. The four trust levels run from "None" at 0 to "High" at
// 3. Dropping one of the two equal labels as a duplicate would shift each category after it by
// one.
TEST(ExcludeTextsTest, TheDnswlLinesStandForTheirBits) {
  std::vector<std::string> categories;
  for (const MessageRow* row : DnswlCategoryLabels()) {
    categories.emplace_back(row->text[0]);
  }
  EXPECT_EQ(
      categories,
      (std::vector<std::string>{
          "not in use", "not in use", "Financial services", "Email Service Providers",
          "Organisations (both for-profit and non-profit)", "Service/network providers",
          "Personal/private servers", "Travel/leisure industry", "Public sector/governments",
          "Media and Tech companies", "Some special cases", "Education, academic", "Healthcare",
          "Manufacturing/Industrial", "Retail/Wholesale/Services", "Email Marketing Providers"}));
  std::vector<std::string> trust;
  for (const MessageRow* row : DnswlTrustLabels()) {
    trust.emplace_back(row->text[0]);
  }
  EXPECT_EQ(trust, (std::vector<std::string>{
                       "None - Legitimate mail server, may send spam (e.g. Hotmail, Yahoo)",
                       "Low - Occasional spam occurrences, actively corrected but less promptly",
                       "Medium - Extremely rare spam occurrences, corrected promptly",
                       "High - Never sends spam"}));
}

// Each method's two keys name the same check in the two columns, and no key serves two lines.
TEST(ExcludeTextsTest, EveryCheckMethodHasItsOwnPairOfKeys) {
  // The order is part of the check: label i is compared with method i below. A new method needs
  // its label at the same position in this list.
  const std::vector<std::string> labels = {"Attachment",
                                           "Exploit",
                                           "Subject",
                                           "Text",
                                           "HTML",
                                           "Header",
                                           "Country",
                                           "Charset",
                                           "IP/Host",
                                           "E-mail address",
                                           "DSN",
                                           "Auto IP",
                                           "Absolute",
                                           "Spam Lookup Service (SLS/RBL)",
                                           "Greylisting",
                                           "Central Checksum Service (CCS)",
                                           "Bayes",
                                           "Heuristic",
                                           "SPF - Sender Permitted From",
                                           "SURBL",
                                           "Senderbase",
                                           "Backscatter",
                                           "Phishing",
                                           "BCC",
                                           "Faked From:",
                                           "Internal From:",
                                           "Faked MX",
                                           "Image",
                                           "User Defined Method"};
  const std::string whiteListPrefix = "InboundAddressWhiteListExcl";
  const std::string globalPrefix = "InboundGlobalExcl";
  // The sizes must agree before the loop, because it indexes the methods by the label count. A
  // shorter method list would otherwise be read past its end, and a longer one would leave its
  // last methods unchecked.
  ASSERT_EQ(ExclusionMethods().size(), labels.size());
  std::set<std::string> keys;
  for (size_t i = 0; i < labels.size(); ++i) {
    const ExclusionMethod& method = ExclusionMethods()[i];
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(method.label->text[0], labels[i]);
    const std::string whiteList = method.whiteListKey;
    const std::string global = method.globalKey;
    // rfind with start 0 can match at the front and nowhere else, so a result of 0 means that the
    // key starts with the prefix. Both checks are ASSERTs because the substr calls below cut by
    // prefix length: a key shorter than its prefix would make substr throw.
    ASSERT_EQ(whiteList.rfind(whiteListPrefix, 0), 0U);
    ASSERT_EQ(global.rfind(globalPrefix, 0), 0U);
    // What remains after the prefixes must be the same word. A pair ending in "Xyz", for instance,
    // would be "InboundAddressWhiteListExclXyz" and "InboundGlobalExclXyz"; a pair that mixes two
    // checks differs here.
    EXPECT_EQ(whiteList.substr(whiteListPrefix.size()), global.substr(globalPrefix.size()));
    keys.insert(whiteList);
    keys.insert(global);
  }
  // The set drops repeated keys, so the count shows whether any key is used twice. The 29 labels
  // must give 58 distinct keys; one key shared by two lines would leave 57.
  EXPECT_EQ(keys.size(), 2 * labels.size());
}

} // namespace
} // namespace brask
