// Signal files in the program folder.
#include "panel/shell/signal_files.h"

#include "config/app_context.h"
#include "foundation/disk_file.h"
#include "foundation/path_helpers.h"
#include "panel/resources/stat_list_template.h"
#include "panel/shell/admin_message.h"

namespace brask {

bool CreateSignalFile(const SharedString& folder, const char* name) {
  DiskFile file(FolderPath(folder) + name);
  // Create always, no sharing: a waiting file of the same name is emptied, and a file another
  // program holds for writing makes the open fail.
  if (!file.Open(kFileModeCreateExclusive)) {
    return false;
  }
  return file.Close();
}

bool CreateSignalFileInProgramFolder(const char* name) {
  const AppContext* context = GetAppContext();
  return context != nullptr && CreateSignalFile(context->ProgramFolder(), name);
}

void ReportSignalFileFailure() {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToCreateSignalFile))
      .Apply(AdminMessage::Show);
}

} // namespace brask
