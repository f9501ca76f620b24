// The run routine of the server: a restart loop whose every pass builds the whole server afresh
// (application context, configuration, gateway object, log, threads), serves in the wait loop
// until a stop, a restart or a job is due, and tears everything down again. Pass exit codes:
// 1 stop, 250 restart, 249 run a job and restart.
#pragma once

#include <cstdint>

namespace brask {

class AppContext;
class GatewayServer;
class LockFile;

inline constexpr int kPassStop = 1;
inline constexpr int kPassRestart = 250;
inline constexpr int kPassRunJob = 249;
// The server lock file could not be taken (another instance holds it, or it cannot be created):
// the process ends instead of serving.
inline constexpr int kPassLockRefused = 2;

// Runs passes until one ends with code 1 or 2, then returns the process's exit status: 0 after a
// stop, kExitAnotherInstance (config/platform/service_control.h) when another instance holds the
// lock file, 1 when the lock file cannot be created. Main thread in console mode, the run thread
// in service mode.
int RunServer();

// Logs how many messages the processing workers checked in this pass and the thread CPU time
// that took, per direction; nothing when none was checked. Then, for each direction that checked
// messages (inbound first), a line that splits their time at the start of the hand-off to
// delivery: the checks before it, the hand-off and the removal of the received files after it.
void LogProcessingCpuTime(const GatewayServer& gateway);

// The thread part of the stop sequence: stops every thread of the gateway within waitSeconds
// (120 in the run routine). When threads are still running then, their numbers are logged and,
// because their objects may still be in use, the pass is not torn down: the due job runs (code
// 249), "Brask stopped" is logged, the server lock file is released, and the process ends with 1
// (codes 1 and 2) or executes the program afresh (249, 250). Returns only when every thread ended.
void StopPassThreads(GatewayServer& gateway, int exitCode, uint32_t dueJob, LockFile& serverLock,
                     uint32_t waitSeconds);

// One wait-loop pass: for "Interval" seconds (at least 1) reads console keys and signal files
// once a second. Returns 0 when the operator confirmed the stop with Esc, else 1.
int WaitAndPollSignals(GatewayServer& gateway, AppContext& app);
// Asks "Terminate Brask ? (Yes/No)" and waits up to 60 seconds (tick source) for J, O or Y
// (returns 1) or N; without a yes logs "Brask resumes" and returns 0.
int ConfirmTerminate(AppContext& app);
// 1 when "brask.ini", a file it included, "DataBloc.DAT", "DataUser.DAT" or "DataAlia.DAT" has
// changed since it was read and every one of these files can be opened now; else 0.
int HasConfigurationChanged(const GatewayServer& gateway);
// The 1-based position of the first job whose source file exists and whose target file is
// missing or has another stamp; 0 when none.
uint32_t FindDueJob();
// Runs entry n of "JobExe" (program folder + entry) with entry n of "JobExePara" as arguments,
// waiting up to "JobExeTimeout" milliseconds. Nothing for 0, a missing or a blank entry.
void RunJob(uint32_t n);

} // namespace brask
