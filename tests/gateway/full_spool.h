// A spool folder without room, for real: a small file system of its own mounted on the folder
// (tests/foundation/small_file_system.h), then filled by a file that grows until the file system
// refuses more, and freed again by removing that file; or made read-only and writable again.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/small_file_system.h"

namespace brask {

class FullSpoolFolder {
public:
  // Room for a few small spool files and little more.
  static constexpr size_t kBytes = 64 * 1024;

  // A fresh small file system on folder (what was mounted there before goes); false with
  // whyNotOut when it cannot be mounted.
  bool Mount(const std::filesystem::path& folder, std::string& whyNotOut) {
    disk_.Unmount();
    folder_ = folder;
    return disk_.Mount(folder, kBytes, whyNotOut);
  }

  void Unmount() { disk_.Unmount(); }

  // SmallFileSystem::SetReadOnly.
  bool SetReadOnly(bool readOnly) const { return disk_.SetReadOnly(readOnly); }

  // Takes what room is left: true when the file system refused more.
  bool Fill() const {
    const int fd = open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      return false;
    }
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }

  void Free() const {
    std::error_code ignored;
    std::filesystem::remove(FillerPath(), ignored);
  }

  // The names of the files in the folder but the filler, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      if (entry.path() != FillerPath()) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::filesystem::path FillerPath() const { return folder_ / "FILLER"; }

  SmallFileSystem disk_;
  std::filesystem::path folder_;
};

} // namespace brask
