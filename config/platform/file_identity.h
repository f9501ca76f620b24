// The identity of a file's current contents as the file system records it: device, inode, size
// and the last modification and status-change times in nanoseconds. A writer that replaces the
// file (a new inode) or changes it in place (a new status-change time, which no program can set
// back) gives it another identity, so a reader that cached something drawn from the file can
// tell, with one lookup, whether it must read the file again.
#pragma once

#include <cstdint>

namespace brask {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0; // since 1970 (UTC)
  int64_t changedNs = 0;  // status change, since 1970 (UTC)

  bool operator==(const FileIdentity& other) const = default;
};

// Looks the path up (symbolic links followed). Returns false when nothing is there or the path
// is empty. Any thread.
[[nodiscard]] bool ReadFileIdentity(const char* path, FileIdentity& identityOut);

// The current time in nanoseconds since 1970 (UTC), on the clock of the file times above.
int64_t FileClockNowNs();

} // namespace brask
