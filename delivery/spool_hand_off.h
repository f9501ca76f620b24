// SpoolHandOff: turns one spooled message (the source) into new spool messages (the outputs:
// the processed message and the mails written on the way, the parts of a split, notifications)
// so that a crash at any step leaves either all outputs and the source's new state, or none of
// the outputs and the source as it was; never both the source and an output for the same
// recipients, which a restart would deliver twice.
//
// The outputs' message files are written and synced first; no control file names them yet, so
// no start-up reload takes them. Commit then writes a hand-off record beside them (the source,
// what becomes of it, and the outputs), the outputs' control files, applies the source's new
// state (gone, fewer recipients, or moved aside), and removes the record; only then may the
// outputs be queued. At the next start RecoverHandOffRecords (before the spool reload) finishes a
// hand-off whose outputs all have their control files (the record came before them, so they are
// complete) and undoes one that lacks any (its outputs were never queued, so nothing of them was
// delivered). A source to be moved aside that cannot be moved at that start undoes the hand-off
// as well: the source is then processed again, and its outputs are made again.
//
// The record ("MSG?????.HND") is named after the first output and lies in the outputs' folder,
// so the outputs' folder sync makes it durable with them; a delivery removes an output's files
// with a sync of that folder, which also makes the record's removal durable before anything of
// an output can be gone. Record layout, CR LF lines:
//   Brask hand-off 1
//   source <direction> <message file name>
//   fate consume | narrow | aside
//   recipient <address>                 (narrow: the source's recipients afterwards)
//   reason <text>                       (aside: the reason the move logs)
//   output <direction> <message file name>
//   end
//
// The hand-off of a received message to its one output in "MSG-OUT" under the same file name
// (the processed message of the inbound and the outbound processing, no notices on the way) needs
// no record: the output's control file names its source itself (SpoolMessage::handOffSource: the
// received message's queue time and message id) and is the commit; the source's files are removed
// after it. At the next start RecoverHandOffRecords removes a received message whose output of the
// same name is complete and names it (the commit came before the crash); otherwise the received
// message stays and is processed again, and the output's files go as leftovers. Any other name,
// folder or number of outputs takes the record.
//
// The steps reach the test crash points (foundation/crash_point.h): the durable writes' own,
// "remove" after each file removal. One thread uses a hand-off.
#pragma once

#include "delivery/removal_syncs.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/dsn_options.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_message.h"

#include <cstdint>
#include <functional>

namespace brask {

// The extension of hand-off records, of the attempt files of received messages and of their
// failure files.
inline constexpr const char* kHandOffRecordExtension = "HND";
inline constexpr const char* kAttemptFileExtension = "TRY";
inline constexpr const char* kFailureFileExtension = "ERR";
// Each of them keeps its message's name in use while it stands.
static_assert(IsSpoolNameExtension(kHandOffRecordExtension) &&
              IsSpoolNameExtension(kAttemptFileExtension) &&
              IsSpoolNameExtension(kFailureFileExtension));

// The file beside a message file with another extension (same folder and name); empty when the
// path would be too long.
SharedString SpoolSidePath(const SharedString& messagePath, const char* extension);

// The name an output of message in the folder of direction gets when it is handed on in one step
// (see above): that folder with the message file's name; empty when the path would be too long.
SharedString OneStepOutputPath(const SpoolMessage& message, int direction);

// What tells a received message apart from a later one of the same file name: its queue time and
// message id, "<queue time> <message id>" (SpoolMessage::handOffSource of its one-step output).
SharedString HandOffIdentity(const SpoolMessage& message);

// Removes a spooled message: its message file first (from then on no restart can deliver or
// process it, and a control file left alone is removed at the next start), then its control
// file and, for a message that may have them (mayHaveSideFiles), its attempt file and its
// failure file. Failures are ignored: a file already gone is no error. Any thread.
void RemoveSpooledMessage(const SpoolMessage& message);

// Removes a delivered message: its message file at once, then hands the folder sync that makes
// the removal durable and the control file's removal to syncs, which may do them on its own thread
// a moment later (delivery/removal_syncs.h). Failures are ignored. Any thread.
void RemoveDeliveredMessage(const SpoolMessage& message, RemovalSyncs& syncs);

// The attempt file of a received message ("MSG?????.TRY" beside it): the count of processing
// runs in a row that ended the program (a crash, a kill) while they processed the message. A run
// marks it before it begins (MarkProcessingRun with the count one higher) and removes it when it
// ends, however it ends (handed on, set aside, waiting to be processed again, stopped), so a
// file found at a start tells how many runs in a row the process did not survive; such a message
// is processed alone, and set aside at last. ReadProcessingAttempts gives -1 when there is none
// (0 when it holds no number); WriteProcessingAttempts replaces it durably (true when written).
// MarkProcessingRun writes it without syncing it: only the process may die in the run it marks,
// the file system's cache outlives that, and a file lost with a whole machine loses one count of
// a message that did not bring the machine down. Any thread, one message at a time.
int32_t ReadProcessingAttempts(const SharedString& messagePath);
[[nodiscard]] bool WriteProcessingAttempts(const SharedString& messagePath, int32_t attempts);
[[nodiscard]] bool MarkProcessingRun(const SharedString& messagePath, int32_t attempts);

// The failure file of a received message ("MSG?????.ERR" beside it): how many processing runs in
// a row ended without handing the message on, and the status the last one failed with, as one
// line "<runs> <status>", followed by " <options>" when the report that setting the message aside
// sends is to be written with options other than 0 (its DSN option word, decimal). It is written
// only after such a run, so a message has one only after its first failure; one that counts
// enough runs to set the message aside is also the note of that set-aside and its report while
// the report cannot be written. ReadFailedRuns gives 0 (statusOut 0, reportOptionsOut 0) when
// there is none or it cannot be read; WriteFailedRuns replaces it durably (true when written).
// Any thread, one message at a time.
int32_t ReadFailedRuns(const SharedString& messagePath, int& statusOut,
                       DsnOptions* reportOptionsOut = nullptr);
[[nodiscard]] bool WriteFailedRuns(const SharedString& messagePath, int32_t runs, int status,
                                   DsnOptions reportOptions = 0);

class SpoolHandOff {
public:
  // source: the message whose files stand for the outputs until the commit; its control file is
  // on disk in the folder of sourceDirection. The outputs go to the folder of outputDirection.
  SpoolHandOff(const SpoolMessage& source, int sourceDirection, int outputDirection);
  SpoolHandOff(const SpoolHandOff&) = delete;
  SpoolHandOff& operator=(const SpoolHandOff&) = delete;
  // Abandon unless committed.
  ~SpoolHandOff();

  // Takes over an output whose message file is written and synced in the outputs' folder; no
  // control file names it yet. Until the commit its file belongs to the hand-off.
  void AddOutput(const SpoolMessage& output);

  SpoolMessageArray& Outputs() { return outputs_; }

  // The commit when the source goes: record, the outputs' control files (the last one with the
  // folder sync), the source's message file, control file and attempt file removed, the record
  // removed; for a one-step hand-off (see above) the output's control file naming the source
  // instead of the record. Without outputs, only the source's removal. Returns true when
  // committed; false when an output's control file could not be written: the outputs are then
  // removed again and the source is untouched. The caller queues Outputs() after a true result.
  [[nodiscard]] bool CommitConsumingSource();
  // The commit when the source stays with fewer recipients: as above, but instead of the removal
  // rewriteSource writes the source's control file with remaining as its recipients (true when
  // written durably). A failed rewrite undoes the outputs and returns false.
  [[nodiscard]] bool CommitNarrowingSource(const RecipientArray& remaining,
                                           const std::function<bool()>& rewriteSource);
  // The commit when the source leaves the spool for the aside folder (a received message whose
  // sender is told by the outputs): as CommitConsumingSource, but instead of the removal the
  // source's message file, control file, attempt file and failure file are moved aside with
  // reason logged (MoveMessageAside, delivery/spool_leftovers.h). A failed move undoes the
  // outputs and returns false (the source stays where it was).
  [[nodiscard]] bool CommitSettingSourceAside(const SharedString& reason);
  // Removes every output's files (control file first); the source is untouched. Nothing after a
  // commit.
  void Abandon();

private:
  // What becomes of the source at the commit.
  enum class Fate { kConsume, kNarrow, kAside };

  // True for the one output of a received message in "MSG-OUT" under the source's file name.
  bool InOneStep() const;
  // changeSource applies the source's new state for kNarrow and kAside.
  bool Commit(Fate fate, const RecipientArray& remaining, const SharedString& reason,
              const std::function<bool()>& changeSource);
  bool WriteRecord(Fate fate, const RecipientArray& remaining, const SharedString& reason);

  SpoolMessage source_;
  int sourceDirection_;
  int outputDirection_;
  SpoolMessageArray outputs_;
  SharedString recordPath_;
  bool done_ = false;
};

// Spool messages written but not handed off yet (message files in "MSG-OUT", no control files):
// the mails a processing run writes on its way, which go to delivery with the run's hand-off.
// Their message files are removed when the holder goes without their having been taken.
class PendingSpoolMessages {
public:
  PendingSpoolMessages() = default;
  PendingSpoolMessages(const PendingSpoolMessages&) = delete;
  PendingSpoolMessages& operator=(const PendingSpoolMessages&) = delete;

  // Takes over other's messages (a state handed on by value).
  PendingSpoolMessages(PendingSpoolMessages&& other) { other.TakeAll(messages_); }

  ~PendingSpoolMessages() { Discard(); }

  // Where the writers append them (SendFailedDsn's deferredOut).
  SpoolMessageArray* List() { return &messages_; }

  // Removes their message files now.
  void Discard();
  // Moves them to the end of out; the caller owns their files from then on.
  void TakeAll(SpoolMessageArray& out);

private:
  SpoolMessageArray messages_;
};

// Start-up, before the spool reload and before any thread works on the spool: finishes or undoes
// the hand-off of every record in "MSG-IN" and "MSG-OUT" (see above) and logs each, then finishes
// every one-step hand-off whose output stands (the received message's files removed, logged). A
// record that cannot be read is logged and left alone. Returns the number of hand-offs dealt with.
uint32_t RecoverHandOffRecords();

} // namespace brask
