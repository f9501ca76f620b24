/*
 * Holds the rows, headings and cell renderers of a grid and answers the grid control's table calls
 * from them. Access to a row's cells goes through CutRow, which turns raw text into cells once, at
 * the first need; rows nobody has written to stay without cells. Methods that change the number of
 * rows or columns update the data first and then tell the view through Notify. The searches share
 * one position, which a sort or a removal of rows resets because row numbers then mean something
 * else.
 */
#include "panel/grid/grid_row_store.h"

#include "foundation/text_slice.h"
#include "panel/resources/wx_text.h"

namespace brask {

// The store gives up its own reference instead of deleting: a cell attribute may still hold the
// same renderer.
GridRowStore::~GridRowStore() {
  for (auto& [id, renderer] : cellTypes_) {
    renderer->DecRef();
  }
}

GridCell* GridRowStore::Cell(int row, int col) {
  return const_cast<GridCell*>(static_cast<const GridRowStore*>(this)->Cell(row, col));
}

// Reading can cut a raw row, although the method is const. Null covers a position outside the
// grid, a heading or cell that was never written, and a row that has no cells yet.
const GridCell* GridRowStore::Cell(int row, int col) const {
  if (col < 0 || col >= columns_ || row < -1 || row >= static_cast<int>(rows_.size())) {
    return nullptr;
  }
  if (row == -1) {
    return headings_[col].present ? &headings_[col] : nullptr;
  }
  const std::vector<GridCell>& cells = CutRow(static_cast<size_t>(row));
  if (static_cast<size_t>(col) >= cells.size()) {
    return nullptr;
  }
  const GridCell& cell = cells[col];
  return cell.present ? &cell : nullptr;
}

GridCell* GridRowStore::CellForWrite(int row, int col) {
  if (col < 0 || col >= columns_ || row < -1 || row >= static_cast<int>(rows_.size())) {
    return nullptr;
  }
  // SizedRow cuts a raw row before the write; otherwise a later cut would replace the written
  // cell.
  GridCell& cell = row == -1 ? headings_[col] : SizedRow(static_cast<size_t>(row))[col];
  cell.present = true;
  return &cell;
}

std::vector<GridCell>& GridRowStore::CutRow(size_t row) const {
  Row& entry = rows_[row];
  if (entry.hasRaw) {
    // The filler may index up to columns_ - 1 without checking. Without a filler these blank cells
    // stay as they are, not present.
    entry.cells.assign(static_cast<size_t>(columns_), GridCell());
    if (filler_) {
      filler_(entry.raw, entry.cells);
    }
    // Dropping the text and the flag makes the cut happen once, so later writes to the cells
    // survive and the memory of the text is released.
    entry.raw = SharedString();
    entry.hasRaw = false;
  }
  return entry.cells;
}

std::vector<GridCell>& GridRowStore::SizedRow(size_t row) {
  std::vector<GridCell>& cells = CutRow(row);
  // Rows from InsertRows and AppendRows start with no cells and get their full width here.
  if (cells.size() != static_cast<size_t>(columns_)) {
    cells.resize(static_cast<size_t>(columns_));
  }
  return cells;
}

void GridRowStore::MaterializeRows() {
  for (size_t row = 0; row < rows_.size(); ++row) {
    (void)CutRow(row);
  }
}

// SortRows indexes the sorted column in each row directly, so all rows need their full width
// first.
void GridRowStore::MaterializeAllCells() {
  for (size_t row = 0; row < rows_.size(); ++row) {
    (void)SizedRow(row);
  }
}

void GridRowStore::AppendRawRow(const SharedString& raw) {
  rows_.push_back(Row{{}, raw, true});
  Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, 1, 0);
}

void GridRowStore::RemoveAllRows() {
  const int count = static_cast<int>(rows_.size());
  rows_.clear();
  // A kept search position would point at a row that no longer exists.
  position_ = -1;
  Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, count);
}

// On a hit the position is the row found; on a miss it stays -1, so the next onward search starts
// at row 0 again. With the last hit at row 4, SearchColumnOnward passes 5, worked out before the
// reset on the first line.
int GridRowStore::SearchFrom(int first, int col, const wxString& text) {
  position_ = -1;
  if (col < 0 || col >= columns_) {
    return -1;
  }
  const WideString wanted = WideFromWx(text);
  for (int row = std::max(first, 0); row < static_cast<int>(rows_.size()); ++row) {
    // Reading the cell cuts raw rows on the way, so a search that finds nothing cuts the whole
    // store.
    const GridCell* cell = Cell(row, col);
    if (cell == nullptr) {
      continue;
    }
    const WideString have = WideFromWx(cell->text);
    if (WideSlice(have).StartsWithNoCase(WideSlice(wanted))) {
      position_ = row;
      return row;
    }
  }
  return -1;
}

int GridRowStore::SearchColumnFromTop(int col, const wxString& text) {
  return SearchFrom(0, col, text);
}

int GridRowStore::SearchColumnOnward(int col, const wxString& text) {
  return SearchFrom(position_ + 1, col, text);
}

// Takes over the caller's reference, so a newly made renderer is passed without a further IncRef.
// An id that is already known drops its old renderer and takes the new one.
void GridRowStore::RegisterCellType(int32_t id, wxGridCellRenderer* renderer) {
  auto [it, added] = cellTypes_.emplace(id, renderer);
  if (!added) {
    it->second->DecRef();
    it->second = renderer;
  }
}

// Both paths hand out one reference: a new renderer starts with a count of one, a registered one
// is counted up. The caller must release it or pass it on.
wxGridCellRenderer* GridRowStore::RendererFor(int32_t id) const {
  auto it = cellTypes_.find(id);
  if (it == cellTypes_.end()) {
    return new wxGridCellStringRenderer;
  }
  it->second->IncRef();
  return it->second;
}

bool GridRowStore::IsEmptyCell(int row, int col) {
  const GridCell* cell = Cell(row, col);
  return cell == nullptr || cell->text.empty();
}

wxString GridRowStore::GetValue(int row, int col) {
  const GridCell* cell = Cell(row, col);
  return cell == nullptr ? wxString() : cell->text;
}

void GridRowStore::SetValue(int row, int col, const wxString& value) {
  if (GridCell* cell = CellForWrite(row, col)) {
    cell->text = value;
  }
}

wxString GridRowStore::GetColLabelValue(int col) {
  return GetValue(-1, col);
}

void GridRowStore::SetColLabelValue(int col, const wxString& label) {
  SetValue(-1, col, label);
}

bool GridRowStore::InsertRows(size_t pos, size_t numRows) {
  // A position equal to the row count is accepted and adds at the end.
  if (pos > rows_.size()) {
    return false;
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(pos), numRows, Row());
  Notify(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, static_cast<int>(pos), static_cast<int>(numRows));
  return true;
}

bool GridRowStore::AppendRows(size_t numRows) {
  rows_.resize(rows_.size() + numRows);
  Notify(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, static_cast<int>(numRows), 0);
  return true;
}

bool GridRowStore::DeleteRows(size_t pos, size_t numRows) {
  if (pos >= rows_.size()) {
    return false;
  }
  // Cut down to what is there: 5 rows from position 8 of 10 removes 2.
  numRows = std::min(numRows, rows_.size() - pos);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos),
              rows_.begin() + static_cast<std::ptrdiff_t>(pos + numRows));
  position_ = -1;
  Notify(wxGRIDTABLE_NOTIFY_ROWS_DELETED, static_cast<int>(pos), static_cast<int>(numRows));
  return true;
}

bool GridRowStore::InsertCols(size_t pos, size_t numCols) {
  if (pos > static_cast<size_t>(columns_)) {
    return false;
  }
  const auto at = static_cast<std::ptrdiff_t>(pos);
  headings_.insert(headings_.begin() + at, numCols, GridCell());
  // Raw rows must be cut while columns_ still has the old count. The filler then sees the layout
  // the text was stored for, and the new columns are opened in the finished cells.
  MaterializeRows();
  for (Row& row : rows_) {
    // A row without cells has nothing to shift; SizedRow gives it the new width at its first
    // write.
    if (!row.cells.empty()) {
      row.cells.insert(row.cells.begin() + at, numCols, GridCell());
    }
  }
  columns_ += static_cast<int>(numCols);
  Notify(wxGRIDTABLE_NOTIFY_COLS_INSERTED, static_cast<int>(pos), static_cast<int>(numCols));
  return true;
}

bool GridRowStore::AppendCols(size_t numCols) {
  headings_.resize(headings_.size() + numCols);
  MaterializeRows();
  for (Row& row : rows_) {
    if (!row.cells.empty()) {
      row.cells.resize(row.cells.size() + numCols);
    }
  }
  columns_ += static_cast<int>(numCols);
  Notify(wxGRIDTABLE_NOTIFY_COLS_APPENDED, static_cast<int>(numCols), 0);
  return true;
}

bool GridRowStore::DeleteCols(size_t pos, size_t numCols) {
  if (pos >= static_cast<size_t>(columns_)) {
    return false;
  }
  numCols = std::min(numCols, static_cast<size_t>(columns_) - pos);
  const auto from = static_cast<std::ptrdiff_t>(pos);
  const auto to = static_cast<std::ptrdiff_t>(pos + numCols);
  headings_.erase(headings_.begin() + from, headings_.begin() + to);
  // As in InsertCols, raw rows are cut to the old columns first, so that the right cells are
  // erased.
  MaterializeRows();
  for (Row& row : rows_) {
    if (!row.cells.empty()) {
      row.cells.erase(row.cells.begin() + from, row.cells.begin() + to);
    }
  }
  columns_ -= static_cast<int>(numCols);
  Notify(wxGRIDTABLE_NOTIFY_COLS_DELETED, static_cast<int>(pos), static_cast<int>(numCols));
  return true;
}

// Empties the cells but keeps the number of rows and columns and the headings. Raw text is dropped
// uncut, so the filler does not run for it.
void GridRowStore::Clear() {
  for (Row& row : rows_) {
    row.raw = SharedString();
    row.hasRaw = false;
    for (GridCell& cell : row.cells) {
      cell = GridCell();
    }
  }
}

// Without a view the store works alone and there is nobody to tell. For the two appended messages
// the count travels in the first number and the second is 0, as wxGridTableMessage expects.
void GridRowStore::Notify(int message, int position, int count) {
  wxGrid* view = GetView();
  if (view == nullptr) {
    return;
  }
  wxGridTableMessage note(this, message, position, count);
  view->ProcessTableMessage(note);
}

// Centre wins over right, and vertical centre over bottom. For example 0x22 gives right and
// vertically centred, 0x24 centred both ways, and 0 left and top.
void WxAlignmentOf(int32_t bits, int& horizontalOut, int& verticalOut) {
  horizontalOut = (bits & kAlignCentre) != 0  ? wxALIGN_CENTRE
                  : (bits & kAlignRight) != 0 ? wxALIGN_RIGHT
                                              : wxALIGN_LEFT;
  verticalOut = (bits & kAlignVCentre) != 0  ? wxALIGN_CENTRE
                : (bits & kAlignBottom) != 0 ? wxALIGN_BOTTOM
                                             : wxALIGN_TOP;
}

// Null for a missing cell makes the grid use its defaults. Otherwise the caller gets a new
// attribute with one reference, built afresh from the cell, so a changed cell shows at the next
// paint.
wxGridCellAttr* GridRowStore::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind /*kind*/) {
  const GridCell* cell = Cell(row, col);
  if (cell == nullptr) {
    return nullptr;
  }
  auto* attr = new wxGridCellAttr;
  if (defaultAttr_ != nullptr) {
    // Whatever is not set below, such as colours or a missing font, is taken from the default
    // attribute.
    attr->SetDefAttr(defaultAttr_);
  }
  int horizontal = wxALIGN_LEFT;
  int vertical = wxALIGN_TOP;
  WxAlignmentOf(cell->alignment, horizontal, vertical);
  attr->SetAlignment(horizontal, vertical);
  if (cell->font.IsOk()) {
    attr->SetFont(cell->font);
  }
  if (cell->cellType != kStandardCellType) {
    // SetRenderer takes over the reference that RendererFor gives out, so no DecRef follows.
    attr->SetRenderer(RendererFor(cell->cellType));
  }
  attr->SetReadOnly();
  return attr;
}

} // namespace brask
