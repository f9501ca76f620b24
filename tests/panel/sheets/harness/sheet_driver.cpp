// The driver of the configuration sheets' GUI tests.
#include "tests/panel/sheets/harness/sheet_driver.h"

#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/daily_log_file.h"
#include "foundation/message_text.h"
#include "foundation/password_scramble.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/ctrlsub.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/foundation/file_bytes.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// PageIndex finds pages through this, so Page and SelectPage take a base name in either case.
// ActivePage returns the name as the template spells it, and ExpectRefusal compares that exactly,
// so a refusal row must use the template's spelling.
bool SameName(const SharedString& a, const char* b) {
  return TextSlice::FromCString(a.CStr()).EqualsNoCaseExact(TextSlice::FromCString(b));
}

} // namespace

// ---- SheetSession ----------------------------------------------------------------------------

int SheetSession::PageIndex(const char* baseName) const {
  // The first match wins. A page that is no ConfigPage is passed over but still counts, so the
  // result is the page's position in the sheet and fits both PageAt and the tab row.
  for (uint32_t index = 0; index < sheet_.PageCount(); ++index) {
    auto* page = dynamic_cast<ConfigPage*>(sheet_.PageAt(index));
    if (page != nullptr && SameName(page->BaseName(), baseName)) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

ConfigPage* SheetSession::Page(const char* baseName) const {
  const int index = PageIndex(baseName);
  // The second cast cannot give null here, because PageIndex returns the index of a page just
  // found to be a ConfigPage.
  return index < 0 ? nullptr
                   : dynamic_cast<ConfigPage*>(sheet_.PageAt(static_cast<uint32_t>(index)));
}

// Empty both when no page is active and when the active page is no ConfigPage.
std::string SheetSession::ActivePage() const {
  auto* page = dynamic_cast<ConfigPage*>(sheet_.GetActivePage());
  return page == nullptr ? std::string() : std::string(page->BaseName().CStr());
}

bool SheetSession::SelectPage(const char* baseName) {
  const int index = PageIndex(baseName);
  if (index < 0 || sheet_.IsWizard()) {
    return false;
  }
  // No click is sent for the page already shown, so selecting it again causes no page change.
  if (sheet_.GetActiveIndex() == index) {
    return true;
  }
  wxBookCtrlBase& book = *sheet_.GetBookCtrl();
  if (ClickBookTab(book, index)) {
    // The simulated click reaches the notebook through the event queue, hence the wait. If the
    // page being left refuses the change, the index stays as it was and this gives false after two
    // seconds.
    return PumpEventsUntil([&] { return sheet_.GetActiveIndex() == index; }, milliseconds(2000));
  }
  // A tab scrolled out of the row: click the active tab (always in view) to put the focus on
  // the tabs, then step to the page with the notebook's Ctrl+Page Down / Page Up, one page at a
  // time, as a person would.
  if (!ClickBookTab(book, sheet_.GetActiveIndex())) {
    return false;
  }
  // Each round moves one page or returns false, so the loop ends. From page 2 to page 5 it presses
  // Ctrl+Page Down three times and waits after each press until the index differs from the one
  // noted in "from"; a page that refuses to be left ends the walk there.
  while (sheet_.GetActiveIndex() != index) {
    const int from = sheet_.GetActiveIndex();
    if (!PressKey(from < index ? WXK_PAGEDOWN : WXK_PAGEUP, wxMOD_CONTROL) ||
        !PumpEventsUntil([&] { return sheet_.GetActiveIndex() != from; }, milliseconds(2000))) {
      return false;
    }
  }
  return true;
}

// The search covers the active page alone: a control on another page gives null until SelectPage
// has shown that page. The readers and changers of controls below depend on the active page in the
// same way.
wxWindow* SheetSession::Control(int32_t controlId) const {
  SettingsPage* page = sheet_.GetActivePage();
  return page == nullptr ? nullptr : FindControl(page, controlId);
}

// False can mean disabled or missing. Where the difference matters, check Control for null as
// well, as ExpectControlsEnabled does.
bool SheetSession::IsEnabled(int32_t controlId) const {
  wxWindow* control = Control(controlId);
  return control != nullptr && control->IsEnabled();
}

bool SheetSession::IsChecked(int32_t controlId) const {
  auto* box = dynamic_cast<wxCheckBox*>(Control(controlId));
  return box != nullptr && box->IsChecked();
}

std::string SheetSession::FieldText(int32_t controlId) const {
  // wxTextEntry is not a window class but a second base of the edit and the editable combo box, so
  // this casts across from wxWindow and accepts both.
  auto* field = dynamic_cast<wxTextEntry*>(Control(controlId));
  return field == nullptr ? std::string("<no field>") : field->GetValue().utf8_string();
}

int SheetSession::Selection(int32_t controlId) const {
  auto* choice = dynamic_cast<wxChoice*>(Control(controlId));
  // -2 stays apart from wxNOT_FOUND (-1), which a list with nothing selected returns.
  return choice == nullptr ? -2 : choice->GetSelection();
}

// The order of the tests decides what a combo box shows: it is caught as a wxChoice and gives its
// index, so "2" rather than the text of item 2. Use FieldText for the text in its edit part.
std::string SheetSession::ShownValue(int32_t controlId) const {
  wxWindow* control = Control(controlId);
  if (dynamic_cast<wxCheckBox*>(control) != nullptr) {
    return IsChecked(controlId) ? "1" : "0";
  }
  if (dynamic_cast<wxChoice*>(control) != nullptr) { // a combo box too
    return std::to_string(Selection(controlId));
  }
  if (dynamic_cast<wxTextCtrl*>(control) != nullptr) {
    return FieldText(controlId);
  }
  return "<no control>";
}

wxListBox* SheetSession::ListBox(int32_t controlId) const {
  return dynamic_cast<wxListBox*>(Control(controlId));
}

std::vector<std::string> SheetSession::ListLines(int32_t controlId) const {
  std::vector<std::string> lines;
  // wxItemContainerImmutable is the item-holding base that list boxes, drop-down lists and combo
  // boxes share, so one cast across from wxWindow serves them all.
  if (auto* list = dynamic_cast<wxItemContainerImmutable*>(Control(controlId))) {
    for (unsigned int i = 0; i < list->GetCount(); ++i) {
      lines.push_back(list->GetString(i).utf8_string());
    }
  }
  return lines;
}

bool SheetSession::SetText(int32_t controlId, const std::string& utf8) {
  SettingsPage* page = sheet_.GetActivePage();
  return page != nullptr && SendText(page, controlId, wxString::FromUTF8(utf8));
}

bool SheetSession::SetCheck(int32_t controlId, bool checked) {
  auto* box = dynamic_cast<wxCheckBox*>(Control(controlId));
  if (box == nullptr) {
    return false;
  }
  // SetValue sends no event, so the one a user's click would cause is built and sent by hand;
  // without it the page's handlers would not run. It goes out even when the box already had the
  // wanted state.
  box->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, controlId);
  event.SetEventObject(box);
  event.SetInt(checked ? 1 : 0);
  // The handlers have run when this returns, so a caller may check the page's modified mark or the
  // enabling of other controls at once.
  box->HandleWindowEvent(event);
  return true;
}

bool SheetSession::SelectItem(int32_t controlId, int index) {
  SettingsPage* page = sheet_.GetActivePage();
  return page != nullptr && SendListSelection(page, controlId, index);
}

bool SheetSession::ClickButton(int32_t controlId) {
  SettingsPage* page = sheet_.GetActivePage();
  return page != nullptr && SendButton(page, controlId);
}

// The result tells whether the button could be pressed, not whether the sheet closed: an OK that a
// page refuses still gives true. The short pump lets what the press set off finish before the
// caller looks at the sheet.
bool SheetSession::Press(int buttonId) {
  const bool sent = SendButton(&dialog_, buttonId);
  PumpEventsFor(milliseconds(50));
  return sent;
}

std::string SheetSession::Screenshot(const std::string& name) const {
  // Gives the sheet time to paint after a page or language change, so that the picture does not
  // catch it half drawn.
  PumpEventsFor(milliseconds(200));
  return SaveWindow(dialog_, name);
}

// The value is read according to the kind: for Check, "1" ticks and other text clears; for Select,
// "3" picks item 3, counted from 0, and text that does not start with a number becomes 0, the
// first item.
bool ApplyChange(SheetSession& session, const ControlChange& change) {
  switch (change.kind) {
  case ChangeKind::Text:
    return session.SetText(change.controlId, change.value);
  case ChangeKind::Check:
    return session.SetCheck(change.controlId, change.value == "1");
  case ChangeKind::Select:
    return session.SelectItem(change.controlId, std::atoi(change.value.c_str()));
  case ChangeKind::Click:
    return session.ClickButton(change.controlId);
  }
  // Reached for a value outside the enumeration. The switch has no default, so a compiler can warn
  // when a new kind is added without a case.
  return false;
}

void ExpectControlsEnabled(const SheetSession& session, std::initializer_list<int32_t> controlIds,
                           bool want) {
  for (const int32_t id : controlIds) {
    // Needed when want is false: a missing control reads as not enabled and would pass the second
    // check alone.
    EXPECT_NE(session.Control(id), nullptr) << "control " << id;
    EXPECT_EQ(session.IsEnabled(id), want) << "control " << id;
  }
}

// ---- SheetGuiTest ----------------------------------------------------------------------------

void SheetGuiTest::TearDown() {
  // The language, ForceEnglish and the sheet runner outlive a single test, so they are put back
  // here, before the base fixture's own clean-up, even when a test stopped early on a failed
  // assertion.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
  (void)SetContentFilterSheetRunner(nullptr);
  ReloadPasswordKeys();
  PanelGuiTest::TearDown();
}

std::string SheetGuiTest::IniPath() const {
  return (ProgramFolder() / "brask.ini").string();
}

std::string SheetGuiTest::IniBytes() const {
  return FileBytes(IniPath());
}

std::string SheetGuiTest::FixturePath(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/panel/sheets/" + name;
}

std::string SheetGuiTest::FixtureBytes(const std::string& name) {
  return FileBytes(FixturePath(name));
}

void SheetGuiTest::LoadIni(const std::string& fixtureName) {
  // A failed assertion leaves this method alone; the calling test goes on unless it checks for the
  // fatal failure itself.
  ASSERT_TRUE(std::filesystem::exists(FixturePath(fixtureName))) << fixtureName;
  LoadIniText(FixtureBytes(fixtureName));
}

void SheetGuiTest::LoadIniText(const std::string& text, bool expectLoaded) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load reads it. Binary mode keeps the line ends and bytes of the text as given.
  std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << text;
  ReloadPasswordKeys();
  CreatePanelAppContext();
  // The code page and the key catalogue are both set before Load, so that the file is read with
  // them in force. The store is used only after OpenConfig.
  GetAppContext()->SetTextCodePage(kTextKindWindows); // as the program runs
  GetAppContext()->OpenConfig("brask.ini");
  RegisterConfigKeysOn(*GetAppContext()->GetConfig());
  // Both outcomes are checked: a load that succeeds where expectLoaded is false fails the test as
  // well.
  const bool loaded = GetAppContext()->GetConfig()->Load();
  EXPECT_EQ(loaded, expectLoaded);
}

void SheetGuiTest::ExpectIniMatchesGolden(const std::string& goldenName) const {
  const std::string got = IniBytes();
  const std::string path = FixturePath(goldenName);
  const char* update = std::getenv("BRASK_UPDATE_GOLDEN"); // NOLINT(concurrency-mt-unsafe)
  // Nothing but the exact value "1" turns updating on, and a golden file that already matches is
  // not rewritten but goes on to the normal comparison.
  if (update != nullptr && std::string(update) == "1" &&
      (!std::filesystem::exists(path) || FileBytes(path) != got)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << got;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "missing golden file " << goldenName;
  EXPECT_EQ(got, FileBytes(path)) << "brask.ini differs from " << goldenName;
}

std::vector<std::string> SheetGuiTest::MessageTexts() const {
  std::vector<std::string> texts;
  for (const RecordedDialog& record : messages_) {
    texts.push_back(record.text);
  }
  return texts;
}

void SheetGuiTest::DriveShownSheet(wxDialog& shown,
                                   const std::function<void(SheetSession&)>& steps) {
  ForeignWindow window;
  // Runs inside the sheet's modal loop, so it pumps events while it waits for the window. The
  // window is looked up by process and title, up to five seconds.
  EXPECT_TRUE(PumpEventsUntil(
      [&] { return FindProcessWindow(getpid(), window, shown.GetTitle().utf8_string()); },
      milliseconds(5000)));
  // Tab clicks and key presses go through the input simulator, so the sheet needs the real focus
  // before the steps begin; the pump after it lets the focus change arrive.
  FocusForeignWindow(window);
  PumpEventsFor(milliseconds(150));
  auto* sheet = dynamic_cast<Cwm_BasePropSheet*>(&shown);
  if (sheet == nullptr) {
    ADD_FAILURE() << "the dialog shown is no property sheet";
  } else {
    SheetSession session(shown, *sheet);
    steps(session);
  }
  // A sheet left open would keep the runner from returning and hang the test. This also catches
  // steps that left early on a failed ASSERT, which returns from the steps alone.
  if (shown.IsModal()) {
    ADD_FAILURE() << "the sheet stayed open";
    shown.EndModal(wxID_CANCEL);
  }
}

int SheetGuiTest::RunSheet(const std::function<int()>& runner,
                           const std::function<void(SheetSession&)>& steps, int messageAnswer) {
  messages_.clear();
  ModalDialogRecorder recorder;
  recorder.AnswerMessageBoxes(messageAnswer);
  // The first dialog is the sheet under test. The answerer for later dialogs is installed once
  // that sheet is shown, so it applies to what the sheet itself opens.
  recorder.LetShow([&](wxDialog& shown) {
    auto answer = answerDialogs_;
    auto nested = nestedSteps_;
    recorder.AnswerWith([answer, nested](wxDialog& dialog) -> int {
      // A nested property sheet is driven when nested steps are set; otherwise it falls through to
      // the test's answerer, or is reported as unexpected and cancelled when there is none.
      if (nested && dynamic_cast<Cwm_BasePropSheet*>(&dialog) != nullptr) {
        // wxID_NONE lets the sheet show; the steps run from its modal loop.
        dialog.CallAfter([&dialog, nested] { DriveShownSheet(dialog, nested); });
        return wxID_NONE;
      }
      if (!answer) {
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_string();
        return wxID_CANCEL;
      }
      return answer(dialog);
    });
    DriveShownSheet(shown, steps);
  });
  // Blocks until the sheet is closed; the steps run during this call.
  const int result = runner();
  // The message boxes are copied after the runner returns, so steps that read Messages() while the
  // sheet is open find it empty. Check it after RunSheet or one of its wrappers.
  for (const RecordedDialog& record : recorder.Dialogs()) {
    if (record.className == "wxMessageDialog") {
      messages_.push_back(record);
    }
  }
  return result;
}

int SheetGuiTest::RunOptions(int32_t type, const std::function<void(SheetSession&)>& steps,
                             int messageAnswer) {
  return RunSheet([type] { return RunOptionsSheet(nullptr, type); }, steps, messageAnswer);
}

int SheetGuiTest::RunExclusion(const ExclusionKeys& keys,
                               const std::function<void(SheetSession&)>& steps, int messageAnswer) {
  return RunSheet([keys] { return RunExclusionSheet(nullptr, keys); }, steps, messageAnswer);
}

void SheetGuiTest::RunPageRows(const PageRows& rows) {
  SCOPED_TRACE(rows.label);
  LoadIni(rows.fixture);
  const int result = RunOptions(rows.type, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(rows.page)) << rows.page;
    for (const ControlChange& change : rows.changes) {
      EXPECT_TRUE(ApplyChange(session, change)) << "control " << change.controlId;
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // The streamed text is evaluated only when the expectation fails, that is when there is a first
  // message, so front() is not called on an empty list.
  EXPECT_TRUE(messages_.empty()) << messages_.front().text;
  ExpectIniMatchesGolden(rows.golden);
}

void SheetGuiTest::RunEnablingRows(const EnablingRows& rows) {
  SCOPED_TRACE(rows.label);
  LoadIni(rows.fixture);
  const std::string before = IniBytes();
  (void)RunOptions(rows.type, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(rows.page)) << rows.page;
    ConfigPage* page = session.Page(rows.page);
    ASSERT_NE(page, nullptr);
    // Clears a mark left from showing the page, so that the check below answers for the row's
    // changes alone.
    page->SetModified(false);
    for (const ControlChange& change : rows.changes) {
      EXPECT_TRUE(ApplyChange(session, change)) << "control " << change.controlId;
    }
    // A row without changes expects the page to stay unmarked, which lets it test the enabling the
    // page starts with.
    EXPECT_EQ(page->IsModified(), !rows.changes.empty());
    for (const int32_t id : rows.wantEnabled) {
      EXPECT_TRUE(session.IsEnabled(id)) << id;
    }
    for (const int32_t id : rows.wantDisabled) {
      EXPECT_FALSE(session.IsEnabled(id)) << id;
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), before) << "Cancel wrote";
  DeleteAppContext();
}

void SheetGuiTest::ExpectEachChangeMarksItsPage(int32_t type, const std::string& fixtureName,
                                                const std::vector<PageChange>& changes) {
  LoadIni(fixtureName);
  (void)RunOptions(type, [&](SheetSession& session) {
    for (const PageChange& c : changes) {
      SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.change.controlId));
      EXPECT_TRUE(session.SelectPage(c.page));
      ConfigPage* page = session.Page(c.page);
      ASSERT_NE(page, nullptr);
      // Cleared before each change, as a mark left by an earlier change on the same page would
      // hide one that marks nothing. The changes themselves add up, since the sheet stays open:
      // the third acts on controls as the first two left them.
      page->SetModified(false);
      EXPECT_TRUE(ApplyChange(session, c.change));
      EXPECT_TRUE(page->IsModified());
    }
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  EXPECT_EQ(IniBytes(), FixtureBytes(fixtureName));
}

void SheetGuiTest::RecordExclusionSheets(OpenedExclusionSheet& opened) {
  DriveNestedSheetsWith([&opened](SheetSession& nested) {
    // Starts afresh for each sheet, so after two sheets the record holds the second one's tabs
    // rather than both.
    opened = OpenedExclusionSheet{};
    opened.parent = nested.Dialog().GetParent();
    wxBookCtrlBase* book = nested.Sheet().GetBookCtrl();
    for (uint32_t index = 0; index < nested.Sheet().PageCount(); ++index) {
      auto* tab = dynamic_cast<Cwm_ExclListPage*>(nested.Sheet().PageAt(index));
      ASSERT_NE(tab, nullptr);
      // Keys and tabs grow together, so keys[i] and tabs[i] describe the same tab.
      opened.keys.emplace_back(tab->Binding().KeyName().CStr());
      opened.tabs.push_back(book->GetPageText(index).utf8_string());
    }
    EXPECT_TRUE(nested.Press(wxID_CANCEL));
  });
}

SheetGuiTest::OkOutcome SheetGuiTest::PressOkAfter(int32_t type, const char* page,
                                                   const std::vector<ControlChange>& changes,
                                                   int messageAnswer) {
  OkOutcome outcome;
  outcome.result = RunOptions(
      type,
      [&](SheetSession& session) {
        EXPECT_TRUE(session.SelectPage(page)) << page;
        for (const ControlChange& change : changes) {
          EXPECT_TRUE(ApplyChange(session, change)) << "control " << change.controlId;
        }
        EXPECT_TRUE(session.Press(wxID_OK));
        // Press has already pumped events, so a sheet that accepted OK is hidden by now.
        outcome.stayedOpen = session.Dialog().IsShown();
        if (outcome.stayedOpen) {
          // Focus and page are noted before Cancel, because closing the sheet moves the focus. A
          // focus of -1 means that no control had it; 0 is the default left when the sheet closed.
          wxWindow* focus = wxWindow::FindFocus();
          outcome.focus = focus == nullptr ? -1 : focus->GetId();
          outcome.activePage = session.ActivePage();
          EXPECT_TRUE(session.Press(wxID_CANCEL));
        }
      },
      messageAnswer);
  return outcome;
}

OpenedExclusionSheet
SheetGuiTest::ExclusionSheetOfButton(int32_t type, const char* page, int32_t buttonId,
                                     const std::vector<ControlChange>& before) {
  const std::string start = IniBytes();
  OpenedExclusionSheet opened;
  RecordExclusionSheets(opened);
  wxWindow* sheetWindow = nullptr;
  (void)RunOptions(type, [&](SheetSession& session) {
    EXPECT_TRUE(session.SelectPage(page)) << page;
    ConfigPage* shown = session.Page(page);
    ASSERT_NE(shown, nullptr);
    // Kept to compare addresses after the run; the window must not be used once the sheet is gone.
    sheetWindow = wxGetTopLevelParent(shown);
    for (const ControlChange& change : before) {
      EXPECT_TRUE(ApplyChange(session, change)) << "control " << change.controlId;
    }
    // The changes made beforehand may have marked the page. Clearing the mark makes the check
    // after the click speak for the exclusion sheet alone.
    shown->SetModified(false);
    EXPECT_TRUE(session.IsEnabled(buttonId));
    EXPECT_TRUE(session.ClickButton(buttonId));
    EXPECT_FALSE(shown->IsModified()) << "the exclusion sheet does not mark the page";
    EXPECT_TRUE(session.Press(wxID_CANCEL));
  });
  // The stored steps hold a reference to the local "opened", so they must be dropped before this
  // method returns; a later run would otherwise write to a dead object.
  DriveNestedSheetsWith(nullptr);
  EXPECT_NE(opened.parent, nullptr) << "no exclusion sheet opened";
  EXPECT_EQ(opened.parent, sheetWindow);
  EXPECT_EQ(IniBytes(), start);
  return opened;
}

void SheetGuiTest::ExpectRefusal(int32_t type, const RefusalRow& row, int messageAnswer) {
  SCOPED_TRACE(row.label);
  const std::string before = IniBytes();
  const OkOutcome outcome = PressOkAfter(type, row.page, row.changes, messageAnswer);
  EXPECT_TRUE(outcome.stayedOpen) << "the sheet stays open";
  // Must be an ASSERT, since the lines below read messages_[0].
  ASSERT_EQ(messages_.size(), 1U) << "one message box";
  if (row.wantMessage.empty()) {
    EXPECT_EQ(messages_[0].icon, wxICON_WARNING) << messages_[0].text;
  } else {
    EXPECT_EQ(messages_[0].text, row.wantMessage);
  }
  EXPECT_EQ(outcome.focus, row.wantFocus);
  EXPECT_EQ(outcome.activePage, row.page);
  EXPECT_EQ(IniBytes(), before) << "a refused page wrote";
}

void SheetGuiTest::ExpectRefusal(int32_t type, const std::string& fixtureName,
                                 const RefusalRow& row, int messageAnswer) {
  LoadIni(fixtureName);
  ExpectRefusal(type, row, messageAnswer);
  // Runs even when the inner check stopped at a failed ASSERT, which returns from that overload
  // alone.
  DeleteAppContext();
}

void SheetGuiTest::ScreenshotEveryPage(int32_t type, const std::string& fixtureName) {
  for (const uint32_t language : {kLanguageEnglish, kLanguageGerman}) {
    const std::string suffix = language == kLanguageEnglish ? "-english.png" : "-german.png";
    LoadIni(fixtureName);
    SetCurrentLanguage(language); // after the context, which sets the language it finds
    HarnessApp().ForceEnglish = language == kLanguageEnglish ? 1 : 0;
    const int result = RunOptions(type, [&](SheetSession& session) {
      Cwm_BasePropSheet& sheet = session.Sheet();
      for (uint32_t index = 0; index < sheet.PageCount(); ++index) {
        auto* page = dynamic_cast<ConfigPage*>(sheet.PageAt(index));
        ASSERT_NE(page, nullptr);
        const std::string name = page->BaseName().CStr();
        if (sheet.IsWizard()) {
          // The wizard opens on its first page, so Next is pressed from the second page on: twice
          // for three pages.
          EXPECT_TRUE(index == 0 || session.Press(kIdWizardNext));
        } else {
          EXPECT_TRUE(session.SelectPage(name.c_str()));
        }
        EXPECT_EQ(session.ActivePage(), name);
        EXPECT_FALSE(session.Screenshot(name + suffix).empty());
      }
      EXPECT_TRUE(session.Press(wxID_CANCEL));
    });
    EXPECT_EQ(result, kOptionsResultCancel);
    DeleteAppContext();
  }
  // The loop ends in German, so English is put back for whatever the same test does next.
  SetCurrentLanguage(kLanguageEnglish);
  HarnessApp().ForceEnglish = 1;
}

void SheetGuiTest::RunUnchangedPass(int32_t type, const std::string& fixtureName) {
  LoadIni(fixtureName);
  const int result = RunOptions(type, [&](SheetSession& session) {
    for (uint32_t index = 0; index < session.Sheet().PageCount(); ++index) {
      auto* page = dynamic_cast<ConfigPage*>(session.Sheet().PageAt(index));
      ASSERT_NE(page, nullptr);
      // SelectPage refuses a wizard, so this pass is for groups shown with tabs.
      EXPECT_TRUE(session.SelectPage(page->BaseName().CStr()));
    }
    EXPECT_TRUE(session.Press(wxID_OK));
  });
  EXPECT_EQ(result, kOptionsResultOk);
  // The comparison is with the fixture's bytes, so even a changed line end or key order that OK
  // writes counts as a failure.
  EXPECT_EQ(IniBytes(), FixtureBytes(fixtureName)) << "an unchanged visit changed brask.ini";
}

} // namespace brask
