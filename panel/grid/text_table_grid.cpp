// The grid view over rows of texts handed over by its owner.
#include "panel/grid/text_table_grid.h"

#include "panel/resources/wx_text.h"

#include <wx/utils.h>

#include <algorithm>

namespace brask {

// Shows text rows handed over by an owner in a wxWidgets grid. SetRows only replaces the stored
// copy; the cells change when Setup or Reload sizes the grid and calls FillRows. Setup makes the
// grid's row count equal to the array's, while Reload appends the array's rows below those still
// present, so old rows go only when ClearBeforeRefill is set.
TextTableGrid::TextTableGrid() {
  rows_.Create();
}

TextTableGrid::~TextTableGrid() = default;

int TextTableGrid::ColumnCountOfRows() const {
  LockGuard guard(rows_);
  const StringArray* first = rows_.First();
  return static_cast<int>(first != nullptr ? first->Count() : ColumnTitles.Count());
}

void TextTableGrid::SetColumnCount(int n) {
  const int cols = GetNumberCols();
  if (n > cols) {
    AppendCols(n - cols, false);
  } else if (n < cols) {
    DeleteCols(n, cols - n, false);
  }
}

void TextTableGrid::Setup() {
  GridView::Setup();
  const int rows = static_cast<int>(rows_.Count());
  if (rows > GetNumberRows()) {
    AppendRows(rows - GetNumberRows());
  } else if (rows < GetNumberRows()) {
    DeleteRows(rows, GetNumberRows() - rows);
  }
  SetColumnCount(ColumnCountOfRows());
  ForceRefresh();
  ShowColumnTitles();
  FillRows(0);
  FitColumnsToContent();
}

void TextTableGrid::Reload() {
  if (ClearBeforeRefill != 0) {
    Clear();
  }
  SetColumnCount(ColumnCountOfRows());
  // Counted after the optional Clear and before AppendRows, so the old rows keep their texts: with
  // 5 rows present and 3 in the array, FillRows(5) writes rows 6 to 8, counted from 1.
  const int before = GetNumberRows();
  const int added = static_cast<int>(rows_.Count());
  if (added > 0) {
    AppendRows(added, false);
  }
  ShowColumnTitles();
  FillRows(before);
  FitColumnsToContent();
}

void TextTableGrid::FillRows(int first) {
  LockGuard guard(rows_);
  const int cols = GetNumberCols();
  for (uint32_t i = 1; i <= rows_.Count(); ++i) {
    const StringArray* row = rows_.At(i);
    const int gridRow = first + static_cast<int>(i);
    for (int c = 1; c <= cols; ++c) {
      // The first row sets the column count, so later rows may differ in length. A missing text is
      // written as an empty cell, and texts past the last column are not shown.
      const SharedString* text = row->At(static_cast<uint32_t>(c));
      SetTextCell(gridRow, c, text != nullptr ? WxFromAnsi(*text) : wxString(),
                  kTextTableAlignment);
      if (c == 1) {
        SetRecordNumber(gridRow, static_cast<int32_t>(i));
      }
    }
  }
}

void TextTableGrid::SetRows(const TextRowArray& source) {
  LockGuard guard(rows_);
  rows_.Clear();
  // The source's capacity is reserved first, then each row copied.
  rows_.AppendAll(source);
}

void TextTableGrid::ReloadKeepRow() {
  const int row = GetGridCursorRow();
  const int col = GetGridCursorCol();
  wxBusyCursor wait;
  BeginBatch();
  Reload();
  if (CurrentSortColumn > 0) {
    SortByColumn(CurrentSortColumn);
  }
  if (GetNumberRows() > 0 && GetNumberCols() > 0) {
    // Rows may have gone: a cursor on row 9 with 4 rows left lands on row 3, and wxGrid's -1 for
    // no cursor becomes 0. The check above keeps the upper bound from falling below 0, which
    // std::clamp does not allow.
    SetGridCursor(std::clamp(row, 0, GetNumberRows() - 1), std::clamp(col, 0, GetNumberCols() - 1));
  }
  EndBatch();
  ForceRefresh();
}

} // namespace brask
