// Open files on Linux: open(2) with flock(2) share-mode emulation, checked reads and writes.
#include "foundation/platform/file_handle.h"

#include "foundation/platform/system_time.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brask {
namespace {

// Times the lock-then-check of a path is retried when the path changed under us.
constexpr int kOpenAttempts = 5;

FileTime ToFileTime(const timespec& t) {
  return FileTimeOfUnixTime(static_cast<int64_t>(t.tv_sec), static_cast<int64_t>(t.tv_nsec));
}

// True when the path still names the file open on fd.
bool PathNamesFile(const char* path, const struct stat& opened) {
  struct stat now {};

  return stat(path, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

void CloseQuietly(int fd) {
  (void)close(fd);
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::kRegular;
  }
  if (S_ISLNK(mode)) {
    return FileKind::kSymbolicLink;
  }
  if (S_ISDIR(mode)) {
    return FileKind::kFolder;
  }
  if (S_ISFIFO(mode)) {
    return FileKind::kFifo;
  }
  if (S_ISSOCK(mode)) {
    return FileKind::kSocket;
  }
  return S_ISCHR(mode) || S_ISBLK(mode) ? FileKind::kDevice : FileKind::kUnknown;
}

} // namespace

int OpenFileHandle(const char* path, FileAccess access, FileCreation creation,
                   uint32_t permissions) {
  if (path == nullptr || *path == 0) {
    errno = ENOENT;
    return -1;
  }
  int flags = O_CLOEXEC | O_NOCTTY | (access == FileAccess::kRead ? O_RDONLY : O_RDWR);
  switch (creation) {
  case FileCreation::kOpenExisting:
    break;
  case FileCreation::kCreateAlways:
  case FileCreation::kOpenAlways:
    flags |= O_CREAT; // truncation waits until the lock is held
    break;
  case FileCreation::kCreateNew:
    flags |= O_CREAT | O_EXCL;
    break;
  }
  // Every writer locks, whatever sharing it grants: readers never lock, so sharing with them
  // costs nothing, and two writers exclude each other in every share combination the modes use.
  bool lock = access == FileAccess::kReadWrite;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = open(path, flags, static_cast<mode_t>(permissions));
    if (fd < 0) {
      return -1;
    }

    struct stat opened {};

    if (fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
      const int error = S_ISDIR(opened.st_mode) ? EISDIR : errno;
      CloseQuietly(fd);
      errno = error;
      return -1;
    }
    if (!lock || !S_ISREG(opened.st_mode)) {
      return fd;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno; // EWOULDBLOCK: another writer holds the file
      CloseQuietly(fd);
      errno = error;
      return -1;
    }
    if (!PathNamesFile(path, opened)) {
      // Renamed over or removed between open and lock: open the file the path names now.
      CloseQuietly(fd);
      if (creation == FileCreation::kCreateNew) {
        errno = EEXIST;
        return -1;
      }
      continue;
    }
    if (creation == FileCreation::kCreateAlways && opened.st_size != 0 && ftruncate(fd, 0) != 0) {
      const int error = errno;
      CloseQuietly(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EBUSY; // the path kept changing under the lock
  return -1;
}

FileKind ReadFileKind(const char* path, int& errorOut) {
  errorOut = 0;

  struct stat info {};

  if (path == nullptr || *path == 0) {
    errorOut = ENOENT;
    return FileKind::kMissing;
  }
  if (lstat(path, &info) != 0) {
    errorOut = errno;
    return errorOut == ENOENT || errorOut == ENOTDIR ? FileKind::kMissing : FileKind::kUnknown;
  }
  return KindOfMode(info.st_mode);
}

int OpenRegularFileForReading(const char* path, FileKind& kindOut, int& errorOut) {
  kindOut = ReadFileKind(path, errorOut);
  if (kindOut != FileKind::kRegular) {
    return -1;
  }
  // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put under the name since the look above is
  // neither followed nor waited on.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    errorOut = errno;
    int ignored = 0;
    kindOut = ReadFileKind(path, ignored);
    if (kindOut == FileKind::kRegular) {
      kindOut = FileKind::kUnknown; // a regular file the system refuses: errorOut tells why
    } else if (kindOut != FileKind::kMissing) {
      errorOut = 0;
    }
    return -1;
  }

  struct stat opened {};

  if (fstat(fd, &opened) != 0) {
    errorOut = errno;
    kindOut = FileKind::kUnknown;
    CloseQuietly(fd);
    return -1;
  }
  kindOut = KindOfMode(opened.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  if (kindOut != FileKind::kRegular || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    errorOut = kindOut == FileKind::kRegular ? errno : 0;
    if (kindOut == FileKind::kRegular) {
      kindOut = FileKind::kUnknown;
    }
    CloseQuietly(fd);
    return -1;
  }
  return fd;
}

int CreateUniqueFile(const char* prefix, uint32_t permissions, char* pathOut, size_t pathSize) {
  // The template mkostemp fills in: the prefix and six X.
  int length = snprintf(pathOut, pathSize, "%sXXXXXX", prefix);
  if (length < 0 || static_cast<size_t>(length) >= pathSize) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = mkostemp(pathOut, O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (fchmod(fd, static_cast<mode_t>(permissions)) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    CloseQuietly(fd);
    (void)unlink(pathOut);
    errno = error;
    return -1;
  }
  return fd;
}

bool CloseFileHandle(int fd) {
  return close(fd) == 0;
}

int64_t ReadFileHandle(int fd, void* buffer, size_t n) {
  size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t got = read(fd, bytes + done, n - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFileHandle(int fd, const void* bytes, size_t n) {
  size_t done = 0;
  const auto* data = static_cast<const char*>(bytes);
  while (done < n) {
    ssize_t put = write(fd, data + done, n - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (put == 0) {
      errno = EIO; // a write that takes nothing would never end
      break;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

bool SyncFileHandle(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) {
      // Devices and pipes cannot be synced; there is nothing to force out.
      return errno == EINVAL || errno == EROFS;
    }
  }
  return true;
}

int64_t SeekFileHandle(int fd, int64_t distance, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t position = lseek(fd, static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool FileHandleSize(int fd, uint64_t& sizeOut) {
  struct stat info {};

  if (fstat(fd, &info) != 0) {
    return false;
  }
  sizeOut = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ReadPathInfo(const char* path, PathInfo& infoOut) {
  struct stat info {};

  if (path == nullptr || *path == 0 || stat(path, &info) != 0) {
    return false;
  }
  infoOut.isFolder = S_ISDIR(info.st_mode);
  infoOut.size = infoOut.isFolder ? 0 : static_cast<uint64_t>(info.st_size);
  infoOut.lastWriteTime = ToFileTime(info.st_mtim);
  infoOut.permissions = static_cast<uint32_t>(info.st_mode & 0777);
  infoOut.device = static_cast<uint64_t>(info.st_dev);
  infoOut.fileNumber = static_cast<uint64_t>(info.st_ino);
  infoOut.changeTime = ToFileTime(info.st_ctim);
  return true;
}

bool RenameReplacing(const char* from, const char* to) {
  return rename(from, to) == 0;
}

bool SyncFolder(const char* folder) {
  int fd = open(*folder != 0 ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool synced = SyncFileHandle(fd);
  return CloseFileHandle(fd) && synced;
}

void StartWriteBack(int fd) {
  // Offset 0 and length 0: the whole file.
  static_cast<void>(sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
}

bool SyncClosedFile(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }

  struct stat info {};

  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool synced = regular && SyncFileHandle(fd);
  return CloseFileHandle(fd) && synced;
}

} // namespace brask
