// Which side a peer or a recipient belongs to, who may relay, the internal hosts to deliver to,
// the gateway's name, and the delivery-side state: the two auto-disable flags, the delivery age
// counters and the BDAT lookup. Reads only the configuration and lists that have their own
// locks; the flags change under the gateway lock.
#include "config/config_key_ids.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/date_time.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "net/dns_resolver.h"
#include "net/host_list_match.h"

namespace brask {

namespace {

// The text the host tests compare when there is no name: the address in full (never "::"
// shortened), "255.255.255.255" without an address.
SharedString NameOrAddressText(const IpAddress& address, const SharedString& hostName) {
  return hostName.IsEmpty() ? address.ToText() : hostName;
}

// A blank or "*" rule pattern matches everything; any other is a list-entry pattern.
bool RulePatternMatches(const SharedString& pattern, const SharedString& text) {
  // A copy is trimmed, and just for the two tests below; MatchPattern gets the pattern with its
  // spaces as configured.
  SharedString trimmed = pattern;
  trimmed.Trim();
  if (trimmed.IsEmpty() || trimmed.Equals(SharedString("*"))) {
    return true;
  }
  return TextSlice(text).MatchPattern(pattern);
}

// The flag's new value under the gateway lock; see SetSmartHostDown.
bool ChangeDownFlag(const Lock& gatewayLock, std::atomic<int32_t>& flag, bool down) {
  const int32_t wanted = down ? 1 : 0;
  // Test and store share one hold of the lock, so of two threads reporting the same change just
  // one gets true. The result tells whether the flag changed, not what it now is.
  LockGuard guard(gatewayLock);
  if (flag.load() == wanted) {
    return false;
  }
  flag.store(wanted);
  return true;
}

} // namespace

bool GatewayServer::IsExchangeHost(const IpAddress& address, const SharedString& hostName) const {
  // Comes before the name test, so a loopback peer counts whatever its name. A peer that calls
  // itself localhost from another address is refused next, before any setting is compared.
  if (address.IsLoopback()) {
    return true;
  }
  const TextSlice name(hostName);
  if (name.EqualsNoCaseExact(TextSlice("localhost"))) {
    return false;
  }
  // A peer without a name never equals a blank setting: that would make every such peer the
  // internal server (and let it relay).
  const SharedString& exchHost = Config().GetTextById(keyid::ExchHost);
  // The setting may hold a name or an address, so a named peer can match by either one.
  if ((!name.IsEmpty() && name.EqualsNoCaseExact(exchHost)) ||
      TextSlice(address.ToText()).EqualsNoCaseExact(TextSlice(exchHost))) {
    return true;
  }
  // Unlike the setting above, the aliases see one text per peer: its name if it has one, else its
  // address. An alias that is an address therefore does not match a peer that has a name.
  return Config()
      .GetTextListById(keyid::ExchHostAlias)
      .ContainsStringNoCase(NameOrAddressText(address, hostName));
}

bool GatewayServer::IsListedInternalHost(const IpAddress& address,
                                         const SharedString& hostName) const {
  return domainRouter.IsStaticRouteHost(NameOrAddressText(address, hostName));
}

bool GatewayServer::IsInboundDomain(EnvelopeRecipient& address) const {
  const SharedString& domain = address.Domain();
  const StringArray& inbound = Config().GetTextListById(keyid::ExchInboundDomain);
  if (inbound.ContainsStringNoCase(domain)) {
    return true;
  }
  // An exact entry has already won above, so the static route test limits subdomain matches alone.
  if (Config().GetIntById(keyid::ExchInboundSubDomain) == 0 ||
      mainRouter.IsStaticRoutePattern(domain)) {
    return false;
  }
  // The entry must be shorter than the domain, which keeps the index below from going negative,
  // and a dot must stand just before the matched end. With entry example.com (11 characters),
  // mail.example.com (16) has its dot at index 4 and matches; myexample.com (13) has y at index 1
  // and does not. FindIf gives 0 when no entry fits.
  return inbound.FindIf([&domain](const SharedString& entry) {
    const int32_t entryLength = entry.Length();
    return entryLength < domain.Length() && TextSlice(domain).EndsWithNoCase(entry) &&
           domain.At(domain.Length() - entryLength - 1) == '.';
  }) != 0;
}

bool GatewayServer::IsInboundDomainForSender(EnvelopeRecipient& tested,
                                             EnvelopeRecipient& other) const {
  // Not symmetric: tested must be in an inbound domain, while other merely has to share its route.
  return IsInboundDomain(tested) && domainRouter.SameRoute(tested.Domain(), other.Domain());
}

bool GatewayServer::IsInboundDomainForAnyOf(EnvelopeRecipient& tested,
                                            const RecipientArray& others) const {
  for (uint32_t position = 1; position <= others.Count(); ++position) {
    EnvelopeRecipient other;
    // Positions start at 1. GetAt fails if the list has shrunk since Count was read, which ends
    // the search.
    if (!others.GetAt(position, other)) {
      break;
    }
    if (IsInboundDomainForSender(tested, other)) {
      return true;
    }
  }
  return false;
}

bool GatewayServer::IsInternalDelivery(EnvelopeRecipient& recipient) const {
  // IsInboundDomain consults mainRouter, and only for subdomains; this test asks domainRouter, so
  // even an exactly listed domain is not internal when it has a static route pattern there.
  return IsInboundDomain(recipient) && !domainRouter.IsStaticRoutePattern(recipient.Domain());
}

bool GatewayServer::IsRelayAllowed(const EnvelopeRecipient& sender, const IpAddress& address,
                                   const SharedString& hostName) const {
  // Any one of the three grants is enough. The sender matters to the rules alone; the network and
  // host lists let a peer relay for every sender.
  if (IsAddressInNetworks(Config().GetValueById(keyid::SMTPRelayAllowIP).NetworkList(), address)) {
    return true;
  }
  if (MatchesAnyPattern(Config().GetTextListById(keyid::SMTPRelayAllowHost), hostName)) {
    return true;
  }
  return IsRelayAllowedByRule(sender, address, hostName);
}

bool GatewayServer::IsRelayAllowedByRule(const EnvelopeRecipient& sender, const IpAddress& address,
                                         const SharedString& hostName) const {
  if (relayRules.loaded == 0) {
    return false;
  }
  const uint32_t count = relayRules.senderPatterns.Count();
  for (uint32_t rule = 1; rule <= count; ++rule) {
    SharedString senderPattern;
    SharedString hostPattern;
    IpNetwork network;
    // A rule is the three entries at one position, so the arrays must stay aligned; the first
    // position missing from any of them ends the search.
    if (!relayRules.senderPatterns.GetAt(rule, senderPattern) ||
        !relayRules.hostPatterns.GetAt(rule, hostPattern) ||
        !relayRules.networks.GetAt(rule, network)) {
      break;
    }
    // All three parts must hold. A blank or "*" pattern leaves sender or host open, but the
    // address must still lie in the rule's network.
    if (RulePatternMatches(senderPattern, sender.address) &&
        RulePatternMatches(hostPattern, hostName) && address.IsInNetwork(network)) {
      return true;
    }
  }
  return false;
}

int GatewayServer::GetExchangeHosts(DeliveryTargetArray& targets) {
  StringArray hosts;
  hosts.Append(Config().GetTextById(keyid::ExchHost));
  hosts.AppendAll(Config().GetTextListById(keyid::ExchHostAlias));
  const int32_t port = Config().GetIntById(keyid::ExchOutboundPort);
  uint64_t options = Config().GetIntById(keyid::OutboundExchIPv6) != 0 ? 0 : kDnsOptionIpv4Only;
  // A status of 0 means success. The configured host goes into the list ahead of its aliases.
  const int status = mainRouter.ResolveHostList(hosts, port, targets, &options);
  if (status == 0) {
    return 0;
  }
  // Drops what the failed attempt may have left, so that the retry does not add to it. The system
  // resolver bit is added to the options, which keeps an IPv4-only restriction in force, and the
  // retry's status is the final one.
  targets.Clear();
  options |= kDnsOptionSystemResolver;
  return mainRouter.ResolveHostList(hosts, port, targets, &options);
}

SharedString GatewayServer::GetMachineName() const {
  SharedString listenerName;
  IpAddress listenerAddress;
  // The first listener's name takes precedence; machineName serves only when no listener identity
  // is recorded.
  if (GetFirstListenerIdentity(listenerName, listenerAddress)) {
    return listenerName;
  }
  return machineName;
}

bool GatewayServer::GetFirstListenerIdentity(SharedString& hostNameOut,
                                             IpAddress& addressOut) const {
  HostAddresses first;
  // On false both outputs keep what the caller had in them.
  if (!listenerIdentities.GetAt(1, first)) {
    return false;
  }
  hostNameOut = first.name;
  addressOut = first.FirstAddress();
  return true;
}

bool GatewayServer::SetSmartHostDown(bool down) {
  // With the setting off the flag is left untouched for either value of down, and false reports no
  // change.
  if (Config().GetIntById(keyid::InboundSMTPAutoDisableOnSmartHostError) == 0) {
    return false;
  }
  return ChangeDownFlag(*this, inboundDisabledBySmartHost, down);
}

bool GatewayServer::SetExchangeDown(bool down) {
  if (Config().GetIntById(keyid::InboundSMTPAutoDisableOnExchHostError) == 0) {
    return false;
  }
  return ChangeDownFlag(*this, inboundDisabledByExchHost, down);
}

void GatewayServer::RecordDeliveryDelay(StampSeconds queueTime) {
  const uint32_t waited = StampSecondsNow() - queueTime; // unsigned: a clock step back wraps
  // Counts the delivery however long it took, so the two late counters can be read as shares of
  // this one.
  deliveryAgeCounters[kDeliveriesCounted].fetch_add(1);
  const auto rate1 = static_cast<uint32_t>(Config().GetIntById(keyid::OutboundSMTPRate1));
  const auto rate2 = static_cast<uint32_t>(Config().GetIntById(keyid::OutboundSMTPRate2));
  // The larger limit is tested first, so a delivery enters at most one late counter. With limits
  // 300 and 900, a wait of 1000 is very late, 400 is late and 300 is neither. A negative limit
  // turns into a huge unsigned number: -1 becomes 4294967295, which no wait exceeds.
  if (waited > rate2) {
    deliveryAgeCounters[kDeliveriesVeryLate].fetch_add(1);
  } else if (waited > rate1) {
    deliveryAgeCounters[kDeliveriesLate].fetch_add(1);
  }
}

bool GatewayServer::IsBdatAutoDisabled(const SharedString& host) {
  uint32_t counter = 0;
  const auto maxAge =
      static_cast<uint32_t>(Config().GetIntById(keyid::OutboundSMTPAutoDisableBDATTTL));
  // The lookup needs counter as an argument, but the answer rests on its return value alone.
  return bdatDisableCache.LookupText(host, counter, maxAge);
}

} // namespace brask
