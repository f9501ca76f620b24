// The server's log: every operator message is one line, shown in the console screen's log box
// with a short time prefix and written with date and time into two files: the day file (prefix,
// YYMMDD, ".LOG"), kept for a configured number of days, and the current file (prefix, ".LOG"),
// which always holds the current day and which the administration program shows live. New files
// get the mode kLogFilePermissions (0640), whatever the umask.
//
// DailyLogFile is the LogSink of the running server: its owner installs it with SetLogSink
// (foundation/log.h) and removes it before destroying it, so that LogLine, LogLineWithTime and
// LogWideLineWithTime of every thread reach it. Without a console screen (standard output is no
// terminal) the screen lines go to standard output as plain UTF-8 lines instead.
//
// Texts handed in are in the "text kind" code page (1 OEM = CP850, 2 Windows = Windows-1252);
// the files are written in the "file encoding" (1 OEM, 2 Windows, 3 UTF-8). Control characters
// become blanks everywhere.
//
// Locking: every operation holds the log's own lock (a recursive Lock, created live). Screen
// output takes the console screen's lock inside it; nobody takes them in the other order.
#pragma once

#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <functional>

namespace brask {

class ConsoleWindow;

// Text kinds and file encodings.
enum : int {
  kTextKindOem = 1,
  kTextKindWindows = 2,
  kLogEncodingOem = 1,
  kLogEncodingWindows = 2,
  kLogEncodingUtf8 = 3,
};

class DailyLogFile : public Lock, public LogSink {
public:
  // Screen and files on, no window, prefix "KQ", no folder, keep forever, OEM texts and files.
  DailyLogFile();
  DailyLogFile(const DailyLogFile&) = delete;
  DailyLogFile& operator=(const DailyLogFile&) = delete;
  // Closes both files under the lock.
  ~DailyLogFile() override;

  // Stores the settings and clears the collect flag. A blank folder means the program folder;
  // the window (may be null) is not owned and must outlive its use here. Thread-safe.
  void Configure(bool screenFlag, bool fileFlag, ConsoleWindow* window, const SharedString& prefix,
                 const SharedString& folder, uint32_t keepDays, int textKind, int fileEncoding);
  // Collects both files' writes in their 64 KB buffers (written by Housekeep or when full), or
  // writes at once again. Thread-safe.
  void SetWriteCache(bool flag);
  // Keeps every line (file prefix and text, as UTF-16) in memory as well, until the owner takes
  // them with TakeCollectedLines. Thread-safe.
  void SetCollect(bool flag);
  // The row of the log box that the next screen line goes into. Thread-safe.
  void SetScreenRow(int16_t row);
  // Moves the collected lines to linesOut (appended) and empties the list; with stopCollecting
  // the collect flag is cleared as well. Thread-safe.
  void TakeCollectedLines(WideStringArray& linesOut, bool stopCollecting);

  // Writes one line: timeFlag gives the date and time prefix, else the line is a continuation
  // (18 blanks in the files, 6 on the screen). A line that cannot be written is lost (there is
  // no second log); the files are opened again with the next line. Thread-safe.
  void WriteLine(const SharedString& text, bool timeFlag) override;
  void WriteLineWide(const WideString& text, bool timeFlag) override;

  // For the housekeeping thread: writes collected bytes out, and closes both files when no line
  // came for more than 120 seconds (the next line opens them again). Thread-safe.
  void Housekeep();
  // The day file's and the current file's names for a date: folder, prefix, YYMMDD, ".LOG" and
  // folder, prefix, ".LOG". Thread-safe.
  void MakeFileNames(const CalendarDate& date, SharedString& dayFileOut,
                     SharedString& currentFileOut) const;
  // Deletes the day files older than the keep days (see PurgeDayFiles). Thread-safe.
  void Purge();

  // True while both files are open (for tests and the status display). Thread-safe.
  bool FilesOpen() const;
  // The screen flag of the last Configure (lines go to the screen). Thread-safe.
  bool ScreenFlag() const;

private:
  // Opens both files for the line's date; on failure both are closed. Returns true when open.
  bool Open();
  void CloseFiles();
  // Screen line to the screen (or standard output), file line (with its CR LF) to the files.
  void Output(const SharedString& fileLine, const SharedString& screenLine);
  // Starts a line: false when neither screen nor files are on; else takes the line time and
  // makes the two prefixes (or the continuation blanks).
  bool BeginLine(bool timeFlag, SharedString& filePrefixOut, SharedString& screenPrefixOut);
  SharedString Folder() const;

  bool screenFlag_ = true;
  bool fileFlag_ = true;
  ConsoleWindow* window_ = nullptr;
  int16_t screenRow_ = 0;
  SharedString folder_;
  SharedString prefix_;
  uint32_t keepDays_ = 0;
  int textKind_ = kTextKindOem;
  int fileEncoding_ = kLogEncodingOem;
  DateTime lineTime_;
  CalendarDate fileDate_;
  DiskFile dayFile_;
  DiskFile currentFile_;
  bool collect_ = false;
  WideStringArray collectedLines_;
  bool writeCache_ = false;
};

// The purge walk of dated files: from the day keepDays before now, calls purgeDay for each day,
// going back one day at a time, and stops after 31 days in a row for which purgeDay found nothing
// to delete (returned false; the day of the last find counts as the first of them), or at the
// start of the time scale. Does nothing for keepDays 0. Thread-safe itself; purgeDay decides.
void WalkPurgeDays(uint32_t keepDays, const std::function<bool(const CalendarDate&)>& purgeDay);

// The walk of daily files: deletes the file that nameOfDay gives for each day (WalkPurgeDays, a
// day counting as found when its file was deleted).
void PurgeDayFiles(uint32_t keepDays,
                   const std::function<SharedString(const CalendarDate&)>& nameOfDay);

} // namespace brask
