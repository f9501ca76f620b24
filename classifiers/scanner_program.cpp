// On-demand scanner programs: the settings of a scan and one scanner run.
#include "classifiers/scanner_program.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/external_program.h"
#include "foundation/file_stamp.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/text_trim.h"

#include <chrono>

namespace brask {
namespace {

#include "classifiers/virus_scan_rows.inc"

// Why a run that returned no exit code gave no verdict.
SharedString RunFailureReason(const SharedString& program, int32_t timeoutMs,
                              std::chrono::steady_clock::duration elapsed) {
  // The order of the tests sets which reason is told when several hold. A stop of the process
  // comes first, as it can end a run that had nothing wrong with it.
  if (!IsRunning()) {
    return GetLocalizedText(kRowReasonStopping);
  }
  // The setting may carry blanks or quotes around the path, which would make the file look
  // missing; the message still shows the setting as written.
  if (!FileExists(TrimAndUnquote(program))) {
    return ReplaceTag(GetLocalizedText(kRowReasonScannerMissing), "<APP>", program);
  }
  // The time-out is inferred from the time the caller measured, not reported by the run. With a
  // time-out of 0 or less this reason is never given.
  if (timeoutMs > 0 && elapsed >= std::chrono::milliseconds(timeoutMs)) {
    const SharedString text =
        ReplaceTag(GetLocalizedText(kRowReasonScannerTimeout), "<APP>", program);
    return ReplaceTag(text, "<MS>", SharedString::FromInt(timeoutMs));
  }
  return ReplaceTag(GetLocalizedText(kRowReasonScannerNotStarted), "<APP>", program);
}

// Shared by the scanner and the post-scanner, so that both see the same files under the same
// placeholders.
void FillPlaceholders(ExternalProgram& program, const std::vector<SharedString>& files,
                      const SharedString& tempFile, const SharedString& outputFile) {
  program.SetListPlaceholder("<FILE>", files);
  program.SetPlaceholder("<TEMPFILE>", tempFile);
  program.SetPlaceholder("<MSGFILE>", outputFile);
}

} // namespace

VirusScannerSettings VirusScannerSettings::Read(const ConfigStore& config) {
  VirusScannerSettings s;
  s.scanner = config.GetTextById(keyid::VirusScanner);
  s.scannerArguments = config.GetTextById(keyid::VirusScannerPara);
  s.scannerNewConsole = config.GetIntById(keyid::VirusScannerNewConsole) != 0;
  s.scannerTimeoutMs = config.GetIntById(keyid::VirusScannerTimeout);
  s.exitCodeMask = config.GetTextById(keyid::VirusScannerExitCode);
  s.postScanner = config.GetTextById(keyid::VirusPostScanner);
  s.postScannerArguments = config.GetTextById(keyid::VirusPostScannerPara);
  s.postScannerNewConsole = config.GetIntById(keyid::VirusPostScannerNewConsole) != 0;
  s.postScannerTimeoutMs = config.GetIntById(keyid::VirusPostScannerTimeout);
  s.debug = config.GetIntById(keyid::DebugVirusScanner) != 0;
  s.exclude.AppendAll(config.GetValueById(keyid::VirusScannerExclude).WideTextList());
  s.scanZip = config.GetIntById(keyid::VirusScannerScanZip) != 0;
  const int32_t minSize = config.GetIntById(keyid::VirusScannerRawMsgMinSize);
  // A negative size is taken as 0; a plain cast would turn -1 into 4294967295.
  s.rawMinSize = minSize > 0 ? static_cast<uint32_t>(minSize) : 0;
  s.serialize = config.GetIntById(keyid::VirusScannerSerialize) != 0;
  s.scanCombine = config.GetIntById(keyid::VirusScannerScanCombine) != 0;
  s.scanOption = config.GetIntById(keyid::VirusScannerScanOption);
  s.clamAvNative = config.GetIntById(keyid::VirusScannerClamAVNative) != 0;
  s.verbose = config.GetIntByName(keyname::Verbose) != 0;
  return s;
}

SharedString ScannerArgumentTemplate(const VirusScannerSettings& settings) {
  // Without configured arguments the scanner still gets the files, through the placeholder that
  // FillPlaceholders sets.
  return settings.scannerArguments.IsBlank() ? SharedString("<FILE>") : settings.scannerArguments;
}

// Runs the scanner, judges its exit code, and for an infected result runs the post-scanner before
// cleaning up. False stands both for no virus and for a scan that gave no verdict; a caller tells
// them apart by failureOut, which is cleared at the start and set on each path without a verdict.
bool RunVirusScanProgram(int32_t threadNumber, const std::vector<SharedString>& files,
                         const VirusScannerSettings& settings, SharedString& outputFileOut,
                         SharedString& failureOut) {
  outputFileOut.Clear();
  failureOut.Clear();
  if (settings.scanner.IsBlank()) {
    failureOut = GetLocalizedText(kRowReasonNoScanner);
    return false;
  }
  AppContext* context = GetAppContext();
  SharedString tempFile;
  SharedString outputFile;
  // The second name is not requested when the first fails. If the second fails, the first one has
  // been made and is deleted here; its length shows whether there is one.
  if (!context->MakeTempFileName(tempFile) || !context->MakeTempFileName(outputFile)) {
    if (tempFile.Length() > 0) {
      static_cast<void>(DeleteFileAt(tempFile));
    }
    failureOut =
        ReplaceTag(GetLocalizedText(kRowReasonTempFiles), "<FOLDER>", context->GetTempFolder());
    return false;
  }

  ExternalProgram scanner(settings.scanner, ScannerArgumentTemplate(settings), threadNumber);
  FillPlaceholders(scanner, files, tempFile, outputFile);
  scanner.SetTimeout(settings.scannerTimeoutMs);
  // A steady clock, so that a change of the system time cannot make a run look timed out.
  const auto start = std::chrono::steady_clock::now();
  const bool ran = scanner.RunExternalProgram(settings.scannerNewConsole, settings.debug);
  bool infected = false;
  if (!ran) {
    failureOut = RunFailureReason(settings.scanner, settings.scannerTimeoutMs,
                                  std::chrono::steady_clock::now() - start);
  } else {
    // The mask names the exit codes that mean no virus: a code that matches it is clean, and every
    // other code counts as infected. A run without an exit code never gets here and stays not
    // infected.
    infected = !ExternalProgram::ExitCodeMatches(scanner.ExitCode(), settings.exitCodeMask);
  }

  // Has to run before the deletions below, since its arguments may name both temporary files. Its
  // outcome is ignored and cannot change the verdict.
  if (infected && !settings.postScanner.IsBlank()) {
    ExternalProgram post(context->ResolveProgramPath(settings.postScanner),
                         settings.postScannerArguments, threadNumber);
    FillPlaceholders(post, files, tempFile, outputFile);
    post.SetTimeout(settings.postScannerTimeoutMs);
    static_cast<void>(post.RunExternalProgram(settings.postScannerNewConsole, settings.debug));
  }

  // On an infected result the output file stays on disk and passes to the caller, who has to
  // delete it. In all other cases it is deleted here and outputFileOut stays empty.
  if (infected) {
    outputFileOut = outputFile;
  } else {
    static_cast<void>(DeleteFileAt(outputFile));
  }
  static_cast<void>(DeleteFileAt(tempFile));
  return infected;
}

} // namespace brask
