// The main window's frame on a real X server without a window manager (positions are exact):
// toolbar and status bar, the remembered placement in the registry stand-in, the bars' toggles,
// the status prompts, and the live log view with its print, find and copy operations.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/daily_log_file.h"
#include "foundation/process_state.h"
#include "panel/frame/main_window.h"
#include "panel/grid/log_view.h"
#include "panel/resources/command_ids.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/tool_bar_ex.h"
#include "panel/shell/wait_dialog.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/fdrepdlg.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/panel/gui/main_window_support.h"
#include "tests/panel/harness/child_program.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Gives failure messages a readable position and size: the rectangle at 130, 90 with width 700 and
// height 520 prints as "130,90 700x520".
std::string RectText(const wxRect& rect) {
  return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) +
         "x" + std::to_string(rect.height);
}

// Fixture whose windows, registry file and configuration all come from helpers below. The settings
// a window stores on closing stay in the test's folder, so a second window made in the same test
// starts from them.
class MainWindowFrameTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    // A global flag that outlives the windows: opening a log view turns it to 0, so each test has
    // to start from the closed state whatever the test before it left.
    LogViewClosed = 1;
  }

  // The globals are reset here and not at the end of the tests, because a failed ASSERT returns
  // from the test body at once and would leave German or the data-lock flag to the next test.
  void TearDown() override {
    DataLockShown = 0;
    SetCurrentLanguage(kLanguageEnglish);
    HarnessApp().ForceEnglish = 1;
    DestroyAllTopLevelWindows();
    PanelGuiTest::TearDown();
  }

  // A main window that is the application's top window, shown and settled.
  Cwm_MainWnd* NewShownWindow() {
    Cwm_MainWnd* window = NewMainWindow();
    // ASSERT_NE cannot be used here, since it returns without a value and this method returns a
    // pointer. A failure is recorded and null is returned, so callers check the pointer
    // themselves.
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
      HarnessApp().SetTopWindow(window);
      PumpEventsFor(milliseconds(200));
    }
    return window;
  }

  // Closes the window as the user would and waits until it is gone.
  static void CloseAndWait(Cwm_MainWnd* window) {
    // A closed top-level window is deleted later, from the event loop, and the plain pointer then
    // dangles. The weak reference turns null at the deletion, which makes it the one thing that
    // can be polled.
    wxWeakRef<Cwm_MainWnd> ref(window);
    window->Close();
    PumpEventsUntil([&] { return !ref; }, milliseconds(5000));
    // A failed ASSERT leaves only this helper, not the test that called it; the caller carries on
    // with its next line.
    ASSERT_FALSE(ref);
  }

  std::filesystem::path RegistryFile() const {
    return Folder() / "config" / "brask" / "registry.ini";
  }

  // The registry stand-in with the window settings as given lines.
  void WriteWindowSettings(const std::string& lines) const {
    // An output stream creates the file but not its folders, so they must exist before it is
    // opened.
    std::filesystem::create_directories(RegistryFile().parent_path());
    // Truncating replaces all earlier settings, so the file holds exactly the key line and the
    // given lines. The temporary stream closes at the end of the statement, and a window created
    // afterwards finds the complete file.
    std::ofstream(RegistryFile(), std::ios::binary | std::ios::trunc)
        << "[HKEY_CURRENT_USER\\Software\\Lumetra\\BraskAdmin]\r\n"
        << lines;
  }

  // A context with the configuration read from the given "brask.ini" text.
  void UseConfiguration(const std::string& ini) {
    // A test may call this several times with different texts: the context is created once and
    // only its configuration is opened anew.
    if (GetAppContext() == nullptr) {
      CreatePanelAppContext();
    }
    GetAppContext()->OpenConfig("brask.ini");
    ASSERT_NE(GetAppContext()->GetConfig(), nullptr);
    // The keys are registered on the freshly opened configuration before the text is read into it.
    // The text goes through a file of its own, "test.ini", so no "brask.ini" is written to the
    // program folder.
    RegisterConfigKeysOn(*GetAppContext()->GetConfig());
    const std::string path = (Folder() / "test.ini").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << ini;
    ASSERT_TRUE(GetAppContext()->GetConfig()->ReadFile(SharedString(path.c_str())));
  }

  // count lines through the server's log writer into folder (blank: the program folder).
  static void WriteServerLog(const std::string& folder, int count, const char* text) {
    // Lines are numbered from 0: a count of 3 with the text "in LogPath " writes "in LogPath 0" to
    // "in LogPath 2", so the last row expected for n lines ends in n - 1.
    DailyLogFile log;
    log.Configure(false, true, nullptr, "KQ", SharedString(folder.c_str()), 0, kTextKindWindows,
                  kLogEncodingUtf8);
    for (int n = 0; n < count; ++n) {
      log.WriteLine(SharedString(text) + SharedString::FromInt(n), true);
    }
  }

  static wxString PaneText(Cwm_MainBaseWnd& window, int pane) {
    return window.StatusBarControl()->GetStatusText(pane);
  }
};

TEST_F(MainWindowFrameTest, FirstRunHasTheToolbarAndTheStatusBarAtTheCreationsPlacement) {
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->FirstShow(), 0);
  // Position and size are settled with the X server through events, so the rectangle is polled
  // instead of being compared once.
  ASSERT_TRUE(
      PumpEventsUntil([&] { return window->GetRect() == WantedMainRect(); }, milliseconds(5000)))
      << RectText(window->GetRect());

  CToolBarEx* bar = window->ToolBarControl();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsShown());
  // The expected toolbar from left to right, with 0 for a separator. The 23 slots hold 4
  // separators, which leaves the 19 buttons that the image count below has to match.
  const int32_t slots[] = {6007,  6003,  6004, 0,    6034, 6035,  6036, 6037,
                           6038,  6039,  6040, 6042, 6043, 6041,  0,    57635,
                           57634, 57637, 0,    6002, 0,    57607, 57664};
  ASSERT_EQ(bar->ButtonCount(), static_cast<int>(std::size(slots)));
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    SCOPED_TRACE(i);
    if (slots[i] == 0) {
      EXPECT_EQ(bar->Button(i).style, kToolSeparator);
    } else {
      EXPECT_EQ(bar->Button(i).id, WindowIdOfCommand(slots[i]));
      EXPECT_GE(bar->Button(i).image, 0);
    }
  }
  // The loop gets its expected ids from WindowIdOfCommand itself and would not notice a wrong
  // mapping. These three slots, holding 57635, 57607 and 57664, pin its result to the toolkit's
  // standard ids.
  EXPECT_EQ(bar->Button(15).id, wxID_CUT);
  EXPECT_EQ(bar->Button(21).id, wxID_PRINT);
  EXPECT_EQ(bar->Button(22).id, wxID_ABOUT);
  ASSERT_NE(bar->GetButtonImageList(), nullptr);
  EXPECT_EQ(bar->GetButtonImageList()->GetImageCount(), 19);
  // The first check wants every border and tool tip bit clear, the second wants the fly-by style
  // present; other style bits are left open.
  EXPECT_EQ(bar->GetBarStyle() & (kBarBorderAny | kBarToolTips), 0u);
  EXPECT_NE(bar->GetBarStyle() & kBarFlyBy, 0u);
  EXPECT_EQ(bar->GetPosition(), wxPoint(0, 0));

  CProgBar* status = window->StatusBarControl();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(window->GetStatusBar(), status);
  ASSERT_EQ(status->GetFieldsCount(), 5);
  const uint32_t panes[] = {kPaneMessage, kPaneDataLock, kPaneCapsLock, kPaneNumLock,
                            kPaneProgress};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(status->PaneIndexOf(panes[i]), i);
  }
  // In wxWidgets a negative width marks a variable field: the message pane takes the space that
  // the fixed panes leave.
  EXPECT_EQ(status->GetStatusWidth(0), -1);
  EXPECT_EQ(PaneText(*window, 4), "");

  // The view area starts 6 pixels below the toolbar and ends above the status bar.
  wxRect view;
  window->GetViewRect(view);
  EXPECT_EQ(view.y, bar->GetSize().GetHeight() + 6);
  // GetBottom is the last row inside the rectangle, so adding 1 gives the first row below it. A
  // view at y 40 with height 500 has its bottom at 539, and the status bar has to start at 540.
  EXPECT_EQ(view.GetBottom() + 1 + status->GetSize().GetHeight(),
            window->GetClientSize().GetHeight());
  EXPECT_EQ(status->GetPosition(), wxPoint(0, view.GetBottom() + 1));
  EXPECT_EQ(status->GetSize().GetWidth(), window->GetClientSize().GetWidth());
}

TEST_F(MainWindowFrameTest, PlacementComesBackAfterMovingResizingAndClosing) {
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  const wxRect moved(130, 90, 700, 520);
  window->SetSize(moved);
  ASSERT_TRUE(PumpEventsUntil([&] { return window->GetRect() == moved; }, milliseconds(5000)))
      << RectText(window->GetRect());
  CloseAndWait(window);

  // The settings hold edges, not a size: left 130 plus width 700 gives right 830, and top 90 plus
  // height 520 gives bottom 610.
  const struct {
    const char* name;
    int32_t value;
  } stored[] = {
      {"MainWndFlags", 0},     {"MainWndShowCmd", 1},     {"MainWndNPosLeft", 130},
      {"MainWndNPosTop", 90},  {"MainWndNPosRight", 830}, {"MainWndNPosBottom", 610},
      {"MainWndTBVisible", 1}, {"MainWndSBVisible", 1},
  };

  for (const auto& value : stored) {
    SCOPED_TRACE(value.name);
    // The fallback -7 is none of the expected values, so a setting that was never stored cannot
    // pass for a stored one.
    EXPECT_EQ(ReadAdminSetting(value.name, -7), value.value);
  }

  window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpEventsUntil([&] { return window->GetRect() == moved; }, milliseconds(5000)))
      << RectText(window->GetRect());
}

TEST_F(MainWindowFrameTest, StoredSettingsThatCannotBeUsedLeaveTheCreationsPlacement) {
  const wxSize screen = wxGetDisplaySize();
  // The last accepted left edge is the screen width less 32, and this is the first one refused. On
  // a screen 1280 wide, 1248 is still used and 1249 is not.
  const std::string beyondLeft = std::to_string(screen.GetWidth() - 32 + 1);
  const std::string beyondTop = std::to_string(screen.GetHeight() - 32 + 1);
  // Right and bottom edges shared by most cases, which add left, top and the bars themselves. With
  // left 100 and top 50 they give a window of 800 by 650.
  const std::string rest = "MainWndFlags=0\r\nMainWndShowCmd=1\r\nMainWndNPosRight=900\r\n"
                           "MainWndNPosBottom=700\r\n";

  struct Case {
    const char* label;
    std::string lines;
    wxRect placement;
    bool toolBarShown;
    bool statusBarShown;
  };

  // Two kinds of refusal are told apart. A position too far right or down drops only the
  // placement, and the stored visibility of the bars still counts. A value that is missing, not a
  // number or -1 drops all eight settings, so both bars show although 0 is stored for them.
  const Case cases[] = {
      {"no settings", "", WantedMainRect(), true, true},
      {"all eight",
       rest + "MainWndNPosLeft=100\r\nMainWndNPosTop=50\r\nMainWndTBVisible=1\r\n"
              "MainWndSBVisible=0\r\n",
       wxRect(100, 50, 800, 650), true, false},
      {"left beyond the screen less the icon; the toolbar still hidden",
       rest + "MainWndNPosLeft=" + beyondLeft +
           "\r\nMainWndNPosTop=50\r\nMainWndTBVisible=0\r\nMainWndSBVisible=1\r\n",
       WantedMainRect(), false, true},
      {"top beyond the screen less the icon",
       rest + "MainWndNPosLeft=100\r\nMainWndNPosTop=" + beyondTop +
           "\r\nMainWndTBVisible=1\r\nMainWndSBVisible=0\r\n",
       WantedMainRect(), true, false},
      {"left and top exactly the screen less the icon",
       "MainWndFlags=0\r\nMainWndShowCmd=1\r\nMainWndNPosLeft=" +
           std::to_string(screen.GetWidth() - 32) +
           "\r\nMainWndNPosTop=" + std::to_string(screen.GetHeight() - 32) +
           "\r\nMainWndNPosRight=" + std::to_string(screen.GetWidth() + 268) +
           "\r\nMainWndNPosBottom=" + std::to_string(screen.GetHeight() + 168) +
           "\r\nMainWndTBVisible=1\r\nMainWndSBVisible=1\r\n",
       wxRect(screen.GetWidth() - 32, screen.GetHeight() - 32, 300, 200), true, true},
      {"one value missing",
       rest + "MainWndNPosLeft=100\r\nMainWndTBVisible=0\r\n"
              "MainWndSBVisible=0\r\n",
       WantedMainRect(), true, true},
      {"one value no number",
       rest + "MainWndNPosLeft=100\r\nMainWndNPosTop=fifty\r\n"
              "MainWndTBVisible=0\r\nMainWndSBVisible=0\r\n",
       WantedMainRect(), true, true},
      {"a value of -1",
       rest + "MainWndNPosLeft=100\r\nMainWndNPosTop=-1\r\n"
              "MainWndTBVisible=0\r\nMainWndSBVisible=0\r\n",
       WantedMainRect(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes what the case before wrote; the case without settings needs the file to be absent,
    // not empty. Removing a file that does not exist is no error.
    std::filesystem::remove(RegistryFile());
    if (!c.lines.empty()) {
      WriteWindowSettings(c.lines);
    }
    Cwm_MainWnd* window = NewShownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(
        PumpEventsUntil([&] { return window->GetRect() == c.placement; }, milliseconds(3000)))
        << RectText(window->GetRect());
    EXPECT_EQ(window->ToolBarControl()->IsShown(), c.toolBarShown);
    EXPECT_EQ(window->StatusBarControl()->IsShown(), c.statusBarShown);
    wxRect view;
    window->GetViewRect(view);
    // With the toolbar hidden the 6 pixel gap goes as well, and the view starts at 0.
    EXPECT_EQ(view.y, c.toolBarShown ? window->ToolBarControl()->GetSize().GetHeight() + 6 : 0);
    // Destroy sends no close event, unlike Close. The short pump lets the delayed deletion happen
    // before the next case creates its window.
    window->Destroy();
    PumpEventsFor(milliseconds(50));
  }
}

// Maximizing needs a window manager: this test runs one (openbox) for its own duration.
TEST_F(MainWindowFrameTest, MaximizedWindowComesBackMaximized) {
  ChildProgram manager;
  ASSERT_TRUE(manager.Start("/usr/bin/openbox"));
  // The window manager must be up before the window is created, because it is what carries out the
  // request to maximize.
  ASSERT_TRUE(PumpEventsUntil([] { return WindowManagerRunning(); }, milliseconds(10000)));
  WriteWindowSettings("MainWndFlags=0\r\nMainWndShowCmd=3\r\nMainWndNPosLeft=100\r\n"
                      "MainWndNPosTop=60\r\nMainWndNPosRight=700\r\nMainWndNPosBottom=500\r\n"
                      "MainWndTBVisible=1\r\nMainWndSBVisible=1\r\n");
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpEventsUntil([&] { return window->IsMaximized(); }, milliseconds(3000)));
  CloseAndWait(window);
  EXPECT_EQ(ReadAdminSetting("MainWndShowCmd", -7), 3);
  // The stored edges are still those written above: a maximized window keeps its normal rectangle
  // in the settings, not the one that fills the screen.
  EXPECT_EQ(ReadAdminSetting("MainWndNPosLeft", -7), 100);
  EXPECT_EQ(ReadAdminSetting("MainWndNPosBottom", -7), 500);
}

TEST_F(MainWindowFrameTest, TogglingTheBarsMovesTheLogViewsEdgesAtOnce) {
  UseConfiguration("");
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  window->OpenLogView();
  ASSERT_NE(window->LogViewWindow(), nullptr);
  LiveLogView& view = *window->LogViewWindow();
  PumpEventsFor(milliseconds(100));

  const wxRect withBoth = view.GetRect();
  const int statusHeight = window->StatusBarControl()->GetSize().GetHeight();
  const int toolHeight = window->ToolBarControl()->GetSize().GetHeight();
  EXPECT_EQ(withBoth.y, toolHeight + 6);

  // The edges move independently: without the status bar only the bottom goes down, by that bar's
  // height, and without the toolbar only the top goes up, to 0.
  SendMenuCommand(*window, kCmdViewStatusBar);
  EXPECT_FALSE(window->StatusBarControl()->IsShown());
  EXPECT_EQ(view.GetRect().y, withBoth.y);
  EXPECT_EQ(view.GetRect().GetBottom(), withBoth.GetBottom() + statusHeight);

  SendMenuCommand(*window, kCmdViewToolbar);
  EXPECT_FALSE(window->ToolBarControl()->IsShown());
  EXPECT_EQ(view.GetRect().y, 0);
  EXPECT_EQ(view.GetRect().GetBottom(), withBoth.GetBottom() + statusHeight);

  // Both bars return in the order they were hidden, and the view must get exactly its first
  // rectangle back, with no pixel gained or lost.
  SendMenuCommand(*window, kCmdViewStatusBar);
  SendMenuCommand(*window, kCmdViewToolbar);
  EXPECT_EQ(view.GetRect(), withBoth);

  // The bars' visibility is what the settings keep.
  SendMenuCommand(*window, kCmdViewToolbar);
  CloseAndWait(window);
  EXPECT_EQ(ReadAdminSetting("MainWndTBVisible", -7), 0);
  EXPECT_EQ(ReadAdminSetting("MainWndSBVisible", -7), 1);
}

TEST_F(MainWindowFrameTest, LogViewFollowsTheServersLogFileOfTheChosenFolder) {
  const std::string logFolder = (Folder() / "logs").string();
  const std::string adminFolder = (Folder() / "adminlogs").string();
  std::filesystem::create_directories(logFolder);
  std::filesystem::create_directories(adminFolder);
  // The folders get different numbers of lines, 3, 2 and later 1 in the program folder, so the row
  // count alone tells which log was read.
  WriteServerLog(logFolder, 3, "in LogPath ");
  WriteServerLog(adminFolder, 2, "in AdminLogPath ");
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(logFolder) / "KQ.LOG"));

  struct Case {
    const char* label;
    std::string ini;
    bool viewOpen;
    int rows;
    const char* lastActivity;
  };

  // AdminLogPath wins over LogPath, and a value of spaces counts as blank. A missing folder still
  // opens a view, with no rows, while either switch set to No prevents the view altogether. The
  // order matters: the two cases without a view follow cases that left one open, so they also
  // check that the old view is removed.
  const Case cases[] = {
      {"LogPath set", "LogPath=" + logFolder + "\r\n", true, 3, "in LogPath 2"},
      {"LogPath with its separator", "LogPath=" + logFolder + "/\r\n", true, 3, "in LogPath 2"},
      {"AdminLogPath before LogPath",
       "LogPath=" + logFolder + "\r\nAdminLogPath=" + adminFolder + "\r\n", true, 2,
       "in AdminLogPath 1"},
      {"both blank: the program folder", "LogPath=  \r\nAdminLogPath=\r\n", true, 1,
       "in the program folder 0"},
      {"folder missing: empty view", "LogPath=" + (Folder() / "none").string() + "\r\n", true, 0,
       ""},
      {"WriteLogFile off", "LogPath=" + logFolder + "\r\nWriteLogFile=No\r\n", false, 0, ""},
      {"AdminShowLogFile off", "LogPath=" + logFolder + "\r\nAdminShowLogFile=No\r\n", false, 0,
       ""},
  };
  CreatePanelAppContext();
  WriteServerLog("", 1, "in the program folder ");
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  ModalDialogRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one window, so each OpenLogView has to replace or remove the view of the
    // case before.
    UseConfiguration(c.ini);
    window->OpenLogView();
    EXPECT_EQ(LogViewClosed, c.viewOpen ? 0 : 1);
    LiveLogView* view = window->LogViewWindow();
    ASSERT_EQ(view != nullptr, c.viewOpen);
    if (view == nullptr) {
      // No view: the window holds no child with the log view's id.
      EXPECT_EQ(window->FindWindow(kLogViewControlId), nullptr);
      continue;
    }
    EXPECT_EQ(view->GetId(), kLogViewControlId);
    EXPECT_EQ(window->FindWindow(kLogViewControlId), view);
    EXPECT_EQ(wxWindow::FindFocus(), view);
    window->PollLogView(1);
    ASSERT_EQ(view->GetNumberRows(), c.rows);
    // An empty view has no last row; without this check the row index would be -1.
    if (c.rows > 0) {
      EXPECT_EQ(view->GetCellValue(c.rows - 1, 2), c.lastActivity);
    }
    wxRect rect;
    window->GetViewRect(rect);
    EXPECT_EQ(view->GetRect(), rect);
  }
  EXPECT_TRUE(recorder.Dialogs().empty());
}

TEST_F(MainWindowFrameTest, CopyFindAndPrintWorkOnTheLogView) {
  UseConfiguration("");
  WriteServerLog("", 5, "line ");
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  window->OpenLogView();
  window->PollLogView(1);
  LiveLogView* view = window->LogViewWindow();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetNumberRows(), 5);

  // Copy: the three selected rows as three CR LF lines of plain text.
  view->ClearSelection();
  view->SelectRow(1);
  view->SelectRow(2, true);
  view->SelectRow(3, true);
  window->CopyLogSelection();
  wxString copied;
  {
    // The locker keeps the clipboard open for this block only and closes it at the end; its "!"
    // operator tells whether opening failed.
    wxClipboardLocker locker;
    ASSERT_FALSE(!locker);
    ASSERT_TRUE(wxTheClipboard->IsSupported(wxDF_UNICODETEXT));
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    copied = data.GetText();
  }
  // The escape character 0 switches escaping off, so a backslash in the text would not affect the
  // split. The line feed that ends the third line yields a fourth, empty piece.
  const wxArrayString lines = wxSplit(copied, '\n', 0);
  ASSERT_EQ(lines.size(), 4u) << copied; // three lines, each ended by CR LF
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[static_cast<size_t>(i)].EndsWith("\r"));
    EXPECT_TRUE(lines[static_cast<size_t>(i)].Contains(wxString::Format("line %d", i + 1)));
  }
  EXPECT_EQ(lines[3], "");

  // Find: the find dialog opens on the view.
  window->FindInLogView();
  ASSERT_NE(view->FindDialog, nullptr);
  EXPECT_TRUE(view->FindDialog->IsShown());
  view->FindDialog->Destroy();
  // The pointer is cleared by hand so that the view is not left pointing to a dialog that is being
  // destroyed.
  view->FindDialog = nullptr;

  // Print, answered Cancel: "Printing..." in pane 0 and in the wait dialog while the print
  // dialog is up, nothing printed, "Ready" afterwards.
  ModalDialogRecorder recorder(wxID_CANCEL);
  wxString paneWhilePrinting;
  bool waitDialogShown = false;
  bool busyWhilePrinting = false;
  // The handler runs inside PrintLogView, while the print dialog is up. It is the only place where
  // the passing state can be seen, so it copies the values out for the checks after the call.
  recorder.AnswerWith([&](wxDialog& /*dialog*/) {
    paneWhilePrinting = PaneText(*window, 0);
    waitDialogShown = CurrentWaitDialog() != nullptr;
    busyWhilePrinting = wxIsBusy();
    return wxID_CANCEL;
  });
  window->PrintLogView();
  ASSERT_EQ(recorder.Dialogs().size(), 1u);
  EXPECT_EQ(paneWhilePrinting, "Printing...");
  EXPECT_TRUE(waitDialogShown);
  EXPECT_TRUE(busyWhilePrinting);
  EXPECT_EQ(CurrentWaitDialog(), nullptr);
  EXPECT_FALSE(wxIsBusy());
  EXPECT_EQ(PaneText(*window, 0), "Ready");
}

TEST_F(MainWindowFrameTest, OperationsWithoutALogViewDoNothing) {
  UseConfiguration("AdminShowLogFile=No\r\n");
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);
  window->OpenLogView();
  ASSERT_EQ(window->LogViewWindow(), nullptr);
  ModalDialogRecorder recorder;
  // A marker unlike any prompt: a print operation that ran would leave "Ready" in this pane.
  window->SetPaneText(0, "before");
  window->PrintLogView();
  window->FindInLogView();
  window->CopyLogSelection();
  window->PollLogView(1);
  EXPECT_TRUE(recorder.Dialogs().empty());
  EXPECT_EQ(PaneText(*window, 0), "before");
}

TEST_F(MainWindowFrameTest, StatusPromptsOfToolbarButtonsAndPanes) {
  CreatePanelAppContext();
  Cwm_MainWnd* window = NewShownWindow();
  ASSERT_NE(window, nullptr);

  struct Case {
    const char* label;
    uint32_t language;
    int32_t forceEnglish;
    int32_t prompt;
    const char* text; // UTF-8
  };

  // The prompt is a command id, and 0 asks for the idle text. Forced English outranks the chosen
  // language. The command without a prompt comes after one with a long text, so it shows that the
  // pane is emptied and does not keep the old text.
  const Case cases[] = {
      {"own command, English", kLanguageEnglish, 0, kCmdRefresh, "Refresh"},
      {"own command, German", kLanguageGerman, 0, kCmdRefresh, "Aktualisieren"},
      {"own command, Spanish", kLanguageSpanish, 0, 6039, "Opciones del antivirus"},
      {"German while English is forced", kLanguageGerman, 1, kCmdRefresh, "Refresh"},
      {"standard command: English in every language", kLanguageGerman, 0, wxID_COPY,
       "Copies the selection and puts it on the clipboard"},
      {"no prompt", kLanguageEnglish, 0, 6007, ""},
      {"idle", kLanguageGerman, 0, 0, "Bereit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    HarnessApp().ForceEnglish = c.forceEnglish;
    window->OnSetMessageString(c.prompt);
    EXPECT_EQ(PaneText(*window, 0), wxString::FromUTF8(c.text));
  }
  // The last case leaves German set, but the pointer steps below wait for the English "Refresh"
  // and "Ready".
  SetCurrentLanguage(kLanguageEnglish);

  window->SetPaneTextFromResource(1, 59142);
  EXPECT_EQ(PaneText(*window, 1), "Locked");
  window->SetPaneText(0, "Some text");
  EXPECT_EQ(PaneText(*window, 0), "Some text");

  // The real pointer over the Refresh button shows its prompt (no tool tip); leaving the bar
  // shows the idle text.
  CToolBarEx* bar = window->ToolBarControl();
  const int refresh = bar->IndexOf(kCmdRefresh);
  // Stops the test before a negative index could be used to ask for a button's rectangle.
  ASSERT_GE(refresh, 0);
  wxUIActionSimulator simulator;
  const wxRect button = bar->ButtonRect(refresh);
  // The simulator takes screen coordinates, so the point 5 pixels inside the button is converted
  // from the bar's own coordinates.
  ASSERT_TRUE(simulator.MouseMove(bar->ClientToScreen(button.GetPosition() + wxPoint(5, 5))));
  EXPECT_TRUE(
      PumpEventsUntil([&] { return PaneText(*window, 0) == "Refresh"; }, milliseconds(3000)));
  EXPECT_EQ(bar->GetToolTipText(), "");
  ASSERT_TRUE(simulator.MouseMove(window->ClientToScreen(wxPoint(300, 300))));
  EXPECT_TRUE(PumpEventsUntil([&] { return PaneText(*window, 0) == "Ready"; }, milliseconds(3000)));
}

TEST_F(MainWindowFrameTest, ScreenshotsWithToolbarStatusBarAndLogInEnglishAndGerman) {
  // The labels are UTF-8 bytes. The hex escape for the umlaut ends by itself before the "t", which
  // is no hex digit.
  const struct {
    uint32_t language;
    const char* name;
    const char* activity;
  } shots[] = {
      {kLanguageEnglish, "main-window-english.png", "Activity"},
      {kLanguageGerman, "main-window-german.png", "Aktivit\xC3\xA4t"},
  };

  UseConfiguration("");
  // Written once before the loop: both windows read the same log file, so the two pictures differ
  // only by language.
  WriteServerLog("", 300,
                 "0012: Message accepted from 127.0.0.1 for postmaster@example.org, number ");
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    SetCurrentLanguage(shot.language);
    // Forced English would override the German of the second pass; TearDown sets the flag again.
    HarnessApp().ForceEnglish = 0;
    Cwm_MainWnd* window = NewShownWindow();
    ASSERT_NE(window, nullptr);
    window->OpenLogView();
    window->PollLogView(1);
    ASSERT_NE(window->LogViewWindow(), nullptr);
    EXPECT_GT(window->LogViewWindow()->GetNumberRows(), 20);
    EXPECT_EQ(window->LogViewWindow()->GetColLabelValue(2), wxString::FromUTF8(shot.activity));
    window->OnSetMessageString(kCmdRefresh);
    // The data-lock pane shows its text once the data files have been locked.
    DataLockShown = 1;
    window->SetPaneTextFromResource(1, 59142);
    PumpEventsFor(milliseconds(400));
    EXPECT_FALSE(SaveScreen(shot.name).empty());
    window->Destroy();
    PumpEventsFor(milliseconds(50));
  }
}

} // namespace
} // namespace brask
