// Path look-ups through the platform layer; wildcard names through the folder listing.
#include "foundation/file_stamp.h"

#include "foundation/disk_file.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"

#include <cstring>
#include <vector>

namespace brask {
namespace {

// Looks a path up; a last component with '*' or '?' is matched against its folder's files.
bool FindFirst(const SharedString& path, PathInfo& infoOut) {
  if (path.IsEmpty()) {
    return false;
  }
  SharedString name = FileNameOfPath(path);
  // Only the last component is tested, so a '*' or '?' in a folder name is taken literally.
  if (std::strpbrk(name.CStr(), "*?") == nullptr) {
    return ReadPathInfo(path.CStr(), infoOut);
  }
  SharedString folder = SharedString::FromBytes(path.CStr(), path.Length() - name.Length());
  // "*.*" is the classic "every file", names without a dot included.
  SharedString pattern = std::strcmp(name.CStr(), "*.*") == 0 ? SharedString("*") : name;
  std::vector<SharedString> names;
  if (!ListMatchingFiles(folder, pattern, names)) {
    return false;
  }
  // A listed file may be gone by the time it is looked up, so a failed look-up moves on to the
  // next match instead of ending the search.
  for (const SharedString& match : names) {
    if (ReadPathInfo((folder + match).CStr(), infoOut)) {
      return true;
    }
  }
  return false;
}

} // namespace

FileStamp FileStamp::FromPathInfo(const PathInfo& info) {
  FileStamp stamp;
  stamp.lastWriteTime = info.lastWriteTime;
  stamp.size = info.size;
  stamp.device = info.device;
  stamp.fileNumber = info.fileNumber;
  stamp.changeTime = info.changeTime;
  return stamp;
}

bool GetFileStamp(const SharedString& path, FileStamp& stampOut) {
  PathInfo info;
  if (!FindFirst(path, info)) {
    return false;
  }
  // Written only on success: a failed look-up leaves the caller's stamp as it was, which Capture
  // relies on when it resets its stamp first.
  stampOut = FileStamp::FromPathInfo(info);
  return true;
}

bool FileExists(const SharedString& path) {
  PathInfo info;
  return FindFirst(path, info);
}

bool GetPathPermissions(const SharedString& path, uint32_t& permissionsOut) {
  PathInfo info;
  if (path.IsEmpty() || !ReadPathInfo(path.CStr(), info)) {
    return false;
  }
  permissionsOut = info.permissions;
  return true;
}

uint64_t FileSizeOfPath(const SharedString& path) {
  PathInfo info;
  return FindFirst(path, info) ? info.size : 0;
}

bool IsFileNewerThan(const SharedString& path, const SharedString& otherPath) {
  FileStamp other;
  // The other file is looked up first, so the result is true when both are missing.
  if (!GetFileStamp(otherPath, other)) {
    return true;
  }
  FileStamp mine;
  if (!GetFileStamp(path, mine)) {
    return false;
  }
  // Equal times count as not newer.
  return mine.lastWriteTime > other.lastWriteTime;
}

namespace {

// The file time as local date and time within the MS-DOS range.
bool LocalDosDateTime(FileTime time, CalendarDate& dateOut, TimeOfDay& timeOut) {
  CalendarDate utcDate;
  TimeOfDay utcTime;
  if (!DateTimeFromFileTime(utcDate, utcTime, time)) {
    return false;
  }
  ConvertUtcToLocal(utcDate, utcTime, dateOut, timeOut);
  // The year is tested after the conversion because the local date is what gets packed. 2107 is
  // 1980 + 127, the largest year offset that seven bits hold.
  return dateOut.year >= 1980 && dateOut.year <= 2107;
}

} // namespace

uint16_t FileTimeToDosDate(FileTime time) {
  CalendarDate date;
  TimeOfDay clock;
  if (!LocalDosDateTime(time, date, clock)) {
    return 0;
  }
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  return static_cast<uint16_t>(((date.year - 1980) << 9) | (date.month << 5) | date.day);
}

uint16_t FileTimeToDosTime(FileTime time) {
  CalendarDate date;
  TimeOfDay clock;
  if (!LocalDosDateTime(time, date, clock)) {
    return 0;
  }
  // Seconds are halved to fit five bits, so odd ones are lost: 13:45:31 gives 13 << 11 | 45 << 5 |
  // 15 = 0x6DAF. Midnight is 0 too, the same value as a failed conversion.
  return static_cast<uint16_t>((clock.hour << 11) | (clock.minute << 5) | (clock.second / 2));
}

bool WatchedFile::Capture(const SharedString& path) {
  if (path.IsBlank()) {
    return false;
  }
  path_ = path;
  // With the stamp zeroed, a file that is missing now and appears later differs from it, and
  // HasChanged can report it.
  stamp_ = FileStamp{};
  return GetFileStamp(path, stamp_);
}

bool WatchedFile::HasChanged() const {
  if (path_.IsBlank()) {
    return false;
  }
  FileStamp now;
  // A file that has vanished is not reported as changed, since there is no stamp to compare.
  if (!GetFileStamp(path_, now) || now == stamp_) {
    return false;
  }
  return IsFileUnlocked(path_);
}

} // namespace brask
