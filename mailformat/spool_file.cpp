// Spool folder paths and the creation of uniquely named spool files.
#include "mailformat/spool_file.h"

#include "config/app_context.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/folder_ops.h"
#include "foundation/process_state.h"

namespace brask {

// ProgramFolder() has to end in '/' itself, since name is appended without a separator. The result
// ends in '/' too, so callers can append a file name or pattern directly.
SharedString SpoolFolderPath(const SharedString& name) {
  SharedString folder = ProgramFolder();
  if (name.IsBlank()) {
    return folder;
  }
  folder += name;
  folder += '/';
  return folder;
}

namespace {

// True when a file of baseName with a spool extension stands in folder (with its '/').
bool NameInUseIn(const SharedString& folder, const SharedString& baseName) {
  // The order of the extensions matters: if "TXT" were probed before "TMP", a file renamed from
  // ".TMP" to ".TXT" between the two probes would be missed and its name handed out again.
  for (const char* extension : kSpoolNameExtensions) {
    if (PathOccupied(MakePath(nullptr, folder.CStr(), baseName.CStr(), extension))) {
      return true;
    }
  }
  return false;
}

} // namespace

// Only the base name of path counts, so a free name costs 21 probes: three folders with seven
// extensions each.
bool SpoolNameInUse(const SharedString& path) {
  const SharedString baseName = FileBaseName(path);
  for (const char* folder : kSpoolNameFolders) {
    if (NameInUseIn(SpoolFolderPath(SharedString(folder)), baseName)) {
      return true;
    }
  }
  return false;
}

bool CreateSpoolFile(DiskFile& fileOut, const char* folderName, const char* prefix,
                     const char* extension, const uint64_t* options) {
  AppContext* context = GetAppContext();
  if (context == nullptr) {
    // After a failed first try in CreateSpoolFilePreferring, fileOut still holds preferredPath,
    // which must not be left there as if it had been created.
    fileOut.SetPath(SharedString());
    return false;
  }
  // Here folderName is ignored and the name is not checked against the spool folders.
  if (options != nullptr && (*options & kSpoolOptionTempFolder) != 0) {
    return context->CreateUniqueFile(fileOut, context->GetTempFolder(), prefix, extension);
  }
  const SharedString folder =
      folderName != nullptr ? SpoolFolderPath(SharedString(folderName)) : SharedString();
  return context->CreateUniqueFile(fileOut, folder, prefix, extension, SpoolNameInUse);
}

bool CreateSpoolFilePreferring(DiskFile& fileOut, const SharedString& preferredPath,
                               const char* folderName, const char* prefix, const char* extension,
                               const uint64_t* options) {
  if (!preferredPath.IsEmpty()) {
    fileOut.SetPath(preferredPath);
    fileOut.SetCreatePermissions(0600);
    // Create-new mode fails on an existing file instead of overwriting it. The options play no
    // part in this first try.
    if (fileOut.Open(kFileModeCreateNew)) {
      return true;
    }
  }
  return CreateSpoolFile(fileOut, folderName, prefix, extension, options);
}

} // namespace brask
