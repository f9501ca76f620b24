// The pieces of the Disclaimer page that need no window: its texts in five languages, its layout
// in the template registry, and the splitting of its text into the lines of the file.
#include "foundation/message_text.h"
#include "panel/resources/disclaimer_page_templates.h"
#include "panel/resources/resource_registry.h"
#include "panel/sheets/disclaimer_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

using Lines = std::vector<std::string>;

TEST(DisclaimerTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kDisclaimerPageRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

TEST(DisclaimerTextsTest, TheLayoutIsRegisteredWithItsTabCaption) {
  uint32_t language = 99;
  const PageTemplate* entry = FindPageTemplate(SharedString("FRA_IniDisc"), language);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(language, 2U);
  ASSERT_NE(entry->caption, nullptr);
  EXPECT_EQ(std::string(entry->caption->text[0]), "Disclaimer");
}

TEST(DisclaimerTextsTest, SplitTextLinesEndsLinesAtCrLfLoneCrAndLoneLf) {
  struct Case {
    const char* text;
    Lines want;
  };

  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\n", {"one"}},
      {"one\r", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\rtwo\ntwo and a half\r\nthree", {"one", "two", "two and a half", "three"}},
      {"one\n\n\nfour\n", {"one", "", "", "four"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"one\n\r", {"one", ""}},
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"  spaced  \n\ttab", {"  spaced  ", "\ttab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Lines got;
    for (const wxString& line : SplitTextLines(wxString::FromUTF8(c.text))) {
      got.push_back(line.utf8_string());
    }
    EXPECT_EQ(got, c.want);
  }
}

} // namespace
} // namespace brask
