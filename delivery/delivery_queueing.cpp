// Queueing a processed or generated message for delivery: recipient by recipient to the internal
// server's queues or the Internet queues, a mixed message split into one copy per recipient,
// routing by sender for "FromStaticRoute"; and the lifetime of such a message.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "mailformat/spool_folders.h"

#include <algorithm>

namespace brask {

namespace {

#include "delivery/queueing_rows.inc"

void LogMessageLine(const MessageRow& row, const SpoolMessage& message) {
  LogLineWithTime(ReplaceTag(GetLocalizedText(row), "<ID>", message.messageId));
}

} // namespace

void GatewayServer::QueueForDelivery(SpoolMessage& message, bool controlFileCurrent) {
  const uint32_t count = message.recipients.Count();
  if (count == 0) {
    // Nothing decides where it goes; the rescan at the next start finds it again.
    LogMessageLine(kRowQueueNoRecipients, message);
    return;
  }
  const auto queueOne = [this](SpoolMessage& part, bool current) {
    const int status = QueueOneForDelivery(part, current);
    if (status != kOk) {
      LogMessageLine(kRowQueueFailed, part);
      LogLineWithTime(ErrorText(status));
    }
  };
  bool anyInternal = false;
  bool anyExternal = false;
  for (uint32_t position = 1; position <= count && count > 1; ++position) {
    EnvelopeRecipient recipient;
    if (message.recipients.GetAt(position, recipient)) {
      (IsInternalDelivery(recipient) ? anyInternal : anyExternal) = true;
    }
  }
  if (!anyInternal || !anyExternal) {
    queueOne(message, controlFileCurrent);
    return;
  }
  SpoolMessageArray copies;
  const int splitStatus = message.Split(copies, kSpoolDirectionOutgoing, 0);
  if (splitStatus != kOk) {
    // The message keeps its control file listing every recipient; the file copies already
    // made would only be orphans in the spool.
    for (uint32_t position = 2; position <= copies.Count(); ++position) {
      copies.At(position)->Reset(true);
    }
    LogMessageLine(kRowQueueSplitFailed, message);
    LogLineWithTime(ErrorText(splitStatus));
    return;
  }
  // The further copies first: until the first copy's control file is rewritten with its one
  // recipient, the original control file still lists everyone, so a crash in between delivers
  // some recipients twice after the restart, and none never.
  for (uint32_t position = 2; position <= copies.Count(); ++position) {
    queueOne(*copies.At(position), false);
  }
  queueOne(*copies.At(1), false);
}

int GatewayServer::QueueOneForDelivery(SpoolMessage& message, bool controlFileCurrent) {
  EnvelopeRecipient first;
  if (!message.recipients.GetAt(1, first)) {
    return kStatusNoSendTo;
  }
  if (IsInternalDelivery(first)) {
    return internalQueues.QueueForExchange(message, controlFileCurrent);
  }
  // A "FromStaticRoute" pattern matching the sender address: its route is a plain pattern
  // match of the sender router, which holds no DNS servers, so no lookup is made here. The null
  // sender of reports and notifications has no route, even under a "*" pattern.
  DeliveryTargetArray senderRoute;
  if (!message.sender.address.IsBlank() &&
      senderRouter.StaticRouteTargets(message.sender.address, senderRoute) &&
      !mainRouter.IsStaticRoutePattern(first.Domain())) {
    // The control file on disk does not hold the new flag: it is written again.
    controlFileCurrent = controlFileCurrent && (message.flags & SpoolMessage::QueueBySender) != 0;
    message.flags |= SpoolMessage::QueueBySender;
  }
  return internetQueues.QueueForInternet(
      message,
      [this](const SharedString& domain) {
        SharedString name;
        (void)mainRouter.RouteName(domain, name);
        return name;
      },
      controlFileCurrent);
}

uint32_t GatewayServer::GetQueueExpiry(const RecipientArray& recipients,
                                       bool isNotification) const {
  for (uint32_t position = 1; position <= recipients.Count(); ++position) {
    EnvelopeRecipient recipient;
    if (!recipients.GetAt(position, recipient)) {
      break;
    }
    if (!IsInboundDomain(recipient)) {
      const auto normal =
          static_cast<uint32_t>(Config().GetIntById(keyid::SMTPOutboundNormalExpire));
      if (!isNotification) {
        return normal;
      }
      return std::min(normal,
                      static_cast<uint32_t>(Config().GetIntById(keyid::SMTPOutboundDSNExpire)));
    }
  }
  return static_cast<uint32_t>(Config().GetIntById(keyid::ExchOutboundNormalExpire));
}

} // namespace brask
