// The daily log files and the log's screen lines.
#include "foundation/daily_log_file.h"

#include "foundation/charset.h"
#include "foundation/console_screen.h"
#include "foundation/daily_file_private.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"

namespace brask {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr StampSeconds kIdleCloseSeconds = 120;
constexpr int32_t kFilePrefixBlanks = 18;
constexpr int32_t kScreenPrefixBlanks = 6;

SharedString WindowsToOem(const SharedString& text) {
  SharedString out = text;
  out.AnsiToOem();
  return out;
}

WideString NarrowToWide(const SharedString& text, int textKind) {
  if (textKind != kTextKindOem) {
    return AnsiToWide(text);
  }
  WideString out;
  out.Reserve(text.Length());
  for (int32_t i = 0; i < text.Length(); ++i) {
    out.AppendChar(OemByteToWide(static_cast<uint8_t>(text.At(i))));
  }
  return out;
}

// The time prefixes of the lines of one second: "YY-MM-DD HH:MM:SS " for the files, "HH:MM " for
// the screen.
struct LinePrefixes {
  bool made = false;
  CalendarDate date;
  TimeOfDay time;
  SharedString file;
  SharedString screen;
};

// The prefixes of the line time. A thread logs many lines within one second, so each thread keeps
// the prefixes of its last second and makes them anew only when the second changes.
const LinePrefixes& PrefixesOf(const DateTime& lineTime) {
  thread_local LinePrefixes last;
  const TimeOfDay& time = lineTime.time;
  if (!last.made || !last.date.Equals(lineTime.date) || last.time.hour != time.hour ||
      last.time.minute != time.minute || last.time.second != time.second) {
    last.file = FormatCalendarDate(lineTime.date, 1) + " " + FormatTimeOfDay(time, 2) + " ";
    last.screen = FormatTimeOfDay(time, 1) + " ";
    last.date = lineTime.date;
    last.time = time;
    last.made = true;
  }
  return last;
}

// True when every byte is printable ASCII (0x20..0x7E): then the OEM text, read as UTF-16 and
// written as UTF-8, is the same bytes.
bool IsPrintableAscii(const SharedString& text) {
  const char* data = text.Data();
  for (int32_t i = 0; i < text.Length(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte < 0x20 || byte > 0x7E) {
      return false;
    }
  }
  return true;
}

// prefix and text in one new string with room for the CR LF that Output appends.
SharedString JoinWithRoomForLineEnd(const SharedString& prefix, const SharedString& text) {
  SharedString line;
  line.Reserve(prefix.Length() + text.Length() + 2);
  line += prefix;
  line += text;
  return line;
}

} // namespace

// ---------------------------------------------------------------------------------------------

SharedString DayFileConfiguredFolder(const SharedString& folder) {
  const SharedString path = FolderPath(folder);
  return path.IsEmpty() ? folder : path;
}

SharedString DayFileFolder(const SharedString& folder) {
  return folder.IsBlank() ? ProgramFolder() : folder;
}

// YYMMDD: digits 3 to 8 of YYYYMMDD.
SharedString DayFileDate(const CalendarDate& date) {
  SharedString full = FormatCalendarDate(date, 7);
  return SharedString::FromBytes(full.Data() + 2, full.Length() - 2);
}

bool DayFileIdle(const DateTime& lastWrite) {
  return StampSecondsNow() - lastWrite.ToStampSeconds() > kIdleCloseSeconds;
}

// ---------------------------------------------------------------------------------------------

void WalkPurgeDays(uint32_t keepDays, const std::function<bool(const CalendarDate&)>& purgeDay) {
  if (keepDays == 0) {
    return;
  }
  StampSeconds now = StampSecondsNow();
  uint64_t back = static_cast<uint64_t>(keepDays) * kSecondsPerDay;
  if (back + kSecondsPerDay > now) {
    return; // the first day to delete lies before the start of the time scale
  }
  StampSeconds t = now - static_cast<StampSeconds>(back);
  int counter = 31;
  while (true) {
    DateTime day = DateTime::FromStampSeconds(t);
    if (purgeDay(day.date)) {
      counter = 31;
    }
    --counter;
    if (counter == 0 || t < 2 * kSecondsPerDay) {
      return;
    }
    t -= kSecondsPerDay;
  }
}

void PurgeDayFiles(uint32_t keepDays,
                   const std::function<SharedString(const CalendarDate&)>& nameOfDay) {
  WalkPurgeDays(keepDays,
                [&nameOfDay](const CalendarDate& date) { return DeleteFileAt(nameOfDay(date)); });
}

DailyLogFile::DailyLogFile() : prefix_("KQ") {
  Create();
  collectedLines_.Create();
  GetLocalDateTime(lineTime_.date, lineTime_.time);
  fileDate_ = lineTime_.date;
}

DailyLogFile::~DailyLogFile() {
  LockGuard guard(*this);
  CloseFiles();
}

void DailyLogFile::Configure(bool screenFlag, bool fileFlag, ConsoleWindow* window,
                             const SharedString& prefix, const SharedString& folder,
                             uint32_t keepDays, int textKind, int fileEncoding) {
  LockGuard guard(*this);
  screenFlag_ = screenFlag;
  fileFlag_ = fileFlag;
  window_ = window;
  prefix_ = prefix;
  folder_ = DayFileConfiguredFolder(folder);
  keepDays_ = keepDays;
  textKind_ = textKind;
  fileEncoding_ = fileEncoding;
  collect_ = false;
}

SharedString DailyLogFile::Folder() const {
  return DayFileFolder(folder_);
}

void DailyLogFile::SetWriteCache(bool flag) {
  LockGuard guard(*this);
  writeCache_ = flag;
  for (DiskFile* file : {&dayFile_, &currentFile_}) {
    if (flag) {
      file->EnableWriteBuffer();
    } else {
      (void)file->DisableWriteBuffer(); // a lost line has nowhere to be reported
    }
  }
}

void DailyLogFile::SetCollect(bool flag) {
  LockGuard guard(*this);
  collect_ = flag;
}

void DailyLogFile::SetScreenRow(int16_t row) {
  LockGuard guard(*this);
  screenRow_ = row;
}

void DailyLogFile::TakeCollectedLines(WideStringArray& linesOut, bool stopCollecting) {
  LockGuard guard(*this);
  linesOut.AppendAll(collectedLines_);
  collectedLines_.Clear();
  if (stopCollecting) {
    collect_ = false;
  }
}

bool DailyLogFile::FilesOpen() const {
  LockGuard guard(*this);
  return dayFile_.IsOpen() && currentFile_.IsOpen();
}

bool DailyLogFile::ScreenFlag() const {
  LockGuard guard(*this);
  return screenFlag_;
}

void DailyLogFile::MakeFileNames(const CalendarDate& date, SharedString& dayFileOut,
                                 SharedString& currentFileOut) const {
  LockGuard guard(*this);
  SharedString base = Folder() + prefix_;
  dayFileOut = base + DayFileDate(date) + ".LOG";
  currentFileOut = base + ".LOG";
}

bool DailyLogFile::BeginLine(bool timeFlag, SharedString& filePrefixOut,
                             SharedString& screenPrefixOut) {
  if (!screenFlag_ && !fileFlag_) {
    return false;
  }
  GetLocalDateTime(lineTime_.date, lineTime_.time);
  if (!timeFlag) {
    static const SharedString fileBlanks = SharedString::FromRepeatedChar(' ', kFilePrefixBlanks);
    static const SharedString screenBlanks =
        SharedString::FromRepeatedChar(' ', kScreenPrefixBlanks);
    filePrefixOut = fileBlanks;
    screenPrefixOut = screenBlanks;
    return true;
  }
  const LinePrefixes& prefixes = PrefixesOf(lineTime_);
  if (fileFlag_) {
    filePrefixOut = prefixes.file;
  }
  if (screenFlag_) {
    screenPrefixOut = prefixes.screen;
  }
  return true;
}

void DailyLogFile::WriteLine(const SharedString& text, bool timeFlag) {
  LockGuard guard(*this);
  SharedString filePrefix;
  SharedString screenPrefix;
  if (!BeginLine(timeFlag, filePrefix, screenPrefix)) {
    return;
  }
  if (collect_) {
    collectedLines_.Append(AnsiToWide(filePrefix) + NarrowToWide(text, textKind_));
  }
  SharedString clean = text;
  clean.ReplaceControlChars(' ');
  SharedString screenLine;
  if (screenFlag_) {
    screenLine = screenPrefix + clean;
    if (textKind_ != kTextKindOem) {
      screenLine.AnsiToOem();
    }
  }
  SharedString fileLine = JoinWithRoomForLineEnd(filePrefix, clean);
  // The conversions leave plain ASCII as it is.
  if (fileEncoding_ == kLogEncodingOem && textKind_ == kTextKindWindows) {
    fileLine.AnsiToOem();
  } else if (fileEncoding_ == kLogEncodingWindows && textKind_ == kTextKindOem) {
    fileLine.OemToAnsi();
  } else if (fileEncoding_ == kLogEncodingUtf8) {
    fileLine = WideToUtf8(NarrowToWide(fileLine, textKind_));
  }
  fileLine += "\r\n";
  Output(fileLine, screenLine);
}

void DailyLogFile::WriteLineWide(const WideString& text, bool timeFlag) {
  LockGuard guard(*this);
  SharedString filePrefix;
  SharedString screenPrefix;
  if (!BeginLine(timeFlag, filePrefix, screenPrefix)) {
    return;
  }
  if (collect_) {
    collectedLines_.Append(AnsiToWide(filePrefix) + text);
  }
  WideString clean = text;
  clean.ReplaceControlChars(u' ');
  SharedString windows = WideToAnsi(clean);
  const SharedString screenLine =
      screenFlag_ ? WindowsToOem(screenPrefix + windows) : SharedString();
  SharedString fileLine;
  if (fileEncoding_ == kLogEncodingUtf8) {
    fileLine = JoinWithRoomForLineEnd(filePrefix, WideToUtf8(clean));
  } else {
    fileLine = JoinWithRoomForLineEnd(filePrefix, windows);
    if (fileEncoding_ == kLogEncodingOem) {
      fileLine.AnsiToOem();
    }
  }
  fileLine += "\r\n";
  Output(fileLine, screenLine);
}

void DailyLogFile::Output(const SharedString& fileLine, const SharedString& screenLine) {
  if (screenFlag_) {
    if (window_ != nullptr) {
      window_->WriteLine(screenRow_, screenLine);
    } else if (GetConsoleScreen() == nullptr) {
      // No terminal: the screen line as a plain UTF-8 line on standard output (printable ASCII
      // is that already).
      SharedString plain = IsPrintableAscii(screenLine)
                               ? JoinWithRoomForLineEnd(SharedString(), screenLine)
                               : WideToUtf8(NarrowToWide(screenLine, kTextKindOem));
      plain += '\n';
      WriteToConsole(plain);
    }
  }
  if (!fileFlag_) {
    return;
  }
  if (!lineTime_.date.Equals(fileDate_)) {
    fileDate_ = lineTime_.date;
    CloseFiles();
  }
  if ((dayFile_.IsOpen() && currentFile_.IsOpen()) || Open()) {
    // A line that cannot be written is lost: there is no second log to report it in. The line
    // and its CR LF go in one write, so that a line is never split between two writes; both files
    // get the same bytes.
    (void)dayFile_.Write(fileLine.Data(), fileLine.Length());
    (void)currentFile_.Write(fileLine.Data(), fileLine.Length());
  }
}

bool DailyLogFile::Open() {
  SharedString dayName;
  SharedString currentName;
  MakeFileNames(lineTime_.date, dayName, currentName);
  dayFile_.SetPath(dayName);
  currentFile_.SetPath(currentName);
  // The lines name peers, addresses and user names: not for every account of the machine.
  dayFile_.SetCreatePermissions(kLogFilePermissions);
  currentFile_.SetCreatePermissions(kLogFilePermissions);
  int created = 0;
  bool ok = dayFile_.OpenForAppend(created);
  if (ok) {
    // The current file is emptied exactly when a new day file begins.
    ok = currentFile_.Open(created != 0 ? kFileModeCreate : kFileModeAppend);
  }
  if (!ok) {
    CloseFiles();
    return false;
  }
  if (created != 0 && keepDays_ != 0) {
    Purge();
  }
  if (writeCache_ && !screenFlag_) {
    dayFile_.EnableWriteBuffer();
    currentFile_.EnableWriteBuffer();
  }
  return true;
}

void DailyLogFile::CloseFiles() {
  // Lost bytes of a log file cannot be reported anywhere.
  (void)dayFile_.Close();
  (void)currentFile_.Close();
}

void DailyLogFile::Housekeep() {
  LockGuard guard(*this);
  if (dayFile_.IsWriteBuffering()) {
    (void)dayFile_.FlushWriteBuffer();
    (void)currentFile_.FlushWriteBuffer();
  }
  if (dayFile_.IsOpen() && DayFileIdle(lineTime_)) {
    CloseFiles();
  }
}

void DailyLogFile::Purge() {
  LockGuard guard(*this);
  PurgeDayFiles(keepDays_, [this](const CalendarDate& date) {
    SharedString dayName;
    SharedString currentName;
    MakeFileNames(date, dayName, currentName);
    return dayName;
  });
}

} // namespace brask
