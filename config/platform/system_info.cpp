// Program path, environment, current folder, system name and stop signals on Linux.
#include "config/platform/system_info.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace brask {
namespace {

// The handler's target; a plain atomic pointer, readable in signal context.
std::atomic<void (*)(StopSignal)> gOnStopSignal{nullptr};

extern "C" void HandleStopSignal(int signalNumber) {
  // The handler can interrupt code between a failed call and its reading of errno, so the value is
  // saved here and put back before returning.
  const int savedErrno = errno;
  void (*onSignal)(StopSignal) = gOnStopSignal.load();
  if (onSignal != nullptr) {
    switch (signalNumber) {
    case SIGINT:
      onSignal(StopSignal::Interrupt);
      break;
    case SIGHUP:
      onSignal(StopSignal::HangUp);
      break;
    default:
      onSignal(StopSignal::Terminate);
      break;
    }
  }
  errno = savedErrno;
}

} // namespace

SharedString ExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return SharedString();
  }
  // readlink writes no terminating zero, so its byte count has to give the length of the text.
  return SharedString::FromBytes(buffer, static_cast<int32_t>(n));
}

SharedString EnvironmentValue(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): never changed
  return SharedString(value != nullptr ? value : "");
}

bool HasEnvironmentValue(const char* name) {
  return std::getenv(name) != nullptr; // NOLINT(concurrency-mt-unsafe): never changed
}

bool ChangeCurrentFolder(const SharedString& folder) {
  return !folder.IsEmpty() && chdir(folder.CStr()) == 0;
}

SharedString OperatingSystemName() {
  struct utsname name {};

  if (uname(&name) != 0) {
    return SharedString("Linux");
  }
  SharedString text(name.sysname);
  text += ' ';
  text += name.release;
  return text;
}

bool InstallStopSignalHandlers(void (*onSignal)(StopSignal)) {
  // The target is stored before the handlers go in, so a signal arriving right after the first
  // sigaction already finds it. With null, earlier handlers stay in place for a moment, and the
  // null check in HandleStopSignal covers a signal in that gap.
  gOnStopSignal.store(onSignal);

  // Zeroed, so sa_flags lacks SA_RESTART: a blocking call that a stop signal interrupts can fail
  // with EINTR instead of resuming.
  struct sigaction action {};

  sigemptyset(&action.sa_mask);
  action.sa_handler = onSignal != nullptr ? HandleStopSignal : SIG_DFL;
  bool ok = true;
  for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
    // sigaction stands left of && so that the remaining signals are still tried after one has
    // failed.
    ok = sigaction(signalNumber, &action, nullptr) == 0 && ok;
  }
  return ok;
}

} // namespace brask
