// The exchange with the checksum server and the probe that chooses its port and version.
#include "classifiers/checksum_service.h"

#include "classifiers/checksum_record.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/status_codes.h"
#include "gateway/gateway_server.h"
#include "net/dns_router.h"
#include "net/net_endpoint.h"
#include "net/socket.h"
#include "senderchecks/dns_self_tests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace brask {

namespace {

#include "classifiers/checksum_service_rows.inc"
#include "senderchecks/block_list_rows.inc"

constexpr int32_t kTransportUdp = 3;

// A configured version: 3 or more is taken as the highest one spoken, below 0 as 0.
int32_t ClampVersion(int32_t version) {
  return std::clamp(version, 0, kChecksumHighestVersion);
}

// The checksum server as an endpoint: an address text is used as it is, a name is resolved
// through the main router. False (with the code) when no host is set or the name does not resolve.
int ChecksumEndpoint(GatewayServer& gateway, int32_t port, NetEndpoint& endpointOut) {
  SharedString host = GatewayServer::Config().GetTextById(keyid::OutboundCCSIP);
  host.Trim();
  if (host.IsEmpty()) {
    return kStatusHostNotResolved; // no built-in server: nothing is sent
  }
  endpointOut = NetEndpoint(HostAddresses::FromName(host), port, kTransportUdp, kEndpointPlain);
  IpAddress literal;
  if (IpAddress::Parse(literal, TextSlice::FromCString(host.CStr()))) {
    endpointOut.host.SetAddress(literal);
    return kOk;
  }
  return ResolveIfNoAddress(gateway.mainRouter, endpointOut.host, nullptr);
}

// One exchange of the record with the given port and version; resultOut as QueryChecksumService.
int ExchangeChecksumRecord(GatewayServer& gateway, const ChecksumRecord& record, int32_t mode,
                           int32_t port, int32_t version, int32_t& resultOut) {
  NetEndpoint endpoint;
  const int resolved = ChecksumEndpoint(gateway, port, endpoint);
  if (resolved != kOk) {
    return resolved;
  }
  ByteBuffer query;
  int32_t queryLength = 0;
  uint16_t queryId = 0;
  BuildChecksumQuery(record, version, query, queryLength, queryId);
  const uint8_t* datagram = query.Data() + 2;
  Socket socket;
  if (mode == kChecksumModeReportOnly) {
    return socket.SendOnce(endpoint, kChecksumExchangeMs, datagram,
                           static_cast<uint32_t>(queryLength), nullptr);
  }
  std::array<uint8_t, kChecksumAnswerSize> answer{};
  uint32_t answerCount = 0;
  const int code =
      socket.QueryOnce(endpoint, kChecksumExchangeMs, datagram, static_cast<uint32_t>(queryLength),
                       answer.data(), kChecksumAnswerSize, answerCount, nullptr);
  if (code != kOk) {
    return code;
  }
  switch (ReadChecksumAnswer(answer.data(), answerCount, queryLength, queryId)) {
  case ChecksumAnswer::Invalid:
    break;
  case ChecksumAnswer::NotListed:
    resultOut = 0;
    break;
  case ChecksumAnswer::ListedDigest:
    resultOut = 1;
    break;
  case ChecksumAnswer::ListedAddress:
    resultOut = GatewayServer::Config().GetIntById(keyid::InboundBlockCCX) != 0 ? 1 : 0;
    break;
  }
  return kOk;
}

void LogProbeResult(GatewayServer& gateway, bool available, int32_t port, int32_t version) {
  if (gateway.verbose == 0) {
    return;
  }
  if (!available) {
    LogLineWithTime(GetLocalizedText(kRowCcsNotResponding));
    return;
  }
  if (GatewayServer::Config().GetIntById(keyid::VerboseCCS) == 0) {
    LogLineWithTime(GetLocalizedText(kRowCcsResponding));
    return;
  }
  const SharedString versionText =
      SharedString::FromCString(("v" + std::to_string(version)).c_str());
  LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowCcsRespondingOn), "<PORT>",
                                 std::to_string(port).c_str(), "<VERSION>", versionText.CStr()));
}

} // namespace

int GatewayServer::QueryChecksumService(const IpAddress& sender, uint16_t recipientCount,
                                        const uint8_t* digest, bool test, bool reportAddress,
                                        int32_t& resultOut) {
  const int32_t mode = Config().GetIntById(keyid::InboundBlockCCSThreshold);
  ChecksumRecord record;
  record.flags = ChecksumRecord::Flags(reportAddress, test, mode);
  record.clientId = ChecksumClientId(machineName);
  record.senderIpv4 = sender.ipv4;
  record.recipientCount = recipientCount;
  memcpy(record.digest.data(), digest, record.digest.size());
  return ExchangeChecksumRecord(*this, record, mode & static_cast<int32_t>(kChecksumModeMask),
                                serviceStates[kServiceChecksumPort].load(),
                                serviceStates[kServiceChecksumVersion].load(), resultOut);
}

void GatewayServer::CheckChecksumService() {
  const ConfigStore& config = Config();
  serviceStates[kServiceChecksumAvailable].store(0);
  if (config.GetIntById(keyid::InboundBlockCCS) == 0) {
    return;
  }
  const int32_t configuredPort = config.GetIntById(keyid::OutboundCCSPort);
  const int32_t highest = ClampVersion(config.GetIntByName(keyname::OutboundCCSVerMax));
  const int32_t lowest =
      std::min(ClampVersion(config.GetIntByName(keyname::OutboundCCSVerMin)), highest);
  if (config.GetIntByName(keyname::SLSCheck) == 0) {
    // Untested: the probe's own first choices, so that queries go somewhere sensible.
    serviceStates[kServiceChecksumPort].store(configuredPort);
    serviceStates[kServiceChecksumVersion].store(lowest);
    serviceStates[kServiceChecksumAvailable].store(1);
    return;
  }
  // The test request goes out like every query, with the configured mode: in report-only mode the
  // probe, like the queries, only sends.
  const int32_t mode =
      config.GetIntById(keyid::InboundBlockCCSThreshold) & static_cast<int32_t>(kChecksumModeMask);
  const std::array<int32_t, 3> ports = {configuredPort, kChecksumProbePorts[0],
                                        kChecksumProbePorts[1]};
  const uint32_t start = TicksNow();
  bool available = false;
  int32_t chosenPort = 0;
  int32_t chosenVersion = 0;
  for (size_t pass = 0; pass < ports.size() && !available; ++pass) {
    for (int32_t version = lowest; version <= highest && !available; ++version) {
      // The test request: answered, never counted; no address, no recipients, no digest.
      ChecksumRecord record;
      record.flags = ChecksumRecord::Flags(false, true, mode);
      record.clientId = ChecksumClientId(machineName);
      record.senderIpv4 = 0xFFFFFFFFu;
      int32_t ignored = 0;
      if (ExchangeChecksumRecord(*this, record, mode, ports[pass], version, ignored) == kOk) {
        available = true;
        chosenPort = ports[pass];
        chosenVersion = version;
      }
    }
    if (!available && pass + 1 < ports.size() &&
        TicksElapsed(start, TicksNow()) >= kSelfTestLimitMs) {
      LogLineWithTime(GetLocalizedText(kRowConfigTimeout));
      break;
    }
  }
  if (available) {
    serviceStates[kServiceChecksumPort].store(chosenPort);
    serviceStates[kServiceChecksumVersion].store(chosenVersion);
    serviceStates[kServiceChecksumAvailable].store(1);
  } else {
    startupWarning.store(1);
  }
  LogProbeResult(*this, available, chosenPort, chosenVersion);
}

} // namespace brask
