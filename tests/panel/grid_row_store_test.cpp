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

struct Entry {
  const char* text;
  bool number;
  const char* record; // extra data of the column-0 cell
};

// A one-column store filled with the entries (a null text leaves the row without a cell).
void Fill(GridRowStore& store, const std::vector<Entry>& entries) {
  store.AppendCols(1);
  store.AppendRows(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text == nullptr) {
      continue;
    }
    GridCell* cell = store.CellForWrite(static_cast<int>(i), 0);
    cell->text = entries[i].text;
    cell->dataType = entries[i].number ? kCellDataNumber : 0;
    cell->extraData = entries[i].record;
  }
}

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
  EXPECT_EQ(store.CellForWrite(1, 0), nullptr);
  EXPECT_EQ(store.CellForWrite(0, 1), nullptr);
  EXPECT_EQ(store.CellForWrite(-2, 0), nullptr);
  EXPECT_NE(store.CellForWrite(-1, 0), nullptr); // the heading row
  store.RemoveAllRows();
  EXPECT_EQ(store.Cell(0, 0), nullptr);
  store.AppendRows(1);
  EXPECT_EQ(store.Cell(0, 0), nullptr); // a refill holds none of the old cells
}

TEST(GridRowStore, TextsAreWellFormed) {
  for (const MessageRow* row : kGridRowList) {
    SCOPED_TRACE(row->text[0]);
    EXPECT_TRUE(IsWellFormedRow(*row));
  }
}

} // namespace
} // namespace brask
