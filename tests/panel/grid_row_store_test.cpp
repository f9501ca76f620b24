// The grid views' row store without a window: ascending stable sorting with the cell
// comparison, record numbers travelling with their rows, the prefix searches of one column and
// the texts of the grid views.
#include "foundation/message_text.h"
#include "panel/grid/grid_texts.h"
#include "panel/grid/grid_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

// Exercises the row store on its own, from filling and sorting through prefix search to rows that
// are cut into cells on demand. Rows are identified by the record number kept in the extra data of
// their first cell, so a test can tell where a row went even when two texts compare equal.
// Searches carry a position from one call to the next, which makes the order of those steps part
// of the test. Raw rows go through a filler that the test supplies and counts.
struct Entry {
  const char* text;
  bool number;
  const char* record; // extra data of the column-0 cell
};

// A one-column store filled with the entries (a null text leaves the row without a cell).
void Fill(GridRowStore& store, const std::vector<Entry>& entries) {
  // The column has to exist before the cells are written, since CellForWrite gives null for a
  // column outside the grid.
  store.AppendCols(1);
  store.AppendRows(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The row itself was already appended, so it still counts and keeps its index; it only has no
    // cell in column 0.
    if (entries[i].text == nullptr) {
      continue;
    }
    GridCell* cell = store.CellForWrite(static_cast<int>(i), 0);
    cell->text = entries[i].text;
    cell->dataType = entries[i].number ? kCellDataNumber : 0;
    cell->extraData = entries[i].record;
  }
}

// Lists the record numbers from top to bottom, with "-" for a row without a cell. The const_cast
// is there for GetNumberRows, which wxWidgets declares as a non-const method.
std::vector<std::string> Records(const GridRowStore& store) {
  std::vector<std::string> records;
  for (int row = 0; row < const_cast<GridRowStore&>(store).GetNumberRows(); ++row) {
    const GridCell* cell = store.Cell(row, 0);
    records.emplace_back(cell == nullptr ? "-" : cell->extraData);
  }
  return records;
}

TEST(GridRowStore, SortsAscendingStableWithTheCellComparison) {
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> wantRecords;
  };

  // As numbers, -1 < 9 < 10 < 100 gives records 4, 2, 1, 3; as text, "10" < "100" < "9" gives 1,
  // 3, 2. The last two cases hold rows that compare equal, such as 5, 05 and 5.0, and these must
  // stay in the order 1, 2, 4 behind the 4 of record 3.
  const Case cases[] = {
      {"numbers by value: 9 before 10",
       {{"10", true, "1"}, {"9", true, "2"}, {"100", true, "3"}, {"-1", true, "4"}},
       {"4", "2", "1", "3"}},
      {"the same texts as text: 10 before 9",
       {{"10", false, "1"}, {"9", false, "2"}, {"100", false, "3"}},
       {"1", "3", "2"}},
      {"case ignored, equal rows keep their order",
       {{"abc", false, "1"}, {"Mail", false, "2"}, {"ABC", false, "3"}, {"aBc", false, "4"}},
       {"1", "3", "4", "2"}},
      {"equal numbers keep their order",
       {{"5", true, "1"}, {"05", true, "2"}, {"4", true, "3"}, {"5.0", true, "4"}},
       {"3", "1", "2", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GridRowStore store;
    Fill(store, c.entries);
    store.SortRows(0, CompareGridCells);
    EXPECT_EQ(Records(store), c.wantRecords);
    // A second sort of the same column changes nothing.
    store.SortRows(0, CompareGridCells);
    EXPECT_EQ(Records(store), c.wantRecords);
  }
}

TEST(GridRowStore, SortOutsideTheColumnsLeavesTheOrder) {
  GridRowStore store;
  // The texts start in descending order, so a sort that wrongly ran on column 0 would show up as
  // 2, 1.
  Fill(store, {{"b", false, "1"}, {"a", false, "2"}});
  store.SortRows(-1, CompareGridCells);
  store.SortRows(1, CompareGridCells);
  EXPECT_EQ(Records(store), (std::vector<std::string>{"1", "2"}));
}

TEST(GridRowStore, SearchesMatchPrefixesAndContinueAfterTheRowFound) {
  GridRowStore store;
  Fill(store, {{"Email", false, "1"},
               {nullptr, false, ""},
               {"Mail server", false, "2"},
               {"mAIL relay", false, "3"},
               {"Remail", false, "4"}});

  struct Step {
    const char* label;
    bool fromTop;
    const char* text;
    int wantRow;
  };

  // Each onward step starts after the row the step before it found, so these rows can't be
  // reordered. "ma" skips "Email", where it isn't at the start, and the row without a cell, then
  // hits row 2 and next row 3; "Remail" doesn't match, hence -1. The empty text matches row 0, and
  // going onward from there passes row 1, which has no cell, and lands on row 2.
  const Step steps[] = {
      {"prefix only, ASCII case ignored", true, "ma", 2},
      {"onward: the next match", false, "ma", 3},
      {"onward at the end: nothing", false, "ma", -1},
      {"from the top again", true, "MAIL R", 3},
      {"no match at all", true, "mailx", -1},
      {"an empty text matches the first cell", true, "", 0},
      {"onward skips the row without a cell", false, "", 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    const int row =
        s.fromTop ? store.SearchColumnFromTop(0, s.text) : store.SearchColumnOnward(0, s.text);
    EXPECT_EQ(row, s.wantRow);
  }
  EXPECT_EQ(store.SearchColumnFromTop(1, "ma"), -1); // outside the columns
}

TEST(GridRowStore, CellsOutsideTheGridDoNotExist) {
  GridRowStore store;
  Fill(store, {{"a", false, "1"}});
  // With one row and one column the valid rows are -1 and 0 and the only valid column is 0;
  // anything else gives null, which a caller has to check before writing.
  EXPECT_EQ(store.CellForWrite(1, 0), nullptr);
  EXPECT_EQ(store.CellForWrite(0, 1), nullptr);
  EXPECT_EQ(store.CellForWrite(-2, 0), nullptr);
  EXPECT_NE(store.CellForWrite(-1, 0), nullptr); // the heading row
  store.RemoveAllRows();
  EXPECT_EQ(store.Cell(0, 0), nullptr);
  store.AppendRows(1);
  EXPECT_EQ(store.Cell(0, 0), nullptr); // a refill holds none of the old cells
}

// Raw rows: the filler cuts "a|b" into two cells the first time the row is needed, and every
// operation that walks cells sees the same rows as if they had been cut at once.
TEST(GridRowStore, RawRowsAreCutWhenFirstNeeded) {
  // The lambdas capture the counter by reference and it is not reset between the blocks, so the
  // exact counts are checked only in the first one.
  int cuts = 0;
  auto fill = [&cuts](GridRowStore& store, const std::vector<const char*>& lines) {
    store.AppendCols(2);
    // The filler writes to cells 0 and 1 without resizing, so it relies on the store passing a
    // vector that already has an entry for both columns.
    store.SetRowFiller([&cuts](const SharedString& raw, std::vector<GridCell>& cells) {
      ++cuts;
      const std::string text(raw.CStr());
      // For "b|2" the bar is at 1, giving "b" and "2". Without a bar, find returns npos: the whole
      // line becomes the first cell and the second is marked absent, which Cell later reports as
      // null.
      const size_t bar = text.find('|');
      cells[0].present = true;
      cells[0].text = text.substr(0, bar);
      cells[1].present = bar != std::string::npos;
      cells[1].text = bar == std::string::npos ? "" : text.substr(bar + 1);
    });
    for (const char* line : lines) {
      store.AppendRawRow(SharedString(line));
    }
  };

  {
    SCOPED_TRACE("nothing is cut until a cell is read; a row is cut once");
    GridRowStore store;
    fill(store, {"b|2", "a|1", ""});
    EXPECT_EQ(store.GetNumberRows(), 3);
    EXPECT_EQ(cuts, 0);
    // Reading one cell cuts its whole row, so the second read of row 1 finds the result ready and
    // the count stays at 1; rows 0 and 2 are still raw.
    EXPECT_EQ(store.GetValue(1, 1), "1");
    EXPECT_EQ(store.GetValue(1, 0), "a");
    EXPECT_EQ(cuts, 1);
    SCOPED_TRACE("an empty line is a row with an empty first cell, not a row without cells");
    ASSERT_NE(store.Cell(2, 0), nullptr);
    EXPECT_EQ(store.Cell(2, 1), nullptr);
  }
  {
    SCOPED_TRACE("search and sort see raw rows");
    GridRowStore store;
    fill(store, {"b|2", "a|1", "c|3"});
    EXPECT_EQ(store.SearchColumnFromTop(1, "3"), 2);
    // This comparison looks at the text of the cells, so the rows must be cut before it can order
    // them; "a|1" then moves to the top and takes its second cell along.
    store.SortRows(0, [](const GridCell& a, const GridCell& b) { return a.text.compare(b.text); });
    EXPECT_EQ(store.GetValue(0, 1), "1");
    EXPECT_EQ(store.GetValue(2, 1), "3");
  }
  {
    SCOPED_TRACE("an inserted column shifts the cells of raw rows too");
    GridRowStore store;
    fill(store, {"a|1"});
    // The filler knows only cells 0 and 1. For "a" to end up in column 1, the row must be split by
    // the old columns and then shifted; a split straight into the new layout would put "a" in
    // column 0.
    store.InsertCols(0, 1);
    EXPECT_EQ(store.Cell(0, 0), nullptr);
    EXPECT_EQ(store.GetValue(0, 1), "a");
    EXPECT_EQ(store.GetValue(0, 2), "1");
  }
  {
    SCOPED_TRACE("Clear empties raw rows, deleting rows keeps the others' text");
    GridRowStore store;
    fill(store, {"a|1", "b|2", "c|3"});
    // Nothing has been read yet, so this deletes a row while all three are raw; the lines left
    // must stay matched to their new row numbers.
    store.DeleteRows(0, 1);
    EXPECT_EQ(store.GetValue(0, 0), "b");
    // Clear removes contents but not rows: the two left after the deletion remain, and their raw
    // text must not bring the cells back.
    store.Clear();
    EXPECT_EQ(store.GetNumberRows(), 2);
    EXPECT_EQ(store.Cell(1, 0), nullptr);
    EXPECT_TRUE(store.IsEmptyCell(1, 0));
  }
}

TEST(GridRowStore, TextsAreWellFormed) {
  // Walking the list itself means that a text added to it is checked without a change here.
  for (const MessageRow* row : kGridRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
