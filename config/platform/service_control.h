// The service layer over systemd: a unit file per service and `systemctl`, for the server's
// install and remove switches and for the administration program, which controls the same
// service. The unit marks the process it starts (environment variable kServiceMarkerVariable set
// to the service name), so the started program knows that the service manager started it.
//
// `systemctl` is looked up on PATH and run from an argument vector through the child-process
// layer (config/platform/child_process.h), never through a shell. Where it is missing or systemd
// is not running, the calls fail as the service manager's would: they return 0.
//
// States and control codes keep the service manager's numbers, so callers can show and compare
// them unchanged. All functions may be called from any thread; they run `systemctl` for up to
// 90 seconds.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>
#include <string>

namespace brask {

// Service states.
inline constexpr int32_t kServiceStopped = 1;
inline constexpr int32_t kServiceStartPending = 2;
inline constexpr int32_t kServiceStopPending = 3;
inline constexpr int32_t kServiceRunning = 4;
inline constexpr int32_t kServiceContinuePending = 5;
inline constexpr int32_t kServicePausePending = 6;
inline constexpr int32_t kServicePaused = 7;

// Control codes.
inline constexpr int32_t kServiceControlStop = 1;
inline constexpr int32_t kServiceControlPause = 2;
inline constexpr int32_t kServiceControlContinue = 3;
inline constexpr int32_t kServiceControlInterrogate = 4;

// The variable that the unit sets to the service name in the started process.
inline constexpr const char* kServiceMarkerVariable = "BRASK_SERVICE";

// The status text a running server reports while it is paused (the query reads it back).
inline constexpr const char* kPausedStatusText = "Paused";
// The status texts of a server on its way into and out of the pause, read back as pause pending
// and continue pending.
inline constexpr const char* kPausingStatusText = "Pausing";
inline constexpr const char* kContinuingStatusText = "Continuing";

// A service name usable as a unit name: 1 to 256 characters, each a letter, digit, ':', '_', '.'
// or '-', not starting with '.' or '-' (systemctl would read a leading '-' as an option). Every
// operation below fails for any other name without turning it into a path or a systemctl
// argument.
bool IsValidServiceName(const std::string& name);

// The systemctl program to run: path empty (the start value) looks "systemctl" up on PATH; any
// other path is run as it is (tests point it at a stand-in). Any thread.
void SetSystemctlProgram(const std::string& path);

// The service name from the file beside a program: the program path with its extension replaced
// by ".svc" (appended when the name has none). The file's bytes from '!' to 'y' (codes 33 to
// 121), in order, form the name; a file that is missing, empty or longer than 256 bytes, or that
// keeps nothing, gives the fallback. At most 257 bytes are read. Thread-safe.
SharedString ReadServiceNameFor(const SharedString& programPath, const SharedString& fallback);
// The same rule for a file's bytes.
SharedString ServiceNameFromBytes(const std::string& bytes, const SharedString& fallback);

// The folder of the unit files, ending in '/': the variable BRASK_UNIT_DIR when set (tests),
// else "/etc/systemd/system/".
std::string ServiceUnitFolder();
// The unit file of a service: the folder followed by name + ".service".
std::string ServiceUnitPath(const std::string& name);
// The unit text for a service that starts programPath: started at system start
// (multi-user.target), in its own process, with the marker variable, notifying its state, stopped
// by SIGTERM with a stop time-out of 900 seconds. The program restarts itself for a changed
// configuration; systemd starts it again only after it failed (a crash or a non-zero exit status)
// kServiceRestartDelaySeconds later, at most kServiceStartLimitBurst times within
// kServiceStartLimitSeconds, and never after kExitAnotherInstance, which another start would
// only repeat.
// The server runs on programFolder (its working directory): empty, or the folder of programPath,
// is the program's own folder; any other folder is also named to it in BRASK_HOME, so that it
// works on the folder the administration program edits wherever the program lies.
std::string ServiceUnitText(const std::string& programPath, const std::string& name,
                            const std::string& programFolder = std::string());
// True when systemd reads path in a unit as it is written: absolute, UTF-8 (systemd ignores a
// setting that is not), without control characters or "." and ".." parts, and not ending in a
// blank or '\' (a unit's value loses blanks at its end; a '\' there joins the next line).
bool IsUsableUnitPath(const std::string& path);

// The exit status of a server that finds its lock file held by another running instance
// (EX_TEMPFAIL of sysexits.h: the other instance has to end first).
inline constexpr int kExitAnotherInstance = 75;
// systemd's restart of a failed service: the delay, and the most starts within the interval.
inline constexpr int kServiceRestartDelaySeconds = 5;
inline constexpr int kServiceStartLimitSeconds = 300;
inline constexpr int kServiceStartLimitBurst = 5;

// The folder whose presence tells that systemd runs this machine, as sd_booted(3) tests it: the
// variable BRASK_SYSTEMD_RUN_DIR when set (tests), else "/run/systemd/system".
std::string SystemdRuntimeFolder();

// Why an install failed.
enum class ServiceInstallFailure : uint8_t {
  None,
  InvalidName,    // the name is no usable unit name (IsValidServiceName)
  UnusablePath,   // the program or its folder cannot stand in a unit (IsUsableUnitPath; detail:
                  // the path, each byte outside UTF-8 or a control character shown as '?')
  NoSystemctl,    // there is no systemctl to run
  UnitExists,     // a unit file of that name exists already (detail: its path)
  UnitNotWritten, // the unit file could not be written (detail: its path and the system's error)
  NotBooted,      // systemd is not running on this machine (detail: what systemctl wrote)
  SystemdRefused, // systemctl refused to reload or enable (detail: what systemctl wrote)
};

struct ServiceInstallError {
  ServiceInstallFailure failure = ServiceInstallFailure::None;
  // A path or the text systemctl wrote (at most kMaxServiceErrorDetail bytes, its end cut off);
  // may be empty.
  std::string detail;
};

inline constexpr size_t kMaxServiceErrorDetail = 400;

// Writes the unit of ServiceUnitText (mode 0644; an existing unit makes this fail), reloads
// systemd and enables the unit. Returns 1 when the service was created; 0 otherwise, with the
// unit file removed again and errorOut telling why.
[[nodiscard]] int32_t CreateServiceEntry(const std::string& programPath, const std::string& name,
                                         const std::string& programFolder,
                                         ServiceInstallError& errorOut);
// The same on the program's own folder, with and without the reason.
[[nodiscard]] int32_t CreateServiceEntry(const std::string& programPath, const std::string& name,
                                         ServiceInstallError& errorOut);
[[nodiscard]] int32_t CreateServiceEntry(const std::string& programPath, const std::string& name);
// Reads the unit's state: activating 2, deactivating 3, active or reloading 4 (7, 6 or 5 while
// the program's status text is kPausedStatusText, kPausingStatusText or kContinuingStatusText),
// anything else (inactive, failed) 1. Returns 1 with stateOut set, 0
// when the unit does not exist or systemctl fails.
[[nodiscard]] int32_t QueryServiceState(const std::string& name, int32_t& stateOut);
// Stop: `systemctl stop --no-block`; pause and continue: SIGUSR1 and SIGUSR2 to the main
// process; interrogate: a state query. Returns 1 when the request was accepted, 0 otherwise
// (no unit, an unknown code, systemctl failed).
[[nodiscard]] int32_t ControlServiceByName(const std::string& name, int32_t control);
// Disables the unit, deletes its file and reloads systemd. Returns 1 when the unit file was
// deleted and systemd reloaded, 0 when there was no unit or a step failed.
[[nodiscard]] int32_t DeleteServiceByName(const std::string& name);
// Asks systemd to start the unit without waiting for it (`systemctl start --no-block`): the
// state then reads start pending until the program reports ready. Returns 1 when the start was
// accepted, 0 when there is no unit or systemctl refused it.
[[nodiscard]] int32_t StartServiceByName(const std::string& name);

// True when the marker variable holds name and the unit file exists: the service manager started
// this process as that service.
bool IsServiceProcess(const std::string& name);

// Writes one error entry to the system log (facility daemon) with the service name as ident: the
// name, " error: ", the calling thread's last system error number, " - " and the message (UTF-8).
void WriteSystemLogError(const std::string& name, const std::string& message);

} // namespace brask
