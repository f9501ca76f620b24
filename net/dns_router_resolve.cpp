// DnsRouter resolution and routing: host lookups (the DNS servers, or the system resolver when
// the router has none), TXT and TLSA questions, block lists, the mail-domain checks, delivery
// targets, queue names, the same-route test and the machine's qualified names. Every lookup runs
// on a Socket made for the call, in the caller's thread.
#include "foundation/gateway_utils.h"
#include "foundation/path_helpers.h"
#include "foundation/process_constants.h"
#include "foundation/status_codes.h"
#include "net/dns_message.h"
#include "net/dns_resolver.h"
#include "net/dns_router.h"
#include "net/socket.h"

namespace brask {

namespace {

constexpr int32_t kDefaultSmtpPort = 25;
constexpr int32_t kTransportTcp = 2;

// Plain text comparison without wildcards. Route patterns that should match by wildcard go through
// MatchWildcardNoCase instead, so the two tests are not interchangeable.
bool EqualsNoCase(const SharedString& a, const SharedString& b) {
  return TextSlice(a).EqualsNoCaseExact(TextSlice(b));
}

bool InStringsNoCase(const StringArray& list, const SharedString& text) {
  // List positions start at 1, so FindIf returns 0 when no item matches.
  return list.FindIf([&text](const SharedString& item) { return EqualsNoCase(item, text); }) != 0;
}

// Works on a copy, so the caller's text keeps its case. As the key of knownMxDomains_ it makes
// "Example.COM" and "example.com" share one entry.
std::string LowerKey(const SharedString& text) {
  SharedString key = text;
  key.MakeLower();
  return {key.CStr(), static_cast<size_t>(key.Length())};
}

DeliveryTarget MakeTarget(const HostAddresses& host, int32_t port, int32_t targetKind) {
  DeliveryTarget target;
  target.host = host;
  target.port = port;
  target.transportKind = kTransportTcp;
  target.option = kEndpointPlain;
  target.targetKind = targetKind;
  return target;
}

// Appends to list a copy of host unless it holds an equal one (same addresses, same name
// ignoring ASCII case).
void AppendUnlessListed(HostAddressesArray& list, const HostAddresses& host) {
  if (list.FindIf([&host](const HostAddresses& item) { return item.Equals(host); }) == 0) {
    list.Append(host);
  }
}

// The first IPv4 address of the answer lies in 127.0.0.0/8 (a block-list "listed" answer).
bool FirstIpv4IsListed(const IpAddressArray& addresses) {
  const uint32_t position =
      addresses.FindIf([](const IpAddress& address) { return address.family == kIpFamilyIpv4; });
  IpAddress first;
  return position != 0 && addresses.GetAt(position, first) && IsBlockListAnswer(first);
}

// True when listed (zone) holds for every zone, asked in order up to the first that does not;
// listedZonesOut (cleared) collects the zones that listed, joined by "," (without their ":mask"
// when cutMask is set). False for no zones, listedZonesOut then untouched.
template <typename Listed>
bool EveryZoneLists(const StringArray& zones, bool cutMask, SharedString& listedZonesOut,
                    Listed listed) {
  // Without this test an empty zone list would skip the loop and count as listed everywhere.
  if (zones.IsEmpty()) {
    return false;
  }
  listedZonesOut.Clear();
  for (uint32_t position = 1; position <= zones.Count(); ++position) {
    SharedString zone;
    if (!zones.GetAt(position, zone)) {
      break;
    }
    // The zones collected so far stay in listedZonesOut. With zones a, b, c where a lists and b
    // does not, the result is false, the text is "a" and c is not asked.
    if (!listed(zone)) {
      return false;
    }
    if (!listedZonesOut.IsBlank()) {
      listedZonesOut += ',';
    }
    listedZonesOut += cutMask ? HostWithoutPort(zone) : zone;
  }
  return true;
}

} // namespace

int DnsRouter::ResolveHost(HostAddresses& host, int forward, const uint64_t* options) {
  // Merged into a local word because the lookups below take it by reference or pointer; the
  // caller's options word is not handed on.
  uint64_t combined = QueryOptions(options);
  Socket socket;
  if (!servers_.IsEmpty()) {
    return DnsResolveHost(socket, servers_, host, forward, combined);
  }
  if (forward != 0) {
    // The brask:: qualifier is required: inside the class the plain name finds the member
    // function, not the free function that asks the system resolver.
    return brask::ResolveHost(socket, host, &combined);
  }
  return ReverseLookupHostName(socket, host, &combined);
}

int ResolveIfNoAddress(DnsRouter& router, HostAddresses& host, const uint64_t* options) {
  if (!host.addresses.IsEmpty()) {
    return 0;
  }
  return router.ResolveHost(host, 1, options);
}

int DnsRouter::QueryTxt(const SharedString& name, StringArray& textsOut) {
  // TXT questions need a DNS server of the router; unlike ResolveHost there is no fallback to the
  // system resolver.
  if (servers_.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  uint64_t options = DnsOptions();
  Socket socket;
  return DnsResolveTxt(socket, servers_, name, textsOut, options);
}

int DnsRouter::FetchTlsa(NetEndpoint& endpoint) {
  // Records already present are kept as they are, so a caller that wants fresh ones must clear
  // tlsaRecords first.
  if (!endpoint.tlsaRecords.IsEmpty()) {
    return 0;
  }
  if (servers_.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  uint64_t options = DnsOptions();
  StringArray texts;
  Socket socket;
  // The answer is gathered in a local list and moves into the endpoint only on success, so a
  // failed question cannot leave partial records there.
  const int result = DnsResolveTlsa(socket, servers_, TlsaQueryName(endpoint), texts, options);
  if (result == 0) {
    endpoint.tlsaRecords.Clear();
    endpoint.tlsaRecords.AppendAll(texts);
  }
  return result;
}

int DnsRouter::ResolveNameList(const StringArray& names, IpAddressArray& addressesOut) {
  // The copy gives every name of the list the same servers, even if ReplaceServers changes the
  // router's list during the lookups.
  return ResolveNameListAt(HostAddressesArray(servers_), names, addressesOut);
}

int DnsRouter::ResolveNameListAt(HostAddressesArray servers, const StringArray& names,
                                 IpAddressArray& addressesOut) {
  if (servers.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  uint64_t options = DnsOptions();
  Socket socket;
  for (uint32_t position = 1; position <= names.Count(); ++position) {
    SharedString name;
    if (!names.GetAt(position, name)) {
      break;
    }
    // A blank name ends the whole call, but addresses of the names before it stay in addressesOut.
    // For "a.example", "" the caller gets the error together with the addresses of a.example.
    if (name.IsBlank()) {
      return kStatusInvalidDomain;
    }
    // A new list for each name: a name whose lookup fails adds nothing to addressesOut, whatever
    // was found before the failure.
    IpAddressArray found;
    const int result = DnsCollectMxAddresses(socket, servers, name, found, options);
    if (result != 0) {
      return result;
    }
    addressesOut.AppendAll(found);
  }
  return 0;
}

int DnsRouter::ResolveHostOfType(HostAddresses& host, const DnsAddressLimits& limits,
                                 uint32_t& namesAskedOut) {
  // Set before the first return, so the count is valid even when no server exists and nothing was
  // asked.
  namesAskedOut = 0;
  // Working on a copy makes the empty test and the lookup see the same servers.
  const HostAddressesArray servers(servers_);
  if (servers.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  uint64_t options = DnsOptions();
  Socket socket;
  return DnsResolveHostOfType(socket, servers, host, limits, options, namesAskedOut);
}

int DnsRouter::ResolveExchangerAddresses(const SharedString& domain, const DnsAddressLimits& limits,
                                         IpAddressArray& addressesOut) {
  const HostAddressesArray servers(servers_);
  if (servers.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  if (domain.IsBlank()) {
    return kStatusInvalidDomain;
  }
  uint64_t options = DnsOptions();
  Socket socket;
  // The limits go in as an optional last argument; ResolveNameListAt makes the same call without
  // them.
  return DnsCollectMxAddresses(socket, servers, domain, addressesOut, options, &limits);
}

int DnsRouter::AskBlockListName(HostAddresses& host) {
  // Only an IPv4 answer can mean "listed" (FirstIpv4IsListed), so IPv6 answers are not asked for.
  // That holds for listed IPv6 addresses too: their family shapes the question's name, not the
  // type of the answer.
  uint64_t options = DnsOptions() | kDnsOptionIpv4Only;
  Socket socket;
  if (!servers_.IsEmpty()) {
    return DnsResolveHost(socket, servers_, host, 1, options);
  }
  return brask::ResolveHost(socket, host, &options);
}

bool DnsRouter::IsAddressListed(const IpAddress& address, SharedString zone, IpAddress& answerOut) {
  // The mask is written like a port, so the port helper cuts it off. Zone is a by-value parameter,
  // so the caller's text keeps its mask while the question below uses the bare zone.
  const int32_t mask = SplitOffPort(zone);
  // The family values double as mask bits. For "bl.example:2" and an IPv4 address, 2 & 1 is 0 and
  // no question is sent; with mask 3 both families are asked.
  if ((address.family != kIpFamilyIpv4 && address.family != kIpFamilyIpv6) ||
      (mask & address.family) == 0) {
    return false;
  }
  SharedString name = address.ReverseName();
  name += '.';
  name += zone;
  HostAddresses host = HostAddresses::FromName(name);
  if (AskBlockListName(host) != 0) {
    return false;
  }
  answerOut = host.FirstAddress();
  return FirstIpv4IsListed(host.addresses);
}

bool IsAddressListedInAllZones(DnsRouter& router, const IpAddress& address,
                               const StringArray& zones, SharedString& listedZonesOut) {
  // Passes true to cut the mask, because the zone given to the lambda still carries it;
  // IsAddressListed strips only its own copy.
  return EveryZoneLists(zones, true, listedZonesOut, [&router, &address](const SharedString& zone) {
    IpAddress answer;
    return router.IsAddressListed(address, zone, answer);
  });
}

bool IsNameListedInAllZones(DnsRouter& router, const SharedString& name, const StringArray& zones,
                            SharedString& listedZonesOut) {
  // Passes false because name zones have no mask: the zone text is asked, and reported, in full.
  return EveryZoneLists(zones, false, listedZonesOut, [&router, &name](const SharedString& zone) {
    return router.IsNameListed(name, zone);
  });
}

bool DnsRouter::IsNameListed(const SharedString& name, const SharedString& zone) {
  SharedString question = name;
  question += '.';
  question += zone;
  HostAddresses host = HostAddresses::FromName(question);
  return AskBlockListName(host) == 0 && FirstIpv4IsListed(host.addresses);
}

bool DnsRouter::IsStaticRoutePattern(const SharedString& domain) const {
  return InStringsNoCase(staticRoutes_.patterns, domain);
}

bool DnsRouter::IsStaticRouteHost(const SharedString& name) const {
  return InStringsNoCase(staticRoutes_.hosts, name);
}

bool DnsRouter::IsInvalidDomain(const SharedString& domain) const {
  return InStringsNoCase(invalidDomains_, domain);
}

int DnsRouter::CheckDomainResolves(const SharedString& domain) {
  if (domain.IsBlank()) {
    return kStatusSenderDomainResolve;
  }
  DeliveryTargetArray targets;
  // The targets are discarded; only the match matters. Routes are tested before the invalid
  // domains, so a domain in both lists passes.
  if (StaticRouteTargets(domain, targets)) {
    return 0;
  }
  if (IsInvalidDomain(domain)) {
    return kStatusDnsNxDomain;
  }
  if (servers_.IsEmpty()) {
    return kStatusHostNotResolved;
  }
  uint64_t options = DnsOptions();
  HostAddressesArray hosts;
  IntArray preferences;
  IntArray ttls;
  Socket socket;
  // Only the status is of interest here; hosts, preferences and TTLs are dropped.
  return DnsResolveMxTargets(socket, servers_, domain, true, hosts, preferences, ttls,
                             ownAddresses_, options);
}

int DnsRouter::CheckMxPointsHere(const SharedString& domain) {
  if (IsStaticRoutePattern(domain)) {
    return 0;
  }
  const std::string key = LowerKey(domain);
  {
    // The lock is held for the set only, not during the DNS question below, so a slow lookup does
    // not block other threads. Two threads may then ask about the same domain at once, which is
    // harmless since the second insert changes nothing.
    LockGuard guard(knownMxLock_);
    if (knownMxDomains_.count(key) != 0) {
      return 0;
    }
  }
  uint64_t options = DnsOptions();
  Socket socket;
  const int result = DnsCheckMxIsOwn(socket, servers_, domain, ownAddresses_, options);
  // Failures are not remembered, so the next call for such a domain asks the DNS again.
  if (result == 0) {
    LockGuard guard(knownMxLock_);
    knownMxDomains_.insert(key);
  }
  return result;
}

bool DnsRouter::StaticRouteTargets(const SharedString& domain,
                                   DeliveryTargetArray& targetsOut) const {
  bool matched = false;
  // The loop does not stop at the first match: every matching route adds its targets, in the order
  // of the list.
  for (uint32_t route = 1; route <= staticRoutes_.Count(); ++route) {
    SharedString pattern;
    SharedString host;
    int32_t port = 0;
    if (!staticRoutes_.Get(route, pattern, host, port) ||
        !TextSlice(domain).MatchWildcardNoCase(pattern)) {
      continue;
    }
    matched = true;
    bool grouped = false;
    for (uint32_t entry = 1; entry <= routeGroups_.Count(); ++entry) {
      SharedString group;
      SharedString groupHost;
      int32_t groupPort = 0;
      // Here the route's host is the text and the group entry's name is the pattern. A route to
      // "pool" with group entries pool to mx1 and pool to mx2 yields two targets, each with its
      // group entry's port; the route's own port is then unused.
      if (routeGroups_.Get(entry, group, groupHost, groupPort) &&
          TextSlice(host).MatchWildcardNoCase(group)) {
        targetsOut.AppendCopy(
            MakeTarget(HostAddresses::FromName(groupHost), groupPort, kTargetStaticRoute));
        grouped = true;
      }
    }
    if (!grouped) {
      targetsOut.AppendCopy(MakeTarget(HostAddresses::FromName(host), port, kTargetStaticRoute));
    }
  }
  return matched;
}

void DnsRouter::ResolveTargets(const DeliveryTargetArray& candidates,
                               DeliveryTargetArray& targetsOut, const uint64_t* options) {
  for (uint32_t position = 1; position <= candidates.Count(); ++position) {
    DeliveryTarget candidate;
    if (!candidates.GetAt(position, candidate)) {
      break;
    }
    HostAddressesArray hosts;
    HostAddresses host = candidate.host;
    // The steps run from cheapest to dearest and stop at the first that yields addresses: those
    // already present, a literal, then a forward lookup. The MX question follows only when all
    // three fail.
    if (host.addresses.IsEmpty() && !ResolveLiteralAddress(host) &&
        ResolveHost(host, 1, options) != 0) {
      uint64_t mxOptions = QueryOptions(options);
      IntArray preferences;
      IntArray ttls;
      Socket socket;
      if (DnsResolveMxTargets(socket, servers_, host.name, true, hosts, preferences, ttls,
                              ownAddresses_, mxOptions) != 0) {
        hosts.Clear();
        host = candidate.host; // unresolved: the candidate's host as it came
      }
    }
    // Empty both when the host was resolved without MX and when nothing resolved; either way the
    // single host goes on.
    if (hosts.IsEmpty()) {
      hosts.Append(host);
    }
    HostAddressesArray split;
    for (uint32_t index = 1; index <= hosts.Count(); ++index) {
      hosts.At(index)->SplitByAddress(split);
    }
    for (uint32_t index = 1; index <= split.Count(); ++index) {
      // Copying the candidate keeps its port and target kind, so exchangers found by the MX
      // fallback are contacted on the candidate's port. Two hosts with 2 and 1 addresses give
      // three targets.
      DeliveryTarget target = candidate;
      target.host = *split.At(index);
      targetsOut.AppendCopy(target);
    }
  }
}

int DnsRouter::ResolveDeliveryHosts(const SharedString& domain, DeliveryTargetArray& targetsOut,
                                    const uint64_t* options) {
  targetsOut.Clear();
  DeliveryTargetArray routed;
  if (StaticRouteTargets(domain, routed)) {
    // The result is 0 even if a routed host did not resolve; it then appears as a target without
    // addresses.
    ResolveTargets(routed, targetsOut, options);
    return 0;
  }
  if (IsInvalidDomain(domain)) {
    return kStatusDnsNxDomain;
  }
  const int32_t sendType = SendType();
  int mxResult = 0;
  if ((sendType == 1 || sendType == 2) && !domain.IsBlank()) {
    uint64_t mxOptions = QueryOptions(options);
    HostAddressesArray hosts;
    IntArray preferences;
    IntArray ttls;
    Socket socket;
    mxResult = DnsResolveMxTargets(socket, servers_, domain, true, hosts, preferences, ttls,
                                   ownAddresses_, mxOptions);
    if (mxResult == 0) {
      for (uint32_t index = 1; index <= hosts.Count(); ++index) {
        targetsOut.AppendCopy(MakeTarget(*hosts.At(index), kDefaultSmtpPort,
                                         index == 1 ? kTargetFirstMx : kTargetFurtherMx));
      }
      SharedString names;
      int32_t ttl = 0;
      // Feeds the cache that RouteName reads, so the queue can be named after the exchangers until
      // their TTL runs out.
      if (hosts.JoinNames(ttls, names, ttl)) {
        TtlCachePut(domain, names, ttl);
      }
    }
  }
  // Send type 1 ends with the MX status. Send type 2 goes on to the smart hosts whatever that
  // status was.
  if (sendType == 1) {
    return mxResult;
  }
  if (smartHostNames_.IsEmpty()) {
    return kStatusInvalidNameServer;
  }
  DeliveryTargetArray candidates;
  for (uint32_t index = 1; index <= smartHostNames_.Count(); ++index) {
    SharedString name;
    int32_t port = 0;
    if (smartHostNames_.GetAt(index, name) && smartHostPorts_.GetAt(index, port)) {
      candidates.AppendCopy(MakeTarget(HostAddresses::FromName(name), port, kTargetSmartHost));
    }
  }
  // ResolveTargets appends, which keeps the MX targets of send type 2 ahead of the smart hosts.
  ResolveTargets(candidates, targetsOut, options);
  return 0;
}

int DnsRouter::ResolveHostList(const StringArray& names, int32_t port,
                               DeliveryTargetArray& targetsOut, const uint64_t* options) {
  bool resolved = false;
  for (uint32_t position = 1; position <= names.Count(); ++position) {
    SharedString name;
    if (!names.GetAt(position, name)) {
      break;
    }
    HostAddresses host = HostAddresses::FromName(name);
    // A failure is not returned at once: the name still becomes a target without addresses, and
    // one resolved name among several is enough for result 0.
    if (ResolveHost(host, 1, options) == 0) {
      resolved = true;
    }
    HostAddressesArray split;
    host.SplitByAddress(split);
    for (uint32_t index = 1; index <= split.Count(); ++index) {
      targetsOut.AppendCopy(
          MakeTarget(*split.At(index), port == 0 ? kDefaultSmtpPort : port, kTargetStaticRoute));
    }
  }
  return resolved ? 0 : kStatusDnsNoHost;
}

bool DnsRouter::RouteName(const SharedString& domain, SharedString& nameOut) {
  if (staticRoutes_.Count() != 0) {
    DeliveryTargetArray targets;
    if (StaticRouteTargets(domain, targets) && targets.HostsText(nameOut)) {
      return true;
    }
  }
  const int32_t sendType = SendType();
  if ((sendType == 1 || sendType == 2) && !domain.IsBlank()) {
    // A miss happens before ResolveDeliveryHosts has cached the domain and after the entry
    // expires, so the name for one domain can change between calls.
    if (!TtlCacheGet(domain, nameOut)) {
      nameOut = domain;
    }
    return true;
  }
  const SharedString smartHost = FirstSmartHost();
  nameOut = smartHost.IsEmpty() ? domain : smartHost;
  return true;
}

bool DnsRouter::SameRoute(const SharedString& domainA, const SharedString& domainB) const {
  if (EqualsNoCase(domainA, domainB)) {
    return true;
  }
  bool routedA = false;
  const uint32_t count = staticRoutes_.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    SharedString pattern;
    SharedString host;
    int32_t port = 0;
    if (!staticRoutes_.Get(i, pattern, host, port) ||
        !TextSlice(domainA).MatchWildcardNoCase(pattern)) {
      continue;
    }
    routedA = true;
    for (uint32_t k = 1; k <= count; ++k) {
      SharedString otherPattern;
      SharedString otherHost;
      int32_t otherPort = 0;
      // Two different routes are needed, and only their hosts are compared, not their ports. With
      // a.example to h1 and b.example to h1, the domains a.example and b.example share a route.
      if (k != i && staticRoutes_.Get(k, otherPattern, otherHost, otherPort) &&
          EqualsNoCase(otherHost, host) && TextSlice(domainB).MatchWildcardNoCase(otherPattern)) {
        return true;
      }
    }
  }
  // domainA has a route, but no other route leads domainB to the same host.
  if (routedA) {
    return false;
  }
  return !IsStaticRoutePattern(domainB);
}

bool DnsRouter::QualifyLocalHost(const HostEntry& local, HostEntry& qualifiedOut) {
  const HostAddressesArray& entries = local.Entries();
  if (entries.IsEmpty()) {
    return false;
  }
  HostAddressesArray work;
  HostAddresses named = HostAddresses::FromName(local.NameText());
  // A failed lookup is not an error; the list then starts with the machine's own entries.
  if (ResolveHost(named, 1, nullptr) == 0) {
    // Takes at most one address per family, IPv4 before IPv6, each as a separate host under the
    // local name.
    for (const int32_t family : {kIpFamilyIpv4, kIpFamilyIpv6}) {
      const uint32_t position = named.addresses.FindIf(
          [family](const IpAddress& address) { return address.family == family; });
      IpAddress address;
      if (position != 0 && named.addresses.GetAt(position, address)) {
        HostAddresses host = HostAddresses::FromName(local.NameText());
        host.addresses.Append(address);
        AppendUnlessListed(work, host);
      }
    }
  }
  bool renamed = false;
  for (uint32_t position = 1; position <= entries.Count(); ++position) {
    HostAddresses copy;
    if (!entries.GetAt(position, copy)) {
      break;
    }
    // Only entries still carrying the plain local name are looked up; one that already has another
    // name is kept without a question.
    if (EqualsNoCase(copy.name, local.NameText()) && ResolveHost(copy, 0, nullptr) == 0) {
      renamed = true;
    }
    // Entries are added whether or not they were renamed. One that still equals a host from the
    // forward lookup above is dropped here as a duplicate.
    AppendUnlessListed(work, copy);
  }
  qualifiedOut.SetFromArray(work);
  return renamed;
}

} // namespace brask
