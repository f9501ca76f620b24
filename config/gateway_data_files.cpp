// The gateway object's hold on the five shared data files: the data lock file and the open files
// during an import, with the change stamps that the restart test compares.
#include "config/app_context.h"
#include "config/data_files.h"
#include "gateway/gateway_server.h"

namespace brask {

namespace {

// Copies the change stamp of a data file of the program folder.
void CaptureStamp(WatchedFile& stampOut, const char* fileName) {
  WatchedFile stamp;
  static_cast<void>(stamp.Capture(GetAppContext()->ProgramFolder() + fileName));
  stampOut = stamp; // an unreadable stamp is kept as read: HasChanged then compares nothing
}

} // namespace

bool GatewayServer::OpenDataFiles() {
  LockGuard guard(*this);
  // The administration program holds the lock file while it edits the files: one attempt, the
  // start-up tries again later.
  if (!dataLockFile.Acquire(1) || !OpenDataFile(dummyDataFile) || !OpenDataFile(userDataFile) ||
      !OpenDataFile(aliasDataFile) || !OpenDataFile(blockDataFile) || !OpenDataFile(confDataFile)) {
    CloseDataFiles();
    return false;
  }
  CaptureStamp(blockFileStamp, BlockDataFile::kFileName);
  CaptureStamp(confFileStamp, ConfDataFile::kFileName);
  CaptureStamp(userFileStamp, UserDataFile::kFileName);
  CaptureStamp(aliasFileStamp, AliasDataFile::kFileName);
  return true;
}

bool GatewayServer::CloseDataFiles() {
  LockGuard guard(*this);
  // Each object writes its changed record and closes its file when it is destroyed.
  dummyDataFile.reset();
  userDataFile.reset();
  aliasDataFile.reset();
  blockDataFile.reset();
  confDataFile.reset();
  dataLockFile.Release();
  return true;
}

} // namespace brask
