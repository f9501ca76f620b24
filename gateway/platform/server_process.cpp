// Signals, systemd notifications, the console title and re-execution of the server.
#include "gateway/platform/server_process.h"

#include "config/platform/service_control.h"
#include "foundation/platform/process_end.h"
#include "foundation/platform/terminal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brask {
namespace {

// Signal handlers leave a control code in this one slot and TakePendingPauseContinue collects it
// later, so a pause or continue is acted on outside signal context. The saved arguments tie two
// other calls together: without an earlier KeepProgramArguments, ExecuteProgramAgain has nothing
// to execute and just ends the process.
std::atomic<int32_t> gPendingControl{0};
std::vector<std::string> gArguments;

extern "C" void OnPauseSignal(int /*signal*/) {
  gPendingControl.store(kServiceControlPause);
}

extern "C" void OnContinueSignal(int /*signal*/) {
  gPendingControl.store(kServiceControlContinue);
}

void InstallHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};

  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted resume after the handler instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  (void)::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void InstallPauseContinueSignals() {
  InstallHandler(SIGUSR1, OnPauseSignal);
  InstallHandler(SIGUSR2, OnContinueSignal);
}

int32_t TakePendingPauseContinue() {
  // Reading and clearing in one step keeps a signal that lands in between from being lost.
  return gPendingControl.exchange(0);
}

bool NotifyServiceManager(const std::string& state) {
  const char* socketPath = std::getenv("NOTIFY_SOCKET"); // NOLINT(concurrency-mt-unsafe)
  if (socketPath == nullptr || socketPath[0] == '\0') {
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(socketPath);
  // An equal length is refused too, which leaves room for the terminating zero.
  if (length >= sizeof(address.sun_path)) {
    return false;
  }
  std::memcpy(address.sun_path, socketPath, length);
  if (address.sun_path[0] == '@') {
    address.sun_path[0] = '\0'; // abstract socket name
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // Every byte within the length is part of an abstract name, so trailing zeros must not be
  // counted: "@abc" adds 4.
  socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), addressLength);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

void SetConsoleTitle(const std::string& title) {
  if (!StdoutIsTerminal()) {
    return;
  }
  std::string sequence = "\x1b]0;";
  for (char c : title) {
    // A BEL or ESC inside the title would end the sequence early. The cast keeps UTF-8 bytes from
    // 0x80 up from comparing as negative.
    sequence += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  }
  sequence += '\x07';
  (void)WriteToTerminal(sequence.data(), sequence.size());
}

void KeepProgramArguments(int argc, char** argv) {
  gArguments.assign(argv, argv + argc);
}

void ExecuteProgramAgain(int fallbackExitCode) {
  (void)std::fflush(nullptr);
  std::vector<char*> argv;
  argv.reserve(gArguments.size() + 1);
  for (std::string& argument : gArguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  if (!gArguments.empty()) {
    ::execv("/proc/self/exe", argv.data());
  }
  // Reached only when execv failed or no arguments were kept.
  EndProcessNow(fallbackExitCode);
}

} // namespace brask
