// The administration program's application object: AdminAppBase with the program's main window
// (Cwm_MainWnd); it enables the add-on command (AddOnMenuEnabled 1). Its idle passes run
// AdminIdlePass (panel/frame/admin_startup.h): the first one the start-up sequence and the live
// log view, every one the view's update; a timer wakes the idle processing once a second, so that
// the view follows its file also while no input arrives. GUI thread only.
#pragma once

#include "panel/shell/admin_app.h"

#include <wx/timer.h>

#include <cstdint>

class wxIdleEvent;

namespace brask {

class AdminApp : public AdminAppBase {
public:
  AdminApp();

  // The main window (NewMainWindow); starts the idle wake-up timer.
  wxFrame* NewMainFrame() override;
  // Stops the timer, then ends as the base does.
  int ExitInstance() override;

private:
  void OnIdlePass(wxIdleEvent& event);

  wxTimer idleWake_;
};

} // namespace brask
