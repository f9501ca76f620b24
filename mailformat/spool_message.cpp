// Spool messages: construction, copies, reset and the envelope operations.
#include "mailformat/spool_message.h"

#include "foundation/path_helpers.h"

#include <limits>

namespace brask {

// Builds, copies, empties and addresses queued messages. Copying runs through Assign, which first
// calls Reset(false) and then takes the fields over one by one; the copy constructor and
// CopyConstruct lead there too. The Create call here gives recipients its lock, and the two
// methods that add recipients hold that lock across both the duplicate test and the append.
// SetupGenerated ties these steps together for a message made by the program itself.
SpoolMessage::SpoolMessage() {
  recipients.Create();
}

SpoolMessage::SpoolMessage(const SpoolMessage& source) {
  Assign(source);
}

// Passes false because the files on disk must outlive the object: other copies may name the same
// two paths.
SpoolMessage::~SpoolMessage() {
  Reset(false);
}

std::unique_ptr<SpoolMessage> SpoolMessage::CopyConstruct(const SpoolMessage& source) {
  return std::make_unique<SpoolMessage>(source);
}

// A field added to the class needs a line here as well, or copies, including the items of an
// array, silently lose it.
SpoolMessage& SpoolMessage::Assign(const SpoolMessage& source) {
  // Without this test Reset would empty the source before anything was copied from it.
  if (&source == this) {
    return *this;
  }
  Reset(false);
  messagePath = source.messagePath;
  controlPath = source.controlPath;
  queueTime = source.queueTime;
  flags = source.flags;
  messageId = source.messageId;
  tlsCipher = source.tlsCipher;
  originNote = source.originNote;
  handOffSource = source.handOffSource;
  sender = source.sender;
  priority = source.priority;
  peer = source.peer;
  slsResult = source.slsResult;
  heloName = source.heloName;
  spfResult = source.spfResult;
  spfExclusionResult = source.spfExclusionResult;
  expiry = source.expiry;
  nextTry = source.nextTry;
  attempts = source.attempts;
  lastStatus = source.lastStatus;
  lastError = source.lastError;
  lastReplies.Assign(source.lastReplies);
  recipients.Assign(source.recipients);
  messageSize = source.messageSize;
  messageSizePath = source.messageSizePath;
  queueMessageId = source.queueMessageId;
  deliveryRunning = source.deliveryRunning;
  mayHaveSideFiles = source.mayHaveSideFiles;
  processingAttempts = source.processingAttempts;
  runAlone = source.runAlone;
  historyCopyPath = source.historyCopyPath;
  extraHistoryCopyPaths.Assign(source.extraHistoryCopyPaths);
  processingStepsDone = source.processingStepsDone;
  return *this;
}

// The deletions come first because both paths are cleared further down.
void SpoolMessage::Reset(bool deleteFiles) {
  if (deleteFiles) {
    // A file already gone is no failure here: the message is being dropped either way.
    if (!messagePath.IsBlank()) {
      (void)DeleteFileAt(messagePath);
    }
    if (!controlPath.IsBlank()) {
      (void)DeleteFileAt(controlPath);
    }
  }
  peer = HostAddresses();
  messagePath.Clear();
  controlPath.Clear();
  sender.Clear();
  originNote.Clear();
  handOffSource.Clear();
  lastError.Clear();
  lastReplies.Clear();
  recipients.Clear();
  messageId.Clear();
  tlsCipher.Clear();
  slsResult.Clear();
  heloName.Clear();
  // -1 stands for "not known"; 0 would claim a recorded size of an empty file.
  messageSize = -1;
  messageSizePath.Clear();
  historyCopyPath.Clear();
  extraHistoryCopyPaths.Clear();
  processingStepsDone = 0;
  flags = 0;
  spfResult = 0;
  spfExclusionResult = 0;
}

void SpoolMessage::SetQueueTimes(uint32_t seconds) {
  queueTime = StampSecondsNow();
  if (queueTime == 0) {
    queueTime = StampSecondsNow();
  }
  // The sum is made in 64 bits, so a large seconds value cannot wrap round to an expiry in the
  // past.
  const uint64_t end = static_cast<uint64_t>(queueTime) + seconds;
  expiry = static_cast<StampSeconds>(end > std::numeric_limits<StampSeconds>::max()
                                         ? std::numeric_limits<StampSeconds>::max()
                                         : end);
}

// Nothing is reset first: recipients already present stay, and the list is merged into them.
void SpoolMessage::SetupGenerated(const EnvelopeRecipient& senderRecipient,
                                  const RecipientArray& list, const SharedString& path,
                                  uint32_t expirySeconds, int32_t newPriority) {
  sender = senderRecipient;
  (void)AddRecipients(list);
  messagePath = path;
  // A value such as 0 or 6 leaves the priority as it was, which is 3 in a newly made message.
  if (newPriority >= 1 && newPriority <= 5) {
    priority = newPriority;
  }
  SetQueueTimes(expirySeconds);
}

void SpoolMessage::SetMessageSize(uint64_t size) {
  // A plain cast of 2^63 or more could turn negative and be confused with the -1 of an unknown
  // size, so such values are held at 2^63 - 1.
  messageSize = size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                    ? std::numeric_limits<int64_t>::max()
                    : static_cast<int64_t>(size);
  // Ties the size to the path held now, so messagePath must be set before this call.
  messageSizePath = messagePath;
}

bool SpoolMessage::AddRecipients(const RecipientArray& list) {
  LockGuard guard(recipients);
  EnvelopeRecipient recipient;
  for (uint32_t position = 1; list.GetAt(position, recipient); ++position) {
    // Index 0 means absent, since positions start at 1. The test runs against the growing list, so
    // an address that occurs twice in the argument is added once.
    if (recipients.IndexOfAddress(recipient.address) == 0) {
      recipients.Append(recipient);
    }
  }
  return true;
}

bool SpoolMessage::AddRecipientIfAbsent(const EnvelopeRecipient& recipient) {
  LockGuard guard(recipients);
  if (recipients.IndexOfAddress(recipient.address) != 0) {
    return false;
  }
  recipients.Append(recipient);
  return true;
}

// The two bits exclude each other, so setting one clears the other: flags 0x800 with verdict 1
// become 0x400.
void SpoolMessage::SetSlsVerdict(int32_t verdict) {
  switch (verdict) {
  case kSlsNotChecked:
    flags &= ~(SlsBlocked | SlsPassed);
    break;
  case kSlsListed:
    flags = (flags & ~SlsPassed) | SlsBlocked;
    break;
  case kSlsNotListed:
    flags = (flags & ~SlsBlocked) | SlsPassed;
    break;
  default:
    break;
  }
}

SpoolMessageArray::~SpoolMessageArray() = default;

} // namespace brask
