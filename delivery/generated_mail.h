// Helpers of the mails the gateway writes itself: the zipped log file.
#pragma once

#include "foundation/shared_string.h"

namespace brask {

// Packs the log file into a new zip archive under a unique temporary name (one entry named by
// the log file's own name, deflated at the default level, dated like the file). Returns true with
// archivePathOut set when the archive was made; false, with no file left and archivePathOut
// empty, when no temporary name could be made or the archive could not be written completely.
// Needs a current AppContext. Thread-safe: each call has its own file.
[[nodiscard]] bool ZipLogFile(const SharedString& logPath, SharedString& archivePathOut);

} // namespace brask
