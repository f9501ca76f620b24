// Statistics rows in CSV files: one file per day (prefix, YYMMDD, ".CSV") or one file (prefix,
// ".CSV"), with an optional header row at the top of each new file. Text fields are enclosed in
// double quotes (quotes and control characters inside are dropped), number fields are not; rows
// end with CR LF. A new file gets the mode kLogFilePermissions (0640), whatever the umask.
//
// The owner fills the header fields once and, for each row, empties the row fields, adds the
// fields and calls WriteRow. Every operation holds the file's own lock (a recursive Lock,
// created live); a row built by several calls is one thread's work.
#pragma once

#include "foundation/daily_log_file.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class DailyCsvFile : public Lock {
public:
  // Comma separator, header on, short dates, OEM rows, one file, keep forever, closed between
  // rows; texts handed in are Windows-1252.
  DailyCsvFile();
  DailyCsvFile(const DailyCsvFile&) = delete;
  DailyCsvFile& operator=(const DailyCsvFile&) = delete;
  ~DailyCsvFile() override;

  // A blank folder means the program folder. Thread-safe.
  void Configure(const SharedString& folder, const SharedString& prefix, bool dateInName,
                 uint32_t keepDays);
  // Rows in the OEM code page (CP850) instead of Windows-1252.
  void SetOem(bool oem);
  void SetHeader(bool header);
  // Date fields as YYYY-MM-DD instead of YY-MM-DD.
  void SetLongDate(bool longDate);
  void SetSeparator(char separator);
  void SetKeepOpen(bool keepOpen);
  // Code page of the texts handed in: kTextKindOem (1) or kTextKindWindows (2).
  void SetTextKind(int textKind);

  // The header texts (each written in double quotes); filled by the owner.
  StringArray& HeaderFields() { return headerFields_; }

  // The fields of the row being built; ClearRow empties them.
  StringArray& RowFields() { return rowFields_; }

  void ClearRow();

  // Removes enclosing blanks, quotes, parentheses and angle brackets, drops control characters
  // and double quotes, and appends the rest in double quotes.
  void AddField(const SharedString& text);
  // The number in decimal, without quotes.
  void AddNumberField(uint32_t number);
  // The date (YY-MM-DD or YYYY-MM-DD) and the time (HH:MM:SS) as text fields.
  void AddDateField(const DateTime& when);
  void AddTimeField(const DateTime& when);

  // Writes the row fields as one row into the file of when's date (a new file gets the header
  // first and, with keep days and dates in the name, purges old files); the row fields stay.
  // Returns 1 when the row was written completely, 0 otherwise. Thread-safe.
  [[nodiscard]] int WriteRow(const DateTime& when);
  // For the housekeeping thread: closes the file when no row came for more than 120 seconds.
  void IdleClose();
  // Deletes the day files older than the keep days (only with dates in the name).
  void Purge();
  // The file name for a date: folder, prefix, YYMMDD when dates are in the name, ".CSV".
  SharedString FileName(const CalendarDate& date) const;

private:
  SharedString JoinFields(const StringArray& fields, bool quoteEach) const;
  void CloseFile();

  StringArray headerFields_;
  StringArray rowFields_;
  bool oem_ = true;
  bool header_ = true;
  bool longDate_ = false;
  char separator_ = ',';
  SharedString folder_;
  SharedString prefix_;
  bool dateInName_ = false;
  uint32_t keepDays_ = 0;
  DiskFile file_;
  DateTime lastRowTime_;
  CalendarDate fileDate_;
  bool keepOpen_ = false;
  int textKind_ = kTextKindWindows;
};

} // namespace brask
