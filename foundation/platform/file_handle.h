// Open files on Linux as the disk file class needs them: opening with an access, sharing and
// creation rule, reading, writing, positioning, syncing, and the facts of a path (last-write time,
// size, folder or not, which file it is) and of an open file.
//
// Sharing between programs is emulated with flock(2) on the opened file, which both programs take:
// an opener that may write takes an exclusive lock without waiting, so two writers exclude each
// other and a writer that asked for no sharing fails while another writer (or a flock(1) holder)
// has the file; a read-only opener takes no lock, so readers may read a file that is being written
// (as Windows share-read allows) and a lock holder never waits for them. Only regular files are
// locked; devices such as /dev/null open unlocked. A lock is taken before a file is truncated, and
// after locking the path is checked to still name the locked file (it may have been renamed over
// or removed while we waited), retrying a few times.
//
// Paths are the program's narrow texts, handed to the system unchanged. Descriptors are opened
// close-on-exec. Every function may be called from any thread (on different descriptors).
#pragma once

#include "foundation/date_time.h"

#include <cstddef>
#include <cstdint>

namespace brask {

enum class FileAccess { kRead, kReadWrite };
enum class FileCreation {
  kOpenExisting, // fail when missing
  kCreateAlways, // create or truncate
  kOpenAlways,   // create when missing
  kCreateNew,    // fail when the name exists
};

// Opens path. permissions are the mode bits of a created file (the umask applies). Returns a
// descriptor, or -1 when the file cannot be opened, is a folder, or is held by another writer.
// Every failure here and below leaves its reason in errno (LastSystemError, system_error.h):
// EISDIR for a folder, EWOULDBLOCK for a file another writer holds.
int OpenFileHandle(const char* path, FileAccess access, FileCreation creation,
                   uint32_t permissions);
// Creates a new file with a unique name that starts with prefix (prefix + six characters), in the
// prefix's folder, with the given permissions exactly. Returns the descriptor (locked exclusively)
// and the name through pathOut (room for prefix length + 7 characters), or -1.
int CreateUniqueFile(const char* prefix, uint32_t permissions, char* pathOut, size_t pathSize);
// Closes a descriptor; the descriptor is released even when false is returned (write-back errors
// reported by the file system).
[[nodiscard]] bool CloseFileHandle(int fd);
// Reads up to n bytes, continuing after short reads until n bytes or the end. Returns the count,
// 0 at the end, -1 on failure.
int64_t ReadFileHandle(int fd, void* buffer, size_t n);
// Writes n bytes, continuing after short writes. Returns the count written before the first
// failure (n when all were written).
int64_t WriteFileHandle(int fd, const void* bytes, size_t n);
// Forces written data to the disk. Returns false on failure.
[[nodiscard]] bool SyncFileHandle(int fd);
// Moves the file position: origin 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position or -1.
int64_t SeekFileHandle(int fd, int64_t distance, int origin);
// The size of the open file. Returns false on failure.
[[nodiscard]] bool FileHandleSize(int fd, uint64_t& sizeOut);

// What stands under a name, the name itself looked at: a symbolic link is not followed.
enum class FileKind {
  kMissing,      // nothing
  kRegular,      // a regular file
  kSymbolicLink, // a symbolic link, whatever it points to
  kFolder,
  kFifo,
  kSocket,
  kDevice,  // a character or block device
  kUnknown, // the name could not be looked at (errorOut tells why)
};

// The kind of what path names, without following a symbolic link. errorOut is the system's
// error number when nothing could be looked at (kMissing for ENOENT, else kUnknown), else 0.
FileKind ReadFileKind(const char* path, int& errorOut);
// Opens path for reading only when the name itself is a regular file, as every reader of the
// spool must: a symbolic link is never followed, and a FIFO, device or socket is never opened in
// a way that could wait (the name is looked at first, and the open itself does not block and is
// checked again on the descriptor, so a file put in its place meanwhile is caught too). Returns
// the descriptor (its reads wait as usual), or -1 with kindOut telling what stands there and
// errorOut the system's error number (0 when the kind alone is the reason). Any thread.
int OpenRegularFileForReading(const char* path, FileKind& kindOut, int& errorOut);

// What a path names.
struct PathInfo {
  FileTime lastWriteTime = 0; // 100 ns units since 1601 (UTC)
  uint64_t size = 0;          // bytes; 0 for a folder
  bool isFolder = false;
  uint32_t permissions = 0; // the mode bits (rwx for owner, group, others)
  // Which file the path names: a file put in its place (a rename over it) has another number.
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  // The last change of the contents or the attributes (a write, a rename over the path, a change
  // of the mode bits or the times), in the units of lastWriteTime; no program can set it back.
  FileTime changeTime = 0;
};

// The facts of the path (symbolic links followed). Returns false when nothing is there.
[[nodiscard]] bool ReadPathInfo(const char* path, PathInfo& infoOut);
// Renames from over to, replacing to atomically. Returns false on failure.
[[nodiscard]] bool RenameReplacing(const char* from, const char* to);
// Forces the folder's entries (a rename into it) to the disk. Returns false on failure.
[[nodiscard]] bool SyncFolder(const char* folder);
// Starts writing the file's data to the disk without waiting for it (a hint: nothing is reported),
// so that the syncs of many files that follow (SyncClosedFile) wait for writes already under way
// instead of starting them one after the other.
void StartWriteBack(int fd);
// Forces the data of the regular file at path (no symbolic link followed), written and closed
// before, to the disk; its own data only, not that of other files on the same file system.
// Returns false on failure.
[[nodiscard]] bool SyncClosedFile(const char* path);

} // namespace brask
