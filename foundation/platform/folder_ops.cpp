// Folder and file-name operations on Linux.
#include "foundation/platform/folder_ops.h"

#include "foundation/platform/system_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brask {

// Wraps single Linux file calls so that the outcome comes back as a bool, an enum or a text. Most
// functions refuse an empty path before any system call; CanonicalPath hands it back, and
// ListMatchingFiles takes it as the current folder. Nothing is kept between calls, so an answer
// about a path is only a snapshot that another process can change. That is why moving and linking
// leave the test for an existing target to the kernel instead of asking PathOccupied first.
bool MakeFolder(const SharedString& path, bool privateFolder) {
  if (path.IsEmpty()) {
    return false;
  }
  return mkdir(path.CStr(), privateFolder ? 0700 : 0755) == 0;
}

bool UnlinkFile(const SharedString& path) {
  return !path.IsEmpty() && unlink(path.CStr()) == 0;
}

bool RemoveEmptyFolder(const SharedString& path) {
  return !path.IsEmpty() && rmdir(path.CStr()) == 0;
}

MoveResult MoveFileNoReplace(const SharedString& source, const SharedString& target) {
  if (source.IsEmpty() || target.IsEmpty()) {
    return MoveResult::Failed;
  }
  // renameat2 with RENAME_NOREPLACE refuses an existing target atomically.
  if (renameat2(AT_FDCWD, source.CStr(), AT_FDCWD, target.CStr(), RENAME_NOREPLACE) == 0) {
    return MoveResult::Moved;
  }
  // A rename only changes names within one file system, so a target on another one gets its own
  // result, apart from the general Failed.
  if (errno == EXDEV) {
    return MoveResult::CrossDevice;
  }
  // ENOSYS means the kernel has no renameat2 at all. EINVAL also comes back when a folder would be
  // moved into itself; link refuses folders, so that case still ends as Failed.
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (link(source.CStr(), target.CStr()) == 0) {
      (void)unlink(source.CStr());
      return MoveResult::Moved;
    }
    // errno is now the one link left, since unlink runs only after link succeeded.
    return errno == EXDEV ? MoveResult::CrossDevice : MoveResult::Failed;
  }
  return MoveResult::Failed;
}

bool LinkFileNoReplace(const SharedString& source, const SharedString& target) {
  return !source.IsEmpty() && !target.IsEmpty() && link(source.CStr(), target.CStr()) == 0;
}

bool PathOccupied(const SharedString& path) {
  struct stat info {};

  // lstat examines the link itself; stat would follow it and miss a dangling one.
  return !path.IsEmpty() && lstat(path.CStr(), &info) == 0;
}

bool HasReadWriteAccess(const SharedString& path) {
  // access tests the real user and group ids, not the effective ones, and a folder can pass as
  // well.
  return !path.IsEmpty() && access(path.CStr(), R_OK | W_OK) == 0;
}

SharedString CanonicalPath(const SharedString& path) {
  if (path.IsEmpty()) {
    return path;
  }
  char* resolved = realpath(path.CStr(), nullptr);
  // The caller gets no sign of the failure: a relative path that cannot be resolved stays
  // relative.
  if (resolved == nullptr) {
    return path;
  }
  SharedString out(resolved);
  free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
  return out;
}

SharedString ErrorNumberText(int error) {
  SharedString text(SystemErrorText(error).c_str());
  text += " (errno ";
  text.AppendDecimalInt(error);
  text += ')';
  return text;
}

bool IsRegularFile(const SharedString& path) {
  struct stat info {};

  // stat follows links, so a link to a regular file counts here. st_mode is read only after stat
  // has filled info.
  return !path.IsEmpty() && stat(path.CStr(), &info) == 0 && S_ISREG(info.st_mode);
}

// Follows the last part of the path by hand, one link per round, because realpath would fail on a
// dangling link instead of giving the missing name. Links among the folders of the path are left
// to the kernel.
WriteTargetKind ResolveWriteTarget(const SharedString& path, SharedString& resolvedOut) {
  // The limit of link hops the kernel itself follows (MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  SharedString current = path;
  // The bound is inclusive: a chain of 40 links uses hops 0 to 39, and hop 40 examines the file at
  // its end.
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    // Set before the checks, so that each return leaves the name examined last, a missing one
    // included.
    resolvedOut = current;

    struct stat info {};

    if (current.IsEmpty() || lstat(current.CStr(), &info) != 0) {
      return errno == ENOENT ? WriteTargetKind::kMissing : WriteTargetKind::kOther;
    }
    if (S_ISREG(info.st_mode)) {
      return WriteTargetKind::kRegular;
    }
    if (S_ISCHR(info.st_mode)) {
      return WriteTargetKind::kCharDevice;
    }
    if (!S_ISLNK(info.st_mode)) {
      return WriteTargetKind::kOther;
    }
    char target[4096];
    // readlink writes no terminating zero. One byte is held back, so n is at most 4095 and
    // target[n] stays inside the array.
    const ssize_t n = readlink(current.CStr(), target, sizeof target - 1);
    if (n <= 0) {
      return WriteTargetKind::kOther;
    }
    target[n] = 0;
    if (target[0] == '/') {
      current = SharedString(target);
      continue;
    }
    // Relative to the folder that holds the link.
    const char* text = current.CStr();
    const char* slash = std::strrchr(text, '/');
    // The slash is kept: for "/a/b/link" it sits at offset 4, 5 bytes give "/a/b/", and the target
    // "../c" makes "/a/b/../c". Without a slash the target already counts from the current folder.
    SharedString next = slash == nullptr
                            ? SharedString()
                            : SharedString::FromBytes(text, static_cast<int32_t>(slash - text + 1));
    next += target;
    current = next;
  }
  return WriteTargetKind::kOther;
}

bool ListMatchingFiles(const SharedString& folder, const SharedString& pattern,
                       std::vector<SharedString>& namesOut) {
  DIR* dir = opendir(folder.IsEmpty() ? "." : folder.CStr());
  if (dir == nullptr) {
    return false;
  }
  SharedString entryPath;
  while (const struct dirent* entry = readdir(dir)) { // NOLINT(concurrency-mt-unsafe): own DIR
    // Besides '*' and '?', fnmatch understands bracket sets and backslash escapes with these
    // flags. An error result is skipped like a mismatch.
    if (fnmatch(pattern.CStr(), entry->d_name, FNM_PERIOD) != 0) {
      continue;
    }
    bool isFolder = entry->d_type == DT_DIR;
    // Some file systems report no type, and DT_LNK does not tell what the link leads to. fstatat
    // with flags 0 follows the link: one to a folder is left out, while a dangling one fails the
    // call and is listed.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};

      isFolder = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    if (!isFolder) {
      namesOut.emplace_back(entry->d_name);
    }
  }
  (void)closedir(dir);
  return true;
}

} // namespace brask
