// The route list and the address translation list, and their runners.
#include "panel/grid/route_list_dialogs.h"

#include "config/app_context.h"
#include "config/config_store.h"
#include "config/route_entry.h"
#include "panel/resources/record_templates.h"
#include "panel/resources/route_list_templates.h"
#include "panel/shell/domain_list_dialog.h"
#include "panel/shell/route_sheets.h"
#include "panel/shell/window_helpers.h"

#include <algorithm>

namespace brask {

// Edits lists of the configuration store through modal dialogs that work on their own copies. A
// runner loads the copy, builds the grid rows and appends the titles, then runs the dialog. New,
// Edit and Delete change the copy and pass through AfterChange, which rebuilds the rows, writes
// the whole copy back and reloads the grid. A row leads back to its entry by record number:
// directly in the translation list, through rowPositions_ in the route list. Positions in the
// string arrays start at 1.
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_RouteListDlg, CSimModalDlg);
wxIMPLEMENT_DYNAMIC_CLASS(Cwm_TransListDlg, CSimModalDlg);

namespace {

// Null when there is no application context or it has no store, so every caller tests the result.
ConfigStore* Store() {
  const AppContext* context = GetAppContext();
  return context != nullptr ? context->GetConfig() : nullptr;
}

// A copy of the key's list; empty without a store.
void CopyKeyList(const char* keyName, StringArray& out) {
  // Clearing first means that a missing store leaves an empty list, not the entries of a key
  // loaded earlier.
  out.Clear();
  if (const ConfigStore* store = Store()) {
    out.AppendAll(store->GetTextListByName(keyName));
  }
}

// Writes "brask.ini" after the lists were set; the message when a step failed.
void SaveStore(bool listsSet) {
  ConfigStore* store = Store();
  // The tests run in order, so the file is not written when setting a list failed. All three
  // failures lead to the same message.
  if (!listsSet || store == nullptr || !store->Save()) {
    ReportConfigWriteFailure();
  }
}

// Runs the modal dialog built before its window exists, after the titles were appended.
int RunTextList(TextListDlg& dialog, const SharedString& fullName,
                std::initializer_list<const MessageRow*> titles) {
  for (const MessageRow* title : titles) {
    dialog.Grid().ColumnTitles.Append(GetLocalizedText(*title));
  }
  return FinishDialogRun(dialog, fullName, [] {});
}

} // namespace

// ---- TextListDlg ----

TextListDlg::TextListDlg(const SharedString& templateName, wxWindow* parent)
    : TextListDlg(templateName, parent, new TextTableGrid) {
}

// The public constructor delegates here so that one new grid reaches both the base class and
// grid_.
TextListDlg::TextListDlg(const SharedString& templateName, wxWindow* parent, TextTableGrid* grid)
    : GridListDlg(templateName, parent, grid), grid_(grid) {
  grid_->ClearBeforeRefill = 1;
}

void TextListDlg::UpdateButtons() {
  // The buttons follow the entries, not the visible rows. A route list whose entries all lack a
  // host shows no rows yet enables Edit and Delete, which then find position 0 and change nothing.
  const bool entries = EntryCount() > 0;
  EnableButtons(true, entries, entries);
}

void TextListDlg::AfterChange(bool buttons) {
  // The rows are rebuilt from the changed list first, so that the reload has them to show. A
  // failed save is only reported, and the reload still runs.
  FillRows();
  Save();
  grid_->ReloadKeepRow();
  // Edit passes false, because replacing an entry leaves the count, and with it the buttons, as it
  // was.
  if (buttons) {
    UpdateButtons();
  }
}

// ---- Cwm_RouteListDlg ----

Cwm_RouteListDlg::Cwm_RouteListDlg()
    : Cwm_RouteListDlg(DialogResourceName(kRouteListName), nullptr) {
}

Cwm_RouteListDlg::Cwm_RouteListDlg(const SharedString& templateName, wxWindow* parent)
    : TextListDlg(templateName, parent) {
  entries_.Create();
}

void Cwm_RouteListDlg::LoadKey(const char* keyName) {
  // The name is kept so that SaveList writes to the key the list came from.
  keyName_ = keyName;
  CopyKeyList(keyName, entries_);
}

void Cwm_RouteListDlg::FillGrid() {
  TextRowArray rows;
  // The positions are rebuilt together with the rows; a stale map would lead Edit and Delete to
  // other entries.
  rowPositions_.clear();
  for (uint32_t position = 1; position <= entries_.Count(); ++position) {
    SharedString domain;
    SharedString host;
    int32_t port = 0;
    if (!ParseRouteEntry(*entries_.At(position), domain, host, port)) {
      continue; // no host: not shown, kept in the key
    }
    StringArray cells;
    cells.Append(domain);
    cells.Append(host);
    cells.Append(SharedString::FromInt(port));
    rows.Append(cells);
    // With three entries of which the second has no host, the map becomes 1, 3, so the row with
    // record number 2 leads to entry 3.
    rowPositions_.push_back(position);
  }
  Grid().SetRows(rows);
}

void Cwm_RouteListDlg::SaveList() {
  ConfigStore* store = Store();
  // The complete list is written, including the entries that have no row, which is how those
  // survive a change.
  SaveStore(store != nullptr && store->SetStringListByName(keyName_.CStr(), entries_));
}

uint32_t Cwm_RouteListDlg::CurrentEntryPosition() {
  const int32_t record = Grid().CurrentRecordNumber();
  // The test for less than 1 comes first, because a negative number cast to size_t would become a
  // huge one.
  if (record < 1 || static_cast<size_t>(record) > rowPositions_.size()) {
    return 0;
  }
  const uint32_t position = rowPositions_[static_cast<size_t>(record) - 1];
  return position <= entries_.Count() ? position : 0;
}

void Cwm_RouteListDlg::OnNew() {
  SharedString entry;
  if (RunRouteEntrySheet(this, entry) == 1) {
    entries_.Append(entry);
    AfterChange(true);
  }
  FocusGrid();
}

void Cwm_RouteListDlg::OnEdit() {
  if (!entries_.IsEmpty()) {
    const uint32_t position = CurrentEntryPosition();
    SharedString entry;
    // The sheet works on a copy of the entry, so any result other than 1 leaves the list
    // untouched. Position 0 stops the chain before the sheet opens.
    if (position != 0 && entries_.GetAt(position, entry) && RunRouteEntrySheet(this, entry) == 1) {
      static_cast<void>(entries_.SetAt(position, entry));
      AfterChange(false);
    }
  }
  FocusGrid();
}

void Cwm_RouteListDlg::OnDelete() {
  if (!entries_.IsEmpty() && ConfirmYesNo(GetLocalizedText(kRowDeleteSelectedRoute))) {
    // Only the current row's entry, also when several rows are selected.
    const uint32_t position = CurrentEntryPosition();
    // Without a current row that maps to an entry, a Yes removes nothing and writes nothing.
    if (position != 0) {
      entries_.RemoveAt(position);
      AfterChange(true);
    }
  }
  FocusGrid();
}

// ---- Cwm_TransListDlg ----

Cwm_TransListDlg::Cwm_TransListDlg()
    : Cwm_TransListDlg(DialogResourceName(kTransListName), nullptr) {
}

Cwm_TransListDlg::Cwm_TransListDlg(const SharedString& templateName, wxWindow* parent)
    : TextListDlg(templateName, parent) {
  sources_.Create();
  targets_.Create();
}

void Cwm_TransListDlg::LoadKind(int32_t kindValue) {
  // The kind is kept because SaveLists finds its two keys by it and the entry sheet receives it.
  kind_ = kindValue;
  const TransKindInfo& info = TransKindOf(kind_);
  CopyKeyList(info.sourceKey, sources_);
  CopyKeyList(info.targetKey, targets_);
}

void Cwm_TransListDlg::FillGrid() {
  TextRowArray rows;
  // Sources and targets are paired by position alone: three sources and two targets give two rows,
  // and the third source gets none.
  const uint32_t pairs = std::min(sources_.Count(), targets_.Count());
  for (uint32_t i = 1; i <= pairs; ++i) {
    StringArray cells;
    cells.Append(*sources_.At(i));
    cells.Append(*targets_.At(i));
    rows.Append(cells);
  }
  Grid().SetRows(rows);
}

void Cwm_TransListDlg::SaveLists() {
  const TransKindInfo& info = TransKindOf(kind_);
  ConfigStore* store = Store();
  // Both keys are set before SaveStore writes the file, so no write falls between the two halves
  // of a changed pair.
  SaveStore(store != nullptr && store->SetStringListByName(info.sourceKey, sources_) &&
            store->SetStringListByName(info.targetKey, targets_));
}

void Cwm_TransListDlg::OnNew() {
  SharedString source;
  SharedString target;
  if (RunTransEntrySheet(this, kind_, source, target) == 1) {
    // After the last pair of both lists: with lists of unequal length (edited by hand) the new
    // pair goes before the unpaired tail, so every pair stays aligned by position.
    const uint32_t position = std::min(sources_.Count(), targets_.Count()) + 1;
    // With three sources and two targets the position is 3: the new source pushes the unpaired
    // third one to 4, and the new target is added at 3 beside it.
    sources_.InsertAt(position, source);
    targets_.InsertAt(position, target);
    AfterChange(true);
  }
  FocusGrid();
}

void Cwm_TransListDlg::OnEdit() {
  if (!sources_.IsEmpty()) {
    const int32_t record = Grid().CurrentRecordNumber();
    // A negative record number becomes 0 before the conversion to unsigned and then fails the test
    // n >= 1.
    const auto n = static_cast<uint32_t>(std::max(record, 0));
    SharedString source;
    SharedString target;
    // Both halves must be readable before the sheet opens, so a position present in one list only
    // is not edited.
    if (n >= 1 && sources_.GetAt(n, source) && targets_.GetAt(n, target) &&
        RunTransEntrySheet(this, kind_, source, target) == 1) {
      static_cast<void>(sources_.SetAt(n, source));
      static_cast<void>(targets_.SetAt(n, target));
      AfterChange(false);
    }
  }
  FocusGrid();
}

void Cwm_TransListDlg::OnDelete() {
  if (!sources_.IsEmpty() && ConfirmYesNo(GetLocalizedText(kRowDeleteSelectedTranslation))) {
    const int32_t record = Grid().CurrentRecordNumber();
    const auto n = static_cast<uint32_t>(std::max(record, 0));
    // Rows exist only for pairs, so n names an entry of both lists or none.
    if (n >= 1 && n <= sources_.Count() && n <= targets_.Count()) {
      // Both lists lose the same position, so the later pairs move up together. Deleting pair 1 of
      // three sources and two targets leaves two sources, one target and one row.
      sources_.RemoveAt(n);
      targets_.RemoveAt(n);
      AfterChange(true);
    }
  }
  FocusGrid();
}

// ---- Runners ----

int RunRouteListDialog(wxWindow* parent, const char* keyName) {
  const SharedString fullName = DialogResourceName(kRouteListName);
  Cwm_RouteListDlg dialog(fullName, parent);
  // The list has to be loaded before FillGrid, which builds the rows from the dialog's copy.
  dialog.LoadKey(keyName);
  // The grid's window does not exist yet: the rows wait in its row array.
  dialog.FillGrid();
  // The titles must keep the order in which FillGrid appends the cells: domain, host, port.
  return RunTextList(dialog, fullName, {&kRowColumnEmailDomain, &kRowColumnHost, &kRowColumnPort});
}

int RunTransListDialog(wxWindow* parent, int32_t kind) {
  const SharedString fullName = DialogResourceName(kTransListName);
  Cwm_TransListDlg dialog(fullName, parent);
  dialog.LoadKind(kind);
  dialog.FillGrid();
  // The titles depend on the kind, so they come from the same table entry as the two keys, source
  // first as in the rows.
  const TransKindInfo& info = TransKindOf(kind);
  return RunTextList(dialog, fullName, {info.sourceTitle, info.targetTitle});
}

} // namespace brask
