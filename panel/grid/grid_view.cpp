/*
 * Joins the wxGrid control to the row store and adds record numbers, sorting, column fitting,
 * searching and printing. A grid can be built and filled before it has a window; CreateAt then
 * makes the window, hands the store over to wxGrid and runs Setup. The cell setters,
 * RecordNumberOfRow and SortByColumn count from 1, while the store and the wxGrid calls count from
 * 0, which explains the many offsets of one. Sorting marks the heading cell in the store, and the
 * attribute provider picks the arrow renderer from that mark. Printing reads the same cells and
 * the column widths on screen.
 */
#include "panel/grid/grid_view.h"

#include "panel/grid/grid_texts.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/prog_bar.h"

#include <wx/dcclient.h>
#include <wx/printdlg.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

namespace brask {

namespace {

// Page margins of a printout, on every side.
constexpr double kPrintMarginMm = 10.0;
// Added to the best width of a column's widest cell.
constexpr int kFitExtraWidth = 6;
// Set by SetBitmapCell; StretchColumnsToWidth leaves bitmap columns at their width.
constexpr int kBitmapColumnWidth = 22;
constexpr int32_t kCellBorder = 4;

void ShowGridMessage(uint32_t style, const MessageRow& row) {
  AdminMessage(style, kAdminTitle).AppendText(GetLocalizedText(row)).Apply(AdminMessage::Show);
}

} // namespace

// Number cells compare by value, so 9 comes before 10, where text order would put 10 first. Text
// that is no number counts as 0. Other cells compare without regard to case, and the result is
// brought to -1, 0 or 1.
int CompareGridCells(const GridCell& a, const GridCell& b) {
  if (a.dataType == kCellDataNumber) {
    const double x = std::atof(a.text.utf8_str());
    const double y = std::atof(b.text.utf8_str());
    if (x == y) {
      return 0;
    }
    return x > y ? 1 : -1;
  }
  const int order = a.text.CmpNoCase(b.text);
  return (order > 0) - (order < 0);
}

// Gives the heading of the sorted column the sort-arrow renderer.
class GridView::AttrProvider : public wxGridCellAttrProvider {
public:
  explicit AttrProvider(GridView& grid) : grid_(grid) {}

  const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int col) override {
    // Looked up at each call, so changing the heading's cell type is enough to move the arrow at
    // the next repaint.
    const GridCell* heading = grid_.Store().Cell(-1, col);
    if (heading != nullptr && heading->cellType == kSortArrowCellType) {
      return grid_.SortArrow;
    }
    return wxGridCellAttrProvider::GetColumnHeaderRenderer(col);
  }

private:
  GridView& grid_;
};

GridView::GridView() : store_(new GridRowStore) {
  // The toolkit's grid clears its in-place editor flag only when its window is made, and its
  // destructor hides the editor when the flag is set: a grid deleted before it got a window (a
  // dialog destroyed without being shown) would then read cells it never had. No editor is shown
  // yet.
  m_cellEditCtrlEnabled = false;
  // The table takes ownership of the provider, and the store likewise keeps the one reference of
  // the new renderer.
  store_->SetAttrProvider(new AttrProvider(*this));
  store_->RegisterCellType(kBitmapCellType, new BitmapCellType);
  // Half of a scroll bar's width becomes the arrow box. Where the platform has no such metric the
  // value is -1, the half is 0 and no triangle is drawn.
  SortArrow.ArrowWidth = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
}

GridView::~GridView() {
  if (FindDialog != nullptr) {
    FindDialog->Destroy();
    FindDialog = nullptr;
  }
  // Until CreateAt succeeds the store belongs to this object; afterwards wxGrid deletes it with
  // the table, and a delete here would be the second.
  if (storeOwned_) {
    delete store_;
  }
}

bool GridView::AttachToDialogItem(wxWindow* dialog, int id) {
  wxWindow* placeholder = dialog == nullptr ? nullptr : dialog->FindWindow(id);
  // FindWindow can return the dialog itself when the id matches; destroying that as the
  // placeholder would take the whole dialog away.
  if (placeholder == nullptr || placeholder == dialog) {
    return false;
  }
  wxRect rect = placeholder->GetRect();
  // GetRect is relative to the placeholder's own parent. When that is a panel inside the dialog,
  // the position is converted by way of screen coordinates.
  if (placeholder->GetParent() != dialog) {
    rect.SetPosition(
        dialog->ScreenToClient(placeholder->GetParent()->ClientToScreen(rect.GetPosition())));
  }
  // The rectangle has to be read before this. The grid then takes over both the place and the id.
  placeholder->Destroy();
  return CreateAt(dialog, id, rect);
}

bool GridView::CreateAt(wxWindow* parent, int id, const wxRect& rect) {
  if (!Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE | wxWANTS_CHARS)) {
    return false;
  }
  // The true argument gives wxGrid the store, which is why storeOwned_ is cleared straight after.
  // When Create fails above, the store stays with this object.
  SetTable(store_, true, wxGridSelectRows);
  storeOwned_ = false;
  store_->SetDefaultAttr(m_defaultCellAttr);
  Bind(wxEVT_GRID_LABEL_LEFT_CLICK, [this](wxGridEvent& event) {
    // Row -1 means a column heading or the corner. The corner has column -1 as well, which
    // SortByColumn receives as 0 and ignores. The event is not skipped, so wxGrid does not go on
    // to select the column.
    if (event.GetRow() == -1) {
      OnHeadingButton(event.GetCol(), 1);
    }
  });
  Bind(wxEVT_GRID_CELL_LEFT_DCLICK,
       [this](wxGridEvent& event) { OnCellDoubleClick(event.GetRow(), event.GetCol()); });
  Bind(wxEVT_GRID_CELL_RIGHT_CLICK, [this](wxGridEvent& event) {
    // Skipping lets the event travel on to other handlers; with a result of 0 the right click ends
    // here.
    if (AllowPopupMenu() != 0) {
      event.Skip();
    }
  });
  // The find dialog is opened with this grid as its parent, so its events arrive here.
  Bind(wxEVT_FIND, &GridView::OnFindMessage, this);
  Bind(wxEVT_FIND_NEXT, &GridView::OnFindMessage, this);
  Bind(wxEVT_FIND_CLOSE, &GridView::OnFindMessage, this);
  Setup();
  return true;
}

// Hides the row labels and the frame around the cursor cell, so that the selected row is what
// marks the place.
void GridView::Setup() {
  SetDefaultCellFont(wxFont(wxFontInfo(wxSize(0, 14)).FaceName("Arial")));
  SetRowLabelSize(0);
  SetCellHighlightPenWidth(0);
  SetCellHighlightROPenWidth(0);
  SetSelectionMode(wxGridSelectRows);
  DisableDragRowSize();
  EnableEditing(false);
}

void GridView::MoveAndFit(const wxRect& rect) {
  SetSize(rect);
  Refresh();
  // Needs the new client width, so it follows SetSize.
  StretchColumnsToWidth();
}

// Without a cursor the row is -1, which becomes 0 and gives record number 0.
int32_t GridView::CurrentRecordNumber() {
  return RecordNumberOfRow(GetGridCursorRow() + 1);
}

int32_t GridView::RecordNumberOfRow(int row) const {
  const GridCell* cell = store_->Cell(row - 1, 0);
  // Row 0 would reach the heading cell, hence the test on row beside the one for a missing cell. A
  // result of 0 means that the row carries no record number.
  if (row < 1 || cell == nullptr || cell->extraData.empty()) {
    return 0;
  }
  return static_cast<int32_t>(std::strtol(cell->extraData.c_str(), nullptr, 10));
}

void GridView::SetRecordNumber(int row, int32_t number) {
  // Row 0 would become -1 in the store and write into the heading.
  if (row < 1) {
    return;
  }
  if (GridCell* cell = store_->CellForWrite(row - 1, 0)) {
    cell->extraData = std::to_string(number);
  }
}

void GridView::SetTextCell(int row, int col, const wxString& text, int32_t alignment) {
  if (row < 1) {
    return;
  }
  if (GridCell* cell = store_->CellForWrite(row - 1, col - 1)) {
    cell->text = text;
    cell->alignment = alignment | kAlignVCentre;
    cell->border = kCellBorder;
  }
}

void GridView::SetNumberCell(int row, int col, double number) {
  if (row < 1) {
    return;
  }
  if (GridCell* cell = store_->CellForWrite(row - 1, col - 1)) {
    // The sort reads this text back, so numbers compare as rounded here: 2.6 is stored and sorted
    // as 3.
    cell->text = wxString::Format("%.0f", number);
    cell->dataType = kCellDataNumber;
    cell->decimals = 0;
    cell->alignment = kAlignRight | kAlignVCentre;
    cell->border = kCellBorder;
  }
}

void GridView::SetBitmapCell(int row, int col, const wxBitmap& bitmap, const wxString& hiddenText) {
  if (row < 1) {
    return;
  }
  GridCell* cell = store_->CellForWrite(row - 1, col - 1);
  if (cell == nullptr) {
    return;
  }
  cell->cellType = kBitmapCellType;
  // Not painted, but sorting, searching and SelectedRowsText use it.
  cell->text = hiddenText;
  cell->bitmap = bitmap;
  cell->alignment = kAlignVCentre;
  cell->border = kCellBorder;
  // A grid may be filled before its window exists; the column width is then left alone.
  if (GetGridWindow() != nullptr) {
    SetColSize(col - 1, kBitmapColumnWidth);
  }
}

// Columns, headings and the sort mark stay, so new rows appear under the old arrow until the next
// sort, in the order they are added.
void GridView::Clear() {
  store_->RemoveAllRows();
}

void GridView::ShowColumnTitles() {
  if (ColumnTitles.IsEmpty()) {
    // A height of 0 hides the headings on screen, and OnPrintPage leaves them out for the same
    // reason.
    SetColLabelSize(0);
    return;
  }
  for (uint32_t n = 1; n <= ColumnTitles.Count(); ++n) {
    if (const SharedString* title = ColumnTitles.At(n)) {
      // Titles count from 1 and columns from 0. A title beyond the last column is dropped, because
      // the store creates no cell there.
      store_->SetColLabelValue(static_cast<int>(n) - 1, WxFromAnsi(*title));
    }
  }
}

// Needs the grid's window, whose device context does the measuring. It visits the cells of all
// rows, so rows still held as raw text are cut here.
void GridView::FitColumnsToContent() {
  BeginFitProgress();
  wxClientDC dc(GetGridWindow());
  dc.SetFont(GetDefaultCellFont());
  const int cols = GetNumberCols();
  const int rows = GetNumberRows();
  BeginBatch();
  for (int col = 0; col < cols; ++col) {
    StepProgress(static_cast<uint32_t>(col + 1), static_cast<uint32_t>(cols));
    int best = 0;
    if (const GridCell* heading = store_->Cell(-1, col)) {
      // Headings are painted in the label font and so measured in it; the cell font is put back
      // for the rows.
      dc.SetFont(GetLabelFont());
      best = dc.GetTextExtent(heading->text).x;
      dc.SetFont(GetDefaultCellFont());
    }
    for (int row = 0; row < rows; ++row) {
      if (store_->Cell(row, col) == nullptr) {
        continue;
      }
      // The smart pointers release the references to the attribute and renderer that the grid
      // gives out for each cell.
      wxGridCellAttrPtr attr = GetCellAttrPtr(row, col);
      wxGridCellRendererPtr renderer = attr->GetRendererPtr(this, row, col);
      // The cell's own renderer measures it, so a bitmap cell counts with its picture and not with
      // its hidden text. A widest cell of 80 gives a column of 86.
      best = std::max(best, renderer->GetBestSize(*this, *attr, dc, row, col).x);
    }
    SetColSize(col, best + kFitExtraWidth);
  }
  EndBatch();
  StretchColumnsToWidth();
  EndProgress();
}

void GridView::StretchColumnsToWidth() {
  const int cols = GetNumberCols();
  if (cols == 0 || GetGridWindow() == nullptr) {
    return;
  }
  const int width = GetGridWindow()->GetClientSize().x;
  int sum = 0;
  for (int col = 0; col < cols; ++col) {
    sum += GetColSize(col);
  }
  // Columns that already fill the window keep their widths, and a scroll bar serves the rest. The
  // test for 0 also protects the division below.
  if (sum >= width || sum <= 0) {
    return;
  }
  const float factor = static_cast<float>(width) / static_cast<float>(sum);
  BeginBatch();
  int used = 0;
  for (int col = 0; col + 1 < cols; ++col) {
    // The first row stands for the whole column when deciding whether it holds bitmaps.
    const GridCell* first = store_->Cell(0, col);
    int newWidth = GetColSize(col);
    if (first == nullptr || first->cellType != kBitmapCellType) {
      newWidth = static_cast<int>(factor * static_cast<float>(newWidth));
    }
    SetColSize(col, newWidth);
    used += newWidth;
  }
  // The last column takes what is left, including pixels lost to rounding. For example, a bitmap
  // column of 22 and columns of 78 and 100 in a window 400 wide give factor 2: 22 stays, 78
  // becomes 156 and the last gets 222.
  SetColSize(cols - 1, width - used);
  EndBatch();
}

void GridView::OnHeadingButton(int col, int down) {
  if (down == 0) {
    return;
  }
  SortByColumn(col + 1);
  ForceRefresh();
}

void GridView::SortByColumn(int col) {
  if (col <= 0 || col > store_->GetNumberCols()) {
    return;
  }
  BeginSortProgress();
  if (CurrentSortColumn > 0) {
    // Null when the old sort column has since been removed from the grid.
    if (GridCell* old = store_->Cell(-1, CurrentSortColumn - 1)) {
      old->cellType = kStandardCellType;
    }
  }
  // The sort is ascending and stable, so sorting by one column and then another keeps the first
  // order among equal entries. A second click on the same heading sorts the same way again.
  store_->SortRows(col - 1,
                   [this](const GridCell& a, const GridCell& b) { return CompareCells(a, b); });
  CurrentSortColumn = col;
  // The column was checked at the top, so the store returns a cell here and no null test is
  // needed.
  store_->CellForWrite(-1, col - 1)->cellType = kSortArrowCellType;
  // Row positions now show other entries: a marked row would name the wrong one.
  if (GetGridWindow() != nullptr) {
    ClearSelection();
    if (GetNumberRows() > 0) {
      SetGridCursor(0, std::max(GetGridCursorCol(), 0));
    }
  }
  EndProgress();
}

int GridView::CompareCells(const GridCell& a, const GridCell& b) {
  return CompareGridCells(a, b);
}

void GridView::OnCellDoubleClick(int /*row*/, int /*col*/) {
  wxWindow* parent = GetParent();
  if (DoubleClickCommand == -1 || parent == nullptr) {
    return;
  }
  // A command without a control: a menu command, else the button of that id.
  wxCommandEvent menu(wxEVT_MENU, DoubleClickCommand);
  // A handled menu command ends the matter; otherwise the double click would run the same command
  // twice.
  if (parent->GetEventHandler()->ProcessEvent(menu)) {
    return;
  }
  wxCommandEvent button(wxEVT_BUTTON, DoubleClickCommand);
  parent->GetEventHandler()->ProcessEvent(button);
}

void GridView::BeginFitProgress() {
  BeginProgress(GetLocalizedText(kRowAdjustingColumns));
}

void GridView::BeginSortProgress() {
  BeginProgress(GetLocalizedText(kRowSortingRecords));
}

void GridView::StepProgress(uint32_t position, uint32_t total) {
  // The namespace is needed: a plain StepProgress would call this method again without end.
  brask::StepProgress(position, total);
}

void GridView::EndProgress() {
  brask::EndProgress();
}

// The set removes rows that lie in more than one block and puts them in ascending order. With
// nothing selected the cursor's row counts as the selection, if it is a real row.
std::vector<int> GridView::SelectedRows() {
  std::set<int> rows;
  for (const wxGridBlockCoords& block : GetSelectedRowBlocks()) {
    for (int row = block.GetTopRow(); row <= block.GetBottomRow(); ++row) {
      rows.insert(row);
    }
  }
  if (rows.empty() && GetGridCursorRow() >= 0 && GetGridCursorRow() < GetNumberRows()) {
    rows.insert(GetGridCursorRow());
  }
  return {rows.begin(), rows.end()};
}

IntArray GridView::SelectedRecordNumbers() {
  IntArray numbers;
  for (int row : SelectedRows()) {
    const int32_t number = RecordNumberOfRow(row + 1);
    // FindIf gives 0 when nothing matches, so each number is added once. Rows without a record
    // number contribute a single 0.
    if (numbers.FindIf([number](const int32_t& have) { return have == number; }) == 0) {
      numbers.Append(number);
    }
  }
  return numbers;
}

// One line per row, with a space between columns: two columns "12" and "abc" give "12 abc" and a
// line end. Cells that do not exist add empty text, but their space stays.
wxString GridView::SelectedRowsText() {
  wxString text;
  for (int row : SelectedRows()) {
    for (int col = 0; col < GetNumberCols(); ++col) {
      if (col > 0) {
        text += ' ';
      }
      text += store_->GetValue(row, col);
    }
    text += "\r\n";
  }
  return text;
}

// One object for the whole program run, so a printer chosen in one dialog is preset in the next.
wxPrintData& ProgramPrintData() {
  static wxPrintData data;
  return data;
}

int ShowPrintSetupDialog(wxWindow* parent) {
  wxPageSetupDialogData data(ProgramPrintData());
  wxPageSetupDialog dialog(parent, &data);
  const int result = dialog.ShowModal();
  // Cancel leaves the shared settings as they were.
  if (result == wxID_OK) {
    ProgramPrintData() = dialog.GetPageSetupDialogData().GetPrintData();
  }
  return result;
}

void GridView::Print() {
  wxPrintDialogData data(ProgramPrintData());
  // The printout covers the whole table, so the choices of a selection or page range are switched
  // off.
  data.EnableSelection(false);
  data.EnablePageNumbers(false);
  data.EnablePrintToFile(false);
  wxPrintDialog dialog(nullptr, &data);
  if (dialog.ShowModal() != wxID_OK) {
    return;
  }
  ProgramPrintData() = dialog.GetPrintDialogData().GetPrintData();
  wxBusyCursor wait;
  wxPrinter printer(&dialog.GetPrintDialogData());
  GridPrintout printout(*this);
  // The user has already confirmed the print dialog, so the printer is told not to prompt again.
  printer.Print(nullptr, &printout, false);
}

void GridView::OpenFind() {
  // A find dialog still open is replaced, so the new one starts with the text of the present
  // column.
  if (FindDialog != nullptr) {
    FindDialog->Destroy();
    FindDialog = nullptr;
  }
  // The first row's cell in the cursor's column decides whether the column can be searched, and
  // its text becomes the proposed search text. An empty grid or a missing cursor gives null.
  const GridCell* cell = store_->Cell(0, GetGridCursorCol());
  if (cell == nullptr) {
    ShowGridMessage(kMessageIconError, kRowNoValidData);
    return;
  }
  if (cell->cellType == kBitmapCellType) {
    ShowGridMessage(kMessageIconError, kRowNoSearchInBitmaps);
    return;
  }
  findData_.SetFlags(wxFR_DOWN);
  // The dialog keeps a pointer to findData_, which is therefore a member and not a local variable.
  findData_.SetFindString(cell->text);
  FindDialog =
      new wxFindReplaceDialog(this, &findData_, WxFromAnsi(GetLocalizedText(kRowFindTitle)),
                              wxFR_NOUPDOWN | wxFR_NOMATCHCASE | wxFR_NOWHOLEWORD);
  FindDialog->Show();
  // Makes the next find start at the top; the ones after it go on from the last hit.
  FirstSearchPending = 1;
}

void GridView::OnFindMessage(wxFindDialogEvent& event) {
  if (FindDialog == nullptr) {
    return;
  }
  if (event.GetEventType() == wxEVT_FIND_CLOSE) {
    FindDialog->Destroy();
    FindDialog = nullptr;
    FirstSearchPending = 0;
    return;
  }
  // Read at each find, so moving the cursor to another column while the dialog is open moves the
  // search there.
  const int col = GetGridCursorCol();
  int row = -1;
  if (FirstSearchPending != 0) {
    // Cleared before searching. After a miss the store stands at -1, so the next find takes the
    // other branch and still starts at row 0.
    FirstSearchPending = 0;
    row = SearchColumnFromTop(col, event.GetFindString());
    if (row < 0) {
      ShowGridMessage(kMessageIconInformation, kRowItemNotFound);
      return;
    }
  } else {
    row = SearchColumnOnward(col, event.GetFindString());
    if (row < 0) {
      ShowGridMessage(kMessageIconInformation, kRowNoMoreItems);
      return;
    }
  }
  SetGridCursor(row, col);
  MakeCellVisible(row, col);
}

int GridView::SearchColumnFromTop(int col, const wxString& text) {
  return store_->SearchColumnFromTop(col, text);
}

int GridView::SearchColumnOnward(int col, const wxString& text) {
  return store_->SearchColumnOnward(col, text);
}

GridPrintout::GridPrintout(GridView& grid) : wxPrintout("braskpanel"), grid_(grid) {
}

// Works out margins, scale and rows per page, on which GetPageInfo and OnPrintPage rely; wxWidgets
// calls it before both.
void GridPrintout::OnPreparePrinting() {
  wxDC* dc = GetDC();
  int ppiX = 0;
  int ppiY = 0;
  GetPPIPrinter(&ppiX, &ppiY);
  if (ppiX <= 0 || ppiY <= 0) {
    ppiX = ppiY = 72;
  }
  int pageW = 0;
  int pageH = 0;
  GetPageSizePixels(&pageW, &pageH);
  if (dc != nullptr && (pageW <= 0 || pageH <= 0)) {
    dc->GetSize(&pageW, &pageH);
  }
  // Millimetres to printer pixels, rounded: 10 mm at 600 dpi is 236.
  const int marginX = static_cast<int>(kPrintMarginMm * ppiX / 25.4 + 0.5);
  const int marginY = static_cast<int>(kPrintMarginMm * ppiY / 25.4 + 0.5);
  content_ =
      wxRect(marginX, marginY, std::max(pageW - 2 * marginX, 1), std::max(pageH - 2 * marginY, 1));
  int ppiScreenX = 0;
  int ppiScreenY = 0;
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  // Keeps screen sizes on paper: 600 dpi against a 96 dpi screen gives 6.25.
  scale_ = ppiScreenX > 0 ? static_cast<double>(ppiX) / ppiScreenX : 1.0;
  int total = 0;
  for (int col = 0; col < grid_.GetNumberCols(); ++col) {
    total += grid_.GetColSize(col);
  }
  if (total * scale_ > content_.width && total > 0) {
    // Columns too wide for the page shrink the whole printout. With 1000 pixels of columns, scale
    // 6.25 needs 6250; on 5000 printable pixels the scale becomes 5.
    scale_ = static_cast<double>(content_.width) / total;
  }
  const double rowHeight = grid_.GetDefaultRowSize() * scale_;
  // One line is kept free for the headings, even when they are hidden. The minimum of 1 keeps the
  // division below valid.
  rowsPerPage_ = std::max(1, static_cast<int>(content_.height / rowHeight) - 1);
  const int rows = grid_.GetNumberRows();
  // Rounds up: 45 rows at 20 per page give 3 pages. An empty grid still prints one.
  pages_ = std::max(1, (rows + rowsPerPage_ - 1) / rowsPerPage_);
}

void GridPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
  *minPage = *pageFrom = 1;
  *maxPage = *pageTo = pages_;
}

bool GridPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (dc == nullptr) {
    return false;
  }
  dc->SetDeviceOrigin(0, 0);
  dc->SetUserScale(scale_, scale_);
  dc->SetTextForeground(*wxBLACK);
  // The margins are in printer pixels, while drawing coordinates are multiplied by the user scale,
  // so they are divided by it first.
  const wxCoord left = static_cast<wxCoord>(content_.x / scale_);
  const wxCoord top = static_cast<wxCoord>(content_.y / scale_);
  const int rowHeight = grid_.GetDefaultRowSize();
  const int first = (page - 1) * rowsPerPage_;
  const int last = std::min(grid_.GetNumberRows(), first + rowsPerPage_);
  GridRowStore& store = grid_.Store();
  // Heading row (when shown), then the page's rows.
  const bool headings = grid_.GetColLabelSize() > 0;
  // Line -1 stands for the headings, which are repeated on each page. With 20 rows per page, page
  // 2 runs over rows 20 to 39.
  for (int line = headings ? -1 : 0; line < last - first; ++line) {
    const int row = line < 0 ? -1 : first + line;
    dc->SetFont(row < 0 ? grid_.GetLabelFont() : grid_.GetDefaultCellFont());
    // With headings all lines move down by one, so line -1 lands exactly on the top margin.
    const wxCoord y = top + (line + (headings ? 1 : 0)) * rowHeight;
    wxCoord x = left;
    for (int col = 0; col < grid_.GetNumberCols(); ++col) {
      const int width = grid_.GetColSize(col);
      const GridCell* cell = store.Cell(row, col);
      if (cell != nullptr) {
        // Leaves 2 units free on both sides, so that the texts of neighbouring columns do not
        // touch.
        const wxRect rect(x + 2, y, width - 4, rowHeight);
        wxDCClipper clip(*dc, rect);
        if (cell->cellType == kBitmapCellType) {
          if (cell->bitmap.IsOk()) {
            dc->DrawBitmap(cell->bitmap, rect.x, rect.y, true);
          }
        } else {
          int horizontal = wxALIGN_LEFT;
          int vertical = wxALIGN_TOP;
          WxAlignmentOf(cell->alignment, horizontal, vertical);
          // The horizontal alignment comes from the cell; vertically the text is centred in the
          // row whatever its bits say.
          dc->DrawLabel(cell->text, rect, horizontal | wxALIGN_CENTRE_VERTICAL);
        }
      }
      x += width;
    }
  }
  return true;
}

} // namespace brask
