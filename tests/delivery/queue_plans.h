// Queueing in the tests of the delivery queues: a message planned for the queues of one manager
// (the internal server's queue of its priority, or the Internet queues by route target) and queued
// by QueueDeliveryPlan, as the gateway queues a message that no hand-off owns.
#pragma once

#include "delivery/queue_manager.h"
#include "foundation/status_codes.h"
#include "mailformat/spool_message.h"

namespace brask {

inline int QueueInternalForTest(QueueManager& manager, SpoolMessage message,
                                bool controlFileCurrent = false) {
  DeliveryPlan plan;
  const int status = manager.PlanForExchange(message, plan);
  return status != kOk ? status : QueueDeliveryPlan(message, plan, controlFileCurrent);
}

inline int QueueInternetForTest(QueueManager& manager, SpoolMessage message,
                                const RouteTargetFunction& routeTarget,
                                bool controlFileCurrent = false) {
  DeliveryPlan plan;
  const int status = manager.PlanForInternet(message, routeTarget, plan);
  return status != kOk ? status : QueueDeliveryPlan(message, plan, controlFileCurrent);
}

} // namespace brask
