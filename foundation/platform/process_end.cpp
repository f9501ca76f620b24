// Ending the process without destructors (_exit), or by SIGKILL.
#include "foundation/platform/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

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

} // namespace brask
