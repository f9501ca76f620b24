// The grid views' own cell types: BitmapCellType (id 10000) draws a cell's bitmap and keeps its
// text hidden (the text stays for sorting); SortArrowCellType (id 10001) draws the heading of the
// column the rows are sorted by, with a small triangle in a box at its right end.
//
// GUI thread only.
#pragma once

#include <wx/grid.h>

#include <cstdint>

namespace brask {

class BitmapCellType : public wxGridCellRenderer {
public:
  // Background as the standard cell, then the cell's bitmap at the left, centred vertically; no
  // text.
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  // The bitmap's size (0 x 0 without one).
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;

  wxGridCellRenderer* Clone() const override { return new BitmapCellType; }
};

class SortArrowCellType : public wxGridColumnHeaderRendererDefault {
public:
  // The box at the right is ArrowWidth / 2 wide.
  int32_t ArrowWidth = 0;
  // Pointing up (only when the heading's sort-direction bit is set; the program never sets it).
  bool PointsUp = false;

  // Draws the box and the triangle, then the title as a standard heading left of the box.
  void DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value, const wxRect& rect,
                 int horizAlign, int vertAlign, int textOrientation) const override;
  // The triangle's rectangle inside a heading rectangle (empty when it has no room).
  wxRect TriangleRect(const wxRect& rect) const;
};

} // namespace brask
