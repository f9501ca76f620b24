// The content-filter add-on sheet: the wizard form with the introduction first (a value never
// asked shown as the first text, Finish storing the index), the question alone as a plain sheet,
// a stored value shown again on reopening, values outside 0 to 2, Cancel, a "brask.ini" changed on
// disk (the write-back message, the value kept in memory), the links and the help address, and
// screenshots of both pages in English and German.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/addon_page_templates.h"
#include "panel/sheets/addon_sheet.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/admin_app.h"

#include <gtest/gtest.h>
#include <wx/choice.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

class AddOnSheetTest : public SheetGuiTest {
protected:
  // The screenshot test switches the language and ForceEnglish. Both are put back here, even after
  // a failed check, so that the next test starts in English.
  void TearDown() override {
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    SheetGuiTest::TearDown();
  }

  // Reads the value held in memory and not the file, which lets a test tell the two apart after a
  // refused write. It needs a live context, so it must be called before DeleteAppContext.
  static int32_t StoredStatus() {
    return GetAppContext()->GetConfig()->GetIntByName(keyname::AdminBRFQueryStatus);
  }
};

// The name includes the language prefix, as in "ENG_BRFInt", so comparing it checks the page and
// its language together. A sheet without an active page gives an empty string.
std::string ActiveTemplate(SheetSession& session) {
  SettingsPage* page = session.Sheet().GetActivePage();
  return page == nullptr ? std::string() : std::string(page->TemplateName().CStr());
}

// -2 means that there is no such choice control on show, which keeps it apart from the -1 that
// wxChoice returns when nothing is selected.
int ShownChoice(SheetSession& session) {
  auto* choice = dynamic_cast<wxChoice*>(session.Control(kCtlAddOnChoice));
  return choice == nullptr ? -2 : choice->GetSelection();
}

TEST_F(AddOnSheetTest, WizardAndPlainSheet) {
  struct Case {
    const char* label;
    const char* ini;
    int32_t mode;
    int choose; // the item chosen on the question page, -1 none
    int button; // how the sheet is left
    int wantResult;
    std::vector<std::string> wantPages; // the pages shown, in order
    int wantShown;                      // the item shown when the question page opened
    int32_t wantStored;
    const char* golden; // null: brask.ini unchanged
  };

  // The expected results differ by the way out: Finish returns its own button id, OK returns 1 and
  // Cancel returns 2. The second case writes "addon_outlook_rule.ref", and the third loads that
  // same file as its start, so together they show that a stored value survives reopening. In the
  // fourth case nothing is chosen, yet OK replaces the stored 7 with 0, the index on show.
  const Case cases[] = {
      {"never asked: wizard, intro first, first text, Finish stores the index",
       "content_filter.ini",
       kContentFilterWizardMode,
       1,
       kIdWizardFinish,
       kIdWizardFinish,
       {"ENG_BRFInt", "ENG_BRFQry"},
       0,
       1,
       "addon_wizard_with.ref"},
      {"menu form: the question alone, the third text stores 2",
       "content_filter.ini",
       2,
       2,
       wxID_OK,
       1,
       {"ENG_BRFQry"},
       0,
       2,
       "addon_outlook_rule.ref"},
      {"stored 2 is shown again",
       "addon_outlook_rule.ref",
       2,
       -1,
       wxID_OK,
       1,
       {"ENG_BRFQry"},
       2,
       2,
       "addon_outlook_rule.ref"},
      {"stored 7 is shown as the first text",
       "addon_out_of_range.ini",
       2,
       -1,
       wxID_OK,
       1,
       {"ENG_BRFQry"},
       0,
       0,
       "addon_out_of_range_ok.ref"},
      {"Cancel keeps the file and the value",
       "content_filter.ini",
       kContentFilterWizardMode,
       2,
       wxID_CANCEL,
       2,
       {"ENG_BRFInt", "ENG_BRFQry"},
       0,
       kContentFilterNotAsked,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(c.ini);
    // Taken before the sheet opens, as the reference for the Cancel case, where the file must stay
    // the same byte for byte.
    const std::string before = IniBytes();
    std::vector<std::string> pages;
    int shown = -2;
    bool wizard = false;
    bool wizardButtons = false;
    // The second lambda works the open sheet and stores what it sees in the variables above. Most
    // comparisons follow after the sheet has closed.
    const int result = RunSheet([&] { return RunBRFSheet(nullptr, c.mode); },
                                [&](SheetSession& session) {
                                  wizard = session.Sheet().IsWizard();
                                  wizardButtons =
                                      FindControl(&session.Dialog(), kIdWizardNext) != nullptr;
                                  pages.push_back(ActiveTemplate(session));
                                  // The wizard opens on the introduction and reaches the question
                                  // through Next. The plain sheet opens on the question at once,
                                  // so the first name recorded is its whole page list.
                                  if (c.mode == kContentFilterWizardMode) {
                                    EXPECT_TRUE(session.Press(kIdWizardNext));
                                    pages.push_back(ActiveTemplate(session));
                                  }
                                  // This must be read before the selection below, or it would
                                  // report the item just chosen instead of the one the page opened
                                  // with.
                                  shown = ShownChoice(session);
                                  if (c.choose >= 0) {
                                    EXPECT_TRUE(session.SelectItem(kCtlAddOnChoice, c.choose));
                                  }
                                  EXPECT_TRUE(session.Press(c.button));
                                });
    EXPECT_EQ(result, c.wantResult);
    EXPECT_EQ(pages, c.wantPages);
    EXPECT_EQ(wizard, c.mode == kContentFilterWizardMode);
    EXPECT_EQ(wizardButtons, c.mode == kContentFilterWizardMode) << "Back, Next, Finish";
    EXPECT_EQ(shown, c.wantShown);
    // The value is read while the context still exists; for Cancel it must still be
    // kContentFilterNotAsked, so showing the first text does not count as an answer.
    EXPECT_EQ(StoredStatus(), c.wantStored);
    EXPECT_TRUE(MessageTexts().empty());
    if (c.golden != nullptr) {
      ExpectIniMatchesGolden(c.golden);
    } else {
      EXPECT_EQ(IniBytes(), before);
    }
    // Drops this case's configuration, so the next pass starts from its own file and not from
    // values left in memory.
    DeleteAppContext();
  }
}

TEST_F(AddOnSheetTest, FileChangedOnDiskKeepsTheValueInMemory) {
  LoadIni("content_filter.ini");
  // The added line makes the file differ from what the sheet was opened on, and it gives exact
  // bytes to compare with afterwards.
  const std::string changed = FixtureBytes("content_filter.ini") + "Interval=30\r\n";
  const int result = RunSheet([] { return RunBRFSheet(nullptr, 2); },
                              [&](SheetSession& session) {
                                EXPECT_TRUE(session.SelectItem(kCtlAddOnChoice, 2));
                                // The order matters: the file changes after the configuration was
                                // loaded and before OK tries to write it back. The stream is a
                                // temporary that closes at the end of this statement, so the new
                                // bytes are in the file when OK is pressed.
                                std::ofstream(IniPath(), std::ios::binary | std::ios::trunc)
                                    << changed;
                                EXPECT_TRUE(session.Press(wxID_OK));
                              });
  EXPECT_EQ(result, 1) << "the page counts as saved";
  // Exactly one message is expected, which also makes reading element 0 below valid once the size
  // has been asserted.
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kWriteFailure}));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].icon, wxICON_ERROR);
  EXPECT_EQ(Messages()[0].title, "Brask Admin");
  EXPECT_EQ(IniBytes(), changed) << "the file is left as it was changed";
  EXPECT_EQ(StoredStatus(), 2) << "the value stays in memory";
}

TEST_F(AddOnSheetTest, LinksAndHelpAddressAreTheAddOnMakersPages) {
  // The addresses come from the configuration text, so the checks below show that the page takes
  // its links from these two keys.
  LoadIniText("AdminAddOnWebSite=http://addons.example.net/\r\n"
              "AdminAddOnPurchasePage=http://addons.example.net/buy.html\r\n");
  std::string help;
  std::string more;
  std::string purchase;
  const int result = RunSheet([] { return RunBRFSheet(nullptr, 2); },
                              [&](SheetSession& session) {
                                // The cast reaches the link members of the page class, and it
                                // doubles as a check that the plain sheet opened on the question
                                // page.
                                auto* page =
                                    dynamic_cast<BRFQueryPage*>(session.Sheet().GetActivePage());
                                ASSERT_NE(page, nullptr);
                                help = page->HelpUrl().CStr();
                                more = page->moreInformationLink.GetURL().CStr();
                                purchase = page->purchaseLink.GetURL().CStr();
                                EXPECT_TRUE(ClickControl(session.Control(kCtlAddOnPurchase)));
                                // Events run for a moment before Cancel, so the click can be
                                // handled and the opened address can reach the log read below.
                                PumpEventsFor(std::chrono::milliseconds(300));
                                EXPECT_TRUE(session.Press(wxID_CANCEL));
                              });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(help, "http://addons.example.net/") << "no anchor";
  EXPECT_EQ(more, "http://addons.example.net/");
  EXPECT_EQ(purchase, "http://addons.example.net/buy.html");
  // The whole log is compared: the purchase page was opened once, and nothing else was, the help
  // address and the other link included.
  EXPECT_EQ(XdgOpenLog(), "http://addons.example.net/buy.html\n");
}

TEST_F(AddOnSheetTest, ScreenshotsOfBothPagesInEnglishAndGerman) {
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    LoadIni("content_filter.ini");
    SetCurrentLanguage(language); // after the context, which sets the language it finds
    // Set together with the language, 1 for English and 0 for German; TearDown restores 1.
    HarnessApp().ForceEnglish = language == kLanguageEnglish ? 1 : 0;
    const std::string suffix = language == kLanguageGerman ? "-german.png" : "-english.png";
    std::vector<std::string> paths;
    std::vector<std::string> pages;
    (void)RunSheet([] { return RunBRFSheet(nullptr, kContentFilterWizardMode); },
                   [&](SheetSession& session) {
                     pages.push_back(ActiveTemplate(session));
                     // The introduction has to be captured before Next, which replaces it with the
                     // question page.
                     paths.push_back(session.Screenshot("addon-intro" + suffix));
                     EXPECT_TRUE(session.Press(kIdWizardNext));
                     pages.push_back(ActiveTemplate(session));
                     paths.push_back(session.Screenshot("addon-query" + suffix));
                     EXPECT_TRUE(session.Press(wxID_CANCEL));
                   });
    const std::string prefix = language == kLanguageGerman ? "DEU_" : "ENG_";
    // The prefixes prove that the language switch took effect, so the German pictures cannot
    // silently show English pages.
    EXPECT_EQ(pages, (std::vector<std::string>{prefix + "BRFInt", prefix + "BRFQry"}));
    // An empty path counts as a failed screenshot. The pictures are not compared with a reference
    // here, so a change in their look does not fail the test.
    for (const std::string& path : paths) {
      EXPECT_FALSE(path.empty());
    }
    // The context goes before the next language, because loading the file again sets the language
    // anew.
    DeleteAppContext();
  }
}

} // namespace
} // namespace brask
