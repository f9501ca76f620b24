// The administration program's application context: the configuration layer's AppContext in
// its GUI build (no stop-signal handlers, no console, the whole TEMP value as temporary folder)
// plus the window that owns the program's message boxes.
//
// GUI thread only.
#pragma once

#include "config/app_context.h"

#include <wx/weakref.h>
#include <wx/window.h>

namespace brask {

class PanelAppContext : public AppContext {
public:
  PanelAppContext();

  // Stores the application's main window as the owner of message boxes. The window is held by a
  // weak reference, so a destroyed window is never used; before a main window exists there is no
  // owner.
  void SetOwnerFromMainWindow();
  // The owner window while it exists and is not being destroyed, else null.
  wxWindow* OwnerWindow() const;

private:
  wxWeakRef<wxWindow> owner_;
};

// Creates the program's context (replacing any current one), makes it the one GetAppContext
// returns, and returns it. Allocation failure ends the process, so the result is never null.
PanelAppContext* CreatePanelAppContext();
// The current context when it is the administration program's, else null.
PanelAppContext* GetPanelAppContext();

} // namespace brask
