// braskpanel itself on a copy of the ready program folder (the default "brask.ini" that
// scripts/run.sh and the install put there, and the server's log): it opens on its main window,
// without the first-run wizard, and ends without having written "brask.ini"; with the wizard asked
// for again, the wizard's Cancel (and the dialogs that follow it, closed as well) leaves the file
// as it was too. The start-up counts as done once the live log view has opened the log, which
// the program does only after its start-up returned.
#include "foundation/message_text.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/resources/service_templates.h"
#include "panel/sheets/options_sheet.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/config/stand_in_systemctl.h"
#include "tests/panel/harness/child_program.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// Generous: an instrumented panel starts slowly on a busy machine.
constexpr milliseconds kReadyWait{60000};

// The live log's name in the program folder.
constexpr char kLiveLogName[] = "KQ.LOG";

std::string ReadyIniText() {
  std::ifstream in(std::string(BRASK_SOURCE_DIR) + "/gateway/program/brask.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tells when any process opens one file of a folder (inotify), from the watch's start on.
class FileOpenWatch {
public:
  FileOpenWatch(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0) << folder;
  }

  FileOpenWatch(const FileOpenWatch&) = delete;
  FileOpenWatch& operator=(const FileOpenWatch&) = delete;

  ~FileOpenWatch() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  // True once the file was opened (reads the events that came meanwhile).
  bool Opened() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n = 0; fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opened_ = opened_ || (event->len > 0 && name_ == event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opened_;
  }

private:
  std::string name_;
  int fd_ = -1;
  bool opened_ = false;
};

class ReadyFolderTest : public PanelGuiTest {
protected:
  void TearDown() override {
    systemctl_.Stop();
    PanelGuiTest::TearDown();
  }

  std::filesystem::path IniPath() const { return ProgramFolder() / "brask.ini"; }

  std::string IniBytes() const {
    std::ifstream in(IniPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The program folder as scripts/run.sh leaves it: "brask.ini" with text (mode 0600) and the
  // server's log with a line.
  void PrepareFolder(const std::string& ini) {
    std::ofstream(IniPath(), std::ios::binary) << ini;
    std::filesystem::permissions(IniPath(), std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
    std::ofstream(ProgramFolder() / kLiveLogName, std::ios::binary)
        << "26-12-17 10:00:00 server started\r\n";
    ASSERT_EQ(::stat(IniPath().c_str(), &before_), 0);
  }

  // "brask.ini" is the same file with the same bytes as PrepareFolder left it.
  void ExpectIniUntouched(const std::string& ini) const {
    EXPECT_EQ(IniBytes(), ini);

    struct stat now {};

    ASSERT_EQ(::stat(IniPath().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before_.st_ino) << "brask.ini was replaced";
    EXPECT_EQ(now.st_mtim.tv_sec, before_.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, before_.st_mtim.tv_nsec);
    EXPECT_EQ(now.st_mode & 0777, 0600U);
  }

  // Once the start-up is over: no wizard on the screen, then Alt+X on the main window ends the
  // program with exit code 0 (a modal dialog still open would keep it from ending).
  static void ExpectMainWindowThenEndWithAltX(ChildProgram& panel) {
    ForeignWindow main;
    ASSERT_TRUE(FindProcessWindow(panel.Pid(), main, "Brask Admin"));
    ForeignWindow wizard;
    EXPECT_FALSE(FindProcessWindow(panel.Pid(), wizard, WizardCaption()));
    int exitCode = -1;
    bool ended = false;
    for (int press = 0; press < 10 && !ended; ++press) {
      FocusForeignWindow(main);
      PumpEventsFor(milliseconds(200));
      ASSERT_TRUE(PressKey('x', wxMOD_ALT));
      ended = panel.WaitForExit(milliseconds(3000), exitCode);
    }
    ASSERT_TRUE(ended || panel.WaitForExit(kReadyWait, exitCode)) << "Alt+X did not end braskpanel";
    EXPECT_EQ(exitCode, 0);
  }

  static std::string WizardCaption() { return EnglishText(OptionsGroupCaption(kOptionsWizard)); }

  struct stat before_ {};

  StandInSystemctl systemctl_;
};

TEST_F(ReadyFolderTest, ReadyConfigurationOpensTheMainWindowAndIsNotRewritten) {
  const std::string ini = ReadyIniText();
  EXPECT_NE(ini.find("\nIniWizard=False\r\n"), std::string::npos) << "the set-up is not finished";
  ASSERT_NO_FATAL_FAILURE(PrepareFolder(ini));
  FileOpenWatch logOpened(ProgramFolder(), kLiveLogName);
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH)); // BRASK_HOME names ProgramFolder()
  ForeignWindow main;
  ASSERT_TRUE(PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), main, "Brask Admin"); },
                              kReadyWait))
      << "braskpanel showed no main window";
  ASSERT_TRUE(PumpEventsUntil([&] { return logOpened.Opened(); }, kReadyWait))
      << "the start-up never ended: the log view did not open the log";
  PumpEventsFor(milliseconds(500));
  EXPECT_FALSE(SaveScreenRect(wxRect(main.x, main.y, main.width, main.height),
                              "ready-folder-main-window.png")
                   .empty());
  ASSERT_NO_FATAL_FAILURE(ExpectMainWindowThenEndWithAltX(panel));
  ExpectIniUntouched(ini);
}

// A site that asks for the wizard again on the ready configuration (a line at its end: the last
// one counts) and cancels it: nothing is written, neither by the wizard nor by the start-up steps
// after it.
TEST_F(ReadyFolderTest, CancelledWizardLeavesTheFileAsItWas) {
  const std::string ini = ReadyIniText() + "IniWizard=True\r\n";
  ASSERT_NO_FATAL_FAILURE(PrepareFolder(ini));
  systemctl_.Start(Folder() / "svc");
  FileOpenWatch logOpened(ProgramFolder(), kLiveLogName);
  ChildProgram panel;
  ASSERT_TRUE(panel.Start(BRASKPANEL_PATH));
  ForeignWindow shown;
  const std::string wizard = WizardCaption();
  ASSERT_TRUE(
      PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), shown, wizard); }, kReadyWait))
      << "no window titled " << wizard;
  PumpEventsFor(milliseconds(500));
  EXPECT_TRUE(PressKeyUntilWindowGone(panel.Pid(), wizard, WXK_ESCAPE)) << "the wizard stayed open";
  // The dialogs that follow the wizard, closed without a change.
  for (const MessageRow* row : {&kRowCaptionDomainList, &kRowCaptionService}) {
    const std::string title = EnglishText(*row);
    ASSERT_TRUE(
        PumpEventsUntil([&] { return FindProcessWindow(panel.Pid(), shown, title); }, kReadyWait))
        << "no window titled " << title;
    PumpEventsFor(milliseconds(500));
    EXPECT_TRUE(PressKeyUntilWindowGone(panel.Pid(), title, WXK_ESCAPE)) << title << " stayed open";
  }
  ASSERT_TRUE(PumpEventsUntil([&] { return logOpened.Opened(); }, kReadyWait))
      << "the start-up never ended: the log view did not open the log";
  ASSERT_NO_FATAL_FAILURE(ExpectMainWindowThenEndWithAltX(panel));
  ExpectIniUntouched(ini);
}

} // namespace
} // namespace brask
