// Hand-offs between spool messages with a record that a restart completes or undoes.
#include "delivery/spool_hand_off.h"

#include "delivery/recipient_merge.h"
#include "delivery/spool_leftovers.h"
#include "foundation/crash_point.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/fault_note.h"
#include "foundation/platform/file_handle.h"
#include "foundation/text_slice.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_folders.h"

#include <cassert>
#include <vector>

namespace brask {

namespace {

#include "delivery/spool_rows.inc"

// ReadRecord compares the whole first line with this title. If the title changes, records written
// under the old one become unreadable, and RecoverRecord then only logs them and leaves them in
// place.
constexpr const char* kRecordTitle = "Brask hand-off 1";
// A record larger than this is not ours: it names a message and its outputs.
constexpr uint64_t kMaxRecordBytes = 16ull * 1024 * 1024;

// A removal that counts as a step of the hand-off.
void RemoveStep(const SharedString& path) {
  // The crash point is reached only when DeleteFileAt reports a removal, so a blank path or a
  // failed delete does not count as a step. The undo paths call DeleteFileAt directly and reach no
  // crash point here.
  if (!path.IsBlank() && DeleteFileAt(path)) {
    CrashPoint("remove");
  }
}

SharedString FolderOf(const SharedString& path) {
  // Cuts the file name off the end, so the result keeps its closing separator: "/q/MSG-OUT/A.MSG"
  // gives "/q/MSG-OUT/".
  const SharedString name = FileNameOfPath(path);
  return SharedString::FromBytes(path.CStr(), path.Length() - name.Length());
}

// "<direction> <file name>" of a spool file.
SharedString SpoolReference(int direction, const SharedString& path) {
  // Only the direction and the bare name are kept. ParseSpoolReference rebuilds the path from
  // them, so a record still fits when the spool folder has another location at the next start. Any
  // direction other than received is written as outgoing.
  SharedString text;
  text.AppendDecimalInt(direction == kSpoolDirectionReceived ? kSpoolDirectionReceived
                                                             : kSpoolDirectionOutgoing);
  text += ' ';
  text += FileNameOfPath(path);
  return text;
}

// The path in the current spool folder from "<direction> <file name>"; false when malformed.
bool ParseSpoolReference(const SharedString& text, int& directionOut, SharedString& pathOut) {
  // The shortest valid text has three characters: the digit, the blank and one character of name.
  // "1 A.MSG" gives direction 1 and the name "A.MSG", while "3 A.MSG" and "1A.MSG" are refused.
  if (text.Length() < 3 || (text.At(0) != '1' && text.At(0) != '2') || text.At(1) != ' ') {
    return false;
  }
  const SharedString name = SharedString::FromBytes(text.CStr() + 2, text.Length() - 2);
  // Only a plain file name: a record never points outside the spool.
  if (name.IsBlank() || name.Contains(TextSlice::FromCString("/"))) {
    return false;
  }
  directionOut = text.At(0) - '0';
  pathOut = RelocateToSpoolFolder(name, directionOut);
  return true;
}

// The record's "fate" lines.
constexpr const char* kFateConsume = "fate consume";
constexpr const char* kFateNarrow = "fate narrow";
constexpr const char* kFateAside = "fate aside";

struct HandOffRecord {
  int sourceDirection = kSpoolDirectionReceived;
  SharedString sourcePath;
  // Points at one of the kFate constants and never at text read from the file, because
  // RecoverRecord compares the pointers and not the characters.
  const char* fate = kFateConsume;
  // Filled only from "recipient" lines, so it stays empty unless the source is to be narrowed.
  // Each entry is built from an address alone.
  RecipientArray remaining;
  SharedString reason;

  struct Output {
    int direction;
    SharedString path;
  };

  std::vector<Output> outputs;
};

// Reads a record; false when it cannot be read or is not complete.
bool ReadRecord(const SharedString& path, HandOffRecord& recordOut) {
  DiskFile file(path);
  if (!file.OpenRegularForReading()) {
    return false;
  }
  if (file.Size() > kMaxRecordBytes) {
    (void)file.Close();
    return false;
  }
  SharedString line;
  bool titled = false;
  bool ended = false;
  bool sourced = false;
  bool valid = true;
  // Stops at the first line that does not fit or at "end", whichever comes first. An unknown line
  // makes the whole record invalid, since acting on a half-understood record could remove the
  // wrong files.
  while (valid && !ended && file.ReadLine(line)) {
    const TextSlice text(line);
    if (!titled) {
      titled = line.Equals(SharedString(kRecordTitle));
      valid = titled;
    } else if (text.StartsWith(TextSlice::FromCString("source "))) {
      // The offset 7 is the length of "source " with its blank. The "reason " and "output " lines
      // use the same offset, and "recipient " uses 10.
      valid = ParseSpoolReference(SharedString::FromBytes(line.CStr() + 7, line.Length() - 7),
                                  recordOut.sourceDirection, recordOut.sourcePath);
      sourced = valid;
    } else if (line.Equals(SharedString(kFateConsume))) {
      recordOut.fate = kFateConsume;
    } else if (line.Equals(SharedString(kFateNarrow))) {
      recordOut.fate = kFateNarrow;
    } else if (line.Equals(SharedString(kFateAside))) {
      recordOut.fate = kFateAside;
    } else if (text.StartsWith(TextSlice::FromCString("reason "))) {
      recordOut.reason = SharedString::FromBytes(line.CStr() + 7, line.Length() - 7);
    } else if (text.StartsWith(TextSlice::FromCString("recipient "))) {
      EnvelopeRecipient recipient(SharedString::FromBytes(line.CStr() + 10, line.Length() - 10));
      recordOut.remaining.Append(recipient);
    } else if (text.StartsWith(TextSlice::FromCString("output "))) {
      HandOffRecord::Output output{0, SharedString()};
      valid = ParseSpoolReference(SharedString::FromBytes(line.CStr() + 7, line.Length() - 7),
                                  output.direction, output.path);
      recordOut.outputs.push_back(output);
    } else if (line.Equals(SharedString("end"))) {
      ended = true;
    } else {
      valid = false;
    }
  }
  (void)file.Close();
  // The "end" line proves that the record was written to its last line. Without it a record cut
  // short could name only some of the outputs and pass for a complete one.
  return valid && ended && sourced;
}

// The removal of RemoveSpooledMessage by paths; the attempt and failure files only with
// sideFiles.
void RemoveSpoolFiles(const SharedString& messagePath, const SharedString& controlPath,
                      bool sideFiles) {
  // The message file goes before the control file. A blank message path also rules out the side
  // files, because their names are derived from it.
  if (!messagePath.IsBlank()) {
    RemoveStep(messagePath);
  }
  RemoveStep(controlPath);
  if (sideFiles && !messagePath.IsBlank()) {
    RemoveStep(SpoolSidePath(messagePath, kAttemptFileExtension));
    RemoveStep(SpoolSidePath(messagePath, kFailureFileExtension));
  }
}

void LogRecordLine(const MessageRow& row, const SharedString& source, size_t count) {
  SharedString number;
  number.AppendDecimalUnsigned(static_cast<uint32_t>(count));
  LogLineWithTime(
      ReplaceTwoTags(GetLocalizedText(row), "<SOURCE>", source.CStr(), "<COUNT>", number.CStr()));
}

// Completes or undoes the hand-off of one record, then removes the record.
void RecoverRecord(const SharedString& recordPath) {
  // The decision rests on the outputs alone: if each has its files, the fate is applied to the
  // source, otherwise the outputs go. Both ways delete the record last, so a recovery that is
  // itself interrupted finds the record again at the next start and can repeat its steps.
  HandOffRecord record;
  if (!ReadRecord(recordPath, record)) {
    LogLineWithTime(
        ReplaceTag(GetLocalizedText(kRowHandOffRecordUnreadable), "<FILE>", recordPath));
    return;
  }
  // One missing file is enough to undo. With three outputs of which only the third lacks its
  // control file, all three are removed and the source stays.
  bool complete = true;
  for (const HandOffRecord::Output& output : record.outputs) {
    complete = complete && FileExists(output.path) &&
               FileExists(ControlPathFor(output.path, output.direction));
  }
  const SharedString sourceControl = ControlPathFor(record.sourcePath, record.sourceDirection);
  // A source still to be moved aside that cannot be moved stays to be processed again: its
  // outputs go, or it would make them a second time.
  if (complete && record.fate == kFateAside && FileExists(record.sourcePath)) {
    complete = MoveMessageAside(record.sourcePath, sourceControl, record.reason);
  }
  if (!complete) {
    // The outputs were never queued: nothing of them went anywhere.
    for (const HandOffRecord::Output& output : record.outputs) {
      (void)DeleteFileAt(ControlPathFor(output.path, output.direction));
      (void)DeleteFileAt(output.path);
    }
    (void)DeleteFileAt(recordPath);
    LogRecordLine(kRowHandOffUndone, record.sourcePath, record.outputs.size());
    return;
  }
  if (record.fate == kFateConsume) {
    RemoveSpoolFiles(record.sourcePath, sourceControl, true);
  } else if (record.fate == kFateNarrow) {
    SpoolMessage source;
    // Only the control path is set; ReadControlFile fills in the rest, including the recipients
    // that are matched below.
    source.controlPath = sourceControl;
    if (source.ReadControlFile(record.sourceDirection)) {
      // The record names the recipients; the source's own entries keep their DSN options and
      // their state (a success notice owed), which the record does not hold.
      RecipientArray kept;
      // Positions in these arrays start at 1, and IndexOfAddress gives 0 for an address it does
      // not find.
      for (uint32_t position = 1; position <= record.remaining.Count(); ++position) {
        const EnvelopeRecipient& named = *record.remaining.At(position);
        // If the source lists A, B and C and the record names A and C, the source's own entries
        // for A and C are kept and B goes. If the source was already narrowed before the
        // interruption, the same loop gives A and C again, so repeating it changes nothing.
        const uint32_t at = source.recipients.IndexOfAddress(named.address);
        kept.Append(at != 0 ? *source.recipients.At(at) : named);
      }
      source.recipients.Clear();
      static_cast<void>(source.AddRecipients(kept));
      static_cast<void>(source.WriteControlFile(record.sourceDirection));
    }
  }
  (void)DeleteFileAt(recordPath);
  LogRecordLine(kRowHandOffCompleted, record.sourcePath, record.outputs.size());
}

// The one-step hand-off of the received message whose control file is controlPath: when its
// output of the same name in "MSG-OUT" is complete (message file and control file) and names it,
// the hand-off was committed and the received message's files go. True when they went.
bool FinishOneStepHandOff(const SharedString& controlPath) {
  SpoolMessage source;
  source.controlPath = controlPath;
  // The fields are read whether or not the message file is still there.
  static_cast<void>(source.ReadControlFile(kSpoolDirectionReceived));
  // Without a message file name there is no name under which the output could be looked up.
  if (source.messagePath.IsBlank()) {
    return false;
  }
  SpoolMessage output;
  output.controlPath =
      ControlPathFor(OneStepOutputPath(source, kSpoolDirectionOutgoing), kSpoolDirectionOutgoing);
  // The shared file name alone proves nothing, since names are used again. An output naming "100
  // a" does not match a received message with the identity "250 b", so that message stays and is
  // processed. Unlike the source's, the result of reading the output's control file counts here.
  if (output.controlPath.IsEmpty() || !FileExists(output.controlPath) ||
      !output.ReadControlFile(kSpoolDirectionOutgoing) || output.handOffSource.IsBlank() ||
      !output.handOffSource.Equals(HandOffIdentity(source))) {
    return false;
  }
  // Side files are removed without asking mayHaveSideFiles, as the run that would have known about
  // them has ended.
  RemoveSpoolFiles(source.messagePath, source.controlPath, true);
  LogRecordLine(kRowHandOffCompleted, source.messagePath, 1);
  return true;
}

// The attempt file's one line.
SharedString AttemptFileText(int32_t attempts) {
  // HoldProcessingRun and WriteProcessingAttempts both use this text, so ReadProcessingAttempts
  // can read the file whichever way it came about. A count of 3 gives "3" and CR LF.
  SharedString text;
  text.AppendDecimalInt(attempts);
  text += "\r\n";
  return text;
}

} // namespace

// The message file's own extension is dropped, not extended: "MSG00001.MSG" with "TRY" gives
// "MSG00001.TRY" in the same folder.
SharedString SpoolSidePath(const SharedString& messagePath, const char* extension) {
  SharedString drive;
  SharedString folder;
  SharedString name;
  SharedString ignored;
  SplitPath(messagePath, drive, folder, name, ignored);
  return MakePath(drive.CStr(), folder.CStr(), name.CStr(), extension);
}

SharedString OneStepOutputPath(const SpoolMessage& message, int direction) {
  const SharedString name = FileNameOfPath(message.messagePath);
  return name.IsBlank() ? SharedString() : RelocateToSpoolFolder(name, direction);
}

// Commit stores this text in the output's control file and FinishOneStepHandOff builds it again
// from the received message, so both must come out the same to the character. After a change of
// format, outputs already on disk would no longer match their sources. Control characters in the
// id become blanks to keep the identity on one line.
SharedString HandOffIdentity(const SpoolMessage& message) {
  SharedString identity;
  identity.AppendDecimalUnsigned(message.queueTime);
  identity += ' ';
  SharedString id = message.messageId;
  id.ReplaceControlChars(' ');
  identity += id;
  return identity;
}

void RemoveSpooledMessage(const SpoolMessage& message) {
  RemoveSpoolFiles(message.messagePath, message.controlPath, message.mayHaveSideFiles);
}

void RemoveDeliveredMessage(const SpoolMessage& message, RemovalSyncs& syncs) {
  if (message.messagePath.IsBlank()) {
    RemoveStep(message.controlPath);
    return;
  }
  // Held open across the removal: the removal sync thread closes it and so takes the wait for the
  // disk while the file system frees the storage; the delivery thread goes on to the next message.
  FileKind kind = FileKind::kUnknown;
  int error = 0;
  // Must come before the removal, because afterwards the path no longer leads to the file.
  const int held = OpenRegularFileForReading(message.messagePath.CStr(), kind, error);
  RemoveStep(message.messagePath);
  // The control file is not deleted here: its path goes to syncs along with the folder to sync and
  // the held file.
  syncs.Finish(FolderOf(message.messagePath), message.controlPath,
               FirstRecipientAddress(message.recipients), held);
}

int32_t ReadProcessingAttempts(const SharedString& messagePath) {
  const SharedString path = SpoolSidePath(messagePath, kAttemptFileExtension);
  DiskFile file(path);
  if (path.IsEmpty() || !file.OpenRegularForReading()) {
    return -1;
  }
  SharedString line;
  const bool read = file.ReadLine(line);
  (void)file.Close();
  // Stays 0 when no line could be read. A negative number is raised to 0 below, so that -1 keeps
  // its one meaning, that there is no attempt file.
  int32_t attempts = 0;
  if (read) {
    line.ToInt(attempts);
  }
  return attempts < 0 ? 0 : attempts;
}

// Writes nothing itself: the path and the finished text are handed to the fault note. False when
// the side path would be too long, and then no note is set.
bool HoldProcessingRun(const SharedString& messagePath, int32_t attempts) {
  const SharedString path = SpoolSidePath(messagePath, kAttemptFileExtension);
  return !path.IsEmpty() && SetFaultNote(path, AttemptFileText(attempts));
}

// Belongs at the end of each run that HoldProcessingRun began; otherwise the note would go on
// naming a message whose run is over.
void ReleaseProcessingRun() {
  ClearFaultNote();
}

bool WriteProcessingAttempts(const SharedString& messagePath, int32_t attempts) {
  const SharedString path = SpoolSidePath(messagePath, kAttemptFileExtension);
  const SharedString text = AttemptFileText(attempts);
  return !path.IsEmpty() &&
         WriteFileDurably(path, text.Data(), text.Length(), kPrivateFilePermissions);
}

int32_t ReadFailedRuns(const SharedString& messagePath, int& statusOut,
                       DsnOptions* reportOptionsOut) {
  // The outputs are cleared first, so every early return below leaves the caller with zeros and
  // not with old values.
  statusOut = 0;
  if (reportOptionsOut != nullptr) {
    *reportOptionsOut = 0;
  }
  const SharedString path = SpoolSidePath(messagePath, kFailureFileExtension);
  DiskFile file(path);
  if (path.IsEmpty() || !file.OpenRegularForReading()) {
    return 0;
  }
  SharedString line;
  const bool read = file.ReadLine(line);
  (void)file.Close();
  const int32_t blank = read ? line.Find(TextSlice::FromCString(" ")) : -1;
  // -1 means that no line or no blank was found, and 0 that the line begins with a blank and so
  // has no run count. Both read as no failed runs.
  if (blank <= 0) {
    return 0;
  }
  int32_t runs = 0;
  int32_t status = 0;
  line.ToInt(runs);
  // For the line "3 7 12" the first blank is at 1, so runs is 3 and rest is "7 12". The blank in
  // rest is again at 1, which gives status 7 and options 12. For "3 7" there is no second blank
  // and the options stay 0.
  const SharedString rest(line.CStr() + blank + 1);
  rest.ToInt(status);
  // Checked before statusOut is set, so a status is never reported together with zero runs.
  if (runs <= 0) {
    return 0;
  }
  statusOut = status;
  const int32_t second = rest.Find(TextSlice::FromCString(" "));
  if (reportOptionsOut != nullptr && second > 0) {
    int64_t options = 0; // read modulo 2^64: every bit of the word comes back
    SharedString(rest.CStr() + second + 1).ToInt64(options);
    *reportOptionsOut = static_cast<DsnOptions>(options);
  }
  return runs;
}

bool WriteFailedRuns(const SharedString& messagePath, int32_t runs, int status,
                     DsnOptions reportOptions) {
  const SharedString path = SpoolSidePath(messagePath, kFailureFileExtension);
  SharedString text;
  text.AppendDecimalInt(runs);
  text += ' ';
  text.AppendDecimalInt(status);
  // Options of 0 are left out, and ReadFailedRuns gives 0 for a missing third number. Two runs
  // with status 7 are written as "2 7", and with options 12 as "2 7 12".
  if (reportOptions != 0) {
    text += ' ';
    text.AppendUInt64(reportOptions, 10);
  }
  text += "\r\n";
  return !path.IsEmpty() && WriteFileDurably(path, text.Data(), text.Length(), 0600);
}

// source_ is the hand-off's own copy, so changes the caller makes to its message afterwards are
// not seen by the commit.
SpoolHandOff::SpoolHandOff(const SpoolMessage& source, int sourceDirection, int outputDirection)
    : source_(source), sourceDirection_(sourceDirection), outputDirection_(outputDirection) {
}

// Lets a caller leave early at any point before the commit without cleaning up. After a commit
// done_ is set and Abandon does nothing.
SpoolHandOff::~SpoolHandOff() {
  Abandon();
}

// The order matters: the first output gives the record its name, and the last one's control file
// is written with the folder sync.
void SpoolHandOff::AddOutput(const SpoolMessage& output) {
  outputs_.Append(output);
}

// Each control file goes before its message file, and the record goes last. If this is
// interrupted, the record still stands and RecoverRecord finds an output incomplete and removes
// the rest.
void SpoolHandOff::Abandon() {
  if (done_) {
    return;
  }
  for (uint32_t position = 1; position <= outputs_.Count(); ++position) {
    SpoolMessage& output = *outputs_.At(position);
    (void)DeleteFileAt(ControlPathFor(output.messagePath, outputDirection_));
    (void)DeleteFileAt(output.messagePath);
  }
  outputs_.Clear();
  // The path is set before the record is written, so this also clears away what a failed write may
  // have left. It is empty when the hand-off never got as far as a record.
  if (!recordPath_.IsEmpty()) {
    (void)DeleteFileAt(recordPath_);
  }
  // Also closes the hand-off for good: Commit asserts that done_ is not yet set.
  done_ = true;
}

bool SpoolHandOff::CommitConsumingSource() {
  // The empty function is never called, because Commit removes the source itself wherever the fate
  // is to consume it.
  return Commit(Fate::kConsume, RecipientArray(), SharedString(), nullptr);
}

// rewriteSource must be callable, with or without outputs. It has to leave exactly the recipients
// in remaining, because after a crash RecoverRecord narrows the source from the record and not
// through this function.
bool SpoolHandOff::CommitNarrowingSource(const RecipientArray& remaining,
                                         const std::function<bool()>& rewriteSource) {
  return Commit(Fate::kNarrow, remaining, SharedString(), rewriteSource);
}

// The function may hold reason by reference because Commit calls it before returning and does not
// keep it.
bool SpoolHandOff::CommitSettingSourceAside(const SharedString& reason) {
  return Commit(Fate::kAside, RecipientArray(), reason, [this, &reason] {
    return MoveMessageAside(source_.messagePath, source_.controlPath, reason);
  });
}

bool SpoolHandOff::WriteRecord(Fate fate, const RecipientArray& remaining,
                               const SharedString& reason) {
  // Needs at least one output; Commit deals with an empty list before it calls this.
  recordPath_ = SpoolSidePath(outputs_.At(1)->messagePath, kHandOffRecordExtension);
  if (recordPath_.IsEmpty()) {
    return false;
  }
  SharedString text(kRecordTitle);
  text += "\r\nsource ";
  text += SpoolReference(sourceDirection_, source_.messagePath);
  text += "\r\n";
  text += fate == Fate::kConsume ? kFateConsume : fate == Fate::kNarrow ? kFateNarrow : kFateAside;
  text += "\r\n";
  if (fate == Fate::kAside) {
    // A line break inside the reason would start a new record line, which ReadRecord could refuse
    // or take for another entry. The addresses below are treated the same way.
    SharedString line = reason;
    line.ReplaceControlChars(' ');
    text += "reason ";
    text += line;
    text += "\r\n";
  }
  for (uint32_t position = 1; position <= remaining.Count(); ++position) {
    SharedString address = remaining.At(position)->address;
    address.ReplaceControlChars(' ');
    text += "recipient ";
    text += address;
    text += "\r\n";
  }
  for (uint32_t position = 1; position <= outputs_.Count(); ++position) {
    text += "output ";
    text += SpoolReference(outputDirection_, outputs_.At(position)->messagePath);
    text += "\r\n";
  }
  // Has to stay the last line, as ReadRecord accepts no record without it.
  text += "end\r\n";
  // The folder sync of the outputs' control files, in the same folder, makes its name durable
  // with theirs.
  return WriteFileDurably(recordPath_, text.Data(), text.Length(), 0600, false);
}

// These conditions mirror what FinishOneStepHandOff can find again without a record: it lists
// received messages and looks only in the outgoing folder, under the same file name. A received
// "A.MSG" with the one output "A.MSG" there qualifies; the output "B.MSG" does not.
bool SpoolHandOff::InOneStep() const {
  if (outputs_.Count() != 1 || sourceDirection_ != kSpoolDirectionReceived ||
      outputDirection_ != kSpoolDirectionOutgoing) {
    return false;
  }
  const SharedString& path = outputs_.At(1)->messagePath;
  const SharedString name = FileNameOfPath(path);
  // The name alone is not enough: the path must be the very one that RelocateToSpoolFolder gives,
  // since recovery looks nowhere else.
  return !name.IsBlank() && name.Equals(FileNameOfPath(source_.messagePath)) &&
         path.Equals(RelocateToSpoolFolder(path, outputDirection_));
}

bool SpoolHandOff::Commit(Fate fate, const RecipientArray& remaining, const SharedString& reason,
                          const std::function<bool()>& changeSource) {
  // Up to the change of the source, each failure goes through Abandon and leaves the source as it
  // was. Once the outputs' control files are all written, a crash is completed at the next start
  // instead of undone.
  assert(!done_ && "a hand-off commits once");
  const bool consume = fate == Fate::kConsume;
  // With nothing to hand over there is no state between two files to protect, so no record is
  // needed. done_ is set first, and for the other fates the result is that of changeSource.
  if (outputs_.IsEmpty()) {
    done_ = true;
    if (consume) {
      RemoveSpooledMessage(source_);
      return true;
    }
    return changeSource();
  }
  // Only a consumed source can do without the record. The remaining recipients or the reason of
  // the other fates would be stored nowhere for a restart.
  if (consume && InOneStep()) {
    // The output's control file, naming the source, is the commit.
    SpoolMessage& output = *outputs_.At(1);
    // Must be set before the control file is written, or the file would not show which message it
    // came from and the source would be processed a second time.
    output.handOffSource = HandOffIdentity(source_);
    if (!output.WriteControlFile(outputDirection_)) {
      Abandon();
      return false;
    }
    RemoveSpooledMessage(source_);
    done_ = true;
    return true;
  }
  // The record comes before the first control file. An output with a control file but no record
  // would be taken for an ordinary message at a restart, while the source is still there to be
  // processed again.
  if (!WriteRecord(fate, remaining, reason)) {
    Abandon();
    return false;
  }
  const uint32_t count = outputs_.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    SpoolMessage& output = *outputs_.At(position);
    // Only the last write asks for the folder sync: of three outputs, positions 1 and 2 pass false
    // and 3 passes true. That one sync covers the names of the record and of all the control
    // files.
    if (!output.WriteControlFile(outputDirection_, position == count)) {
      Abandon();
      return false;
    }
  }
  // From here on the outputs stand: a restart completes what follows.
  if (consume) {
    RemoveSpooledMessage(source_);
  } else if (!changeSource()) {
    Abandon();
    return false;
  }
  // The record must be gone before the caller queues the outputs. Delivery removes an output's
  // files, and a record still standing would then look incomplete, so that RecoverRecord would
  // delete the other outputs undelivered.
  RemoveStep(recordPath_);
  done_ = true;
  return true;
}

// Only message files are deleted, as these messages have no control files yet. The list is
// emptied, so a second call, such as the destructor's, finds nothing to do.
void PendingSpoolMessages::Discard() {
  for (uint32_t position = 1; position <= messages_.Count(); ++position) {
    (void)DeleteFileAt(messages_.At(position)->messagePath);
  }
  messages_.Clear();
}

// out must be another array than messages_, because the count is read again in each round and
// would grow with every append.
void PendingSpoolMessages::TakeAll(SpoolMessageArray& out) {
  for (uint32_t position = 1; position <= messages_.Count(); ++position) {
    out.Append(*messages_.At(position));
  }
  // This is what passes on the ownership: entries left here would have their files deleted by
  // Discard when the holder goes.
  messages_.Clear();
}

uint32_t RecoverHandOffRecords() {
  uint32_t count = 0;
  // A record lies in its outputs' folder, which can be either of the two, so both are searched.
  for (const int direction : {kSpoolDirectionReceived, kSpoolDirectionOutgoing}) {
    const SharedString folder = SpoolFolderPath(SharedString(SpoolFolderName(direction)));
    StringArray names;
    (void)AddFileNames(names, folder + "*." + kHandOffRecordExtension);
    for (uint32_t position = 1; position <= names.Count(); ++position) {
      RecoverRecord(folder + *names.At(position));
      // Counts each record found, whatever RecoverRecord made of it.
      ++count;
    }
  }
  // Listed only after the records are dealt with, so received messages that the first pass removed
  // or moved aside are no longer among them.
  StringArray received;
  ListSpoolControlFiles(kSpoolDirectionReceived, received);
  const SharedString folder =
      SpoolFolderPath(SharedString(SpoolFolderName(kSpoolDirectionReceived)));
  for (uint32_t position = 1; position <= received.Count(); ++position) {
    // Most often false for a message that simply waits to be processed; only a finished hand-off
    // is counted.
    if (FinishOneStepHandOff(folder + *received.At(position))) {
      ++count;
    }
  }
  return count;
}

} // namespace brask
