// The record grids over the shared data files.
#include "panel/grid/record_grids.h"

#include "config/data_files.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/wx_text.h"
#include "panel/shell/admin_data.h"
#include "panel/shell/prog_bar.h"
#include "panel/shell/record_sheets.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>

namespace brask {

// Fills the grids of the alias, block and user lists from their data files. Refill drives the
// work: CountRecords walks the file to size the table, ReadRecords walks it again and has the
// derived FillRow write a row for each record not marked deleted, and sorting comes last. The
// file's current record is shared state: FillRow gets only a row number and reads the record the
// walk stands on. The derived constructors append the column titles, which must be there before
// the first Refill because their count sets the number of columns.
wxDEFINE_EVENT(kEvtPollLogView, wxCommandEvent);

namespace {

constexpr int32_t kRecordRowHeightAddend = 6;
// The row height: the 16-pixel line of the grid's font plus the addend.
constexpr int kRecordLineHeight = 16;

// Hidden sort texts of the picture column.
constexpr const char* kAliasSortText = "A";
constexpr const char* kUserSortText = "B";

// The open data file of a member of the data object, or null.
template <class File>
RecordFile* OpenFileOf(std::unique_ptr<File> AdminData::*member) {
  // A missing data object and a member that holds no file both come back as null, so callers need
  // only one check.
  AdminData* data = AdminData::Get();
  return data != nullptr ? (data->*member).get() : nullptr;
}

void AppendTitles(StringArray& titles, std::initializer_list<const MessageRow*> rows) {
  // The empty title heads the picture column, so three given titles make four columns, matching
  // the cells 1 to 4 that FillRow writes.
  titles.Append(SharedString());
  for (const MessageRow* row : rows) {
    titles.Append(GetLocalizedText(*row));
  }
}

} // namespace

void RequestLogViewPoll() {
  wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  if (top != nullptr) {
    // ProcessEvent returns only after the handler has run, so in UserGrid::OnCellDoubleClick the
    // poll comes before the reload.
    wxCommandEvent poll(kEvtPollLogView);
    top->GetEventHandler()->ProcessEvent(poll);
  }
}

SharedString BlockKindName(int32_t kind) {
  static const MessageRow* const kNames[] = {&kRowBlockKindIp, &kRowBlockKindHost,
                                             &kRowBlockKindSender, &kRowBlockKindSenderDomain};
  // The check keeps the index inside kNames, whose order must follow the kind numbers: 3 gives the
  // sender domain, while 4 and -1 give the unknown name. A new kind needs both a new entry and a
  // higher upper limit.
  if (kind < 0 || kind > kBlockKindSenderDomain) {
    return GetLocalizedText(kRowBlockKindUnknown);
  }
  return GetLocalizedText(*kNames[kind]);
}

RecordGrid::RecordGrid() : picture_(LoadInetBitmap()) {
  // These values have to be set before the window is made, because Setup reads the addend and the
  // initial sort column.
  RowHeightAddend = kRecordRowHeightAddend;
  InitialSortColumn = 0;
  ClearBeforeRefill = 1;
}

RecordGrid::~RecordGrid() = default;

void RecordGrid::Setup() {
  GridView::Setup();
  // The argument true resizes existing rows as well as setting the default for rows appended
  // later.
  SetDefaultRowSize(kRecordLineHeight + RowHeightAddend, true);
  wxBusyCursor wait;
  Refill(InitialSortColumn);
}

void RecordGrid::Refill(int32_t sortColumn) {
  if (ClearBeforeRefill != 0) {
    Clear();
  }
  // Only the difference is appended or deleted. With 5 rows shown and 3 live records,
  // DeleteRows(3, 2) drops the rows at the zero-based positions 3 and 4.
  const int titles = static_cast<int>(ColumnTitles.Count());
  if (titles > GetNumberCols()) {
    AppendCols(titles - GetNumberCols(), false);
  } else if (titles < GetNumberCols()) {
    DeleteCols(titles, GetNumberCols() - titles, false);
  }
  // The rows must exist before ReadRecords runs, since it stops at the number of rows in the grid.
  const int rows = CountRecords();
  if (rows > GetNumberRows()) {
    AppendRows(rows - GetNumberRows(), false);
  } else if (rows < GetNumberRows()) {
    DeleteRows(rows, GetNumberRows() - rows, false);
  }
  ShowColumnTitles();
  ReadRecords();
  FitColumnsToContent();
  // Sorting has to follow the reading, because ReadRecords fills the rows by position in the
  // file's order.
  SortByColumn(sortColumn);
}

void RecordGrid::Reload() {
  // The position is taken before Refill, which may remove the row the cursor is on.
  const int row = GetGridCursorRow();
  wxBusyCursor wait;
  BeginBatch();
  Refill(CurrentSortColumn);
  if (GetNumberRows() > 0) {
    // If the last of 5 rows (index 4) was current and 4 rows remain, the cursor goes to index 3. A
    // cursor that was nowhere (-1) goes to the first cell. An empty grid is skipped, as the clamp
    // would get an upper bound below its lower one.
    SetGridCursor(std::clamp(row, 0, GetNumberRows() - 1), std::max(GetGridCursorCol(), 0));
  }
  EndBatch();
  ForceRefresh();
}

int32_t RecordGrid::CountRecords() {
  RecordFile* file = DataFile();
  if (file == nullptr) {
    return 0;
  }
  wxBusyCursor wait;
  SetStatusText(GetLocalizedText(kRowCountingRecords));
  int32_t count = 0;
  // A move that fails (the end, or a changed record that cannot be written) ends the walk.
  for (bool at = file->GoTo(1); at; at = file->GoTo(file->CurrentRecord() + 1)) {
    // The walk goes by record number and so also lands on deleted records, which are passed over
    // without being counted.
    if (!file->IsDeleted()) {
      ++count;
    }
  }
  ShowReadyText();
  return count;
}

void RecordGrid::ReadRecords() {
  RecordFile* file = DataFile();
  if (file == nullptr) {
    return;
  }
  BeginProgress(GetLocalizedText(kRowReadingRecords));
  const int rows = GetNumberRows();
  int row = 1;
  // The row bound keeps FillRow inside the table even if this walk meets more live records than
  // the count did.
  for (bool at = file->GoTo(1); at && row <= rows; at = file->GoTo(file->CurrentRecord() + 1)) {
    if (file->IsDeleted()) {
      continue;
    }
    // Row position and record number part at the first deleted record: if record 2 is deleted, row
    // 2 carries number 3. Editing and deleting go by this number.
    SetRecordNumber(row, static_cast<int32_t>(file->CurrentRecord()));
    FillRow(row);
    ++row;
    StepProgress(static_cast<uint32_t>(row), static_cast<uint32_t>(rows));
  }
  EndProgress();
}

AliasGrid::AliasGrid() {
  AppendTitles(ColumnTitles, {&kRowTitleRecord, &kRowTitleFrom, &kRowTitleTo});
}

RecordFile* AliasGrid::DataFile() {
  return OpenFileOf(&AdminData::aliasFile);
}

void AliasGrid::FillRow(int row) {
  // The pointers are used unchecked because ReadRecords calls FillRow only after DataFile returned
  // an open file; any other caller must ensure the same and position the file first.
  const AliasDataFile* file = AdminData::Get()->aliasFile.get();
  SetBitmapCell(row, 1, Picture(), kAliasSortText);
  SetNumberCell(row, 2, file->CurrentRecord());
  SetTextCell(row, 3, WxFromAnsi(file->FromAddress()), 0);
  SetTextCell(row, 4, WxFromAnsi(file->ToAddress()), 0);
}

BlockGrid::BlockGrid() {
  AppendTitles(ColumnTitles, {&kRowTitleBlockRecord, &kRowTitleType, &kRowTitleBlockedValue});
}

RecordFile* BlockGrid::DataFile() {
  return OpenFileOf(&AdminData::blockFile);
}

void BlockGrid::FillRow(int row) {
  const BlockDataFile* file = AdminData::Get()->blockFile.get();
  SetBitmapCell(row, 1, Picture(), kAliasSortText);
  SetNumberCell(row, 2, file->CurrentRecord());
  // The file holds the kind as a number; one outside the known range still gets a row, with the
  // unknown name.
  SetTextCell(row, 3, WxFromAnsi(BlockKindName(file->Type())), 0);
  SetTextCell(row, 4, WxFromAnsi(file->BlockedValue()), 0);
}

UserGrid::UserGrid() {
  AppendTitles(ColumnTitles, {&kRowTitleRecord, &kRowTitleName, &kRowTitleEmail});
}

RecordFile* UserGrid::DataFile() {
  return OpenFileOf(&AdminData::userFile);
}

void UserGrid::FillRow(int row) {
  const UserDataFile* file = AdminData::Get()->userFile.get();
  SetBitmapCell(row, 1, Picture(), kUserSortText);
  SetNumberCell(row, 2, file->CurrentRecord());
  SetTextCell(row, 3, WxFromAnsi(file->UserName()), 0);
  SetTextCell(row, 4, WxFromAnsi(file->FromAddress()), 0);
}

void UserGrid::OnCellDoubleClick(int /*row*/, int /*col*/) {
  // The sheet follows the grid's current row, not the arguments. A number of 0 must not reach the
  // sheet, where it stands for a new record.
  const int32_t number = CurrentRecordNumber();
  if (number > 0 && RunUserRecordSheet(GetParent(), static_cast<uint32_t>(number)) == 1) {
    RequestLogViewPoll();
    Reload();
  }
  GetGridWindow()->SetFocus();
}

} // namespace brask
