// Test helpers for file modes: the process's umask set for the time of a test and put back after
// it, and the mode bits of a path. The umask is the whole process's: a test that sets it creates
// its files on its own thread while no other thread of the test creates any.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace brask {

class UmaskOverride {
public:
  explicit UmaskOverride(mode_t mask) : saved_(umask(mask)) {}

  UmaskOverride(const UmaskOverride&) = delete;
  UmaskOverride& operator=(const UmaskOverride&) = delete;

  ~UmaskOverride() { umask(saved_); }

private:
  mode_t saved_;
};

// The mode bits (rwx for owner, group and others) of what the path names; -1 when nothing is
// there.
inline int ModeBitsOf(const std::filesystem::path& path) {
  struct stat info {};

  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

} // namespace brask
