// A check the unit tests of the Options pages share: a page's layout is in the template registry
// in every language, with its English and German tab, its page class and its help anchor.
#pragma once

#include "foundation/shared_string.h"
#include "panel/resources/resource_registry.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brask {

inline void ExpectOptionsPageLayout(const char* page, const char* englishTab, const char* germanTab,
                                    const char* anchor) {
  SCOPED_TRACE(page);
  for (uint32_t language = 0; language < 5; ++language) {
    const SharedString name = SharedString(kLanguagePrefixes[language]) + page;
    uint32_t found = 99;
    EXPECT_NE(FindPageTemplate(name, found), nullptr) << name.CStr();
    EXPECT_EQ(found, language);
  }
  EXPECT_EQ(std::string(PageTemplateCaption(SharedString("ENG_") + page).CStr()), englishTab);
  EXPECT_EQ(std::string(PageTemplateCaption(SharedString("DEU_") + page).CStr()), germanTab);
  EXPECT_NE(FindOptionsPage(page), nullptr);
  EXPECT_STREQ(OptionsHelpAnchor(page), anchor);
}

} // namespace brask
