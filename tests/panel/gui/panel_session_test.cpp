// An administrator's session with the whole panel on a real X server: a program folder holding the
// server's log, the five data files with a few records and a configuration without the wizard;
// the program's idle passes start it up; the log view shows the log and follows it; every menu
// command that opens a dialog is chosen and its dialog closed again; a forwarding record is added
// through the list dialog; Alt+X ends the session, the window settings are stored and come back
// at the next start. The second test runs braskpanel itself as a process on the same display.
#include "config/app_context.h"
#include "foundation/daily_log_file.h"
#include "panel/frame/admin_startup.h"
#include "panel/frame/main_window.h"
#include "panel/grid/log_view.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/panel_app_context.h"
#include "panel/shell/prog_bar.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/config/stand_in_systemctl.h"
#include "tests/panel/gui/main_window_support.h"
#include "tests/panel/gui/record_test_support.h"
#include "tests/panel/harness/child_program.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The configuration of the sessions: no wizard, no version check (no server program beside the
// panel here), the add-on question answered earlier (so the Blocking and Spam groups open their
// sheets directly), the user list and the service dialog enabled.
constexpr const char* kSessionIni = "IniWizard=False\nAdminCheckExeVersion=False\n"
                                    "AdminBRFQueryStatus=0\n"
                                    "ExchInboundEMailAddress=True\nServiceControl=True\n";

// A menu command that opens a dialog, and the dialog's class (null: an Options group without a
// built page, for which no sheet opens).
struct DialogCommand {
  int command;
  const char* dialogClass;
};

// Every command of the main menu that opens a dialog or sheet.
std::vector<DialogCommand> DialogCommands() {
  std::vector<DialogCommand> commands = {
      {kCmdDomainList, "Cwm_DomainListDialogDlg"},
      {kCmdUserList, "Cwm_UserListDlg"},
      {kCmdService, "Cwm_SvcDlg"},
      {kCmdAliasList, "Cwm_AliasListDlg"},
      {kCmdBlockList, "Cwm_BlockListDlg"},
      {kCmdTransDomain, "Cwm_TransListDlg"},
      {kCmdTransMailbox, "Cwm_TransListDlg"},
      {kCmdTransDomainAddress, "Cwm_TransListDlg"},
      {kCmdStatList, "Cwm_StatListDlg"},
      {kCmdAdvancedConfiguration, "Cwm_ConfPropSheet"},
  };
  const int32_t groups[][2] = {
      {kCmdOptionsGeneral, kOptionsGeneral}, {kCmdOptionsBlocking, kOptionsBlocking},
      {kCmdOptionsSpam, kOptionsSpam},       {kCmdOptionsSession, kOptionsSession},
      {kCmdOptionsSystem, kOptionsSystem},   {kCmdOptionsVirus, kOptionsVirus},
      {kCmdOptionsTransit, kOptionsTransit}, {kCmdOptionsSmime, kOptionsSmime},
      {kCmdOptionsDkim, kOptionsDkim},       {kCmdOptionsExclude, kOptionsExclude},
  };
  for (const auto& group : groups) {
    bool built = false;
    for (const char* name : OptionsGroupPages(group[1])) {
      built = built || FindOptionsPage(name) != nullptr;
    }
    commands.push_back({group[0], built ? "Cwm_IniPropSheet" : nullptr});
  }
  return commands;
}

class PanelSessionTest : public RecordGuiTest {
protected:
  // The program folder as a fresh start finds it: the configuration, the server's log with its
  // lines and the data files with an alias, a blocking entry and a user.
  void PrepareProgramFolder(const std::vector<std::string>& logLines) {
    std::ofstream(Path("brask.ini"), std::ios::binary) << kSessionIni;
    WriteServerLog(logLines);
    WithDataFiles([](AdminData& data) {
      AddAlias(data, "info@example.com", "anna@example.org", false);
      AddBlock(data, 1, "spam.example", 0);
      AddUser(data, "anna@example.com", "Anna");
    });
    ReleaseAdminData();
  }

  // Lines through the server's log writer into the program folder's current log file.
  static void WriteServerLog(const std::vector<std::string>& lines) {
    DailyLogFile log;
    log.Configure(false, true, nullptr, "KQ", SharedString(), 0, kTextKindWindows,
                  kLogEncodingUtf8);
    for (const std::string& line : lines) {
      log.WriteLine(SharedString(line.c_str()), true);
    }
  }

  // Chooses command from the menu bar with the simulated keyboard, as a person would: F10 opens
  // the first menu, Right moves to the command's menu, Down walks its items until the status bar
  // shows the command's prompt, Enter chooses it. False (nothing chosen, the menu closed again)
  // when the command is not an item of a top-level menu or its item was not reached.
  static bool ChooseWithKeyboard(Cwm_MainWnd& window, int command) {
    wxMenuBar* bar = window.GetMenuBar();
    wxMenu* menu = nullptr;
    const wxMenuItem* item = bar != nullptr ? bar->FindItem(command, &menu) : nullptr;
    int menuIndex = -1;
    for (size_t i = 0; item != nullptr && i < bar->GetMenuCount(); ++i) {
      if (bar->GetMenu(i) == menu) {
        menuIndex = static_cast<int>(i);
      }
    }
    if (menuIndex < 0 || item->GetHelp().empty()) {
      return false;
    }
    ForeignWindow shown;
    if (!FindProcessWindow(getpid(), shown, "Brask Admin")) {
      return false;
    }
    FocusForeignWindow(shown);
    PumpEventsFor(milliseconds(150));
    window.StatusBarControl()->SetStatusText(wxString(), 0);
    bool reached = PressKey(WXK_F10);
    PumpEventsFor(milliseconds(200));
    for (int step = 0; reached && step < menuIndex; ++step) {
      reached = PressKey(WXK_RIGHT);
    }
    PumpEventsFor(milliseconds(200));
    bool highlighted = false;
    for (int step = 0; reached && step < 30 && !highlighted; ++step) {
      reached = PressKey(WXK_DOWN);
      highlighted = PumpEventsUntil(
          [&] { return window.StatusBarControl()->GetStatusText(0) == item->GetHelp(); },
          milliseconds(300));
    }
    if (!highlighted) {
      static_cast<void>(PressKey(WXK_ESCAPE));
      static_cast<void>(PressKey(WXK_ESCAPE));
      PumpEventsFor(milliseconds(200));
      return false;
    }
    return PressKey(WXK_RETURN);
  }

  static bool IsEnabled(Cwm_MainWnd& window, int command) {
    wxUpdateUIEvent update(command);
    window.ProcessWindowEvent(update);
    // A command without an enable rule stays enabled.
    return !update.GetSetEnabled() || update.GetEnabled();
  }
};

TEST_F(PanelSessionTest, AdministratorWorksThroughEveryDialogAndEndsWithAltX) {
  PrepareProgramFolder({"server started", "second line", "last line before the start"});
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  Cwm_MainWnd* window = StartProgramInProcess(kWindowWait);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(AdminData::Get(), nullptr);
  LogView& view = *window->LogViewWindow();
  EXPECT_TRUE(PumpEventsUntil([&] { return LogActivities(view).size() >= 3; }, kWindowWait));
  EXPECT_EQ(LogActivities(view), (std::vector<std::string>{"server started", "second line",
                                                           "last line before the start"}));
  WriteServerLog({"appended by the test"});
  EXPECT_TRUE(PumpEventsUntil(
      [&] {
        return !LogActivities(view).empty() && LogActivities(view).back() == "appended by the test";
      },
      kWindowWait));

  const std::vector<DialogCommand> commands = DialogCommands();
  const std::string iniBefore = Bytes("brask.ini");
  for (const DialogCommand& c : commands) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(IsEnabled(*window, c.command));
    if (c.dialogClass == nullptr) {
      RunMenuCommand(*window, c.command, {});
      EXPECT_EQ(classes_, std::vector<std::string>{});
      continue;
    }
    // Chosen with the keyboard through the menu bar where the item is on a menu of its own
    // (the translation submenu's items are sent as commands).
    wxWindow* parent = nullptr;
    bool closed = false;
    bool typed = false;
    RunScripted(
        [&] {
          typed = ChooseWithKeyboard(*window, c.command);
          if (!typed) {
            SendMenuCommand(*window, c.command);
          }
          PumpEventsUntil([&] { return closed; }, kWindowWait);
          return 0;
        },
        {[&](wxDialog& dialog) {
          parent = dialog.GetParent();
          dialog.EndModal(wxID_CANCEL);
          closed = true;
        }});
    const bool inSubmenu = c.command == kCmdTransDomain || c.command == kCmdTransMailbox ||
                           c.command == kCmdTransDomainAddress;
    EXPECT_EQ(typed, !inSubmenu);
    EXPECT_EQ(classes_, std::vector<std::string>{c.dialogClass});
    EXPECT_EQ(messages_, std::vector<std::string>{});
    EXPECT_EQ(parent, window);
    EXPECT_EQ(DataLockCount(), 0);
  }
  // Every dialog was cancelled: the configuration is as it was.
  EXPECT_EQ(Bytes("brask.ini"), iniBefore);

  // A forwarding record through the list dialog.
  RunMenuCommand(*window, kCmdAliasList,
                 {[&](wxDialog& dialog) {
                    EXPECT_TRUE(SendButton(&dialog, kCtlRecordNew));
                    EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
                  },
                  [](wxDialog& sheet) {
                    EXPECT_TRUE(SendText(&sheet, kCtlAliasFrom, "sales@example.com"));
                    EXPECT_TRUE(SendText(&sheet, kCtlAliasTo, "bob@example.org"));
                    EXPECT_TRUE(SendButton(&sheet, wxID_OK));
                  }});
  EXPECT_EQ(PythonRecordFields("alias", Path("DataAlia.DAT")),
            " |[info@example.com]|[anna@example.org]| \n"
            " |[sales@example.com]|[bob@example.org]| \n");

  // A placement of the administrator's own, then Alt+X.
  WindowPlacement placement = window->GetPlacement();
  placement.left = 60;
  placement.top = 40;
  placement.right = 860;
  placement.bottom = 640;
  window->SetPlacement(placement);
  PumpEventsFor(milliseconds(300));
  wxWeakRef<Cwm_MainWnd> alive(window);
  ForeignWindow shown;
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(getpid(), shown, "Brask Admin"); },
                              milliseconds(5000)));
  FocusForeignWindow(shown);
  PumpEventsFor(milliseconds(200));
  ASSERT_TRUE(PressKey('x', wxMOD_ALT));
  ASSERT_TRUE(PumpEventsUntil([&] { return !alive; }, milliseconds(5000)));
  EXPECT_EQ(AdminData::Get(), nullptr) << "closing releases the data object";
  EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosLeft, -1), 60);
  EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosTop, -1), 40);
  EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosRight, -1), 860);
  EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosBottom, -1), 640);

  // The next start comes back where the last one ended.
  DestroyAllTopLevelWindows();
  Cwm_MainWnd* next = StartProgramInProcess(kWindowWait);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(PumpEventsUntil([&] { return next->GetRect() == wxRect(60, 40, 800, 600); },
                              milliseconds(5000)))
      << next->GetRect().x << "," << next->GetRect().y << " " << next->GetRect().width << "x"
      << next->GetRect().height;
  systemctl.Stop();
}

TEST_F(PanelSessionTest, ProgramStartsOnItsFolderEndsWithAltXAndKeepsItsPlacement) {
  PrepareProgramFolder({"server started", "last line before the start"});
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndFlags, 0));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndTBVisible, 1));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndSBVisible, 1));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndShowCmd, kShowNormal));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndNPosLeft, 80));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndNPosTop, 50));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndNPosRight, 780));
  ASSERT_TRUE(WriteAdminSetting(kSettingMainWndNPosBottom, 550));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ChildProgram panel;
    ASSERT_TRUE(panel.Start(BRASKPANEL_PATH));
    ForeignWindow window;
    ASSERT_TRUE(
        PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), window); }, kWindowWait));
    EXPECT_EQ(window.title, "Brask Admin");
    // The stored placement is applied at the first show.
    const wxRect stored(80, 50, 700, 500);
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
          return FindProcessWindow(panel.Pid(), window) &&
                 wxRect(window.x, window.y, window.width, window.height) == stored;
        },
        milliseconds(10000)))
        << window.x << "," << window.y << " " << window.width << "x" << window.height;
    // The start-up has run once the program menu replaced the start menu; give it time to draw.
    PumpEventsFor(milliseconds(1500));
    if (run == 1) {
      EXPECT_FALSE(SaveScreenRect(wxRect(window.x, window.y, window.width, window.height),
                                  "panel-session-main-window.png")
                       .empty());
    }
    FocusForeignWindow(window);
    PumpEventsFor(milliseconds(200));
    ASSERT_TRUE(PressKey('x', wxMOD_ALT));
    int exitCode = -1;
    ASSERT_TRUE(panel.WaitForExit(kWindowWait, exitCode)) << "Alt+X did not end braskpanel";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosLeft, -1), 80);
    EXPECT_EQ(ReadAdminSetting(kSettingMainWndNPosRight, -1), 780);
  }
  // The program read the configuration and wrote nothing back.
  EXPECT_EQ(Bytes("brask.ini"), kSessionIni);
}

TEST_F(PanelSessionTest, FirstStartOnAnEmptyFolderOpensTheWizardOverTheMainWindow) {
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH));
  const std::string caption =
      WxFromAnsi(GetLocalizedTextIn(OptionsGroupCaption(kOptionsWizard), kLanguageEnglish))
          .utf8_string();
  ForeignWindow wizard;
  ASSERT_TRUE(
      PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), wizard, caption); }, kWindowWait))
      << "no window titled " << caption;
  ForeignWindow main;
  EXPECT_TRUE(FindProcessWindow(panel.Pid(), main, "Brask Admin"));
  PumpEventsFor(milliseconds(1000));
  EXPECT_FALSE(SaveScreen("panel-first-start-wizard.png").empty());
  // Nothing was written yet: the wizard writes when it is finished.
  EXPECT_FALSE(std::filesystem::exists(Path("brask.ini")));
  ASSERT_EQ(kill(panel.Pid(), SIGTERM), 0);
  int exitCode = -1;
  ASSERT_TRUE(panel.WaitForExit(kWindowWait, exitCode));
  EXPECT_EQ(exitCode, 128 + SIGTERM);
}

// The review set: the main window and every dialog and sheet its menu opens, in English and in
// German, as screenshots (the first page of a sheet).
TEST_F(PanelSessionTest, ScreenshotsOfEveryDialogInEnglishAndGerman) {
  PrepareProgramFolder({"server started", "last line before the start"});
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  for (const char* language : {"ENG", "DEU"}) {
    SCOPED_TRACE(language);
    std::ofstream(Path("brask.ini"), std::ios::binary)
        << kSessionIni << "Language=" << language << "\n";
    Cwm_MainWnd* window = StartProgramInProcess(kWindowWait);
    ASSERT_NE(window, nullptr);
    PumpEventsFor(milliseconds(500));
    const std::string suffix = std::string("-") + language + ".png";
    EXPECT_FALSE(SaveWindow(*window, "review-main-window" + suffix).empty());
    for (const DialogCommand& c : DialogCommands()) {
      if (c.dialogClass == nullptr) {
        continue;
      }
      SCOPED_TRACE(c.command);
      RunMenuCommand(*window, c.command, {[&](wxDialog& dialog) {
        PumpEventsFor(milliseconds(300));
        EXPECT_FALSE(
            SaveWindow(dialog, "review-" + std::to_string(c.command) + "-" + c.dialogClass + suffix)
                .empty());
        dialog.EndModal(wxID_CANCEL);
      }});
      EXPECT_EQ(classes_, std::vector<std::string>{c.dialogClass});
    }
    DestroyAllTopLevelWindows();
    ReleaseAdminData();
  }
  systemctl.Stop();
}

} // namespace
} // namespace brask
