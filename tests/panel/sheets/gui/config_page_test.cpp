// The page base on real windows, through the sample pages of the Session group: a page table
// (every row of a page applied, OK, golden file), the list handlers and the state-bearing check
// box, and the action combo box with the junk-folder check.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sample_pages.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

// Puts the sample pages into the options sheet for the length of one test and checks the behaviour
// that pages inherit from their base. They are registered after the harness is set up and removed
// before it is torn down, so they never outlast it. The table rows run as parameterised tests
// through RunPageRows, while the other tests drive the sheet with a script and compare messages,
// flags and stored values after it has closed. Tests that loop over cases drop the app context
// after each one, but the registry value of the add-on lives outside it and has to be reset
// separately.
class ConfigPageTest : public SheetGuiTest {
protected:
  void SetUp() override {
    SheetGuiTest::SetUp();
    RegisterSamplePages();
  }

  void TearDown() override {
    UnregisterSamplePages();
    SheetGuiTest::TearDown();
  }

  // Gives -1 if the control is missing or is no list box. No step expects that number, so the
  // comparison fails with a clear value.
  static int LineCount(SheetSession& session) {
    auto* box = dynamic_cast<wxListBox*>(session.Control(kSampleList));
    return box == nullptr ? -1 : static_cast<int>(box->GetCount());
  }
};

// ---- The page table of the sample pages ----

class SamplePageRowsTest : public ConfigPageTest, public ::testing::WithParamInterface<PageRows> {};

TEST_P(SamplePageRowsTest, EveryRowAppliedThenOk) {
  RunPageRows(GetParam());
}

// Values are given as text for every kind of change: "0" clears a check box, and a click needs
// none. The blanks after the address and the password are deliberate, as the golden file settles
// what saving makes of them. The session page has two rows so that the kilobyte field gets a
// golden file to itself.
const PageRows kSampleRows[] = {
    {"recipient page",
     kOptionsSession,
     "IniRcpt",
     "options.ini",
     {{kSampleFlag, ChangeKind::Check, "0"},
      {kSampleNumber, ChangeKind::Text, "7"},
      {kSampleAction, ChangeKind::Select, "4"},
      {kSampleText, ChangeKind::Text, "admin@example.com  "},
      {kSamplePassword, ChangeKind::Text, "new pw  "}},
     "sample_rcpt.ref"},
    {"verify page",
     kOptionsSession,
     "IniVrfy",
     "options.ini",
     {{kSampleListAddCommon, ChangeKind::Click, ""},
      {kSampleRequired, ChangeKind::Text, "bounce@example.com"}},
     "sample_vrfy.ref"},
    {"session page",
     kOptionsSession,
     "IniSes",
     "options.ini",
     {{kSampleOther, ChangeKind::Check, "0"}},
     "sample_ses.ref"},
    {"session page kilobytes",
     kOptionsSession,
     "IniSes",
     "options.ini",
     {{kSampleKilobytes, ChangeKind::Text, "2048"}},
     "sample_ses_kilobytes.ref"},
};

INSTANTIATE_TEST_SUITE_P(Session, SamplePageRowsTest, ::testing::ValuesIn(kSampleRows),
                         [](const ::testing::TestParamInfo<PageRows>& row) {
                           // Gives names such as IniRcpt_0, IniSes_2 and IniSes_3. The index is
                           // needed because IniSes occurs twice and GoogleTest wants unique names;
                           // the labels cannot serve, as they contain blanks.
                           return std::string(row.param.page) + "_" + std::to_string(row.index);
                         });

// ---- Handlers ----

TEST_F(ConfigPageTest, ListHandlersAndTheStateCheckBox) {
  LoadIni("options.ini");
  AnswerDialogsWith([](wxDialog& dialog) -> int {
    auto* entry = dynamic_cast<Cwm_Simple2EditDlg*>(&dialog);
    if (entry == nullptr) {
      return wxID_CANCEL;
    }
    entry->value = "c.zone.example";
    return wxID_OK;
  });

  // With applyFirst the page is saved before the click, which clears the modified flag, so that
  // wantModified then speaks for this one click.
  struct Step {
    const char* label;
    int32_t button;
    bool applyFirst;
    int wantLines;
    bool wantModified;
  };

  // The steps build on one another in the same open sheet, so their order matters. The line count
  // goes from 2 to 2, 4, 4 and 5.
  const Step steps[] = {
      {"delete with nothing selected", kSampleListDelete, false, 2, false},
      {"add common", kSampleListAddCommon, false, 4, true},
      {"add common again adds nothing but marks modified", kSampleListAddCommon, true, 4, true},
      {"new", kSampleListNew, true, 5, true},
  };
  // These start as the opposite of what is expected, so that a script that stops early cannot
  // pass.
  bool numberEnabledBefore = false;
  bool numberEnabledAfter = true;
  bool rcptModified = false;
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    numberEnabledBefore = session.Control(kSampleNumber)->IsEnabled();
    EXPECT_TRUE(session.SetCheck(kSampleFlag, false));
    numberEnabledAfter = session.Control(kSampleNumber)->IsEnabled();
    rcptModified = session.Page("IniRcpt")->IsModified();
    EXPECT_TRUE(session.SelectPage("IniVrfy"));
    ConfigPage* page = session.Page("IniVrfy");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      if (step.applyFirst) {
        EXPECT_TRUE(session.Press(wxID_APPLY));
        EXPECT_FALSE(page->IsModified());
      }
      EXPECT_TRUE(session.ClickButton(step.button));
      EXPECT_EQ(LineCount(session), step.wantLines);
      EXPECT_EQ(page->IsModified(), step.wantModified);
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_TRUE(numberEnabledBefore);
  EXPECT_FALSE(numberEnabledAfter) << "the check box switches the number off";
  EXPECT_TRUE(rcptModified);
  // Only Delete without a selection says anything. Adding the common entries a second time changes
  // nothing and stays silent.
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"No item selected!"}));
}

TEST_F(ConfigPageTest, FolderButtonPutsTheChosenFolderWithItsSeparator) {
  const std::filesystem::path chosen = Folder() / "chosen";
  std::filesystem::create_directories(chosen);

  struct Case {
    const char* label;
    int answer;
    std::string wantText;
    bool wantModified;
  };

  // A cancelled chooser leaves the fixture's folder and an unmarked page. A chosen one is written
  // with a slash at its end, which the path from the chooser does not have.
  const Case cases[] = {
      {"chosen", wxID_OK, chosen.string() + "/", true},
      {"cancelled", wxID_CANCEL, "/var/tmp/brask/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni("options.ini");
    std::string message;
    AnswerDialogsWith([&](wxDialog& dialog) -> int {
      auto* picker = dynamic_cast<wxDirDialog*>(&dialog);
      if (picker == nullptr) {
        return wxID_CANCEL;
      }
      message = picker->GetMessage().utf8_string();
      // The qualified call goes past any override in the platform's dialog class and sets the path
      // kept by the base class. It is set in the cancelled case too, so the page has to go by the
      // answer and not by whether a path is there.
      picker->wxDirDialogBase::SetPath(chosen.string()); // what the chooser's OK leaves
      return c.answer;
    });
    std::string text;
    bool modified = false;
    const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("IniSes"));
      EXPECT_TRUE(session.ClickButton(kSampleBrowse));
      text = dynamic_cast<wxTextCtrl*>(session.Control(kSampleFolder))->GetValue().utf8_string();
      modified = session.Page("IniSes")->IsModified();
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    EXPECT_EQ(message, "Select Directory");
    EXPECT_EQ(text, c.wantText);
    EXPECT_EQ(modified, c.wantModified);
    DeleteAppContext();
  }
}

TEST_F(ConfigPageTest, AScaledValueMustFitTheKey) {
  LoadIni("options.ini");
  std::vector<std::string> shown;
  const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("IniSes"));
    // 1500000 / 1024 is 1464.8, and the field shows it cut down to 1464, not rounded up.
    shown.push_back(
        dynamic_cast<wxTextCtrl*>(session.Control(kSampleKilobytes))->GetValue().utf8_string());
    EXPECT_TRUE(session.SetText(kSampleKilobytes, "2097152")); // 2 GiB: one byte too many
    EXPECT_TRUE(session.Press(wxID_OK));
    EXPECT_TRUE(session.Dialog().IsModal()) << "the page refuses";
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kOptionsResultCancel);
  EXPECT_EQ(shown, (std::vector<std::string>{"1464"})) << "1500000 bytes, whole kilobytes";
  // The limit in the message is in the unit of the field: 2097151 * 1024 = 2147482624 still fits a
  // 32-bit signed key, while 2097152 * 1024 = 2147483648 is one more than it can hold.
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{"Please enter an integer between 0 and 2097151."}));
  EXPECT_EQ(IniBytes(), FixtureBytes("options.ini"));
}

TEST_F(ConfigPageTest, JunkFolderActionNeedsTheAddOn) {
  struct Case {
    const char* label;
    const char* status; // AdminBRFQueryStatus
    bool addOnPresent;  // the add-on's registry value
    const char* stored; // BayesNDRTyp in the file
    int wantShown;      // the item shown
    bool wantAllowed;
  };

  // The action is allowed with status 1 or 2, or with the registry value whatever the status says;
  // 0 and 99 alone are not enough. The stored code 4 is shown as item 1 and 5 as item 2. The last
  // case shows that a junk action already in the file is displayed but refused on OK.
  const Case cases[] = {
      {"not installed", "0", false, "4", 1, false},
      {"installed", "1", false, "4", 1, true},
      {"Outlook rule", "2", false, "4", 1, true},
      {"not asked yet", "99", false, "4", 1, false},
      {"add-on present", "0", true, "4", 1, true},
      {"stored junk action without the add-on", "0", false, "5", 2, false},
  };
  const std::string fixture = FixtureBytes("options.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.addOnPresent) {
      ASSERT_TRUE(WriteRegistryDword(RegistryRoot::LocalMachine, "SOFTWARE\\Tarnwick\\BRASKFilter",
                                     "BRASKFilterPresent", 1));
    }
    std::string text = fixture;
    // The 21 characters are "AdminBRFQueryStatus=0", and the 13 further down are "BayesNDRTyp=4".
    // The fixture has to hold both texts exactly: if one is not found, std::string::replace throws
    // out_of_range.
    text.replace(text.find("AdminBRFQueryStatus=0"), 21,
                 std::string("AdminBRFQueryStatus=") + c.status);
    text.replace(text.find("BayesNDRTyp=4"), 13, std::string("BayesNDRTyp=") + c.stored);
    LoadIniText(text);
    int shown = -1;
    bool openAfterOk = false;
    const int result = RunOptions(kOptionsSession, [&](SheetSession& session) {
      auto* combo = dynamic_cast<wxChoice*>(session.Control(kSampleAction));
      ASSERT_NE(combo, nullptr);
      ASSERT_EQ(combo->GetCount(), 9u);
      shown = combo->GetSelection();
      EXPECT_TRUE(session.SelectItem(kSampleAction, 2));
      EXPECT_TRUE(session.Press(wxID_OK));
      // Still modal after OK means that the page refused. The script then picks another action, so
      // that every case ends with OK and a stored value.
      openAfterOk = session.Dialog().IsModal();
      if (openAfterOk) {
        EXPECT_EQ(session.ActivePage(), "IniRcpt");
        EXPECT_TRUE(session.SelectItem(kSampleAction, 3));
        EXPECT_TRUE(session.Press(wxID_OK));
      }
    });
    EXPECT_EQ(result, kOptionsResultOk);
    EXPECT_EQ(shown, c.wantShown);
    EXPECT_EQ(openAfterOk, !c.wantAllowed);
    // Item 2 stores code 5 where it is allowed. After a refusal item 3 was taken instead, which
    // stores 7.
    EXPECT_EQ(GetAppContext()->GetConfig()->GetIntByName(keyname::BayesNDRTyp),
              c.wantAllowed ? 5 : 7);
    if (c.wantAllowed) {
      EXPECT_TRUE(Messages().empty());
    } else {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].text, kJunkRefusal);
      EXPECT_EQ(Messages()[0].icon, wxICON_WARNING);
    }
    DeleteAppContext();
    // The registry value would outlast this round, and the next case, which expects a refusal
    // without the add-on, would then find the action allowed.
    if (c.addOnPresent) {
      ASSERT_TRUE(WriteRegistryDword(RegistryRoot::LocalMachine, "SOFTWARE\\Tarnwick\\BRASKFilter",
                                     "BRASKFilterPresent", 0));
    }
  }
}

} // namespace
} // namespace brask
