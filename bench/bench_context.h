// A benchmark's own program folder: a new temporary folder named by BRASK_HOME, with a "tmp/"
// folder in it as the application context's temporary folder, so that parsed part files land
// there. One thread; the caller deletes the context and removes the folder.
#pragma once

#include "config/app_context.h"
#include "foundation/shared_string.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace brask::bench {

// Makes the folder and the application context; ends the process when no folder can be made.
inline std::filesystem::path CreateBenchContext() {
  char pattern[] = "/tmp/brask-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::abort();
  }
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directory(folder / "tmp");
  setenv("BRASK_HOME", folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
  unsetenv("TEMP");                        // NOLINT(concurrency-mt-unsafe)
  CreateAppContext()->AddTempFolderCandidate(SharedString((folder / "tmp/").c_str()));
  return folder;
}

} // namespace brask::bench
