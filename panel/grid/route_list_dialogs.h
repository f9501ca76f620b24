// The route list and the address translation list: modal dialogs that edit configuration lists
// of "brask.ini" through a TextTableGrid, with "&New" (6), "&Delete" (585), "&Edit" (584, also a
// double click on a row) and "Close" (2).
//
// Cwm_RouteListDlg edits the route entries of one key ("SMTPStaticRoute" or "ExchStaticRoute"),
// one row per entry that parses (domain, host, port); entries without a host are not shown and
// stay in the key as they are. Cwm_TransListDlg edits one of the three pairs of parallel
// translation lists, one row per source that has a target; the unpaired tail of the longer list
// is not shown and stays.
//
// Every accepted change is written at once: the list goes into the configuration store and
// "brask.ini" is written; when the file cannot be written "Unable to write brask.ini!..." is
// shown, the dialog stays open and the grid and the store keep the change. After a change the
// grid is filled again, sorted as before with the cursor at the same position; the buttons follow
// New and Delete; every handler ends with the focus on the grid.
//
// Rows and entries: a row's record number leads to the entry it shows whatever the sort. In the
// route list the shown rows are mapped to their positions in the key's list, so that entries
// hidden before a row do not shift Edit and Delete onto another entry. In the translation list a
// row's record number is the position of its pair in both lists.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/grid/grid_list_dialog.h"
#include "panel/grid/text_table_grid.h"

#include <cstdint>
#include <vector>

class wxWindow;

namespace brask {

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.

// The text grid and the change sequence both lists share.
class TextListDlg : public GridListDlg {
public:
  TextListDlg(const SharedString& templateName, wxWindow* parent);

  // New always enabled; Edit and Delete exactly when there is at least one entry (source).
  void UpdateButtons() override;

  TextTableGrid& Grid() { return *grid_; }

protected:
  // The number of entries (of sources) the buttons follow.
  virtual uint32_t EntryCount() const = 0;
  // The rows handed to the grid from the entries.
  virtual void FillRows() = 0;
  // The list written into the store and "brask.ini"; the message when that fails.
  virtual void Save() = 0;
  // After an accepted change: rows filled, the list saved, the grid reloaded keeping its sort
  // and cursor position, and the buttons set when buttons.
  void AfterChange(bool buttons);

private:
  // The dialog owns grid until the grid's window exists.
  TextListDlg(const SharedString& templateName, wxWindow* parent, TextTableGrid* grid);

  TextTableGrid* grid_;
};

class Cwm_RouteListDlg : public TextListDlg {
public:
  // The template "RouteList" in the program's language over the main window.
  Cwm_RouteListDlg();
  Cwm_RouteListDlg(const SharedString& templateName, wxWindow* parent);

  // Takes the key's name and copies its list from the configuration store.
  void LoadKey(const char* keyName);

  // One row (domain, host, port) per entry that parses, handed to the grid without redrawing;
  // the row's entry positions remembered.
  void FillGrid();
  // The entries into the key and "brask.ini" written; "Unable to write brask.ini!..." when that
  // fails (the change stays in memory).
  void SaveList();

  // Button 6: a new entry through the sheet, appended.
  void OnNew() override;
  // Button 584 and the double click: the current row's entry through the sheet, replaced.
  void OnEdit() override;
  // Button 585: the current row's entry removed after "Delete selected route?".
  void OnDelete() override;

  const StringArray& Entries() const { return entries_; }

  const SharedString& KeyName() const { return keyName_; }

protected:
  uint32_t EntryCount() const override { return entries_.Count(); }

  void Save() override { SaveList(); }

  void FillRows() override { FillGrid(); }

private:
  // The position in the entries of the current row's entry; 0 when there is none.
  uint32_t CurrentEntryPosition();

  StringArray entries_;
  SharedString keyName_;
  // rowPositions_[k - 1] is the entry position of the row with record number k.
  std::vector<uint32_t> rowPositions_;

  wxDECLARE_DYNAMIC_CLASS(Cwm_RouteListDlg);
};

class Cwm_TransListDlg : public TextListDlg {
public:
  // The template "TransList" in the program's language over the main window.
  Cwm_TransListDlg();
  Cwm_TransListDlg(const SharedString& templateName, wxWindow* parent);

  // Sets the kind and copies its source and target lists from the configuration store.
  void LoadKind(int32_t kindValue);

  // One row (source i, target i) for each i up to the shorter list's length, record number i.
  void FillGrid();
  // Both lists of the kind into their keys, then "brask.ini" written; the message on failure.
  void SaveLists();

  // Button 6: a new pair through the sheet, put after the last pair of both lists (the end of
  // both when they are of equal length).
  void OnNew() override;
  // Button 584 and the double click: the current row's pair through the sheet, replaced.
  void OnEdit() override;
  // Button 585: the current row's pair removed from both lists after "Delete selected
  // translation?".
  void OnDelete() override;

  int32_t Kind() const { return kind_; }

  const StringArray& Sources() const { return sources_; }

  const StringArray& Targets() const { return targets_; }

protected:
  uint32_t EntryCount() const override { return sources_.Count(); }

  void Save() override { SaveLists(); }

  void FillRows() override { FillGrid(); }

private:
  StringArray sources_;
  StringArray targets_;
  int32_t kind_ = 3;

  wxDECLARE_DYNAMIC_CLASS(Cwm_TransListDlg);
};

// NOLINTEND(readability-identifier-naming)

// Runs the route list of keyName ("SMTPStaticRoute" or "ExchStaticRoute") over parent: 2 after
// Close, -1 when the dialog cannot be created (after "Unable to create dialog box: ").
int RunRouteListDialog(wxWindow* parent, const char* keyName);

// Runs the translation list of kind (1 domain, 2 mailbox, any other value domain to address)
// over parent; results as above.
int RunTransListDialog(wxWindow* parent, int32_t kind);

} // namespace brask
