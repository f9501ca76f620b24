// The toolkit for the panel's GUI tests: started once per process from a fixture (never from
// main, so the test binaries list their tests without a display) on the X server named by
// DISPLAY, and cleaned up when the test program ends.
//
// Before the toolkit starts, the environment is made quiet and private: no accessibility bus
// (NO_AT_BRIDGE), settings in memory (GSETTINGS_BACKEND), X11 rather than Wayland (GDK_BACKEND),
// and XDG_CONFIG_HOME and HOME in a fresh folder, so the toolkit's own settings land there.
//
// The application object is an AdminAppBase whose start-up does nothing: tests create the main
// window, the context and dialogs themselves. GUI thread only (the test's main thread).
#pragma once

#include "panel/shell/admin_app.h"

#include <chrono>
#include <functional>
#include <string>

namespace brask {

// Starts the toolkit when it has not started yet. Returns false (with the reason in reasonOut)
// when there is no X server to talk to.
[[nodiscard]] bool StartGuiToolkit(std::string& reasonOut);

// The test program's application object (ForceEnglish 1, as the base sets it).
AdminAppBase& HarnessApp();

// Runs the toolkit's pending events and idle handlers until predicate is true or timeout passes.
// Returns the predicate's last value.
bool PumpEventsUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
// Runs pending events for the given time (lets the X server and the toolkit settle).
void PumpEventsFor(std::chrono::milliseconds duration);

// Destroys every top-level window and deletes them at once (a test leaves no window behind).
void DestroyAllTopLevelWindows();

} // namespace brask
