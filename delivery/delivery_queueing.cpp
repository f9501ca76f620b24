// Queueing a processed or generated message for delivery: the one routing of a message to the
// internal server's queues or the Internet queues (a mixed message split into one copy per
// recipient, routing by sender for "FromStaticRoute"), the queueing of a message no hand-off
// owns, and the lifetime of such a message.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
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

int GatewayServer::PlanDelivery(const SpoolMessage& message, DeliveryPlan& planOut) {
  const uint32_t count = message.recipients.Count();
  if (count == 0) {
    return kStatusNoSendTo;
  }
  bool anyInternal = false;
  bool anyExternal = false;
  for (uint32_t position = 1; position <= count && count > 1; ++position) {
    EnvelopeRecipient recipient;
    if (message.recipients.GetAt(position, recipient)) {
      (IsInternalDelivery(recipient) ? anyInternal : anyExternal) = true;
    }
  }
  SpoolMessage whole(message);
  SpoolMessageArray copies;
  // A mix goes one copy per recipient, the first keeping the message's own file.
  int status = anyInternal && anyExternal ? whole.Split(copies, kSpoolDirectionOutgoing, 0) : kOk;
  if (status == kOk && copies.IsEmpty()) {
    copies.Append(whole);
  }
  const uint32_t planned = planOut.parts.Count();
  for (uint32_t position = 1; status == kOk && position <= copies.Count(); ++position) {
    SpoolMessage& part = *copies.At(position);
    EnvelopeRecipient first;
    static_cast<void>(part.recipients.GetAt(1, first));
    if (IsInternalDelivery(first)) {
      status = internalQueues.PlanForExchange(part, planOut);
      continue;
    }
    // A "FromStaticRoute" pattern matching the sender address: its route is a plain pattern
    // match of the sender router, which holds no DNS servers, so no lookup is made here. The
    // null sender of reports and notifications has no route, even under a "*" pattern.
    DeliveryTargetArray senderRoute;
    if (!part.sender.address.IsBlank() &&
        senderRouter.StaticRouteTargets(part.sender.address, senderRoute) &&
        !mainRouter.IsStaticRoutePattern(first.Domain())) {
      part.flags |= SpoolMessage::QueueBySender;
    }
    status = internetQueues.PlanForInternet(
        part,
        [this](const SharedString& domain) {
          SharedString name;
          (void)mainRouter.RouteName(domain, name);
          return name;
        },
        planOut);
  }
  if (status != kOk) {
    // The copies made for this message are not needed; the message keeps its own file.
    for (uint32_t position = copies.Count(); position >= 2; --position) {
      copies.At(position)->Reset(true);
    }
    for (uint32_t position = planOut.parts.Count(); position > planned; --position) {
      SpoolMessage& part = *planOut.parts.At(position);
      if (!part.messagePath.Equals(message.messagePath)) {
        static_cast<void>(DeleteFileAt(part.messagePath));
      }
      planOut.parts.RemoveAt(position);
      planOut.queueNames.RemoveAt(position);
      planOut.queues.pop_back();
    }
  }
  return status;
}

void GatewayServer::QueueForDelivery(SpoolMessage& message, bool controlFileCurrent) {
  if (message.recipients.Count() == 0) {
    // Nothing decides where it goes; the rescan at the next start finds it again.
    LogMessageLine(kRowQueueNoRecipients, message);
    return;
  }
  DeliveryPlan plan;
  int status = PlanDelivery(message, plan);
  if (status != kOk) {
    LogMessageLine(plan.parts.IsEmpty() && message.recipients.Count() > 1 ? kRowQueueSplitFailed
                                                                          : kRowQueueFailed,
                   message);
    LogLineWithTime(ErrorText(status));
    return;
  }
  status = QueueDeliveryPlan(message, plan, controlFileCurrent);
  if (status != kOk) {
    LogMessageLine(kRowQueueFailed, message);
    LogLineWithTime(ErrorText(status));
  }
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
