// Ending the process without destructors (_exit), by SIGKILL, or by a crash of its own.
#include "foundation/platform/process_end.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace brask {

void EndProcessNow(int exitCode) {
  // A failing flush cannot be reported anywhere: the process ends either way.
  (void)fflush(stdout);
  (void)fflush(stderr);
  _exit(exitCode);
}

void KillProcessNow() {
  (void)kill(getpid(), SIGKILL);
  _exit(137); // not reached: SIGKILL cannot be caught
}

void CrashProcessNow(CrashKind kind) {
  if (kind == CrashKind::kAbort) {
    std::abort();
  }
  if (kind == CrashKind::kSegmentationFault) {
    // A write to a page that allows no access: a real fault, reported by the kernel as such.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
  }
  KillProcessNow();
}

} // namespace brask
