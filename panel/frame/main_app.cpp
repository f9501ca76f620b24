// The program's application object.
#include "panel/frame/main_app.h"

#include "panel/frame/main_window.h"

#include <wx/event.h>

namespace brask {

AdminApp::AdminApp() {
  ForceEnglish = 0;
  AddOnMenuEnabled = 1;
  Bind(wxEVT_IDLE, &AdminApp::OnIdlePass, this);
}

wxFrame* AdminApp::NewMainFrame() {
  return NewMainWindow();
}

void AdminApp::OnIdlePass(wxIdleEvent& event) {
  if (auto* window = dynamic_cast<Cwm_MainWnd*>(GetTopWindow())) {
    window->PollLogView(1);
  }
  event.Skip();
}

} // namespace brask
