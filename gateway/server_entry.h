// The entry of braskgate: the service name, the install and remove switches, the choice between
// console mode and service mode, and the service main with its control handler. Under systemd the
// service manager's requests arrive as signals: SIGTERM (stop) clears the run flag through the
// application context's handler, SIGUSR1 and SIGUSR2 (pause and continue) are turned into
// control codes by ServiceMain's watch loop. Pausing never suspends a thread: it sets a flag that
// the run routine's wait loop honours, and the paused state is reported as the service's status
// text so the administration program can show it.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The product version text: banner, console title, start and stop lines.
inline constexpr const char* kProductVersionText = "Brask v3.49";
// The service name when no service-name file gives one.
inline constexpr const char* kDefaultServiceName = "Brask";
// The notice line printed below the version text.
inline constexpr const char* kBannerNotice = "SMTP mail gateway - stop with Esc, Ctrl+C or SIGTERM";

// The program entry: reads the service name, handles "install" and "remove" (first argument,
// case ignored; further arguments are not looked at), else runs the server in service mode (when
// IsStartedByServiceManager) or console mode. Returns the process's exit status, which the
// caller ends the process with: the run routine's (RunServer, gateway/run_server.h: not 0 when
// the server lock file could not be taken), else 0. Main thread, once.
int StartServer(int argc, char** argv);

// The service name from the file beside the program (ReadServiceNameFor of the service layer,
// config/platform/service_control.h, with the default name as fallback). Thread-safe.
SharedString ReadServiceName();
// The service layer's stop, pause, continue or interrogate request and its delete, for the
// service of the process-wide service name. 1 when accepted, else 0.
int32_t SendServiceControl(int32_t control);
int32_t DeleteServiceEntry();

// The process-wide service name (set by StartServer; the default name before).
SharedString ServiceName();
void SetServiceName(const SharedString& name);
// True when the entry handed over to the service main.
bool IsServiceMode();

// The two switch actions; they print their result on standard output. The installed service
// runs on this program's program folder (BRASK_HOME when set).
void InstallService();
void RemoveService();

// 1 when the service manager started this process as the service of the service name.
int32_t IsStartedByServiceManager();

// Runs the server on a run thread and reports the service states until it has ended. Returns the
// run routine's exit status (0 when the states could not be reported).
int ServiceMain();
// Acts on a control code (config/platform/service_control.h): stop, pause, continue, others
// report the current state. Called from ServiceMain's thread.
void ServiceControlHandler(int32_t control);
// Writes the message to the system log under the service name and clears the run flag of an
// existing application context.
void ReportServiceError(const SharedString& message);

// True while the service is paused: the run routine's wait loop then polls nothing. Any thread.
bool IsServicePaused();
// The current service state (config/platform/service_control.h numbers). Any thread.
int32_t CurrentServiceState();

// Prints the banner: an empty line, the version text, the notice line, an empty line.
void PrintBanner();

} // namespace brask
