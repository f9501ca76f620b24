// The shared part of the grid list dialogs.
#include "panel/grid/grid_list_dialog.h"

#include "panel/resources/record_templates.h"

#include <utility>

namespace brask {

GridListDlg::GridListDlg(const SharedString& templateName, wxWindow* parent, GridView* grid)
    : CSimModalDlg(templateName, parent), gridView_(grid) {
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnNew(); }, kCtlRecordNew);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnEdit(); }, kCtlRecordEdit);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnDelete(); }, kCtlRecordDelete);
}

// Create gives the grid its parent, so a null parent means that it never ran. With a parent, the
// dialog's base class destroys the grid as a child window, which happens after this body, so the
// pointer is still valid here.
GridListDlg::~GridListDlg() {
  if (gridView_->GetParent() == nullptr) {
    delete gridView_;
  }
}

bool GridListDlg::OnInitDialog() {
  CentreOnParent();
  // The grid sends this id to its parent as a button event, which reaches the OnEdit binding made
  // in the constructor.
  if (gridView_->AttachToDialogItem(this, kCtlRecordGrid)) {
    gridView_->DoubleClickCommand = kCtlRecordEdit;
  }
  // Comes after the grid is attached, so that an UpdateButtons that looks at the rows finds them.
  UpdateButtons();
  return CSimModalDlg::OnInitDialog();
}

void GridListDlg::EnableButtons(bool newEnabled, bool deleteEnabled, bool editEnabled) {
  for (const auto& [id, enabled] :
       {std::pair{kCtlRecordNew, newEnabled}, std::pair{kCtlRecordDelete, deleteEnabled},
        std::pair{kCtlRecordEdit, editEnabled}}) {
    // A dialog template without one of the buttons is accepted; that id is skipped.
    if (wxWindow* button = FindWindow(id)) {
      button->Enable(enabled);
    }
  }
}

void GridListDlg::FocusGrid() {
  if (gridView_->GetGridWindow() != nullptr) {
    gridView_->GetGridWindow()->SetFocus();
  }
}

} // namespace brask
