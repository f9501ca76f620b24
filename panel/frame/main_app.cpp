// The program's application object.
#include "panel/frame/main_app.h"

#include "panel/frame/admin_startup.h"
#include "panel/frame/main_window.h"

#include <wx/app.h>
#include <wx/event.h>

namespace brask {
namespace {

// How often the idle processing is woken while nothing else happens, so that the live log view
// follows its file while the administrator does nothing (the toolkit idles only after events).
constexpr int kIdleWakeMs = 1000;

} // namespace

AdminApp::AdminApp() {
  ForceEnglish = 0;
  AddOnMenuEnabled = 1;
  Bind(wxEVT_IDLE, &AdminApp::OnIdlePass, this);
  idleWake_.SetOwner(this);
  Bind(wxEVT_TIMER, [](wxTimerEvent& /*event*/) { wxWakeUpIdle(); });
}

wxFrame* AdminApp::NewMainFrame() {
  Cwm_MainWnd* window = NewMainWindow();
  if (window != nullptr) {
    idleWake_.Start(kIdleWakeMs);
  }
  return window;
}

int AdminApp::ExitInstance() {
  idleWake_.Stop();
  return AdminAppBase::ExitInstance();
}

void AdminApp::OnIdlePass(wxIdleEvent& event) {
  // The toolkit's own idle processing runs as well (the event goes on).
  event.Skip();
  if (auto* window = dynamic_cast<Cwm_MainWnd*>(GetTopWindow())) {
    AdminIdlePass(*window);
  }
}

} // namespace brask
