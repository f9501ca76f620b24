// The property sheet base and the settings page base on real windows: the order in which OK,
// Apply and Finish commit recording pages, refusals that save nothing, pages built only when
// shown, the wizard's buttons driven through the input simulator, and help addresses handed to
// the stub xdg-open from the Help button and from F1.
#include "panel/resources/resource_registry.h"
#include "panel/shell/prop_sheet.h"
#include "panel/shell/validators.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/panel_messages.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The value field of test page k (0, 1, 2) has the id kFieldId + k.
constexpr int32_t kFieldId = 1001;
// Shared by all three templates. It becomes the tab text of a page that sets no title of its own.
constexpr MessageRow kPageCaption = {{"Page", "Seite", "Page", "Pagina", "Página"}};

// A page layout with a label and the value field of page Index.
template <int Index>
void BuildTestPage(wxWindow& page, uint32_t /*language*/) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&page, wxID_ANY, wxString::Format("Value of page %d:", Index + 1)),
              0, wxALL, 8);
  // The id must agree with the one RecordingPage binds and exchanges for the same index, or the
  // page would not find its field.
  column->Add(
      new wxTextCtrl(&page, kFieldId + Index, wxString(), wxDefaultPosition, wxSize(220, -1)), 0,
      wxLEFT | wxRIGHT | wxBOTTOM, 8);
  page.SetSizerAndFit(column);
}

// The names are registered without the "ENG_" prefix that the pages put in front when they ask for
// a template.
void RegisterTestPages() {
  AddPageTemplate({"SheetTestA", true, &kPageCaption, BuildTestPage<0>});
  AddPageTemplate({"SheetTestB", true, &kPageCaption, BuildTestPage<1>});
  AddPageTemplate({"SheetTestC", true, &kPageCaption, BuildTestPage<2>});
}

// A page whose value must not be blank and that records its commits in a shared log.
class RecordingPage : public SettingsPage {
public:
  // The log is held by reference and must outlive the page. The title set here takes the place of
  // the template's caption on the tab.
  RecordingPage(int index, const wxString& initial, std::vector<int>& log)
      : SettingsPage(TemplateFor(index)), value(initial), index_(index), log_(log) {
    SetTitle(SharedString(wxString::Format("Page %d", index + 1).utf8_string().c_str()));
  }

  // There is no range check: the index must be 0, 1 or 2. It also picks the layout and with it the
  // id of the value field.
  static SharedString TemplateFor(int index) {
    static const char* const kNames[] = {"ENG_SheetTestA", "ENG_SheetTestB", "ENG_SheetTestC"};
    return SharedString(kNames[index]);
  }

  bool OnInitDialog() override {
    // Text events travel from the field up to the page, so binding on the page is enough.
    // OnControlChanged is what marks the page as modified and thereby enables Apply.
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent& /*event*/) { OnControlChanged(); }, kFieldId + index_);
    return SettingsPage::OnInitDialog();
  }

  void DoDataExchange(CDataExchange& dx) override {
    // The exchange comes before the check, so that on saving ValidateNotBlank judges what was
    // typed and not the old value. A value made only of spaces counts as blank.
    DdxText(dx, kFieldId + index_, value);
    ValidateNotBlank(dx, value);
  }

  // The index is noted on entry, so the log gives the order of the commits. A page refused during
  // the check before saving leaves no entry.
  bool Save() override {
    log_.push_back(index_);
    return SettingsPage::Save();
  }

  wxString value;

private:
  int index_;
  std::vector<int>& log_;
};

// A sheet whose OK commits only the pages that were shown.
class ShownPagesSheet : public Cwm_BasePropSheet {
public:
  using Cwm_BasePropSheet::Cwm_BasePropSheet;

  // A refusal leaves the sheet open, because EndModal is reached only when the shown pages were
  // saved. DoModal reports this wxID_OK to its caller as 1.
  void OnOK() override {
    if (SaveShownPages()) {
      EndModal(wxID_OK);
    }
  }
};

class PropSheetTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    RegisterTestPages();
  }

  // Adds three recording pages with these initial values.
  std::vector<RecordingPage*> AddPages(Cwm_BasePropSheet& sheet,
                                       const std::vector<wxString>& values) {
    // These pointers only observe. The sheet owns the pages, so they are valid no longer than the
    // sheet, though they may still be read after the run has ended.
    std::vector<RecordingPage*> pages;
    for (size_t i = 0; i < values.size(); ++i) {
      // The position in values picks the template too, so a sheet can take at most three values
      // here.
      auto page = std::make_unique<RecordingPage>(static_cast<int>(i), values[i], log_);
      pages.push_back(page.get());
      sheet.AddPage(std::move(page));
    }
    return pages;
  }

  // Waits until the sheet is on the screen and gives it the X focus.
  static void WaitShownAndFocus(wxDialog& dialog) {
    ForeignWindow shown;
    // The window is looked up by process and title, so the dialog needs its title before this
    // call. A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return FindProcessWindow(getpid(), shown, dialog.GetTitle().utf8_string()); },
        milliseconds(5000)));
    // Simulated keys go to the window that has the X focus, and the tests that ask for the focused
    // control depend on it as well.
    FocusForeignWindow(shown);
    PumpEventsFor(milliseconds(150));
  }

  // Runs the sheet modally; whileShown runs once it is on the screen and must end it. Message
  // boxes are answered with OK and their texts kept in messages_.
  int RunSheet(Cwm_BasePropSheet& sheet, std::function<void(wxDialog&)> whileShown) {
    // DoModal blocks until the sheet is closed, so the recorder must be armed with its answer and
    // its callback beforehand; the callback then runs inside DoModal.
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    recorder.LetShow(std::move(whileShown));
    // The tests see 1 for OK, 2 for Cancel, the button's id for Finish, and -1 when the sheet
    // could not be run.
    const int result = sheet.DoModal();
    // Cleared on every run, so a test that loops over cases sees only the messages of the latest
    // one.
    messages_.clear();
    for (const RecordedDialog& record : recorder.Dialogs()) {
      if (record.className == "wxMessageDialog") {
        messages_.push_back(record.text);
      }
    }
    return result;
  }

  // The pages hold a reference to this log. The sheets are locals of the test bodies, so the
  // fixture's member outlives them.
  std::vector<int> log_;
  std::vector<std::string> messages_;
};

TEST_F(PropSheetTest, OkCommitsTheActivePageFirstThenTheOthersOnce) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 1);
  const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two", "three"});
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_FALSE(pages[0]->HasWindow()) << "a page is built when it is first shown";
    EXPECT_TRUE(pages[1]->HasWindow());
    EXPECT_FALSE(pages[2]->HasWindow());
    EXPECT_TRUE(SendText(&shown, kFieldId + 1, "changed"));
    EXPECT_TRUE(SendButton(&shown, wxID_OK));
  });
  EXPECT_EQ(result, 1);
  // The sheet opened on page 1, so that page is saved first and the others follow in ascending
  // order.
  EXPECT_EQ(log_, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(pages[1]->value, "changed");
  EXPECT_EQ(pages[2]->value, "three") << "a page never shown is filled before it is saved";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PropSheetTest, RefusingPageSavesNothingAndBecomesTheActivePage) {
  struct Case {
    const char* label;
    uint32_t firstPage;
    std::vector<wxString> values;
    const char* typeIntoActive; // null: leave the page as loaded
    int wantActive;             // the page shown after the refused OK
  };

  // OK checks the active page first and then the others in ascending order. In the last case that
  // is 2, 0, 1: the first two pass and page 1 is refused. The empty log proves that no page is
  // saved before all have been checked.
  const Case cases[] = {
      {"blank input on the active page", 1, {"one", "two", "three"}, "   ", 1},
      {"a never-shown last page whose loaded value is refused", 0, {"one", "two", ""}, nullptr, 2},
      {"a never-shown page in the middle", 2, {"one", " ", "three"}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.clear();
    Cwm_BasePropSheet sheet(nullptr, "Options", c.firstPage);
    const std::vector<RecordingPage*> pages = AddPages(sheet, c.values);
    int activeAfterOk = -1;
    bool stillOpen = false;
    const int result = RunSheet(sheet, [&](wxDialog& shown) {
      WaitShownAndFocus(shown);
      if (c.typeIntoActive != nullptr) {
        EXPECT_TRUE(SendText(&shown, kFieldId + static_cast<int>(c.firstPage), c.typeIntoActive));
      }
      EXPECT_TRUE(SendButton(&shown, wxID_OK));
      // Read while the sheet is still running, since the Cancel below closes it.
      activeAfterOk = sheet.GetActiveIndex();
      stillOpen = shown.IsModal();
      // The refusal also puts the focus into the offending field, even on a page that was built
      // only for the check. This needs the X focus obtained above.
      EXPECT_EQ(wxWindow::FindFocus(), FindControl(&shown, kFieldId + activeAfterOk));
      EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(activeAfterOk, c.wantActive);
    // Exactly one message: the check stops at the first page that refuses.
    EXPECT_EQ(messages_, std::vector<std::string>{kBlank});
    EXPECT_TRUE(log_.empty()) << "nothing is saved half-way";
  }
}

TEST_F(PropSheetTest, ApplySavesTheShownPagesAndIsEnabledOnlyWhileAPageIsModified) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 0);
  const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two", "three"});
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    auto* apply = dynamic_cast<wxButton*>(FindControl(&shown, wxID_APPLY));
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->IsEnabled());
    EXPECT_TRUE(SendText(&shown, kFieldId, "changed"));
    EXPECT_TRUE(pages[0]->IsModified());
    EXPECT_TRUE(apply->IsEnabled());
    EXPECT_TRUE(SendButton(&shown, wxID_APPLY));
    EXPECT_EQ(log_, std::vector<int>{0});
    EXPECT_FALSE(pages[0]->IsModified());
    EXPECT_FALSE(apply->IsEnabled());
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(shown.IsModal()) << "Apply leaves the sheet open";

    // With the third page shown as well, Apply saves both, the active one first.
    ASSERT_TRUE(sheet.SetActivePage(2));
    EXPECT_TRUE(SendText(&shown, kFieldId + 2, "new"));
    log_.clear();
    EXPECT_TRUE(SendButton(&shown, wxID_APPLY));
    // Page 0 is saved again although it has not changed since the first Apply: what counts is that
    // a page was shown, not that it was modified. Page 1 was never shown and is skipped.
    EXPECT_EQ(log_, (std::vector<int>{2, 0}));
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_FALSE(pages[1]->HasWindow());
    EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
  });
  EXPECT_EQ(result, 2);
  // Cancel does not take back what Apply has already committed.
  EXPECT_EQ(pages[2]->value, "new");
}

TEST_F(PropSheetTest, SheetThatSavesShownPagesLeavesAPageNeverShownUnbuilt) {
  ShownPagesSheet sheet(nullptr, "Options", 1);
  // The blank third value would be refused if the page were built and checked, so a successful OK
  // proves that it was left alone.
  const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two", ""});
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    ASSERT_TRUE(sheet.SetActivePage(0));
    EXPECT_TRUE(SendButton(&shown, wxID_OK));
  });
  EXPECT_EQ(result, 1);
  // Page 1 was shown first, but page 0 is active when OK is pressed and therefore leads.
  EXPECT_EQ(log_, (std::vector<int>{0, 1}));
  EXPECT_FALSE(pages[2]->HasWindow()) << "its blank value was never asked for";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PropSheetTest, PageRefusesToBeLeftForAnotherPage) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 0);
  AddPages(sheet, {"one", "two", "three"});
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    EXPECT_TRUE(SendText(&shown, kFieldId, ""));
    // The check belongs to the page being left: its blank field keeps page 0 active and brings up
    // one message.
    EXPECT_FALSE(sheet.SetActivePage(2));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // An index past the last page is refused without a message, which is why only two messages are
    // expected at the end.
    EXPECT_FALSE(sheet.SetActivePage(7));
    EXPECT_TRUE(SendText(&shown, kFieldId, "ok"));
    EXPECT_TRUE(sheet.SetActivePage(2));

    // A tab clicked by the user asks the same question.
    WaitShownAndFocus(shown);
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    EXPECT_TRUE(SendText(&shown, kFieldId + 2, ""));
    EXPECT_TRUE(ClickBookTab(*book, 1));
    // The notebook's selection and the sheet's own index must both stay on the refusing page. The
    // target page is not built, because the refusal comes before it is shown.
    EXPECT_EQ(book->GetSelection(), 2);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_FALSE(sheet.PageAt(1)->HasWindow());
    EXPECT_TRUE(SendText(&shown, kFieldId + 2, "ok"));
    EXPECT_TRUE(ClickBookTab(*book, 1));
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(sheet.PageAt(1)->HasWindow());
    EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(messages_, (std::vector<std::string>{kBlank, kBlank}));
  EXPECT_TRUE(log_.empty()) << "Cancel saves nothing";
}

TEST_F(PropSheetTest, WizardButtonsFollowThePositionAndFinishSavesEveryPage) {
  Cwm_BasePropSheet sheet(nullptr, "First run", 0);
  sheet.SetWizardMode();
  const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two", "three"});

  struct State {
    bool backEnabled;
    bool nextShown;
    bool nextEnabled;
    bool finishShown;
  };

  std::vector<State> states;
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    WaitShownAndFocus(shown);
    EXPECT_EQ(FindControl(&shown, wxID_OK), nullptr) << "no OK button in the wizard form";
    EXPECT_EQ(FindControl(&shown, wxID_APPLY), nullptr);
    wxWindow* back = FindControl(&shown, kIdWizardBack);
    wxWindow* next = FindControl(&shown, kIdWizardNext);
    wxWindow* finish = FindControl(&shown, kIdWizardFinish);
    // Events are pumped before each snapshot, so that the page change has taken effect on the
    // buttons when they are read.
    const auto record = [&] {
      PumpEventsFor(milliseconds(100));
      states.push_back({back->IsEnabled(), next->IsShown(), next->IsEnabled(), finish->IsShown()});
    };
    record();
    EXPECT_TRUE(ClickControl(next));
    record();
    EXPECT_TRUE(ClickControl(next));
    record();
    std::string path = SaveWindow(shown, "prop-sheet-wizard.png");
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(ClickControl(back));
    record();
    EXPECT_TRUE(ClickControl(next));
    record();
    // Finish is now the default button: Enter in the page's field presses it.
    FindControl(&shown, kFieldId + 2)->SetFocus();
    PumpEventsFor(milliseconds(100));
    EXPECT_TRUE(PressKey(WXK_RETURN));
    PumpEventsFor(milliseconds(200));
    if (shown.IsModal()) {
      shown.EndModal(wxID_CANCEL); // Enter did not finish: end the run so that the test fails
    }
  });
  EXPECT_EQ(result, kIdWizardFinish);
  ASSERT_EQ(states.size(), 5u);
  // One row for each visited page: 0, 1, 2, 1, 2. The last page swaps Next for Finish, going back
  // restores Next, and only the first page disables Back.
  const State want[] = {{false, true, true, false},
                        {true, true, true, false},
                        {true, false, false, true},
                        {true, true, true, false},
                        {true, false, false, true}};
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(states[i].backEnabled, want[i].backEnabled);
    EXPECT_EQ(states[i].nextShown, want[i].nextShown);
    EXPECT_EQ(states[i].nextEnabled, want[i].nextEnabled);
    EXPECT_EQ(states[i].finishShown, want[i].finishShown);
  }
  // Finish saves the active last page first, then pages 0 and 1.
  EXPECT_EQ(log_, (std::vector<int>{2, 0, 1}));
  EXPECT_TRUE(pages[1]->HasWindow());
}

TEST_F(PropSheetTest, OnePageWizardShowsNext) {
  Cwm_BasePropSheet sheet(nullptr, "First run", 0);
  sheet.SetWizardMode();
  AddPages(sheet, {"one"});
  // Each flag starts as the opposite of what is expected, so the test cannot pass if the callback
  // never runs.
  bool backEnabled = true;
  bool nextShown = false;
  bool finishShown = true;
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    backEnabled = FindControl(&shown, kIdWizardBack)->IsEnabled();
    nextShown = FindControl(&shown, kIdWizardNext)->IsShown();
    finishShown = FindControl(&shown, kIdWizardFinish)->IsShown();
    // The only page is both first and last. Next is shown all the same, and pressing it neither
    // moves on nor closes the sheet, so Cancel has to end the run.
    EXPECT_TRUE(SendButton(&shown, kIdWizardNext));
    EXPECT_EQ(sheet.GetActiveIndex(), 0) << "there is no page after it";
    EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
  });
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(backEnabled);
  EXPECT_TRUE(nextShown);
  EXPECT_FALSE(finishShown);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PropSheetTest, HelpButtonAndF1OpenTheHelpAddress) {
  struct Case {
    const char* label;
    std::function<void(SettingsPage&)> setHelp;
    const char* wantOpened; // the line the stub xdg-open records, empty for none
  };

  // An anchor is joined to the address with "#", and a blank one is dropped together with the "#".
  // An address given as text is passed on unchanged, inner space included. A blank address opens
  // nothing.
  const Case cases[] = {
      {"address and anchor",
       [](SettingsPage& page) {
         page.SetHelpTopic("https://help.example.org/options.html", "general");
       },
       "https://help.example.org/options.html#general\n"},
      {"blank anchor",
       [](SettingsPage& page) { page.SetHelpTopic("https://help.example.org/options.html", "  "); },
       "https://help.example.org/options.html\n"},
      {"address as text",
       [](SettingsPage& page) { page.SetHelpTopicText("https://help.example.org/a b.html"); },
       "https://help.example.org/a b.html\n"},
      {"no address", [](SettingsPage& /*page*/) {}, ""},
      {"blank address", [](SettingsPage& page) { page.SetHelpTopicText("   "); }, ""},
  };
  for (const bool useF1 : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(useF1 ? "F1, " : "Help button, ") + c.label);
      // Removes what the previous case recorded, so that the comparison sees only this run.
      // Removing a file that does not exist is no error.
      std::filesystem::remove(Folder() / "xdg-open.log");
      Cwm_BasePropSheet sheet(nullptr, "Options", 0);
      const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two"});
      c.setHelp(*pages[0]);
      const int result = RunSheet(sheet, [&](wxDialog& shown) {
        if (useF1) {
          WaitShownAndFocus(shown);
          // F1 is sent to the focused control, so the help request has to find its way from the
          // field to the page.
          FindControl(&shown, kFieldId)->SetFocus();
          PumpEventsFor(milliseconds(100));
          EXPECT_TRUE(PressKey(WXK_F1));
        } else {
          EXPECT_TRUE(SendButton(&shown, wxID_HELP));
        }
        // Gives the started xdg-open stub time to write its line before the log is read.
        PumpEventsFor(milliseconds(200));
        EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
      });
      EXPECT_EQ(result, 2);
      EXPECT_EQ(XdgOpenLog(), c.wantOpened);
      EXPECT_TRUE(messages_.empty());
    }
  }
}

TEST_F(PropSheetTest, PageNotificationsFromOtherWindowsAreNotThePages) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 0);
  const std::vector<RecordingPage*> pages = AddPages(sheet, {"one", "two"});
  pages[0]->SetHelpTopicText("https://help.example.org/");
  // The sheet is never run here, so the pages answer without having a window. A page reacts only
  // when it is itself the sender and the code is kNotifyHelp; otherwise it returns false and opens
  // nothing.
  EXPECT_FALSE(pages[0]->OnNotify(pages[1], kNotifyHelp));
  EXPECT_FALSE(pages[0]->OnNotify(&sheet, 1));
  EXPECT_EQ(XdgOpenLog(), "");
  EXPECT_TRUE(pages[0]->OnNotify(pages[0], kNotifyHelp));
  EXPECT_EQ(XdgOpenLog(), "https://help.example.org/\n");
}

TEST_F(PropSheetTest, SheetIsCentredOverItsOwner) {
  auto* owner = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(40, 60), wxSize(900, 640));
  owner->Show();
  PumpEventsFor(milliseconds(200));
  Cwm_BasePropSheet sheet(owner, "Options", 0);
  AddPages(sheet, {"one"});
  wxRect sheetRect;
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    WaitShownAndFocus(shown);
    // Taken during the run, because the position is only meaningful while the sheet is on the
    // screen.
    sheetRect = shown.GetScreenRect();
    EXPECT_EQ(shown.GetParent(), owner);
    EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
  });
  EXPECT_EQ(result, 2);
  const wxRect ownerRect = owner->GetScreenRect();
  const wxPoint ownerCentre(ownerRect.x + ownerRect.width / 2, ownerRect.y + ownerRect.height / 2);
  const wxPoint sheetCentre(sheetRect.x + sheetRect.width / 2, sheetRect.y + sheetRect.height / 2);
  // The halves are whole-number divisions, so centres may differ by a pixel or so even when the
  // sheet is placed correctly.
  EXPECT_NEAR(sheetCentre.x, ownerCentre.x, 2);
  EXPECT_NEAR(sheetCentre.y, ownerCentre.y, 2);
  owner->Destroy();
}

TEST_F(PropSheetTest, MissingPageTemplateFailsTheRun) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 0);
  sheet.AddPage(std::make_unique<SettingsPage>("ENG_NoSuchPage"));
  // Called directly and not through RunSheet, since no sheet is expected to appear that would have
  // to be closed. A sheet without pages fails in the same way.
  EXPECT_EQ(sheet.DoModal(), -1);
  Cwm_BasePropSheet empty(nullptr, "Options", 0);
  EXPECT_EQ(empty.DoModal(), -1);
}

TEST_F(PropSheetTest, TabsShowTitlesOrTheTemplateCaptionAndScreenshot) {
  Cwm_BasePropSheet sheet(nullptr, "Options", 0);
  AddPages(sheet, {"one", "two"});
  // A plain SettingsPage sets no title, so its tab falls back to the template's caption, "Page".
  sheet.AddPage(std::make_unique<SettingsPage>("ENG_SheetTestC"));
  std::vector<std::string> tabs;
  const int result = RunSheet(sheet, [&](wxDialog& shown) {
    WaitShownAndFocus(shown);
    wxBookCtrlBase* book = sheet.GetBookCtrl();
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      tabs.push_back(book->GetPageText(i).utf8_string());
    }
    EXPECT_FALSE(SaveWindow(shown, "prop-sheet.png").empty());
    EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Page 1", "Page 2", "Page"}));
}

// A page that notes its index in a log when it is destroyed.
class DestroyLoggingPage : public SettingsPage {
public:
  // The destructor writes through this reference, so the log must be declared before the sheet
  // that owns the page and outlive it.
  DestroyLoggingPage(int index, std::vector<int>& log)
      : SettingsPage(RecordingPage::TemplateFor(index)), index_(index), log_(log) {}

  ~DestroyLoggingPage() override { log_.push_back(index_); }

  // A copy would log the same index a second time when it is destroyed.
  DestroyLoggingPage(const DestroyLoggingPage&) = delete;
  DestroyLoggingPage& operator=(const DestroyLoggingPage&) = delete;

private:
  int index_;
  std::vector<int>& log_;
};

TEST_F(PropSheetTest, PagesGoWithTheSheetLastPageFirst) {
  struct Case {
    const char* label;
    std::vector<uint32_t> shown; // pages shown after the first
  };

  const Case cases[] = {
      {"only the first page shown", {}},
      {"the last page never shown", {1}},
      {"every page shown", {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared outside the inner block, so that it is still there when the sheet's end destroys
    // the pages.
    std::vector<int> destroyed;
    {
      Cwm_BasePropSheet sheet(nullptr, "Options", 0);
      for (int index = 0; index < 3; ++index) {
        sheet.AddPage(std::make_unique<DestroyLoggingPage>(index, destroyed));
      }
      const int result = RunSheet(sheet, [&](wxDialog& shown) {
        for (const uint32_t index : c.shown) {
          EXPECT_TRUE(sheet.SetActivePage(index));
        }
        EXPECT_TRUE(SendButton(&shown, wxID_CANCEL));
      });
      EXPECT_EQ(result, 2);
      EXPECT_TRUE(destroyed.empty()) << "the pages live as long as their sheet";
    }
    // The order is the reverse of adding and does not depend on which pages were shown or when:
    // showing 2 and then 1 still gives 2, 1, 0.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
  }
}

} // namespace
} // namespace brask
