// Queueing a processed or generated message for delivery: recipient by recipient to the internal
// server's queues or the Internet queues, a mixed message split into one copy per recipient,
// routing by sender for "FromStaticRoute"; and the lifetime of such a message.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "delivery/spool_hand_off.h"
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
      planOut.parts.Append(part);
      planOut.queueNames.Append(QueueManager::ExchangeQueueBase(part.priority));
      planOut.queues.push_back(&internalQueues);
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
    SpoolMessageArray parts;
    StringArray names;
    status = internetQueues.SplitForInternet(
        part,
        [this](const SharedString& domain) {
          SharedString name;
          (void)mainRouter.RouteName(domain, name);
          return name;
        },
        parts, names);
    for (uint32_t i = 1; status == kOk && i <= parts.Count(); ++i) {
      planOut.parts.Append(*parts.At(i));
      planOut.queueNames.Append(*names.At(i));
      planOut.queues.push_back(&internetQueues);
    }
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

void GatewayServer::QueuePlanned(const DeliveryPlan& plan) {
  for (uint32_t position = 1; position <= plan.parts.Count(); ++position) {
    static_cast<void>(plan.queues[position - 1]->AddToQueue(*plan.parts.At(position),
                                                            *plan.queueNames.At(position)));
  }
}

void GatewayServer::QueueForDelivery(SpoolMessage& message, bool controlFileCurrent) {
  if (message.recipients.Count() == 0) {
    // Nothing decides where it goes; the rescan at the next start finds it again.
    LogMessageLine(kRowQueueNoRecipients, message);
    return;
  }
  DeliveryPlan plan;
  const int status = PlanDelivery(message, plan);
  if (status != kOk) {
    LogMessageLine(plan.parts.IsEmpty() && message.recipients.Count() > 1 ? kRowQueueSplitFailed
                                                                          : kRowQueueFailed,
                   message);
    LogLineWithTime(ErrorText(status));
    return;
  }
  SpoolMessage& first = *plan.parts.At(1);
  if (plan.parts.Count() == 1) {
    // The plan may have set QueueBySender, which the file on disk does not hold yet.
    const bool current = controlFileCurrent && first.flags == message.flags;
    const bool written = current || first.WriteControlFile(kSpoolDirectionOutgoing);
    message.controlPath = first.controlPath;
    static_cast<void>(plan.queues[0]->AddToQueue(first, *plan.queueNames.At(1), !written));
    return;
  }
  // Several parts: the message's own control file lists every recipient until the further
  // parts' control files exist, then keeps the first part's (SpoolHandOff), so that a crash in
  // between leaves every recipient in exactly one control file.
  if (!controlFileCurrent && !message.WriteControlFile(kSpoolDirectionOutgoing)) {
    for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
      static_cast<void>(DeleteFileAt(plan.parts.At(position)->messagePath));
    }
    LogMessageLine(kRowQueueFailed, message);
    LogLineWithTime(ErrorText(kStatusSpoolWriteFile));
    return;
  }
  SpoolHandOff handOff(message, kSpoolDirectionOutgoing, kSpoolDirectionOutgoing);
  for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
    handOff.AddOutput(*plan.parts.At(position));
  }
  if (!handOff.CommitNarrowingSource(
          first.recipients, [&first] { return first.WriteControlFile(kSpoolDirectionOutgoing); })) {
    LogMessageLine(kRowQueueFailed, message);
    LogLineWithTime(ErrorText(kStatusSpoolWriteFile));
    return;
  }
  // The outputs' control paths were set by their writes.
  for (uint32_t position = 2; position <= plan.parts.Count(); ++position) {
    plan.parts.At(position)->controlPath = handOff.Outputs().At(position - 1)->controlPath;
  }
  QueuePlanned(plan);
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
