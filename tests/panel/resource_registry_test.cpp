// Resource names and the template registry: prefixes by language, lookup ignoring case, names
// the registry does not hold.
#include "foundation/process_state.h"
#include "panel/resources/resource_registry.h"
#include "panel/shell/admin_app.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Resolves names in both directions: a base name gains the prefix of a language, and a full name
// leads back to its registered entry and language. Entries outlive the test that adds them, so the
// tests register base names of their own. The current language is shared state as well: a lookup
// of an unprefixed name reports it, which is why the tests of such names set it first and put
// English back at the end.
TEST(ResourceNameTest, PrefixFollowsLanguageAndForcedEnglish) {
  struct Case {
    const char* label;
    bool englishOnly;
    uint32_t language;
    const char* want;
  };

  // Only 0 to 4 select a prefix. The values 5, 7 and -1, which is 4294967295 as uint32_t, fall
  // back to ENG, and englishOnly wins over a valid language.
  const Case cases[] = {
      {"English", false, 0, "ENG_SVC"},
      {"German", false, 1, "DEU_SVC"},
      {"French", false, 2, "FRA_SVC"},
      {"Italian", false, 3, "ITA_SVC"},
      {"Spanish", false, 4, "SPA_SVC"},
      {"language 5 is no language", false, 5, "ENG_SVC"},
      {"language 7", false, 7, "ENG_SVC"},
      {"language -1", false, static_cast<uint32_t>(-1), "ENG_SVC"},
      {"English forced over German", true, 1, "ENG_SVC"},
      {"English forced over Spanish", true, 4, "ENG_SVC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_STREQ(ResourceNameFor("SVC", c.englishOnly, c.language).CStr(), c.want);
  }
}

// A dialog layout as a later dialog adds it; the test only looks it up.
void BuildNothing(wxDialog& /*dialog*/, uint32_t /*language*/) {
}

TEST(ResourceRegistryTest, FindsTemplatesByFullNameIgnoringCase) {
  // A single registration answers for ENG_EditIP, deu_editip and SPA_EDITIP below; the prefix only
  // decides the language reported.
  AddResourceTemplate({ResourceKind::Dialog, "EditIP", true, nullptr, 100, 40, BuildNothing,
                       nullptr, nullptr, nullptr});
  // Italian (3) is not among the languages the prefixes in the table yield (0, 1 and 4), so a
  // result of 3 can only come from the current language.
  SetCurrentLanguage(kLanguageItalian);

  struct Case {
    const char* label;
    const char* name;
    const char* wantName; // null: not found
    ResourceKind kind;
    uint32_t wantLanguage;
  };

  // A found entry gives its name as registered, not as asked for: mainicon yields MAINICON. The
  // wantLanguage of a row that finds nothing is not compared.
  const Case cases[] = {
      {"prefixed, exact case", "ENG_EditIP", "EditIP", ResourceKind::Dialog, 0},
      {"prefixed, all lower case", "deu_editip", "EditIP", ResourceKind::Dialog, 1},
      {"prefixed, Spanish upper case", "SPA_EDITIP", "EditIP", ResourceKind::Dialog, 4},
      {"base name without prefix", "EditIP", nullptr, ResourceKind::Dialog, 0},
      {"unknown prefix", "NLD_EditIP", nullptr, ResourceKind::Dialog, 0},
      {"prefix without base name", "ENG_", nullptr, ResourceKind::Dialog, 0},
      {"unknown base name", "ENG_EditIPX", nullptr, ResourceKind::Dialog, 0},
      {"name of another kind", "ENG_EditIP", nullptr, ResourceKind::Menu, 0},
      {"unprefixed menu", "2", "2", ResourceKind::Menu, kLanguageItalian},
      {"unprefixed menu with a prefix", "ENG_2", nullptr, ResourceKind::Menu, 0},
      {"unprefixed icon, lower case", "mainicon", "MAINICON", ResourceKind::Icon, kLanguageItalian},
      {"accelerator table", "2", "2", ResourceKind::Accelerators, kLanguageItalian},
      {"empty name", "", nullptr, ResourceKind::Dialog, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 99 is no language, so a lookup that finds the entry but leaves the language unset fails the
    // comparison below.
    uint32_t language = 99;
    const ResourceTemplate* entry = FindResourceTemplate(c.kind, c.name, language);
    ASSERT_EQ(entry != nullptr, c.wantName != nullptr);
    if (entry != nullptr) {
      EXPECT_STREQ(entry->name, c.wantName);
      EXPECT_EQ(language, c.wantLanguage);
    }
  }
  SetCurrentLanguage(kLanguageEnglish);
}

// Both names differ only in case, so the second call must overwrite the first; the size 20 by 30
// shows which entry FRA_replace reaches.
TEST(ResourceRegistryTest, AddingTheSameNameAgainReplacesTheEntry) {
  AddResourceTemplate({ResourceKind::Dialog, "Replace", true, nullptr, 10, 10, BuildNothing,
                       nullptr, nullptr, nullptr});
  AddResourceTemplate({ResourceKind::Dialog, "REPLACE", true, nullptr, 20, 30, BuildNothing,
                       nullptr, nullptr, nullptr});
  uint32_t language = 0;
  const ResourceTemplate* entry =
      FindResourceTemplate(ResourceKind::Dialog, "FRA_replace", language);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->widthUnits, 20);
  EXPECT_EQ(entry->heightUnits, 30);
}

// This builder and BuildOtherPage do nothing; only their distinct addresses matter, because the
// page test tells a replaced entry from its replacement by comparing buildPage.
void BuildNoPage(wxWindow& /*page*/, uint32_t /*language*/) {
}

void BuildOtherPage(wxWindow& /*page*/, uint32_t /*language*/) {
}

TEST(ResourceRegistryTest, PageTemplatesAreFoundLikeDialogsAndApartFromThem) {
  // Static, because the page entry holds the address of this row and stays registered after the
  // test returns.
  static constexpr MessageRow kCaption = {
      {"General", "Allgemein", "Général", "Generale", "General"}};
  AddPageTemplate({"OptGeneral", true, &kCaption, BuildNoPage});
  AddPageTemplate({"OPTGENERAL", true, &kCaption, BuildOtherPage}); // replaces the first
  AddPageTemplate({"PlainPage", false, nullptr, BuildNoPage});
  SetCurrentLanguage(kLanguageFrench);

  struct Case {
    const char* label;
    const char* name;
    const char* wantName; // null: not found
    uint32_t wantLanguage;
    const char* wantCaption;
  };

  // An empty wantCaption covers two situations: no such page, and PlainPage, which is found but
  // was registered without a caption row.
  const Case cases[] = {
      {"prefixed", "ENG_OptGeneral", "OPTGENERAL", 0, "General"},
      {"prefixed, other case and language", "deu_optgeneral", "OPTGENERAL", 1, "Allgemein"},
      {"unprefixed whole name", "plainpage", "PlainPage", kLanguageFrench, ""},
      {"unprefixed name with a prefix", "ENG_PlainPage", nullptr, 0, ""},
      {"a dialog's name is no page", "ENG_EditIP", nullptr, 0, ""},
      {"empty name", "", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t language = 99;
    const PageTemplate* entry = FindPageTemplate(c.name, language);
    ASSERT_EQ(entry != nullptr, c.wantName != nullptr);
    if (entry != nullptr) {
      EXPECT_STREQ(entry->name, c.wantName);
      // OPTGENERAL is the prefixed page and must carry the builder of its second registration;
      // PlainPage was registered once and keeps BuildNoPage.
      EXPECT_EQ(entry->buildPage, entry->languagePrefixed ? BuildOtherPage : BuildNoPage);
      EXPECT_EQ(language, c.wantLanguage);
    }
    // Checked for missing pages too, which must give an empty text. With French current,
    // deu_optgeneral still gives Allgemein: the caption follows the prefix.
    EXPECT_STREQ(PageTemplateCaption(c.name).CStr(), c.wantCaption);
  }
  SetCurrentLanguage(kLanguageEnglish);
}

} // namespace
} // namespace brask
