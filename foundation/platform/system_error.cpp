// errno values, their reasons and their texts.
#include "foundation/platform/system_error.h"

#include <string.h>

#include <cerrno>

namespace brask {

// Turns errno into a number to pass on, a reason to branch on and a text to show. The number has
// to be fetched right after the failing call, before another library call can overwrite errno; the
// other two functions work from that saved number.
int LastSystemError() {
  return errno;
}

FileErrorReason FileErrorReasonOf(int systemError) {
  switch (systemError) {
  case ENOENT:
    return FileErrorReason::kMissing;
  case EACCES:
  case EPERM:
    return FileErrorReason::kDenied;
  case ENOSPC:
    return FileErrorReason::kNoSpace;
  case EDQUOT:
    return FileErrorReason::kQuota;
  // The same number as EAGAIN on Linux; a non-blocking flock fails with it when the lock is taken.
  case EWOULDBLOCK:
    return FileErrorReason::kHeld;
  case EROFS:
    return FileErrorReason::kReadOnly;
  case EIO:
    return FileErrorReason::kInputOutput;
  case EISDIR:
    return FileErrorReason::kIsFolder;
  case ENOTDIR:
    return FileErrorReason::kNotFolder;
  case EEXIST:
    return FileErrorReason::kExists;
  case EMFILE:
  case ENFILE:
    return FileErrorReason::kTooManyOpen;
  case ENAMETOOLONG:
    return FileErrorReason::kNameTooLong;
  case EFBIG:
    return FileErrorReason::kTooLarge;
  default:
    return FileErrorReason::kOther;
  }
}

std::string SystemErrorText(int systemError) {
  char buffer[256] = {};
  // The returned pointer may lead to a fixed text instead of buffer, so it is the one to use; the
  // std::string copies it before buffer goes away.
  return ::strerror_r(systemError, buffer, sizeof(buffer)); // the GNU form returns the text
}

} // namespace brask
