// The in-memory row store behind every grid view: rows of cells with the properties the program
// sets (text, number type and decimals, alignment bits, border, font, bitmap, cell type id and
// the extra-data bytes that carry a row's record number), the heading cells, sorting by one
// column with a caller's comparison and the prefix searches of one column.
//
// It is the grid control's table (wxGridTableBase), but it can be filled, sorted and searched
// without a window or display. GUI thread only.
//
// Rows cost nothing until their cells are needed: an appended or inserted row gets its cells
// when one of them is first written, and a row appended as raw text (a log line, say) is cut
// into cells by the store's row filler when one of its cells is first read, written, searched
// or sorted. A window only ever reads the rows it shows, so a large batch of rows arrives at the
// cost of keeping its text.
#pragma once

#include "foundation/shared_string.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/grid.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brask {

// Data type of a number cell (compared as numbers when sorting).
inline constexpr int32_t kCellDataNumber = 2;
// Alignment bits: horizontal 4 centre, 2 right, else left; vertical 0x20 centre, 0x10 bottom,
// else top.
inline constexpr int32_t kAlignCentre = 4;
inline constexpr int32_t kAlignRight = 2;
inline constexpr int32_t kAlignVCentre = 0x20;
inline constexpr int32_t kAlignBottom = 0x10;
// Cell type ids: 0 the standard cell, then the grid views' own types.
inline constexpr int32_t kStandardCellType = 0;
inline constexpr int32_t kBitmapCellType = 10000;
inline constexpr int32_t kSortArrowCellType = 10001;

struct GridCell {
  bool present = false; // a cell that was never set does not exist (searches skip it)
  wxString text;
  int32_t dataType = 0;
  int32_t decimals = 0;
  int32_t alignment = 0;
  int32_t border = 0;
  wxFont font;     // null: the grid's default font
  wxBitmap bitmap; // null: none
  int32_t cellType = kStandardCellType;
  std::string extraData; // the row's record number as decimal text (column-0 cell only)
};

class GridRowStore : public wxGridTableBase {
public:
  GridRowStore() = default;
  ~GridRowStore() override;

  // ---- Cells (0-based; row -1 is the heading row). Null when out of range. ----
  GridCell* Cell(int row, int col);
  const GridCell* Cell(int row, int col) const;
  // The cell, created (present) when the position is inside the grid; null outside.
  GridCell* CellForWrite(int row, int col);

  // Removes every row with its cells.
  void RemoveAllRows();

  // Turns one raw row into its cells; cells holds one default cell per column on entry.
  using RowFiller = std::function<void(const SharedString& raw, std::vector<GridCell>& cells)>;

  // The filler for raw rows appended from now on and for those not yet cut. A changed filler
  // should first have the earlier rows cut with MaterializeRows, when they need the old one.
  void SetRowFiller(RowFiller filler) { filler_ = std::move(filler); }

  // Appends one row kept as raw text until a cell of it is needed (then the filler cuts it; with
  // no filler the row is empty). Notifies the view as AppendRows(1) does.
  void AppendRawRow(const SharedString& raw);
  // Cuts every row still kept as raw text into its cells now.
  void MaterializeRows();

  // Sorts the rows by column col, ascending and stable: compare(a, b) < 0 puts a first. Rows
  // without a cell compare as an empty standard cell. A column outside the grid does nothing.
  template <typename Compare>
  void SortRows(int col, Compare compare) {
    if (col < 0 || col >= columns_) {
      return;
    }
    MaterializeAllCells();
    // The sorted column's cells are moved out into one array with their row numbers, sorted
    // there and moved back: the comparisons then walk contiguous memory rather than every
    // row's own cells. A row without a cell keeps an empty one, which compares as empty text.
    std::vector<std::pair<GridCell, size_t>> keys;
    keys.reserve(rows_.size());
    for (size_t row = 0; row < rows_.size(); ++row) {
      keys.emplace_back(std::move(rows_[row].cells[col]), row);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (auto& key : keys) {
      sorted.push_back(std::move(rows_[key.second]));
      sorted.back().cells[col] = std::move(key.first);
    }
    rows_.swap(sorted);
    position_ = -1;
  }

  // Prefix searches (ASCII letters without regard to case) in column col; rows without a cell
  // are skipped. From the top, or from the row after the last row found. The row found, or -1;
  // either way the store stands at the result.
  int SearchColumnFromTop(int col, const wxString& text);
  int SearchColumnOnward(int col, const wxString& text);

  // Cell types: the renderer registered under an id (the store holds a reference), or the
  // standard renderer for an unknown id. The caller gets its own reference.
  void RegisterCellType(int32_t id, wxGridCellRenderer* renderer);
  wxGridCellRenderer* RendererFor(int32_t id) const;

  // The grid's default cell attribute, behind every cell's own (the grid keeps it alive).
  void SetDefaultAttr(wxGridCellAttr* attr) { defaultAttr_ = attr; }

  // ---- wxGridTableBase ----
  int GetNumberRows() override { return static_cast<int>(rows_.size()); }

  int GetNumberCols() override { return columns_; }

  bool IsEmptyCell(int row, int col) override;
  wxString GetValue(int row, int col) override;
  void SetValue(int row, int col, const wxString& value) override;
  wxString GetColLabelValue(int col) override;
  void SetColLabelValue(int col, const wxString& label) override;
  bool InsertRows(size_t pos, size_t numRows) override;
  bool AppendRows(size_t numRows) override;
  bool DeleteRows(size_t pos, size_t numRows) override;
  bool InsertCols(size_t pos, size_t numCols) override;
  bool AppendCols(size_t numCols) override;
  bool DeleteCols(size_t pos, size_t numCols) override;
  void Clear() override;

  bool CanHaveAttributes() override { return true; }

  // The attribute of a cell from its properties: alignment, font and the renderer of its type.
  wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) override;

private:
  int SearchFrom(int first, int col, const wxString& text);
  void Notify(int message, int position, int count);
  // The cells of a row, cut from its raw text first when it has any; a row whose cells were
  // never needed is returned empty. Logically const: the row's content does not change.
  std::vector<GridCell>& CutRow(size_t row) const;
  // The cells of a row sized to the columns (for writing).
  std::vector<GridCell>& SizedRow(size_t row);
  // Every row cut and sized to the columns.
  void MaterializeAllCells();

  // A row's cells, and its raw text while it has not been cut.
  struct Row {
    std::vector<GridCell> cells;
    SharedString raw;
    bool hasRaw = false;
  };

  mutable std::vector<Row> rows_;
  RowFiller filler_;
  std::vector<GridCell> headings_;
  int columns_ = 0;
  int position_ = -1;
  std::map<int32_t, wxGridCellRenderer*> cellTypes_;
  wxGridCellAttr* defaultAttr_ = nullptr;
};

// The toolkit's alignment (wxALIGN_*) of the alignment bits.
void WxAlignmentOf(int32_t bits, int& horizontalOut, int& verticalOut);

} // namespace brask
