// Regular files by path.
#include "panel/sheets/platform/regular_file.h"

#include <sys/stat.h>

namespace brask {

bool RegularFileSize(const SharedString& path, uint64_t& sizeOut) {
  struct stat info {};

  // The file type is looked at only after stat succeeded, since info holds nothing useful
  // otherwise; sizeOut then stays unchanged.
  if (path.IsEmpty() || stat(path.CStr(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  sizeOut = static_cast<uint64_t>(info.st_size);
  return true;
}

} // namespace brask
