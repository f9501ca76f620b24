// The packs of the automatic white list and the inbound address black list.
#include "senderchecks/gateway_lists.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"

namespace brask {

namespace {

// A test of a text against a copy of the patterns in force when the pack starts.
ListExclusionTest PatternTest(const StringArray& patterns) {
  // With no patterns the result is an empty ListExclusionTest, the same value the black list pack
  // passes for having no exclusions.
  if (patterns.IsEmpty()) {
    return ListExclusionTest();
  }
  return [patterns = StringArray(patterns)](const SharedString& text) {
    return MatchesAnyPattern(patterns, text);
  };
}

} // namespace

void PackAutoWhiteList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  // Both settings must be nonzero. With either one at 0 the function returns before it reads a
  // pattern or touches the list.
  if (config.GetIntById(keyid::OutboundAddressWhiteList) == 0 ||
      config.GetIntById(keyid::OutboundAddressWhiteListASCII) == 0) {
    return;
  }
  // This is a local array because the internal domains may be appended to it below; the configured
  // list must not grow with each pack.
  StringArray addressExclusions(
      config.GetTextListById(keyid::OutboundAddressWhiteListExclToAddress));
  if (config.GetIntById(keyid::OutboundAddressWhiteListPreventInboundDomain) != 0) {
    addressExclusions.AppendAll(config.GetTextListById(keyid::ExchInboundDomain));
  }
  // Either setting alone turns the flag on, so Pack is not told which of the two it was.
  const bool userBased = config.GetIntById(keyid::OutboundAddressWhiteListUserBased) != 0 ||
                         config.GetIntById(keyid::OutboundAddressWhiteListDomainBased) != 0;
  // Both tests have the same type, so swapping them would still compile: the sender patterns go
  // first, the address patterns second.
  static_cast<void>(gateway.autoWhiteList.Pack(
      userBased,
      PatternTest(config.GetTextListById(keyid::OutboundAddressWhiteListExclFromAddress)),
      PatternTest(addressExclusions), config.GetIntByName(keyname::Verbose) != 0));
}

void PackInboundAddressBlackList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundAddressBlackList) == 0 ||
      config.GetIntById(keyid::InboundAddressBlackListASCII) == 0) {
    return;
  }
  static_cast<void>(gateway.addressBlackList.Pack(
      config.GetIntById(keyid::InboundAddressBlackListUserBased) != 0, ListExclusionTest(),
      ListExclusionTest(), config.GetIntByName(keyname::Verbose) != 0));
}

} // namespace brask
