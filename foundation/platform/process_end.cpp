// Ending the process without destructors (_exit).
#include "foundation/platform/process_end.h"

#include <unistd.h>

#include <cstdio>

namespace brask {

void EndProcessNow(int exitCode) {
  // A failing flush cannot be reported anywhere: the process ends either way.
  (void)fflush(stdout);
  (void)fflush(stderr);
  _exit(exitCode);
}

} // namespace brask
