// TextTableGrid: a grid view whose rows its owner hands over as texts (the route and
// address-translation lists, the statistics list, the rule grids of the configuration pages).
// The grid keeps a copy of the rows (a TextRowArray, each row a StringArray of cell texts in the
// program's ANSI code page, guarded by the array's lock); a row's 1-based position in that array
// is its record number, which moves with the row when the grid is sorted, so that
// CurrentRecordNumber names the owner's row whatever the sort.
//
// The owner appends the column titles to ColumnTitles and hands the rows over (SetRows) before
// the window is made; the window's set-up shows them. Afterwards each change is SetRows and then
// ReloadKeepRow.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/grid/grid_view.h"

#include <cstdint>

namespace brask {

// The alignment of a text table's cells: left, vertically centred.
inline constexpr int32_t kTextTableAlignment = 33;

class TextTableGrid : public GridView {
public:
  // No rows; the row array's lock is made.
  TextTableGrid();
  ~TextTableGrid() override;

  // GridView::Setup; as many rows as the array holds and as many columns as its first row has
  // texts (as titles there are without rows); the titles; FillRows(0); columns fitted.
  void Setup() override;
  // Clears (when ClearBeforeRefill), sets the columns as Setup does, appends as many rows as the
  // array holds after the rows there are, fills them, shows the titles and fits the columns.
  void Reload();
  // Fills the rows after first (0-based count of rows before them) from the array: row i gets
  // text c of the array's row i in column c (alignment 33, border 4) and record number i.
  void FillRows(int first);
  // Under the array's lock: the rows replaced by copies of source's rows. Nothing is redrawn.
  void SetRows(const TextRowArray& source);
  // Reload, sorted again by the current sort column, the current row's position kept (the same
  // position, not necessarily the same entry); painted once at the end, under the busy cursor.
  void ReloadKeepRow();

  const TextRowArray& Rows() const { return rows_; }

private:
  // The number of columns of the rows: texts of the first row, else the number of titles.
  int ColumnCountOfRows() const;
  // Makes the grid hold n columns.
  void SetColumnCount(int n);

  TextRowArray rows_;
};

} // namespace brask
