// The server's current log file as a table of time, thread and activity that grows while the
// server writes it.
//
// LogFilePoller is the file half: it reads what was added to the file since its last poll and
// appends one row per line to a row store, so it runs without a window. LogView is the grid view
// that owns one; LiveLogView is the main window's variant with the configured font and a
// double-click that opens the file.
//
// Log lines (written by the server's DailyLogFile): "YY-MM-DD hh:mm:ss " (18 characters) or 18
// blanks for a continuation line, then, for a worker thread's message, the thread number in
// decimal digits and ": ". GUI thread only.
#pragma once

#include "foundation/shared_string.h"
#include "panel/grid/grid_view.h"

#include <wx/font.h>

#include <cstdint>
#include <functional>

namespace brask {

// The three cells of one log line.
struct LogLineCells {
  wxString time;
  wxString thread;
  wxString activity;
};

// The text of UTF-8 bytes; every byte sequence that is not valid UTF-8 (RFC 3629 section 3:
// stray continuation bytes, overlong forms, surrogates, values above U+10FFFF, cut sequences)
// becomes one U+FFFD and decoding goes on after it.
wxString DecodeUtf8Lenient(const char* bytes, size_t count);

// Cuts one line (without its line end): a line under 16 bytes gives three empty cells; else the
// decoded text gives the time (characters 9 to 16), after character 17 and one blank the thread
// (digits up to ":", then ": " skipped; empty when no digit comes) and the rest as activity.
LogLineCells SplitLogLine(const char* bytes, size_t count);

// Sets a log cell in the store (0-based row and column): text, left and vertically centred,
// border 4, and font for the activity column (column 2 and above; a null font keeps the grid's).
void SetLogCellInStore(GridRowStore& store, int row, int col, wxString text, const wxFont& font);

// The log font: face at height pixels, normal weight; the toolkit's fixed-pitch face when the
// machine has no font of that face.
wxFont MakeLogFont(const wxString& face, int height);

class LogFilePoller {
public:
  static constexpr int32_t kMaxLinesPerPoll = 1000;
  // A fresh start of a larger file shows only its last bytes.
  static constexpr uint64_t kFreshStartTail = 4000;
  // A last piece without a line end is shown once the file has not grown for this long.
  static constexpr int64_t kUnterminatedWaitMs = 2000;

  // Milliseconds of a monotonic clock.
  using Clock = std::function<int64_t()>;

  explicit LogFilePoller(GridRowStore& store);

  struct Outcome {
    bool opened = false;
    bool freshStart = false; // this poll cleared the rows
    int32_t added = 0;       // rows added
    bool fitPending = false; // rows were added since a fresh start and columns are not fitted yet
  };

  // Reads the lines added since the last poll (at most kMaxLinesPerPoll) and appends them as
  // rows (kept as their text and cut into cells when the view first needs them). A missing or
  // unreadable file changes nothing. beforeFirstRow (may be empty) runs once before the first row
  // of the poll is added.
  Outcome Poll(const std::function<void()>& beforeFirstRow = {});

  // The caller fitted the columns after a fresh start.
  void ColumnsFitted() { fitPending_ = false; }

  void SetPath(const SharedString& path) { path_ = path; }

  const SharedString& Path() const { return path_; }

  // Byte offset at which the next poll goes on; 0: the next poll starts afresh.
  uint64_t ReadPosition() const { return readPosition_; }

  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // The font of the activity cells of the rows polled from now on.
  void SetFont(const wxFont& font);

  const wxFont& Font() const { return font_; }

private:
  // Lets the store cut the rows appended from now on with the current font.
  void InstallRowFiller();
  void AddRow(const SharedString& line, const std::function<void()>& beforeFirstRow,
              Outcome& outcome);

  GridRowStore& store_;
  SharedString path_;
  uint64_t readPosition_ = 0;
  wxFont font_;
  Clock clock_;
  uint64_t lastSize_ = 0;
  int64_t lastGrowthMs_ = 0;
  bool fitPending_ = false;
};

class LogView : public GridView {
public:
  // Empty path, read position 0, the log font, the titles "Time", "Thread", "Activity" in the
  // current language; the view clears itself (no clearing before a refill).
  LogView();

  // GridView::Setup, then 0 rows, 3 columns, the titles shown and the columns fitted.
  void Setup() override;

  // The current row + 1 (log rows have no record numbers).
  int32_t CurrentRecordNumber() override { return CurrentRowNumber(); }

  int32_t CurrentRowNumber() { return GetGridCursorRow() + 1; }

  // Brings the rows up to date with the file (see LogFilePoller::Poll): painting is off and the
  // busy cursor on while rows are added; after a fresh start the columns are fitted; the view
  // then stands on the last row.
  virtual void PollNewLines();

  // 1-based row and column, as the other cell operations of the grid view.
  void SetLogCell(int row, int col, const wxString& text);

  void SetLogFilePath(const SharedString& path) { poller_.SetPath(path); }

  const SharedString& LogFilePath() const { return poller_.Path(); }

  uint64_t ReadPosition() const { return poller_.ReadPosition(); }

  void SetLogFont(const wxFont& font) { poller_.SetFont(font); }

  const wxFont& LogFont() const { return poller_.Font(); }

  LogFilePoller& Poller() { return poller_; }

private:
  LogFilePoller poller_;
};

class LiveLogView : public LogView {
public:
  // LogView with the font of AdminLogFont at AdminLogFontSize when AdminLogFont is not blank.
  LiveLogView();

  // Opens the log file with the desktop's program for it; a failure is ignored.
  void OnCellDoubleClick(int row, int col) override;
};

} // namespace brask
