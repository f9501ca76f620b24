// The stand-in scanner program of the virus-scan tests (tests/fixtures/classifiers/scanner.sh)
// and the reading of its record: one run per block of argument lines.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace brask {

inline std::string ScannerScript() {
  return std::string(BRASK_FIXTURES) + "/classifiers/scanner.sh";
}

// The runs recorded in the file, each the list of its arguments.
inline std::vector<std::vector<std::string>> RecordedRuns(const std::string& path) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(path);
  std::vector<std::string> run;
  for (std::string line; std::getline(in, line);) {
    if (line == "--") {
      runs.push_back(run);
      run.clear();
    } else {
      run.push_back(line);
    }
  }
  return runs;
}

// Sets the script's environment variables for the scope, and removes them afterwards.
class ScannerEnvironment {
public:
  ScannerEnvironment() = default;
  ScannerEnvironment(const ScannerEnvironment&) = delete;
  ScannerEnvironment& operator=(const ScannerEnvironment&) = delete;

  ~ScannerEnvironment() {
    for (const char* name :
         {"BRASK_SCAN_RECORD", "BRASK_SCAN_EXIT", "BRASK_SCAN_SLEEP", "BRASK_SCAN_LOCK"}) {
      unsetenv(name); // NOLINT(concurrency-mt-unsafe): set and cleared while no scan runs
    }
  }

  void Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1); // NOLINT(concurrency-mt-unsafe): see above
  }
};

} // namespace brask
