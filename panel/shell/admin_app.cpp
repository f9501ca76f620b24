// The application object: resource names, process start and end.
#include "panel/shell/admin_app.h"

#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/process_state.h"
#include "panel/resources/resource_registry.h"
#include "panel/shell/panel_app_context.h"

#include <wx/frame.h>

namespace brask {
namespace {

// Set when the main window cannot be created and never cleared, so it holds until the process
// ends.
bool gStartFailed = false;

} // namespace

SharedString ResourceNameFor(const char* baseName, bool englishOnly, uint32_t language) {
  // Values above Spanish (4) are turned into English before the prefix table is indexed, which
  // keeps the index within the table. Language 3 gives the "ITA_" prefix, 7 gives "ENG_".
  const uint32_t prefix = englishOnly || language > kLanguageSpanish ? kLanguageEnglish : language;
  SharedString name(kLanguagePrefixes[prefix]);
  name += baseName;
  return name;
}

AdminAppBase::AdminAppBase() = default;

void AdminAppBase::ReadMenuFlags(const ConfigStore& config) {
  ServiceMenuEnabled = config.GetIntByName(keyname::ServiceControl) != 0 ? 1 : 0;
  ExchAddressListEnabled = config.GetIntByName(keyname::ExchInboundEMailAddress) != 0 ? 1 : 0;
}

SharedString AdminAppBase::ResourceName(const char* baseName) const {
  const AppContext* context = GetAppContext();
  // Both arguments are evaluated whatever englishOnly says, so the language needs its own null
  // test.
  return ResourceNameFor(baseName, ForceEnglish != 0 || context == nullptr,
                         context != nullptr ? context->Language() : kLanguageEnglish);
}

uint32_t AdminAppBase::PromptLanguage() const {
  const AppContext* context = GetAppContext();
  return ForceEnglish != 0 || context == nullptr ? kLanguageEnglish : context->Language();
}

// The window must be the top window before the context looks for its owner. A failed start returns
// before any context exists.
bool AdminAppBase::InitInstance() {
  wxFrame* window = NewMainFrame();
  if (window == nullptr) {
    gStartFailed = true;
    return false;
  }
  SetTopWindow(window);
  PanelAppContext* context = CreatePanelAppContext();
  context->SetOwnerFromMainWindow();
  // The qualified call is needed: a plain OnInit would come back to InitInstance without end.
  return wxApp::OnInit();
}

int AdminAppBase::ExitInstance() {
  DeleteAppContext();
  return wxApp::OnExit();
}

bool StartFailed() {
  return gStartFailed;
}

// Before the toolkit has an application object wxTheApp is null, and the cast then gives null too.
AdminAppBase* GetAdminApp() {
  return dynamic_cast<AdminAppBase*>(wxTheApp);
}

uint32_t CurrentPromptLanguage() {
  const AdminAppBase* app = GetAdminApp();
  return app != nullptr ? app->PromptLanguage() : kLanguageEnglish;
}

} // namespace brask
