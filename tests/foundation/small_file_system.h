// A file system of a few kilobytes on a folder of a test (a tmpfs mounted there), so that a test
// can fill a disk for real: writes past its size fail with ENOSPC. Mounting needs the right to
// mount (root, as in CI); where it is missing, Mount says why and the test skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace brask {

class SmallFileSystem {
public:
  SmallFileSystem() = default;
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  ~SmallFileSystem() { Unmount(); }

  // Mounts a tmpfs of the size (whole pages; at least one) on the folder, which is created when
  // missing. True when mounted; else false with whyNotOut the system's reason.
  bool Mount(const std::filesystem::path& folder, size_t bytes, std::string& whyNotOut) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      whyNotOut = "cannot mount a tmpfs on " + folder.string() + ": " +
                  std::error_code(errno, std::generic_category()).message();
      return false;
    }
    folder_ = folder;
    return true;
  }

  // Makes the mounted file system read-only (writes and creations there fail with EROFS), or
  // writable again. False, errno set, when the system refuses: a file open for writing on it
  // makes it busy.
  bool SetReadOnly(bool readOnly) const {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return !folder_.empty() && mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
  }

  // Unmounts it (detached, so that a file still open does not keep it); the folder stays.
  void Unmount() {
    if (!folder_.empty()) {
      static_cast<void>(umount2(folder_.c_str(), MNT_DETACH));
      folder_.clear();
    }
  }

private:
  std::filesystem::path folder_;
};

} // namespace brask
