// The EICAR test file and the start-up tests of the on-demand and on-access virus scanners.
#include "classifiers/scanner_startup.h"

#include "classifiers/platform/scan_file_access.h"
#include "classifiers/scanner_program.h"
#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"

#include <vector>

namespace brask {
namespace {

#include "classifiers/scanner_startup_rows.inc"

// The test text in three pieces; EicarTestText joins them.
constexpr char kEicarHead[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
constexpr char kEicarMiddle[] = "EICAR-STANDARD-ANTIVIRUS";
constexpr char kEicarTail[] = "-TEST-FILE!$H+H*";

// The name is appended as is, so folder must already end in '/': "/tmp/" gives "/tmp/eicar", or
// "/tmp/eicar.com" with comExtension.
SharedString EicarFileName(const SharedString& folder, bool comExtension) {
  SharedString path = folder + "eicar";
  if (comExtension) {
    path.AppendCString(".com");
  }
  return path;
}

// One run of the scanner over the file: true when it reported infected. runFailedOut is set when
// the run gave no verdict. The run's output file is deleted.
bool ScanOnce(const SharedString& file, const VirusScannerSettings& settings, bool& runFailedOut) {
  SharedString outputFile;
  SharedString failure;
  // A false result alone is ambiguous: it stands for a clean verdict or for no verdict, and only
  // the text in failure tells the two apart.
  const bool infected = RunVirusScanProgram(0, {file}, settings, outputFile, failure);
  if (outputFile.Length() > 0) {
    static_cast<void>(DeleteFileAt(outputFile));
  }
  runFailedOut = failure.Length() > 0;
  return infected;
}

} // namespace

SharedString EicarTestText() {
  SharedString text;
  // The order matters: the pieces of 28, 24 and 16 characters add up to the 68 that
  // WriteEicarTestFile checks for.
  for (const char* piece : {kEicarHead, kEicarMiddle, kEicarTail}) {
    text.AppendCString(piece);
  }
  return text;
}

bool WriteEicarTestFile(const SharedString& path) {
  const SharedString text = EicarTestText();
  DiskFile file(path);
  if (!file.Open(kFileModeCreate)) {
    return false;
  }
  const bool written = file.Write(text.Data(), text.Length()) == kEicarTestLength;
  // Close comes first in the condition so that the file is closed even after a short write; a
  // failed close also fails the whole call.
  return file.Close() && written;
}

bool ProbeOnAccessScanner(const SharedString& folder, bool comExtension, uint32_t waitMs) {
  const SharedString path = EicarFileName(folder, comExtension);
  if (!WriteEicarTestFile(path)) {
    return false;
  }
  // A scanner may act some time after the file was closed, so a wait that is too short can miss
  // it.
  PauseTicks(waitMs);
  if (!FileExists(path)) {
    return true;
  }
  char buffer[kEicarTestLength];
  // The content is not compared: a single byte read counts as untouched, while an empty file and a
  // refused read both count as acted on.
  const int64_t read = ReadFileUnlessLocked(path.CStr(), buffer, sizeof buffer);
  bool acted = read <= 0;
  // Tried whatever the read gave, because it is both the clean-up and the last sign of a scanner.
  if (!DeleteFileAt(path)) {
    acted = true;
  }
  return acted;
}

bool TestOnDemandScanner(const VirusScannerSettings& settings, bool comExtension) {
  AppContext* context = GetAppContext();
  const SharedString testFile = EicarFileName(context->GetTempFolder(), comExtension);
  if (!WriteEicarTestFile(testFile)) {
    static_cast<void>(DeleteFileAt(testFile));
    return false;
  }
  // The settings are const, so the post-scanner is removed from a copy; otherwise the expected
  // finding in the test file would start it.
  VirusScannerSettings run(settings);
  run.postScanner.Clear();
  bool failed = false;
  bool passed = ScanOnce(testFile, run, failed);
  if (passed) {
    // A scanner that reports every file proves nothing: the program's own file must be clean.
    passed = !ScanOnce(context->ProgramPath(), run, failed) && !failed;
  }
  static_cast<void>(DeleteFileAt(testFile));
  return passed;
}

bool WarnOfOnAccessScannerInServerFolders(const SharedString& tempFolder,
                                          const SharedString& programFolder) {
  // The trimmed copies serve only the comparison; the probes and the log lines get the folders as
  // passed in.
  SharedString temp = tempFolder;
  SharedString program = programFolder;
  temp.TrimRightBlanks();
  program.TrimRightBlanks();
  const auto probe = [](const SharedString& folder) {
    LogLineWithTime(GetLocalizedText(kRowCheckingOnAccess) + folder);
    return ProbeOnAccessScanner(folder, true, kServerFolderProbeWaitMs);
  };
  SharedString found;
  // With equal folders the first probe is skipped and the second branch probes the one folder
  // once. With different folders a finding in the first spares the second, so the waits add up to
  // 2,000 ms at most.
  if (!temp.Equals(program) && probe(tempFolder)) {
    found = tempFolder;
  } else if (probe(programFolder)) {
    found = programFolder;
  }
  if (found.IsEmpty()) {
    return false;
  }
  LogLineWithTime(GetLocalizedText(kRowOnAccessScanningFolder) + found);
  LogLineWithTime(GetLocalizedText(kRowExcludeFolderFromScanning));
  LogLineWithTime(GetLocalizedText(kRowScannerBlocksMessages));
  LogLine(SharedString(), false);
  return true;
}

} // namespace brask
