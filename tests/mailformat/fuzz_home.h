// The program folder of the mailformat fuzz targets: a temporary folder with an application
// context (its temporary folder takes the part files and unpacked files), made once for the run
// and removed at its end, and a log sink that drops every line.
#pragma once

#include "config/app_context.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brask {

class SilentFuzzSink final : public LogSink {
public:
  void WriteLine(const SharedString& /*text*/, bool /*timeFlag*/) override {}

  void WriteLineWide(const WideString& /*text*/, bool /*timeFlag*/) override {}
};

// The folder of the run (with "/"), made on the first call.
inline const std::string& FuzzHome() {
  static const std::string home = [] {
    static SilentFuzzSink sink;
    SetLogSink(&sink);
    char pattern[] = "/tmp/brask-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    const std::string folder = std::string(pattern) + "/";
    setenv("BRASK_HOME", pattern, 1); // NOLINT(concurrency-mt-unsafe): before any thread
    unsetenv("TEMP");                 // NOLINT(concurrency-mt-unsafe): before any thread
    SetProgramFolder(SharedString(folder.c_str()));
    // The context makes the program folder current; libFuzzer reads its corpus by relative path.
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    AppContext* context = CreateAppContext();
    context->AddTempFolderCandidate(SharedString((folder + "tmp/").c_str()));
    std::filesystem::create_directory(folder + "tmp");
    std::filesystem::current_path(workingFolder);
    std::atexit([] {
      const std::string made = ProgramFolder().CStr();
      DeleteAppContext();
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return folder;
  }();
  return home;
}

// Writes the input into the file of the run named name; its path.
inline SharedString WriteFuzzInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = FuzzHome() + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
    std::abort();
  }
  return SharedString(path.c_str());
}

} // namespace brask
