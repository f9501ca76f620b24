// Status-bar prompts: the localized numbers, the English fallback, and every text row of the
// panel in all five languages.
#include "foundation/message_text.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/status_prompts.h"
#include "panel/shell/exchange_texts.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

TEST(StatusPromptTest, LocalizedNumberWhenTheLanguageHasOneElseTheEnglishPrompt) {
  struct Case {
    const char* label;
    int32_t command;
    uint32_t language;
    int32_t wantNumber;
    const char* wantText;
  };

  const Case cases[] = {
      {"English Refresh", kCmdRefresh, 0, 6002, "Refresh"},
      {"German Refresh", kCmdRefresh, 1, 26002, "Aktualisieren"},
      {"French Refresh", kCmdRefresh, 2, 27002, "Actualiser"},
      {"Italian Refresh", kCmdRefresh, 3, 28002, "Aggiorna"},
      {"Spanish Refresh", kCmdRefresh, 4, 29002, "Actualizar"},
      {"language outside 1..4", kCmdRefresh, 5, 6002, "Refresh"},
      {"6010 in German", 6010, 1, 26010, "Bearbeitet die E-Mail-Adressen des internen Mailservers"},
      {"6010 in Italian", 6010, 3, 28010,
       "Modifica gli indirizzi e-mail del server di posta interno"},
      {"6007 has no prompt in any language", 6007, 1, 6007, ""},
      {"standard command keeps English", kCmdAppExit, 2, kCmdAppExit, "Quits the program"},
      // Exit plus the French offset is the German number of 6006: it must not pick that up.
      {"standard command in every language", kCmdAppExit, 4, kCmdAppExit, "Quits the program"},
      {"command without any prompt", 6005, 1, 6005, ""},
      {"command 0", 0, 1, 0, ""},
      {"highest own command in Spanish", 6043, 4, 29043, "Opciones de DKIM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StatusPromptNumber(c.command, c.language), c.wantNumber);
    EXPECT_STREQ(StatusPromptText(c.command, c.language).CStr(), c.wantText);
  }
}

TEST(StatusPromptTest, PromptStringsCarryStatusTextAndToolTip) {
  SharedString text;
  ASSERT_TRUE(LoadPromptString(26002, text));
  EXPECT_STREQ(text.CStr(), "Aktualisieren\nAktualisieren");
  EXPECT_FALSE(LoadPromptString(26007, text));               // 6007 has no German string
  EXPECT_FALSE(LoadPromptString(19000 + 6002, text));        // below the German offset
  EXPECT_FALSE(LoadPromptString(20000 + kCmdAppExit, text)); // stock ids have no German string
}

TEST(PanelTextRowsTest, EveryRowIsWellFormedInAllFiveLanguages) {
  for (const MessageRow* row : kPanelRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const MessageRow* row : kExchangeRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
  for (const ErrorCodeRow& entry : LocalizedPromptRows()) {
    SCOPED_TRACE(entry.code);
    EXPECT_TRUE(IsWellFormedRow(*entry.row));
    for (const char* text : entry.row->text) {
      // The status text and the tool tip, each present.
      const std::string prompt(text);
      const size_t split = prompt.find('\n');
      ASSERT_NE(split, std::string::npos) << prompt;
      EXPECT_GT(split, 0u) << prompt;
      EXPECT_LT(split + 1, prompt.size()) << prompt;
    }
  }
}

} // namespace
} // namespace brask
