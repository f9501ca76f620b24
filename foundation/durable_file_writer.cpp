// Temporary file, checked writes, fsync, rename, folder fsync; links followed, devices refused.
#include "foundation/durable_file_writer.h"

#include "foundation/crash_point.h"
#include "foundation/file_failure.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/file_handle.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/platform/system_error.h"
#include "foundation/status_codes.h"

namespace brask {

namespace {

// The characters that follow the temporary file's prefix (CreateUniqueFile).
constexpr int32_t kUniqueSuffixLength = 6;

} // namespace

SharedString DurableTempPattern(const char* targetPattern) {
  SharedString pattern = SharedString(".") + targetPattern + ".";
  for (int32_t i = 0; i < kUniqueSuffixLength; ++i) {
    pattern += "?";
  }
  return pattern;
}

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
  if (!inPlace_) {
    (void)UnlinkFile(tempPath_);
  }
  pending_ = false;
  inPlace_ = false;
}

bool DurableFileWriter::Begin() {
  Discard();
  error_ = kStatusSpoolCreateFile;
  switch (ResolveWriteTarget(targetPath_, writePath_)) {
  case WriteTargetKind::kMissing:
  case WriteTargetKind::kRegular:
    break;
  case WriteTargetKind::kCharDevice:
    if (devicesInPlace_) {
      // Written where it stands: nothing to sync, nothing to rename.
      file_.SetPath(writePath_);
      if (!file_.Open(kFileModeUpdate)) {
        return false;
      }
      file_.EnableWriteBuffer();
      pending_ = true;
      inPlace_ = true;
      error_ = 0;
      return true;
    }
    error_ = kStatusNotRegularFile;
    return false;
  case WriteTargetKind::kOther:
    error_ = kStatusNotRegularFile;
    return false;
  }
  SharedString name = FileNameOfPath(writePath_);
  if (name.IsEmpty()) {
    return false; // no name, or a path too long
  }
  folder_ = SharedString::FromBytes(writePath_.CStr(), writePath_.Length() - name.Length());
  SharedString prefix = folder_ + "." + name + ".";
  SharedString temp;
  temp.Reserve(prefix.Length() + kUniqueSuffixLength + 1);
  // A file that exists keeps its mode: the temporary file that replaces it gets it.
  int fd = CreateUniqueFile(prefix.CStr(), KeptPermissions(writePath_, permissions_),
                            temp.GetBuffer(), static_cast<size_t>(temp.Capacity()));
  if (fd < 0) {
    NoteFileFailure(FileFailureKind::kOpen, writePath_, LastSystemError());
    return false;
  }
  temp.SetLength(prefix.Length() + kUniqueSuffixLength);
  tempPath_ = temp;
  file_.AdoptHandle(fd, tempPath_);
  file_.EnableWriteBuffer();
  pending_ = true;
  error_ = 0;
  return true;
}

bool DurableFileWriter::PutInPlace(bool replace) {
  if (!pending_ || !file_.IsOpen()) {
    return false;
  }
  error_ = kStatusSpoolWriteFile;
  bool written = file_.FlushWriteBuffer() && !file_.lostWrites_;
  if (inPlace_) {
    const bool closed = file_.Close();
    pending_ = false;
    inPlace_ = false;
    error_ = written && closed ? 0 : error_;
    return error_ == 0;
  }
  CrashPoint("write");
  bool synced = written && file_.SyncData();
  bool closed = file_.Close();
  if (!written || !synced || !closed) {
    Discard();
    return false;
  }
  CrashPoint("sync");
  const bool renamed = replace ? RenameReplacing(tempPath_.CStr(), writePath_.CStr())
                               : MoveFileNoReplace(tempPath_, writePath_) == MoveResult::Moved;
  if (!renamed) {
    NoteFileFailure(FileFailureKind::kWrite, writePath_, LastSystemError());
    Discard();
    return false;
  }
  pending_ = false;
  CrashPoint("rename");
  error_ = 0;
  return true;
}

bool DurableFileWriter::Commit() {
  const bool wasInPlace = inPlace_;
  if (!PutInPlace(true)) {
    return false;
  }
  return wasInPlace || SyncWrittenFolder();
}

bool DurableFileWriter::CommitLeavingFolderUnsynced() {
  return PutInPlace(true);
}

bool DurableFileWriter::CommitIfAbsent() {
  if (inPlace_) {
    // A device stands there: the name is taken.
    Discard();
    error_ = kStatusNotRegularFile;
    return false;
  }
  return PutInPlace(false) && SyncWrittenFolder();
}

bool DurableFileWriter::CloseUnsynced() {
  if (!pending_ || inPlace_ || !file_.IsOpen()) {
    return false;
  }
  error_ = kStatusSpoolWriteFile;
  const bool written = file_.FlushWriteBuffer() && !file_.lostWrites_;
  if (written) {
    // The disk starts on it now; the batch's sync of this file then waits for it alone.
    StartWriteBack(file_.handle_);
  }
  const bool closed = file_.Close();
  if (!written || !closed) {
    Discard();
    return false;
  }
  CrashPoint("write");
  error_ = 0;
  return true;
}

bool DurableFileWriter::SyncClosed() {
  if (!pending_ || file_.IsOpen()) {
    return false;
  }
  if (!SyncClosedFile(tempPath_.CStr())) {
    NoteFileFailure(FileFailureKind::kWrite, writePath_, LastSystemError());
    error_ = kStatusSpoolWriteFile;
    Discard();
    return false;
  }
  return true;
}

bool DurableFileWriter::RenameSynced() {
  if (!pending_ || file_.IsOpen()) {
    return false;
  }
  if (!RenameReplacing(tempPath_.CStr(), writePath_.CStr())) {
    NoteFileFailure(FileFailureKind::kWrite, writePath_, LastSystemError());
    error_ = kStatusSpoolWriteFile;
    Discard();
    return false;
  }
  pending_ = false;
  CrashPoint("rename");
  return true;
}

bool DurableFileWriter::SyncWrittenFolder() {
  if (!SyncFolder(folder_.IsEmpty() ? "." : folder_.CStr())) {
    NoteFileFailure(FileFailureKind::kWrite, folder_, LastSystemError());
    error_ = kStatusSpoolWriteFile;
    return false;
  }
  CrashPoint("folder-sync");
  return true;
}

bool DurableWriteBatch::Add(const SharedString& path, const void* bytes, int32_t n) {
  auto writer = std::make_unique<DurableFileWriter>(path, permissions_);
  if (!writer->Begin() || writer->inPlace_ || (n > 0 && writer->File().Write(bytes, n) != n) ||
      !writer->CloseUnsynced()) {
    return false; // the writer removes its temporary file
  }
  writers_.push_back(std::move(writer));
  return true;
}

std::vector<bool> DurableWriteBatch::Commit() {
  std::vector<bool> done(writers_.size(), false);
  if (writers_.empty()) {
    return done;
  }
  // Each temporary file's content is made durable before any of them takes its target's name:
  // their writes were started when they were added, so each sync waits for its own file's data
  // alone (never for what other files or programs left unwritten on the same disk), and mostly
  // finds it written already.
  std::vector<bool> synced(writers_.size(), false);
  for (size_t w = 0; w < writers_.size(); ++w) {
    synced[w] = writers_[w]->SyncClosed();
  }
  CrashPoint("sync");
  // The folders renamed into, each synced once after its renames.
  std::vector<SharedString> folders;
  std::vector<size_t> folderOf(writers_.size(), 0);
  for (size_t w = 0; w < writers_.size(); ++w) {
    if (!synced[w]) {
      continue;
    }
    done[w] = writers_[w]->RenameSynced();
    if (!done[w]) {
      continue;
    }
    const SharedString folder =
        writers_[w]->folder_.IsEmpty() ? SharedString(".") : writers_[w]->folder_;
    size_t i = 0;
    while (i < folders.size() && !folders[i].Equals(folder)) {
      ++i;
    }
    if (i == folders.size()) {
      folders.push_back(folder);
    }
    folderOf[w] = i;
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    if (SyncFolder(folders[i].CStr())) {
      CrashPoint("folder-sync");
      continue;
    }
    NoteFileFailure(FileFailureKind::kWrite, folders[i], LastSystemError());
    // The new names may not be durable: none of that folder counts as written.
    for (size_t w = 0; w < writers_.size(); ++w) {
      if (done[w] && folderOf[w] == i) {
        done[w] = false;
      }
    }
  }
  writers_.clear(); // the temporary files of writers not renamed go with them
  return done;
}

uint32_t KeptPermissions(const SharedString& path, uint32_t permissions) {
  PathInfo existing;
  if (!ReadPathInfo(path.CStr(), existing) || existing.isFolder) {
    return permissions;
  }
  // The replacement never gets more than a new file would, whatever the old one had (a file an
  // older build made world-writable is narrowed); a narrower mode the operator set stays.
  return existing.permissions & permissions;
}

bool WriteFileDurably(const SharedString& path, const void* bytes, int32_t n, uint32_t permissions,
                      bool syncFolder) {
  DurableFileWriter writer(path, permissions);
  if (!writer.Begin()) {
    return false;
  }
  if (n > 0 && writer.File().Write(bytes, n) != n) {
    return false;
  }
  return syncFolder ? writer.Commit() : writer.CommitLeavingFolderUnsynced();
}

bool SyncDataAndClose(DiskFile& file, bool written) {
  if (written) {
    CrashPoint("write");
    written = file.SyncData();
  }
  if (written) {
    CrashPoint("sync");
  }
  return file.Close() && written;
}

bool WriteNewFileDurably(const SharedString& path, const void* bytes, int32_t n,
                         uint32_t permissions, bool syncFolder) {
  DiskFile file(path);
  file.SetCreatePermissions(permissions);
  if (!file.Open(kFileModeCreateNew)) {
    return false;
  }
  bool written = SyncDataAndClose(file, n <= 0 || file.Write(bytes, n) == n);
  if (written && syncFolder) {
    const SharedString name = FileNameOfPath(path);
    const SharedString folder = SharedString::FromBytes(path.CStr(), path.Length() - name.Length());
    written = SyncFolder(folder.IsEmpty() ? "." : folder.CStr());
    if (written) {
      CrashPoint("folder-sync");
    } else {
      NoteFileFailure(FileFailureKind::kWrite, folder, LastSystemError());
    }
  }
  if (!written) {
    (void)UnlinkFile(path);
  }
  return written;
}

} // namespace brask
