// LockFile: an exclusive lock file in the program folder, by which a program marks that it is
// running ("ZAZADARA.DAD") or that it is working on the data files ("BRASKDTB.LCK").
//
// The lock is held while the file stays open: it is created (or emptied) without sharing, which on
// Linux is an exclusive flock(2) on the opened file, taken by both programs and by flock(1). A lock
// file left behind by a program that has ended is not locked and is simply taken over. Release
// deletes the file while it is still locked and only then closes it, and an opener re-checks after
// locking that the path still names the file it locked; so a program that opened the old file
// just before the delete never holds a lock on a file that is gone while another holds the new one.
//
// A LockFile has no lock of its own: one thread uses it at a time. Different LockFile objects on
// the same name exclude each other, in one process as across processes.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class LockFile {
public:
  // An empty name and a file without a path; the owner sets the name.
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Closes the file without deleting it (the lock ends with the process anyway).
  ~LockFile() = default;

  void SetName(const SharedString& name) { name_ = name; }

  const SharedString& Name() const { return name_; }

  // Takes the lock: when it is held already, returns true at once; else tries up to tries times,
  // back to back, to create the program folder's file of that name without sharing. Returns true
  // while the lock is held; false when every try failed (another program holds it, or the file
  // cannot be created) or tries is 0 or less.
  [[nodiscard]] bool Acquire(int32_t tries);
  // Deletes the lock file and closes it. Returns true when the lock was held and is now released,
  // false when it was not held.
  bool Release();

  bool IsHeld() const { return file_.IsOpen(); }

private:
  SharedString name_;
  DiskFile file_;
};

} // namespace brask
