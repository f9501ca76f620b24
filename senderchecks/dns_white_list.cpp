// The DNS white list and the URI block lists of the gateway: a client address against the active
// exclusion IP groups (with the category and trust masks of the built-in white-list zone), and a
// name or address from a message's links against the active URI list groups. Both keep their
// results in a cache and ask the zones through the main DNS router (RFC 5782 section 2 for the
// query names).
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "foundation/message_text.h"
#include "foundation/text_slice.h"
#include "gateway/gateway_server.h"
#include "senderchecks/digest_table.h"
#include "senderchecks/reputation_answers.h"
#include "senderchecks/uri_list_check.h"
#include "senderchecks/zone_groups.h"

namespace brask {

namespace {

#include "senderchecks/block_list_rows.inc"

// True when the group is the built-in white-list zone alone (whole text, ASCII case ignored).
bool IsBuiltInWhiteListGroup(const ZoneGroup& group, const SharedString& builtInZone) {
  return group.Count() == 1 && !builtInZone.IsBlank() &&
         TextSlice(*group.At(1)).EqualsNoCaseExact(TextSlice(builtInZone));
}

// True for an empty name or one of spaces only (as SharedString::IsBlank).
bool IsBlankName(const TextSlice& name) {
  for (int32_t i = 0; i < name.length; ++i) {
    if (name.pointer[i] != ' ') {
      return false;
    }
  }
  return true;
}

} // namespace

bool GatewayServer::IsIpOnDnsWhiteList(const HostAddresses& host) {
  const TextRowArray& table = zoneTables[kExclIpGroups];
  if (table.IsEmpty()) {
    return false;
  }
  const IpAddress address = host.FirstAddress();
  if ((address.family != kIpFamilyIpv4 && address.family != kIpFamilyIpv6) ||
      address.IsLocalOrPrivate()) {
    return false;
  }
  const ConfigStore& config = Config();
  const bool useCache = config.GetIntById(keyid::InboundSLSCache) != 0;
  const SharedString key = WhiteListAddressKey(address);
  if (useCache) {
    uint32_t counter = 0;
    if (slsCache.LookupText(key, counter,
                            static_cast<uint32_t>(config.GetIntById(keyid::InboundSLSCacheTTL)))) {
      if (counter == kCachedNotWhiteListed) {
        return false;
      }
      if (counter == kCachedWhiteListed && config.GetIntById(keyid::InboundSLSCachePos) != 0) {
        return true;
      }
    }
  }

  TextRowArray groups;
  CopyZoneGroups(table, groups);
  const bool builtInOn = config.GetIntById(keyid::InboundExclDNSWL) != 0;
  const SharedString& builtInZone = config.GetTextByName(keyname::DNSWLZone);
  const int32_t categoryMask = config.GetIntById(keyid::InboundExclDNSWLCategory);
  const int32_t trustMask = config.GetIntById(keyid::InboundExclDNSWLTrust);
  bool whiteListed = false;
  for (uint32_t position = 1; position <= groups.Count() && !whiteListed; ++position) {
    const ZoneGroup& group = *groups.At(position);
    if (builtInOn && IsBuiltInWhiteListGroup(group, builtInZone)) {
      // The built-in zone lists IPv4 addresses only; its answer 127.0.X.Y carries the category
      // in X and the trust level in Y.
      IpAddress answer;
      whiteListed = address.family == kIpFamilyIpv4 &&
                    mainRouter.IsAddressListed(address, *group.At(1), answer) &&
                    WhiteListAnswerPasses(categoryMask, trustMask, answer);
    } else {
      SharedString zones;
      whiteListed = IsAddressListedInAllZones(mainRouter, address, group, zones);
    }
  }
  if (useCache) {
    slsCache.TouchText(key, whiteListed ? kCachedWhiteListed : kCachedNotWhiteListed, true);
  }
  return whiteListed;
}

SurblCacheSettings ReadSurblCacheSettings(const ConfigStore& config) {
  SurblCacheSettings settings;
  settings.useCache = config.GetIntById(keyid::InboundSURBLCache) != 0;
  settings.maxAgeSeconds = static_cast<uint32_t>(config.GetIntById(keyid::InboundSURBLCacheTTL));
  settings.cachedPositives = config.GetIntById(keyid::InboundSLSCachePos) != 0;
  if (settings.useCache && settings.maxAgeSeconds != 0) {
    settings.now = StampSecondsNow();
  }
  return settings;
}

bool CheckSurblNameWithKey(GatewayServer& gateway, const TextSlice& name, bool isAddress,
                           const DigestKey& key, const DigestSlot* entry, SurblCacheSettings& cache,
                           SharedString& infoOut, bool& askedOut) {
  askedOut = false;
  const TextRowArray& table = gateway.zoneTables[kSurblGroups];
  // A blank name would ask the zone itself.
  if (table.IsEmpty() || IsBlankName(name)) {
    return false;
  }
  if (cache.useCache) {
    // DigestTable::Lookup's test, with the time of the settings; time 0 marks an absent entry.
    DigestSlot found{};
    if (entry != nullptr) {
      found = *entry;
    } else {
      static_cast<void>(gateway.surblCache.GetEntry(key.data(), found.counter, found.time));
    }
    if (found.time != 0 && (cache.maxAgeSeconds == 0 ||
                            static_cast<uint32_t>(cache.now - found.time) <= cache.maxAgeSeconds)) {
      if (found.counter == kCachedNotListed) {
        return false;
      }
      if (found.counter == kCachedListed && cache.cachedPositives) {
        infoOut = GetLocalizedText(kRowSurblFromCache);
        return true;
      }
    }
  }

  askedOut = true;
  TextRowArray groups;
  CopyZoneGroups(table, groups);
  const SharedString nameText = SharedString::FromSlice(name);
  IpAddress address;
  const bool parsed = isAddress && IpAddress::Parse(address, name);
  bool listed = false;
  SharedString zones;
  for (uint32_t position = 1; position <= groups.Count() && !listed; ++position) {
    const ZoneGroup& group = *groups.At(position);
    if (isAddress) {
      listed = parsed && IsAddressListedInAllZones(gateway.mainRouter, address, group, zones);
    } else {
      listed = IsNameListedInAllZones(gateway.mainRouter, nameText, group, zones);
    }
  }
  if (listed) {
    infoOut = zones;
  }
  if (cache.useCache) {
    gateway.surblCache.Touch(key.data(), listed ? kCachedListed : kCachedNotListed, true);
    if (cache.maxAgeSeconds != 0) {
      cache.now = StampSecondsNow();
    }
  }
  return listed;
}

bool GatewayServer::CheckSurbl(const SharedString& name, bool isAddress, SharedString& infoOut) {
  SurblCacheSettings cache = ReadSurblCacheSettings(Config());
  bool asked = false;
  return CheckSurblNameWithKey(*this, TextSlice(name), isAddress, DigestOfText(name), nullptr,
                               cache, infoOut, asked);
}

} // namespace brask
