// The start-up rescans of the two spool folders: received messages of "MSG-IN" go back to
// processing, processed ones of "MSG-OUT" back into the delivery queues.
#include "config/app_context.h"
#include "config/config_keys.h"
#include "delivery/spool_hand_off.h"
#include "delivery/spool_leftovers.h"
#include "foundation/date_time.h"
#include "foundation/file_stamp.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/platform/system_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/mime_parser.h"
#include "mailformat/spool_file.h"
#include "mailformat/spool_file_check.h"
#include "mailformat/spool_folders.h"

#include <functional>

namespace brask {

namespace {

#include "pipeline/processing_rows.inc"

// One progress line per message up to 100 messages, per tenth up to 1,000, per hundredth above.
uint32_t ProgressStep(uint32_t count) {
  if (count <= 100) {
    return 1;
  }
  return count <= 1000 ? 10 : 100;
}

void LogProgress(int direction, uint32_t position, uint32_t count) {
  SharedString progress;
  progress.AppendDecimalUnsigned(position);
  progress += " / ";
  progress.AppendDecimalUnsigned(count);
  LogLine(ReplaceTwoTags(GetLocalizedText(kRowReadingSpool), "<FOLDER>", SpoolFolderName(direction),
                         "<PROGRESS>", progress.CStr()),
          true);
}

// A control file that cannot be read or names no recipient would fail again at every start: its
// message goes aside for the postmaster, or, with its message file gone, the control file goes.
void SetAsideUnreadable(const SpoolMessage& message, int direction) {
  const SharedString messagePath = SpoolSidePath(message.controlPath, "TXT");
  if (!messagePath.IsEmpty() && FileExists(messagePath)) {
    static_cast<void>(MoveMessageAside(messagePath, message.controlPath,
                                       AsideReasonText(AsideReason::kUnreadableControl)));
  } else if (direction == kSpoolDirectionReceived || direction == kSpoolDirectionOutgoing) {
    static_cast<void>(DeleteFileAt(message.controlPath));
  }
}

// Reads every control file of the direction's folder and hands each readable one with
// recipients to take (which returns false when it set the message aside itself); logs the
// others and sets them aside. Ends at a stop request.
void ReloadSpool(int direction, bool verbose, const std::function<bool(SpoolMessage&)>& take) {
  StringArray names;
  ListSpoolControlFiles(direction, names);
  const uint32_t count = names.Count();
  const uint32_t step = ProgressStep(count);
  const SharedString folder = SpoolFolderPath(SpoolFolderName(direction));
  SpoolMessage message;
  for (uint32_t position = 1; position <= count && IsRunning(); ++position) {
    message.Reset(false);
    message.mayHaveSideFiles = false;
    message.processingAttempts = -1;
    message.runAlone = false;
    message.controlPath = folder + *names.At(position);
    if (message.ReadControlFile(direction) && message.recipients.Count() != 0) {
      if (verbose && position % step == 0) {
        LogProgress(direction, position, count);
      }
      // A message file replaced or cut short since its control file was written is neither
      // processed nor delivered; one that cannot be opened at the moment is taken all the same
      // (its processing or delivery looks again).
      SharedString reason;
      const SpoolFileProblem problem = CheckSpoolMessageFile(message, reason);
      if (problem != SpoolFileProblem::kNone && problem != SpoolFileProblem::kNotNow) {
        static_cast<void>(
            SetAsideUnusableMessage(message.messagePath, message.controlPath, problem, reason));
        continue;
      }
      static_cast<void>(take(message));
    } else {
      LogProgress(direction, position, count);
      LogLine(ReplaceTag(GetLocalizedText(kRowUnableToReadMessage), "<FILE>", message.controlPath),
              true);
      message.controlPath = folder + *names.At(position);
      SetAsideUnreadable(message, direction);
    }
  }
}

} // namespace

void GatewayServer::ReloadInboundSpool() {
  // What a crash left, before anything is read: hand-offs completed or undone, temporary files
  // and leftovers removed, message files without control file set aside. No thread works on the
  // spool yet.
  const FileTime start = ReadSystemFileTime();
  static_cast<void>(RecoverHandOffRecords());
  static_cast<void>(SortOutSpoolLeftovers());
  if (AppContextExists()) {
    static_cast<void>(RemoveTemporaryLeftovers(GetAppContext()->GetTempFolder(), start));
  }
  // A message with an attempt file crashed the program while it was processed: a worker takes it
  // up alone, or sets it aside with a report when that happened too often in a row
  // (ProcessingWorker::Run). One whose last counted run ran out of the room it had is processed
  // alone as well (SpoolMessage::runAlone).
  ReloadSpool(kSpoolDirectionReceived, verbose != 0, [this](SpoolMessage& message) {
    message.mayHaveSideFiles = true;
    message.processingAttempts = ReadProcessingAttempts(message.messagePath);
    int lastStatus = 0;
    message.runAlone =
        ReadFailedRuns(message.messagePath, lastStatus) > 0 && IsParseResourceFailure(lastStatus);
    AcceptReceivedMessage(message, 0);
    return true;
  });
}

void GatewayServer::ReloadOutboundSpool() {
  ReloadSpool(kSpoolDirectionOutgoing, verbose != 0, [this](SpoolMessage& message) {
    // A file read as it is is queued as it is: the start writes only what it had to fill in.
    bool filledIn = false;
    if (message.messageId.IsBlank()) {
      message.messageId = NextGeneratedMessageId();
      filledIn = true;
    }
    if (message.queueTime == 0) {
      message.queueTime = StampSecondsNow();
      filledIn = true;
    }
    // The lifetime counts from the first queueing, not from this start; it is worked out at every
    // start, so the file need not hold it.
    message.expiry =
        message.queueTime +
        GetQueueExpiry(message.recipients, (message.flags & SpoolMessage::StatusNotification) != 0);
    QueueForDelivery(message, !filledIn || message.WriteControlFile(kSpoolDirectionOutgoing));
    return true;
  });
}

} // namespace brask
