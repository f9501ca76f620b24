// The gateway's client of the checksum service (GatewayServer::QueryChecksumService) and its
// start-up and recurring probe (GatewayServer::CheckChecksumService), classifiers/
// checksum_service.cpp, compiled into gateway_core. The probe writes the chosen port, version and
// the available flag into GatewayServer::serviceStates at the positions below; message threads
// read them while the housekeeping thread may write them (atomics).
#pragma once

#include <cstdint>

namespace brask {

// Positions in GatewayServer::serviceStates.
constexpr uint32_t kServiceChecksumAvailable = 2;
constexpr uint32_t kServiceChecksumPort = 3;
constexpr uint32_t kServiceChecksumVersion = 4;

// The waits of one exchange: the send of a report-only request, and the answer of any other.
constexpr uint32_t kChecksumExchangeMs = 4000;
// The largest answer read.
constexpr uint32_t kChecksumAnswerSize = 4096;
// The ports the probe tries after "OutboundCCSPort", in this order.
constexpr int32_t kChecksumProbePorts[] = {53, 12178};
// The highest protocol version a client speaks; configured versions above it are taken as it.
constexpr int32_t kChecksumHighestVersion = 2;

} // namespace brask
