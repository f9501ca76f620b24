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
#include "foundation/file_failure.h"
#include "foundation/isolation_gate.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/disk_space.h"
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

// True when the temporary folder, which the parse and the checks write to, has at least
// "DiskFullAlert" bytes free (always when that setting is 0); false when it cannot be read.
bool TemporaryFolderHasRoom() {
  const auto alert =
      static_cast<uint32_t>(GatewayServer::Config().GetIntByName(keyname::DiskFullAlert));
  if (alert == 0) {
    return true;
  }
  const SharedString folder = AppContextExists() ? GetAppContext()->GetTempFolder() : TempFolder();
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  return GetDiskSpace(folder, freeBytes, totalBytes) != 0 && freeBytes >= alert;
}

// The message file whose attempt file holds the mark of the processing run on this worker thread
// (ProcessingWorker::Run); empty while no run is marked. A run that ends by putting its message
// on the delayed list ends the mark there, before another worker can take the message up.
thread_local SharedString markedRunPath;

// Ends the calling thread's marked run when it is message's: the attempt file goes (the run
// ended) and message counts no run that ended the program. True when it was message's.
bool EndMarkedRun(SpoolMessage& message) {
  if (markedRunPath.IsEmpty() || !markedRunPath.Equals(message.messagePath)) {
    return false;
  }
  static_cast<void>(DeleteFileAt(SpoolSidePath(markedRunPath, kAttemptFileExtension)));
  markedRunPath.Clear();
  message.processingAttempts = -1;
  return true;
}

} // namespace

uint32_t ProcessingRetrySeconds(int32_t failedRuns) {
  const int32_t configured = GatewayServer::Config().GetIntById(keyid::ProcessingRetryDelay);
  const uint32_t seconds = configured > 0 ? static_cast<uint32_t>(configured) : 1;
  return failedRuns >= 2 ? 2 * seconds : seconds;
}

void DelayReceivedMessage(GatewayServer& gateway, const SpoolMessage& message) {
  SpoolMessage waiting(message);
  static_cast<void>(EndMarkedRun(waiting));
  LockGuard guard(gateway.scanRetryWaiting);
  gateway.scanRetryWaiting.Append(waiting);
}

ProcessingWorker::ProcessingWorker(GatewayServer* owner, const SpoolMessage& message, bool inbound)
    : GatewayThread(owner), entry_(message), inbound_(inbound) {
}

ProcessingWorker::~ProcessingWorker() = default;

uint32_t ProcessingWorker::Run() {
  WaitForGatewayReady();
  uint32_t result = 0;
  const size_t direction = inbound_ ? 0 : 1;
  do {
    handOffMarked_ = false;
    // While the disk is full the worker waits before it takes the gate or marks the message: the
    // wait may last hours, and a crash elsewhere meanwhile is none of this message's doing.
    if (!WaitWhileDiskFull()) {
      break; // stopping: the message stays in "MSG-IN" for the next start
    }
    // A message whose processing ended the program before (its attempt file) is processed
    // alone, so that a crash during it is its own; every other message shares the gate.
    const bool alone = entry_.processingAttempts > 0;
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
    // From here until the run ends the attempt file counts this run as one that ended the
    // program: a crash or a kill leaves it so for the next start.
    entry_.mayHaveSideFiles = true;
    if (MarkProcessingRun(entry_.messagePath, std::max(entry_.processingAttempts, 0) + 1)) {
      markedRunPath = entry_.messagePath;
    }
    {
      const CrashScope crashScope("processing", FirstRecipientAddress(entry_.recipients));
      CrashPoint("begin");
    }
    const uint64_t cpuBefore = ThreadCpuMicroseconds();
    result = mayOweAside && SetAsideOwed() ? 1 : static_cast<uint32_t>(ProcessMessage());
    // The run ended, whatever became of the message (a message still in "MSG-IN" stays for the
    // next start, or waits on the delayed list, which ended the mark already).
    if (!EndMarkedRun(entry_)) {
      markedRunPath.Clear();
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

void ProcessingWorker::DeferForWantOfResources(int status) {
  // Decided once the run's files are gone (EndDeferredRun): only then does the free space tell
  // whether the message used the room up itself.
  if (deferredStatus_ == kOk) {
    deferredStatus_ = status;
    deferredError_ = ErrorText(status); // takes the thread's file failure note
  }
}

void ProcessingWorker::EndDeferredRun() {
  if (deferredStatus_ == kOk) {
    return;
  }
  const int status = std::exchange(deferredStatus_, kOk);
  const SharedString error = std::move(deferredError_);
  deferredError_.Clear();
  // No check ran on what was read: the message is neither passed nor refused. When the temporary
  // folder has room again now that this run's files are gone, the message used it up itself (an
  // archive or deflate bomb, a huge attachment) and would do so at every run: such runs count
  // towards setting it aside. On a disk that stays short the run says nothing of the message.
  // The report of a message set aside so returns its header alone: a copy of the whole message
  // would need the room it used up.
  int32_t runs = 0;
  const SharedString messagePath = entry_.messagePath; // the set-aside resets entry_
  const AsideOutcome aside = TemporaryFolderHasRoom()
                                 ? CountFailedRun(status, runs, kDsnReturnHeadersOnly)
                                 : AsideOutcome::kNotAside;
  if (aside == AsideOutcome::kAside) {
    LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowNotCheckedNoResourcesAside), "<FILE>",
                                     messagePath.CStr(), "<ERROR>", error.CStr(), "<COUNT>",
                                     SharedString::FromInt(runs).CStr()));
  }
  if (aside != AsideOutcome::kNotAside) {
    return;
  }
  const uint32_t seconds = ProcessingRetrySeconds(runs);
  LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowNotCheckedNoResources), "<FILE>",
                                   entry_.messagePath.CStr(), "<ERROR>", error.CStr(), "<SECONDS>",
                                   SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

void ProcessingWorker::ProcessAgainIn(uint32_t seconds) {
  SpoolMessage waiting(entry_);
  waiting.nextTry = StampSecondsNow() + seconds;
  DelayReceivedMessage(*gateway, waiting);
}

void ProcessingWorker::NotHandedOn(int status, bool forWantOfSpace) {
  // A run that could not store its outputs for want of room says nothing of the message: it goes
  // through once there is room again, so such runs are not counted towards setting it aside.
  const bool fullDisk =
      forWantOfSpace || LastFileFailureMetFullDisk() || gateway->diskFull.load() != 0;
  LogLineWithTime(ErrorText(status)); // takes the thread's file failure note
  int32_t runs = 0;
  if (!fullDisk && CountFailedRun(status, runs) != AsideOutcome::kNotAside) {
    return;
  }
  const uint32_t seconds = ProcessingRetrySeconds(runs);
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowOutputNotQueued), "<FILE>",
                                 entry_.messagePath.CStr(), "<SECONDS>",
                                 SharedString::FromUnsigned(seconds).CStr()));
  ProcessAgainIn(seconds);
}

bool ProcessingWorker::AddFailureReport(PendingSpoolMessages& report, int32_t errorCode,
                                        const SharedString& text, DsnOptions options) {
  WideStringArray info;
  info.Append(AnsiToWide(text));
  bool unwritten = false;
  gateway->SendFailedDsn(static_cast<int>(ThreadNumber()), entry_.sender, errorCode,
                         SharedString(kStatusProcessingFailed), StringArray(), info,
                         entry_.recipients, entry_.messagePath, entry_.peer.ToDisplayText(),
                         DateTime::FromStampSeconds(entry_.queueTime), SharedString(),
                         entry_.messageId, 1, options, report.List(), &unwritten);
  return !unwritten;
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
  // The run stays marked in the attempt file until the move aside is done: when building or
  // committing the report ends the program, the next start takes the message up alone, and a
  // second such end sets it aside at the start after (SetAsideCrashingMessage), so that a report
  // that crashes every time costs a bounded number of starts. The attempt file goes aside with
  // the message.
  const CrashScope crashScope("processing-aside", FirstRecipientAddress(entry_.recipients));
  CrashPoint("report");
  const SharedString messagePath = entry_.messagePath; // the commit resets entry_
  const SharedString error = ErrorText(status);
  PendingSpoolMessages report;
  if (!AddFailureReport(report, status,
                        ReplaceTag(GetLocalizedText(kRowReportProcessingFailed), "<ERROR>", error),
                        reportOptions) ||
      !CommitAside(report,
                   ReplaceTwoTags(GetLocalizedText(kRowAsideProcessingFailed), "<COUNT>",
                                  SharedString::FromInt(runs).CStr(), "<ERROR>", error.CStr()))) {
    // Its sender must be told: the message stays in "MSG-IN" until the report can be written and
    // committed with the move. The failure file is the durable note of that: the runs after this
    // one, also after a restart, make the set-aside with this report instead of processing it.
    static_cast<void>(WriteFailedRuns(entry_.messagePath, runs, status, reportOptions));
    WaitToSetAside(ProcessingRetrySeconds(runs));
    return AsideOutcome::kOwed;
  }
  if (markedRunPath.Equals(messagePath)) {
    markedRunPath.Clear(); // the run ended; its attempt file went aside with the message
  }
  return AsideOutcome::kAside;
}

void ProcessingWorker::SetAsideCrashingMessage() {
  const int32_t runs = entry_.processingAttempts;
  const CrashScope crashScope("processing-aside", FirstRecipientAddress(entry_.recipients));
  if (runs >= kCrashedRunsBeforeAside + 2) {
    // Two starts before this one ended while they set it aside: its report (which reads the
    // message, its header fields and the content it returns) ends the program as well. The
    // message goes aside without one.
    if (!MoveMessageAside(
            entry_.messagePath, entry_.controlPath,
            AsideReasonText(AsideReason::kProcessingCrashedNoReport, kCrashedRunsBeforeAside))) {
      ProcessAgainIn(ProcessingRetrySeconds(0));
    }
    return;
  }
  // Each start that sets it aside counts in the attempt file first, so that a crash at any one
  // step is followed by another try with the report (the hand-off makes it one report at most),
  // and only a second crash in a row gives the report up.
  static_cast<void>(MarkProcessingRun(entry_.messagePath, runs + 1));
  CrashPoint("report");
  PendingSpoolMessages report;
  if (!AddFailureReport(report, kCrashReportErrorCode,
                        ReplaceTag(GetLocalizedText(kRowReportProcessingCrashed), "<COUNT>",
                                   SharedString::FromInt(kCrashedRunsBeforeAside))) ||
      !CommitAside(report,
                   AsideReasonText(AsideReason::kProcessingCrashed, kCrashedRunsBeforeAside))) {
    // No report was sent and the message is where it was: tried again a little later, with
    // the count as it was (which keeps the set-aside and its report owed across a restart).
    static_cast<void>(MarkProcessingRun(entry_.messagePath, runs));
    WaitToSetAside(ProcessingRetrySeconds(0));
  }
}

} // namespace brask
