// Statistics rows in daily CSV files.
#include "foundation/daily_csv_file.h"

#include "foundation/daily_file_private.h"
#include "foundation/path_helpers.h"

#include <cstdio>

namespace brask {

// Create makes the lock live before the object can be shared. The last row time and the file date
// start at the current local time, so both hold a real date before the first row.
DailyCsvFile::DailyCsvFile() {
  Create();
  // The rows name peers, senders and recipients: not for every account of the machine.
  file_.SetCreatePermissions(kLogFilePermissions);
  GetLocalDateTime(lastRowTime_.date, lastRowTime_.time);
  fileDate_ = lastRowTime_.date;
}

DailyCsvFile::~DailyCsvFile() {
  LockGuard guard(*this);
  CloseFile();
}

void DailyCsvFile::Configure(const SharedString& folder, const SharedString& prefix,
                             bool dateInName, uint32_t keepDays) {
  LockGuard guard(*this);
  // A blank folder is stored blank here; FileName turns it into the program folder each time it
  // makes a name.
  folder_ = DayFileConfiguredFolder(folder);
  prefix_ = prefix;
  dateInName_ = dateInName;
  keepDays_ = keepDays;
}

void DailyCsvFile::SetOem(bool oem) {
  LockGuard guard(*this);
  oem_ = oem;
}

void DailyCsvFile::SetHeader(bool header) {
  LockGuard guard(*this);
  header_ = header;
}

void DailyCsvFile::SetLongDate(bool longDate) {
  LockGuard guard(*this);
  longDate_ = longDate;
}

void DailyCsvFile::SetSeparator(char separator) {
  LockGuard guard(*this);
  separator_ = separator;
}

void DailyCsvFile::SetKeepOpen(bool keepOpen) {
  LockGuard guard(*this);
  keepOpen_ = keepOpen;
}

void DailyCsvFile::SetTextKind(int textKind) {
  LockGuard guard(*this);
  textKind_ = textKind;
}

void DailyCsvFile::ClearRow() {
  rowFields_.Clear();
}

void DailyCsvFile::AddField(const SharedString& text) {
  SharedString inner = text;
  inner.Unquote(true);
  SharedString field;
  field.Reserve(inner.Length() + 2);
  field.AppendChar('"');
  for (int32_t i = 0; i < inner.Length(); ++i) {
    char c = inner.At(i);
    // The cast keeps bytes from 0x80 up: as a signed char they would be negative and be dropped
    // with the control characters.
    if (static_cast<uint8_t>(c) >= 32 && c != '"') {
      field.AppendChar(c);
    }
  }
  field.AppendChar('"');
  rowFields_.Append(field);
}

void DailyCsvFile::AddNumberField(uint32_t number) {
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%u", number);
  rowFields_.Append(SharedString::FromBytes(digits, n > 0 ? n : 0));
}

void DailyCsvFile::AddDateField(const DateTime& when) {
  AddField(FormatCalendarDate(when.date, longDate_ ? 2 : 1));
}

void DailyCsvFile::AddTimeField(const DateTime& when) {
  AddField(FormatTimeOfDay(when.time, 2));
}

// WriteRow and Purge call this while holding the lock, which works because the lock is recursive.
// Without dates in the name the date is ignored and every day gives the same file.
SharedString DailyCsvFile::FileName(const CalendarDate& date) const {
  LockGuard guard(*this);
  SharedString name = DayFileFolder(folder_) + prefix_;
  if (dateInName_) {
    name += DayFileDate(date);
  }
  return name + ".CSV";
}

// The array counts from 1. Only the header asks for quoteEach; row fields got their quotes in
// AddField, and number fields must stay without them.
SharedString DailyCsvFile::JoinFields(const StringArray& fields, bool quoteEach) const {
  SharedString line;
  for (uint32_t i = 1; i <= fields.Count(); ++i) {
    if (i > 1) {
      line.AppendChar(separator_);
    }
    const SharedString* field = fields.At(i);
    if (quoteEach) {
      line += '"';
    }
    line += *field;
    if (quoteEach) {
      line += '"';
    }
  }
  return line;
}

void DailyCsvFile::CloseFile() {
  (void)file_.Close(); // written rows were checked when they were written
}

int DailyCsvFile::WriteRow(const DateTime& when) {
  LockGuard guard(*this);
  lastRowTime_ = when;
  // A row of another day closes the open file, so that the open below takes the name for the new
  // date.
  if (!when.date.Equals(fileDate_)) {
    fileDate_ = when.date;
    CloseFile();
  }
  // The path is set only here, so a changed folder or prefix takes effect at the next opening, not
  // while a file is kept open.
  if (!file_.IsOpen()) {
    file_.SetPath(FileName(when.date));
    int created = 0;
    if (!file_.OpenForAppend(created)) {
      CloseFile();
      return 0;
    }
    // A file that exists but is empty lost its header to a failed write (a full disk): it gets
    // the header now, before its first row.
    if (created != 0 || file_.Size() == 0) {
      if (header_ && !headerFields_.IsEmpty()) {
        SharedString header = JoinFields(headerFields_, true);
        if (!file_.WriteLine(header.Data(), header.Length())) {
          CloseFile();
          return 0;
        }
      }
      if (created != 0 && keepDays_ != 0) {
        Purge();
      }
    }
  }
  SharedString line = JoinFields(rowFields_, false);
  // The joined line is a copy, so converting it leaves the row fields as handed in. When text kind
  // and file code page agree, neither branch runs.
  if (textKind_ == kTextKindOem && !oem_) {
    line.OemToAnsi();
  } else if (textKind_ == kTextKindWindows && oem_) {
    line.AnsiToOem();
  }
  bool written = file_.WriteLine(line.Data(), line.Length());
  // With the file closed after each row, a failed close also counts as a failed row.
  if (!keepOpen_ && !file_.Close()) {
    written = false;
  }
  return written ? 1 : 0;
}

void DailyCsvFile::IdleClose() {
  LockGuard guard(*this);
  if (file_.IsOpen() && DayFileIdle(lastRowTime_)) {
    CloseFile();
  }
}

void DailyCsvFile::Purge() {
  LockGuard guard(*this);
  // Without dates in the name every day of the walk would name the one live file, and the purge
  // would delete it.
  if (keepDays_ == 0 || !dateInName_) {
    return;
  }
  PurgeDayFiles(keepDays_, [this](const CalendarDate& date) { return FileName(date); });
}

} // namespace brask
