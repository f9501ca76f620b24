// The auto-blocked client addresses: offences counted per address text in autoBlockIpTable
// ("ABIP-B.dat"), and the test whether an address reached the threshold within the lifetime.
// The gateway's own side is never counted or blocked. Compiled into gateway_core.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"

namespace brask {

bool GatewayServer::IsAutoBlockedIp(const IpAddress& address) {
  // The table first: most clients are not in it, and the internal test takes two list locks.
  const ConfigStore& config = Config();
  uint32_t offences = 0;
  return autoBlockIpTable.LookupText(
             address.ToText(), offences,
             static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockABIPTTL))) &&
         offences >= static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockABIPThreshold)) &&
         !IsInternalAddress(address);
}

void GatewayServer::CountAutoBlockIpHit(const IpAddress& address) {
  if (IsInternalAddress(address)) {
    return;
  }
  autoBlockIpTable.TouchText(address.ToText(), 1, false);
}

} // namespace brask
