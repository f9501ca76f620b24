// The virus-scanner settings of one scan and the run of an on-demand scanner program: two
// temporary files, the argument vector with "<FILE>", "<TEMPFILE>" and "<MSGFILE>", the verdict
// from the exit-code mask, the post-scanner after a finding.
//
// A scan that did not happen is never clean: every run reports why it could not give a verdict
// (the program is missing, could not be started, ran past its time-out, the temporary files could
// not be made, the server is stopping), and the caller keeps the message for a later try.
//
// Runs in the message processing threads, several at a time; the temporary files have unique
// names, so parallel runs never share a file.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>
#include <vector>

namespace brask {

class ConfigStore;

// The settings that a scan reads; read anew for every scan.
struct VirusScannerSettings {
  SharedString scanner;          // "VirusScanner"
  SharedString scannerArguments; // "VirusScannerPara"; blank means "<FILE>"
  bool scannerNewConsole = false;
  int32_t scannerTimeoutMs = 600000;
  SharedString exitCodeMask{"X"};    // "VirusScannerExitCode": "X" at position n = n is clean
  SharedString postScanner;          // resolved against the program folder
  SharedString postScannerArguments; // "VirusPostScannerPara"
  bool postScannerNewConsole = false;
  int32_t postScannerTimeoutMs = 600000;
  bool debug = false;        // "DebugVirusScanner"
  WideStringArray exclude;   // "VirusScannerExclude": display-name patterns never scanned
  bool scanZip = true;       // "VirusScannerScanZip": files listed in archives are left out
  uint32_t rawMinSize = 0;   // "VirusScannerRawMsgMinSize"
  bool serialize = true;     // "VirusScannerSerialize"
  bool scanCombine = false;  // "VirusScannerScanCombine"
  int32_t scanOption = 1;    // "VirusScannerScanOption"
  bool clamAvNative = false; // "VirusScannerClamAVNative"
  bool verbose = true;       // "Verbose"

  VirusScannerSettings() = default;
  VirusScannerSettings(const VirusScannerSettings& other) = default;
  VirusScannerSettings& operator=(const VirusScannerSettings&) = delete;
  ~VirusScannerSettings() = default;

  // The current values of the store (the server's identifiers bound).
  static VirusScannerSettings Read(const ConfigStore& config);
};

// The argument template of the scanner: "VirusScannerPara", or "<FILE>" when that is blank.
SharedString ScannerArgumentTemplate(const VirusScannerSettings& settings);

// Runs the scanner once over the files: an argument that is exactly "<FILE>" becomes one argument
// per file, inside a longer argument the paths are joined with blanks; "<TEMPFILE>" is a new empty
// temporary file, "<MSGFILE>" a second one that becomes the output file. threadNumber prefixes the
// log lines (those of the program run only with the debug setting).
//
// Returns true when the program ran to its end with an exit code that the mask does not mark
// clean; outputFileOut is then the output file, which the caller owns and deletes (after the
// post-scanner, when one is set, has run with the same placeholders; its exit code is ignored).
// Otherwise outputFileOut is empty and the output file deleted; failureOut is then empty for a
// clean verdict, or holds the reason (localized) why there is no verdict. The temporary file is
// always deleted.
[[nodiscard]] bool RunVirusScanProgram(int32_t threadNumber, const std::vector<SharedString>& files,
                                       const VirusScannerSettings& settings,
                                       SharedString& outputFileOut, SharedString& failureOut);

} // namespace brask
