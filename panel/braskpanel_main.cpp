// Entry of braskpanel, the administration program: the toolkit's entry runs the application
// object (panel/shell/admin_app.h). Exit code 0 after a normal end; 1 when the main window could
// not be created.
#include "foundation/product_version.h"
#include "panel/frame/main_app.h"
#include "panel/shell/service_dialog.h"

wxIMPLEMENT_APP_NO_MAIN(brask::AdminApp);

int main(int argc, char** argv) {
  // Links the version record into the program file (GetExecutableVersion reads it).
  static_cast<void>(brask::EmbeddedVersionRecord());
  // Run from the build tree, the service dialog finds the server where the build put it.
  brask::SetBuildTreeFolders(brask::SharedString(BRASK_BUILD_PANEL_DIR),
                             brask::SharedString(BRASK_BUILD_SERVER_DIR));
  const int result = wxEntry(argc, argv);
  return brask::StartFailed() ? 1 : result;
}
