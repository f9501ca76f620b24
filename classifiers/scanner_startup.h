// The start-up tests of the virus scanners: the EICAR anti-virus test file, the test of an
// on-demand scanner program with it, and the probe that finds an on-access scanner of the system
// watching a folder (it removes, empties or locks the test file written there).
//
// Run from the start-up validation before the worker threads start; the test files have fixed
// names, so two tests must not run at the same time in one folder.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

struct VirusScannerSettings;

// The length of the EICAR test file.
inline constexpr int32_t kEicarTestLength = 68;

// The EICAR test text, put together at run time from pieces, so that neither the program file nor
// its sources hold it in one piece (a scanner on the host would otherwise flag the program file,
// which the on-demand test requires to scan clean).
SharedString EicarTestText();

// Creates (or empties and rewrites) the file with the EICAR test text. Returns true when all 68
// bytes were written and the file closed.
[[nodiscard]] bool WriteEicarTestFile(const SharedString& path);

// Writes the test file "eicar" (with ".com" when comExtension) into folder (a folder path ending
// in '/'), waits waitMs milliseconds and looks at what became of it. Returns true when an
// on-access scanner acted on it: the file is gone, cannot be opened or is held locked (see
// classifiers/platform/scan_file_access.h), nothing can be read from it, or it cannot be deleted
// afterwards. Returns false when the file cannot be written, or could be read and deleted. The
// file is deleted in every case where it can be.
[[nodiscard]] bool ProbeOnAccessScanner(const SharedString& folder, bool comExtension,
                                        uint32_t waitMs);

// Runs the scanner program of settings (its template, console flag, time-out, exit-code mask and
// debug flag; never the post-scanner) on the test file "eicar" (with ".com" when comExtension) in
// the temporary folder, then on the server's own program file. Returns true when the first run
// reports infected and the second clean; a run that gives no verdict fails the test. The test
// file and the output files of the runs are deleted.
[[nodiscard]] bool TestOnDemandScanner(const VirusScannerSettings& settings, bool comExtension);

// The wait of the probes of the server's own folders, in milliseconds.
inline constexpr uint32_t kServerFolderProbeWaitMs = 1000;

// Looks for an on-access scanner that would lock the server's message files: logs "Checking for
// an on-access virus scanner in " and probes the temporary folder (".com" test file, 1,000 ms)
// when it is not the program folder, then the program folder when that probe found nothing. When
// a probe finds a scanner, logs the warning lines with that folder and an empty line, and returns
// true; else false. Folders end in '/'; they are compared exactly (Linux names are case
// sensitive), trailing blanks aside.
bool WarnOfOnAccessScannerInServerFolders(const SharedString& tempFolder,
                                          const SharedString& programFolder);

} // namespace brask
