// How the virus-scan checks look at a file that an on-access scanner of the system may be
// holding. On Linux an on-access scanner that keeps others away from a file it examines (or has
// found infected) either denies the open or holds an exclusive flock(2) on the file; readers that
// respect it take a shared lock without waiting. This stands in for opening with shared read
// access, which such a scanner refuses while it holds the file.
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brask {

// Opens the file for reading, takes a shared non-blocking flock on it and reads up to size bytes
// into buffer (size 0 reads nothing), then closes it. Returns -1 when the file cannot be opened
// (missing, a folder, access denied) or another holder has it locked exclusively; else the number
// of bytes read (0 also when reading fails).
int64_t ReadFileUnlessLocked(const char* path, char* buffer, size_t size);

} // namespace brask
