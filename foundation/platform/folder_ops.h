// Folder and file-name operations of the file and path helpers on Linux: creating folders,
// removing and renaming files without replacing, telling whether a name is taken (links
// included), and listing the files of a folder that match a wildcard pattern.
//
// Paths are the program's narrow texts; they are handed to the system unchanged. Every function
// may be called from any thread.
#pragma once

#include "foundation/shared_string.h"

#include <vector>

namespace brask {

// Creates one folder; privateFolder gives it mode 0700 (else 0755, less the umask). Returns
// true when it was created.
[[nodiscard]] bool MakeFolder(const SharedString& path, bool privateFolder);

// Removes a file (not a folder). Returns true on success.
[[nodiscard]] bool UnlinkFile(const SharedString& path);

// Removes a folder when it is empty. Returns true when it was removed.
[[nodiscard]] bool RemoveEmptyFolder(const SharedString& path);

enum class MoveResult {
  Moved,
  CrossDevice, // source and target are on different file systems
  Failed,      // missing source, existing target, no permission ...
};

// Renames a file; an existing target is never replaced.
MoveResult MoveFileNoReplace(const SharedString& source, const SharedString& target);

// Gives the file a second name (a hard link: both names share the content); an existing target
// is never replaced. Returns true when the new name exists.
[[nodiscard]] bool LinkFileNoReplace(const SharedString& source, const SharedString& target);

// True when anything exists under the name, a dangling symbolic link included.
bool PathOccupied(const SharedString& path);

// True when the calling process may read and write the file (its permissions allow it).
bool HasReadWriteAccess(const SharedString& path);

// The absolute path with every link and "." or ".." resolved; the path unchanged when it cannot
// be resolved (it does not exist).
SharedString CanonicalPath(const SharedString& path);

// True when the path names a regular file.
bool IsRegularFile(const SharedString& path);

// What a write that replaces path would replace.
enum class WriteTargetKind {
  kMissing,    // nothing yet: the write creates it
  kRegular,    // a regular file
  kCharDevice, // a character device such as /dev/null
  kOther,      // a FIFO, socket, block device or folder, or links that never end
};

// Follows path's symbolic links to their end (a relative link counts from the link's folder):
// resolvedOut is the name a write must replace to change what path reads, path itself when it
// is no link, and the kind of file there (a dangling link gives the name it points to and
// kMissing).
WriteTargetKind ResolveWriteTarget(const SharedString& path, SharedString& resolvedOut);

// The system's own text for an error number (errno), as the C library gives it, followed by the
// number: "No such file or directory (errno 2)".
SharedString ErrorNumberText(int error);

// Appends to namesOut the name (without folder) of every entry of folder, other than a folder,
// whose name matches pattern ('*' any run, '?' one character; case-sensitive; names beginning
// with '.' match only a pattern beginning with '.'). Returns false when the folder cannot be
// read.
bool ListMatchingFiles(const SharedString& folder, const SharedString& pattern,
                       std::vector<SharedString>& namesOut);

} // namespace brask
