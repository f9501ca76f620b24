// The start-up rescans of the two spool folders: received messages of "MSG-IN" go back to
// processing, processed ones of "MSG-OUT" back into the delivery queues.
#include "config/config_keys.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_file.h"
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

// Reads every control file of the direction's folder and hands each readable one with
// recipients to take; logs the others and leaves their files. Ends at a stop request.
void ReloadSpool(int direction, bool verbose, const std::function<void(SpoolMessage&)>& take) {
  StringArray names;
  ListSpoolControlFiles(direction, names);
  const uint32_t count = names.Count();
  const uint32_t step = ProgressStep(count);
  const SharedString folder = SpoolFolderPath(SpoolFolderName(direction));
  SpoolMessage message;
  for (uint32_t position = 1; position <= count && IsRunning(); ++position) {
    message.Reset(false);
    message.controlPath = folder + *names.At(position);
    if (message.ReadControlFile(direction) && message.recipients.Count() != 0) {
      if (verbose && position % step == 0) {
        LogProgress(direction, position, count);
      }
      take(message);
    } else {
      LogProgress(direction, position, count);
      LogLine(ReplaceTag(GetLocalizedText(kRowUnableToReadMessage), "<FILE>", message.controlPath),
              true);
    }
  }
}

} // namespace

void GatewayServer::ReloadInboundSpool() {
  ReloadSpool(kSpoolDirectionReceived, verbose != 0,
              [this](SpoolMessage& message) { AcceptReceivedMessage(message, 0); });
}

void GatewayServer::ReloadOutboundSpool() {
  ReloadSpool(kSpoolDirectionOutgoing, verbose != 0, [this](SpoolMessage& message) {
    if (message.messageId.IsBlank()) {
      message.messageId = NextGeneratedMessageId();
    }
    if (message.queueTime == 0) {
      message.queueTime = StampSecondsNow();
    }
    // The lifetime counts from the first queueing, not from this start.
    message.expiry =
        message.queueTime +
        GetQueueExpiry(message.recipients, (message.flags & SpoolMessage::StatusNotification) != 0);
    static_cast<void>(message.WriteControlFile(kSpoolDirectionOutgoing));
    QueueForDelivery(message);
  });
}

} // namespace brask
