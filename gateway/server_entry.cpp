// Program entry, service name, install and remove switches, service main and control handler.
#include "gateway/server_entry.h"

#include "config/app_context.h"
#include "config/platform/service_control.h"
#include "config/platform/system_info.h"
#include "foundation/crash_point.h"
#include "foundation/date_time.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/fault_note.h"
#include "foundation/process_state.h"
#include "foundation/text_slice.h"
#include "gateway/platform/server_process.h"
#include "gateway/run_server.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace brask {
namespace {

constexpr int kRemoveWaitPolls = 600;
constexpr uint32_t kRemoveWaitMs = 1000;
constexpr uint32_t kWatchSliceMs = 100;

std::mutex gNameLock;
SharedString gServiceName;    // guarded by gNameLock
bool gServiceNameSet = false; // guarded by gNameLock
std::atomic<bool> gServiceMode{false};
std::atomic<bool> gPaused{false};
std::atomic<int32_t> gState{kServiceStopped};
std::atomic<bool> gStopReported{false};

std::string NameText() {
  return ServiceName().CStr();
}

void Print(const SharedString& text) {
  WriteConsoleLine(text);
}

// Sends a state report to systemd. True when it was delivered, or when there is no notification
// socket to deliver it to (the process was not started with one).
bool ReportState(int32_t state, const char* report) {
  gState.store(state);
  if (!HasEnvironmentValue("NOTIFY_SOCKET")) {
    return true;
  }
  return NotifyServiceManager(report);
}

void ReportOrComplain(int32_t state, const char* report) {
  if (!ReportState(state, report)) {
    ReportServiceError("SetServiceStatus failed!");
  }
}

// The status text matching the state after a pause, continue or interrogate request.
const char* StateReport(int32_t state) {
  return state == kServicePaused ? "STATUS=Paused" : "STATUS=Running";
}

} // namespace

SharedString ReadServiceName() {
  return ReadServiceNameFor(ExecutablePath(), kDefaultServiceName);
}

int32_t SendServiceControl(int32_t control) {
  return ControlServiceByName(NameText(), control);
}

int32_t DeleteServiceEntry() {
  return DeleteServiceByName(NameText());
}

SharedString ServiceName() {
  std::lock_guard<std::mutex> guard(gNameLock);
  return gServiceNameSet ? gServiceName : SharedString(kDefaultServiceName);
}

void SetServiceName(const SharedString& name) {
  std::lock_guard<std::mutex> guard(gNameLock);
  gServiceName = name;
  gServiceNameSet = true;
}

bool IsServiceMode() {
  return gServiceMode.load();
}

bool IsServicePaused() {
  return gPaused.load();
}

int32_t CurrentServiceState() {
  return gState.load();
}

void PrintBanner() {
  Print("");
  Print(kProductVersionText);
  Print(kBannerNotice);
  Print("");
}

void InstallService() {
  SharedString name = ServiceName();
  const SharedString program = ExecutablePath();
  ServiceInstallError ignored; // the message names no reason
  if (CreateServiceEntry(program.CStr(), name.CStr(), ResolveProgramFolder(program).CStr(),
                         ignored) != 0) {
    Print("Service " + name + " installed!");
  } else {
    Print("Error creating service " + name);
  }
}

void RemoveService() {
  SharedString name = ServiceName();
  int32_t state = 0;
  if (QueryServiceState(name.CStr(), state) == 0) {
    Print("Unable to query status of service " + name);
    return;
  }
  bool wait = false;
  switch (state) {
  case kServiceStartPending:
  case kServiceRunning:
  case kServiceContinuePending:
  case kServicePausePending:
  case kServicePaused:
    Print("Stopping service " + name + " ...");
    if (SendServiceControl(kServiceControlStop) == 0) {
      Print("Unable to control service " + name);
      return;
    }
    wait = true;
    break;
  case kServiceStopPending:
    Print("Service " + name + " is already stopping");
    wait = true;
    break;
  default:
    break;
  }
  for (int poll = 0; wait && poll < kRemoveWaitPolls; ++poll) {
    PauseTicks(kRemoveWaitMs);
    if (QueryServiceState(name.CStr(), state) == 0) {
      break;
    }
    if (state == kServiceStopPending) {
      Print("Waiting for service " + name + " to stop ...");
    } else if (state == kServiceStopped) {
      Print("Service " + name + " stopped");
      break;
    }
  }
  if (DeleteServiceEntry() != 0) {
    Print("Service " + name + " removed!");
  } else {
    Print("Failed deleting service " + name);
  }
}

int32_t IsStartedByServiceManager() {
  return IsServiceProcess(NameText()) ? 1 : 0;
}

void ReportServiceError(const SharedString& message) {
  WriteSystemLogError(NameText(), message.CStr());
  if (AppContextExists()) {
    GetAppContext()->Stop();
  }
}

void ServiceControlHandler(int32_t control) {
  int32_t state = gState.load();
  switch (control) {
  case kServiceControlStop:
    gStopReported.store(true);
    ReportOrComplain(kServiceStopPending, "STOPPING=1\nSTATUS=Stopping");
    if (AppContextExists()) {
      GetAppContext()->Stop();
    }
    return;
  case kServiceControlPause:
    if (state == kServiceRunning) {
      gPaused.store(true);
      state = kServicePaused;
    }
    break;
  case kServiceControlContinue:
    if (state == kServicePaused) {
      gPaused.store(false);
      state = kServiceRunning;
    }
    break;
  default:
    break;
  }
  ReportOrComplain(state, StateReport(state));
}

int ServiceMain() {
  InstallPauseContinueSignals();
  std::atomic<int> exitStatus{0};
  gStopReported.store(false);
  bool reported = ReportState(kServiceStartPending, "STATUS=Starting (1)") &&
                  ReportState(kServiceStartPending, "STATUS=Starting (2)");
  if (!reported) {
    ReportServiceError("SetServiceStatus failed!");
  } else {
    std::atomic<bool> ended{false};
    std::thread runThread([&ended, &exitStatus] {
      exitStatus.store(RunServer());
      ended.store(true);
    });
    if (ReportState(kServiceRunning, "READY=1\nSTATUS=Running")) {
      // The service manager's requests: pause and continue as signals turned into control
      // codes here; a stop (SIGTERM) clears the run flag itself and is reported once seen.
      while (!ended.load()) {
        PauseTicks(kWatchSliceMs);
        int32_t control = TakePendingPauseContinue();
        if (control != 0) {
          ServiceControlHandler(control);
        }
        if (!IsRunning() && !gStopReported.load()) {
          ServiceControlHandler(kServiceControlStop);
        }
      }
      if (!IsRunning() && !gStopReported.load()) {
        ServiceControlHandler(kServiceControlStop); // the stop was quicker than one watch slice
      }
    } else {
      ReportServiceError("SetServiceStatus failed!");
    }
    runThread.join();
  }
  gPaused.store(false);
  ReportOrComplain(kServiceStopped, "STOPPING=1\nSTATUS=Stopped");
  return exitStatus.load();
}

namespace {

// The test switch of the spool crash points (foundation/crash_point.h): "BRASK_CRASH_POINT"
// names the step at which the process kills itself ("BRASK_CRASH_TAG" limits it to one message),
// "BRASK_CRASH_TRACE" a file that lists every step reached, "BRASK_CRASH_SIGNAL" "SIGSEGV" or
// "SIGABRT" for a crash of the process's own there instead of SIGKILL. Unset (as in every normal
// run), the points stay off. Read once here, before any thread starts.
void ArmCrashPointsFromEnvironment() {
  const SharedString point = EnvironmentValue("BRASK_CRASH_POINT");
  const SharedString trace = EnvironmentValue("BRASK_CRASH_TRACE");
  if (point.IsEmpty() && trace.IsEmpty()) {
    return;
  }
  const SharedString signal = EnvironmentValue("BRASK_CRASH_SIGNAL");
  CrashKind kind = CrashKind::kKill;
  if (signal.Equals(SharedString("SIGSEGV"))) {
    kind = CrashKind::kSegmentationFault;
  } else if (signal.Equals(SharedString("SIGABRT"))) {
    kind = CrashKind::kAbort;
  }
  ArmCrashPoints(point, EnvironmentValue("BRASK_CRASH_TAG"), trace, kind);
}

} // namespace

int StartServer(int argc, char** argv) {
  KeepProgramArguments(argc, argv);
  // A crash of a processing thread counts against the message it held (the attempt files of
  // delivery/spool_hand_off.h); installed before any thread starts.
  static_cast<void>(InstallFaultNoteHandler());
  ArmCrashPointsFromEnvironment();
  SetServiceName(ReadServiceName());
  if (argc > 1) {
    SharedString option(argv[1]);
    TextSlice optionSlice(option);
    if (optionSlice.EqualsNoCase(SharedString("remove"))) {
      PrintBanner();
      RemoveService();
      return 0;
    }
    if (optionSlice.EqualsNoCase(SharedString("install"))) {
      PrintBanner();
      InstallService();
      return 0;
    }
  }
  if (IsStartedByServiceManager() != 0) {
    PrintBanner();
    Print("Starting " + ServiceName() + " as a service");
    gServiceMode.store(true);
    return ServiceMain();
  }
  return RunServer();
}

} // namespace brask
