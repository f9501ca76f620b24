// The spool and history folders: the two spool stages "MSG-IN" (received, not yet processed) and
// "MSG-OUT" (processed, waiting for delivery) under the program folder, their control files, the
// copies of message files into the spool (plain and with header edits), and the dated history
// folders "HIST-IN" and "HIST-OUT" with their purge.
//
// Every new spool file is created under a unique name (mailformat/spool_file.h) and only counts
// once its content is synced under that name: a copy is written through a DurableFileWriter over
// the name it reserved, so a crash leaves at worst an empty file that no control file names. The
// outputs of "MSG-OUT" whose control files follow (the ...BeforeControlFile copies) are written
// under their names at once: there a message file without control file is removed at the start.
//
// No function holds a lock of its own; all may be called from any thread. They need a current
// application context (unique names, the temporary folder).
#pragma once

#include "foundation/date_time.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Spool stages (the direction of a control file): 1 received and not yet processed, 2 (and any
// other value) processed and waiting for delivery.
inline constexpr int kSpoolDirectionReceived = 1;
inline constexpr int kSpoolDirectionOutgoing = 2;

// Bit 31 of a split's option word: the message is never split. Bit 32: split by recipient domain
// instead of by recipient. (Bit 8, the temporary folder, is kSpoolOptionTempFolder.)
inline constexpr uint64_t kSplitOptionNever = uint64_t{1} << 31;
inline constexpr uint64_t kSplitOptionByDomain = uint64_t{1} << 32;

// "MSG-IN" for direction 1, "MSG-OUT" for any other.
const char* SpoolFolderName(int direction);
// "INX" for direction 1, "ONX" for any other.
const char* ControlFileExtension(int direction);

// The control file of a message file: same folder and name, extension ControlFileExtension;
// empty when the path would be too long.
SharedString ControlPathFor(const SharedString& messagePath, int direction);

// The folder of the spool stage of direction joined with the name and extension of path (the
// folder part of path is dropped), so that control files stored under another program folder are
// found in the current spool folder.
SharedString RelocateToSpoolFolder(const SharedString& path, int direction);

// Empties namesOut, then appends the names (without folder) of the files, not folders, matching
// "*.INX" in "MSG-IN" (direction 1) or "*.ONX" in "MSG-OUT" (otherwise), in the order the file
// system gives them.
void ListSpoolControlFiles(int direction, StringArray& namesOut);

// True when the folder of the spool name exists and a file can be written in it. When it cannot,
// creates the folder and tests again; when that fails too, deletes a file that stands where the
// folder must be, creates the folder once more and tests a third time.
bool EnsureSpoolFolder(const SharedString& name);
// EnsureSpoolFolder for "MSG-IN" and "MSG-OUT". True when both are usable.
bool CreateSpoolFolders();

// Copies the source file into a new "MSG?????.TXT" file in the spool folder of direction (the
// temporary folder with kSpoolOptionTempFolder in options). Returns 0 with pathOut the new file's
// path; kStatusSpoolCreateFile (31) when no new file could be made; kStatusSpoolWriteFile (33)
// when the copy failed (the new file is deleted again). pathOut is empty on failure. The source
// is only read.
[[nodiscard]] int CopyFileToSpool(const SharedString& source, SharedString& pathOut, int direction,
                                  uint64_t options);

// CopyFileToSpool for a message file of "MSG-OUT" whose control file is written next in the same
// folder (SpoolMessage::WriteControlFile): the copy is written under its final name at once (no
// temporary file: a copy without control file is removed at the next start), its content is
// synced, its name is made durable by the control file's folder sync. Until then a crash may
// lose the copy, never the source. The copy takes preferredPath when that is not empty and free
// (the name of a hand-off in one step, delivery/spool_hand_off.h), else a unique name. Steps
// "write" and "sync" reach the crash points.
[[nodiscard]] int CopyFileToSpoolBeforeControlFile(const SharedString& source,
                                                   SharedString& pathOut, int direction,
                                                   const SharedString& preferredPath = {});

// CopyFileToSpoolBeforeControlFile without a copy where the file system allows: the new name
// (preferredPath when free, else a unique "MSG?????.TXT") is a hard link to source, made durable
// by the control file's folder sync as the copy's name would be. Only for a source whose content
// is already synced and is never written again (a received message file of "MSG-IN"): both names
// share that content. Falls back to the copy when no link can be made. Returns 0, 31 or 33 as
// CopyFileToSpool.
[[nodiscard]] int LinkFileToSpoolBeforeControlFile(const SharedString& source,
                                                   SharedString& pathOut, int direction,
                                                   const SharedString& preferredPath = {});

// Like CopyFileToSpool, editing the header on the way: header fields whose line begins with one
// of removeNames (ASCII case ignored; empty names are ignored) are dropped with their
// continuation lines; with markInvalid, a header line that begins with neither white space nor a
// name holding ':' is kept as "X-RemoveInvalidHeaderLines: " + the line; addLines are written
// after the last header line, before the blank line that ends the header. Header lines get CR LF
// ends; the body is copied byte for byte. Without edits it is CopyFileToSpool. Returns 0, 31 or 33
// as CopyFileToSpool (33 also when the source cannot be opened).
[[nodiscard]] int CopyMessageToSpoolWithHeaderEdits(const SharedString& source,
                                                    SharedString& pathOut, int direction,
                                                    const StringArray& removeNames,
                                                    const StringArray& addLines, bool markInvalid,
                                                    uint64_t options);

// CopyMessageToSpoolWithHeaderEdits (no options) for a message file whose control file is
// written next in the same folder, as CopyFileToSpoolBeforeControlFile (preferredPath included).
// topLines are written first, above every line of the source's header: trace fields this gateway
// adds (RFC 5322 section 3.6.7), such as Received-SPF (RFC 7208 section 9.1).
[[nodiscard]] int CopyMessageToSpoolWithHeaderEditsBeforeControlFile(
    const SharedString& source, SharedString& pathOut, int direction,
    const StringArray& removeNames, const StringArray& addLines, bool markInvalid = false,
    const StringArray& topLines = StringArray(), const SharedString& preferredPath = {});

// The history folder of today: root (the program folder when blank) + name ("HIST-IN" or
// "HIST-OUT") + "/YYYY/MM/DD/".
SharedString HistoryFolderPath(const SharedString& root, const SharedString& name,
                               const CalendarDate& date);

// Copies source into today's history folder under its own file name, or under a new
// "MSG?????.TXT" name when that name is taken there. With durable, the copy and its name are
// synced to the disk before it counts as made. Returns true with pathOut the copy's path.
[[nodiscard]] bool CopyToHistoryFolder(const SharedString& root, const SharedString& name,
                                       const SharedString& source, SharedString& pathOut,
                                       bool durable = false);

// Deletes the history files of the days that are at least days old (the day days back and
// before), walking back a day at a time and ending after 31 days in a row without files; empty
// day, month and year folders are removed. Nothing for days 0. Failures are ignored.
void PurgeHistoryFolder(const SharedString& root, const SharedString& name, uint32_t days);

} // namespace brask
