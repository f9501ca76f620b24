// SpoolMessage: one received or queued message, the paths of its message and control files, its
// envelope, what the SMTP session learnt about the client, its priority and its delivery state;
// and SpoolMessageArray, the waiting lists and queues of such messages.
//
// A SpoolMessage is a value: every holder keeps its own copy and hands a changed copy back to the
// owner. Only a message made by the default constructor has a real lock on its recipients list
// (the SMTP session adds recipients to it); copies, such as the items of a SpoolMessageArray, do
// not, and lastReplies and the peer's address list are never locked. Every other field belongs to
// the one thread working on that copy.
#pragma once

#include "foundation/date_time.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/envelope.h"
#include "net/host_addresses.h"

#include <cstdint>
#include <memory>

namespace brask {

class DurableWriteBatch;
class SpoolMessageArray;

// What WriteRetryStateInPlace made of a control file.
enum class RetryStateWrite {
  kWritten,   // the file held the message's text but for its retry state, which it holds now
  kWholeFile, // the file differs elsewhere too, or in more than one disk sector: the whole file
              // must be replaced (AddControlFileTo)
  kFailed,    // the file could not be opened, read or written
};

class SpoolMessage {
public:
  // flags bits.
  static constexpr uint32_t OriginNoteInPeerLine = 0x8; // old control-file layout
  static constexpr uint32_t ReceivedOverTls = 0x10;
  static constexpr uint32_t SenderAuthenticated = 0x20;
  static constexpr uint32_t StatusNotification = 0x40;
  static constexpr uint32_t RecipientsTranslated = 0x80;
  static constexpr uint32_t SpaceAfterRcptToColon = 0x100;
  static constexpr uint32_t QueueBySender = 0x200;
  static constexpr uint32_t SlsBlocked = 0x400; // excludes SlsPassed
  static constexpr uint32_t SlsPassed = 0x800;

  // SetSlsVerdict values.
  static constexpr int32_t kSlsNotChecked = 0;
  static constexpr int32_t kSlsListed = 1;
  static constexpr int32_t kSlsNotListed = 2;
  // spfResult and spfExclusionResult before the session checked anything.
  static constexpr int32_t kSpfNotChecked = 8;
  static constexpr int32_t kDefaultPriority = 3;

  // Empty texts and lists, priority 3, every number 0; the recipients list gets its own lock.
  SpoolMessage();
  // A full copy of every field (the in-memory ones too); the copy's recipients list has no lock.
  SpoolMessage(const SpoolMessage& source);

  SpoolMessage& operator=(const SpoolMessage& source) {
    Assign(source);
    return *this;
  }

  // Reset without deletion; the lists go with the object.
  virtual ~SpoolMessage();

  // The copy an array stores (the copy constructor).
  static std::unique_ptr<SpoolMessage> CopyConstruct(const SpoolMessage& source);

  // Reset without deletion, then every field of source copied, the in-memory ones included;
  // nothing when source is this message. The recipients are copied under both lists' locks.
  SpoolMessage& Assign(const SpoolMessage& source);
  // With deleteFiles, deletes the message file and then the control file, each only when its path
  // is not blank (a failed deletion is ignored). Then empties peer, the two paths, sender,
  // originNote, handOffSource, lastError, lastReplies, recipients, messageId, tlsCipher,
  // slsResult, heloName, the recorded message size (messageSize -1), historyCopyPath and
  // extraHistoryCopyPaths, and sets flags, spfResult, spfExclusionResult and
  // processingStepsDone to 0. The times, priority, attempts, lastStatus, queueMessageId and
  // deliveryRunning stay.
  void Reset(bool deleteFiles);
  // queueTime = now (read again when the clock gave 0), expiry = queueTime + seconds, held at the
  // end of the time scale instead of wrapping round.
  void SetQueueTimes(uint32_t seconds);
  // Prepares a message the gateway writes itself: sender = a copy of senderRecipient, the
  // recipients added by AddRecipients, messagePath set, priority taken only when it is 1 to 5,
  // then SetQueueTimes(expirySeconds).
  void SetupGenerated(const EnvelopeRecipient& senderRecipient, const RecipientArray& list,
                      const SharedString& path, uint32_t expirySeconds, int32_t newPriority);
  // Appends a copy of each recipient of list whose address is not present yet (ignoring ASCII
  // case), under the recipients' lock. Returns true.
  bool AddRecipients(const RecipientArray& list);
  // Under the recipients' lock: false when the address is present (ignoring ASCII case), else
  // appends a copy and returns true.
  bool AddRecipientIfAbsent(const EnvelopeRecipient& recipient);
  // 1 (listed) sets SlsBlocked and clears SlsPassed, 2 (not listed) the reverse, 0 clears both;
  // any other value changes nothing.
  void SetSlsVerdict(int32_t verdict);

  // ---- Control file (spool_control_file.cpp) ----
  // Writes the control file beside the message file: controlPath becomes messagePath with the
  // extension "INX" (direction 1) or "ONX" (any other), then the file is replaced durably
  // (temporary file, sync, rename), so a crash leaves the old or the new file, never a torn one.
  // When that fails for want of space (a full file system or quota) and the new text is no
  // longer than the file there, whose first two lines it shares, the file is rewritten in the
  // blocks it has (blank lines fill it up to its size), its message file's line blanked first
  // and written last: a crash in between leaves a file that names no message file and is set
  // aside as unreadable at the next start (see spool_control_file.cpp).
  // CR, LF and NUL in text fields are written as blanks (one line per field). Returns false,
  // writing nothing, when messagePath is blank, and false when the file could not be written
  // (controlPath stays updated). The message file's size goes with it (messageSize): the size
  // recorded for this message file, else the size the file has now, so the first write of a
  // control file beside a complete message file records it. Takes the recipients' lock while
  // reading them. Without
  // syncFolder the folder is not synced: a durable write or folder sync that follows in the same
  // folder makes the new name durable (several control files written together). Without replace
  // an existing control file is never replaced: false when one exists (a new message's file);
  // such a file is written under its own name at once (created new, written, synced), without a
  // temporary file and a rename: until the message file takes its name beside it, a control file
  // cut short by a crash names nothing and goes at the next start.
  [[nodiscard]] bool WriteControlFile(int direction, bool syncFolder = true, bool replace = true);
  // The control file's text as WriteControlFile writes it, added to batch (a replacement that
  // becomes durable with the batch's commit, together with the others). controlPath and the
  // recorded size are set as by WriteControlFile. Returns false, nothing added, as
  // WriteControlFile does when nothing can be written.
  [[nodiscard]] bool AddControlFileTo(DurableWriteBatch& batch, int direction);
  // Brings the retry state of the control file on disk up to date without replacing the file: the
  // lines of the expiry, next try, attempts, last status, enhanced status code and reply lines
  // (31 to 55). Only a file whose every other byte is what WriteControlFile would write now, and
  // whose changed bytes lie within one sector (512 bytes), is written, in place, in one write and
  // unsynced: a crash or a power cut leaves the old or the new retry state (a sector is written
  // whole), the rest of the file untouched. For bookkeeping that may be lost, never torn: a message
  // then tried sooner, or counted an attempt short. controlPath and the recorded size are set as
  // by WriteControlFile. Any thread, one message at a time.
  [[nodiscard]] RetryStateWrite WriteRetryStateInPlace(int direction);
  // Binds messageSize to the current message file: size is what its file holds, complete (the
  // SMTP receive, whose control file is written before the file takes its name).
  void SetMessageSize(uint64_t size);
  // Reads the control file named by controlPath (its file name is looked up in the spool folder
  // of direction), in the current layout or the older one; fields the file does not hold keep
  // their values, except messageSize, which is -1 when the file records no size (an older file).
  // The file is opened only when it is a regular file (no symbolic link, FIFO or device). Returns
  // true when the file was read and the message file it names exists.
  [[nodiscard]] bool ReadControlFile(int direction);

  // ---- Splitting by recipient groups (spool_split.cpp) ----
  // Splits the message into copies, one per recipient, or with kSplitOptionByDomain one per
  // recipient domain (ASCII case ignored, order of first appearance). With one recipient or
  // fewer, or with kSplitOptionNever, messagesOut gets a copy of the whole message. The first copy
  // keeps the message file; every further one gets its own copy of it (CopyFileToSpool into the
  // spool folder of direction, or the temporary folder with kSpoolOptionTempFolder) and a
  // control path derived from it. Returns 0, or 31 or 33 when a file copy failed (the copies made
  // so far stay in messagesOut, their files on disk).
  [[nodiscard]] int Split(SpoolMessageArray& messagesOut, int direction, uint64_t options);
  // The general split: keys holds one key per recipient in recipient order (a missing key counts
  // as empty); one copy per distinct key (ASCII case ignored, order of first appearance) with the
  // recipients of that key, and that key appended to keysOut. With one distinct key, the message
  // itself. Returns as Split.
  [[nodiscard]] int SplitByKeys(const StringArray& keys, SpoolMessageArray& messagesOut,
                                StringArray& keysOut, int direction, uint64_t options);

  // Stored in the control file:
  SharedString messagePath; // "MSG" + 5 base-36 digits + ".TXT" in a spool folder
  SharedString controlPath; // same folder and name, ".INX" or ".ONX"
  StampSeconds queueTime = 0;
  uint32_t flags = 0;
  SharedString messageId; // short identifier for logs and the acceptance reply
  SharedString tlsCipher; // the TLS session the message came over ("<CIPHER>")
  SharedString originNote;
  // The received message this one was handed on from in one step (SpoolHandOff, see
  // delivery/spool_hand_off.h): its queue time and message id ("<queue time> <message id>"), so
  // that a restart can tell whether a received message of the same name is that message; empty
  // for every other message.
  SharedString handOffSource;
  EnvelopeRecipient sender;
  int32_t priority = kDefaultPriority; // 1 (highest) to 5
  HostAddresses peer;                  // the SMTP client; its first address is the one used
  SharedString slsResult;
  SharedString heloName;
  // In memory only: cached for the SMTP session that set them.
  int32_t spfResult = kSpfNotChecked;
  int32_t spfExclusionResult = kSpfNotChecked;
  // Stored in the control file:
  StampSeconds expiry = 0;
  StampSeconds nextTry = 0;
  uint32_t attempts = 0;
  int32_t lastStatus = 0;
  SharedString lastError; // enhanced status code of the last failed attempt
  StringArray lastReplies;
  RecipientArray recipients; // no two with the same address ignoring ASCII case
  // The size in bytes of the message file when its control file was first written, so that a
  // message file cut short (or replaced) afterwards is found before it is processed or sent; -1
  // when not known (control files written before sizes were recorded). It belongs to the message
  // file at messageSizePath (in memory only): a message that is given another message file (a
  // processed copy, a split, a notification) records that file's size at its next control-file
  // write.
  int64_t messageSize = -1;
  SharedString messageSizePath;
  // In memory only:
  int32_t queueMessageId = 0;
  int32_t deliveryRunning = 0;
  // A received message that may have an attempt file or a failure file beside it
  // (delivery/spool_hand_off.h): found in "MSG-IN" by the spool reload, or given a failure file
  // in this pass; and the count of processing runs in a row that crashed the program while they
  // processed it (what its attempt file held when it was found); -1 without an attempt file, also
  // after a run that ended. Kept by Reset.
  bool mayHaveSideFiles = false;
  int32_t processingAttempts = -1;
  // A received message whose processing ran out of room while the disk had ample room for it:
  // its later runs are processed alone, so that a run that runs out of room again used the room
  // up itself and not beside another message that did. Kept by Reset.
  bool runAlone = false;
  // What a processing run of this received message did in this pass that a later run of it
  // (after a failed hand-off, a scan or a lack of storage) must not do again: the history copy
  // it made (empty when none), the copies of the message's earlier S/MIME forms kept beside it,
  // and the processing pipeline's own bits for its other one-time steps (learning, the
  // statistic records; pipeline/processing_worker.h). In memory only: a start takes the message
  // up without them. Cleared by Reset.
  SharedString historyCopyPath;
  StringArray extraHistoryCopyPaths;
  uint32_t processingStepsDone = 0;
};

using SpoolMessagePtr = std::unique_ptr<SpoolMessage>;

template <>
struct PtrArrayItemTraits<SpoolMessage> {
  static std::unique_ptr<SpoolMessage> Copy(const SpoolMessage& item) {
    return SpoolMessage::CopyConstruct(item);
  }
};

// Messages in a waiting list or queue; items are copies (without a recipients lock). GetAt copies
// out with SpoolMessage::Assign.
class SpoolMessageArray : public PtrArray<SpoolMessage> {
public:
  SpoolMessageArray() = default;
  ~SpoolMessageArray() override;
};

} // namespace brask
