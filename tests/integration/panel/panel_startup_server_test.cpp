// The panel's start-up beside the running server in the same program folder: the version check
// reads the real server program (same version: no box), the live log view opened by the first
// idle pass follows the server's own log without any input, and the statistics list's
// "Stat.sig" is answered with the server's dump; while the user list holds the data lock the
// server's import waits (the view shows its complaint meanwhile) and afterwards takes the record
// the panel wrote.
#include "config/data_files.h"
#include "panel/frame/main_window.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/grid/text_table_grid.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/record_templates.h"
#include "panel/shell/admin_data.h"

#include <wx/frame.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gateway/loopback_server_settings.h"
#include "tests/integration/panel/panel_server_fixture.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/modal_recorder.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

class PanelStartupServerTest : public PanelServerTest {};

bool AnyRowHolds(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(PanelStartupServerTest, StartUpBesideTheServerFollowsItsLogAndItsStatistics) {
  // The server program beside the panel, as installed: the version check reads it.
  std::filesystem::create_symlink(BRASK_GATE_PROGRAM, ProgramFolder() / "braskgate");
  StartServer("IniWizard=False\r\nAdminCheckExeVersion=True\r\n");
  ASSERT_TRUE(WaitForServerStart()) << ServerLog();
  ReleaseAdminData(); // the fixture's; the start-up makes the program's own

  Cwm_MainWnd* window = nullptr;
  {
    ModalDialogRecorder startRecorder;
    window = StartProgramInProcess(kServerWait);
    EXPECT_TRUE(startRecorder.Dialogs().empty()) << "same version: no box";
  }
  ASSERT_NE(window, nullptr);
  ASSERT_NE(AdminData::Get(), nullptr);
  LogView& view = *window->LogViewWindow();
  EXPECT_EQ(std::string(view.LogFilePath().CStr()), Path("KQ.LOG"));
  EXPECT_TRUE(WaitFor([&] { return AnyRowHolds(LogActivities(view), "Program directory is: "); }))
      << ServerLog();

  // The statistics list: its "Stat.sig" is taken and the server's dump fills the list. The
  // server logs the request meanwhile, and the view shows that line without any input.
  const size_t rowsBefore = LogActivities(view).size();
  std::vector<std::vector<std::string>> dump;
  RunMenuCommand(*window, kCmdStatList, {[&](wxDialog& dialog) {
    auto* list = dynamic_cast<Cwm_StatListDlg*>(&dialog);
    ASSERT_NE(list, nullptr);
    dump = GridCells(list->Grid());
    EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
  }});
  EXPECT_TRUE(messages_.empty());
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(dump[0][0], "Version");
  EXPECT_FALSE(Exists("Stat.sig")) << "the server took the request";
  EXPECT_TRUE(WaitFor([&] { return LogActivities(view).size() > rowsBefore; })) << ServerLog();
  const std::string lastLogged = LogActivities(view).back();
  EXPECT_NE(ServerLog().find(lastLogged), std::string::npos) << lastLogged;
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(PanelStartupServerTest, UserListHoldsTheServersImportUntilItClosesThenTheRecordIsTaken) {
  std::filesystem::create_symlink(BRASK_GATE_PROGRAM, ProgramFolder() / "braskgate");
  const std::string settings = "IniWizard=False\r\nExchInboundEMailAddress=True\r\n";
  std::ofstream(ProgramFolder() / "brask.ini", std::ios::binary)
      << kLoopbackServerSettings << settings;
  ReleaseAdminData();
  Cwm_MainWnd* window = StartProgramInProcess(kServerWait);
  ASSERT_NE(window, nullptr);
  LogView& view = *window->LogViewWindow();

  // The user list holds the data lock while it is open: a new record through it, then the
  // server starts and finds the files locked on every pass.
  RunMenuCommand(*window, kCmdUserList,
                 {[&](wxDialog& dialog) {
                    EXPECT_TRUE(SendButton(&dialog, kCtlRecordNew));
                    StartServer(settings);
                    EXPECT_TRUE(WaitForLog("Unable to lock the data files!", 2)) << ServerLog();
                    EXPECT_TRUE(WaitFor([&] {
                      return AnyRowHolds(LogActivities(view), "Unable to lock the data files!");
                    })) << "the view follows the server's log while the list is open";
                    EXPECT_FALSE(Exists("DataUser-B.dat")) << "nothing read under the lock";
                    EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
                  },
                  [](wxDialog& sheet) {
                    EXPECT_TRUE(SendText(&sheet, kCtlUserName, "Carol"));
                    EXPECT_TRUE(SendText(&sheet, kCtlUserAddress, "carol@example.com"));
                    EXPECT_TRUE(SendButton(&sheet, wxID_OK));
                  }});
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(DataLockCount(), 0);
  EXPECT_TRUE(WaitFor([&] {
    return LocalAddressCount(Path("DataUser-B.dat"), "carol@example.com") != 0;
  })) << ServerLog();
  EXPECT_EQ(StopServer(), 0);
}

} // namespace
} // namespace brask
