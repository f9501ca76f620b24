// Spool folders and uniquely named spool files: the folder path of a spool name under the
// program folder, and the creation of a new "MSG?????.TXT" style file there or in the temporary
// folder. The message writer creates every message file this way; the SMTP receive, the
// processing pipelines and the spool copies of the queues use the same service.
//
// Unique names come from the application context's counter, a name still in use by any file of a
// spooled message is passed over, and each file is created new (never through an existing name),
// so every function may be called from any thread. They need a current application context.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace brask {

// Bit 8 of a copy option word: the file goes to the temporary folder instead of a spool folder.
inline constexpr uint64_t kSpoolOptionTempFolder = uint64_t{1} << 8;

// A spool name ("MSG" and five base-36 digits) belongs to one message from the moment it is handed
// out until the last of its files is gone, wherever they lie: the folders below, in the order a
// message moves through them (received, processed, set aside, from where a postmaster may put it
// back under its name), with the extensions below. Every kind of file kept under a spool name has
// its extension here: while any of them stands (a control file whose removal is still pending, an
// attempt file, a hand-off record), the name is not handed out again. Within a folder a file that
// is renamed to another extension (a receipt ".TMP" becoming ".TXT") comes before its new one.
inline constexpr const char* kSpoolNameFolders[] = {"MSG-IN", "MSG-OUT", "MSG-ASIDE"};
inline constexpr const char* kSpoolNameExtensions[] = {"TMP", "TXT", "INX", "ONX",
                                                       "TRY", "ERR", "HND"};

// True for a folder of kSpoolNameFolders, and for an extension of kSpoolNameExtensions (the
// owners of the side files assert theirs with these).
constexpr bool IsSpoolNameFolder(std::string_view folder) {
  return std::find(std::begin(kSpoolNameFolders), std::end(kSpoolNameFolders), folder) !=
         std::end(kSpoolNameFolders);
}

constexpr bool IsSpoolNameExtension(std::string_view extension) {
  return std::find(std::begin(kSpoolNameExtensions), std::end(kSpoolNameExtensions), extension) !=
         std::end(kSpoolNameExtensions);
}

// True when a file of path's name (its base name with any of kSpoolNameExtensions) lies in any of
// kSpoolNameFolders: the name belongs to a message still. A file that moves on to a later folder
// meanwhile is seen in one folder or the other. Any thread.
bool SpoolNameInUse(const SharedString& path);

// The program folder followed by name and '/'; the program folder itself for a blank name.
SharedString SpoolFolderPath(const SharedString& name);

// Creates and opens (for reading and writing, no sharing) a new file named prefix, five base-36
// digits, "." and extension: in the temporary folder when options (may be null) has
// kSpoolOptionTempFolder, else in SpoolFolderPath(folderName), with a name that is not in use in
// any spool folder (SpoolNameInUse); with a null folderName the name has no folder part (the
// current folder, which is the program folder). Returns false, with the file's path cleared, when
// no file could be created or no application context exists.
[[nodiscard]] bool CreateSpoolFile(DiskFile& fileOut, const char* folderName, const char* prefix,
                                   const char* extension, const uint64_t* options);
// CreateSpoolFile that first tries preferredPath (created new, mode 0600) when it is not empty:
// the name a hand-off in one step wants (delivery/spool_hand_off.h), its source's own name, which
// no other message can hold (CreateSpoolFile hands out no name while a file of it stands). A name
// that is taken, or any other failure there, falls back to a unique name as CreateSpoolFile
// makes it.
[[nodiscard]] bool CreateSpoolFilePreferring(DiskFile& fileOut, const SharedString& preferredPath,
                                             const char* folderName, const char* prefix,
                                             const char* extension, const uint64_t* options);

} // namespace brask
