// The dialog bases, the runner steps and the menu loader.
#include "panel/shell/sim_dialog.h"

#include "foundation/process_state.h"
#include "panel/resources/panel_texts.h"
#include "panel/resources/resource_registry.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_app.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/top_windows.h"

#include <wx/app.h>
#include <wx/cshelp.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <memory>

namespace brask {

CSimDialogBase::CSimDialogBase() {
  BindDialogEvents();
}

void CSimDialogBase::BindDialogEvents() {
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnOK(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnCancel(); }, wxID_CANCEL);
  // The toolkit sends this once, just before the window is first shown.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& /*event*/) { (void)OnInitDialog(); });
  Bind(wxEVT_HELP, &CSimDialogBase::OnCommandHelp, this);
}

void CSimDialogBase::SetCaption(const char* caption) {
  caption_ = caption != nullptr ? SharedString(caption) : SharedString();
}

bool CSimDialogBase::OnInitDialog() {
  if (!caption_.IsEmpty()) {
    SetTitle(WxFromAnsi(caption_));
  }
  return UpdateData(false);
}

void CSimDialogBase::DoDataExchange(CDataExchange& /*dx*/) {
}

bool CSimDialogBase::UpdateData(bool saving) {
  CDataExchange dx(*this, saving);
  DoDataExchange(dx);
  return !dx.Failed();
}

void CSimDialogBase::OnCommandHelp(wxHelpEvent& event) {
  // No dialog of the program has a help context and the program has no help system behind one:
  // the request takes the toolkit's path (a parent window or the toolkit's default).
  event.Skip();
}

CSimModalDlg::CSimModalDlg(const SharedString& templateName, wxWindow* parent)
    : templateName_(templateName), parent_(parent) {
}

int CSimModalDlg::DoModal() {
  wxWindow* parent = parent_ != nullptr ? parent_ : wxTheApp->GetTopWindow();
  if (!CreateDialogFromTemplate(*this, parent, templateName_)) {
    return -1;
  }
  KeepOnScreen(*this);
  TakeFocusWhenShown(*this);
  const ModalDialogScope scope(*this);
  return ShowModal() == wxID_OK ? 1 : 2;
}

void CSimModalDlg::OnOK() {
  if (UpdateData(true)) {
    EndModal(wxID_OK);
  }
}

void CSimModalDlg::OnCancel() {
  EndModal(wxID_CANCEL);
}

CSimModelessDlg::CSimModelessDlg() = default;

bool CSimModelessDlg::Create(const SharedString& templateName, wxWindow* parent) {
  if (!CreateDialogFromTemplate(*this, parent, templateName)) {
    return false;
  }
  KeepOnScreen(*this);
  TakeFocusWhenShown(*this);
  return true;
}

void CSimModelessDlg::OnOK() {
  if (UpdateData(true)) {
    Destroy();
  }
}

void CSimModelessDlg::OnCancel() {
  Destroy();
}

SharedString DialogResourceName(const char* baseName) {
  const AdminAppBase* app = GetAdminApp();
  return app != nullptr ? app->ResourceName(baseName)
                        : ResourceNameFor(baseName, true, kLanguageEnglish);
}

void ReportDialogCreationFailure(const SharedString& fullName) {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToCreateDialog))
      .AppendText(fullName)
      .Apply(AdminMessage::Show);
}

int FinishDialogRun(CSimModalDlg& dialog, const SharedString& fullName,
                    const std::function<void()>& takeValues) {
  const int result = dialog.DoModal();
  if (result == 1) {
    takeValues();
  } else if (result == -1) {
    ReportDialogCreationFailure(fullName);
  }
  return result;
}

int LoadWindowMenu(wxWindow* window, const SharedString& menuName) {
  if (window != nullptr && !window->IsTopLevel()) {
    window = window->GetParent();
  }
  auto* frame = dynamic_cast<wxFrame*>(window);
  if (frame == nullptr) {
    return 0; // no window, a child of a child, or a dialog: nothing that carries a menu bar
  }
  wxMenuBar* menu = LoadMenuResource(menuName, CurrentPromptLanguage());
  if (menu == nullptr) {
    ReportDialogCreationFailure(menuName);
    return 0;
  }
  // The frame lets go of its old menu bar without destroying it.
  const std::unique_ptr<wxMenuBar> old(frame->GetMenuBar());
  frame->SetMenuBar(menu);
  menu->Refresh();
  return 1;
}

} // namespace brask
