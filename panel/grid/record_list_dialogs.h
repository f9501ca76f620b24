// The record list dialogs: modal lists of the live records of the three data files the
// administrator edits, with "&New" (6), "&Delete" (585), "&Edit" (584) and "Close" (2):
// Cwm_AliasListDlg over "DataAlia.DAT" (AliasGrid, the forwarding sheet), Cwm_BlockListDlg over
// "DataBloc.DAT" (BlockGrid, the blocking sheet) and Cwm_UserListDlg over "DataUser.DAT"
// (UserGrid, the user sheet).
//
// A runner locks the data files for the whole time the dialog is open (the record sheets opened
// from it only add to the lock count, so the files stay open between edits) and unlocks them
// after it. New and Edit run the record sheet and reload the grid when it returns 1; Delete asks
// "Delete record?" or "Delete all selected records?", deletes through the data object on Yes and
// reloads the grid whatever the answer. A double click on a row is Edit (the user grid opens its
// sheet itself); in the blocking list it edits although the Edit button is disabled.
//
// GUI thread only.
#pragma once

#include "panel/grid/grid_list_dialog.h"
#include "panel/grid/record_grids.h"

#include <cstdint>

class wxWindow;

namespace brask {

class AdminData;

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.

// What the three dialogs share: the record grid and the handlers over the record sheets.
class RecordListDlg : public GridListDlg {
public:
  // The dialog owns grid (a grid whose window is not made yet).
  RecordListDlg(const SharedString& templateName, wxWindow* parent, RecordGrid* grid);

  // New always enabled; Delete and Edit enabled while the grid has rows.
  void UpdateButtons() override;

  // Button 6: the sheet on a new record.
  void OnNew() override;
  // Button 584 and the double click: the sheet on the current row's record.
  void OnEdit() override;
  // Button 585: the selected rows' records deleted after the question.
  void OnDelete() override;

  RecordGrid& Grid() { return *grid_; }

protected:
  // The dialog's record sheet (its runner's result).
  virtual int RunRecordSheet(uint32_t recordNumber) = 0;
  // Deletes record n through the data object.
  virtual void DeleteRecord(AdminData& data, uint32_t n) = 0;

private:
  // After a change: the grid reloaded and the buttons set.
  void ReloadGrid();

  RecordGrid* grid_;
};

class Cwm_AliasListDlg : public RecordListDlg {
public:
  // The template "AliasList" in the program's language over the main window.
  Cwm_AliasListDlg();
  Cwm_AliasListDlg(const SharedString& templateName, wxWindow* parent);

protected:
  int RunRecordSheet(uint32_t recordNumber) override;
  void DeleteRecord(AdminData& data, uint32_t n) override;

private:
  wxDECLARE_DYNAMIC_CLASS(Cwm_AliasListDlg);
};

class Cwm_BlockListDlg : public RecordListDlg {
public:
  Cwm_BlockListDlg();
  Cwm_BlockListDlg(const SharedString& templateName, wxWindow* parent);

  // New and Edit always disabled; Delete enabled while the grid has rows.
  void UpdateButtons() override;

protected:
  int RunRecordSheet(uint32_t recordNumber) override;
  void DeleteRecord(AdminData& data, uint32_t n) override;

private:
  wxDECLARE_DYNAMIC_CLASS(Cwm_BlockListDlg);
};

class Cwm_UserListDlg : public RecordListDlg {
public:
  Cwm_UserListDlg();
  Cwm_UserListDlg(const SharedString& templateName, wxWindow* parent);

protected:
  int RunRecordSheet(uint32_t recordNumber) override;
  void DeleteRecord(AdminData& data, uint32_t n) override;

private:
  wxDECLARE_DYNAMIC_CLASS(Cwm_UserListDlg);
};

// NOLINTEND(readability-identifier-naming)

// The runners: the dialog's result (2 after Close), or -1 when the data files cannot be locked
// (no dialog) or the dialog cannot be created (after "Unable to create dialog box: ").
int RunAliasListDialog(wxWindow* parent);
int RunBlockListDialog(wxWindow* parent);
int RunUserListDialog(wxWindow* parent);

} // namespace brask
