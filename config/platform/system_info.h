// What the application context asks of the operating system: the running program's path, the
// environment, the current folder, the system's name and release, and the
// stop signals (SIGINT, SIGHUP, SIGTERM), whose handlers only set atomics.
//
// All functions may be called from any thread unless noted.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
SharedString ExecutablePath();

// The value of an environment variable; empty when it is unset. Reads the environment, which
// nothing in this program changes after start-up.
SharedString EnvironmentValue(const char* name);

// True when the variable is set (also when it is set to an empty text).
bool HasEnvironmentValue(const char* name);

// Makes the folder the process's current folder. Returns true on success. Not thread-safe
// against relative path use by other threads: called once at start-up.
[[nodiscard]] bool ChangeCurrentFolder(const SharedString& folder);

// The operating system's name and release ("Linux 6.1.0-18-amd64"); "Linux" when uname fails.
SharedString OperatingSystemName();

// The kinds of stop request a signal stands for.
enum class StopSignal {
  Interrupt, // SIGINT (Ctrl+C on the terminal)
  HangUp,    // SIGHUP (terminal closed, session ended)
  Terminate, // SIGTERM (service stop, system shutdown)
};

// Installs handlers for SIGINT, SIGHUP and SIGTERM that call onSignal with the kind. onSignal
// runs in signal context: it may only read and write lock-free atomics. Passing null restores
// the default actions. Returns true when every handler was installed. Not thread-safe: called
// by the application context's construction and destruction.
[[nodiscard]] bool InstallStopSignalHandlers(void (*onSignal)(StopSignal));

} // namespace brask
