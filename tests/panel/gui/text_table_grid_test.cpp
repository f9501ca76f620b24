// Text tables on a real window: the titles alone without rows, the rows handed over before the
// window exists, the cells' alignment and border, the record numbers (array positions) after
// sorting, and rows replaced by the owner shown sorted as before with the current row's position
// kept.
#include "panel/grid/text_table_grid.h"
#include "panel/shell/panel_app_context.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/panel/harness/gui_toolkit.h"
#include "tests/panel/harness/panel_gui_test.h"

namespace brask {
namespace {

using std::chrono::milliseconds;
using Table = std::vector<std::vector<std::string>>;

// Puts a TextTableGrid in the place of a placeholder control and compares what it shows with the
// tables given to it. Open fills in titles and rows and then attaches the grid, while Shown and
// RecordNumbers read the result back as plain vectors. The later tests change the rows with
// SetRows, which takes effect in the cells only on a reload, and check sorting, cursor position
// and appending.
constexpr int kTablePlaceholderId = 7;

// Keeps the table's order, so the row at index 0 of a Table has record number 1.
TextRowArray RowsOf(const Table& table) {
  TextRowArray rows;
  for (const auto& cells : table) {
    StringArray row;
    for (const std::string& cell : cells) {
      row.Append(SharedString(cell.c_str()));
    }
    rows.Append(row);
  }
  return rows;
}

class TextTableGridTest : public PanelGuiTest {
protected:
  void SetUp() override {
    PanelGuiTest::SetUp();
    CreatePanelAppContext();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Table", wxPoint(20, 20), wxSize(520, 320));
    panel_ = new wxPanel(frame_);
    new wxStaticText(panel_, kTablePlaceholderId, "placeholder", wxPoint(10, 10), wxSize(420, 220));
    // Created without a parent, so the fixture owns the grid until AttachToDialogItem puts it into
    // a window.
    grid_ = new TextTableGrid;
  }

  void TearDown() override {
    // A grid that was never attached has no parent to destroy it and is deleted here. This must
    // come before the base TearDown, after which an attached grid may be gone and grid_ could not
    // be read.
    if (grid_->GetParent() == nullptr) {
      delete grid_;
    }
    PanelGuiTest::TearDown();
  }

  // The titles, the rows handed over, then the window.
  void Open(const std::vector<std::string>& titles, const Table& table) {
    for (const std::string& title : titles) {
      grid_->ColumnTitles.Append(SharedString(title.c_str()));
    }
    grid_->SetRows(RowsOf(table));
    // A failed ASSERT leaves only Open, not the test that called it.
    ASSERT_TRUE(grid_->AttachToDialogItem(panel_, kTablePlaceholderId));
    frame_->Show();
    PumpEventsFor(milliseconds(100));
  }

  Table Shown() const {
    Table table;
    for (int row = 0; row < grid_->GetNumberRows(); ++row) {
      std::vector<std::string> cells;
      for (int col = 0; col < grid_->GetNumberCols(); ++col) {
        cells.emplace_back(grid_->GetCellValue(row, col).utf8_string());
      }
      table.push_back(cells);
    }
    return table;
  }

  std::vector<int32_t> RecordNumbers() const {
    std::vector<int32_t> numbers;
    // RecordNumberOfRow counts rows from 1, whereas GetCellValue in Shown counts from 0.
    for (int row = 1; row <= grid_->GetNumberRows(); ++row) {
      numbers.push_back(grid_->RecordNumberOfRow(row));
    }
    return numbers;
  }

  wxFrame* frame_ = nullptr;
  wxPanel* panel_ = nullptr;
  TextTableGrid* grid_ = nullptr;
};

TEST_F(TextTableGridTest, NoRowsShowsTheTitledEmptyColumns) {
  Open({"Name", "Value"}, {});
  EXPECT_EQ(grid_->GetNumberRows(), 0);
  ASSERT_EQ(grid_->GetNumberCols(), 2);
  EXPECT_EQ(grid_->GetColLabelValue(0).utf8_string(), "Name");
  EXPECT_EQ(grid_->GetColLabelValue(1).utf8_string(), "Value");
  EXPECT_GT(grid_->GetColLabelSize(), 0) << "the heading row stays visible";
}

TEST_F(TextTableGridTest, SetUpShowsTheRowsHandedOverBefore) {
  const Table table = {{"b", "2", "x"}, {"a", "1", "y"}, {"c", "3", "z"}};
  Open({"One", "Two"}, table);
  EXPECT_EQ(grid_->GetNumberCols(), 3) << "columns follow the first row, not the titles";
  EXPECT_EQ(Shown(), table);
  EXPECT_EQ(RecordNumbers(), (std::vector<int32_t>{1, 2, 3}));
  const GridCell* cell = grid_->Store().Cell(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->alignment, kTextTableAlignment);
  EXPECT_EQ(cell->border, 4);
  EXPECT_GT(grid_->GetColSize(0), 0);
}

TEST_F(TextTableGridTest, TextsInTheAnsiCodePage) {
  TextRowArray rows;
  StringArray row;
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the "e" would become part of \xDF.
  row.Append(SharedString("Gr\xFC\xDF"
                          "e"));
  row.Append(SharedString("caf\xE9"));
  rows.Append(row);
  grid_->SetRows(rows);
  ASSERT_TRUE(grid_->AttachToDialogItem(panel_, kTablePlaceholderId));
  EXPECT_EQ(Shown(), (Table{{"Grüße", "café"}}));
}

TEST_F(TextTableGridTest, ChangedRowsComeBackSortedWithTheRowPositionKept) {
  Open({"Name", "Value"}, {{"alpha", "30"}, {"beta", "10"}, {"gamma", "20"}});
  // Sort columns count from 1, so 2 means "Value", which is index 1 for GetCellValue.
  grid_->SortByColumn(2);
  EXPECT_EQ(Shown(), (Table{{"beta", "10"}, {"gamma", "20"}, {"alpha", "30"}}));
  // "beta" was handed over second, "gamma" third and "alpha" first, hence 2, 3, 1.
  EXPECT_EQ(RecordNumbers(), (std::vector<int32_t>{2, 3, 1})) << "array positions move along";
  // Cursor rows count from 0, so this is the second row shown, "gamma".
  grid_->SetGridCursor(1, 0);

  struct Case {
    const char* label;
    Table rows;
    Table shown;
    std::vector<int32_t> numbers;
    int cursorRow;
  };

  // The cases run in turn on the same grid, each starting from what the last one left. In the
  // first, the values sort as 05, 21, 31, 40, which are array positions 4, 3, 1, 2, and the cursor
  // stays on row 1. In the second only one row is left, so the cursor falls back to row 0.
  const Case cases[] = {
      {"values changed, one row more",
       {{"alpha", "31"}, {"beta", "40"}, {"gamma", "21"}, {"delta", "05"}},
       {{"delta", "05"}, {"gamma", "21"}, {"alpha", "31"}, {"beta", "40"}},
       {4, 3, 1, 2},
       1},
      {"fewer rows than the current position", {{"omega", "9"}}, {{"omega", "9"}}, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Table before = Shown();
    grid_->SetRows(RowsOf(c.rows));
    EXPECT_EQ(Shown(), before) << "SetRows alone changes no cell";
    // Without clearing, the reload would add the new rows to those already shown.
    grid_->ClearBeforeRefill = 1;
    grid_->ReloadKeepRow();
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(RecordNumbers(), c.numbers);
    EXPECT_EQ(grid_->CurrentSortColumn, 2);
    EXPECT_EQ(grid_->GetGridCursorRow(), c.cursorRow);
  }
}

TEST_F(TextTableGridTest, ReloadWithoutClearingAppendsTheRows) {
  Open({"Name", "Value"}, {{"a", "1"}});
  grid_->SetRows(RowsOf({{"b", "2"}, {"c", "3"}}));
  grid_->ClearBeforeRefill = 0;
  grid_->Reload();
  EXPECT_EQ(Shown(), (Table{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // Numbering starts again at 1 for the appended rows, so "a" and "b" both carry 1 and a record
  // number no longer identifies one row.
  EXPECT_EQ(RecordNumbers(), (std::vector<int32_t>{1, 1, 2}));
}

} // namespace
} // namespace brask
