// Spool folders and uniquely named spool files: the folder path of a spool name under the
// program folder, and the creation of a new "MSG?????.TXT" style file there or in the temporary
// folder. The message writer creates every message file this way; the SMTP receive, the
// processing pipelines and the spool copies of the queues use the same service.
//
// Unique names come from the application context's counter and each file is created new
// (never through an existing name), so every function may be called from any thread. They need a
// current application context.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Bit 8 of a copy option word: the file goes to the temporary folder instead of a spool folder.
inline constexpr uint64_t kSpoolOptionTempFolder = uint64_t{1} << 8;

// The program folder followed by name and '/'; the program folder itself for a blank name.
SharedString SpoolFolderPath(const SharedString& name);

// Creates and opens (for reading and writing, no sharing) a new file named prefix, five base-36
// digits, "." and extension: in the temporary folder when options (may be null) has
// kSpoolOptionTempFolder, else in SpoolFolderPath(folderName); with a null folderName the name
// has no folder part (the current folder, which is the program folder). Returns false, with the
// file's path cleared, when no file could be created or no application context exists.
[[nodiscard]] bool CreateSpoolFile(DiskFile& fileOut, const char* folderName, const char* prefix,
                                   const char* extension, const uint64_t* options);
// CreateSpoolFile that first tries preferredPath (created new, mode 0600) when it is not empty:
// the name a hand-off in one step wants (delivery/spool_hand_off.h). A name that is taken, or
// any other failure there, falls back to a unique name as CreateSpoolFile makes it.
[[nodiscard]] bool CreateSpoolFilePreferring(DiskFile& fileOut, const SharedString& preferredPath,
                                             const char* folderName, const char* prefix,
                                             const char* extension, const uint64_t* options);

} // namespace brask
