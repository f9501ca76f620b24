// Anonymous files in memory (memfd_create(2)): a file with no name in any folder, which the
// program opens through the path of its descriptor ("/proc/self/fd/N") like any other file while
// the owner keeps it open. Making one allocates no inode on a disk, unlike a temporary file.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

class MemoryFile {
public:
  MemoryFile() = default;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // Releases the file: its bytes are gone once no one else holds it open.
  ~MemoryFile();

  // Makes a new empty file (name: a label the system shows for the descriptor); a file held
  // before is released. False when the system gives none (the caller then uses a disk file).
  [[nodiscard]] bool Create(const char* name);
  // Releases the file; its path names nothing of this file afterwards.
  void Release();

  bool IsOpen() const { return handle_ >= 0; }

  // The path that opens the file while it is held (empty when none is held). It must not be
  // used after Release: the descriptor number may then name another file.
  const SharedString& Path() const { return path_; }

private:
  int handle_ = -1;
  SharedString path_;
};

} // namespace brask
