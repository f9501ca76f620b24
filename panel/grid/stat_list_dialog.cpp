// The statistics list dialog and its runner.
#include "panel/grid/stat_list_dialog.h"

#include "config/app_context.h"
#include "panel/resources/stat_list_template.h"
#include "panel/shell/signal_files.h"

#include <wx/utils.h>

#include <utility>

namespace brask {

wxIMPLEMENT_DYNAMIC_CLASS(Cwm_StatListDlg, CSimModalDlg);

namespace {

// Reads after the first: the file is read at most 11 times.
constexpr int kFurtherReads = 10;

StatListSleeper& Sleeper() {
  static StatListSleeper sleeper;
  return sleeper;
}

void SleepBeforeRead(uint32_t seconds) {
  if (Sleeper()) {
    Sleeper()(seconds);
  } else if (const AppContext* context = GetAppContext()) {
    context->SleepWhileRunning(seconds);
  }
}

SharedString DefaultStatisticsPath() {
  const AppContext* context = GetAppContext();
  return (context != nullptr ? FolderPath(context->ProgramFolder()) : SharedString()) +
         kStatisticsFileName;
}

} // namespace

void SetStatListSleeper(StatListSleeper sleeper) {
  Sleeper() = std::move(sleeper);
}

StringArray SplitStatisticsLine(const SharedString& line) {
  SharedString value = line;
  SharedString name;
  // Without ":" the name stays empty and the value is the whole line.
  static_cast<void>(value.SplitAtChar(':', name));
  name.TrimBlanks();
  value.TrimBlanks();
  StringArray cells;
  cells.Append(name);
  cells.Append(value);
  return cells;
}

Cwm_StatListDlg::Cwm_StatListDlg() : Cwm_StatListDlg(DialogResourceName(kStatListName), nullptr) {
}

Cwm_StatListDlg::Cwm_StatListDlg(const SharedString& templateName, wxWindow* parent)
    : CSimModalDlg(templateName, parent), grid_(new TextTableGrid),
      statisticsPath_(DefaultStatisticsPath()) {
  lines_.Create();
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& /*event*/) { OnRefresh(); }, kCtlStatRefresh);
}

Cwm_StatListDlg::~Cwm_StatListDlg() {
  if (grid_->GetParent() == nullptr) {
    delete grid_;
  }
}

bool Cwm_StatListDlg::OnInitDialog() {
  CentreOnParent();
  grid_->AttachToDialogItem(this, kCtlStatGrid);
  return CSimModalDlg::OnInitDialog();
}

void Cwm_StatListDlg::RefreshStatistics() {
  if (!CreateSignalFileInProgramFolder(kSignalStatistics)) {
    ReportSignalFileFailure();
    return;
  }
  wxBusyCursor wait;
  StringArray read;
  // The server looks for signal files once a second: two seconds before the first read, one
  // before each further read while the file cannot be opened.
  SleepBeforeRead(1);
  bool opened = false;
  for (int reads = 0; !opened && reads <= kFurtherReads; ++reads) {
    SleepBeforeRead(1);
    opened = read.LoadLines(statisticsPath_);
  }
  if (!read.IsEmpty()) {
    LockGuard guard(lines_);
    lines_.Clear();
    lines_.AppendAll(read);
  }
}

void Cwm_StatListDlg::FillGrid() {
  TextRowArray rows;
  {
    LockGuard guard(lines_);
    for (uint32_t i = 1; i <= lines_.Count(); ++i) {
      rows.Append(SplitStatisticsLine(*lines_.At(i)));
    }
  }
  grid_->SetRows(rows);
}

void Cwm_StatListDlg::OnRefresh() {
  RefreshStatistics();
  FillGrid();
  grid_->ClearBeforeRefill = 1;
  grid_->ReloadKeepRow();
  if (grid_->GetGridWindow() != nullptr) {
    grid_->GetGridWindow()->SetFocus();
  }
}

int RunStatListDialog(wxWindow* parent) {
  const SharedString fullName = DialogResourceName(kStatListName);
  Cwm_StatListDlg dialog(fullName, parent);
  dialog.RefreshStatistics();
  dialog.FillGrid();
  // Both headings are empty in every language.
  dialog.Grid().ColumnTitles.Append(SharedString());
  dialog.Grid().ColumnTitles.Append(SharedString());
  return FinishDialogRun(dialog, fullName, [] {});
}

} // namespace brask
