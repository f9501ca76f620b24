// DnsRouter: the front end through which the gateway resolves host names, asks DNS questions and
// decides where outbound mail goes. It holds the DNS servers (configured, or the system's own),
// the DNS option word, the send type, the smart hosts, the static routes with their route groups,
// the invalid domains, the gateway's own addresses, a cache of the exchangers of MX-routed domains
// (kept for the lifetime of their DNS record) and the domains found to have this gateway as their
// mail exchanger.
//
// The router has no thread: every operation runs in its caller's thread, each lookup on a Socket
// of its own made for the call. The setters, ConfigureDnsServers, CheckRouting and FirstSmartHost
// hold the router's lock; every list has its own lock as well, so the resolving operations read
// the lists item by item without the router's lock (the configuration changes only at start-up).
//
// Send types: 0 deliver through the smart hosts, 1 by MX lookup, 2 MX targets first, then the
// smart hosts.
#pragma once

#include "config/route_entry.h"
#include "foundation/date_time.h"
#include "foundation/ip_address.h"
#include "foundation/lock.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "net/host_addresses.h"
#include "net/host_entry.h"
#include "net/host_resolve.h"
#include "net/net_endpoint.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace brask {

struct DnsAddressLimits;

// Results of DnsRouter::SetDnsServers.
constexpr int kDnsServersConfigured = 0;  // taken from the configured list
constexpr int kDnsServersNoneUsable = 1;  // the configured list held no usable address
constexpr int kDnsServersDetected = 3;    // the system's servers were detected
constexpr int kDnsServersNotDetected = 4; // automatic detection found no server

// Results of DnsRouter::CheckRouting.
constexpr int kRoutingNoSmartHost = 1;
constexpr int kRoutingNoDnsServer = 3;

// The resolver configuration the system's DNS servers are read from.
constexpr const char* kSystemResolverConfig = "/etc/resolv.conf";

// The DNS servers and the option word of every DNS question of a router.
class DnsServerSet {
public:
  // The lock and the server list's lock are created; no servers; option word 0.
  DnsServerSet();
  DnsServerSet(const DnsServerSet&) = delete;
  DnsServerSet& operator=(const DnsServerSet&) = delete;
  virtual ~DnsServerSet();

protected:
  Lock lock_;                  // configuration changes of the whole router
  HostAddressesArray servers_; // one host per server, named by its configured text
  // kDnsOptionSystemResolver, kDnsOptionUdp; written under the lock, read by lookups without it.
  std::atomic<uint64_t> dnsOptions_{0};
};

class DnsRouter : public DnsServerSet, public ConnectResolver {
public:
  // Every list's lock created; send type 0; no servers, routes or smart hosts.
  DnsRouter();
  ~DnsRouter() override;

  // ---- Configuration (each holds the router's lock) ----

  // Stores 0, 1 or 2; a larger value is ignored.
  void SetSendType(uint32_t value);
  int32_t SendType() const;
  // Sets or clears kDnsOptionSystemResolver / kDnsOptionUdp of the DNS option word.
  void SetUseSystemResolver(bool on);
  void SetUseUdp(bool on);
  bool UsesUdp() const;
  // The DNS option word ORed with the caller's options word.
  uint64_t QueryOptions(uint64_t callerOptions) const;

  // The same for an options word read through a pointer (null reads as 0).
  uint64_t QueryOptions(const uint64_t* callerOptions) const {
    return QueryOptions(callerOptions == nullptr ? uint64_t{0} : *callerOptions);
  }

  // The name trimmed and lowered; a port of 0 becomes 25; a blank name is ignored.
  void SetSmartHost(const SharedString& name, int32_t port);
  // The n-th alias gets the decimal value of the n-th port text (25 without one, or for 0).
  void AddSmartHostAliases(const StringArray& aliases, const StringArray& ports);
  // The first smart host name, empty without smart hosts.
  SharedString FirstSmartHost() const;

  // Number of smart hosts. Thread-safe.
  uint32_t SmartHostCount() const { return smartHostNames_.Count(); }

  // Route entries (ParseRouteEntry); entries with a blank host are skipped.
  void AddStaticRoute(const SharedString& entry);
  void AddStaticRoutes(const StringArray& entries);
  void AddRouteGroupEntry(const SharedString& entry);
  void AddRouteGroupEntries(const StringArray& entries);
  // Appends every entry to the domains that routing treats as nonexistent.
  void AddInvalidDomains(const StringArray& domains);
  // Appends every address not yet in the own-address list; true when one was appended.
  bool AddOwnAddresses(const IpAddressArray& addresses);
  // True when the address is in the own-address list (read under that list's lock).
  bool IsOwnAddress(const IpAddress& address) const;

  // ---- DNS servers ----

  // SetDnsServers (text) under the router's lock. Results 1 and 4 set the send type to 0 and
  // leave serversTextInOut alone; otherwise the server names are appended to it, each after one
  // space when it is not blank at that point. Returns the SetDnsServers result.
  int ConfigureDnsServers(const SharedString& text, SharedString& serversTextInOut);
  // Replaces the server list. "AutoDetect" (any case, surrounding spaces ignored) or a blank
  // text detects the system's servers: 3, or 4 with an empty list. Any other text is a list of
  // address texts (AddServerAddresses): 0 when a server resulted, else 1.
  int SetDnsServers(const SharedString& text);
  // The server names separated by single spaces.
  SharedString ServersText() const;
  // Where DetectDnsServers reads the system's servers (kSystemResolverConfig by default).
  void SetResolverConfigPath(const SharedString& path);

  // Number of DNS servers. Thread-safe.
  uint32_t ServerCount() const { return servers_.Count(); }

  // A copy of the server list. Thread-safe.
  HostAddressesArray Servers() const;
  // Replaces the server list by copies of the servers, under the router's lock (the start-up DNS
  // test narrows the list to the servers that answered).
  void ReplaceServers(const HostAddressesArray& servers);

  // 0 once it has passed; 1 when the send type needs a smart host and there is none; 3 when it
  // needs a DNS server and there is none; else 0 and remembered.
  int CheckRouting();
  // Records the routing as checked, so that CheckRouting passes without looking (routers that
  // only route by their static routes).
  void MarkRoutingChecked();

  // ---- Caches (thread-safe) ----

  // Nothing for a blank value or a domain already cached (ASCII case ignored, trailing spaces
  // insignificant); else the entry expires at now + ttlSeconds (3600 for 0).
  void TtlCachePut(const SharedString& domain, const SharedString& value, int32_t ttlSeconds);
  // True with the value for a fresh entry; an entry whose expiry second has passed is removed.
  bool TtlCacheGet(const SharedString& domain, SharedString& valueOut);

  // ---- Name and address lookups (any thread, each on a Socket of its own) ----

  // Forward (forward non-zero): the host's addresses from its name; reverse: its name from its
  // first address. Through the DNS servers (DnsResolveHost) when there are any, else through the
  // system resolver; options are QueryOptions (*options). The resolver's status.
  [[nodiscard]] int ResolveHost(HostAddresses& host, int forward, const uint64_t* options) override;
  // The TXT texts of name: 90 without DNS servers, else DnsResolveTxt's status.
  [[nodiscard]] int QueryTxt(const SharedString& name, StringArray& textsOut);
  // The TLSA records of the endpoint: 0 at once when it has some; 90 without DNS servers; else
  // DnsResolveTlsa's status, the records replaced on 0 and left empty otherwise.
  [[nodiscard]] int FetchTlsa(NetEndpoint& endpoint);
  // ResolveNameListAt with a copy of the router's servers.
  [[nodiscard]] int ResolveNameList(const StringArray& names, IpAddressArray& addressesOut);
  // Forward lookup of the host's name within limits (DnsResolveHostOfType: one address type, few
  // CNAME links), for names that outsiders choose: 90 for an empty server list, else
  // DnsResolveHostOfType's status; namesAskedOut counts the names asked for.
  [[nodiscard]] int ResolveHostOfType(HostAddresses& host, const DnsAddressLimits& limits,
                                      uint32_t& namesAskedOut);
  // The addresses of the domain's exchangers (implicit MX included) appended to addressesOut,
  // looked up within limits (DnsCollectMxAddresses): 90 for an empty server list, 91 for a blank
  // name, kStatusDnsTooManyLookups, else DnsCollectMxAddresses's status.
  [[nodiscard]] int ResolveExchangerAddresses(const SharedString& domain,
                                              const DnsAddressLimits& limits,
                                              IpAddressArray& addressesOut);
  // The exchanger addresses of every name appended to addressesOut (not cleared): 90 for an
  // empty server list, 91 at a blank name, the first failure of DnsCollectMxAddresses, else 0.
  [[nodiscard]] int ResolveNameListAt(HostAddressesArray servers, const StringArray& names,
                                      IpAddressArray& addressesOut);

  // ---- Block lists ----

  // True when the DNS block-list zone lists the address. A zone "name:mask" asks only for the
  // families in mask (1 IPv4, 2 IPv6, 3 both; default 1). answerOut receives the first address
  // answered (left alone when the question failed). Listed means the first IPv4 answer lies in
  // 127.0.0.0/8.
  bool IsAddressListed(const IpAddress& address, SharedString zone, IpAddress& answerOut);
  // True when name + "." + zone (the whole zone text) answers with a first IPv4 address in
  // 127.0.0.0/8; a failed question is not listed.
  bool IsNameListed(const SharedString& name, const SharedString& zone);

  // ---- Mail domains ----

  // 70 blank domain; 0 when a static route matches; 105 invalid domain; 3 without DNS servers;
  // else DnsResolveMxTargets's status (implicit MX on).
  [[nodiscard]] int CheckDomainResolves(const SharedString& domain);
  // 0 when the domain is a static route pattern as plain text or a known MX domain; else
  // DnsCheckMxIsOwn's status (66 when no exchanger is this gateway), a 0 remembered.
  [[nodiscard]] int CheckMxPointsHere(const SharedString& domain);

  // ---- Routing ----

  // Appends the static-route targets of the domain (route groups expanded; names only, target
  // kind 4). True when a route matched.
  bool StaticRouteTargets(const SharedString& domain, DeliveryTargetArray& targetsOut) const;
  // Each candidate turned into one target per address (its addresses, an address literal, a
  // forward lookup, else its MX entries), appended to targetsOut; an unresolved candidate stays
  // one target without addresses.
  void ResolveTargets(const DeliveryTargetArray& candidates, DeliveryTargetArray& targetsOut,
                      const uint64_t* options);
  // The delivery targets of a domain (targetsOut cleared first): 0; 105 invalid domain; the MX
  // status for send type 1; 90 when send type 0 or 2 has no smart host.
  [[nodiscard]] int ResolveDeliveryHosts(const SharedString& domain,
                                         DeliveryTargetArray& targetsOut, const uint64_t* options);
  // One target per address of each name (port 0 gives 25; an unresolved name one target without
  // addresses), appended to targetsOut: 0 when a name resolved, 108 when none did or for an
  // empty list.
  [[nodiscard]] int ResolveHostList(const StringArray& names, int32_t port,
                                    DeliveryTargetArray& targetsOut, const uint64_t* options);
  // The name of the queue for the domain's mail: its static-route hosts, its cached exchangers,
  // the domain, or the first smart host. Always true.
  bool RouteName(const SharedString& domain, SharedString& nameOut);
  // True when the two domains go to the same internal host: equal domains; a static route of
  // domainA and another route to the same host whose pattern matches domainB; without a route
  // of domainA, domainB is not itself a route pattern.
  bool SameRoute(const SharedString& domainA, const SharedString& domainB) const;
  // True when the domain is itself the pattern of a static route (same length, ASCII case
  // ignored; no wildcard match). Thread-safe.
  bool IsStaticRoutePattern(const SharedString& domain) const;
  // True when the name is the host of a static route (same length, ASCII case ignored).
  // Thread-safe.
  bool IsStaticRouteHost(const SharedString& name) const;
  // The machine's own entry with names from the DNS: true when a reverse lookup named one of
  // its addresses.
  bool QualifyLocalHost(const HostEntry& local, HostEntry& qualifiedOut);

private:
  // The route lists of one kind: patterns, hosts and ports, parallel and append-only.
  struct RouteList {
    StringArray patterns;
    StringArray hosts;
    IntArray ports;
    void Create();
    void Add(const SharedString& entry);

    uint32_t Count() const { return ports.Count(); }

    // Pattern, host and port of route position; false when there is none.
    bool Get(uint32_t position, SharedString& patternOut, SharedString& hostOut,
             int32_t& portOut) const;
  };

  struct CacheEntry {
    SharedString value;
    StampSeconds expiry = 0;
  };

  // The DNS question for name's addresses as the block-list checks ask it: 0 with the host.
  int AskBlockListName(HostAddresses& host);
  bool IsInvalidDomain(const SharedString& domain) const;
  uint64_t DnsOptions() const;

  StringArray smartHostNames_;
  IntArray smartHostPorts_;
  IpAddressArray ownAddresses_;
  RouteList staticRoutes_;
  RouteList routeGroups_;
  Lock cacheLock_;
  std::unordered_map<std::string, CacheEntry> ttlCache_ GUARDED_BY(cacheLock_);
  StringArray invalidDomains_;
  Lock knownMxLock_;
  std::unordered_set<std::string> knownMxDomains_ GUARDED_BY(knownMxLock_);
  std::atomic<int32_t> sendType_{0}; // written under the lock, read by lookups without it
  int32_t routingOk_ = 0;
  SharedString resolverConfigPath_ = kSystemResolverConfig;
};

// Clears servers and fills it from the "nameserver" lines of the resolver configuration at path
// (AddServerAddresses). True when a server resulted.
bool DetectDnsServers(HostAddressesArray& servers, const SharedString& path);

// Splits each text into address tokens (at a space, else at a comma) and appends one server per
// token that parses to an address, unless an equal server (same address, same name ignoring
// ASCII case) is listed already.
void AddServerAddresses(const StringArray& texts, HostAddressesArray& servers);

// 0 at once when the host has an address; else router.ResolveHost (host, forward, options).
[[nodiscard]] int ResolveIfNoAddress(DnsRouter& router, HostAddresses& host,
                                     const uint64_t* options);

// True when every zone lists the address (stops at the first that does not); listedZonesOut
// receives the zones (without their ":mask") that listed it, joined by ",". False for no zones.
bool IsAddressListedInAllZones(DnsRouter& router, const IpAddress& address,
                               const StringArray& zones, SharedString& listedZonesOut);
// The same for name + "." + zone (the whole zone text) of every zone.
bool IsNameListedInAllZones(DnsRouter& router, const SharedString& name, const StringArray& zones,
                            SharedString& listedZonesOut);

} // namespace brask
