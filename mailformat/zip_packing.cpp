// Zip packing on minizip: one deflated (or stored) entry per file, dated in DOS form from the
// file's last-write time (APPNOTE 4.4.6), the data streamed in 65,536-byte blocks.
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/path_helpers.h"
#include "mailformat/archive_listing.h"

#include <minizip/zip.h>

#include <vector>

namespace brask {
namespace {

constexpr int32_t kZipPackBlockSize = 65536;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflate = 8;

// The DOS date (high half) and time (low half) of the file's last-write time; 0 when unknown.
uLong DosStampOfFile(const SharedString& path) {
  FileStamp stamp;
  if (!GetFileStamp(path, stamp)) {
    return 0;
  }
  FileTime time = 0;
  stamp.ToFileTime(time);
  return (static_cast<uLong>(FileTimeToDosDate(time)) << 16) | FileTimeToDosTime(time);
}

// Adds one entry: opened, the file copied into it, closed. False at the first failure.
bool AddZipEntry(zipFile archive, const SharedString& path, const SharedString& name,
                 int32_t level) {
  zip_fileinfo info{};
  info.dosDate = DosStampOfFile(path);
  DiskFile input(path);
  if (!input.Open(kFileModeRead)) {
    return false;
  }
  if (zipOpenNewFileInZip64(archive, name.Data(), &info, nullptr, 0, nullptr, 0, nullptr,
                            level == 0 ? kMethodStored : kMethodDeflate, level, 1) != ZIP_OK) {
    return false;
  }
  std::vector<char> block(kZipPackBlockSize);
  bool written = true;
  for (;;) {
    const int32_t n = input.ReadRaw(block.data(), kZipPackBlockSize);
    if (n <= 0) {
      break;
    }
    if (zipWriteInFileInZip(archive, block.data(), static_cast<unsigned>(n)) != ZIP_OK) {
      written = false;
      break;
    }
  }
  const bool closed = zipCloseFileInZip(archive) == ZIP_OK;
  return written && closed;
}

} // namespace

int32_t ZipFilesAs(const SharedString& zipPath, const StringArray& paths, const StringArray& names,
                   int32_t level) {
  zipFile archive = zipOpen64(zipPath.Data(), APPEND_STATUS_CREATE);
  if (archive == nullptr) {
    return 0;
  }
  bool added = true;
  for (uint32_t position = 1; position <= paths.Count(); ++position) {
    SharedString path;
    SharedString name;
    if (!paths.GetAt(position, path) || !names.GetAt(position, name) ||
        !AddZipEntry(archive, path, name, level)) {
      added = false;
      break;
    }
  }
  const bool closed = zipClose(archive, nullptr) == ZIP_OK;
  return added && closed ? 1 : 0;
}

int32_t ZipFiles(const SharedString& zipPath, const StringArray& paths, int32_t level) {
  StringArray names;
  for (uint32_t position = 1; position <= paths.Count(); ++position) {
    SharedString path;
    if (paths.GetAt(position, path)) {
      names.Append(FileNameOfPath(path));
    }
  }
  return ZipFilesAs(zipPath, paths, names, level);
}

} // namespace brask
