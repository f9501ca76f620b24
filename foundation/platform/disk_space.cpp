/*
 * Turns the block counts of one statvfs call into byte counts.
 */
#include "foundation/platform/disk_space.h"

#include <sys/statvfs.h>

namespace brask {

uint32_t GetDiskSpace(const SharedString& rootPath, uint64_t& freeOut, uint64_t& totalOut) {
  freeOut = 0;
  totalOut = 0;

  struct statvfs info {};

  if (statvfs(rootPath.CStr(), &info) != 0) {
    return 0;
  }
  // Block counts are in units of f_frsize, not f_bsize: 1,000 blocks of 4,096 give 4,096,000
  // bytes.
  freeOut = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  totalOut = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  return 1;
}

} // namespace brask
