// The Admin, White List and Advanced pages of the Advanced Configuration sheet on real windows:
// every control written (one golden file per page), the fields as the runner fills them, the
// disk threshold in megabytes, the language codes, the folder checks of the temporary and log
// folders against folders of the test, the log controls switched by their check box, the Browse
// button, the white list entries through the entry dialog (normalised, refused, edited,
// deleted) and the refusals with their messages and focus.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "panel/resources/conf_page_templates.h"
#include "panel/sheets/advanced_more_pages.h"
#include "panel/sheets/advanced_sheet.h"
#include "panel/shell/list_box_helpers.h"
#include "panel/shell/simple_edit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/panel/sheets/harness/page_helpers.h"
#include "tests/panel/sheets/harness/sheet_driver.h"

namespace brask {
namespace {

constexpr const char* kAdvancedMoreFixture = "advanced.ini";
// Compared whole with the message shown, line break included.
constexpr const char* kInvalidNetwork =
    "Please enter a valid IP address!\nFormat is xxx.xxx.xxx.xxx/nn";
// 2047 is the last megabyte count whose bytes fit a signed 32-bit number: 2047 * 1048576 =
// 2146435072, while 2048 gives 2147483648, one more than the largest value.
constexpr const char* kThresholdRange = "Please enter an integer between 0 and 2047.";
// Which of the two questions is asked depends on the number of selected lines, not on how many
// lines the list holds.
constexpr const char* kDeleteOne = "Delete selected item?";
constexpr const char* kDeleteSeveral = "Delete selected items?";

// The result of the cast is dereferenced at once, so the page must exist before the call. The
// callers select the ConfAWL tab first.
wxListBox& AllowedList(SheetSession& session) {
  return *dynamic_cast<wxListBox*>(session.Control(kCtlAwlAllowed));
}

// Makes line the only selected and the current line, as a click on it does.
void ClickLine(SheetSession& session, int line) {
  wxListBox& list = AllowedList(session);
  // The list can hold several selected lines, and selecting one adds to the others. Without this
  // step a line selected earlier would stay selected next to the new one.
  list.DeselectAll();
  list.SetSelection(line);
  // The selection and the current line are two separate states. Edit works on the current line, so
  // a selection made from code has to move it as well.
  SetListBoxCurrentLine(list, line);
}

// A double click on a real list first selects the line and then reports it, so the helper does
// both in that order. The event is processed synchronously: when the helper returns, the entry
// dialog has been answered and the list shows the result.
void DoubleClickLine(SheetSession& session, int line) {
  ClickLine(session, line);
  wxListBox& list = AllowedList(session);
  wxCommandEvent event(wxEVT_LISTBOX_DCLICK, kCtlAwlAllowed);
  event.SetEventObject(&list);
  event.SetInt(line);
  (void)list.GetEventHandler()->ProcessEvent(event);
}

// Drives the three pages without a user. A test queues its answers in typed_ or chosenFolder_,
// loads an ini text and runs its steps on the open sheet. A dialog opened by a step is answered by
// the handler from SetUp, which also records it in opened_, and the test compares the messages and
// the ini bytes after the sheet has closed.
class AdvancedMorePagesTest : public SheetGuiTest {
protected:
  // The handler captures this and reads the members at each dialog, not at its installation. A
  // test can therefore fill typed_ or chosenFolder_ after SetUp, or refill them between two cases.
  void SetUp() override {
    SheetGuiTest::SetUp();
    // The entry dialog of the white list takes the next typed text; with none left it is
    // cancelled. Each opening records the text it was opened with.
    AnswerDialogsWith([this](wxDialog& dialog) -> int {
      // The kind of dialog decides the answer: the entry dialog is served from typed_, and
      // whatever else opens goes to AnswerOther.
      auto* entry = dynamic_cast<Cwm_SimpleEditDlg*>(&dialog);
      if (entry == nullptr) {
        return AnswerOther(dialog);
      }
      // Recorded before the queue is looked at and before the value is replaced, so a cancelled
      // opening counts too and the text is the one the page supplied.
      opened_.push_back(entry->value.utf8_string());
      // Cancelling on an empty queue also ends the asking again after a refused text. A test that
      // expects a refusal thus needs no further answer to get out of the dialog.
      if (typed_.empty()) {
        return wxID_CANCEL;
      }
      // Setting the value and returning OK stands for typing and confirming. The check of the text
      // is left to the page, which is what the tests are after.
      entry->value = wxString::FromUTF8(typed_.front());
      typed_.erase(typed_.begin());
      return wxID_OK;
    });
  }

  // The folder picker chooses chosenFolder_; anything else is unexpected.
  int AnswerOther(wxDialog& dialog) {
    auto* picker = dynamic_cast<wxDirDialog*>(&dialog);
    // An empty chosenFolder_ means that the test expects no folder picker. The failure is recorded
    // without stopping the run, and the cancel lets the sheet go on to its end.
    if (picker == nullptr || chosenFolder_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
      return wxID_CANCEL;
    }
    // The qualified name switches off virtual dispatch, so the path is stored in the base class
    // without going through the platform's own dialog, which is never shown here.
    picker->wxDirDialogBase::SetPath(chosenFolder_); // what the chooser's OK leaves
    return wxID_OK;
  }

  // Runs steps while the sheet is open and returns the runner's result, so the steps must end the
  // sheet with OK or Cancel. The answer is the button given to message boxes, such as Yes or No to
  // the question about a missing folder.
  int RunAdvanced(const std::function<void(SheetSession&)>& steps, int answer = wxID_OK) {
    return RunSheet([] { return RunAdvancedConfigurationSheet(nullptr); }, steps, answer);
  }

  // Opens the sheet on the ini text, applies the changes on the tab and presses OK; a sheet
  // still open (a refusal) is cancelled. Returns the focused control's id at the refusal (0 when
  // the sheet closed).
  int32_t ChangeAndOk(const std::string& ini, const char* tab,
                      const std::vector<ControlChange>& changes, int answer = wxID_OK) {
    LoadIniText(ini);
    // Three outcomes are kept apart: 0 for a closed sheet, -1 for a refusal that left no window
    // focused, and otherwise the id of the focused control.
    int32_t focused = 0;
    (void)RunAdvanced(
        [&](SheetSession& session) {
          // The steps use EXPECT because they must reach the button that closes the sheet even
          // when a check before it fails.
          EXPECT_TRUE(session.SelectPage(tab));
          for (const ControlChange& change : changes) {
            EXPECT_TRUE(ApplyChange(session, change)) << change.controlId;
          }
          EXPECT_TRUE(session.Press(wxID_OK));
          // A sheet still shown after OK is the sign of a refusal, as an accepted page lets it
          // close.
          if (session.Dialog().IsShown()) {
            // Read before Cancel is pressed, since closing the sheet takes the focus away from the
            // control.
            wxWindow* focus = wxWindow::FindFocus();
            focused = focus == nullptr ? -1 : focus->GetId();
            EXPECT_EQ(session.ActivePage(), tab);
            // Ends the sheet that the refusal kept open, so that RunAdvanced can return.
            EXPECT_TRUE(session.Press(wxID_CANCEL));
          }
        },
        answer);
    return focused;
  }

  // Opens the sheet on the ini text, shows the tab, runs check on it and cancels.
  void LookAt(const std::string& ini, const char* tab,
              const std::function<void(SheetSession&)>& check) {
    // The text has to be loaded before the sheet opens, because the pages fill their fields from
    // the loaded configuration.
    LoadIniText(ini);
    const int result = RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage(tab));
      check(session);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    // Tells a run that really ended through Cancel from one in which the sheet closed in another
    // way.
    EXPECT_EQ(result, kAdvancedResultCancel);
  }

  // An existing folder is left as it is, so the call can be repeated. The path comes back without
  // a trailing separator, which the Browse test relies on.
  std::string MakeFolder(const std::string& name) const {
    const std::filesystem::path folder = Folder() / name;
    std::filesystem::create_directories(folder);
    return folder.string();
  }

  // MakeFolder is called with the names temp, logs and chosen, so this one stays absent. A new
  // test must not create a folder named missing.
  std::string MissingFolder() const { return (Folder() / "missing").string(); }

  // Answers still to be given, used from the front. A text left over after a run means that a
  // dialog did not open.
  Lines typed_;
  // One text per opening of the entry dialog, in order. It grows over the runs of a test, so a
  // loop that compares it has to clear it.
  Lines opened_;
  // Has to be set before the Browse button is clicked.
  std::string chosenFolder_;
};

// ---- Every control to its key ----------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, EveryControlOfEachPageWrittenToItsKey) {
  struct Case {
    const char* label;
    const char* tab;
    // Used in the order in which the New and Edit clicks of the case open the dialog.
    Lines typed; // into the entry dialog
    std::vector<ControlChange> changes;
    const char* golden;
  };

  const Case cases[] = {
      // The log controls are changed, then switched off: their values are written all the same
      // (and the log folder, not tested without the show-log box, need not exist).
      {"Admin",
       "ConfAdm",
       {},
       {Text(kCtlLogFont, "Courier New  "), Text(kCtlLogFontSize, "14"),
        Text(kCtlLogPath, "/srv/brask/logs/  "), Check(kCtlCheckDir, true),
        Check(kCtlShowLogFile, false)},
       "advanced_adm.ref"},
      {"White List",
       "ConfAWL",
       {"192.168.1", "172.16.0.0/12"},
       {Check(kCtlAwlMaster, false), Click(kCtlAwlNew), Click(kCtlAwlEdit),
        Select(kCtlAwlMasterUdp, 1), Check(kCtlAwlClient, true),
        Text(kCtlAwlMasterAddress, "192.0.2.60  "), Select(kCtlAwlClientUdp, 0),
        Check(kCtlAwlCacheNeg, true), Check(kCtlAwlVerbose, true)},
       "advanced_awl.ref"},
      {"Advanced",
       "ConfAdv",
       {},
       {Text(kCtlTempPath, "/var/tmp/other  "), Text(kCtlDiskFullAlert, "100"),
        Text(kCtlSpamFolder, "junk@example.com  "), Check(kCtlForceScreenOutput, false),
        Check(kCtlInboundPerRecipient, false), Check(kCtlOutboundPerRecipient, true),
        Select(kCtlLanguage, 5)},
       "advanced_adv.ref"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled anew for each case because the dialog handler empties the queue.
    typed_ = c.typed;
    // A result of 0 shows that OK closed the sheet. After a refusal the golden comparison would
    // only repeat the unchanged fixture.
    EXPECT_EQ(ChangeAndOk(FixtureBytes(kAdvancedMoreFixture), c.tab, c.changes), 0);
    EXPECT_EQ(MessageTexts(), Lines{});
    // Proves for the White List case that both buttons opened the dialog; with the other two cases
    // the queue is empty from the start.
    EXPECT_TRUE(typed_.empty());
    ExpectIniMatchesGolden(c.golden);
  }
}

// ---- The fields as the runner fills them -------------------------------------------------------

TEST_F(AdvancedMorePagesTest, FieldsShowTheStoredValuesByTheLoadRules) {
  // The sheet is opened once per page looked at, each time from freshly loaded text.
  LookAt(FixtureBytes(kAdvancedMoreFixture), "ConfAdv", [](SheetSession& session) {
    EXPECT_EQ(session.FieldText(kCtlTempPath), "/var/tmp/brask-temp/");
    // One megabyte is 1048576 bytes, so 52428800 would be exactly 50. The extra byte is dropped
    // from the display by the whole division.
    EXPECT_EQ(session.FieldText(kCtlDiskFullAlert), "50") << "52428801 bytes, whole megabytes";
    EXPECT_EQ(session.FieldText(kCtlSpamFolder), "spam@example.com");
    // Items count from 0, so 2 is German in the list checked next.
    EXPECT_EQ(session.Selection(kCtlLanguage), 2);
    EXPECT_EQ(session.ListLines(kCtlLanguage),
              (Lines{"Auto Detect", "English", "German", "French", "Italian", "Spanish"}));
  });
  LookAt(FixtureBytes(kAdvancedMoreFixture), "ConfAWL", [](SheetSession& session) {
    EXPECT_EQ(session.ListLines(kCtlAwlAllowed), (Lines{"10.0.0.0/8", "192.0.2.7"}));
    EXPECT_EQ(session.ListLines(kCtlAwlMasterUdp), (Lines{"UDP - Port 12177", "TCP - Port 25"}));
    // UDP is the first item here, so yes selects item 0 and no selects item 1. The DNS page of the
    // same sheet has it the other way round.
    EXPECT_EQ(session.Selection(kCtlAwlMasterUdp), 0) << "InboundAWLUDP by default yes";
    EXPECT_EQ(session.Selection(kCtlAwlClientUdp), 1) << "OutboundAWLUDP stored no";
    EXPECT_EQ(session.FieldText(kCtlAwlMasterAddress), "192.0.2.50");
  });
  // An empty file shows the defaults. Both boxes being ticked by default is what the log folder
  // cases with an empty ini text build on.
  LookAt("", "ConfAdm", [](SheetSession& session) {
    EXPECT_EQ(session.FieldText(kCtlLogFont), "Lucida Console");
    EXPECT_EQ(session.FieldText(kCtlLogFontSize), "12");
    EXPECT_EQ(session.FieldText(kCtlLogPath), "");
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(session.Control(kCtlShowLogFile))->IsChecked());
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(session.Control(kCtlCheckDir))->IsChecked());
  });
}

// ---- Disk threshold --------------------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, DiskThresholdShownInMegabytesAndStoredInBytes) {
  // A case has up to two steps: the stored bytes turned into the megabytes shown, and a typed
  // count turned back into bytes or refused.
  struct Case {
    const char* label;
    std::string stored; // the DiskFullAlert line, empty for the default
    const char* wantShown;
    // Null differs from "0": null leaves the field alone, while "0" is a typed value that is
    // stored.
    const char* typed; // null: left as shown
    const char* wantMessage;
    std::string wantIni;
  };

  // 100 * 1048576 gives 104857600. 4096 * 1048576 is 2 to the power of 32, which leaves 0 in 32
  // bits, so the range check has to come before the conversion. 4294967295 bytes show as 4095, a
  // count that would be refused if typed but passes untouched. Rewriting 52428801 from the 50
  // shown would lose a byte.
  const Case cases[] = {
      {"default 50 MB", "", "50", nullptr, nullptr, ""},
      {"100 MB typed", "", "50", "100", nullptr, Crlf({"DiskFullAlert=104857600"})},
      {"0 switches the guard off", "", "50", "0", nullptr, Crlf({"DiskFullAlert=0"})},
      {"largest that fits", "", "50", "2047", nullptr, Crlf({"DiskFullAlert=2146435072"})},
      {"2048 MB does not fit the key", "", "50", "2048", kThresholdRange, ""},
      {"4096 MB would store 0", "", "50", "4096", kThresholdRange, ""},
      {"not a whole MB kept while untouched", "DiskFullAlert=52428801", "50", nullptr, nullptr,
       Crlf({"DiskFullAlert=52428801"})},
      {"a count above the signed range shows its megabytes and is kept", "DiskFullAlert=4294967295",
       "4095", nullptr, nullptr, Crlf({"DiskFullAlert=4294967295"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The line ends in CRLF, as the written file does, so a kept value can be compared byte for
    // byte.
    const std::string ini = c.stored.empty() ? "" : c.stored + "\r\n";
    std::string shown;
    LoadIniText(ini);
    int32_t focused = 0;
    (void)RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("ConfAdv"));
      // Taken before anything is typed, so it is the result of loading alone.
      shown = session.FieldText(kCtlDiskFullAlert);
      // The field is not even set to its own text in the untouched cases, since they test that the
      // stored byte count survives without an edit.
      if (c.typed != nullptr) {
        EXPECT_TRUE(session.SetText(kCtlDiskFullAlert, c.typed));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
      if (session.Dialog().IsShown()) {
        focused = wxWindow::FindFocus() == nullptr ? -1 : wxWindow::FindFocus()->GetId();
        EXPECT_TRUE(session.Press(wxID_CANCEL));
      }
    });
    EXPECT_EQ(shown, c.wantShown);
    if (c.wantMessage != nullptr) {
      EXPECT_EQ(MessageTexts(), Lines{c.wantMessage});
      EXPECT_EQ(focused, kCtlDiskFullAlert);
      EXPECT_EQ(IniBytes(), ini) << "a refused page wrote";
      continue;
    }
    EXPECT_EQ(MessageTexts(), Lines{});
    // An untouched default leaves the file empty: the 50 shown is not written as a key.
    EXPECT_EQ(IniBytes(), c.wantIni);
  }
}

// ---- Language --------------------------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, LanguageItemsStoreTheirCodes) {
  // Each case names the item shown for the stored code and the code written on OK, either
  // untouched or after choosing another item.
  struct Case {
    const char* label;
    const char* stored;
    int wantItem;
    int chosen; // -1: left as shown
    std::string wantIni;
  };

  // An untouched page can still change the file. "SPA" matches no item, so Auto Detect is shown
  // and the line disappears, while "ita" finds item 4 and comes back as ITA. The code for Spanish
  // is ESP.
  const Case cases[] = {
      {"SPA is no code: Auto Detect, stored empty", "SPA", 0, -1, ""},
      {"lower-case code selects its item and is stored in capitals", "ita", 4, -1,
       Crlf({"Language=ITA"})},
      {"English chosen", "", 0, 1, Crlf({"Language=ENG"})},
      {"Spanish stored as ESP", "FRA", 3, 5, Crlf({"Language=ESP"})},
      {"Auto Detect chosen stores the empty text", "DEU", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty stored code means no Language line at all, not a line with an empty value.
    const std::string ini = *c.stored == '\0' ? "" : Crlf({std::string("Language=") + c.stored});
    std::vector<ControlChange> changes;
    if (c.chosen >= 0) {
      changes.push_back(Select(kCtlLanguage, c.chosen));
    }
    // -2 is neither an item nor the -1 of a list without a selection, so steps that never ran
    // cannot pass for a result.
    int shown = -2;
    LoadIniText(ini);
    (void)RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("ConfAdv"));
      shown = session.Selection(kCtlLanguage);
      for (const ControlChange& change : changes) {
        EXPECT_TRUE(ApplyChange(session, change));
      }
      EXPECT_TRUE(session.Press(wxID_OK));
    });
    EXPECT_EQ(shown, c.wantItem);
    EXPECT_EQ(MessageTexts(), Lines{});
    // Auto Detect is expected as an empty file, since the empty text leaves no line behind.
    EXPECT_EQ(IniBytes(), c.wantIni);
  }
}

// ---- Folder checks ---------------------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, TemporaryFolderTestedWhileTheStoredSettingSaysSo) {
  const std::string existing = MakeFolder("temp");
  const std::string missing = MissingFolder();
  // The path stands in the question exactly as typed, without a separator added.
  const std::string question = "Directory " + missing + " not found!\nWould you like to continue?";

  struct Case {
    const char* label;
    // The box for this setting is on the Admin page, so the cases set it through the ini text
    // instead of a control of this page.
    const char* checkDir; // the stored AdminCheckDir
    std::string typed;
    // Cases without an expected question answer No on purpose: if the question came up after all,
    // the page would be refused and the case would fail on the written value too.
    int answer;
    Lines wantMessages;
    bool wantWritten;
  };

  const Case cases[] = {
      {"stored no: a missing folder is accepted untested", "False", missing, wxID_NO, {}, true},
      {"stored yes: an existing folder passes", "True", existing, wxID_NO, {}, true},
      {"stored yes: a missing folder asked, No keeps the page",
       "True",
       missing,
       wxID_NO,
       {question},
       false},
      {"stored yes: a missing folder asked, Yes accepts it",
       "True",
       missing,
       wxID_YES,
       {question},
       true},
      {"stored yes: an empty folder passes", "True", "", wxID_NO, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string ini = Crlf({std::string("AdminCheckDir=") + c.checkDir});
    // The focus result tells the outcomes apart: the id of the path field after No, 0 after Yes or
    // when nothing was asked.
    const int32_t focused = ChangeAndOk(ini, "ConfAdv", {Text(kCtlTempPath, c.typed)}, c.answer);
    EXPECT_EQ(MessageTexts(), c.wantMessages);
    if (!c.wantWritten) {
      EXPECT_EQ(focused, kCtlTempPath);
      EXPECT_EQ(IniBytes(), ini) << "a refused page wrote";
      continue;
    }
    EXPECT_EQ(focused, 0);
    const std::string written = IniBytes();
    // An empty path leaves no TempPath line, so its absence is checked instead of a value.
    if (c.typed.empty()) {
      EXPECT_EQ(written.find("TempPath="), std::string::npos) << written;
    } else {
      // The CRLF belongs to the text searched for, so a longer path that merely begins with the
      // typed one does not match.
      EXPECT_NE(written.find("TempPath=" + c.typed + "\r\n"), std::string::npos) << written;
    }
  }
}

// Unlike the temporary folder, the log folder follows the boxes as they stand on the page when OK
// is pressed: a box ticked or cleared in the same visit already counts, whatever is stored.
TEST_F(AdvancedMorePagesTest, LogFolderTestedOnlyWithBothBoxesOfThePageTicked) {
  const std::string missing = MissingFolder();
  const std::string question = "Directory " + missing + " not found!\nWould you like to continue?";

  struct Case {
    const char* label;
    std::string ini;
    std::vector<ControlChange> changes;
    Lines wantMessages;
  };

  // The path comes before the boxes in each list of changes, because clearing the show-log box
  // disables the path field. The missing folder is refused in the first two cases and accepted in
  // the next two.
  const Case cases[] = {
      {"both ticked as stored", "", {Text(kCtlLogPath, missing)}, {question}},
      {"stored no, ticked on the page",
       Crlf({"AdminCheckDir=False"}),
       {Text(kCtlLogPath, missing), Check(kCtlCheckDir, true)},
       {question}},
      {"stored yes, cleared on the page",
       "",
       {Text(kCtlLogPath, missing), Check(kCtlCheckDir, false)},
       {}},
      {"log view cleared", "", {Text(kCtlLogPath, missing), Check(kCtlShowLogFile, false)}, {}},
      {"an existing folder", "", {Text(kCtlLogPath, MakeFolder("logs") + "/")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No is the answer throughout, so a question in a case that expects none shows up as a
    // refusal.
    const int32_t focused = ChangeAndOk(c.ini, "ConfAdm", c.changes, wxID_NO);
    EXPECT_EQ(MessageTexts(), c.wantMessages);
    if (!c.wantMessages.empty()) {
      EXPECT_EQ(focused, kCtlLogPath);
      EXPECT_EQ(IniBytes(), c.ini) << "a refused page wrote";
    } else {
      EXPECT_EQ(focused, 0);
      // Only the presence of the key is checked here. It must be written for a missing folder as
      // well, once one of the two boxes is cleared.
      EXPECT_NE(IniBytes().find("AdminLogPath="), std::string::npos);
    }
  }
}

// ---- Admin page enabling and Browse ------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, ShowLogBoxSwitchesTheLogControlsAtOnce) {
  // Tested as a group, because one box governs them all.
  const int32_t logControls[] = {kCtlLogPath, kCtlLogFont, kCtlLogFontSize, kCtlLogBrowse};
  LoadIniText("");
  const int result = RunAdvanced([&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ConfAdm"));
    ConfigPage* page = session.Page("ConfAdm");
    for (const int32_t id : logControls) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    // Filling the fields and setting their enabling at the opening must not count as a change by
    // the user.
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(session.SetCheck(kCtlShowLogFile, false));
    for (const int32_t id : logControls) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(page->IsModified());
    // Ticking the box again has to bring the controls back within the same visit, without the page
    // being written or filled anew.
    EXPECT_TRUE(session.SetCheck(kCtlShowLogFile, true));
    for (const int32_t id : logControls) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kAdvancedResultCancel);
}

TEST_F(AdvancedMorePagesTest, BrowsePutsTheChosenFolderWithATrailingSeparator) {
  // The folder really exists, so the folder check on OK has nothing to ask, although both boxes
  // are ticked by default.
  chosenFolder_ = MakeFolder("chosen");
  LoadIniText("");
  std::string text;
  const int result = RunAdvanced([&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ConfAdm"));
    EXPECT_TRUE(session.ClickButton(kCtlLogBrowse));
    // Copied out while the sheet is open, as its controls are gone once it has closed.
    text = session.FieldText(kCtlLogPath);
    // The text comes from the button and not from typing, and must still mark the page as
    // modified.
    EXPECT_TRUE(session.Page("ConfAdm")->IsModified());
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kAdvancedResultOk);
  // MakeFolder returns the path without a separator, so the one expected here is added by the
  // page.
  EXPECT_EQ(text, chosenFolder_ + "/");
  EXPECT_NE(IniBytes().find("AdminLogPath=" + chosenFolder_ + "/\r\n"), std::string::npos);
}

// ---- White list entries ----------------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, NewEntriesAreListedInTheirCanonicalForm) {
  // Pairs a typed text with the line it must become. The cases share one visit of the page, so
  // their results add up in one list.
  struct Case {
    const char* label;
    const char* typed;
    const char* wantLine;
  };

  const Case cases[] = {
      {"one group", "10", "10.0.0.0/8"},
      {"two groups", "192.168", "192.168.0.0/16"},
      {"three groups and a dot", "192.168.1.", "192.168.1.0/24"},
      {"three groups", "192.168.1", "192.168.1.0/24"},
      {"an address", "10.1.2.3", "10.1.2.3"},
      {"an address with /32", "10.1.2.3/32", "10.1.2.3"},
      {"a network", "10.0.0.0/8", "10.0.0.0/8"},
  };
  Lines typed;
  Lines want = {"10.0.0.0/8", "192.0.2.7"};
  for (const Case& c : cases) {
    typed.emplace_back(c.typed);
    want.emplace_back(c.wantLine);
  }
  // A copy, since the handler empties typed_ while the loop and the later checks still need the
  // full count.
  typed_ = typed;
  LoadIni(kAdvancedMoreFixture);
  Lines shown;
  const int result = RunAdvanced([&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ConfAWL"));
    for (size_t i = 0; i < typed.size(); ++i) {
      EXPECT_TRUE(session.ClickButton(kCtlAwlNew));
    }
    // Taken before the extra click on New, which finds the queue empty and is cancelled, so the
    // two lists can be compared.
    shown = session.ListLines(kCtlAwlAllowed);
    EXPECT_TRUE(session.ClickButton(kCtlAwlNew)); // cancelled: nothing added
    EXPECT_EQ(session.ListLines(kCtlAwlAllowed), shown);
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kAdvancedResultOk);
  EXPECT_EQ(shown, want);
  // Seven texts and the cancelled opening make eight.
  EXPECT_EQ(opened_, Lines(typed.size() + 1, "")) << "New opens on an empty text";
  const std::string ini = IniBytes();
  // Built as one block, so the search also proves that the lines stand together and in the order
  // of the list.
  std::string lines;
  for (const std::string& line : want) {
    lines += "InboundAWLAllowIP=" + line + "\r\n";
  }
  EXPECT_NE(ini.find(lines), std::string::npos) << ini;
}

TEST_F(AdvancedMorePagesTest, AnEntryThatIsNoAddressIsRefusedAndAskedAgain) {
  // A prefix of 0 or one wider than the address would turn into a range never typed as well.
  const char* const refused[] = {"abc", "1.2.3.4.5", "10.0.0.0/0", "10.0.0.0/33"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // The second text is valid and ends the repeated asking with a line added.
    typed_ = {text, "192.0.2.99"};
    // Needed per case, because opened_ would otherwise still hold the openings of the case before.
    opened_.clear();
    LoadIniText("");
    Lines shown;
    const int result = RunAdvanced([&](SheetSession& session) {
      EXPECT_TRUE(session.SelectPage("ConfAWL"));
      EXPECT_TRUE(session.ClickButton(kCtlAwlNew));
      shown = session.ListLines(kCtlAwlAllowed);
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kAdvancedResultCancel);
    // Exactly one message: the refused text brings it, the valid one that follows does not.
    EXPECT_EQ(MessageTexts(), Lines{kInvalidNetwork});
    EXPECT_EQ(opened_, (Lines{"", text})) << "opened again on the text typed";
    EXPECT_EQ(shown, Lines{"192.0.2.99"});
  }
}

TEST_F(AdvancedMorePagesTest, EditReplacesTheCurrentLineInPlace) {
  LoadIni(kAdvancedMoreFixture);
  Lines afterButton;
  Lines afterDoubleClick;
  // Starts as true, so the later check for false fails if the steps never ran.
  bool modifiedBefore = true;
  typed_ = {"192.168", "2001:db8::/32"};
  const int result = RunAdvanced([&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage("ConfAWL"));
    modifiedBefore = session.Page("ConfAWL")->IsModified();
    ClickLine(session, 1);
    EXPECT_TRUE(session.ClickButton(kCtlAwlEdit));
    afterButton = session.ListLines(kCtlAwlAllowed);
    DoubleClickLine(session, 0);
    afterDoubleClick = session.ListLines(kCtlAwlAllowed);
    EXPECT_TRUE(session.Page("ConfAWL")->IsModified());
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(result, kAdvancedResultCancel);
  EXPECT_FALSE(modifiedBefore);
  EXPECT_EQ(opened_, (Lines{"192.0.2.7", "10.0.0.0/8"})) << "each opens on its line";
  EXPECT_EQ(afterButton, (Lines{"10.0.0.0/8", "192.168.0.0/16"}));
  // An IPv6 network is listed with all eight groups written out, so the double colon of the typed
  // text does not return.
  EXPECT_EQ(afterDoubleClick, (Lines{"2001:db8:0:0:0:0:0:0/32", "192.168.0.0/16"}));
}

TEST_F(AdvancedMorePagesTest, DeleteAsksAndMarksThePageModifiedWhateverTheAnswer) {
  struct Case {
    const char* label;
    int answer;
    // Must not be empty, as its first line is also made the current one.
    std::vector<int> selected;
    Lines wantMessages;
    Lines wantLines;
  };

  const Case cases[] = {
      {"one line, No", wxID_NO, {0}, {kDeleteOne}, {"10.0.0.0/8", "192.0.2.7"}},
      {"one line, Yes", wxID_YES, {1}, {kDeleteOne}, {"10.0.0.0/8"}},
      {"both lines, Yes", wxID_YES, {0, 1}, {kDeleteSeveral}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadIni(kAdvancedMoreFixture);
    Lines lines;
    bool modified = false;
    // Starts as true and modified as false, the opposite of what the last case expects of them.
    bool editEnabled = true;
    const int result = RunAdvanced(
        [&](SheetSession& session) {
          EXPECT_TRUE(session.SelectPage("ConfAWL"));
          wxListBox& list = AllowedList(session);
          list.DeselectAll();
          for (const int line : c.selected) {
            list.SetSelection(line);
          }
          // Selecting from code may leave the current line elsewhere, so it is set as a click
          // would leave it.
          SetListBoxCurrentLine(list, c.selected.front());
          EXPECT_TRUE(session.ClickButton(kCtlAwlDelete));
          lines = session.ListLines(kCtlAwlAllowed);
          modified = session.Page("ConfAWL")->IsModified();
          editEnabled = session.IsEnabled(kCtlAwlEdit) && session.IsEnabled(kCtlAwlDelete);
          // New has to stay usable on an emptied list, or no entry could be added again.
          EXPECT_TRUE(session.IsEnabled(kCtlAwlNew));
          EXPECT_TRUE(session.Press(wxID_CANCEL));
        },
        c.answer);
    EXPECT_EQ(result, kAdvancedResultCancel);
    EXPECT_EQ(MessageTexts(), c.wantMessages);
    EXPECT_EQ(lines, c.wantLines);
    // Holds for the answer No as well, although the list is unchanged then.
    EXPECT_TRUE(modified);
    EXPECT_EQ(editEnabled, !c.wantLines.empty()) << "Edit and Delete need a line";
  }
}

// ---- Refused input ---------------------------------------------------------------------------

TEST_F(AdvancedMorePagesTest, BadInputIsRefusedWithTheFieldsMessageAndNothingWritten) {
  struct Case {
    const char* label;
    const char* tab;
    std::vector<ControlChange> changes;
    const char* wantMessage; // null: accepted
    int32_t wantFocus;
  };

  // The master address is needed only while the client is on: three spaces are refused as blank,
  // yet an empty field passes once the client box is cleared. The spam address may be blank, but
  // "junk" lacks a domain.
  const Case cases[] = {
      {"spam address without domain",
       "ConfAdv",
       {Text(kCtlSpamFolder, "junk")},
       kInvalidSmtp,
       kCtlSpamFolder},
      {"spam address blank", "ConfAdv", {Text(kCtlSpamFolder, "  ")}, nullptr, 0},
      {"threshold out of range",
       "ConfAdv",
       {Text(kCtlDiskFullAlert, "5000")},
       kThresholdRange,
       kCtlDiskFullAlert},
      {"client without master address",
       "ConfAWL",
       {Text(kCtlAwlMasterAddress, "   ")},
       kBlank,
       kCtlAwlMasterAddress},
      {"no client, no master address",
       "ConfAWL",
       {Check(kCtlAwlClient, false), Text(kCtlAwlMasterAddress, "")},
       nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture with the client switched on.
    const std::string ini = FixtureBytes(kAdvancedMoreFixture) + "OutboundAWL=True\r\n";
    const int32_t focused = ChangeAndOk(ini, c.tab, c.changes);
    // For accepted input the closed sheet and the absence of messages are enough.
    if (c.wantMessage == nullptr) {
      EXPECT_EQ(MessageTexts(), Lines{});
      EXPECT_EQ(focused, 0);
      continue;
    }
    EXPECT_EQ(MessageTexts(), Lines{c.wantMessage});
    EXPECT_EQ(focused, c.wantFocus);
    // OK must not write part of a page: the fields that were valid stay unwritten too.
    EXPECT_EQ(IniBytes(), ini) << "a refused page wrote";
  }
}

} // namespace
} // namespace brask
