// What a crash leaves in the spool, sorted out at the start, and the folder for messages that a
// postmaster must look at.
//
// "MSG-ASIDE" in the program folder holds messages taken out of the spool because the gateway
// cannot or must not go on with them: a message file whose control file is gone (it may be the
// only copy of a message answered 250), a message whose control file cannot be read, a message
// whose processing crashed the program at several runs in a row, a message whose processing
// failed the same way at several runs in a row. Nothing there is deleted or sent by the gateway;
// every move is logged with the file's name and size and the reason.
//
// The start-up clean-up runs before the spool reload and before any thread works on the spool
// (after RecoverHandOffRecords). A second run finds nothing more to do.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_file_check.h"

#include <cstdint>

namespace brask {

inline constexpr const char* kAsideFolderName = "MSG-ASIDE";
// A name moved aside stays in use there (a postmaster may put the message back under it).
static_assert(IsSpoolNameFolder(kAsideFolderName));

// The reasons of this file's own moves, as texts for MoveMessageAside.
enum class AsideReason {
  kNoControlFile,             // a message file without its control file
  kUnreadableControl,         // a control file that cannot be read or names no recipient
  kProcessingCrashed,         // processing crashed the program at `runs` runs in a row
  kProcessingCrashedNoReport, // so did the report to its sender, which is not sent
};

// The reason's text in the program's language.
SharedString AsideReasonText(AsideReason reason, int32_t runs = 0);

// The folder for messages moved aside: the program folder + "MSG-ASIDE/".
SharedString AsideFolderPath();

// Moves a message out of the spool into AsideFolderPath() (created when missing): its message
// file, then its control file, its attempt file and its failure file where they exist (see
// delivery/spool_hand_off.h), under their own names, or with "-" and a number added to the base
// name when a name is taken there; a folder on another file system gets a synced copy. The
// folder is synced afterwards. Logs "Moved aside to" with the message file's name and size and
// reason (a text in the program's language). Returns true when the message file was moved; false,
// logged, when it could not be (the message stays where it was). controlPath may be empty (no
// control file). Any thread; the caller makes sure that no other thread works on the message.
bool MoveMessageAside(const SharedString& messagePath, const SharedString& controlPath,
                      const SharedString& reason);

// Ends a spooled message whose message file cannot be used (CheckSpoolMessageFile found problem,
// with reason): a message file that is missing leaves nothing to deliver or keep, so its control
// file and attempt file are removed, with a log line naming the file and the reason, and no report
// is made up for it; any other problem (no regular file, unreadable, not the recorded size) moves
// the message aside (MoveMessageAside). Returns true when the spool holds the message no more;
// false when it could not be moved aside (logged; it stays where it is). Any thread; the caller
// makes sure that no other thread works on the message.
bool SetAsideUnusableMessage(const SharedString& messagePath, const SharedString& controlPath,
                             SpoolFileProblem problem, const SharedString& reason);

// The start-up clean-up of "MSG-IN" and "MSG-OUT", each file logged:
//   a name that is no regular file (a symbolic link, FIFO, device or socket) is never opened: a
//   message file of that kind that has a control file, and a message whose control file is of
//   that kind, are moved aside with the control file; any other such name is moved aside when it
//   is a symbolic link (what it points to stays untouched) and removed otherwise;
//   temporary files of unfinished writes are removed: ".TMP" of the SMTP receive, and the hidden
//   temporary file of a durable write of a spool file (DurableTempPattern of "MSG?????" with a
//   spool extension) that no writer holds; no other hidden name is looked at;
//   a control file whose message file is missing (also one whose message file this clean-up
//   removed), and an attempt or failure file without its message or in "MSG-OUT" (where none
//   belongs), are removed;
//   a message file without its control file is removed when it is empty (nothing but line ends);
//   in "MSG-OUT" it is the output of a hand-off that never completed (every hand-off keeps its
//   source until the output's control file exists, and a delivery removes the message file
//   first), so it is removed; in "MSG-IN" it may be the only copy of a received message, so it
//   is moved aside.
// In "MSG-ASIDE" only the temporary files of copies cut short are removed (their sources stayed
// where they were).
// Returns the number of files removed or moved.
uint32_t SortOutSpoolLeftovers();

// Removes the gateway's own temporary files ("$TE?????" and "MSG?????.TXT", and the temporary
// files that durable writes of such names left beside them when no writer holds them) in
// tempFolder that were last written before `before` (a pass's start: nothing of this pass); logs
// their number when there were any. Any other name stays. Returns that number.
uint32_t RemoveTemporaryLeftovers(const SharedString& tempFolder, FileTime before);

} // namespace brask
