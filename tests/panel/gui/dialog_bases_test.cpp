// The dialog bases, the wait dialog and the menu loader on real windows: the caption against the
// template's, the modeless OK that validates first, the one wait dialog cancelled by a real
// click while a loop pumps, a quit request that outlives the pump, and menus put on frames.
#include "panel/frame/main_window.h"
#include "panel/resources/edit_templates.h"
#include "panel/resources/resource_registry.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/sim_dialog.h"
#include "panel/shell/simple_edit_dialogs.h"
#include "panel/shell/validators.h"
#include "panel/shell/wait_dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <unistd.h>

#include <chrono>

#include "tests/foundation/timed_waits.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Runs body inside a running event loop (as the program's code runs) and returns when the loop
// has ended. A loop that does not end within the limit is ended by a timer; the result says
// whether that was needed.
bool RunInsideEventLoop(const std::function<void(wxEventLoopBase&)>& body,
                        milliseconds limit = kLongWait) {
  wxGUIEventLoop loop;
  bool timedOut = false;
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent& /*event*/) {
    timedOut = true;
    loop.Exit();
  });
  wxTheApp->CallAfter([&] {
    guard.StartOnce(static_cast<int>(limit.count()));
    body(loop);
  });
  (void)loop.Run();
  guard.Stop();
  return !timedOut;
}

// A modeless dialog on "EditText" whose value field must not be blank.
class RequiredModeless : public CSimModelessDlg {
public:
  void DoDataExchange(CDataExchange& dx) override {
    DdxText(dx, kCtlEditValue, value);
    ValidateNotBlank(dx, value);
  }

  wxString value;
};

class DialogBasesTest : public PanelGuiTest {};

TEST_F(DialogBasesTest, CaptionReplacesTheTemplatesOnlyWhenSet) {
  struct Case {
    const char* label;
    const char* caption; // null: never set
    bool clearAgain;
    const char* wantTitle;
  };

  const Case cases[] = {
      {"never set", nullptr, false, "IP Address"},
      {"set before the run", "Relay host", false, "Relay host"},
      {"set, then cleared", "Relay host", true, "IP Address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Cwm_SimpleEditDlg dialog("ENG_EditIP", nullptr);
    EXPECT_EQ(dialog.HelpContext(), 0u);
    if (c.caption != nullptr) {
      dialog.SetCaption(c.caption);
    }
    if (c.clearAgain) {
      dialog.SetCaption(nullptr);
    }
    EXPECT_STREQ(dialog.GetCaption().CStr(), c.clearAgain || c.caption == nullptr ? "" : c.caption);
    ModalDialogRecorder recorder;
    std::string shownTitle;
    recorder.LetShow([&](wxDialog& shown) {
      shownTitle = shown.GetTitle().utf8_string();
      shown.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(shownTitle, c.wantTitle);
  }
}

TEST_F(DialogBasesTest, ANewDialogTakesTheKeyboardFocusFromTheMainWindow) {
  // The main window has the keyboard; the dialog that opens over it takes it without help (no
  // test helper gives the dialog the focus), and the first field has it.
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  wxTheApp->SetTopWindow(window);
  ASSERT_TRUE(ShowWithFocus(*window));
  wxWindow* focus = nullptr;
  ModalDialogRecorder recorder;
  recorder.LetShow([&](wxDialog& shown) {
    EXPECT_TRUE(WaitForFocusInside(shown, focus));
    EXPECT_EQ(focus, FindControl(&shown, kCtlEditValue));
    shown.EndModal(wxID_CANCEL);
  });
  SharedString value;
  EXPECT_EQ(RunSimpleEditDialog(window, "EditIP", value, 0), 2);
}

TEST_F(DialogBasesTest, ModelessOkValidatesFirstAndTheDialogDeletesItself) {
  auto* dialog = new RequiredModeless(); // owns itself once created
  ASSERT_TRUE(dialog->Create("ENG_EditText", nullptr));
  const wxWeakRef<wxWindow> alive(dialog);
  dialog->Show();
  ForeignWindow shown;
  ASSERT_TRUE(
      PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, "Text"); }, kLongWait));
  FocusForeignWindow(shown);
  PumpEventsFor(milliseconds(150));

  ModalDialogRecorder recorder;
  ASSERT_TRUE(SendText(dialog, kCtlEditValue, "   "));
  ASSERT_TRUE(SendButton(dialog, wxID_OK));
  PumpEventsFor(milliseconds(150));
  ASSERT_TRUE(alive);
  EXPECT_FALSE(dialog->IsBeingDeleted());
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(recorder.Dialogs()[0].text, "Blank field is not allowed!");
  EXPECT_EQ(wxWindow::FindFocus(), FindControl(dialog, kCtlEditValue));

  ASSERT_TRUE(SendText(dialog, kCtlEditValue, "accepted"));
  ASSERT_TRUE(SendButton(dialog, wxID_OK));
  EXPECT_TRUE(PumpEventsUntil([&] { return !alive; }, kLongWait));
  EXPECT_EQ(recorder.Dialogs().size(), 1u);
}

TEST_F(DialogBasesTest, WaitDialogIsOneAndItsCancelOutlivesIt) {
  Cwm_WaitDlg* first = ShowWaitDialog(nullptr, "Stopping", "Stopping the service...");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetTitle(), "Stopping");
  EXPECT_EQ(dynamic_cast<wxStaticText*>(FindControl(first, kCtlWaitText))->GetLabel(),
            "Stopping the service...");
  Cwm_WaitDlg* second = ShowWaitDialog(nullptr, "Other", "Other text");
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->GetTitle(), "Stopping");
  EXPECT_EQ(dynamic_cast<wxStaticText*>(FindControl(first, kCtlWaitText))->GetLabel(),
            "Stopping the service...");
  EXPECT_FALSE(Cwm_WaitDlg::PumpAndCheckCancel());
  ForeignWindow shown;
  ASSERT_TRUE(
      PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, "Stopping"); }, kLongWait));
  FocusForeignWindow(shown);
  PumpEventsFor(milliseconds(150));
  EXPECT_FALSE(SaveWindow(*first, "wait-dialog.png").empty());

  // The operation's loop: pump until the user cancels, as the program's long operations do.
  const wxWeakRef<wxWindow> alive(first);
  bool cancelled = false;
  EXPECT_TRUE(RunInsideEventLoop([&](wxEventLoopBase& loop) {
    const wxRect cancel = FindControl(first, wxID_CANCEL)->GetScreenRect();
    wxUIActionSimulator simulator;
    EXPECT_TRUE(simulator.MouseMove(cancel.GetLeft() + cancel.GetWidth() / 2,
                                    cancel.GetTop() + cancel.GetHeight() / 2));
    EXPECT_TRUE(simulator.MouseClick());
    cancelled = Eventually([] { return Cwm_WaitDlg::PumpAndCheckCancel(); });
    loop.Exit();
  }));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(PumpEventsUntil([&] { return !alive; }, kLongWait));
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
  EXPECT_TRUE(Cwm_WaitDlg::PumpAndCheckCancel()); // read after the dialog is gone

  // The next wait dialog starts uncancelled; closing it is no cancellation.
  Cwm_WaitDlg* next = ShowWaitDialog(nullptr, nullptr, "Locking the data files...");
  ASSERT_NE(next, nullptr);
  EXPECT_NE(CurrentWaitDialog(), nullptr);
  EXPECT_EQ(next->GetTitle(), "Please wait");
  CloseWaitDialog();
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
  EXPECT_FALSE(Cwm_WaitDlg::PumpAndCheckCancel());
}

TEST_F(DialogBasesTest, QuitRequestDuringThePumpStaysPending) {
  bool pumpReturned = false;
  const bool endedByItself = RunInsideEventLoop([&](wxEventLoopBase& loop) {
    ASSERT_NE(ShowWaitDialog(nullptr, "Printing", "Printing the log view..."), nullptr);
    loop.ScheduleExit(0);
    (void)Cwm_WaitDlg::PumpAndCheckCancel();
    pumpReturned = true;
  });
  EXPECT_TRUE(pumpReturned);
  EXPECT_TRUE(endedByItself); // the loop ended on the request the pump left in place
  CloseWaitDialog();
}

wxMenuBar* BuildToolsMenu(uint32_t /*language*/, uint32_t /*promptLanguage*/) {
  auto* bar = new wxMenuBar(); // owned by the caller
  bar->Append(new wxMenu(), "&Tools");
  return bar;
}

TEST_F(DialogBasesTest, WindowMenuGoesOnFramesOnly) {
  AddResourceTemplate({ResourceKind::Menu, "TOOLSMENU", false, nullptr, 0, 0, nullptr,
                       BuildToolsMenu, nullptr, nullptr});
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  wxTheApp->SetTopWindow(window);
  CreatePanelAppContext()->SetOwnerFromMainWindow();
  auto* child = new wxPanel(window);                       // owned by the frame
  auto* grandchild = new wxPanel(child);                   // owned by child
  auto* dialog = new wxDialog(window, wxID_ANY, "Dialog"); // destroyed by the fixture

  struct Case {
    const char* label;
    wxWindow* target;
    const char* name;
    int wantResult;
    bool wantReplaced;
    const char* wantMessage; // null: none
  };

  const Case cases[] = {
      {"main window", window, "TOOLSMENU", 1, true, nullptr},
      {"child of the main window", child, "2", 1, true, nullptr},
      {"child of a child", grandchild, "TOOLSMENU", 0, false, nullptr},
      {"dialog", dialog, "TOOLSMENU", 0, false, nullptr},
      {"no window", nullptr, "TOOLSMENU", 0, false, nullptr},
      {"unknown menu", window, "ENG_NOMENU", 0, false, "Unable to create dialog box: ENG_NOMENU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const wxMenuBar* before = window->GetMenuBar();
    ModalDialogRecorder recorder;
    EXPECT_EQ(LoadWindowMenu(c.target, c.name), c.wantResult);
    EXPECT_EQ(window->GetMenuBar() != before, c.wantReplaced);
    if (c.wantReplaced) {
      const wxString wantLabel = std::string(c.name) == "2" ? "&File" : "&Tools";
      EXPECT_EQ(window->GetMenuBar()->GetMenuLabel(0), wantLabel);
    }
    if (c.wantMessage == nullptr) {
      EXPECT_TRUE(recorder.Dialogs().empty());
      continue;
    }
    ASSERT_EQ(recorder.Dialogs().size(), 1u);
    EXPECT_EQ(recorder.Dialogs()[0].text, c.wantMessage);
    EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
  }
}

} // namespace
} // namespace brask
