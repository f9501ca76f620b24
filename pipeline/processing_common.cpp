// Steps shared by the inbound and the outbound processing workers.
#include "config/config_keys.h"
#include "config/config_store.h"
#include "delivery/recipient_merge.h"
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/charset.h"
#include "foundation/crash_point.h"
#include "foundation/file_failure.h"
#include "foundation/isolation_gate.h"
#include "foundation/log.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/process_info.h"
#include "foundation/platform/system_error.h"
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

// True when the thread's last failed file operation met a full disk (or a used-up quota).
bool FailedOnFullDisk() {
  const FileErrorReason reason = FileErrorReasonOf(LastFileFailure().systemError);
  return reason == FileErrorReason::kNoSpace || reason == FileErrorReason::kQuota;
}

} // namespace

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
    // A message that was being processed when the process died (its attempt file) is processed
    // alone, so that a crash during it is its own; every other message shares the gate.
    const bool alone = entry_.foundAtStart && entry_.processingAttempts >= 0;
    IsolationGate& gate = gateway->processingGate;
    const auto keepWaiting = [this] { return KeepRunning() && brask::IsRunning(); };
    if (!(alone ? gate.EnterAlone(keepWaiting) : gate.EnterShared(keepWaiting))) {
      break; // stopping: the message stays in "MSG-IN" for the next start
    }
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
      if (alone) {
        gate.LeaveAlone();
      } else {
        gate.LeaveShared();
      }
      continue;
    }
    if (entry_.foundAtStart) {
      // Found at a start: the attempt is on disk before the processing could end the process.
      entry_.processingAttempts = alone ? entry_.processingAttempts + 1 : 0;
      static_cast<void>(WriteProcessingAttempts(entry_.messagePath, entry_.processingAttempts));
    }
    {
      const CrashScope crashScope("processing", FirstRecipientAddress(entry_.recipients));
      CrashPoint("begin");
    }
    const uint64_t cpuBefore = ThreadCpuMicroseconds();
    result = static_cast<uint32_t>(ProcessMessage());
    if (alone) {
      gate.LeaveAlone();
    } else {
      gate.LeaveShared();
    }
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
  if (status != kOk && status != kStatusStopping) {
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
  SharedString seconds;
  seconds.AppendDecimalUnsigned(kNotNowRetrySeconds);
  LogLineWithTime(ReplaceThreeTags(GetLocalizedText(kRowMessageFileNotNow), "<FILE>",
                                   entry_.messagePath.CStr(), "<REASON>", reason.CStr(),
                                   "<SECONDS>", seconds.CStr()));
  SpoolMessage waiting(entry_);
  waiting.nextTry = StampSecondsNow() + kNotNowRetrySeconds;
  LockGuard guard(gateway->scanRetryWaiting);
  gateway->scanRetryWaiting.Append(waiting);
}

void ProcessingWorker::NotHandedOn(int status) {
  // A run that could not store its outputs for want of room says nothing of the message: it goes
  // through once there is room again, so such runs are not counted towards setting it aside.
  const bool fullDisk = FailedOnFullDisk() || gateway->diskFull.load() != 0;
  LogLineWithTime(ErrorText(status)); // takes the thread's file failure note
  if (entry_.foundAtStart && entry_.processingAttempts >= 0) {
    // The run ended without a crash: the attempt file counts only runs that never ended.
    static_cast<void>(DeleteFileAt(SpoolSidePath(entry_.messagePath, kAttemptFileExtension)));
    entry_.processingAttempts = -1;
  }
  if (!fullDisk) {
    int lastStatus = 0;
    int32_t runs = ReadFailedRuns(entry_.messagePath, lastStatus);
    runs = runs > 0 && lastStatus == status ? runs + 1 : 1;
    if (runs >= kFailedRunsBeforeAside && SetAside(status, runs)) {
      return;
    }
    static_cast<void>(WriteFailedRuns(entry_.messagePath, runs, status));
  }
  LogLineWithTime(ReplaceTag(GetLocalizedText(kRowOutputNotQueued), "<FILE>", entry_.messagePath));
}

bool ProcessingWorker::SetAside(int status, int32_t runs) {
  const SharedString error = ErrorText(status);
  // The report goes to delivery with the move aside in one hand-off: a crash at any step leaves
  // either the message in "MSG-IN" without report (processed again) or the message aside with
  // its report queued, never a second report or none.
  PendingSpoolMessages report;
  WideStringArray info;
  info.Append(
      AnsiToWide(ReplaceTag(GetLocalizedText(kRowReportProcessingFailed), "<ERROR>", error)));
  int32_t errorCode = status;
  gateway->SendFailedDsn(static_cast<int>(ThreadNumber()), entry_.sender, errorCode,
                         SharedString(kStatusProcessingFailed), StringArray(), info,
                         entry_.recipients, entry_.messagePath, entry_.peer.ToDisplayText(),
                         DateTime::FromStampSeconds(entry_.queueTime), SharedString(),
                         entry_.messageId, 1, 0, report.List());
  const SharedString reason =
      ReplaceTwoTags(GetLocalizedText(kRowAsideProcessingFailed), "<COUNT>",
                     SharedString::FromInt(runs).CStr(), "<ERROR>", error.CStr());
  SpoolMessageArray reports;
  report.TakeAll(reports);
  return HandOffPlanned(*gateway, reports, entry_, [&reason](SpoolHandOff& handOff) {
           return handOff.CommitSettingSourceAside(reason);
         }) == kOk;
}

} // namespace brask
