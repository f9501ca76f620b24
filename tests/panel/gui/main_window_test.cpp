// The main window and the program as a whole on a real X server: placement, title, start menu,
// icon, Alt+X, SIGTERM, and the screenshot of the bare window.
#include "panel/frame/main_window.h"
#include "panel/resources/command_ids.h"
#include "panel/shell/admin_app.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "tests/panel/gui/main_window_support.h"
#include "tests/panel/harness/child_program.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Generous bound: an instrumented build ends slowly on a busy machine.
constexpr milliseconds kExitWait{30000};

class MainWindowTest : public PanelGuiTest {};

TEST_F(MainWindowTest, BareWindowCoversTheDisplayLessItsMarginsWithTheStartMenu) {
  Cwm_MainWnd* window = NewMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(window->GetClassInfo()->GetClassName(), L"Cwm_MainWnd");
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window->GetTitle(), "Brask Admin");
  ASSERT_TRUE(
      PumpEventsUntil([&] { return window->GetRect() == WantedMainRect(); }, milliseconds(5000)))
      << "got " << window->GetRect().x << "," << window->GetRect().y << " "
      << window->GetRect().width << "x" << window->GetRect().height;
  EXPECT_TRUE(window->GetIcons().IsOk());

  wxMenuBar* menu = window->GetMenuBar();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetMenuCount(), 1u);
  EXPECT_EQ(menu->GetMenuLabel(0), "&File");
  ASSERT_EQ(menu->GetMenu(0)->GetMenuItemCount(), 1u);
  const wxMenuItem* exit = menu->GetMenu(0)->FindItemByPosition(0);
  EXPECT_EQ(exit->GetId(), kCmdAppExit);
  EXPECT_EQ(exit->GetItemLabelText(), "Exit");
  const std::unique_ptr<wxAcceleratorEntry> key(exit->GetAccel()); // a new copy
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetFlags(), wxACCEL_ALT);
  EXPECT_EQ(key->GetKeyCode(), 'X');
  EXPECT_EQ(exit->GetHelp(), "Quits the program");

  // What a person sees with the File menu open.
  wxUIActionSimulator simulator;
  ASSERT_TRUE(simulator.MouseMove(window->GetScreenPosition() + wxPoint(18, 10)));
  ASSERT_TRUE(simulator.MouseClick());
  PumpEventsFor(milliseconds(500));
  EXPECT_FALSE(SaveScreenRect(wxRect(window->GetScreenPosition(), wxSize(300, 120)),
                              "main-window-file-menu.png")
                   .empty());
  ASSERT_TRUE(PressKey(WXK_ESCAPE));
}

TEST_F(MainWindowTest, ExitClosesTheWindowFromTheMenuAndFromAltX) {
  struct Case {
    const char* label;
    bool typed; // Alt+X on the keyboard, else the menu command
  };

  const Case cases[] = {{"menu command", false}, {"Alt+X typed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    wxWeakRef<Cwm_MainWnd> window(NewMainWindow());
    ASSERT_TRUE(window);
    if (c.typed) {
      // Without a window manager the test gives the window the focus, as a click would.
      ForeignWindow shown;
      ASSERT_TRUE(
          PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown); }, milliseconds(5000)));
      FocusForeignWindow(shown);
      PumpEventsFor(milliseconds(200));
      ASSERT_TRUE(PressKey('x', wxMOD_ALT));
    } else {
      SendMenuCommand(*window, kCmdAppExit);
    }
    PumpEventsUntil([&] { return !window; }, milliseconds(5000));
    EXPECT_FALSE(window);
    DestroyAllTopLevelWindows();
  }
}

TEST_F(MainWindowTest, ProgramShowsItsWindowAndAltXEndsItWithExitCodeZero) {
  // A configured program: the first-run wizard would otherwise hold the window behind its sheet.
  std::ofstream(ProgramFolder() / "brask.ini") << "IniWizard=False\n";
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH));
  ForeignWindow window;
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), window); }, kWindowWait))
      << "braskpanel showed no window";
  EXPECT_EQ(window.title, "Brask Admin");
  EXPECT_EQ(wxRect(window.x, window.y, window.width, window.height), WantedMainRect())
      << "got " << window.x << "," << window.y << " " << window.width << "x" << window.height;
  // Drawn once its client area shows the window colour instead of the empty screen's black.
  const wxPoint middle(window.x + window.width / 2, window.y + window.height / 2);
  EXPECT_TRUE(
      PumpEventsUntil([&] { return ScreenPixel(middle.x, middle.y) != *wxBLACK; }, kWindowWait));
  PumpEventsFor(milliseconds(300)); // the menu bar draws last
  EXPECT_FALSE(SaveScreen("main-window-bare.png").empty());

  FocusForeignWindow(window);
  PumpEventsFor(milliseconds(200));
  ASSERT_TRUE(PressKey('x', wxMOD_ALT));
  int exitCode = -1;
  ASSERT_TRUE(panel.WaitForExit(kExitWait, exitCode)) << "Alt+X did not end braskpanel";
  EXPECT_EQ(exitCode, 0);
}

TEST_F(MainWindowTest, TerminateSignalEndsTheProgramAsItsDefaultActionDoes) {
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH));
  ForeignWindow window;
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), window); }, kWindowWait));
  ASSERT_EQ(kill(panel.Pid(), SIGTERM), 0);
  int exitCode = -1;
  ASSERT_TRUE(panel.WaitForExit(kExitWait, exitCode)) << "SIGTERM did not end braskpanel";
  EXPECT_EQ(exitCode, 128 + SIGTERM);
}

} // namespace
} // namespace brask
