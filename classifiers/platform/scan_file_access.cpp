// Reading a file under a shared, non-blocking flock on Linux.
#include "classifiers/platform/scan_file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brask {

// Returns the byte count reached so far when a read fails midway, so a short result can mean an
// error as well as a short file.
int64_t ReadFileUnlessLocked(const char* path, char* buffer, size_t size) {
  if (path == nullptr || *path == 0) {
    return -1;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, since the file type is known
  // only after fstat.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return -1;
  }

  struct stat info {};

  // The lock is tried last, so nothing but a regular file is ever locked.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
    (void)close(fd);
    return -1;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  (void)close(fd);
  return static_cast<int64_t>(done);
}

} // namespace brask
