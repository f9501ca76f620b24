// The record list dialogs and their runners.
#include "panel/grid/record_list_dialogs.h"

#include "panel/resources/record_templates.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/record_sheets.h"
#include "panel/shell/window_helpers.h"

namespace brask {

// Runs the modal lists over the alias, block and user files and turns New, Edit and Delete into
// calls of the matching record sheet or data object. RecordListDlg holds the shared handlers,
// while each derived dialog supplies its grid, its sheet and its delete call. Records are passed
// by their number in the file, never by row position, so the sort order does not matter; 0 asks
// the sheet for a new record. The runner must hold the data file lock around the whole life of the
// dialog, because the grid reads the files while it is open.
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_AliasListDlg, CSimModalDlg);
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_BlockListDlg, CSimModalDlg);
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_UserListDlg, CSimModalDlg);

namespace {

// Every runner: lock, the dialog of baseName on the stack, its modal run (the creation failure
// reported), unlock.
template <class Dialog>
int RunRecordListDialog(wxWindow* parent, const char* baseName) {
  // A result of 0 means that no lock was obtained, so this path returns without the matching
  // unlock.
  if (LockDataFiles() == 0) {
    return -1;
  }
  const SharedString fullName = DialogResourceName(baseName);
  int result = -1;
  {
    // The inner block destroys the dialog and its grid before UnlockDataFiles runs.
    Dialog dialog(fullName, parent);
    result = FinishDialogRun(dialog, fullName, [] {});
  }
  UnlockDataFiles();
  return result;
}

} // namespace

// The base class gets the same grid; grid_ only keeps its RecordGrid type so that the handlers can
// call Reload, and it is not deleted here.
RecordListDlg::RecordListDlg(const SharedString& templateName, wxWindow* parent, RecordGrid* grid)
    : GridListDlg(templateName, parent, grid), grid_(grid) {
}

void RecordListDlg::UpdateButtons() {
  const bool rows = grid_->GetNumberRows() > 0;
  // The arguments stand for New, Delete and Edit, in that order.
  EnableButtons(true, rows, rows);
}

void RecordListDlg::ReloadGrid() {
  grid_->Reload();
  UpdateButtons();
}

void RecordListDlg::OnNew() {
  if (RunRecordSheet(0) == 1) {
    ReloadGrid();
  }
  FocusGrid();
}

void RecordListDlg::OnEdit() {
  // Without a row there is no record to edit (0 would add one).
  const int32_t number = grid_->CurrentRecordNumber();
  if (number > 0 && RunRecordSheet(static_cast<uint32_t>(number)) == 1) {
    ReloadGrid();
  }
  FocusGrid();
}

void RecordListDlg::OnDelete() {
  // The numbers are collected before the question, and the grid is not reloaded until the loop is
  // done, so the deletions work from a fixed list.
  const IntArray numbers = grid_->SelectedRecordNumbers();
  const MessageRow& question =
      numbers.Count() < 2 ? kRowDeleteRecord : kRowDeleteAllSelectedRecords;
  if (ConfirmYesNo(GetLocalizedText(question))) {
    if (AdminData* data = AdminData::Get()) {
      for (uint32_t i = 1; i <= numbers.Count(); ++i) {
        // IntArray positions start at 1, hence the loop bounds. Rows without a record number are
        // skipped.
        const int32_t number = *numbers.At(i);
        if (number > 0) {
          DeleteRecord(*data, static_cast<uint32_t>(number));
        }
      }
    }
  }
  ReloadGrid();
  FocusGrid();
}

// The wxWidgets class information creates objects through a constructor without arguments, so this
// one supplies the template name and a null parent.
Cwm_AliasListDlg::Cwm_AliasListDlg()
    : Cwm_AliasListDlg(DialogResourceName(kAliasListName), nullptr) {
}

Cwm_AliasListDlg::Cwm_AliasListDlg(const SharedString& templateName, wxWindow* parent)
    : RecordListDlg(templateName, parent, new AliasGrid) {
}

int Cwm_AliasListDlg::RunRecordSheet(uint32_t recordNumber) {
  return RunAliasRecordSheet(this, recordNumber);
}

void Cwm_AliasListDlg::DeleteRecord(AdminData& data, uint32_t n) {
  (void)data.DeleteAliasRecord(n);
}

Cwm_BlockListDlg::Cwm_BlockListDlg()
    : Cwm_BlockListDlg(DialogResourceName(kBlockListName), nullptr) {
}

Cwm_BlockListDlg::Cwm_BlockListDlg(const SharedString& templateName, wxWindow* parent)
    : RecordListDlg(templateName, parent, new BlockGrid) {
}

void Cwm_BlockListDlg::UpdateButtons() {
  // Only Delete follows the rows here. This override also applies after a reload, because
  // ReloadGrid calls UpdateButtons virtually.
  EnableButtons(false, Grid().GetNumberRows() > 0, false);
}

int Cwm_BlockListDlg::RunRecordSheet(uint32_t recordNumber) {
  return RunBlockRecordSheet(this, recordNumber);
}

void Cwm_BlockListDlg::DeleteRecord(AdminData& data, uint32_t n) {
  (void)data.DeleteBlockRecord(n);
}

Cwm_UserListDlg::Cwm_UserListDlg() : Cwm_UserListDlg(DialogResourceName(kUserListName), nullptr) {
}

Cwm_UserListDlg::Cwm_UserListDlg(const SharedString& templateName, wxWindow* parent)
    : RecordListDlg(templateName, parent, new UserGrid) {
}

int Cwm_UserListDlg::RunRecordSheet(uint32_t recordNumber) {
  return RunUserRecordSheet(this, recordNumber);
}

void Cwm_UserListDlg::DeleteRecord(AdminData& data, uint32_t n) {
  (void)data.DeleteUserRecord(n);
}

int RunAliasListDialog(wxWindow* parent) {
  // Class and name must belong together: the name selects the dialog template, the class selects
  // the grid, the file and the sheet.
  return RunRecordListDialog<Cwm_AliasListDlg>(parent, kAliasListName);
}

int RunBlockListDialog(wxWindow* parent) {
  return RunRecordListDialog<Cwm_BlockListDlg>(parent, kBlockListName);
}

int RunUserListDialog(wxWindow* parent) {
  return RunRecordListDialog<Cwm_UserListDlg>(parent, kUserListName);
}

} // namespace brask
