// GridView: every table of the administration program (log views, lists of the data files, the
// route, translation and statistics lists, the rule grids of the configuration pages) is one.
// It is a wxGrid over the program's own row store (GridRowStore) and adds: the set-up, column
// titles, two own cell types, record numbers that move with their rows, column widths fitted
// to content and window, ascending stable sorting by a click on a heading, printing, a prefix
// search in the current column, the selection operations and the progress texts.
//
// The cell operations take a 1-based row and a 1-based column; a position outside the grid
// leaves them without effect. GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/grid/grid_cell_types.h"
#include "panel/grid/grid_row_store.h"

#include <wx/fdrepdlg.h>
#include <wx/grid.h>
#include <wx/print.h>

#include <cstdint>
#include <vector>

namespace brask {

// The comparison of two cells when sorting: numbers (data type 2 in a) by their value, else the
// texts ignoring case. Negative, 0 or positive.
int CompareGridCells(const GridCell& a, const GridCell& b);

class GridView : public wxGrid {
public:
  // A grid without a window yet; it may be deleted before it gets one.
  GridView();
  ~GridView() override;

  // Creates the grid window in place of the placeholder control id of dialog (same rectangle,
  // same id, visible, with a border), destroys the placeholder and runs Setup. False when the
  // dialog has no such control.
  bool AttachToDialogItem(wxWindow* dialog, int id);
  // Creates the grid window at rect of parent with the id and runs Setup.
  bool CreateAt(wxWindow* parent, int id, const wxRect& rect);
  // Default font "Arial" at 14 pixels, no row labels, the current cell shown by highlighting
  // only, whole-row multiple selection, uniform row height, no editing.
  virtual void Setup();

  void MoveAndFit(const wxRect& rect);

  virtual int32_t CurrentRecordNumber();
  // The number in the extra data of the row's column-0 cell; 0 when there is none.
  int32_t RecordNumberOfRow(int row) const;
  void SetRecordNumber(int row, int32_t number);

  void SetTextCell(int row, int col, const wxString& text, int32_t alignment);
  void SetNumberCell(int row, int col, double number);
  void SetBitmapCell(int row, int col, const wxBitmap& bitmap, const wxString& hiddenText);
  // Removes every row with its cells.
  void Clear();

  void ShowColumnTitles();
  void FitColumnsToContent();
  void StretchColumnsToWidth();

  // col: 0-based column under the pointer, -1 outside every column; down: 1 press, 0 release.
  void OnHeadingButton(int col, int down);
  void SortByColumn(int col);
  virtual int CompareCells(const GridCell& a, const GridCell& b);
  virtual void OnCellDoubleClick(int row, int col);

  virtual int AllowPopupMenu() { return 0; }

  virtual void BeginFitProgress();
  virtual void BeginSortProgress();
  virtual void StepProgress(uint32_t position, uint32_t total);
  virtual void EndProgress();

  // The record numbers of the selected rows (ascending row order, each number once); the
  // current row when no row is marked.
  IntArray SelectedRecordNumbers();
  // One line per selected row: its cells' texts joined by one blank, each line ended by CR LF.
  wxString SelectedRowsText();
  // 0-based rows of the selection in ascending order; the current row when none is marked.
  std::vector<int> SelectedRows();

  // The print dialog, starting from the program's print settings (ProgramPrintData); on OK every
  // column and row printed with 10 mm margins, and the printer chosen kept for the next print.
  void Print();

  void OpenFind();
  void OnFindMessage(wxFindDialogEvent& event);
  // 0-based column and result row (-1: nothing found).
  int SearchColumnFromTop(int col, const wxString& text);
  int SearchColumnOnward(int col, const wxString& text);

  GridRowStore& Store() { return *store_; }

  const GridRowStore& Store() const { return *store_; }

  int32_t InitialSortColumn = 0;
  int32_t CurrentSortColumn = 0;
  int32_t RowHeightAddend = 2;
  int32_t DoubleClickCommand = -1;
  StringArray ColumnTitles;
  int32_t ClearBeforeRefill = 1;
  int32_t FirstSearchPending = 0;
  wxFindReplaceDialog* FindDialog = nullptr;
  SortArrowCellType SortArrow;

private:
  class AttrProvider;

  GridRowStore* store_;
  bool storeOwned_ = true;
  wxFindReplaceData findData_;
};

// The printout of a grid view: every column and row, heading row first on each page, within
// margins of 10 mm on every side, scaled so that the columns fit the page width.
class GridPrintout : public wxPrintout {
public:
  explicit GridPrintout(GridView& grid);

  void OnPreparePrinting() override;

  bool HasPage(int page) override { return page >= 1 && page <= pages_; }

  void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
  bool OnPrintPage(int page) override;

  // The area inside the margins in the DC's device units (after OnPreparePrinting).
  wxRect ContentRect() const { return content_; }

private:
  GridView& grid_;
  wxRect content_;
  double scale_ = 1.0;
  int rowsPerPage_ = 1;
  int pages_ = 1;
};

// The printer, paper and orientation every print of the program starts from (GUI thread only).
wxPrintData& ProgramPrintData();
// The toolkit's printer set-up dialog over parent, on the program's print settings; OK keeps what
// was chosen for the next print. Returns the dialog's result (wxID_OK or wxID_CANCEL).
int ShowPrintSetupDialog(wxWindow* parent);

} // namespace brask
