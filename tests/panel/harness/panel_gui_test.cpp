// The GUI test fixture.
#include "tests/panel/harness/panel_gui_test.h"

#include "config/app_context.h"
#include "foundation/process_state.h"
#include "panel/frame/main_window.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/prog_bar.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/x11_windows.h"

namespace brask {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): the only thread
  return value != nullptr ? value : "";
}

void SetEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1); // NOLINT(concurrency-mt-unsafe): the only thread
}

void WriteStub(const std::filesystem::path& path, const std::string& script) {
  std::ofstream(path) << script;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace

void PanelGuiTest::SetUpTestSuite() {
  std::string reason;
  if (!StartGuiToolkit(reason)) {
    GTEST_FAIL() << reason;
  }
}

void PanelGuiTest::SetUp() {
  std::string reason;
  ASSERT_TRUE(StartGuiToolkit(reason)) << reason;
  char pattern[] = "/tmp/brask-panel-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  for (const char* sub : {"home", "config", "user", "bin"}) {
    std::filesystem::create_directories(folder_ / sub);
  }
  WriteStub(folder_ / "bin" / "xdg-open",
            "#!/bin/sh\necho \"$*\" >> '" + (folder_ / "xdg-open.log").string() + "'\n");
  // Every test starts with the pointer in the same place, whichever test ran before it on this
  // display: a pointer left over a menu or a window would pick items and move the focus.
  ParkPointer();
  const AdminAppBase& app = HarnessApp();
  savedFlags_ = {app.ForceEnglish,       app.ExchAddressListEnabled, app.AddOnMenuEnabled,
                 app.ServiceMenuEnabled, CurrentLanguage(),          LogViewClosed,
                 DataLockShown};
  savedPath_ = EnvOrEmpty("PATH");
  savedHome_ = EnvOrEmpty("HOME");
  savedConfigHome_ = EnvOrEmpty("XDG_CONFIG_HOME");
  SetEnv("BRASK_HOME", ProgramFolder().string());
  SetEnv("XDG_CONFIG_HOME", (folder_ / "config").string());
  SetEnv("HOME", (folder_ / "user").string());
  SetEnv("PATH", (folder_ / "bin").string() + ":" + savedPath_);
}

void PanelGuiTest::TearDown() {
  DestroyAllTopLevelWindows();
  DeleteAppContext();
  // A test sees the same program state whether it runs alone or after others in one process.
  AdminAppBase& app = HarnessApp();
  app.ForceEnglish = savedFlags_.forceEnglish;
  app.ExchAddressListEnabled = savedFlags_.exchAddressList;
  app.AddOnMenuEnabled = savedFlags_.addOnMenu;
  app.ServiceMenuEnabled = savedFlags_.serviceMenu;
  SetCurrentLanguage(savedFlags_.language);
  LogViewClosed = savedFlags_.logViewClosed;
  DataLockShown = savedFlags_.dataLockShown;
  SetEnv("PATH", savedPath_);
  SetEnv("HOME", savedHome_);
  SetEnv("XDG_CONFIG_HOME", savedConfigHome_);
  unsetenv("BRASK_HOME"); // NOLINT(concurrency-mt-unsafe): the only thread
  std::error_code ignored;
  std::filesystem::current_path("/", ignored); // the context entered the program folder
  std::filesystem::remove_all(folder_, ignored);
}

std::string PanelGuiTest::XdgOpenLog() const {
  std::ifstream in(folder_ / "xdg-open.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace brask
