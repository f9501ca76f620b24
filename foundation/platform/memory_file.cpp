// Anonymous files in memory on Linux.
#include "foundation/platform/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

namespace brask {

// Holds one memfd descriptor together with the path that opens it; handle_ is -1 and path_ empty
// whenever no file is held.
MemoryFile::~MemoryFile() {
  Release();
}

bool MemoryFile::Create(const char* name) {
  Release();
  handle_ = memfd_create(name, MFD_CLOEXEC);
  if (handle_ < 0) {
    return false;
  }
  // "self" is whichever process opens the path, so it leads to this file only within this process.
  path_ = SharedString("/proc/self/fd/");
  path_.AppendUInt64(static_cast<uint64_t>(handle_), 10);
  return true;
}

void MemoryFile::Release() {
  if (handle_ >= 0) {
    static_cast<void>(close(handle_));
    handle_ = -1;
  }
  path_.Clear();
}

} // namespace brask
