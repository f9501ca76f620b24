// The install layout: `cmake --install` of this build into a fresh prefix puts both programs, the
// ready default "brask.ini" (mode 0600, kept on a second install, asking for the first-run wizard
// where the ready file says its set-up is finished) and the service's unit for the installed
// server into one program folder; the service dialog of a panel in that folder finds the server
// beside it. Then the installed braskpanel itself is started there, on this display, as a first
// start, which runs the wizard the installed copy asks for: its wizard is finished and the domain
// list closed with the keyboard, and the service dialog that follows, having found the server
// program, installs the service (systemd's part played by a stand-in): the unit it writes runs the
// server on that folder, the text of the unit file beside the server. The same first start of the
// build tree's braskpanel, on the program folder that BRASK_HOME names, installs a unit that runs
// the build's server on that folder. (The ready configuration itself opens on the main window:
// ready_folder_test.cpp.)
#include "config/platform/service_control.h"
#include "foundation/message_text.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/service_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/service_dialog.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/config/stand_in_systemctl.h"
#include "tests/panel/harness/child_program.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Generous bounds: an instrumented build copies and starts slowly on a busy machine.
constexpr milliseconds kInstallWait{180000};
constexpr milliseconds kWindowWait{60000};

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks for the first-run wizard again in the configuration at path (the ready file says that
// its set-up is finished): a line at its end, which counts over the one before.
void AskForTheWizard(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << "IniWizard=True\r\n";
}

class InstallLayoutTest : public PanelGuiTest {
protected:
  void TearDown() override {
    systemctl_.Stop();
    PanelGuiTest::TearDown();
  }

  // `cmake --install` of this build into the prefix; true when it ended with exit code 0.
  [[nodiscard]] bool Install() const {
    ChildProgram cmake;
    int exitCode = -1;
    return cmake.StartWithArguments(BRASK_CMAKE_COMMAND,
                                    {"--install", BRASK_BINARY_DIR, "--prefix", Prefix()}) &&
           cmake.WaitForExit(kInstallWait, exitCode) && exitCode == 0;
  }

  std::string Prefix() const { return (Folder() / "prefix").string(); }

  std::filesystem::path ProgramFolderOfInstall() const { return Folder() / "prefix" / "brask"; }

  // Waits for a window of the child with that title and saves it; false when none appeared.
  static bool WaitForWindow(const ChildProgram& child, const std::string& title,
                            ForeignWindow& windowOut) {
    return PumpEventsUntil([&] { return FindProcessWindow(child.Pid(), windowOut, title); },
                           kWindowWait);
  }

  // The first start of the panel started as child, on a folder without a finished set-up, up to
  // the service dialog's Install (its screenshot saved as shot): the wizard is finished with Enter
  // and the domain list closed with Esc (each dialog over the main window takes the keyboard focus
  // when it opens), then Alt+I presses Install in the service dialog, whose message box is closed
  // with Enter once the stand-in systemctl enabled the unit. The unit's text, or empty when none
  // was installed.
  std::string InstallThroughFirstStart(const ChildProgram& panel, const std::string& shot) const {
    const std::string wizard = EnglishText(OptionsGroupCaption(kOptionsWizard));
    ForeignWindow shown;
    EXPECT_TRUE(WaitForWindow(panel, wizard, shown)) << "no window titled " << wizard;
    PumpEventsFor(milliseconds(1000));
    EXPECT_TRUE(PressKeyUntilWindowGone(panel.Pid(), wizard, WXK_RETURN))
        << "the wizard stayed open";
    const std::string domains = EnglishText(kRowCaptionDomainList);
    EXPECT_TRUE(WaitForWindow(panel, domains, shown)) << "no window titled " << domains;
    PumpEventsFor(milliseconds(500));
    EXPECT_TRUE(PressKeyUntilWindowGone(panel.Pid(), domains, WXK_ESCAPE))
        << "the domain list stayed open";
    const std::string service = EnglishText(kRowCaptionService);
    if (!WaitForWindow(panel, service, shown)) {
      ADD_FAILURE() << "no window titled " << service;
      return {};
    }
    PumpEventsFor(milliseconds(1000));
    // Found the server: the state reads "not installed", with Install on, without asking
    // systemd (there is no unit yet).
    EXPECT_FALSE(SaveScreenRect(wxRect(shown.x, shown.y, shown.width, shown.height), shot).empty());
    const auto enabled = [this] { return systemctl_.CountCalls("enable\tBrask.service") == 1; };
    for (int press = 0; press < 10 && !enabled(); ++press) {
      FocusForeignWindow(shown);
      PumpEventsFor(milliseconds(200));
      EXPECT_TRUE(PressKey('i', wxMOD_ALT));
      (void)PumpEventsUntil(enabled, milliseconds(3000));
    }
    EXPECT_TRUE(enabled()) << "Install did not enable the unit";
    const std::string unit = Bytes(Folder() / "svc/units/Brask.service");
    // "Brask service installed!": the dialog then reads the state of the new unit.
    const auto asked = [this] {
      return systemctl_.CountCalls("show\t--property=LoadState\t--property=ActiveState\t"
                                   "--property=StatusText\tBrask.service") == 1;
    };
    for (int press = 0; press < 10 && enabled() && !asked(); ++press) {
      EXPECT_TRUE(PressKey(WXK_RETURN));
      (void)PumpEventsUntil(asked, milliseconds(3000));
    }
    EXPECT_TRUE(asked()) << "the dialog did not read the new unit's state";
    return unit;
  }

  StandInSystemctl systemctl_;
};

TEST_F(InstallLayoutTest, OneProgramFolderWhoseServiceDialogFindsTheServer) {
  ASSERT_TRUE(Install()) << "cmake --install " << BRASK_BINARY_DIR << " --prefix " << Prefix();
  const std::filesystem::path folder = ProgramFolderOfInstall();
  for (const char* program : {"braskgate", "braskpanel"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(::access((folder / program).c_str(), X_OK), 0);
  }
  // The ready file with the wizard asked for: the site's settings are still to be made.
  std::string defaults = Bytes(std::string(BRASK_SOURCE_DIR) + "/gateway/program/brask.ini");
  const std::string finished = "\nIniWizard=False\r\n";
  const size_t at = defaults.find(finished);
  ASSERT_NE(at, std::string::npos);
  defaults.replace(at, finished.size(), "\nIniWizard=True\r\n");
  EXPECT_EQ(Bytes(folder / "brask.ini"), defaults);

  struct stat info {};

  ASSERT_EQ(::stat((folder / "brask.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  const std::string server = (folder / "braskgate").string();
  EXPECT_EQ(Bytes(folder / "Brask.service"), ServiceUnitText(server, "Brask"));

  // A second install keeps the site's configuration.
  std::ofstream(folder / "brask.ini", std::ios::app) << "; changed by the site\n";
  ASSERT_TRUE(Install());
  EXPECT_EQ(Bytes(folder / "brask.ini"), defaults + "; changed by the site\n");
  std::filesystem::resize_file(folder / "brask.ini", defaults.size());

  // The dialog of a panel in that folder manages the server beside it.
  EXPECT_EQ(std::string(LocateServerProgram(SharedString((folder / "braskpanel").c_str())).CStr()),
            server);

  // The installed panel's first start, with systemd's part played by the stand-in. The panel
  // works on its own folder, the server's: the unit it installs is the one beside the server.
  systemctl_.Start(Folder() / "svc");
  unsetenv("BRASK_HOME"); // NOLINT(concurrency-mt-unsafe): the only thread
  ChildProgram panel;
  ASSERT_TRUE(panel.Start((folder / "braskpanel").string()));
  const std::string unit = InstallThroughFirstStart(panel, "install-service-dialog.png");
  EXPECT_EQ(unit, ServiceUnitText(server, "Brask"));
  EXPECT_EQ(unit, Bytes(folder / "Brask.service"));
  EXPECT_NE(unit.find("\nWorkingDirectory=" + folder.string() + "\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("BRASK_HOME"), std::string::npos) << unit;
  ASSERT_EQ(kill(panel.Pid(), SIGTERM), 0);
  int exitCode = -1;
  EXPECT_TRUE(panel.WaitForExit(kWindowWait, exitCode));
  // The finished wizard wrote the configuration in the program folder.
  EXPECT_NE(Bytes(folder / "brask.ini"), defaults);
}

// The README's way to try the panel: the build tree's braskpanel on a folder named by
// BRASK_HOME. Its service dialog installs the build's server, to run on that folder.
TEST_F(InstallLayoutTest, BuildTreePanelInstallsTheBuildsServerOnItsProgramFolder) {
  systemctl_.Start(Folder() / "svc");
  // The folder as scripts/run.sh leaves it, the ready default configuration, with the wizard
  // asked for.
  std::filesystem::copy_file(std::string(BRASK_SOURCE_DIR) + "/gateway/program/brask.ini",
                             ProgramFolder() / "brask.ini");
  AskForTheWizard(ProgramFolder() / "brask.ini");
  const std::string home = std::filesystem::canonical(ProgramFolder()).string();
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH)); // BRASK_HOME names ProgramFolder()
  const std::string unit = InstallThroughFirstStart(panel, "build-tree-service-dialog.png");
  EXPECT_EQ(unit, ServiceUnitText(BRASKGATE_PATH, "Brask", home + "/"));
  EXPECT_NE(unit.find("\nExecStart=\"" + std::string(BRASKGATE_PATH) + "\"\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nWorkingDirectory=" + home + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nEnvironment=\"BRASK_HOME=" + home + "\"\n"), std::string::npos) << unit;
  ASSERT_EQ(kill(panel.Pid(), SIGTERM), 0);
  int exitCode = -1;
  EXPECT_TRUE(panel.WaitForExit(kWindowWait, exitCode));
  // The finished wizard wrote the configuration in the folder BRASK_HOME names.
  EXPECT_NE(Bytes(ProgramFolder() / "brask.ini"),
            Bytes(std::string(BRASK_SOURCE_DIR) + "/gateway/program/brask.ini"));
}

} // namespace
} // namespace brask
