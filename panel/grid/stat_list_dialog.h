// The statistics list: a modal dialog that shows the running server's statistics as a two-column
// grid of names and values. The panel has no connection to the server: it drops "Stat.sig" in the
// program folder, waits while the server writes "CONST-A.dat" there, and reads that file as text
// lines, each shown as its text before the first ":" and the text after it.
//
// The wait blocks the window under the busy cursor: two one-second sleeps before the first read,
// one before each further read, 11 reads at most (2 to about 12 seconds). The first read that can
// open the file ends the wait; a file the server has not rewritten yet is shown as it is (the
// figures of its previous write). When no read found a line the lines shown before stay.
//
// GUI thread only.
#pragma once

#include "foundation/ptr_array.h"
#include "panel/grid/text_table_grid.h"
#include "panel/shell/sim_dialog.h"

#include <cstdint>
#include <functional>

class wxWindow;

namespace brask {

// The statistics file the server writes in the program folder.
inline constexpr const char* kStatisticsFileName = "CONST-A.dat";

// The sleep between the reads of the statistics file: seconds in the application context's
// sliced sleep (AppContext::SleepWhileRunning), which ends early once the run flag is cleared.
using StatListSleeper = std::function<void(uint32_t seconds)>;
// Replaces the sleep (tests count the sleeps instead of waiting); an empty function restores
// the application context's sleep.
void SetStatListSleeper(StatListSleeper sleeper);

// NOLINTBEGIN(readability-identifier-naming): the dialog classes keep their established names.
class Cwm_StatListDlg : public CSimModalDlg {
public:
  // The template "StatList" in the program's language over the main window.
  Cwm_StatListDlg();
  // The statistics path is the program folder followed by "CONST-A.dat".
  Cwm_StatListDlg(const SharedString& templateName, wxWindow* parent);
  // A grid that never got its window is deleted here; otherwise the window deletes it.
  ~Cwm_StatListDlg() override;

  // Centres the dialog on its parent, puts the grid in place of control 7 (its set-up shows the
  // rows handed over before), then the base.
  bool OnInitDialog() override;

  // Drops "Stat.sig" ("Unable to create signal file" and nothing else when that fails), then
  // waits and reads the statistics file into the lines.
  void RefreshStatistics();
  // The lines as rows of two cells, split at the first ":" and trimmed of blanks (a line without
  // ":" gives an empty first cell), handed to the grid without redrawing.
  void FillGrid();
  // Button 584: RefreshStatistics, FillGrid, then the grid reloaded (old rows cleared, sorted as
  // before, the current row's position kept) and focused.
  void OnRefresh();

  TextTableGrid& Grid() { return *grid_; }

  const SharedString& StatisticsPath() const { return statisticsPath_; }

  void SetStatisticsPath(const SharedString& path) { statisticsPath_ = path; }

  const StringArray& Lines() const { return lines_; }

private:
  TextTableGrid* grid_;
  SharedString statisticsPath_;
  StringArray lines_;

  wxDECLARE_DYNAMIC_CLASS(Cwm_StatListDlg);
};

// NOLINTEND(readability-identifier-naming)

// The two cells of a statistics line: the text before the first ":" and the text after it, each
// trimmed of leading and trailing blanks; without ":" an empty first cell and the trimmed line.
StringArray SplitStatisticsLine(const SharedString& line);

// Builds the dialog, reads the statistics before the window exists, and runs it: 2 after Close,
// -1 when the dialog cannot be created (after "Unable to create dialog box: " and the name).
int RunStatListDialog(wxWindow* parent);

} // namespace brask
