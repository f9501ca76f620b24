// The main window: creation, placement on the display, the start menu and the exit command.
#include "panel/shell/main_window.h"

#include "foundation/process_state.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_message.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <memory>

namespace brask {
namespace {

// Margins of the first placement: 20 pixels left, top and right, 70 at the bottom (room for a
// task bar).
constexpr int kMarginLeft = 20;
constexpr int kMarginTop = 20;
constexpr int kMarginRight = 20;
constexpr int kMarginBottom = 70;

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(Cwm_MainBaseWnd, wxFrame);
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_MainWnd, Cwm_MainBaseWnd);

bool Cwm_MainBaseWnd::RegisterMainClass() {
  return true;
}

bool Cwm_MainBaseWnd::CreateMainWindow(wxWindow* parent) {
  if (!RegisterMainClass()) {
    return false;
  }
  const wxSize display = wxGetDisplaySize();
  const wxPoint position(kMarginLeft, kMarginTop);
  const wxSize size(display.GetWidth() - kMarginRight - kMarginLeft,
                    display.GetHeight() - kMarginBottom - kMarginTop);
  if (!Create(parent, wxID_ANY, WxFromAnsi(kAdminTitle), position, size, wxDEFAULT_FRAME_STYLE)) {
    AdminMessage(kMessageIconError, kAdminTitle)
        .AppendText(GetLocalizedText(kRowUnableToCreateWindow))
        .AppendText(kMainWindowName)
        .Apply(AdminMessage::Show);
    return false;
  }
  wxIcon icon;
  if (LoadIconResource("MAINICON", icon)) {
    SetIcon(icon);
  }
  if (wxMenuBar* menu = LoadMenuResource("2", CurrentPromptLanguage())) {
    SetMenuBar(menu);
  }
  wxAcceleratorTable accelerators;
  if (LoadAcceleratorResource("2", accelerators)) {
    SetAcceleratorTable(accelerators);
  }
  // The client area: empty, in the window colour, and holding the keyboard focus while no view
  // fills it. The toolkit delivers keys (and so the accelerators, Alt+X) only to a window that
  // can take the focus, which the frame itself cannot.
  clientArea_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_NONE | wxWANTS_CHARS); // owned by the frame
  clientArea_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  Show(true);
  clientArea_->SetFocus();
  Update();
  return true;
}

Cwm_MainWnd::Cwm_MainWnd() {
  Bind(wxEVT_MENU, &Cwm_MainWnd::OnAppExit, this, kCmdAppExit);
}

void Cwm_MainWnd::OnAppExit(wxCommandEvent& /*event*/) {
  Close();
}

Cwm_MainWnd* NewMainWindow() {
  auto window = std::make_unique<Cwm_MainWnd>();
  if (!window->CreateMainWindow(nullptr)) {
    return nullptr; // never created, so the toolkit does not own it
  }
  return window.release(); // a created frame is owned by the toolkit and destroys itself
}

} // namespace brask
