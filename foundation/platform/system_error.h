// The system's error numbers (errno) as the file layer meets them: the number a failed call left,
// the reasons that have message texts of their own, and the system's own text of any number.
#pragma once

#include <string>

namespace brask {

// Why a file operation failed, for the reasons that have message texts; kOther for the rest.
enum class FileErrorReason {
  kOther,
  kMissing,     // no such file or folder
  kDenied,      // permission denied
  kNoSpace,     // no space left on the file system
  kQuota,       // the disk quota is used up
  kHeld,        // another program holds the file (its lock)
  kReadOnly,    // a read-only file system
  kInputOutput, // an input/output error of the device
  kIsFolder,    // a folder where a file was expected
  kNotFolder,   // a part of the path is no folder
  kExists,      // the name is taken
  kTooManyOpen, // too many open files
  kNameTooLong, // the name or path is too long
  kTooLarge,    // the file would pass the largest size allowed
};

// The error number the calling thread's last failed system call left (errno). Thread-safe.
int LastSystemError();
// The reason of an error number. Thread-safe.
FileErrorReason FileErrorReasonOf(int systemError);
// The system's own text of an error number (as strerror gives it). Thread-safe.
std::string SystemErrorText(int systemError);

} // namespace brask
