// Rows of the gateway's counter block (GatewayServer::counters). The 18 interval counters
// (emptied daily) come first, the 18 monitoring counters (never emptied) with the same rows next;
// GatewayServer::CountEvent adds to both. Then six counters of current work.
#pragma once

#include "gateway/gateway_server.h"

#include <cstdint>

namespace brask {

// Rows within each block of 18.
inline constexpr int32_t kCountReceivedInternet = 0;
inline constexpr int32_t kCountReceivedInternal = 1;
inline constexpr int32_t kCountSentInternet = 2;
inline constexpr int32_t kCountSentInternal = 3;
inline constexpr int32_t kCountBytesReceivedInternet = 4;
inline constexpr int32_t kCountBytesReceivedInternal = 5;
inline constexpr int32_t kCountBytesSentInternet = 6;
inline constexpr int32_t kCountBytesSentInternal = 7;
inline constexpr int32_t kCountSpam = 8;
inline constexpr int32_t kCountBlocked = 9;
inline constexpr int32_t kCountGreyBlocked = 10;
inline constexpr int32_t kCountVirusInbound = 11;
inline constexpr int32_t kCountVirusOutbound = 12;
inline constexpr int32_t kCountChecksumListener1 = 13; // 13, 14, 15
inline constexpr int32_t kCountAwlListener1 = 16;      // 16, 17
inline constexpr int32_t kCountRows = 18;

// Counters of current work (absolute positions in GatewayServer::counters).
inline constexpr int32_t kConnectionsInternetCounter = kWorkCounterFirst;     // outgoing
inline constexpr int32_t kConnectionsInternalCounter = kWorkCounterFirst + 1; // outgoing
inline constexpr int32_t kIncomingInternetCounter = kWorkCounterFirst + 2;
inline constexpr int32_t kIncomingInternalCounter = kWorkCounterFirst + 3;
static_assert(kRunningInboundCounter == kWorkCounterFirst + 4);
static_assert(kRunningOutboundCounter == kWorkCounterFirst + 5);

// Delivery age counters (GatewayServer::deliveryAgeCounters): deliveries counted, those older
// than "OutboundSMTPRate1" seconds but not older than "OutboundSMTPRate2", those older than it.
inline constexpr int32_t kDeliveriesCounted = 0;
inline constexpr int32_t kDeliveriesLate = 1;
inline constexpr int32_t kDeliveriesVeryLate = 2;

// Positions in GatewayServer::requests.
inline constexpr int32_t kRequestQueueDisplayInternet = 0;
inline constexpr int32_t kRequestQueueDisplayInternal = 1;
inline constexpr int32_t kRequestStatusDump = 2;
inline constexpr int32_t kRequestDeliverInternet = 3;
inline constexpr int32_t kRequestDeliverInternal = 4;

} // namespace brask
