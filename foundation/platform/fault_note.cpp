// The fault handler and the per-thread notes it writes.
#include "foundation/platform/fault_note.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brask {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// Room for the handler's own frame and for a sanitizer's handler that it passes the signal on to.
constexpr size_t kSignalStackBytes = 64 * 1024;

// A thread's note. Trivially constructible and in the initial-exec TLS model, so that the handler
// reads it without a call into the dynamic linker (which may allocate). `armed` is set last and
// cleared first, with signal fences, so that the handler never sees half a note.
struct Note {
  volatile sig_atomic_t armed;
  size_t folderLength; // the path up to its last '/'
  size_t textLength;
  char path[kFaultNotePathMax + 1];
  char text[kFaultNoteTextMax + 1];
};

__attribute__((tls_model("initial-exec"))) thread_local Note note;

// The actions the signals had before InstallFaultNoteHandler; written before any thread that sets
// a note starts, read by the handler.
struct sigaction previousActions[kFaultSignalCount];
std::atomic<bool> installed{false};
// Set by the first fault signal the handler sees: that one decides. A signal that follows from it
// (a sanitizer's handler that the first was passed on to calling abort()) writes nothing, also
// when the first came from another process.
std::atomic<bool> decided{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

// True when the process raised the signal itself: a fault the kernel reports (si_code > 0), or a
// signal sent by this process (abort, raise, pthread_kill). A signal another process sent is a
// kill, not a crash.
bool RaisedByThisProcess(const siginfo_t* info) {
  if (info == nullptr) {
    return false;
  }
  if (info->si_code > 0) {
    return true;
  }
  return (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE) &&
         info->si_pid == getpid();
}

// Only async-signal-safe calls: open, write, fsync, close. The process ends right after, so a
// failure has nowhere to go.
void WriteNote() {
  const int fd =
      open(note.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    return;
  }
  const ssize_t written = write(fd, note.text, note.textLength);
  (void)written;
  (void)fsync(fd);
  (void)close(fd);
  // The folder sync makes a new name durable; the path is cut at its last '/' for it (the
  // process ends, nothing reads the note again).
  note.path[note.folderLength == 0 ? 1 : note.folderLength] = '\0';
  const int folder = open(note.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)fsync(folder);
    (void)close(folder);
  }
}

void OnFaultSignal(int signalNumber, siginfo_t* info, void* /*context*/) {
  const int savedErrno = errno;
  const bool first = !decided.exchange(true);
  const bool write = first && note.armed != 0 && RaisedByThisProcess(info);
  note.armed = 0;
  if (write) {
    WriteNote();
  }
  // Back to the action the signal had before; one that ignores it would let a fault run on.
  for (size_t index = 0; index < kFaultSignalCount; ++index) {
    if (kFaultSignals[index] != signalNumber) {
      continue;
    }
    struct sigaction action = previousActions[index];
    if (action.sa_handler == SIG_IGN) {
      action.sa_handler = SIG_DFL;
    }
    (void)sigaction(signalNumber, &action, nullptr);
  }
  errno = savedErrno;
  // A fault the kernel reports comes again when the instruction runs again after the return; a
  // sent signal is sent once more and is delivered, with the action put back, when this handler
  // returns (it is blocked meanwhile).
  if (info == nullptr || info->si_code <= 0) {
    (void)raise(signalNumber);
  }
}

// An alternate signal stack for the thread that makes it, while the object lives, unless the
// thread has one already.
class FaultSignalStack {
public:
  FaultSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
      return; // the thread has one already
    }
    memory_ = std::malloc(kSignalStackBytes);
    if (memory_ == nullptr) {
      return;
    }
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = kSignalStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
      std::free(memory_);
      memory_ = nullptr;
    }
  }

  FaultSignalStack(const FaultSignalStack&) = delete;
  FaultSignalStack& operator=(const FaultSignalStack&) = delete;

  ~FaultSignalStack() {
    if (memory_ == nullptr) {
      return;
    }
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    (void)sigaltstack(&off, nullptr);
    std::free(memory_);
  }

private:
  void* memory_ = nullptr;
};

} // namespace

bool InstallFaultNoteHandler() {
  if (installed.exchange(true)) {
    return true;
  }
  bool all = true;
  for (size_t index = 0; index < kFaultSignalCount; ++index) {
    struct sigaction action {};

    action.sa_sigaction = OnFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    all = sigaction(kFaultSignals[index], &action, &previousActions[index]) == 0 && all;
  }
  return all;
}

bool SetFaultNote(const SharedString& path, const SharedString& text) {
  const size_t pathLength = static_cast<size_t>(path.Length());
  const size_t textLength = static_cast<size_t>(text.Length());
  const char* slash = std::strrchr(path.CStr(), '/');
  ClearFaultNote();
  if (pathLength > kFaultNotePathMax || textLength > kFaultNoteTextMax || slash == nullptr) {
    return false;
  }
  std::memcpy(note.path, path.CStr(), pathLength + 1);
  std::memcpy(note.text, text.CStr(), textLength + 1);
  note.folderLength = static_cast<size_t>(slash - path.CStr());
  note.textLength = textLength;
  std::atomic_signal_fence(std::memory_order_release);
  note.armed = 1;
  return true;
}

void ClearFaultNote() {
  note.armed = 0;
  std::atomic_signal_fence(std::memory_order_release);
}

void EnsureFaultSignalStack() {
  static thread_local const FaultSignalStack stack;
}

} // namespace brask
