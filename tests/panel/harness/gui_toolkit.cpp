// Start and end of the toolkit in the GUI test programs.
#include "tests/panel/harness/gui_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace brask {
namespace {

// Starts wxWidgets once for the test program and then runs its events by hand, as no main loop is
// entered. StartGuiToolkit must succeed before the other functions are used, since they rely on
// gApp and wxTheApp. Events run in PumpEventsUntil; PumpEventsFor calls it with a condition that
// stays false until the time is up. After the last test, ToolkitEnvironment shuts the toolkit
// down.
class TestApp : public AdminAppBase {
public:
  bool OnInit() override { return true; }

  int OnExit() override { return 0; }

  // Tests create the main window themselves.
  wxFrame* NewMainFrame() override { return nullptr; }
};

// Ends the toolkit after the last test.
class ToolkitEnvironment : public ::testing::Environment {
public:
  void TearDown() override { wxEntryCleanup(); }
};

bool gStarted = false;
TestApp* gApp = nullptr;
std::filesystem::path gToolkitHome;

void SetEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1); // NOLINT(concurrency-mt-unsafe): the test's only thread
}

} // namespace

bool StartGuiToolkit(std::string& reasonOut) {
  if (gStarted) {
    return true;
  }
  const char* display = std::getenv("DISPLAY"); // NOLINT(concurrency-mt-unsafe)
  if (display == nullptr || display[0] == 0) {
    reasonOut = "no DISPLAY: run the GUI tests under xvfb-run";
    return false;
  }
  char pattern[] = "/tmp/brask-toolkit-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    reasonOut = "cannot create the toolkit's home folder";
    return false;
  }
  gToolkitHome = pattern;
  // Set before wxEntryStart because GTK reads the environment while it starts. The new home and
  // config folders keep the user's own settings from affecting the tests.
  SetEnv("NO_AT_BRIDGE", "1");
  SetEnv("GSETTINGS_BACKEND", "memory");
  SetEnv("GDK_BACKEND", "x11");
  SetEnv("XDG_CONFIG_HOME", (gToolkitHome / "config").string());
  SetEnv("HOME", gToolkitHome.string());

  gApp = new TestApp(); // owned by the toolkit from here on (deleted by wxEntryCleanup)
  wxApp::SetInstance(gApp);
  // Static, so the pointers stay valid if the toolkit keeps them after this function returns.
  static char name[] = "panel_gui_tests";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    reasonOut = "the toolkit did not start on DISPLAY " + std::string(display);
    return false;
  }
  ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment()); // owned by GoogleTest
  gStarted = true;
  return true;
}

AdminAppBase& HarnessApp() {
  return *gApp;
}

bool PumpEventsUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // The condition may have come true since the test at the top of the loop, so it gets a last
      // chance.
      return predicate();
    }
    // There is an active loop while a modal dialog is running, for example; without one, wxYield
    // below handles the waiting events.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr) {
      while (loop->Pending()) {
        loop->Dispatch();
      }
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PumpEventsFor(std::chrono::milliseconds duration) {
  (void)PumpEventsUntil([] { return false; }, duration);
}

void DestroyAllTopLevelWindows() {
  // The first entry is fetched afresh on each pass, because deleting a window can take its child
  // windows off the list as well.
  while (!wxTopLevelWindows.empty()) {
    wxWindow* window = wxTopLevelWindows.GetFirst()->GetData();
    window->Destroy();
    wxTheApp->ProcessIdle(); // deletes the windows whose destruction is pending
  }
}

} // namespace brask
