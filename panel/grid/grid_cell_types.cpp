/*
 * Paints two kinds of grid cell that the standard renderers cannot: a cell showing a picture and a
 * column heading with a sort triangle. The picture renderer keeps no data of its own; at each call
 * it looks the cell up through the grid's table. The heading renderer reads nothing from the table
 * and works from its two public fields, which its owner sets before painting.
 */
#include "panel/grid/grid_cell_types.h"

#include "panel/grid/grid_row_store.h"

#include <algorithm>

namespace brask {

namespace {

// Gives null both when the grid's table is of another class and when the position has no cell, so
// callers need one test for both.
const GridCell* StoreCell(const wxGrid& grid, int row, int col) {
  const auto* store = dynamic_cast<const GridRowStore*>(grid.GetTable());
  return store == nullptr ? nullptr : store->Cell(row, col);
}

} // namespace

void BitmapCellType::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row,
                          int col, bool isSelected) {
  // The base class paints just the background, in the selection colour for a selected row, so it
  // has to come before the bitmap.
  wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
  const GridCell* cell = StoreCell(grid, row, col);
  if (cell == nullptr || !cell->bitmap.IsOk()) {
    return;
  }
  // A bitmap taller than the row gets a y above rect, and one wider than the column runs past it;
  // the clip keeps both out of the neighbouring cells.
  wxDCClipper clip(dc, rect);
  const int y = rect.y + (rect.height - cell->bitmap.GetHeight()) / 2;
  dc.DrawBitmap(cell->bitmap, rect.x, y, true);
}

wxSize BitmapCellType::GetBestSize(wxGrid& grid, wxGridCellAttr& /*attr*/, wxDC& /*dc*/, int row,
                                   int col) {
  const GridCell* cell = StoreCell(grid, row, col);
  if (cell == nullptr || !cell->bitmap.IsOk()) {
    return {0, 0};
  }
  return cell->bitmap.GetSize();
}

// With ArrowWidth 16 the box is 8 wide and c is 2: in a heading at x 0 that is 100 wide and 20
// high, the box starts at 92 and the triangle is 4 x 4 at x 94, y 8. An ArrowWidth below 8 makes c
// zero, and the result is empty.
wxRect SortArrowCellType::TriangleRect(const wxRect& rect) const {
  const int box = ArrowWidth / 2;
  const int c = std::min(box / 4, rect.height - 1);
  if (box <= 0 || c <= 0) {
    return {};
  }
  const int boxLeft = rect.GetRight() + 1 - box;
  return {boxLeft + (box - 2 * c) / 2, rect.y + (rect.height - 2 * c) / 2, 2 * c, 2 * c};
}

void SortArrowCellType::DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value,
                                  const wxRect& rect, int horizAlign, int vertAlign,
                                  int textOrientation) const {
  // Capped at the heading's width so that the title's rectangle below cannot get a negative width.
  const int box = std::min(ArrowWidth / 2, rect.width);
  const wxRect boxRect(rect.GetRight() + 1 - box, rect.y, box, rect.height);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(grid.GetLabelBackgroundColour()));
  dc.DrawRectangle(boxRect);

  const wxRect tri = TriangleRect(rect);
  if (!tri.IsEmpty()) {
    const int left = tri.x;
    const int right = tri.x + tri.width;
    const int middle = tri.x + tri.width / 2;
    const int top = tri.y;
    const int bottom = tri.y + tri.height;
    if (PointsUp) {
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawLine(middle, top, left, bottom);
      dc.SetPen(*wxWHITE_PEN);
      dc.DrawLine(left, bottom, right, bottom);
      dc.DrawLine(right, bottom, middle, top);
    } else {
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawLine(left, top, right, top);
      dc.DrawLine(left, top, middle, bottom);
      dc.SetPen(*wxWHITE_PEN);
      dc.DrawLine(right, top, middle, bottom);
    }
  }
  const wxRect textRect(rect.x, rect.y, rect.width - box, rect.height);
  wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, textRect, horizAlign, vertAlign,
                                               textOrientation);
}

} // namespace brask
