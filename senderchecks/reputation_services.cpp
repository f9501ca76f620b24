// The SenderBase and country services over DNS: the TXT query of SenderBase with its cache of
// addresses found clean, the country code of an address and the blocked-country test, and the
// two service tests that decide whether the services are asked at all.
#include "senderchecks/reputation_services.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "senderchecks/reputation_answers.h"

namespace brask {

namespace {

#include "senderchecks/reputation_rows.inc"

// The address both services answer in their tests (RFC 5782 section 5).
constexpr uint32_t kTestPoint = 0x7F000002u;
// The question text of an address of no family.
constexpr const char* kNoAddressName = "255.255.255.255";

// The reversed address (RFC 5782 section 2.1 and 2.4), "." and the zone.
SharedString ServiceQueryName(const IpAddress& address, const SharedString& zone) {
  SharedString name = address.family == kIpFamilyIpv4 || address.family == kIpFamilyIpv6
                          ? address.ReverseName()
                          : SharedString(kNoAddressName);
  name += '.';
  name += zone;
  return name;
}

// The result line of a service test (with "Verbose"); a failed test sets the warning flag.
void ReportService(GatewayServer& gateway, bool responding, const MessageRow& respondingRow,
                   const MessageRow& notRespondingRow) {
  if (!responding) {
    gateway.startupWarning.store(1);
  }
  if (gateway.verbose != 0) {
    LogLineWithTime(GetLocalizedText(responding ? respondingRow : notRespondingRow));
  }
}

bool IsInOwnMxNetworks(GatewayServer& gateway, const IpAddress& address) {
  LockGuard guard(gateway.internalNetworks);
  return IsAddressInNetworks(gateway.internalNetworks, address);
}

} // namespace

bool GatewayServer::QuerySenderBase(const IpAddress& address, StringArray& answersOut) {
  if (serviceStates[kSenderBaseAvailable].load() == 0) {
    return false;
  }
  const SharedString& zone = Config().GetTextByName(keyname::InboundBlockSEBAZone);
  if (zone.IsBlank()) {
    return false;
  }
  StringArray texts;
  if (mainRouter.QueryTxt(ServiceQueryName(address, zone), texts) != 0 || texts.IsEmpty()) {
    return false;
  }
  answersOut.Clear();
  answersOut.AppendAll(texts);
  return true;
}

bool GatewayServer::LookupCountry(const IpAddress& address, SharedString& codeOut) {
  // Only IPv4 addresses have a country here; an address of no family has none either.
  if (address.family != kIpFamilyIpv4) {
    return false;
  }
  const SharedString& zone = Config().GetTextByName(keyname::InboundBlockCTYZone);
  if (zone.IsBlank()) {
    return false;
  }
  // One A question for the reversed address in the zone, as a block list is asked; the answer's
  // first IPv4 address carries the code.
  IpAddress answer;
  return mainRouter.IsAddressListed(address, zone, answer) &&
         CountryCodeFromAnswer(answer, codeOut);
}

void GatewayServer::CheckSenderBaseService() {
  std::atomic<int32_t>& available = serviceStates[kSenderBaseAvailable];
  available.store(0);
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::InboundBlockSEBA) == 0) {
    return;
  }
  // Without a zone there is nothing to ask: the service stays off and the test says so.
  if (config.GetTextByName(keyname::InboundBlockSEBAZone).IsBlank()) {
    ReportService(*this, false, kRowSenderBaseResponding, kRowSenderBaseNotResponding);
    return;
  }
  available.store(1);
  if (config.GetIntByName(keyname::SLSCheck) == 0) {
    return;
  }
  StringArray answers;
  const bool responding = QuerySenderBase(IpAddress::FromIpv4(kTestPoint), answers);
  available.store(responding ? 1 : 0);
  ReportService(*this, responding, kRowSenderBaseResponding, kRowSenderBaseNotResponding);
}

void GatewayServer::CheckCountryService() {
  std::atomic<int32_t>& available = serviceStates[kCountryServiceAvailable];
  available.store(0);
  const ConfigStore& config = Config();
  if (config.GetTextListById(keyid::InboundBlockCTYCountry).IsEmpty()) {
    return;
  }
  if (config.GetTextByName(keyname::InboundBlockCTYZone).IsBlank()) {
    ReportService(*this, false, kRowCountryResponding, kRowCountryNotResponding);
    return;
  }
  if (config.GetIntByName(keyname::SLSCheck) == 0) {
    available.store(1);
    return;
  }
  SharedString code;
  const bool responding = LookupCountry(IpAddress::FromIpv4(kTestPoint), code);
  available.store(responding ? 1 : 0);
  ReportService(*this, responding, kRowCountryResponding, kRowCountryNotResponding);
}

bool IsSenderBaseCached(GatewayServer& gateway, const IpAddress& address) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundBlockSEBACache) == 0) {
    return false;
  }
  uint32_t counter = 0;
  return gateway.senderBaseCache.LookupText(
      address.ToText(), counter,
      static_cast<uint32_t>(config.GetIntById(keyid::InboundBlockSEBACacheTTL)));
}

void CacheSenderBaseResult(GatewayServer& gateway, const IpAddress& address) {
  if (GatewayServer::Config().GetIntById(keyid::InboundBlockSEBACache) != 0) {
    gateway.senderBaseCache.TouchText(address.ToText(), kCachedSenderBaseClean, true);
  }
}

bool IsIpFromBlockedCountry(GatewayServer& gateway, const IpAddress& address,
                            SharedString& textOut) {
  if (gateway.serviceStates[kCountryServiceAvailable].load() == 0) {
    return false;
  }
  textOut.Clear();
  if (address.IsLocalOrPrivate() || IsInOwnMxNetworks(gateway, address) ||
      address.IsServiceNetwork()) {
    return false;
  }
  SharedString code;
  if (!gateway.LookupCountry(address, code)) {
    return false;
  }
  textOut = gateway.CountryText(code) + " (" + address.ToText() + ")";
  const StringArray& blocked =
      GatewayServer::Config().GetTextListById(keyid::InboundBlockCTYCountry);
  return blocked.FindIf([&code](const SharedString& entry) { return entry.Equals(code); }) != 0;
}

} // namespace brask
