// DnsRouter configuration: the setters, the route entry format, the DNS servers (configured or
// detected), the routing self-check and the two caches. The resolving operations are in
// dns_router_resolve.cpp.
#include "net/dns_router.h"

#include "net/dns_resolver.h"
#include "net/platform/resolver.h"

namespace brask {

namespace {

constexpr int32_t kDefaultSmtpPort = 25;
constexpr int32_t kDefaultCacheSeconds = 3600;

// The cache key of a domain: ASCII lower case, trailing spaces dropped.
std::string CacheKey(const SharedString& domain) {
  // Both TtlCachePut and TtlCacheGet build their keys here, so "Example.COM " and "example.com"
  // share one entry. Leading blanks are kept and make a different key.
  SharedString key = domain;
  key.TrimRightBlanks();
  key.MakeLower();
  return {key.CStr(), static_cast<size_t>(key.Length())};
}

SharedString TrimmedLower(const SharedString& text) {
  SharedString result = text;
  result.Trim();
  result.MakeLower();
  return result;
}

// Starts from 0 so that text from which ToInt sets no value gives 0, which AddSmartHostAliases
// takes as "no port given".
int32_t DecimalValue(const SharedString& text) {
  int32_t value = 0;
  text.ToInt(value);
  return value;
}

} // namespace

DnsServerSet::DnsServerSet() {
  lock_.Create();
  servers_.Create();
}

DnsServerSet::~DnsServerSet() = default;

void DnsRouter::RouteList::Create() {
  patterns.Create();
  hosts.Create();
  ports.Create();
}

// The three lists are parallel: one position describes one route. An entry that does not parse is
// dropped before the first append, since adding to only some of the lists would pair later
// patterns with the wrong host or port.
void DnsRouter::RouteList::Add(const SharedString& entry) {
  SharedString pattern;
  SharedString host;
  int32_t port = 0;
  if (!ParseRouteEntry(entry, pattern, host, port)) {
    return;
  }
  patterns.Append(pattern);
  hosts.Append(host);
  ports.Append(port);
}

// Positions count from 1. The outputs belong together only when the result is true; on false, some
// of them may already have been written.
bool DnsRouter::RouteList::Get(uint32_t position, SharedString& patternOut, SharedString& hostOut,
                               int32_t& portOut) const {
  return patterns.GetAt(position, patternOut) && hosts.GetAt(position, hostOut) &&
         ports.GetAt(position, portOut);
}

DnsRouter::DnsRouter() {
  smartHostNames_.Create();
  smartHostPorts_.Create();
  ownAddresses_.Create();
  staticRoutes_.Create();
  routeGroups_.Create();
  cacheLock_.Create();
  invalidDomains_.Create();
  knownMxLock_.Create();
}

DnsRouter::~DnsRouter() = default;

// Accepts 0, 1 and 2 and leaves the current type unchanged for a larger value. CheckRouting shows
// what each type requires: 0 a smart host, 1 a DNS server, 2 both.
void DnsRouter::SetSendType(uint32_t value) {
  LockGuard guard(lock_);
  if (value <= 2) {
    sendType_ = static_cast<int32_t>(value);
  }
}

int32_t DnsRouter::SendType() const {
  return sendType_.load();
}

void DnsRouter::SetUseSystemResolver(bool on) {
  LockGuard guard(lock_);
  if (on) {
    dnsOptions_ |= kDnsOptionSystemResolver;
  } else {
    dnsOptions_ &= ~kDnsOptionSystemResolver;
  }
}

void DnsRouter::SetUseUdp(bool on) {
  LockGuard guard(lock_);
  if (on) {
    dnsOptions_ |= kDnsOptionUdp;
  } else {
    dnsOptions_ &= ~kDnsOptionUdp;
  }
}

bool DnsRouter::UsesUdp() const {
  return (DnsOptions() & kDnsOptionUdp) != 0;
}

uint64_t DnsRouter::DnsOptions() const {
  return dnsOptions_.load();
}

// The two words are combined with OR, so a caller can add option bits for one operation but cannot
// clear one the router has set: with UDP on, a caller passing 0 still gets UDP.
uint64_t DnsRouter::QueryOptions(uint64_t callerOptions) const {
  return DnsOptions() | callerOptions;
}

// Appends to the list instead of replacing it, so the first host stored remains the one
// FirstSmartHost returns. Name and port are appended together to keep the two lists parallel, and
// a blank name adds nothing.
void DnsRouter::SetSmartHost(const SharedString& name, int32_t port) {
  LockGuard guard(lock_);
  const SharedString host = TrimmedLower(name);
  if (host.IsBlank()) {
    return;
  }
  smartHostNames_.Append(host);
  smartHostPorts_.Append(port == 0 ? kDefaultSmtpPort : port);
}

void DnsRouter::AddSmartHostAliases(const StringArray& aliases, const StringArray& ports) {
  LockGuard guard(lock_);
  for (uint32_t position = 1; position <= aliases.Count(); ++position) {
    SharedString alias;
    if (!aliases.GetAt(position, alias)) {
      break;
    }
    SharedString portText;
    // The ports list may be shorter than the aliases list. With aliases "a" and "b" and the single
    // port "2525", "a" gets 2525 and "b" gets 25.
    int32_t port = ports.GetAt(position, portText) ? DecimalValue(portText) : 0;
    if (port == 0) {
      port = kDefaultSmtpPort;
    }
    alias = TrimmedLower(alias);
    // A blank alias is skipped together with its port. The loop position indexes both inputs, so
    // the aliases after it keep their own ports.
    if (!alias.IsBlank()) {
      smartHostNames_.Append(alias);
      smartHostPorts_.Append(port);
    }
  }
}

SharedString DnsRouter::FirstSmartHost() const {
  LockGuard guard(lock_);
  SharedString name;
  (void)smartHostNames_.GetAt(1, name);
  return name;
}

void DnsRouter::AddStaticRoute(const SharedString& entry) {
  LockGuard guard(lock_);
  staticRoutes_.Add(entry);
}

void DnsRouter::AddStaticRoutes(const StringArray& entries) {
  LockGuard guard(lock_);
  for (uint32_t position = 1; position <= entries.Count(); ++position) {
    SharedString entry;
    if (entries.GetAt(position, entry)) {
      staticRoutes_.Add(entry);
    }
  }
}

void DnsRouter::AddRouteGroupEntry(const SharedString& entry) {
  LockGuard guard(lock_);
  routeGroups_.Add(entry);
}

void DnsRouter::AddRouteGroupEntries(const StringArray& entries) {
  LockGuard guard(lock_);
  for (uint32_t position = 1; position <= entries.Count(); ++position) {
    SharedString entry;
    if (entries.GetAt(position, entry)) {
      routeGroups_.Add(entry);
    }
  }
}

void DnsRouter::AddInvalidDomains(const StringArray& domains) {
  LockGuard guard(lock_);
  invalidDomains_.AppendAll(domains);
}

bool DnsRouter::AddOwnAddresses(const IpAddressArray& addresses) {
  LockGuard guard(lock_);
  // The list's own lock is held across the search and the append, so no other thread can add the
  // same address in between. IndexOf takes that lock again, so it has to be re-entrant. The order
  // is lock_ first, then the list's lock.
  LockGuard listGuard(ownAddresses_);
  bool appended = false;
  for (uint32_t position = 1; position <= addresses.Count(); ++position) {
    IpAddress address;
    if (addresses.GetAt(position, address) && ownAddresses_.IndexOf(address) == 0) {
      ownAddresses_.Append(address);
      appended = true;
    }
  }
  // True when at least one address was new: adding A, B, B to a list that holds A appends B once
  // and returns true.
  return appended;
}

bool DnsRouter::IsOwnAddress(const IpAddress& address) const {
  return ownAddresses_.IndexOf(address) != 0; // IndexOf takes the list's lock
}

int DnsRouter::ConfigureDnsServers(const SharedString& text, SharedString& serversTextInOut) {
  LockGuard guard(lock_);
  // SetDnsServers takes lock_ a second time in this thread, so lock_ has to be re-entrant. Holding
  // it here keeps other setters from changing the servers before their names are read below.
  const int result = SetDnsServers(text);
  if (result == kDnsServersNoneUsable || result == kDnsServersNotDetected) {
    // Without a usable server, type 0 is the one type CheckRouting accepts with an empty server
    // list; it then asks for a smart host instead. The caller's text is left untouched in this
    // case.
    sendType_ = 0;
    return result;
  }
  for (uint32_t position = 1; position <= servers_.Count(); ++position) {
    HostAddresses server;
    if (!servers_.GetAt(position, server)) {
      break;
    }
    // The names are added behind whatever text the caller passed in, so the separator depends on
    // that text being non-blank and not on the position.
    if (!serversTextInOut.IsBlank()) {
      serversTextInOut += ' ';
    }
    serversTextInOut += server.name;
  }
  return result;
}

int DnsRouter::SetDnsServers(const SharedString& text) {
  LockGuard guard(lock_);
  // The old servers go first, so a result of none usable or not detected leaves the list empty and
  // not with its former content.
  servers_.Clear();
  SharedString trimmed = text;
  trimmed.Trim();
  if (trimmed.IsBlank() ||
      TextSlice(trimmed).EqualsNoCaseExact(TextSlice::FromCString("AutoDetect"))) {
    if (DetectDnsServers(servers_, resolverConfigPath_)) {
      return kDnsServersDetected;
    }
    servers_.Clear();
    return kDnsServersNotDetected;
  }
  StringArray texts;
  // The whole setting goes in as one text; AddServerAddresses does the splitting, the same way as
  // for the texts read from the resolver configuration.
  texts.Append(trimmed);
  AddServerAddresses(texts, servers_);
  return servers_.IsEmpty() ? kDnsServersNoneUsable : kDnsServersConfigured;
}

HostAddressesArray DnsRouter::Servers() const {
  return HostAddressesArray(servers_);
}

void DnsRouter::ReplaceServers(const HostAddressesArray& servers) {
  LockGuard guard(lock_);
  servers_.Clear();
  servers_.AppendAll(servers);
}

SharedString DnsRouter::ServersText() const {
  SharedString text;
  for (uint32_t position = 1; position <= servers_.Count(); ++position) {
    HostAddresses server;
    // lock_ is not held here, so the list can shrink between Count and GetAt; a failed read then
    // ends the text early.
    if (!servers_.GetAt(position, server)) {
      break;
    }
    if (position > 1) {
      text += ' ';
    }
    text += server.name;
  }
  return text;
}

void DnsRouter::SetResolverConfigPath(const SharedString& path) {
  LockGuard guard(lock_);
  resolverConfigPath_ = path;
}

// The list is emptied even when reading fails. A configuration that was read but yields no usable
// server also counts as not detected.
bool DetectDnsServers(HostAddressesArray& servers, const SharedString& path) {
  servers.Clear();
  StringArray texts;
  if (!ReadDnsServers(path, texts)) {
    return false;
  }
  AddServerAddresses(texts, servers);
  return !servers.IsEmpty();
}

void AddServerAddresses(const StringArray& texts, HostAddressesArray& servers) {
  for (uint32_t position = 1; position <= texts.Count(); ++position) {
    SharedString rest;
    if (!texts.GetAt(position, rest)) {
      break;
    }
    while (!rest.IsEmpty()) {
      SharedString token;
      // A space is looked for first and a comma only when no space is left; the last piece has
      // neither and is taken whole, which empties rest and ends the loop.
      if (!rest.SplitAtChar(' ', token) && !rest.SplitAtChar(',', token)) {
        token = rest;
        rest.Clear();
      }
      token.Trim();
      if (token.IsBlank()) {
        continue;
      }
      HostAddresses server = HostAddresses::FromName(token);
      // Only entries that ResolveLiteralAddress accepts become servers; the others are dropped
      // without an error, so a caller learns of it only from a list that stays empty.
      if (!ResolveLiteralAddress(server)) {
        continue;
      }
      const uint32_t known =
          servers.FindIf([&server](const HostAddresses& listed) { return listed.Equals(server); });
      if (known == 0) {
        servers.Append(server);
      }
    }
  }
}

int DnsRouter::CheckRouting() {
  LockGuard guard(lock_);
  // Once a check has passed or MarkRoutingChecked was called, the lists are not looked at again. A
  // failed check leaves the flag at 0, so the next call tests anew.
  if (routingOk_ != 0) {
    return 0;
  }
  const int32_t sendType = sendType_.load();
  if ((sendType == 0 || sendType == 2) && smartHostNames_.IsEmpty()) {
    return kRoutingNoSmartHost;
  }
  if ((sendType == 1 || sendType == 2) && servers_.IsEmpty()) {
    return kRoutingNoDnsServer;
  }
  routingOk_ = 1;
  return 0;
}

void DnsRouter::MarkRoutingChecked() {
  LockGuard guard(lock_);
  routingOk_ = 1;
}

void DnsRouter::TtlCachePut(const SharedString& domain, const SharedString& value,
                            int32_t ttlSeconds) {
  if (value.IsBlank()) {
    return;
  }
  // A TTL of 0 means one hour here, not "do not keep": stored at second 1000, the entry gets
  // expiry 4600.
  const StampSeconds expiry =
      StampSecondsNow() +
      static_cast<StampSeconds>(ttlSeconds == 0 ? kDefaultCacheSeconds : ttlSeconds);
  LockGuard guard(cacheLock_);
  ttlCache_.emplace(CacheKey(domain), CacheEntry{value, expiry});
}

bool DnsRouter::TtlCacheGet(const SharedString& domain, SharedString& valueOut) {
  const StampSeconds now = StampSecondsNow();
  LockGuard guard(cacheLock_);
  const auto found = ttlCache_.find(CacheKey(domain));
  if (found == ttlCache_.end()) {
    return false;
  }
  // The expiry second itself still counts as fresh: an entry with expiry 4600 is served at 4600
  // and erased by a lookup at 4601. Expired entries are removed here only when their own domain is
  // asked for, and valueOut stays unchanged on a miss.
  if (found->second.expiry < now) {
    ttlCache_.erase(found);
    return false;
  }
  valueOut = found->second.value;
  return true;
}

} // namespace brask
