// The gateway's DNS block-list checks: exclusions, the block-list cache, the zone groups asked
// in order through the main DNS router, dial-up detection and answer filters, and the
// "VerboseSLS" log lines.
#include "senderchecks/block_lists.h"

#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "config/config_value.h"
#include "foundation/log.h"
#include "foundation/message_text.h"
#include "foundation/thread_base.h"
#include "gateway/gateway_server.h"
#include "net/host_list_match.h"
#include "senderchecks/zone_groups.h"

#include <optional>

namespace brask {

namespace {

#include "senderchecks/block_list_rows.inc"

// The "VerboseSLS" lines of one check: the log number's text, then the row with <SLSQUERY> and
// <SLSINFO> filled in.
class SlsLog {
public:
  // The switch is read once here, so the lines of one check are either written throughout or not
  // at all, even if the setting changes meanwhile.
  SlsLog(const ConfigStore& config, uint32_t logNumber, SharedString query)
      : on_(config.GetIntById(keyid::VerboseSLS) != 0), number_(logNumber),
        query_(std::move(query)) {}

  void Line(const MessageRow& row, const SharedString& info = SharedString()) const {
    if (!on_) {
      return;
    }
    LogLineWithTime(ThreadNumberText(number_) + ReplaceTwoTags(GetLocalizedText(row), "<SLSQUERY>",
                                                               query_.CStr(), "<SLSINFO>",
                                                               info.CStr()));
  }

private:
  bool on_;
  uint32_t number_;
  SharedString query_;
};

// Local and private addresses, the "SLSExclIP" networks and the "SLSExclHost" names.
bool IsExcludedFromBlockLists(const ConfigStore& config, const IpAddress& address,
                              const SharedString& hostName) {
  // One match is enough, and the tests stop at the first: the address alone, then the networks,
  // then the host name patterns.
  return address.IsLocalOrPrivate() ||
         IsAddressInNetworks(config.GetValueById(keyid::SLSExclIP).NetworkList(), address) ||
         MatchesAnyPattern(config.GetTextListById(keyid::SLSExclHost), hostName);
}

// None means that the block lists must be asked, not that the address or domain is unlisted.
enum class CachedVerdict { None, Listed, NotListed };

// A recent cache entry under key: a negative one always counts, a positive one only with
// "InboundSLSCachePos".
CachedVerdict LookupVerdict(GatewayServer& gateway, const ConfigStore& config,
                            const SharedString& key) {
  uint32_t counter = 0;
  const auto maxAge = static_cast<uint32_t>(config.GetIntById(keyid::InboundSLSCacheTTL));
  if (!gateway.slsCache.LookupText(key, counter, maxAge)) {
    return CachedVerdict::None;
  }
  if (counter == kCachedNotListed) {
    return CachedVerdict::NotListed;
  }
  // With the setting off, a positive entry counts as None, so the lists are asked again and the
  // caller then stores the new verdict under the same key. A counter that is neither of the two
  // known values is treated the same way.
  if (counter == kCachedListed && config.GetIntById(keyid::InboundSLSCachePos) != 0) {
    return CachedVerdict::Listed;
  }
  return CachedVerdict::None;
}

// With "InboundSLSCache": the recent verdict under key, logged and turned into the result;
// nothing when there is none (the lists are asked).
std::optional<bool> CachedResult(GatewayServer& gateway, const ConfigStore& config,
                                 const SharedString& key, const SlsLog& log,
                                 SharedString& infoOut) {
  // The optional separates three outcomes: true and false end the check, nullopt sends the caller
  // on to DNS. Only a listed verdict sets infoOut, with a text saying that it came from the cache.
  if (config.GetIntById(keyid::InboundSLSCache) == 0) {
    return std::nullopt;
  }
  switch (LookupVerdict(gateway, config, key)) {
  case CachedVerdict::NotListed:
    log.Line(kRowSlsCachedNotListed);
    return false;
  case CachedVerdict::Listed:
    infoOut = GetLocalizedText(kRowSlsFromCache);
    log.Line(kRowSlsCachedListed);
    return true;
  case CachedVerdict::None:
    break;
  }
  return std::nullopt;
}

} // namespace

// Checks the client address in order: exclusions, cached verdict, then the zone groups until one
// lists it. Only the host's first address is tested. With no groups configured it returns before
// anything is logged or cached.
bool CheckIpOnBlockLists(GatewayServer& gateway, const HostAddresses& host, uint32_t logNumber,
                         SharedString& infoOut) {
  const TextRowArray& table = gateway.zoneTables[kSlsIpGroups];
  if (table.IsEmpty()) {
    return false;
  }
  const ConfigStore& config = GatewayServer::Config();
  const IpAddress address = host.FirstAddress();
  const SlsLog log(config, logNumber, address.ToText());
  if (IsExcludedFromBlockLists(config, address, host.name)) {
    log.Line(kRowSlsNotQueried);
    return false;
  }
  const bool useCache = config.GetIntById(keyid::InboundSLSCache) != 0;
  const SharedString key = BlockListAddressKey(address);
  if (const std::optional<bool> cached = CachedResult(gateway, config, key, log, infoOut)) {
    return *cached;
  }

  TextRowArray groups;
  CopyZoneGroups(table, groups);
  const StringArray& filters = config.GetTextListById(keyid::SLSFilter);
  // A dial-up finding is kept only in the cache and does not change this check's result, so
  // without the cache the extra queries would be wasted.
  const bool detectDialUp = useCache && config.GetIntById(keyid::InboundBlockSLSConnectionDUL) != 0;
  bool listed = false;
  bool dialUp = false;
  for (uint32_t position = 1; position <= groups.Count() && !listed; ++position) {
    const ZoneGroup& group = *groups.At(position);
    // The zones of one group must all list the address, while one listing group is enough among
    // several. Dial-up detection and answer filters work on a single zone, so a group of two or
    // more zones keeps its result unfiltered.
    listed = IsAddressListedInAllZones(gateway.mainRouter, address, group, infoOut);
    if (!listed || group.Count() != 1) {
      continue;
    }
    const SharedString& zone = *group.At(1);
    // This runs before the filters, so the dial-up mark survives even when a filter then turns the
    // listing down. Once it is set, later groups are not queried for it again.
    if (detectDialUp && !dialUp &&
        IsDialUpListing(gateway.mainRouter, address, zone,
                        config.GetTextByName(keyname::SLSDULZone1),
                        config.GetTextByName(keyname::SLSDULZone2))) {
      dialUp = true;
    }
    if (!filters.IsEmpty()) {
      // If the filters return false, the loop goes on: with group 1 filtered out, group 2 is still
      // asked and can list the address.
      listed = ApplyAnswerFilters(gateway.mainRouter, address, zone, filters, listed);
    }
  }

  if (useCache) {
    // The verdict is stored after filtering, so a later cache hit gives the final result without
    // running the filters again. Negative verdicts are stored too, which saves the DNS queries for
    // repeated unlisted clients.
    gateway.slsCache.TouchText(key, listed ? kCachedListed : kCachedNotListed, true);
    if (dialUp) {
      // Dial-up findings have their own key in the same cache, where IsIpCachedAsBlockListed reads
      // them. Only a positive finding is written; a check that finds none leaves an earlier entry
      // to age out.
      gateway.slsCache.TouchText(BlockListDialUpKey(address), kCachedListed, true);
    }
  }
  log.Line(listed ? kRowSlsFoundOn : kRowSlsNotListed, infoOut);
  return listed;
}

// Works like CheckIpOnBlockLists, but asks about the sender's domain and has no dial-up detection
// or answer filters. A blank domain is never looked up.
bool CheckNameOnBlockLists(GatewayServer& gateway, const HostAddresses& host,
                           EnvelopeRecipient& sender, uint32_t logNumber, SharedString& infoOut) {
  const TextRowArray& table = gateway.zoneTables[kSlsDomainGroups];
  if (table.IsEmpty()) {
    return false;
  }
  const SharedString domain = sender.Domain();
  if (domain.IsBlank()) {
    return false;
  }
  const ConfigStore& config = GatewayServer::Config();
  const IpAddress address = host.FirstAddress();
  // The exclusions look at the connecting client, not at the sender's domain, so an excluded
  // client skips this check for whatever domain it sends.
  if (IsExcludedFromBlockLists(config, address, host.name)) {
    // This line names the address, because the address or host name caused the skip; the log
    // created below names the domain.
    SlsLog(config, logNumber, address.ToText()).Line(kRowSlsNotQueried);
    return false;
  }
  const SlsLog log(config, logNumber, domain);
  const bool useCache = config.GetIntById(keyid::InboundSLSCache) != 0;
  const SharedString key = BlockListDomainKey(domain);
  if (const std::optional<bool> cached = CachedResult(gateway, config, key, log, infoOut)) {
    return *cached;
  }

  TextRowArray groups;
  CopyZoneGroups(table, groups);
  bool listed = false;
  for (uint32_t position = 1; position <= groups.Count() && !listed; ++position) {
    listed = IsNameListedInAllZones(gateway.mainRouter, domain, *groups.At(position), infoOut);
  }

  if (useCache) {
    gateway.slsCache.TouchText(key, listed ? kCachedListed : kCachedNotListed, true);
  }
  log.Line(listed ? kRowSlsFoundOn : kRowSlsNotListed, infoOut);
  return listed;
}

// Asks no DNS server: it can only be true after CheckIpOnBlockLists has stored a dial-up finding
// for this address that is still within the cache lifetime. LookupVerdict also needs
// "InboundSLSCachePos", so with that off the result is false.
bool IsIpCachedAsBlockListed(GatewayServer& gateway, const IpAddress& address) {
  if (gateway.zoneTables[kSlsIpGroups].IsEmpty()) {
    return false;
  }
  const ConfigStore& config = GatewayServer::Config();
  // Only the address is at hand here, so the "SLSExclHost" names are not tested, unlike in the
  // full checks.
  if (config.GetIntById(keyid::InboundSLSCache) == 0 || address.IsLocalOrPrivate() ||
      IsAddressInNetworks(config.GetValueById(keyid::SLSExclIP).NetworkList(), address)) {
    return false;
  }
  return LookupVerdict(gateway, config, BlockListDialUpKey(address)) == CachedVerdict::Listed;
}

} // namespace brask
