// The auto-blocked client addresses: offences counted per address text in autoBlockIpTable
// ("ABIP-B.dat"), and the test whether an address reached the threshold within the lifetime.
// The gateway's own side is never counted or blocked. Compiled into gateway_core.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "senderchecks/digest_table.h"

namespace brask {

namespace {

// The table's key: the digest of the address text (IpAddress::ToText), built without a string.
DigestKey AddressKey(const IpAddress& address) {
  char text[kIpTextCapacity];
  return DigestOfBytes(text, address.WriteText(text));
}

} // namespace

bool GatewayServer::IsAutoBlockedIp(const IpAddress& address) {
  // The table first: most clients are not in it, and the internal test takes two list locks.
  const ConfigStore& config = Config();
  uint32_t offences = 0;
  return autoBlockIpTable.Lookup(
             AddressKey(address).data(), offences,
             static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockABIPTTL))) &&
         offences >= static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockABIPThreshold)) &&
         !IsInternalAddress(address);
}

void GatewayServer::CountAutoBlockIpHit(const IpAddress& address) {
  if (IsInternalAddress(address)) {
    return;
  }
  autoBlockIpTable.Touch(AddressKey(address).data(), 1, false);
}

} // namespace brask
