// The check of a spooled message file before it is processed or sent: the file is opened as every
// reader of the spool must open it (never through a symbolic link, never waiting on a FIFO, device
// or socket that stands in its place) and its size is compared with the size its control file
// recorded, so that a file deleted, replaced or cut short since it was accepted is found before
// anything is done with it, with the reason for the log.
//
// Every function may be called from any thread.
#pragma once

#include "foundation/disk_file.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

// What the check found.
enum class SpoolFileProblem {
  kNone,        // the file can be used
  kMissing,     // nothing under the name: the message was deleted
  kNotRegular,  // a symbolic link, FIFO, device, socket or folder stands there
  kUnreadable,  // a regular file that the system does not let us read
  kNotNow,      // a regular file that cannot be opened at the moment (no file descriptor or memory
                // left, an I/O error): the message stays where it is and is tried again later
  kSizeDiffers, // not the size its control file recorded
};

// The reason, in the program's language, why a name that is not a regular file is not read: "it
// is a FIFO, not a regular file" and the like; for kMissing and kUnknown with the system's own
// text of error ("it is missing: No such file or directory (errno 2)", "it cannot be read: ...").
SharedString FileKindReason(FileKind kind, int error);

// Opens message.messagePath for reading as a spool file (DiskFile::OpenRegularForReading) and
// compares its size with message.messageSize when that was recorded for this very file
// (messageSizePath). Returns kNone when the file can be used, with fileOut (may be null) open on
// it, else the problem with reasonOut the reason in the program's language (fileOut closed).
SpoolFileProblem CheckSpoolMessageFile(const SpoolMessage& message, SharedString& reasonOut,
                                       DiskFile* fileOut = nullptr);

} // namespace brask
