// Grid views on a real window: column widths fitted to content and window, sorting by a click
// on a heading with the arrow drawn in the sorted heading only, record numbers after sorting,
// the find dialog and its messages, Clear and refill, the selection texts, the double-click
// command, and the printout.
#include "panel/grid/grid_view.h"
#include "panel/shell/admin_message.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcps.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/modal_recorder.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

// The static text is created with this id and AttachToDialogItem is given it; afterwards a lookup
// by the same id must return the grid.
constexpr int kGridPlaceholderId = 7;
// Goes into DoubleClickCommand and must come back as the id of a button event at the panel.
constexpr int kEditCommand = 584;

// Gives each test a shown frame whose panel holds a GridView in place of a static text. The
// pointers are plain references into the window tree: the panel is a child of the frame, and
// wxWidgets deletes child windows together with their parent. GridView's own cell calls count rows
// and columns from 1, while those inherited from wxGrid count from 0, so both countings occur side
// by side in the tests.
class GridViewTest : public PanelGuiTest {
protected:
  // The base fixture and the application context come first, before any window is made. If
  // attaching the grid fails, the ASSERT ends SetUp with a fatal failure and GoogleTest skips the
  // test body, so no test works on a half-built window.
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Grid", wxPoint(20, 20), wxSize(520, 320));
    // A panel filling the frame, in the part of a dialog.
    panel_ = new wxPanel(frame_);
    new wxStaticText(panel_, kGridPlaceholderId, "placeholder", wxPoint(10, 10), wxSize(420, 220));
    grid_ = new GridView;
    ASSERT_TRUE(grid_->AttachToDialogItem(panel_, kGridPlaceholderId));
    frame_->Show();
    // Showing a window takes effect through events; pumping them lets sizes and pixels settle
    // before a test reads them.
    PumpEventsFor(milliseconds(200));
  }

  // Rows of (name, number) with record numbers 1.., three columns: bitmap, name, number.
  void FillEntries(const std::vector<std::pair<const char*, int>>& entries) {
    // Columns are added only when there are none, so an earlier call or AppendCols does not lead
    // to six. Rows are appended each time but written from row 1, so the grid must have no rows
    // yet.
    if (grid_->GetNumberCols() == 0) {
      grid_->AppendCols(3);
    }
    grid_->AppendRows(static_cast<int>(entries.size()));
    // The pixels are left unset because no test looks at them; the 16-pixel width is what the
    // column fit depends on.
    wxBitmap bitmap(16, 16);
    for (size_t i = 0; i < entries.size(); ++i) {
      // Entry 0 goes to GridView row 1, which wxGrid's GetCellValue reads as row 0.
      const int row = static_cast<int>(i) + 1;
      // The bitmap cell carries the name as its text too, which is why a copied row later reads "b
      // b 2", with the name twice.
      grid_->SetBitmapCell(row, 1, bitmap, entries[i].first);
      grid_->SetTextCell(row, 2, entries[i].first, 0);
      grid_->SetNumberCell(row, 3, entries[i].second);
      grid_->SetRecordNumber(row, row);
    }
  }

  // Takes a wxGrid column counted from 0, so Column(1) gives the names. The texts come from top to
  // bottom as the rows stand now, which makes the result of a sort visible.
  std::vector<std::string> Column(int col) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
      texts.emplace_back(grid_->GetCellValue(row, col).utf8_string());
    }
    return texts;
  }

  // Hands the grid the event its find dialog would send, with the dialog's id and object, so no
  // typing or clicking is needed. OpenFind must have succeeded before, since FindDialog is
  // dereferenced.
  void SendFind(wxEventType type, const char* text) {
    wxFindDialogEvent event(type, grid_->FindDialog->GetId());
    event.SetEventObject(grid_->FindDialog);
    event.SetFindString(text);
    grid_->GetEventHandler()->ProcessEvent(event);
  }

  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  GridView* grid_ = nullptr;
};

// The grid must take over both the id and the rectangle of the static text, so that code looking
// up a control by id reaches the grid at the same spot.
TEST_F(GridViewTest, TakesThePlaceOfThePlaceholder) {
  EXPECT_EQ(FindControl(frame_, kGridPlaceholderId), grid_);
  EXPECT_EQ(grid_->GetRect(), wxRect(10, 10, 420, 220));
  EXPECT_EQ(grid_->GetRowLabelSize(), 0);
  EXPECT_EQ(grid_->GetSelectionMode(), wxGrid::wxGridSelectRows);
}

// Columns that already fill the window keep their widths; narrower ones are scaled until their sum
// is exactly the window width. With a window of 415 and widths 50, 100, 50 the factor is 2.075:
// the first becomes 103, the second 207 and the last takes the remaining 105.
TEST_F(GridViewTest, StretchKeepsWideGridsAndFillsNarrowOnes) {
  struct Case {
    const char* label;
    std::vector<int> widths;
    bool bitmapFirst;
    bool wantUnchanged;
  };

  const Case cases[] = {
      {"wider than the window", {300, 200, 100}, false, true},
      {"exactly the window", {0, 0, 0}, false, true},
      {"narrower: stretched", {50, 100, 50}, false, false},
      {"narrower with a bitmap column", {22, 100, 60}, true, false},
  };
  // Measured on the inner grid window, since the columns have to fill that area and not the
  // control with its border.
  const int width = grid_->GetGridWindow()->GetClientSize().x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clear removes the rows but leaves the columns, so these are deleted separately; otherwise a
    // case would start with the columns of the one before. On the first pass there are none to
    // delete.
    grid_->Clear();
    if (grid_->GetNumberCols() > 0) {
      grid_->DeleteCols(0, grid_->GetNumberCols());
    }
    grid_->AppendCols(3);
    grid_->AppendRows(1);
    std::vector<int> widths = c.widths;
    // A first width of 0 marks the case computed from the live window. For a width of 415 this
    // gives 138, 138 and 139, which sum to 415 with no pixel lost to the division.
    if (widths[0] == 0) {
      widths = {width / 3, width / 3, width - 2 * (width / 3)};
    }
    if (c.bitmapFirst) {
      grid_->SetBitmapCell(1, 1, wxBitmap(16, 16), "x");
    }
    for (int col = 0; col < 3; ++col) {
      grid_->SetColSize(col, widths[col]);
    }
    grid_->StretchColumnsToWidth();
    int sum = 0;
    for (int col = 0; col < 3; ++col) {
      sum += grid_->GetColSize(col);
      if (c.wantUnchanged) {
        EXPECT_EQ(grid_->GetColSize(col), widths[col]) << col;
      }
    }
    if (!c.wantUnchanged) {
      EXPECT_EQ(sum, width);
      // Single-precision factor, truncated widths, the last column takes the rest.
      const float factor =
          static_cast<float>(width) / static_cast<float>(widths[0] + widths[1] + widths[2]);
      // A bitmap column keeps its 22 pixels but still counts in the sum under the factor. With a
      // window of 415, 415 / 182 is about 2.28, so the second column becomes 228 and the last 415
      // - 22 - 228 = 165.
      const int first = c.bitmapFirst ? 22 : static_cast<int>(factor * widths[0]);
      const int second = static_cast<int>(factor * widths[1]);
      EXPECT_EQ(grid_->GetColSize(0), first);
      EXPECT_EQ(grid_->GetColSize(1), second);
      EXPECT_EQ(grid_->GetColSize(2), width - first - second);
    }
  }
}

// Works out each column's best width a second time, from the heading and from every cell's
// renderer, and expects the fitted width to be the largest of them plus 6.
TEST_F(GridViewTest, FitGivesBestWidthsPlusSix) {
  FillEntries({{"Mail server", 10}, {"a much longer entry text", 9}, {"x", 100000}});
  grid_->ColumnTitles.Append(SharedString("Icon"));
  grid_->ColumnTitles.Append(SharedString("Name"));
  grid_->ColumnTitles.Append(SharedString("Count of messages"));
  grid_->ShowColumnTitles();
  // Narrow enough that no stretching follows.
  grid_->MoveAndFit(wxRect(10, 10, 60, 200));
  grid_->FitColumnsToContent();
  wxClientDC dc(grid_->GetGridWindow());
  dc.SetFont(grid_->GetDefaultCellFont());
  for (int col = 0; col < 3; ++col) {
    SCOPED_TRACE(col);
    // Headings and cells are drawn in different fonts. The heading is measured in the label font
    // first, then the context goes back to the cell font for the rows and for the comparison after
    // the loop.
    dc.SetFont(grid_->GetLabelFont());
    int best = dc.GetTextExtent(grid_->GetColLabelValue(col)).x;
    dc.SetFont(grid_->GetDefaultCellFont());
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
      // Both calls return counted references, so each needs its own DecRef; without them the
      // attribute and renderer would outlive the grid.
      wxGridCellAttr* attr = grid_->GetOrCreateCellAttr(row, col);
      wxGridCellRenderer* renderer = attr->GetRenderer(grid_, row, col);
      best = std::max(best, renderer->GetBestSize(*grid_, *attr, dc, row, col).x);
      renderer->DecRef();
      attr->DecRef();
    }
    EXPECT_EQ(grid_->GetColSize(col), best + 6);
  }
  // The bitmap column: from its bitmap's width, not from its hidden texts.
  EXPECT_LT(grid_->GetColSize(0), dc.GetTextExtent("a much longer entry text").x);
}

// Sorting must act on a press over a real column, compare by the column's type, and move the
// record numbers along with their rows. Sorting by the same heading twice gives the same order and
// does not reverse it.
TEST_F(GridViewTest, HeadingClickSortsOnceAndRecordNumbersFollow) {
  FillEntries({{"beta", 10}, {"Alpha", 9}, {"alpha", 100}, {"gamma", 9}});
  grid_->ColumnTitles.Append(SharedString(""));
  grid_->ColumnTitles.Append(SharedString("Name"));
  grid_->ColumnTitles.Append(SharedString("Count"));
  grid_->ShowColumnTitles();
  const std::vector<std::string> before = Column(1);

  grid_->OnHeadingButton(2, 0);  // release only
  grid_->OnHeadingButton(-1, 1); // outside every column
  EXPECT_EQ(Column(1), before);
  // The sort column counts from 1, so 0 means that nothing has been sorted yet.
  EXPECT_EQ(grid_->CurrentSortColumn, 0);

  struct Case {
    const char* label;
    int heading;
    std::vector<std::string> wantNames;
    std::vector<int> wantRecords;
  };

  const Case cases[] = {
      {"number column: 9 before 10", 2, {"Alpha", "gamma", "beta", "alpha"}, {2, 4, 1, 3}},
      {"text column: Alpha and alpha kept in order",
       1,
       {"Alpha", "alpha", "beta", "gamma"},
       {2, 3, 1, 4}},
      {"the same heading again", 1, {"Alpha", "alpha", "beta", "gamma"}, {2, 3, 1, 4}},
  };
  // The cases run on one grid, each starting from the order the previous one left. By number, 9,
  // 9, 10, 100 gives records 2, 4, 1, 3, where comparing texts would put 10 and 100 before 9. By
  // name, Alpha and alpha count as equal and stay in their current order, giving 2, 3, 1, 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    grid_->OnHeadingButton(c.heading, 1);
    EXPECT_EQ(grid_->CurrentSortColumn, c.heading + 1);
    EXPECT_EQ(Column(1), c.wantNames);
    for (int row = 0; row < 4; ++row) {
      // CurrentRecordNumber follows the cursor, so the cursor visits each row in turn.
      grid_->SetGridCursor(row, 1);
      EXPECT_EQ(grid_->CurrentRecordNumber(), c.wantRecords[row]) << row;
    }
  }
  // Rows count from 1 here, so 0 and 5 lie just outside the four rows and give 0 instead of
  // failing.
  EXPECT_EQ(grid_->RecordNumberOfRow(0), 0);
  EXPECT_EQ(grid_->RecordNumberOfRow(5), 0);
}

// The other sort tests call OnHeadingButton directly; this one sends a real click, which shows
// that the heading window passes presses on to the sort.
TEST_F(GridViewTest, PressOnAHeadingSortsByItsColumn) {
  FillEntries({{"beta", 10}, {"alpha", 9}});
  grid_->ColumnTitles.Append(SharedString(""));
  grid_->ColumnTitles.Append(SharedString("Name"));
  grid_->ColumnTitles.Append(SharedString("Count"));
  grid_->ShowColumnTitles();
  // The widths sum to 418, so the second heading reaches from 22 to 398 and the middle, near 209,
  // is well inside it.
  grid_->SetColSize(0, 22);
  grid_->SetColSize(1, 376);
  grid_->SetColSize(2, 20);
  PumpEventsFor(milliseconds(200));
  // The centre of the heading row lies in the second column.
  ASSERT_TRUE(ClickControl(grid_->GetGridColLabelWindow()));
  // The click arrives through the window system at some later moment, so the test waits for the
  // sort column for up to three seconds instead of checking at once.
  EXPECT_TRUE(PumpEventsUntil([&] { return grid_->CurrentSortColumn == 2; }, milliseconds(3000)));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(GridViewTest, ArrowIsDrawnInTheSortedHeadingOnly) {
  FillEntries({{"beta", 10}, {"alpha", 9}});
  grid_->ColumnTitles.Append(SharedString(""));
  grid_->ColumnTitles.Append(SharedString("Name"));
  grid_->ColumnTitles.Append(SharedString("Count"));
  grid_->ShowColumnTitles();
  // Three columns of 120 take 360 pixels and fit the window, so each heading is visible for the
  // capture. A title long enough to reach the right end of its heading would be counted as part of
  // an arrow.
  for (int col = 0; col < 3; ++col) {
    grid_->SetColSize(col, 120);
  }
  grid_->OnHeadingButton(1, 1);
  wxWindow* headings = grid_->GetGridColLabelWindow();
  // Refresh only marks the headings as dirty; Update paints them at once, and the pumping gives
  // the new pixels time to reach the screen, from where they are read.
  headings->Refresh();
  headings->Update();
  PumpEventsFor(milliseconds(300));
  SaveWindow(*frame_, "grid-sorted-heading.png");

  // Dark pixels in the box at the right end of a heading: the triangle's top and left edges.
  auto blackInArrowBox = [&](int col) {
    // Only the horizontal range of this cell is used. The grid is not scrolled and has no row
    // labels, so the same x positions hold in the heading window.
    const wxRect body = grid_->CellToRect(0, col);
    const int box = grid_->SortArrow.ArrowWidth / 2 + 2;
    int black = 0;
    for (int x = body.GetRight() - box; x <= body.GetRight(); ++x) {
      for (int y = 0; y < grid_->GetColLabelSize(); ++y) {
        const wxPoint at = headings->ClientToScreen(wxPoint(x, y));
        // Drawn lines may be smoothed: dark counts as black.
        const wxColour pixel = ScreenPixel(at.x, at.y);
        black += pixel.Red() < 96 && pixel.Green() < 96 && pixel.Blue() < 96 ? 1 : 0;
      }
    }
    return black;
  };
  EXPECT_GT(blackInArrowBox(1), 0);
  EXPECT_EQ(blackInArrowBox(2), 0);
}

// A search matches the start of a cell, ignoring case: "ma" goes to "Mail server" and passes over
// "Email", which has it in the middle. The wording of a miss depends on FirstSearchPending: after
// a hit it speaks of no more items, after a fresh OpenFind of an item not found.
TEST_F(GridViewTest, FindMatchesPrefixesAndReportsMisses) {
  FillEntries({{"Email", 1}, {"Mail server", 2}, {"Relay", 3}});
  ModalDialogRecorder recorder;

  // OpenFind offers the text of the cell under the cursor as the search string.
  grid_->SetGridCursor(0, 1);
  grid_->OpenFind();
  ASSERT_NE(grid_->FindDialog, nullptr);
  EXPECT_EQ(grid_->FindDialog->GetData()->GetFindString(), "Email");
  EXPECT_EQ(grid_->FirstSearchPending, 1);

  SendFind(wxEVT_FIND, "ma");
  EXPECT_EQ(grid_->GetGridCursorRow(), 1);
  EXPECT_EQ(grid_->FirstSearchPending, 0);
  EXPECT_TRUE(recorder.Dialogs().empty());
  // The cursor now stands on "Mail server" and "Relay" does not match, so the search ends in a
  // message.
  SendFind(wxEVT_FIND_NEXT, "ma");
  ASSERT_EQ(recorder.Dialogs().size(), 1U);
  EXPECT_EQ(recorder.Dialogs()[0].text, "No more items found!");
  EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_INFORMATION);
  EXPECT_NE(grid_->FindDialog, nullptr); // stays open

  grid_->OpenFind();
  SendFind(wxEVT_FIND, "zz");
  ASSERT_EQ(recorder.Dialogs().size(), 2U);
  EXPECT_EQ(recorder.Dialogs()[1].text, "Item not found!");
  EXPECT_EQ(recorder.Dialogs()[1].title, "Brask Admin");

  SendFind(wxEVT_FIND_CLOSE, "");
  EXPECT_EQ(grid_->FindDialog, nullptr);
  EXPECT_EQ(grid_->FirstSearchPending, 0);
}

// OpenFind has to refuse before a dialog exists, so FindDialog stays null and the one recorded box
// is the error.
TEST_F(GridViewTest, FindRefusesBitmapAndEmptyColumns) {
  struct Case {
    const char* label;
    int col;
    const char* wantText;
  };

  const Case cases[] = {
      {"bitmap column", 0,
       "Unable to search in columns with bitmaps!\nPlease select a different column."},
      {"column without data", 2, "Unable to find valid data in this column!"},
  };
  grid_->AppendCols(3);
  grid_->AppendRows(2);
  grid_->SetBitmapCell(1, 1, wxBitmap(16, 16), "a");
  grid_->SetTextCell(1, 2, "a", 0);
  // Row 2 of this column does have text, yet with the cursor on the first row the column is still
  // reported as having no valid data.
  grid_->SetTextCell(2, 3, "only in row 2", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModalDialogRecorder recorder;
    grid_->SetGridCursor(0, c.col);
    grid_->OpenFind();
    EXPECT_EQ(grid_->FindDialog, nullptr);
    ASSERT_EQ(recorder.Dialogs().size(), 1U);
    EXPECT_EQ(recorder.Dialogs()[0].text, c.wantText);
    EXPECT_EQ(recorder.Dialogs()[0].icon, wxICON_ERROR);
  }
}

// Rows added after Clear must be blank and have record number 0. The loop reads three columns
// without adding any, so Clear also has to leave the columns in place.
TEST_F(GridViewTest, ClearLeavesNothingForARefill) {
  FillEntries({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
  grid_->Clear();
  EXPECT_EQ(grid_->GetNumberRows(), 0);
  grid_->AppendRows(5);
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      EXPECT_EQ(grid_->GetCellValue(row, col), "");
    }
    EXPECT_EQ(grid_->RecordNumberOfRow(row + 1), 0);
  }
}

TEST_F(GridViewTest, SelectionGivesLinesAndRecordNumbers) {
  FillEntries({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
  grid_->SetRecordNumber(4, 2); // two rows of one entry
  // SelectRow counts from 0, so these are rows 4, 2 and 5. The text lists them from top to bottom
  // and not in the order of selection. Their record numbers are 2, 2 and 5, and the shared 2 is
  // returned once.
  grid_->SelectRow(3);
  grid_->SelectRow(1, true);
  grid_->SelectRow(4, true);
  EXPECT_EQ(grid_->SelectedRowsText(), "b b 2\r\nd d 4\r\ne e 5\r\n");
  const IntArray numbers = grid_->SelectedRecordNumbers();
  ASSERT_EQ(numbers.Count(), 2U);
  EXPECT_EQ(*numbers.At(1), 2);
  EXPECT_EQ(*numbers.At(2), 5);

  // With nothing selected, the row under the cursor is used instead.
  grid_->ClearSelection();
  grid_->SetGridCursor(2, 1);
  EXPECT_EQ(grid_->SelectedRowsText(), "c c 3\r\n");
}

// While DoubleClickCommand is unset a double click sends nothing; once set, the panel gets one
// button event with that id. ProcessEvent handles the event before it returns, so the results can
// be checked without pumping.
TEST_F(GridViewTest, DoubleClickSendsTheCommandToTheParent) {
  FillEntries({{"a", 1}});
  std::vector<int> received;
  panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { received.push_back(event.GetId()); });
  auto doubleClick = [&] {
    wxGridEvent event(grid_->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, grid_, 0, 1);
    grid_->GetEventHandler()->ProcessEvent(event);
  };
  doubleClick();
  EXPECT_TRUE(received.empty());
  grid_->DoubleClickCommand = kEditCommand;
  doubleClick();
  EXPECT_EQ(received, std::vector<int>{kEditCommand});
}

TEST_F(GridViewTest, PrintoutHoldsEveryRowInsideTheMargins) {
  std::vector<std::pair<const char*, int>> entries;
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    names.push_back("entry-" + std::to_string(i));
  }
  // A second loop, because the entries keep pointers into the strings. Growing the names vector
  // moves its strings, and a short string holds its characters inside itself, so pointers taken in
  // the first loop would dangle.
  for (int i = 0; i < 120; ++i) {
    entries.emplace_back(names[i].c_str(), i);
  }
  FillEntries(entries);
  const std::string path = (Folder() / "grid.ps").string();
  wxPrintData data;
  data.SetFilename(path);
  // Printing goes to a PostScript file, which needs no printer and can be read back as text.
  data.SetPrintMode(wxPRINT_MODE_FILE);
  wxPostScriptDC dc(data);
  ASSERT_TRUE(dc.IsOk());
  GridPrintout printout(*grid_);
  const wxSize ppi = dc.GetPPI();
  wxSize pixels = dc.GetSize();
  // Does by hand what the wxWidgets print framework does before the first page. Resolutions, page
  // size and device context must be set before OnPreparePrinting, where the printout can use them
  // to divide the rows into pages.
  printout.SetPPIScreen(96, 96);
  printout.SetPPIPrinter(ppi.x, ppi.y);
  printout.SetPageSizePixels(pixels.x, pixels.y);
  printout.SetPaperRectPixels(wxRect(wxPoint(0, 0), pixels));
  printout.SetDC(&dc);
  printout.OnPreparePrinting();
  int minPage = 0;
  int maxPage = 0;
  int from = 0;
  int to = 0;
  printout.GetPageInfo(&minPage, &maxPage, &from, &to);
  ASSERT_TRUE(dc.StartDoc("grid"));
  for (int page = from; page <= to; ++page) {
    dc.StartPage();
    EXPECT_TRUE(printout.OnPrintPage(page));
    dc.EndPage();
  }
  dc.EndDoc();
  EXPECT_GT(to, 1); // 120 rows need more than one page

  // Ten millimetres in device pixels, rounded to the nearest: at 600 dots per inch that is 236.2,
  // so 236.
  const int margin = static_cast<int>(10.0 * ppi.x / 25.4 + 0.5);
  EXPECT_EQ(printout.ContentRect(),
            wxRect(margin, static_cast<int>(10.0 * ppi.y / 25.4 + 0.5), pixels.x - 2 * margin,
                   pixels.y - 2 * static_cast<int>(10.0 * ppi.y / 25.4 + 0.5)));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // PostScript writes text in parentheses. Searching with both of them keeps "entry-1" from being
  // found inside "entry-12".
  for (const std::string& name : names) {
    EXPECT_NE(text.str().find("(" + name + ")"), std::string::npos) << name;
  }
}

// The recorder answers the print dialog with Cancel. Exactly one recorded dialog means that no
// message box follows the cancelled one.
TEST_F(GridViewTest, CancelledPrintDialogPrintsNothing) {
  FillEntries({{"a", 1}});
  ModalDialogRecorder recorder(wxID_CANCEL);
  grid_->Print();
  ASSERT_EQ(recorder.Dialogs().size(), 1U);
}

} // namespace
} // namespace brask
