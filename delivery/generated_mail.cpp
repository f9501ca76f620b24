// The zipped log file of the log-file mail.
#include "delivery/generated_mail.h"

#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "foundation/ptr_array.h"
#include "mailformat/archive_listing.h"

namespace brask {

// Builds the archive under a local name and hands that name out only after ZipFiles returns 1; the
// context check must stay first, because the pointer from GetAppContext is dereferenced right
// after it.
bool ZipLogFile(const SharedString& logPath, SharedString& archivePathOut) {
  archivePathOut = SharedString();
  SharedString archivePath;
  if (!AppContextExists() || !GetAppContext()->MakeTempFileName(archivePath)) {
    return false;
  }
  StringArray paths;
  paths.Append(logPath);
  if (ZipFiles(archivePath, paths, kZipDefaultLevel) != 1) {
    (void)DeleteFileAt(archivePath);
    return false;
  }
  archivePathOut = archivePath;
  return true;
}

} // namespace brask
