// File identities and file facts: FileStamp (last-write time and size, and which file in which
// version), WatchedFile (a path with the stamp it had when it was captured), by which one program
// notices that the other changed a file and finished writing it, and the helpers that look a path
// up (existence, size, stamp, newer-than, MS-DOS date and time words of a file time).
//
// A path may end in a wildcard pattern ('*', '?'); the helpers then use the first matching file,
// as a directory search would. All functions may be called from any thread.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

struct PathInfo;

struct FileStamp {
  uint64_t lastWriteTime = 0; // file time: 100 ns units since 1601 (UTC)
  uint64_t size = 0;          // bytes
  // Which file it is (a file renamed over the path is another one) and the file time of its last
  // change of contents or attributes, which every write moves and no program can set back.
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  FileTime changeTime = 0;

  // The stamp of a looked-up path.
  static FileStamp FromPathInfo(const PathInfo& info);

  // The last-write time as a file time.
  void ToFileTime(FileTime& timeOut) const { timeOut = lastWriteTime; }

  // Same last-write time and size: how a watcher tells that a file was written, and a copy that
  // it is as new as its source (so another file may be equal). A change of the attributes alone
  // (mode bits, a backup's archive mark) is no change here.
  bool operator==(const FileStamp& other) const {
    return lastWriteTime == other.lastWriteTime && size == other.size;
  }

  // The same file in the same version: equal as above, and neither replaced (same device and file
  // number) nor changed since (same change time). A change made within one tick of the file
  // system's clock after the stamp was taken may still leave this true; a reader that keeps
  // something drawn from the file relies on it only when changeTime lay at least a few seconds
  // before the moment it read the file (ReadSystemFileTime of foundation/platform/system_time.h).
  bool IsSameVersionAs(const FileStamp& other) const {
    return *this == other && device == other.device && fileNumber == other.fileNumber &&
           changeTime == other.changeTime;
  }
};

// Looks the path (or the first file matching its pattern) up. Returns true and the stamp when
// something was found; false for an empty path or when nothing matches.
[[nodiscard]] bool GetFileStamp(const SharedString& path, FileStamp& stampOut);
// True when anything is found for the path: a file, a folder, or a file matching a pattern.
bool FileExists(const SharedString& path);
// The mode bits (rwx for owner, group and others) of what the path names (links followed, no
// pattern). Returns false when nothing is there.
[[nodiscard]] bool GetPathPermissions(const SharedString& path, uint32_t& permissionsOut);
// The size of what GetFileStamp finds; 0 when nothing.
uint64_t FileSizeOfPath(const SharedString& path);
// True when the other file does not exist (or cannot be looked up); false when this one cannot;
// else whether this file's last-write time is later than the other's.
bool IsFileNewerThan(const SharedString& path, const SharedString& otherPath);

// The file time converted to local time, as the 16-bit MS-DOS date ((year - 1980) << 9 | month <<
// 5 | day) or time (hour << 11 | minute << 5 | second / 2) of zip entries; 0 when the time cannot
// be converted or lies outside 1980..2107.
uint16_t FileTimeToDosDate(FileTime time);
uint16_t FileTimeToDosTime(FileTime time);

class WatchedFile {
public:
  // A blank path changes nothing and returns false; else stores the path and its current stamp
  // and returns whether the stamp could be read.
  [[nodiscard]] bool Capture(const SharedString& path);

  void Assign(const WatchedFile& other) { *this = other; }

  // True when the path is not blank, its current stamp can be read and differs from the captured
  // one (another last-write time or size, FileStamp ==), and no other program holds it for
  // writing (the writer has finished). Never updates the
  // captured stamp, so it stays true until the owner captures again.
  bool HasChanged() const;

  const SharedString& Path() const { return path_; }

  const FileStamp& Stamp() const { return stamp_; }

private:
  SharedString path_;
  FileStamp stamp_;
};

} // namespace brask
