// Steps shared by the inbound and the outbound processing workers.
#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/platform/service_control.h"
#include "delivery/recipient_merge.h"
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/charset.h"
#include "foundation/crash_point.h"
#include "foundation/file_stamp.h"
#include "foundation/isolation_gate.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/disk_space.h"
#include "foundation/platform/fault_note.h"
#include "foundation/platform/process_info.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "mailformat/mime_parser.h"
#include "mailformat/spool_file_check.h"
#include "mailformat/spool_folders.h"
#include "pipeline/message_tests.h"
#include "pipeline/processing_private.h"
#include "pipeline/processing_worker.h"

#include <functional>
#include <utility>

namespace brask {

namespace {

#include "pipeline/processing_rows.inc"

// The enhanced status of the failure report of a message set aside after failed runs (RFC 3463:
// other or undefined mail system status).
constexpr const char* kStatusProcessingFailed = "5.3.0";

// The archive-state tags of zip (first) and RAR (second) entries, by state 1, 2, 3, other.
constexpr const char* kZipTags[] = {
    "[zip-pp-att]: ", "[zip-uk-att]: ", "[zip-vl-att]: ", "[zip-att]: "};
constexpr const char* kRarTags[] = {
    "[rar-pp-att]: ", "[rar-uk-att]: ", "[rar-vl-att]: ", "[rar-att]: "};

const char* ArchiveTag(const char* const* tags, int32_t state) {
  return state >= 1 && state <= 3 ? tags[state - 1] : tags[3];
}

// The enhanced status code a report of a message set aside carries is kStatusProcessingFailed;
// this is its error code for the overview of a message whose processing ended the program.
constexpr int32_t kCrashReportErrorCode = kStatusPermanentProblem;

// A poison message costs the first start and kCrashedRunsBeforeAside restarts before the start
// that sets it aside; the service unit must let a second one come in the same interval.
static_assert(2 * kCrashedRunsBeforeAside + 1 <= kServiceStartLimitBurst,
              "two messages that end the program must fit into the unit's start limit");

// What a message may need in the temporary folder while it is checked, as a multiple of its size:
// its decoded parts, a copy of the whole message, the processed message written anew, and the
// contents of its archives, which an ordinary archive of text may unpack to ten times its size.
// A run that runs out of room with less than this free above "DiskFullAlert" when it began met a
// short disk, not a message that uses the room up itself.
constexpr uint64_t kRoomPerMessageByte = 16;

// The options of the report of a message set aside because its runs used the room up themselves
// (EndDeferredRun): it returns the header alone, since a copy of the whole message would need the
// room it used up. No other set-aside returns the header alone but the one below, so these
// options, which the failure file keeps with an owed set-aside, also tell that the report says so
// in words.
constexpr DsnOptions kNoRoomReportOptions = kDsnReturnHeadersOnly;
// The options of the report of a message set aside because it waited for room until its queue's
// expiry had passed (EndWaitForRoom): the header alone as well, since the room is short; the
// attachments bit, which adds nothing to a header alone, tells it apart from the one above in an
// owed set-aside's failure file.
constexpr DsnOptions kWaitedForRoomReportOptions =
    kDsnReturnHeadersOnly | kDsnReturnWithoutAttachments;

// The waits of a message that waits for room grow with the time it has waited: one more retry
// delay for every kRoomWaitAgePerStep delays it has waited, up to kRoomWaitStepsMost delays, so
// that a message that waits for days costs a few hundred runs instead of a run a minute.
constexpr uint64_t kRoomWaitAgePerStep = 10;
constexpr uint64_t kRoomWaitStepsMost = 30;

// The setting that ends the wait for room of a received message of the direction, its queue's
// expiry, and its seconds (0 for a setting below 1).
const char* RoomWaitEndKey(bool inbound) {
  return inbound ? keyname::ExchOutboundNormalExpire : keyname::SMTPOutboundNormalExpire;
}

uint32_t RoomWaitEndSeconds(bool inbound) {
  const int32_t configured = GatewayServer::Config().GetIntByName(RoomWaitEndKey(inbound));
  return configured > 0 ? static_cast<uint32_t>(configured) : 0;
}

uint64_t DiskFullAlertBytes() {
  const int32_t alert = GatewayServer::Config().GetIntByName(keyname::DiskFullAlert);
  return alert > 0 ? static_cast<uint64_t>(alert) : 0;
}

// The bytes free in the temporary folder, which the parse and the checks write to; 0 when that
// cannot be read.
uint64_t TemporaryFolderFreeBytes() {
  const SharedString folder = AppContextExists() ? GetAppContext()->GetTempFolder() : TempFolder();
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  return GetDiskSpace(folder, freeBytes, totalBytes) != 0 ? freeBytes : 0;
}

// True when the temporary folder has at least "DiskFullAlert" bytes free (always when that
// setting is 0).
bool TemporaryFolderHasRoom() {
  const uint64_t alert = DiskFullAlertBytes();
  return alert == 0 || TemporaryFolderFreeBytes() >= alert;
}

// The message file whose processing run the calling worker thread holds (ProcessingWorker::Run):
// a crash of the thread meanwhile writes the message's attempt file with one more crash
// (HoldProcessingRun); empty while no run is held. A run that ends by putting its message on the
// delayed list ends the hold there, before another worker can take the message up.
thread_local SharedString heldRunPath;

// Holds the calling thread's run of message: a crash from here on is counted against it.
void HoldRun(const SpoolMessage& message, int32_t crashes) {
  if (HoldProcessingRun(message.messagePath, crashes)) {
    heldRunPath = message.messagePath;
  }
}

// Ends the calling thread's held run when it is message's: a crash is no longer counted against
// it, and the run ended without one, so the crashes counted before (its attempt file) are no
// longer in a row: the file goes and message counts none. True when it was message's.
bool EndHeldRun(SpoolMessage& message) {
  if (heldRunPath.IsEmpty() || !heldRunPath.Equals(message.messagePath)) {
    return false;
  }
  ReleaseProcessingRun();
  heldRunPath.Clear();
  if (message.processingAttempts >= 0) {
    static_cast<void>(DeleteFileAt(SpoolSidePath(message.messagePath, kAttemptFileExtension)));
  }
  message.processingAttempts = -1;
  return true;
}

// Ends whatever run the calling thread holds (its message handed on or set aside meanwhile).
void DropHeldRun() {
  ReleaseProcessingRun();
  heldRunPath.Clear();
}

} // namespace

uint32_t ProcessingRetrySeconds(int32_t failedRuns) {
  const int32_t configured = GatewayServer::Config().GetIntById(keyid::ProcessingRetryDelay);
  const uint32_t seconds = configured > 0 ? static_cast<uint32_t>(configured) : 1;
  return failedRuns >= 2 ? 2 * seconds : seconds;
}

uint32_t RoomWaitSeconds(uint32_t waitedSeconds) {
  const uint64_t delay = ProcessingRetrySeconds(0);
  const uint64_t steps =
      std::min(1 + waitedSeconds / (kRoomWaitAgePerStep * delay), kRoomWaitStepsMost);
  return static_cast<uint32_t>(std::min<uint64_t>(steps * delay, UINT32_MAX));
}

void DelayReceivedMessage(GatewayServer& gateway, const SpoolMessage& message) {
  SpoolMessage waiting(message);
  static_cast<void>(EndHeldRun(waiting));
  LockGuard guard(gateway.scanRetryWaiting);
  gateway.scanRetryWaiting.Append(waiting);
}

ProcessingWorker::ProcessingWorker(GatewayServer* owner, const SpoolMessage& message, bool inbound)
    : GatewayThread(owner), entry_(message), inbound_(inbound) {
}

ProcessingWorker::~ProcessingWorker() = default;

uint32_t ProcessingWorker::Run() {
  // The fault handler runs on it, also when the fault is a stack overflow.
  EnsureFaultSignalStack();
  WaitForGatewayReady();
  uint32_t result = 0;
  const size_t direction = inbound_ ? 0 : 1;
  do {
    handOffMarked_ = false;
    // While the disk is full the worker waits before it takes the gate or holds the run.
    if (!WaitWhileDiskFull()) {
      break; // stopping: the message stays in "MSG-IN" for the next start
    }
    // A message whose processing crashed the program before (its attempt file), or whose last
    // run used up the room it had (runAlone), is processed alone, so that a crash or a lack of
    // room during it is its own; every other message shares the gate.
    const bool alone = entry_.processingAttempts > 0 || entry_.runAlone;
    IsolationGate& gate = gateway->processingGate;
    const auto keepWaiting = [this] { return KeepRunning() && brask::IsRunning(); };
    if (!(alone ? gate.EnterAlone(keepWaiting) : gate.EnterShared(keepWaiting))) {
      break; // stopping: the message stays in "MSG-IN" for the next start
    }
    const auto leaveGate = [&gate, alone] {
      if (alone) {
        gate.LeaveAlone();
      } else {
        gate.LeaveShared();
      }
    };
    // A message file that is gone, is no regular file or not the size its control file recorded
    // is not processed: the message leaves the spool (moved aside, or its control file removed
    // when nothing else is left) with a line that names the file and the reason.
    // One that cannot be opened at the moment waits and is processed again a little later.
    SharedString reason;
    const SpoolFileProblem problem = CheckSpoolMessageFile(entry_, reason);
    if (problem == SpoolFileProblem::kNotNow) {
      WaitBeforeProcessingAgain(reason);
    } else if (problem != SpoolFileProblem::kNone) {
      static_cast<void>(
          SetAsideUnusableMessage(entry_.messagePath, entry_.controlPath, problem, reason));
    }
    if (problem != SpoolFileProblem::kNone) {
      leaveGate();
      continue;
    }
    if (entry_.processingAttempts >= kCrashedRunsBeforeAside) {
      // Processing it once more would end the program once more.
      SetAsideCrashingMessage();
      leaveGate();
      continue;
    }
    // Only a message that ran before can have a failure file that owes its set-aside.
    const bool mayOweAside = entry_.mayHaveSideFiles;
    // From here until the run ends a crash of this thread counts against the message: the fault
    // handler writes its attempt file with one more crash. A kill writes nothing.
    HoldRun(entry_, std::max(entry_.processingAttempts, 0) + 1);
    {
      const CrashScope crashScope("processing", FirstRecipientAddress(entry_.recipients));
      CrashPoint("begin");
    }
    const uint64_t cpuBefore = ThreadCpuMicroseconds();
    result = mayOweAside && SetAsideOwed() ? 1 : static_cast<uint32_t>(ProcessMessage());
    // The run ended, whatever became of the message (a message still in "MSG-IN" stays for the
    // next start, or waits on the delayed list, which ended the hold already).
    if (!EndHeldRun(entry_)) {
      DropHeldRun();
    }
    leaveGate();
    const uint64_t cpuAfter = ThreadCpuMicroseconds();
    gateway->processingCpuMicroseconds[direction].fetch_add(cpuAfter - cpuBefore);
    if (handOffMarked_) {
      gateway->handOffCpuMicroseconds[direction].fetch_add(cpuAfter - handOffCpuStart_);
    }
    gateway->processedMessages[direction].fetch_add(1);
    // At a stop request the waiting messages stay in "MSG-IN" for the next start.
  } while (KeepRunning() && brask::IsRunning() &&
           (inbound_ ? gateway->TakeNextInboundMessage(entry_)
                     : gateway->TakeNextOutboundMessage(entry_)));
  gateway->counters[inbound_ ? kRunningInboundCounter : kRunningOutboundCounter].fetch_sub(1);
  return result;
}

void ProcessingWorker::MarkHandOffStart() {
  handOffCpuStart_ = ThreadCpuMicroseconds();
  handOffMarked_ = true;
}

int32_t ReadHonourMask(const ConfigStore& config, const char* maskKey, SharedString& headerOut) {
  headerOut = config.GetTextByName(keyname::PreProcHdr);
  return headerOut.IsBlank() ? 0 : config.GetIntByName(maskKey);
}

void LogProcessingStart(const ThreadBase& thread, const MessageRow& row,
                        const SpoolMessage& entry) {
  const SharedString peer = entry.peer.name + " [" + entry.peer.FirstAddress().ToText() + "] (" +
                            entry.messageId + "-" + FileBaseName(entry.messagePath) + ")";
  thread.LogLine(ReplaceTag(GetLocalizedText(row), "<PEER>", peer));
}

SharedString FirstFromAddress(const MailMessage& message) {
  const MailAddress* first = message.from.First();
  return first != nullptr ? first->address : SharedString();
}

bool SummaryPartTag(const MimePartInfo& part, const char*& tagOut) {
  switch (part.kind) {
  case kPartTnef:
  case kPartHtmlBody:
  case kPartWholeMessage:
    return false;
  case kPartFromTnef:
    tagOut = "[tnef-att]: ";
    return true;
  case kPartHtmlInline:
    tagOut = "[html-att]: ";
    return true;
  case kPartEmbeddedMessage:
    tagOut = "[rfc822]: ";
    return true;
  case kPartFromEmbedded:
    tagOut = "[rfc822-att]: ";
    return true;
  case kPartDeliveryStatus:
    tagOut = "[dsn]: ";
    return true;
  case kPartSmime:
    tagOut = "[pkcs7]: ";
    return true;
  case kPartInZip:
    tagOut = ArchiveTag(kZipTags, part.detail);
    return true;
  case kPartInRar:
    tagOut = ArchiveTag(kRarTags, part.detail);
    return true;
  case kPartUuencoded:
    tagOut = "[att-att]: ";
    return true;
  default:
    tagOut = "";
    return true;
  }
}

void LogMessageSummary(const ThreadBase& thread, const SpoolMessage& entry,
                       const MailMessage& message, const SharedString& fromAddress,
                       int32_t honourMask, int32_t preProcessing, bool fullParse) {
  const SharedString& sender = entry.sender.address;
  thread.LogLine(GetLocalizedText(kRowSummaryFrom) + sender);
  if (!TextSlice(fromAddress).EqualsNoCaseExact(sender)) {
    thread.LogLine(GetLocalizedText(kRowSummarySender) + fromAddress);
  }
  const SharedString toLabel = GetLocalizedText(kRowSummaryTo);
  const uint32_t count = entry.recipients.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    EnvelopeRecipient recipient;
    if (entry.recipients.GetAt(position, recipient)) {
      thread.LogLine(toLabel + recipient.address);
    }
  }
  thread.LogLineWide(GetLocalizedWideText(kRowSummarySubject) + message.subject);
  thread.LogLine(GetLocalizedText(kRowSummaryType) + DescribeMessageType(message));
  if (preProcessing != 0) {
    thread.LogLine(GetLocalizedText(kRowSummaryPreProcessing) +
                   FormatPreProcessingSteps(honourMask, preProcessing));
  }
  if (fullParse) {
    const WideString attachmentLabel = GetLocalizedWideText(kRowSummaryAttachment);
    for (uint32_t position = 1; position <= message.parts.Count(); ++position) {
      const MimePartInfo* part = message.parts.At(position);
      const char* tag = nullptr;
      if (part != nullptr && SummaryPartTag(*part, tag)) {
        thread.LogLineWide(attachmentLabel + TextSlice::FromCString(tag).AnsiToWide() +
                           part->displayName);
      }
    }
  }
  SharedString size = GetLocalizedText(kRowSummarySize);
  size.AppendDecimalUnsigned(FileSizeKb(entry.messagePath));
  thread.LogLine(size + " K");
}

int ParseReceivedMessage(const ThreadBase& thread, SpoolMessage& entry, MimeParser& parser,
                         MailMessage& message, bool fullParse, const uint64_t& options) {
  int32_t nesting = 0;
  const int status =
      ParseMessageFile(parser, entry.messagePath, message, &nesting, !fullParse, &options);
  if (status != kOk && status != kStatusStopping && !IsParseResourceFailure(status)) {
    thread.LogLine(ErrorText(status));
  }
  if (status == kStatusOpenMessage) {
    DeleteReceivedMessage(entry); // nothing to deliver, nothing to keep
  }
  return status;
}

void ApplyHandOffSettings(const ConfigStore& config, const char* bccKey, const char* successKey,
                          const char* fullKey, RecipientArray& recipients,
                          EnvelopeRecipient& sender, const StringArray& moreCopies,
                          bool successExempt) {
  MergeIntoRecipients(config.GetTextListByName(bccKey), recipients);
  MergeIntoRecipients(moreCopies, recipients);
  if (config.GetIntByName(successKey) != 0 && !successExempt) {
    for (uint32_t position = 1; position <= recipients.Count(); ++position) {
      recipients.At(position)->dsnFlags &= ~EnvelopeRecipient::NotifySuccess;
    }
  }
  if (config.GetIntByName(fullKey) != 0) {
    sender.dsnFlags &= ~EnvelopeRecipient::RetFull;
  }
}

void PrepareRewrittenMessage(MailMessage& message, const StringArray& carriedNames,
                             bool tnefRemoved) {
  message.carriedHeaders.Clear();
  message.CollectCarriedHeaders(carriedNames);
  for (const int32_t kind : {kPartHtmlBody, kPartWholeMessage, kPartFromEmbedded, kPartInZip,
                             kPartInRar, kPartUuencoded}) {
    message.RemovePartsOfKind(kind);
  }
  if (!tnefRemoved) {
    message.RemovePartsOfKind(kPartFromTnef);
  }
}

void DeleteReceivedMessage(SpoolMessage& received) {
  RemoveSpooledMessage(received);
  received.Reset(false);
}

namespace {

// The common part of HandOffToDelivery and ProcessingWorker::SetAside: outputs (message files in
// "MSG-OUT", no control files; taken over) are planned for the queues, a SpoolHandOff from the
// received message is committed by commit, and the parts are queued. Returns 0, or the status
// that ended it (the outputs' files removed, the received message as it was).
int HandOffPlanned(GatewayServer& gateway, SpoolMessageArray& outputs, SpoolMessage& received,
                   const std::function<bool(SpoolHandOff&)>& commit) {
  DeliveryPlan plan;
  for (uint32_t position = 1; position <= outputs.Count(); ++position) {
    const int status = gateway.PlanDelivery(*outputs.At(position), plan);
    if (status == kStatusNoSendTo) {
      // Nobody to deliver it to (no forward address configured): logged and not kept, as a
      // control file without recipients could never be delivered.
      LogLineWithTime(ErrorText(status) + " (" + outputs.At(position)->messageId + ")");
      static_cast<void>(DeleteFileAt(outputs.At(position)->messagePath));
      continue;
    }
    if (status != kOk) {
      // Nothing of this run reaches delivery: the received message is processed again.
      for (uint32_t part = 1; part <= plan.parts.Count(); ++part) {
        static_cast<void>(DeleteFileAt(plan.parts.At(part)->messagePath));
      }
      for (uint32_t rest = position; rest <= outputs.Count(); ++rest) {
        static_cast<void>(DeleteFileAt(outputs.At(rest)->messagePath));
      }
      return status;
    }
  }
  SpoolHandOff handOff(received, kSpoolDirectionReceived, kSpoolDirectionOutgoing);
  for (uint32_t part = 1; part <= plan.parts.Count(); ++part) {
    handOff.AddOutput(*plan.parts.At(part));
  }
  if (!commit(handOff)) {
    return kStatusSpoolWriteFile;
  }
  for (uint32_t part = 1; part <= plan.parts.Count(); ++part) {
    plan.parts.At(part)->controlPath = handOff.Outputs().At(part)->controlPath;
  }
  QueuePlannedParts(plan);
  received.Reset(false);
  return kOk;
}

} // namespace

int HandOffToDelivery(GatewayServer& gateway, PendingSpoolMessages& pending,
                      const SpoolMessage* output, SpoolMessage& received) {
  SpoolMessageArray outputs;
  pending.TakeAll(outputs);
  if (output != nullptr) {
    outputs.Append(*output);
  }
  return HandOffPlanned(gateway, outputs, received,
                        [](SpoolHandOff& handOff) { return handOff.CommitConsumingSource(); });
}

void ProcessingWorker::HandOn(PendingSpoolMessages& pending, const SpoolMessage* output) {
  const int status = HandOffToDelivery(*gateway, pending, output, entry_);
  if (status != kOk) {
    NotHandedOn(status);
  }
}

void ProcessingWorker::WaitBeforeProcessingAgain(const SharedString& reason) {
  const uint32_t seconds = ProcessingRetrySeconds(0);
  LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowMessageFileNotNow), "<FILE>",
                                   entry_.messagePath.CStr(), "<REASON>", reason.CStr(),
                                   "<SECONDS>", SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

int ProcessingWorker::RunProcessing(const std::function<int()>& pipeline) {
  roomAtStart_ = TemporaryFolderFreeBytes();
  int result = 0;
  {
    // The run's verdict on a lack of room comes from the write that failed, wherever it was; the
    // thread's note of the last failed file operation may be replaced or cleared by anything the
    // run does after it (another part file, the copy of the whole message, a log line).
    const RoomShortageWatch watch;
    runRoomWatch_ = &watch;
    result = pipeline();
    runRoomWatch_ = nullptr;
  }
  // The run's parsers and their files are gone now.
  EndDeferredRun();
  return result;
}

bool ProcessingWorker::RunRanOutOfRoom() const {
  return runRoomWatch_ != nullptr && runRoomWatch_->RanOutOfRoom();
}

void ProcessingWorker::DeferForWantOfResources(int status, bool ownRoomUse) {
  // Decided once the run's files are gone (EndDeferredRun): only then does the free space tell
  // whether the message used the room up itself.
  if (deferredStatus_ == kOk) {
    deferredStatus_ = status;
    deferredForRoom_ = RunRanOutOfRoom();
    deferredOwnRoomUse_ = ownRoomUse;
    deferredError_ = ErrorText(status); // takes the thread's file failure note
  }
}

bool ProcessingWorker::HadAmpleRoom() const {
  const int64_t recorded = entry_.messageSize;
  const uint64_t size =
      recorded >= 0 ? static_cast<uint64_t>(recorded) : FileSizeOfPath(entry_.messagePath);
  return roomAtStart_ >= DiskFullAlertBytes() + kRoomPerMessageByte * size;
}

void ProcessingWorker::EndDeferredRun() {
  if (deferredStatus_ == kOk) {
    return;
  }
  const int status = std::exchange(deferredStatus_, kOk);
  const bool forRoom = std::exchange(deferredForRoom_, false);
  const bool ownRoomUse = std::exchange(deferredOwnRoomUse_, true);
  const SharedString error = std::move(deferredError_);
  deferredError_.Clear();
  // No check ran on what was read: the message is neither passed nor refused. A run that ran out
  // of room although the temporary folder had ample room for a message of its size when it began
  // (HadAmpleRoom), and has room again now that the run's files are gone, used the room up itself
  // (an archive or deflate bomb) and would do so at every run: such runs count towards setting it
  // aside, and its later runs are processed alone, so that the count stays its own. A message
  // that merely needs more than a short disk offers, or that met the lack of another resource
  // (which says nothing of it), waits, however often, until its run goes through.
  // The report of a message set aside so returns its header alone: a copy of the whole message
  // would need the room it used up.
  int32_t runs = 0;
  const SharedString messagePath = entry_.messagePath; // the set-aside resets entry_
  const bool usedRoomUp = forRoom && ownRoomUse && HadAmpleRoom() && TemporaryFolderHasRoom();
  if (usedRoomUp) {
    entry_.runAlone = true;
  }
  const AsideOutcome aside =
      usedRoomUp ? CountFailedRun(status, runs, kNoRoomReportOptions) : AsideOutcome::kNotAside;
  if (aside == AsideOutcome::kAside) {
    LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowNotCheckedNoResourcesAside), "<FILE>",
                                     messagePath.CStr(), "<ERROR>", error.CStr(), "<COUNT>",
                                     SharedString::FromInt(runs).CStr()));
  }
  if (aside != AsideOutcome::kNotAside) {
    return;
  }
  // A run counted towards the set-aside waits as a failed run does; any other waits for room.
  uint32_t seconds = ProcessingRetrySeconds(runs);
  if (!usedRoomUp && EndWaitForRoom(status, error, seconds)) {
    return;
  }
  LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowNotCheckedNoResources), "<FILE>",
                                   entry_.messagePath.CStr(), "<ERROR>", error.CStr(), "<SECONDS>",
                                   SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

bool ProcessingWorker::EndWaitForRoom(int status, const SharedString& error, uint32_t& waitOut) {
  const uint32_t expiry = RoomWaitEndSeconds(inbound_);
  const StampSeconds now = StampSecondsNow();
  if (entry_.queueTime == 0) {
    // A control file that holds no time of receipt: the wait counts from now, and from the
    // waiting copy's time at its later runs.
    entry_.queueTime = now;
  }
  const StampSeconds waited = now > entry_.queueTime ? now - entry_.queueTime : 0;
  if (waited < expiry) {
    waitOut = std::min(RoomWaitSeconds(waited), expiry - waited);
    return false;
  }
  // Its sender must not wait without end for a verdict that the gateway cannot give.
  const SharedString messagePath = entry_.messagePath; // the set-aside resets entry_
  if (SetAside(status, kFailedRunsBeforeAside, kWaitedForRoomReportOptions) ==
      AsideOutcome::kAside) {
    SharedString line = ReplaceThreeTags(GetLocalizedText(kRowNotCheckedNoResourcesExpired),
                                         "<FILE>", messagePath.CStr(), "<ERROR>", error.CStr(),
                                         "<SECONDS>", SharedString::FromUnsigned(expiry).CStr());
    LogLineWithTime(ReplaceTag(line, "<KEY>", RoomWaitEndKey(inbound_)));
  }
  return true;
}

void ProcessingWorker::ProcessAgainIn(uint32_t seconds) {
  SpoolMessage waiting(entry_);
  waiting.nextTry = StampSecondsNow() + seconds;
  DelayReceivedMessage(*gateway, waiting);
}

void ProcessingWorker::NotHandedOn(int status) {
  // A run that could not store its outputs for want of room says nothing of the message: it goes
  // through once there is room again, so such runs are not counted towards setting it aside; it
  // waits for room, to the end of that wait.
  const bool fullDisk = RunRanOutOfRoom() || gateway->diskFull.load() != 0;
  const SharedString error = ErrorText(status); // takes the thread's file failure note
  LogLineWithTime(error);
  int32_t runs = 0;
  uint32_t seconds = 0;
  if (fullDisk) {
    if (EndWaitForRoom(status, error, seconds)) {
      return;
    }
  } else if (CountFailedRun(status, runs) != AsideOutcome::kNotAside) {
    return;
  } else {
    seconds = ProcessingRetrySeconds(runs);
  }
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowOutputNotQueued), "<FILE>",
                                 entry_.messagePath.CStr(), "<SECONDS>",
                                 SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

bool ProcessingWorker::AddFailureReport(PendingSpoolMessages& report, int32_t errorCode,
                                        const SharedString& text, SharedString& sendingLineOut,
                                        DsnOptions options) {
  WideStringArray info;
  info.Append(AnsiToWide(text));
  bool unwritten = false;
  gateway->SendFailedDsn(static_cast<int>(ThreadNumber()), entry_.sender, errorCode,
                         SharedString(kStatusProcessingFailed), StringArray(), info,
                         entry_.recipients, entry_.messagePath, entry_.peer.ToDisplayText(),
                         DateTime::FromStampSeconds(entry_.queueTime), SharedString(),
                         entry_.messageId, 1, options, report.List(), &unwritten, &sendingLineOut);
  return !unwritten;
}

bool ProcessingWorker::CommitAsideWithReport(PendingSpoolMessages& report,
                                             const SharedString& sendingLine,
                                             const SharedString& reason) {
  if (!CommitAside(report, reason)) {
    return false;
  }
  if (!sendingLine.IsEmpty()) {
    LogLineWithTime(sendingLine);
  }
  return true;
}

bool ProcessingWorker::CommitAside(PendingSpoolMessages& report, const SharedString& reason) {
  // The report goes to delivery with the move aside in one hand-off: a crash at any step leaves
  // either the message in "MSG-IN" without report (processed again) or the message aside with
  // its report queued, never a second report or none.
  SpoolMessageArray reports;
  report.TakeAll(reports);
  return HandOffPlanned(*gateway, reports, entry_, [&reason](SpoolHandOff& handOff) {
           return handOff.CommitSettingSourceAside(reason);
         }) == kOk;
}

ProcessingWorker::AsideOutcome ProcessingWorker::CountFailedRun(int status, int32_t& runsOut,
                                                                DsnOptions reportOptions) {
  entry_.mayHaveSideFiles = true; // its failure file, now or from an earlier run
  int lastStatus = 0;
  const int32_t before = ReadFailedRuns(entry_.messagePath, lastStatus);
  runsOut = before > 0 && lastStatus == status ? before + 1 : 1;
  if (runsOut >= kFailedRunsBeforeAside) {
    return SetAside(status, runsOut, reportOptions);
  }
  static_cast<void>(WriteFailedRuns(entry_.messagePath, runsOut, status));
  return AsideOutcome::kNotAside;
}

bool ProcessingWorker::SetAsideOwed() {
  int status = kOk;
  DsnOptions reportOptions = 0;
  const int32_t runs = ReadFailedRuns(entry_.messagePath, status, &reportOptions);
  if (runs < kFailedRunsBeforeAside) {
    return false;
  }
  static_cast<void>(SetAside(status, runs, reportOptions));
  return true;
}

void ProcessingWorker::WaitToSetAside(uint32_t seconds) {
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowAsideWithReportLater), "<FILE>",
                                 entry_.messagePath.CStr(), "<SECONDS>",
                                 SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

ProcessingWorker::AsideOutcome ProcessingWorker::SetAside(int status, int32_t runs,
                                                          DsnOptions reportOptions) {
  // The run stays held until the move aside is done: when building or committing the report
  // crashes the program, the next start takes the message up alone, and a second such crash sets
  // it aside at the start after (SetAsideCrashingMessage), so that a report that crashes every
  // time costs a bounded number of starts.
  const CrashScope crashScope("processing-aside", FirstRecipientAddress(entry_.recipients));
  CrashPoint("report");
  const SharedString messagePath = entry_.messagePath; // the commit resets entry_
  const SharedString error = ErrorText(status);
  PendingSpoolMessages report;
  // A sender learns in words why a message that used the room up itself, or that waited for room
  // to the end, was set aside: an error line of a file the gateway could not create would tell it
  // nothing.
  SharedString text;
  SharedString reason;
  if (reportOptions == kWaitedForRoomReportOptions) {
    text = GetLocalizedText(kRowReportNotCheckedWaitedForRoom);
    reason = ReplaceThreeTags(GetLocalizedText(kRowAsideWaitedForRoom), "<SECONDS>",
                              SharedString::FromUnsigned(RoomWaitEndSeconds(inbound_)).CStr(),
                              "<KEY>", RoomWaitEndKey(inbound_), "<ERROR>", error.CStr());
  } else {
    text = reportOptions == kNoRoomReportOptions
               ? GetLocalizedText(kRowReportNotCheckedNoRoom)
               : ReplaceTag(GetLocalizedText(kRowReportProcessingFailed), "<ERROR>", error);
    reason = ReplaceTwoTags(GetLocalizedText(kRowAsideProcessingFailed), "<COUNT>",
                            SharedString::FromInt(runs).CStr(), "<ERROR>", error.CStr());
  }
  SharedString sendingLine;
  if (!AddFailureReport(report, status, text, sendingLine, reportOptions) ||
      !CommitAsideWithReport(report, sendingLine, reason)) {
    // Its sender must be told: the message stays in "MSG-IN" until the report can be written and
    // committed with the move. The failure file is the durable note of that: the runs after this
    // one, also after a restart, make the set-aside with this report instead of processing it.
    entry_.mayHaveSideFiles = true; // its failure file: the next run makes the set-aside
    static_cast<void>(WriteFailedRuns(entry_.messagePath, runs, status, reportOptions));
    WaitToSetAside(ProcessingRetrySeconds(runs));
    return AsideOutcome::kOwed;
  }
  if (heldRunPath.Equals(messagePath)) {
    DropHeldRun(); // the run ended; a crash now would write a file beside no message
  }
  return AsideOutcome::kAside;
}

void ProcessingWorker::SetAsideCrashingMessage() {
  const int32_t runs = entry_.processingAttempts;
  const CrashScope crashScope("processing-aside", FirstRecipientAddress(entry_.recipients));
  if (runs >= kCrashedRunsBeforeAside + 2) {
    // Two starts before this one crashed while they set it aside: its report (which reads the
    // message, its header fields and the content it returns) crashes the program as well. The
    // message goes aside without one.
    if (!MoveMessageAside(
            entry_.messagePath, entry_.controlPath,
            AsideReasonText(AsideReason::kProcessingCrashedNoReport, kCrashedRunsBeforeAside))) {
      ProcessAgainIn(ProcessingRetrySeconds(0));
    }
    return;
  }
  // A crash while it is set aside counts as one more (the fault handler writes the attempt file),
  // so that a crash at any one step is followed by another try with the report (the hand-off
  // makes it one report at most), and only a second crash in a row gives the report up. A kill
  // counts nothing: the next start tries again.
  static_cast<void>(HoldProcessingRun(entry_.messagePath, runs + 1));
  CrashPoint("report");
  PendingSpoolMessages report;
  SharedString sendingLine;
  const bool aside =
      AddFailureReport(report, kCrashReportErrorCode,
                       ReplaceTag(GetLocalizedText(kRowReportProcessingCrashed), "<COUNT>",
                                  SharedString::FromInt(kCrashedRunsBeforeAside)),
                       sendingLine) &&
      CommitAsideWithReport(
          report, sendingLine,
          AsideReasonText(AsideReason::kProcessingCrashed, kCrashedRunsBeforeAside));
  ReleaseProcessingRun();
  if (!aside) {
    // No report was sent and the message is where it was, its attempt file as it was (which
    // keeps the set-aside and its report owed across a restart): tried again a little later.
    WaitToSetAside(ProcessingRetrySeconds(0));
  }
}

} // namespace brask
