// Spool folder paths and the creation of uniquely named spool files.
#include "mailformat/spool_file.h"

#include "config/app_context.h"
#include "foundation/process_state.h"

namespace brask {

SharedString SpoolFolderPath(const SharedString& name) {
  SharedString folder = ProgramFolder();
  if (name.IsBlank()) {
    return folder;
  }
  folder += name;
  folder += '/';
  return folder;
}

bool CreateSpoolFile(DiskFile& fileOut, const char* folderName, const char* prefix,
                     const char* extension, const uint64_t* options) {
  AppContext* context = GetAppContext();
  if (context == nullptr) {
    fileOut.SetPath(SharedString());
    return false;
  }
  SharedString folder;
  if (options != nullptr && (*options & kSpoolOptionTempFolder) != 0) {
    folder = context->GetTempFolder();
  } else if (folderName != nullptr) {
    folder = SpoolFolderPath(SharedString(folderName));
  }
  return context->CreateUniqueFile(fileOut, folder, prefix, extension);
}

bool CreateSpoolFilePreferring(DiskFile& fileOut, const SharedString& preferredPath,
                               const char* folderName, const char* prefix, const char* extension,
                               const uint64_t* options) {
  if (!preferredPath.IsEmpty()) {
    fileOut.SetPath(preferredPath);
    fileOut.SetCreatePermissions(0600);
    if (fileOut.Open(kFileModeCreateNew)) {
      return true;
    }
  }
  return CreateSpoolFile(fileOut, folderName, prefix, extension, options);
}

} // namespace brask
