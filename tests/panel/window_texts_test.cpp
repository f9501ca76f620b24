// The display-free parts of the shared window operations: the file filter in the toolkit's form,
// text replacement, the program's strings by number, and the program's path.
#include "foundation/process_state.h"
#include "panel/resources/addon_page_templates.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/shell/hyper_link_texts.h"
#include "panel/shell/sheet_texts.h"
#include "panel/shell/window_helpers.h"
#include "panel/shell/window_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// The expected results show three rewrites of the bar-separated pairs. The closing bar goes, a
// "*.*" pattern becomes "*" even inside a semicolon list, and a description without a pattern is
// dropped. So "Lists|*.txt;*.*;*.lst|" gives "Lists|*.txt;*;*.lst", and "Text|*.txt|Odd" keeps
// only its first pair.
TEST(WindowTextsTest, FilterPairsBecomeToolkitWildcards) {
  struct Case {
    const char* label;
    const char* filter;
    const char* want;
  };

  const Case cases[] = {
      {"two pairs with the closing bar", "PEM files|*.pem|All files|*.*|",
       "PEM files|*.pem|All files|*"},
      {"without the closing bar", "Text|*.txt", "Text|*.txt"},
      {"several patterns of one type", "Lists|*.txt;*.*;*.lst|", "Lists|*.txt;*;*.lst"},
      {"an unpaired description is dropped", "Text|*.txt|Odd", "Text|*.txt"},
      {"empty", "", ""},
      {"a lone bar", "|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(FileDialogWildcard(c.filter).CStr()), c.want);
  }
}

// The search goes on behind the text just inserted. With "X" replaced by "XX", "aXa" gives "aXXa";
// a scan that looked at its own output would find "X" again without end. In "aaaa" the pattern
// "aa" matches at 0 and 2, not at 1, so the result is "bb". An empty pattern has to leave the text
// as it is.
TEST(WindowTextsTest, ReplaceAllTextReplacesLeftToRightWithoutRescanning) {
  struct Case {
    const char* label;
    const char* text;
    const char* what;
    const char* replacement;
    const char* want;
  };

  const Case cases[] = {
      {"service name twice", "Stop <SERVICE>? <SERVICE> stops mail.", "<SERVICE>", "braskgate",
       "Stop braskgate? braskgate stops mail."},
      {"replacement holding the pattern", "aXa", "X", "XX", "aXXa"},
      {"overlapping occurrences", "aaaa", "aa", "b", "bb"},
      {"no occurrence", "plain", "<SERVICE>", "x", "plain"},
      {"empty replacement deletes", "a--b--c", "--", "", "abc"},
      {"empty pattern changes nothing", "abc", "", "x", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString text(c.text);
    EXPECT_EQ(std::string(ReplaceAllText(text, c.what, c.replacement).CStr()), c.want);
    EXPECT_EQ(std::string(text.CStr()), c.text); // the original stays
  }
}

// LoadResourceText has no language parameter and follows the current language. A number without a
// string gives an empty text, not an error. The French row expects one Windows-1252 byte for its
// accented letter, and a command's string holds status text and tool tip around a line break.
TEST(WindowTextsTest, ProgramStringsByNumber) {
  struct Case {
    const char* label;
    int32_t id;
    uint32_t language;
    const char* want;
  };

  const Case cases[] = {
      {"title", 57344, kLanguageGerman, "Brask Admin"},
      {"ready", 57345, kLanguageEnglish, "Ready"},
      {"ready in French", 57345, kLanguageFrench, "Pr\xEAt"},
      {"locked in Spanish", 59142, kLanguageSpanish, "Bloqueado"},
      {"caps lock", 59137, kLanguageEnglish, "CAP"},
      {"progress pane width", 59143, kLanguageItalian, "XXXXXXXXXX"},
      {"a command prompt", 6002, kLanguageEnglish, "Refresh\nRefresh"},
      {"none", 4711, kLanguageEnglish, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    const SharedString text = LoadResourceText(c.id);
    // The current language outlives the call, so English is put back before anything else runs.
    // The next row and later tests then start from the same state, whatever this row chose.
    SetCurrentLanguage(kLanguageEnglish);
    EXPECT_EQ(std::string(text.CStr()), c.want);
  }
}

TEST(WindowTextsTest, ModulePathIsTheWholePathOfTheProgram) {
  const std::string path(GetModuleFilePath().CStr());
  // Must stop the test here: front() on an empty string is undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("panel_tests"), std::string::npos) << path;
}

// A row is checked only if its list names it, so a new row has to be entered in its list and a new
// list needs its own loop here. The row's first text serves as the label of a failure.
TEST(WindowTextsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kWindowRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kSheetRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kListDialogRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kHyperLinkRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kAddOnRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
