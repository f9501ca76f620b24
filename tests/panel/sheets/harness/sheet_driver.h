// The driver of the configuration sheets' GUI tests, shared by every page's tests.
//
// SheetGuiTest is the fixture: a fresh program folder (PanelGuiTest), "brask.ini" copied from a
// fixture of tests/fixtures/panel/sheets/ and read as the program's start-up reads it (the
// application context of the panel, the key catalogue, Windows-1252 texts), golden files
// compared byte for byte, and RunOptions, which opens the Options sheet through its runner and
// runs the test's steps inside the sheet's modal loop. Message boxes are answered (OK by default)
// and recorded; other modal dialogs opened from the sheet (entry dialogs) are answered by the
// test's answerer when one is set.
//
// SheetSession is what the steps act on: the sheet's window, its pages by template base name,
// tabs clicked through the input simulator (the toolkit ignores a veto on a programmatic tab
// change, so tabs are clicked as a person would), controls of the active page found by their
// control id and changed with their change events, the sheet's buttons, screenshots.
//
// Page tables: one PageRows per page and scenario, its ControlChange rows applied on the page,
// OK pressed, brask.ini compared with the row's golden file; RunUnchangedPass visits every page of
// a group, presses OK and expects the fixture back byte for byte (apart from rows the test names).
//
// Set BRASK_UPDATE_GOLDEN=1 to write missing or differing golden files instead of failing (then
// look at the diff before committing them). GUI thread only.
#pragma once

#include "panel/sheets/config_page.h"
#include "panel/sheets/exclusion_sheet.h"
#include "panel/sheets/options_sheet.h"

#include <wx/dialog.h>
#include <wx/listbox.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {

class SheetSession {
public:
  SheetSession(wxDialog& dialog, Cwm_BasePropSheet& sheet) : dialog_(dialog), sheet_(sheet) {}

  wxDialog& Dialog() const { return dialog_; }

  Cwm_BasePropSheet& Sheet() const { return sheet_; }

  // The page of that template base name, or null when the sheet has none.
  ConfigPage* Page(const char* baseName) const;
  // The index of that page, -1 when none.
  int PageIndex(const char* baseName) const;
  // The template base name of the active page.
  std::string ActivePage() const;
  // Clicks the tab of the page (a wizard form has no tabs: false); a tab scrolled out of the tab
  // row is reached by stepping with Ctrl+Page Down/Up from the active tab, so every page between
  // is shown on the way. True when the page is then the active one.
  [[nodiscard]] bool SelectPage(const char* baseName);
  // The control of the active page with the control id, or null.
  wxWindow* Control(int32_t controlId) const;
  // Whether that control exists and is enabled; whether it is a ticked check box; the text of an
  // edit or editable combo box ("<no field>" for anything else); the selected item of a drop-down
  // list or combo box (-2 for anything else).
  bool IsEnabled(int32_t controlId) const;
  bool IsChecked(int32_t controlId) const;
  std::string FieldText(int32_t controlId) const;
  int Selection(int32_t controlId) const;
  // What the control shows as one text: a check box "1" or "0", a drop-down list or combo box the
  // index of its selection, an edit its text (UTF-8); "<no control>" for anything else.
  std::string ShownValue(int32_t controlId) const;
  // The list box of the active page with the control id (a check list too), or null.
  wxListBox* ListBox(int32_t controlId) const;
  // The lines of a list control of the active page (list box, check list, drop-down list, combo
  // box) in order (UTF-8), empty when it is missing.
  std::vector<std::string> ListLines(int32_t controlId) const;

  // Changes of the active page's controls, each with the control's change event. False when the
  // control is missing or of another kind.
  [[nodiscard]] bool SetText(int32_t controlId, const std::string& utf8);
  [[nodiscard]] bool SetCheck(int32_t controlId, bool checked);
  [[nodiscard]] bool SelectItem(int32_t controlId, int index);
  // A click on a button of the active page.
  [[nodiscard]] bool ClickButton(int32_t controlId);
  // A button of the sheet: wxID_OK, wxID_CANCEL, wxID_APPLY, wxID_HELP, kIdWizardBack,
  // kIdWizardNext, kIdWizardFinish.
  [[nodiscard]] bool Press(int buttonId);
  // Saves a screenshot of the sheet under the test artefacts; the file's path.
  std::string Screenshot(const std::string& name) const;

private:
  wxDialog& dialog_;
  Cwm_BasePropSheet& sheet_;
};

// How a ControlChange changes its control (page_helpers.h makes them: Text, Check, Select, Click).
enum class ChangeKind {
  Text,   // value: the new text (UTF-8)
  Check,  // value: "1" ticks, "0" clears
  Select, // value: the item index
  Click,  // a button; value unused
};

struct ControlChange {
  int32_t controlId;
  ChangeKind kind;
  std::string value;
};

// A page table row of enabling: after the changes (which must mark the page modified) the
// controls of wantEnabled are enabled and those of wantDisabled disabled; Cancel then.
struct EnablingRows {
  const char* label;
  int32_t type;
  const char* page;
  const char* fixture;
  std::vector<ControlChange> changes;
  std::vector<int32_t> wantEnabled;
  std::vector<int32_t> wantDisabled;
};

// A change that must mark its page modified.
struct PageChange {
  const char* page; // template base name
  ControlChange change;
};

// What the last exclusion sheet opened from a page showed: its tabs' key names and texts in tab
// order and its parent window (RecordExclusionSheets, ExclusionSheetOfButton).
struct OpenedExclusionSheet {
  std::vector<std::string> keys;
  std::vector<std::string> tabs;
  wxWindow* parent = nullptr;
};

// One page and scenario of a page table.
struct PageRows {
  const char* label;
  int32_t type;        // the Options group
  const char* page;    // template base name
  const char* fixture; // the brask.ini the test starts from
  std::vector<ControlChange> changes;
  const char* golden; // the expected brask.ini after OK
};

// One row of a refusal table: changes on one page that OK must refuse with exactly one message
// box, the message (an empty one: any message with the warning icon, such as the junk-folder
// warning or the refusal of a character brask.ini cannot hold), the sheet staying open on the page
// with the focus on the control wantFocus, and brask.ini as it was.
struct RefusalRow {
  const char* label;
  const char* page; // template base name
  std::vector<ControlChange> changes;
  std::string wantMessage;
  int32_t wantFocus;
};

class SheetGuiTest : public PanelGuiTest {
protected:
  void TearDown() override;

  // "brask.ini" from the fixture file (tests/fixtures/panel/sheets/<name>), read as the
  // program's start-up reads it.
  void LoadIni(const std::string& fixtureName);
  // The same from text. With expectLoaded false the file may be unreadable (held by another
  // process past the store's retry window): the store then holds the defaults.
  void LoadIniText(const std::string& text, bool expectLoaded = true);

  std::string IniPath() const;
  std::string IniBytes() const;
  static std::string FixturePath(const std::string& name);
  static std::string FixtureBytes(const std::string& name);
  // Compares brask.ini with the golden file byte for byte (see BRASK_UPDATE_GOLDEN above).
  void ExpectIniMatchesGolden(const std::string& goldenName) const;

  // Opens the Options sheet of the group through RunOptionsSheet(null parent, type); steps runs
  // once the sheet is on the screen and has the focus, and must close it. Returns the runner's
  // result. Message boxes are answered with messageAnswer and recorded in Messages().
  int RunOptions(int32_t type, const std::function<void(SheetSession&)>& steps,
                 int messageAnswer = wxID_OK);
  // The same for the exclusion sheet over keys (RunExclusionSheet(null parent, keys)).
  int RunExclusion(const ExclusionKeys& keys, const std::function<void(SheetSession&)>& steps,
                   int messageAnswer = wxID_OK);
  // The same for any runner that opens one property sheet and returns its result.
  int RunSheet(const std::function<int()>& runner, const std::function<void(SheetSession&)>& steps,
               int messageAnswer = wxID_OK);

  // A property sheet opened from the sheet under test (the exclusion sheet of an Exclude button)
  // is shown, and steps runs on it once it is on the screen and has the focus; steps must close
  // it. Entry dialogs and message boxes it opens are answered as those of the outer sheet. Set
  // before RunSheet; without it such a sheet is an unexpected dialog.
  void DriveNestedSheetsWith(std::function<void(SheetSession&)> steps) {
    nestedSteps_ = std::move(steps);
  }

  // Every exclusion sheet opened from the sheet under test is recorded into opened (replacing
  // what it held) and cancelled. Set before RunOptions; opened must outlive the run.
  void RecordExclusionSheets(OpenedExclusionSheet& opened);

  // Answers the modal dialogs other than message boxes that the sheet opens (entry dialogs):
  // answer gets each and returns its result. Set before RunOptions.
  void AnswerDialogsWith(std::function<int(wxDialog&)> answer) { answerDialogs_ = answer; }

  // The message boxes of the last RunOptions.
  const std::vector<RecordedDialog>& Messages() const { return messages_; }

  std::vector<std::string> MessageTexts() const;

  // One page table row: open the group, select the page, apply the changes, OK, golden file.
  void RunPageRows(const PageRows& rows);
  // The same for enabling (see the rows above).
  void RunEnablingRows(const EnablingRows& rows);
  // Opens the group on the fixture and applies each change on its page, which must then be
  // marked modified (the mark is cleared before each change); Cancel writes nothing.
  void ExpectEachChangeMarksItsPage(int32_t type, const std::string& fixtureName,
                                    const std::vector<PageChange>& changes);

  // What OK did after changes on one page (PressOkAfter).
  struct OkOutcome {
    int result = 0;          // the runner's result
    bool stayedOpen = false; // a page refused; the sheet was cancelled afterwards
    int32_t focus = 0;       // the id of the focused control while it stayed open
    std::string activePage;  // the active page while it stayed open
  };

  // Opens the group on the "brask.ini" loaded, selects the page, applies the changes and presses
  // OK, message boxes answered with messageAnswer (recorded in Messages()); when the sheet stays
  // open, notes the focus and the active page and presses Cancel.
  OkOutcome PressOkAfter(int32_t type, const char* page, const std::vector<ControlChange>& changes,
                         int messageAnswer = wxID_OK);
  // Opens the group on the "brask.ini" loaded, selects the page, applies the changes before,
  // clicks the Exclude button of the page (which must be enabled) and cancels the exclusion sheet
  // it opens, then the Options sheet. Expects the exclusion sheet to be modal over the Options
  // sheet, the page to stay unmarked and brask.ini to stay as it was; returns what the exclusion
  // sheet showed.
  OpenedExclusionSheet ExclusionSheetOfButton(int32_t type, const char* page, int32_t buttonId,
                                              const std::vector<ControlChange>& before = {});

  // One refused OK of a refusal table on the "brask.ini" loaded: PressOkAfter with the row's page
  // and changes (message boxes answered with messageAnswer), then what the row expects (see
  // RefusalRow).
  void ExpectRefusal(int32_t type, const RefusalRow& row, int messageAnswer = wxID_OK);
  // The same with brask.ini from the fixture file; the application context is deleted afterwards.
  void ExpectRefusal(int32_t type, const std::string& fixtureName, const RefusalRow& row,
                     int messageAnswer = wxID_OK);
  // Opens the group, visits every page in order, presses OK and expects brask.ini to be the
  // fixture's bytes.
  void RunUnchangedPass(int32_t type, const std::string& fixtureName);

  // Opens the group in English and then in German on the fixture, visits every page (tabs, or
  // Next in the wizard form) and saves a screenshot of each: "<base name>-english.png",
  // "<base name>-german.png". Cancel at the end.
  void ScreenshotEveryPage(int32_t type, const std::string& fixtureName);

private:
  // Focuses the sheet shown, runs steps on it and checks that they closed it.
  static void DriveShownSheet(wxDialog& shown, const std::function<void(SheetSession&)>& steps);

  std::vector<RecordedDialog> messages_;
  std::function<int(wxDialog&)> answerDialogs_;
  std::function<void(SheetSession&)> nestedSteps_;
};

// Expects each control of the active page to be enabled (want true) or not.
void ExpectControlsEnabled(const SheetSession& session, std::initializer_list<int32_t> controlIds,
                           bool want);
// Applies one change to the active page of the session.
[[nodiscard]] bool ApplyChange(SheetSession& session, const ControlChange& change);

} // namespace brask
