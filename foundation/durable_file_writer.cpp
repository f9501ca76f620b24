// Temporary file, checked writes, fsync, rename, folder fsync.
#include "foundation/durable_file_writer.h"

#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"

namespace brask {

DurableFileWriter::DurableFileWriter(const SharedString& targetPath, uint32_t permissions)
    : targetPath_(targetPath), permissions_(permissions) {
}

DurableFileWriter::~DurableFileWriter() {
  Discard();
}

void DurableFileWriter::Discard() {
  if (!pending_) {
    return;
  }
  if (file_.IsOpen()) {
    (void)file_.Close();
  }
  (void)UnlinkFile(tempPath_);
  pending_ = false;
}

bool DurableFileWriter::Begin() {
  Discard();
  SharedString name = FileNameOfPath(targetPath_);
  if (name.IsEmpty()) {
    return false; // no name, or a path too long
  }
  folder_ = SharedString::FromBytes(targetPath_.CStr(), targetPath_.Length() - name.Length());
  SharedString prefix = folder_ + "." + name + ".";
  SharedString temp;
  temp.Reserve(prefix.Length() + 7);
  // A file that exists keeps its stricter mode: replacing a private file must not widen it.
  uint32_t permissions = permissions_;
  PathInfo existing;
  if (ReadPathInfo(targetPath_.CStr(), existing) && !existing.isFolder) {
    permissions &= existing.permissions;
  }
  int fd = CreateUniqueFile(prefix.CStr(), permissions, temp.GetBuffer(),
                            static_cast<size_t>(temp.Capacity()));
  if (fd < 0) {
    return false;
  }
  temp.SetLength(prefix.Length() + 6);
  tempPath_ = temp;
  file_.AdoptHandle(fd, tempPath_);
  file_.EnableWriteBuffer();
  pending_ = true;
  return true;
}

bool DurableFileWriter::PutInPlace(bool replace) {
  if (!pending_ || !file_.IsOpen()) {
    return false;
  }
  bool written = file_.FlushWriteBuffer() && !file_.lostWrites_;
  bool synced = written && SyncFileHandle(file_.handle_);
  bool closed = file_.Close();
  if (!written || !synced || !closed) {
    Discard();
    return false;
  }
  const bool renamed = replace ? RenameReplacing(tempPath_.CStr(), targetPath_.CStr())
                               : MoveFileNoReplace(tempPath_, targetPath_) == MoveResult::Moved;
  if (!renamed) {
    Discard();
    return false;
  }
  pending_ = false;
  return true;
}

bool DurableFileWriter::Commit() {
  return PutInPlace(true) && SyncFolder(folder_.IsEmpty() ? "." : folder_.CStr());
}

bool DurableFileWriter::CommitLeavingFolderUnsynced() {
  return PutInPlace(true);
}

bool DurableFileWriter::CommitIfAbsent() {
  return PutInPlace(false) && SyncFolder(folder_.IsEmpty() ? "." : folder_.CStr());
}

bool WriteFileDurably(const SharedString& path, const void* bytes, int32_t n,
                      uint32_t permissions) {
  DurableFileWriter writer(path, permissions);
  if (!writer.Begin()) {
    return false;
  }
  if (n > 0 && writer.File().Write(bytes, n) != n) {
    return false;
  }
  return writer.Commit();
}

} // namespace brask
