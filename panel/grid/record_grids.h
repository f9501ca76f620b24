// The record grids: the tables of the record list dialogs, each showing the live records of one
// shared data file. AliasGrid shows "DataAlia.DAT" (forwarded address, target address),
// BlockGrid "DataBloc.DAT" (kind name, blocked value) and UserGrid "DataUser.DAT" (name, e-mail
// address); every row starts with the "INET" picture and the record's number in its file, which
// is also the row's record number (it moves with the row when the grid is sorted, so that the
// list dialogs act on the record a row shows).
//
// The grid reads its file when its window is made (RecordGrid::Setup, through the list dialog's
// AttachToDialogItem) and again on every Reload, while the list dialog holds the data files
// (LockDataFiles). Without open data files the grid has no rows. Rows are 22 pixels high.
//
// GUI thread only.
#pragma once

#include "foundation/record_file.h"
#include "panel/grid/grid_view.h"

#include <wx/bitmap.h>
#include <wx/event.h>

#include <cstdint>

namespace brask {

// Sent (processed at once) to the application's top window when a record edit may have
// changed what the server logs: the main window polls its live log view.
wxDECLARE_EVENT(kEvtPollLogView, wxCommandEvent);

// Sends kEvtPollLogView to the top window when there is one.
void RequestLogViewPoll();

// The name of a blocking record's kind: "IP address", "Hostname", "MAIL FROM: e-mail address",
// "MAIL FROM: e-mail domain" for 0 to 3, "Unknown" for any other number; in the current language.
SharedString BlockKindName(int32_t kind);

class RecordGrid : public GridView {
public:
  // Row height addend 6 (22-pixel rows); clear before refill; initial sort column 0.
  RecordGrid();
  ~RecordGrid() override;

  // GridView::Setup, 22-pixel rows, then under the wait cursor Refill(InitialSortColumn).
  void Setup() override;
  // Clears (when ClearBeforeRefill), sets as many columns as titles and as many rows as the file
  // has live records, shows the titles, reads the records, fits the columns and sorts by the
  // column (1-based; 0 leaves the file's order).
  void Refill(int32_t sortColumn);
  // Refill by the current sort column, keeping the current row's position (the same position,
  // not necessarily the same record), painted once at the end.
  void Reload();

  // Reads the live records into rows 1 onwards (no more than the grid has).
  virtual void ReadRecords();
  // The number of live records of the data file ("Counting records..." meanwhile); 0 without
  // an open file.
  virtual int32_t CountRecords();
  // Fills row (1-based) from the data file's current record.
  virtual void FillRow(int row) = 0;
  // The data file shown, or null while the data files are closed.
  virtual RecordFile* DataFile() = 0;

protected:
  const wxBitmap& Picture() const { return picture_; }

private:
  wxBitmap picture_;
};

class AliasGrid : public RecordGrid {
public:
  // The titles: none (the picture), "Rec", "From", "To".
  AliasGrid();

  void FillRow(int row) override;
  RecordFile* DataFile() override;
};

class BlockGrid : public RecordGrid {
public:
  // The titles: none, "Rec" (in every language), "Type", "IP address / Host / Domain / E-Mail".
  BlockGrid();

  void FillRow(int row) override;
  RecordFile* DataFile() override;
};

class UserGrid : public RecordGrid {
public:
  // The titles: none, "Rec", "Name", "E-mail".
  UserGrid();

  void FillRow(int row) override;
  RecordFile* DataFile() override;
  // Opens the user sheet on the current row's record; after OK the main window polls its log
  // view and the grid reloads, so that the row shows what was written. The focus returns to the
  // grid's cells.
  void OnCellDoubleClick(int row, int col) override;
};

} // namespace brask
