// What the running server asks of the operating system beyond the foundation: the pause and
// continue signals of the service layer (SIGUSR1, SIGUSR2; their handlers only set atomics),
// state reports to systemd over its notification socket, the console title, and executing the
// program afresh for a restart pass when threads of the old pass could not be stopped.
#pragma once

#include <cstdint>
#include <string>

namespace brask {

// Installs the SIGUSR1 (pause) and SIGUSR2 (continue) handlers. Once, before threads start.
void InstallPauseContinueSignals();
// The control code (config/platform/service_control.h) of a pause or continue signal that arrived
// since the last call, 0 when none; when both arrived, the later one. Any thread.
int32_t TakePendingPauseContinue();

// Sends one state report ("READY=1", "STATUS=...", "STOPPING=1", lines joined by '\n') to the
// service manager's notification socket (NOTIFY_SOCKET, see sd_notify(3)). Returns true when it
// was sent; false without such a socket or when the send failed. Any thread.
bool NotifyServiceManager(const std::string& state);

// Sets the terminal's title when standard output is a terminal (an xterm title sequence).
void SetConsoleTitle(const std::string& title);

// Keeps the program's arguments for ExecuteProgramAgain. Called by the entry before threads run.
void KeepProgramArguments(int argc, char** argv);
// Replaces the process by a fresh run of the same program with the same arguments (used instead
// of a new pass when threads of the old pass are still running). Standard streams are flushed
// first. When the program cannot be executed, the process ends with fallbackExitCode.
[[noreturn]] void ExecuteProgramAgain(int fallbackExitCode);

} // namespace brask
