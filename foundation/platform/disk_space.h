// Free and total space of the file system that holds a path.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The bytes available to this process (not those reserved for the superuser) and the total bytes
// of the file system of rootPath (statvfs). Returns 1 on success, 0 when the path cannot be read;
// the outputs are then 0.
uint32_t GetDiskSpace(const SharedString& rootPath, uint64_t& freeOut, uint64_t& totalOut);

} // namespace brask
