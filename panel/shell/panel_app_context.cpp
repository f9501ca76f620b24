// The administration program's application context.
#include "panel/shell/panel_app_context.h"

#include <wx/app.h>

#include <memory>

namespace brask {

PanelAppContext::PanelAppContext() : AppContext(AppContextBuild::Panel) {
}

void PanelAppContext::SetOwnerFromMainWindow() {
  owner_ = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

// The weak reference turns null only once the window object is destroyed. A window already marked
// for deletion is still reachable through it, so IsBeingDeleted is asked as well, and both cases
// give callers null.
wxWindow* PanelAppContext::OwnerWindow() const {
  wxWindow* owner = owner_.get();
  return owner != nullptr && !owner->IsBeingDeleted() ? owner : nullptr;
}

PanelAppContext* CreatePanelAppContext() {
  return static_cast<PanelAppContext*>(InstallAppContext(std::make_unique<PanelAppContext>()));
}

PanelAppContext* GetPanelAppContext() {
  return dynamic_cast<PanelAppContext*>(GetAppContext());
}

} // namespace brask
