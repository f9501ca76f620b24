// File identities over stat(2) and the real-time clock.
#include "config/platform/file_identity.h"

#include <sys/stat.h>

#include <ctime>

namespace brask {

namespace {

// Turns stat results and the real-time clock into nanosecond counts on one scale, so file times
// and the current time can be compared directly; 2 s and 5 ns become 2000000005.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool ReadFileIdentity(const char* path, FileIdentity& identityOut) {
  struct stat info {};

  // The path is tested before stat runs, and a failed lookup leaves identityOut as it was.
  if (path == nullptr || path[0] == '\0' || stat(path, &info) != 0) {
    return false;
  }
  identityOut.device = static_cast<uint64_t>(info.st_dev);
  identityOut.inode = static_cast<uint64_t>(info.st_ino);
  identityOut.size = static_cast<uint64_t>(info.st_size);
  identityOut.modifiedNs = Nanoseconds(info.st_mtim);
  identityOut.changedNs = Nanoseconds(info.st_ctim);
  return true;
}

int64_t FileClockNowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

} // namespace brask
