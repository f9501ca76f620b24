// DurableFileWriter: the one way to replace a file's content so that a crash or a full disk never
// leaves a torn or empty file behind. The new content goes to a temporary file in the target's
// folder (a hidden name, ".<name>.XXXXXX", that no "*.ext" pattern matches); every write is
// checked; Commit writes out the buffer, syncs the file, closes it, renames it over the target and
// syncs the folder. Until Commit succeeds the target keeps its old content, and the temporary file
// is removed when the writer is destroyed. Spool message and control files, the data files, the
// configuration file, caches and tables are written this way.
//
// A target that is a symbolic link stays a link: the file at the end of its links is written
// (beside that file, renamed over it; a dangling link gets the file it names). A target that is
// no regular file (a FIFO, a device, a socket) is never replaced: Begin refuses it with
// kStatusNotRegularFile, except that a writer told WriteDevicesInPlace writes a character device
// such as /dev/null in place, as a log written there would be.
//
// Each step reaches a crash point of the tests (foundation/crash_point.h): "write" (the content
// is in the temporary file), "sync", "rename" and "folder-sync".
//
// One thread uses a writer at a time.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace brask {

class DurableFileWriter {
public:
  // permissions are the mode bits of a new file, whatever the umask: kDataFilePermissions (0640)
  // for the data files, caches and tables, kPrivateFilePermissions (0600) for "brask.ini", key
  // files and other private files. When the target exists, the new file keeps its mode but never
  // more than permissions (see KeptPermissions): a narrower mode the operator set stays, a wider
  // one is narrowed.
  explicit DurableFileWriter(const SharedString& targetPath,
                             uint32_t permissions = kDataFilePermissions);
  DurableFileWriter(const DurableFileWriter&) = delete;
  DurableFileWriter& operator=(const DurableFileWriter&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~DurableFileWriter();

  // For an output nobody reads back (a status dump, a log): a character device at the target is
  // opened and written in place instead of being refused. Call before Begin.
  void WriteDevicesInPlace() { devicesInPlace_ = true; }

  // Creates the temporary file and opens it with write buffering on. Returns true when it is open
  // (the device itself, for a device written in place); false with Error() set otherwise.
  [[nodiscard]] bool Begin();

  // The temporary file; write the new content through it (every result must be checked; a failed
  // write also makes Commit fail).
  DiskFile& File() { return file_; }

  // Puts the new content in place: flush, fsync, close, rename over the target, fsync the folder.
  // Returns true only when every step succeeded; after a failure before the rename the target is
  // unchanged.
  [[nodiscard]] bool Commit();
  // Commit without the folder sync: the new name is durable only once the folder is synced, which
  // a durable write of another file in the same folder does. For a file that is followed at once
  // by such a write and that counts only through it (a spool message file and its control file).
  [[nodiscard]] bool CommitLeavingFolderUnsynced();
  // Commit that never replaces: the new content takes the target's name only when nothing
  // exists under it (an atomic no-replace rename). Returns false, leaving whatever exists there
  // untouched and removing the temporary file, when the name is taken or a step fails. For a
  // writer that may create a file but must not overwrite one written meanwhile by another.
  [[nodiscard]] bool CommitIfAbsent();

  const SharedString& TargetPath() const { return targetPath_; }

  // Why the last Begin or Commit failed: kStatusNotRegularFile (a target that is not replaced),
  // kStatusSpoolCreateFile (no temporary file), kStatusSpoolWriteFile (a write, the sync or the
  // rename failed); 0 when nothing failed.
  int Error() const { return error_; }

  // The temporary file's path (empty before Begin).
  const SharedString& TempPath() const { return tempPath_; }

private:
  friend class DurableWriteBatch;

  // The batch's steps (DurableWriteBatch): the content written out, its write to the disk started
  // and the temporary file closed, not synced; then the closed temporary file synced; then the
  // rename over the target (no folder sync). Each returns false, the temporary file removed, when
  // it failed.
  bool CloseUnsynced();
  bool SyncClosed();
  bool RenameSynced();

  void Discard();
  // Syncs folder_ (the rename into it); false with Error() set when that fails.
  bool SyncWrittenFolder();
  // Flush, sync, close and rename (over an existing target only with replace); false (the
  // temporary file removed) when a step failed.
  bool PutInPlace(bool replace);

  SharedString targetPath_;
  SharedString writePath_; // the target at the end of its links: what the rename replaces
  SharedString tempPath_;
  SharedString folder_; // writePath_'s folder with its '/', or empty
  uint32_t permissions_;
  DiskFile file_;
  bool pending_ = false; // a temporary file exists that is not yet in place
  bool devicesInPlace_ = false;
  bool inPlace_ = false; // file_ is the device itself
  int error_ = 0;
};

// Several files replaced together with one folder sync instead of one per file: each new content
// goes into its temporary file, whose write to the disk is started but not waited for (Add);
// Commit syncs each temporary file (by then mostly written, so the syncs cost little more than
// one wait for the disk; each waits for its own file's data only, never for what other files or
// programs left unwritten on the file system), renames each over its target and syncs each folder
// once. Until Commit's renames every target keeps its old content; from then on each target holds
// its old or its new content, whole, never a torn one, and once Commit returned the new one. For
// many small files written together (the spool's control files). Targets that are no regular
// file are refused as by DurableFileWriter. The steps reach the crash points "write" (each
// content in its temporary file), "sync" (every temporary file synced), "rename" (each rename)
// and "folder-sync". One thread uses a batch.
class DurableWriteBatch {
public:
  explicit DurableWriteBatch(uint32_t permissions = kDataFilePermissions)
      : permissions_(permissions) {}

  DurableWriteBatch(const DurableWriteBatch&) = delete;
  DurableWriteBatch& operator=(const DurableWriteBatch&) = delete;
  // Removes the temporary files of a batch not committed.
  ~DurableWriteBatch() = default;

  // Writes n bytes into a temporary file beside path. Returns true when they are written (the
  // file is then part of the batch); false, nothing added, when the temporary file could not be
  // made or written (a full file system, a target that is no regular file).
  [[nodiscard]] bool Add(const SharedString& path, const void* bytes, int32_t n);

  // The files added so far.
  size_t Count() const { return writers_.size(); }

  // Syncs the files, renames them and syncs the folders. Returns, in the order of the Adds that
  // returned true, whether each target holds its new content durably now; the batch is empty
  // afterwards.
  std::vector<bool> Commit();

private:
  uint32_t permissions_;
  std::vector<std::unique_ptr<DurableFileWriter>> writers_;
};

// Replaces the file at path with n bytes through a DurableFileWriter. Returns true when the new
// content is on disk under that name (a target that is no regular file is refused).
// Without syncFolder the new name is left to the folder sync of a durable write that follows in
// the same folder (CommitLeavingFolderUnsynced).
[[nodiscard]] bool WriteFileDurably(const SharedString& path, const void* bytes, int32_t n,
                                    uint32_t permissions = kDataFilePermissions,
                                    bool syncFolder = true);

// The pattern (for ListMatchingFiles) of the names a DurableFileWriter gives its temporary file
// beside a target whose name matches targetPattern: "." + targetPattern + "." + six characters.
// Such a file never holds the only copy of anything: it takes the target's name by a rename
// only after its content is synced, and until then the target (or the source of a copy) keeps
// what it held. One that no writer holds open (IsFileUnlocked: a writer keeps it locked) was left
// by a process that ended in the middle of a write. Any thread.
SharedString DurableTempPattern(const char* targetPattern);

// What a file written in the place of the file at path gets: the mode bits (rwx for owner, group
// and others) of the file there (a symbolic link followed) that permissions allow too, so that
// replacing a file keeps a narrower mode but never gets more than a new file would (a data file
// an older build left world-writable becomes 0640 at most); permissions when nothing is there.
uint32_t KeptPermissions(const SharedString& path, uint32_t permissions);

// The end of a file written in place (no temporary file) whose name counts only through a later
// step: when written is true, the crash point "write", the content synced (not the file's
// metadata), the crash point "sync"; then the file is closed. Returns true when written and every
// step succeeded. Any thread.
[[nodiscard]] bool SyncDataAndClose(DiskFile& file, bool written);

// Writes n bytes as a new file at path, created new (it fails when anything stands there, a
// symbolic link included), syncs its content and closes it; without syncFolder the new name is
// left to a folder sync that follows in the same folder. No temporary file and no rename: only
// for a file that counts through a later step (a control file whose message file takes its name
// beside it afterwards), so that one cut short by a crash is taken for nothing and removed. The
// steps reach the crash points "write" and "sync" (and "folder-sync" with syncFolder). Returns
// true when the file is written and synced; on a failure the file is removed again. Any thread.
[[nodiscard]] bool WriteNewFileDurably(const SharedString& path, const void* bytes, int32_t n,
                                       uint32_t permissions = 0600, bool syncFolder = true);

} // namespace brask
