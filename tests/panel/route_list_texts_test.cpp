// The texts and templates of the route and translation lists that need no display: every row in
// five languages, the registry entries of both lists and the four pages in every language with
// their captions, and the table of the translation kinds.
#include "foundation/process_state.h"
#include "panel/resources/route_list_templates.h"
#include "panel/shell/route_sheets.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Checks the rows one by one, then looks up each list and page under the five language prefixes,
// and last compares what TransKindOf returns for a translation kind. Lists are found as dialogs
// and pages through the page lookup, so a flag in the table picks the function to ask. None of the
// tests here changes the current language, since names carry their prefix and rows are read by
// index.
TEST(RouteListTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kRouteListRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(RouteListTextsTest, ListsAndPagesAreInTheRegistryInEveryLanguage) {
  struct Case {
    const char* name;
    bool page;
    const char* captionEn;
    const char* captionDe; // Windows-1252
  };

  const Case cases[] = {
      {kRouteListName, false, "Message Routing", "Nachrichten-Routing"},
      {kTransListName, false, "E-mail Address Translation", "E-Mail-Adressumsetzung"},
      {kRouteDomainPageName, true, "Message Routing", "Nachrichten-Routing"},
      {kTransDomainPageName, true, "Domain Translation", "Dom\xE4nenumsetzung"},
      {kTransUserPageName, true, "Mailbox Translation", "Postfachumsetzung"},
      {kTransDomainAdrPageName, true, "Domain to E-mail Address Translation",
       "Umsetzung von Dom\xE4ne in E-Mail-Adresse"},
  };
  // Six names times five languages give 30 lookups, each traced under its full name.
  for (const Case& c : cases) {
    for (uint32_t language = 0; language < 5; ++language) {
      const SharedString name = SharedString(kLanguagePrefixes[language]) + c.name;
      SCOPED_TRACE(name.CStr());
      // Starts at a value that is no language, so the comparison with the loop index proves that
      // the lookup set it.
      uint32_t found = 99;
      if (c.page) {
        EXPECT_NE(FindPageTemplate(name, found), nullptr);
      } else {
        EXPECT_NE(FindResourceTemplate(ResourceKind::Dialog, name, found), nullptr);
      }
      EXPECT_EQ(found, language);
      // Captions are compared for pages only, and only for languages 0 and 1, the two the table
      // has columns for.
      if (c.page && language <= kLanguageGerman) {
        EXPECT_EQ(std::string(PageTemplateCaption(name).CStr()),
                  language == kLanguageEnglish ? c.captionEn : c.captionDe);
      }
    }
  }
}

TEST(RouteListTextsTest, TranslationKinds) {
  struct Case {
    int32_t kind;
    const char* sourceKey;
    const char* targetKey;
    const char* targetTitle;
    const char* pageName;
    const char* caption;
  };

  // The base page name comes without a language prefix; it needs one in front before the registry
  // can find the page.
  const Case cases[] = {
      {1, "SMTPAddressTranslationDomainSource", "SMTPAddressTranslationDomainTarget", "to domain",
       "TransDomain", "Translate domain"},
      {2, "SMTPAddressTranslationUserSource", "SMTPAddressTranslationUserTarget", "to Mailbox",
       "TransUser", "Translate Mailbox"},
      {3, "SMTPAddressTranslationDomainAdrSource", "SMTPAddressTranslationDomainAdrTarget",
       "to Address", "TransDomainAdr", "Translate domain to Address"},
      // Any other kind behaves as kind 3.
      {0, "SMTPAddressTranslationDomainAdrSource", "SMTPAddressTranslationDomainAdrTarget",
       "to Address", "TransDomainAdr", "Translate domain to Address"},
      {-1, "SMTPAddressTranslationDomainAdrSource", "SMTPAddressTranslationDomainAdrTarget",
       "to Address", "TransDomainAdr", "Translate domain to Address"},
  };
  // Kinds 0 and -1 lie outside 1 to 3 and still have to yield a complete entry, so a caller can
  // use the reference without checking the kind first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const TransKindInfo& info = TransKindOf(c.kind);
    EXPECT_STREQ(info.sourceKey, c.sourceKey);
    EXPECT_STREQ(info.targetKey, c.targetKey);
    // The title and the sheet caption are rows of five languages; reading the English column
    // directly keeps the result independent of the current language.
    EXPECT_STREQ(info.targetTitle->text[kLanguageEnglish], c.targetTitle);
    EXPECT_STREQ(info.pageName, c.pageName);
    EXPECT_STREQ(info.sheetCaption->text[kLanguageEnglish], c.caption);
  }
}

} // namespace
} // namespace brask
