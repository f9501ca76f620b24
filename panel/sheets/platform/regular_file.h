// Whether a path names a regular file, for pages that read a file the administrator names in a
// setting: a folder, a pipe or a device in its place is no file to read (opening a pipe would
// wait for a writer). GUI thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// True when path (symbolic links followed) names a regular file, with its size in sizeOut;
// false when there is nothing, or something else, at path.
[[nodiscard]] bool RegularFileSize(const SharedString& path, uint64_t& sizeOut);

} // namespace brask
