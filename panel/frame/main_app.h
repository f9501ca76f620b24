// The administration program's application object: AdminAppBase with the program's main window
// (Cwm_MainWnd) and the flags the menu commands read. On every idle pass it brings the main
// window's live log view up to date. GUI thread only.
#pragma once

#include "panel/shell/admin_app.h"

#include <cstdint>

class wxIdleEvent;

namespace brask {

class AdminApp : public AdminAppBase {
public:
  AdminApp();

  // The main window (NewMainWindow).
  wxFrame* NewMainFrame() override;

  int32_t ExchAddressListEnabled = 0;
  int32_t AddOnMenuEnabled = 1;
  int32_t ServiceMenuEnabled = 0;

private:
  void OnIdlePass(wxIdleEvent& event);
};

} // namespace brask
