// Tick count, process and thread ids and kernel random bytes on Linux.
#include "foundation/platform/process_info.h"

#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace brask {

// Asks the kernel for clocks, ids and random bytes, and tunes the C library's heap through mallopt
// and malloc_trim. The heap settings act on the whole process, the other calls only on their
// results.
uint32_t TickCount() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    return 0;
  }
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits. Unsigned subtraction still measures across one wrap: from 4294967290 to
  // 5 gives 11 ms.
  return static_cast<uint32_t>(ms);
}

uint64_t ThreadCpuMicroseconds() {
  timespec used{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) {
    return 0;
  }
  return static_cast<uint64_t>(used.tv_sec) * 1000000u +
         static_cast<uint64_t>(used.tv_nsec) / 1000u;
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(getpid());
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(gettid());
}

bool FillSecureRandom(void* bytes, size_t n) {
  auto* out = static_cast<unsigned char*>(bytes);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from where it stopped.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SetHeapTopPad(size_t padBytes) {
  // mallopt takes an int, so padBytes must fit one; it returns 1 on success.
  return mallopt(M_TOP_PAD, static_cast<int>(padBytes)) == 1;
}

bool SetHeapMapThreshold(size_t bytes) {
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)) == 1;
}

void ReturnFreeHeapMemory() {
  static_cast<void>(malloc_trim(0)); // 0: nothing to give back
}

} // namespace brask
