// LockFile: exclusive lock files in the program folder.
#include "foundation/lock_file.h"

#include "foundation/path_helpers.h"
#include "foundation/process_state.h"

namespace brask {

bool LockFile::Acquire(int32_t tries) {
  if (file_.IsOpen()) {
    return true;
  }
  file_.SetPath(ConcatStrings(FolderPath(ProgramFolder()), name_));
  file_.SetCreatePermissions(kDataFilePermissions); // no other account may hold the lock
  for (int32_t i = 0; i < tries; ++i) {
    if (file_.Open(kFileModeCreateExclusive)) {
      return true;
    }
  }
  return false;
}

bool LockFile::Release() {
  if (!file_.IsOpen()) {
    return false;
  }
  // Deleted while still locked: a waiter that opened this file fails to lock it now, or locks it
  // after the close, sees that the path no longer names it and creates a new one.
  (void)DeleteFileAt(file_.Path());
  (void)file_.Close(); // nothing was written; the descriptor is released in any case
  return true;
}

} // namespace brask
