// The domain list dialog.
#include "panel/shell/domain_list_dialog.h"

#include "config/app_context.h"
#include "config/config_store.h"
#include "panel/resources/list_dialog_templates.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/list_box_helpers.h"

#include <wx/button.h>

namespace brask {

// Lets the user edit one list of domains held by an IniListBinding, which keeps the working copy
// while the list box shows it. The buttons and a double click call the binding's operations, and a
// change makes the dialog work out again which buttons are enabled. The configuration store is not
// touched before OnOK, which reads the box back, closes the dialog and saves.
wxIMPLEMENT_CLASS(Cwm_DomainListDialogDlg, CSimModalDlg);

Cwm_DomainListDialogDlg::Cwm_DomainListDialogDlg(const SharedString& templateName, wxWindow* parent)
    : CSimModalDlg(templateName, parent) {
  binding_.Bind(this, "ExchInboundDomain", kCtlDomainList, "EditDomain", kListKindText);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { AfterOperation(binding_.AddEntry()); },
      kCtlDomainNew);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { AfterOperation(binding_.EditEntry()); },
      kCtlDomainEdit);
  Bind(
      wxEVT_LISTBOX_DCLICK,
      [this](wxCommandEvent& /*event*/) { AfterOperation(binding_.EditEntry()); }, kCtlDomainList);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { AfterOperation(binding_.DeleteEntries()); },
      kCtlDomainDelete);
}

void Cwm_DomainListDialogDlg::AfterOperation(bool changed) {
  if (changed) {
    UpdateButtons();
  }
}

// Only the binding is loaded here; the list box gets its lines when DoDataExchange runs in the
// loading direction, so LoadBinding has to come before that exchange.
bool Cwm_DomainListDialogDlg::OnInitDialog() {
  LoadBinding();
  UpdateButtons();
  return CSimModalDlg::OnInitDialog();
}

void Cwm_DomainListDialogDlg::DoDataExchange(CDataExchange& dx) {
  binding_.Exchange(dx);
  UpdateButtons();
}

void Cwm_DomainListDialogDlg::OnOK() {
  // The dialog's own OK first (lines back into the binding, end with 1), then the write.
  if (!UpdateData(true)) {
    return;
  }
  EndModal(wxID_OK);
  SaveBinding();
}

void Cwm_DomainListDialogDlg::UpdateButtons() {
  EnableListButtons(*this, kCtlDomainList, kCtlDomainNew, kCtlDomainEdit, kCtlDomainDelete);
}

void Cwm_DomainListDialogDlg::SaveBinding() {
  const AppContext* context = GetAppContext();
  ConfigStore* store = context != nullptr ? context->GetConfig() : nullptr;
  // The order matters: the short circuit skips Save when the list was refused or there is no
  // store, and whichever step fails, the user sees one and the same message.
  if (!binding_.SaveToConfig() || store == nullptr || !store->Save()) {
    ReportConfigWriteFailure();
  }
}

void Cwm_DomainListDialogDlg::LoadBinding() {
  binding_.LoadFromConfig();
}

void ReportConfigWriteFailure() {
  AdminMessage(kMessageIconError, kAdminTitle)
      .AppendText(GetLocalizedText(kRowUnableToWriteIni))
      .Apply(AdminMessage::Show);
}

int RunDomainListDialog(wxWindow* parent) {
  return RunModalDialog<Cwm_DomainListDialogDlg>(
      parent, kDomainListTemplateName, [](Cwm_DomainListDialogDlg& /*dialog*/) {},
      [](Cwm_DomainListDialogDlg& /*dialog*/) {});
}

} // namespace brask
