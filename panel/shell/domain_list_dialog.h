// The domain list dialog: edits "ExchInboundDomain", the e-mail domains the internal mail server
// is responsible for, through an IniListBinding on list box 43 ("&New" 44, "&Edit" 45 and a
// double click on a line, "&Delete" 46; entry dialog "EditDomain"). "Ok" takes the lines back,
// stores them in the configuration store and writes "brask.ini"; when the file cannot be written
// the message "Unable to write brask.ini!..." follows, the dialog closes all the same and the new
// list stays in the store. "Cancel" leaves store and file untouched.
//
// GUI thread only.
#pragma once

#include "panel/shell/ini_list_binding.h"
#include "panel/shell/sim_dialog.h"

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog class keeps its established name.
class Cwm_DomainListDialogDlg : public CSimModalDlg {
public:
  Cwm_DomainListDialogDlg(const SharedString& templateName, wxWindow* parent);

  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnOK() override;

  // The list box and "&New" enabled; "&Edit" and "&Delete" exactly when the box holds a line.
  virtual void UpdateButtons();
  // The binding into the store, then the store into "brask.ini" (the message on a refusal).
  virtual void SaveBinding();
  // The store's current list into the binding.
  virtual void LoadBinding();

  IniListBinding& Binding() { return binding_; }

private:
  // Runs a binding operation; a change refreshes the buttons.
  void AfterOperation(bool changed);

  IniListBinding binding_;

  wxDECLARE_CLASS(Cwm_DomainListDialogDlg);
};

// NOLINTEND(readability-identifier-naming)

// Shows "Unable to write brask.ini!..." (error icon, title "Brask Admin").
void ReportConfigWriteFailure();

// Runs the dialog on the template "DomList" in the program's language: 1 "Ok", 2 "Cancel", -1
// when it cannot be created (after the message).
int RunDomainListDialog(wxWindow* parent);

} // namespace brask
