// Cache set-up, expiry and saving of the gateway object's tables.
#include "senderchecks/gateway_caches.h"

#include "config/app_context.h"
#include "config/config_key_ids.h"
#include "config/config_keys.h"
#include "config/config_store.h"
#include "gateway/gateway_server.h"
#include "senderchecks/counter_block.h"

namespace brask {

namespace {

SharedString ProgramFile(const char* name) {
  return GetAppContext()->ProgramFolder() + name;
}

// A cache with a file that the sender checks switch on.
struct SwitchedCache {
  // A pointer to member, not to a table, so the same rows serve whichever gateway object is passed
  // in.
  DigestTable GatewayServer::*table;
  // While this setting is 0 the cache is neither loaded nor saved.
  uint32_t switchKey;
  uint32_t maxSlotsId;      // the maximum's key identifier, or NoKeyId ...
  const char* maxSlotsName; // ... and its name for the keys read by name
  const char* fileName;
};

// In the order of loading and saving.
const SwitchedCache kSwitchedCaches[] = {
    {&GatewayServer::autoBlockIpTable, keyid::InboundBlockABIP, keyid::InboundBlockABIPMaxSlots,
     nullptr, "ABIP-B.dat"},
    {&GatewayServer::slsCache, keyid::InboundSLSCache, keyid::NoKeyId,
     keyname::InboundSLSCacheMaxSlots, "SLSC-B.dat"},
    {&GatewayServer::spfCache, keyid::InboundSPFCache, keyid::NoKeyId,
     keyname::InboundSPFCacheMaxSlots, "SPFC-B.dat"},
    {&GatewayServer::senderBaseCache, keyid::InboundBlockSEBACache, keyid::NoKeyId,
     keyname::InboundBlockSEBACacheMaxSlots, "SEBC-B.dat"},
    {&GatewayServer::surblCache, keyid::InboundSURBLCache, keyid::NoKeyId,
     keyname::InboundSURBLCacheMaxSlots, "SURC-B.dat"},
};

// A table and the setting holding its entries' lifetime.
struct ExpiringTable {
  DigestTable GatewayServer::*table;
  uint32_t lifetimeKey;
};

// The rows are expired whether or not their feature is switched on. A row with NoKeyId gets its
// lifetime from "InboundCCSListTTL" in ExpireCaches, so a second such row would share that
// setting.
const ExpiringTable kExpiringTables[] = {
    {&GatewayServer::spfCache, keyid::InboundSPFCacheTTL},
    {&GatewayServer::slsCache, keyid::InboundSLSCacheTTL},
    {&GatewayServer::senderBaseCache, keyid::InboundBlockSEBACacheTTL},
    {&GatewayServer::surblCache, keyid::InboundSURBLCacheTTL},
    {&GatewayServer::cabaCache, keyid::InboundBlockCABACacheTTL},
    {&GatewayServer::recipientQueryCache, keyid::ExchInboundEMailAddressQueryCacheTTL},
    {&GatewayServer::awlNegativeCache, keyid::OutboundAWLCacheNegTTL},
    {&GatewayServer::greyTripletTable, keyid::InboundGreyListMaxTime},
    {&GatewayServer::compliantIpCache, keyid::InboundGreyListMaxTime},
    {&GatewayServer::checksumServiceList, keyid::NoKeyId}, // "InboundCCSListTTL", read by name
    {&GatewayServer::autoBlockIpTable, keyid::InboundBlockABIPTTL},
    {&GatewayServer::greetDelayCache, keyid::InboundSMTPGreetDelayCacheTTL},
    {&GatewayServer::badRecipientTable, keyid::OutboundBadReciTTL},
    {&GatewayServer::bdatDisableCache, keyid::OutboundSMTPAutoDisableBDATTTL},
};

} // namespace

// Returns whether the list is switched on; a failed load is not reported. Configure must come
// first, because it hands over the file names, which Load is not given.
bool InitAutoWhiteList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::OutboundAddressWhiteList) == 0) {
    return false;
  }
  gateway.autoWhiteList.Configure(
      config.GetIntByName(keyname::OutboundAddressWhiteListMaxSlots),
      config.GetIntByName(keyname::OutboundAddressWhiteListCacheRecentQuery) != 0,
      config.GetIntByName(keyname::OutboundAddressWhiteListCacheRecentQueryTTL), "AdrOWL-B.dat",
      "AdrOWL-A.dat", "AdrOWL-T.dat", "AdrOWL-O.dat");
  // Either switch is enough, so a list kept by domain is also loaded as user-based.
  const bool userBased = config.GetIntById(keyid::OutboundAddressWhiteListUserBased) != 0 ||
                         config.GetIntById(keyid::OutboundAddressWhiteListDomainBased) != 0;
  static_cast<void>(
      gateway.autoWhiteList.Load(config.GetIntById(keyid::OutboundAddressWhiteListASCII) != 0,
                                 userBased, config.GetIntByName(keyname::Verbose) != 0));
  return true;
}

// Follows the same order as InitAutoWhiteList, but with the recent-query arguments fixed at false
// and 0. True again means switched on, not loaded.
bool InitInboundAddressBlackList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntById(keyid::InboundAddressBlackList) == 0) {
    return false;
  }
  gateway.addressBlackList.Configure(config.GetIntByName(keyname::InboundAddressBlackListMaxSlots),
                                     false, 0, "AdrIBL-B.dat", "AdrIBL-A.dat", "AdrIBL-T.dat",
                                     "AdrIBL-O.dat");
  static_cast<void>(
      gateway.addressBlackList.Load(config.GetIntById(keyid::InboundAddressBlackListASCII) != 0,
                                    config.GetIntById(keyid::InboundAddressBlackListUserBased) != 0,
                                    config.GetIntByName(keyname::Verbose) != 0));
  return true;
}

// Unlike the two address lists, this one returns the result of Load, so false can mean either
// switched off or not loaded.
bool InitChecksumServiceList(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  if (config.GetIntByName(keyname::InboundCCS) == 0) {
    return false;
  }
  gateway.checksumServiceList.SetMaxSlots(config.GetIntByName(keyname::InboundCCSListMaxSlots));
  return gateway.checksumServiceList.Load(ProgramFile("CCS-B.dat"));
}

// Sets the size of each switched-on cache before reading its file; the result is true even when a
// load fails.
bool InitSenderCheckCaches(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  for (const SwitchedCache& cache : kSwitchedCaches) {
    if (config.GetIntById(cache.switchKey) == 0) {
      continue;
    }
    DigestTable& table = gateway.*cache.table;
    // A row gives its maximum by identifier or by name. The autoBlockIpTable row has a null name
    // and is read by identifier, the slsCache row has NoKeyId and is read by name. A row with
    // neither would pass a null name to GetIntByName.
    table.SetMaxSlots(cache.maxSlotsId != keyid::NoKeyId ? config.GetIntById(cache.maxSlotsId)
                                                         : config.GetIntByName(cache.maxSlotsName));
    static_cast<void>(table.Load(ProgramFile(cache.fileName))); // missing: starts empty
  }
  return true;
}

// Expires first and saves last, so that the files are written from tables already rid of their old
// entries.
void GatewayServer::ExpireCaches() {
  const ConfigStore& config = Config();
  for (const ExpiringTable& entry : kExpiringTables) {
    const int32_t lifetime = entry.lifetimeKey == keyid::NoKeyId
                                 ? config.GetIntByName(keyname::InboundCCSListTTL)
                                 : config.GetIntById(entry.lifetimeKey);
    (this->*entry.table).Expire(static_cast<uint32_t>(lifetime));
  }
  ExpireLoopCheckEntries();
  SaveCachesAndCounters(*this);
}

// Drops the times older than the period from each entry, then removes the entries left with none,
// which keeps loopCheckTable from filling up with finished ones.
void GatewayServer::ExpireLoopCheckEntries() {
  const ConfigStore& config = Config();
  if (config.GetIntById(keyid::MsgLoop) == 0) {
    return;
  }
  const StampSeconds now = StampSecondsNow();
  // The comparison below is strict: with a period of 3600, a time of 1000 stays while now is 4600,
  // since 4600 < 4600 is false, and goes at 4601.
  const auto period = static_cast<StampSeconds>(config.GetIntById(keyid::MsgLoopPeriod));
  LockGuard guard(loopCheckTable);
  bool emptied = false;
  for (uint32_t position = 1; position <= loopCheckTable.Count(); ++position) {
    MessageLoopEntry& entry = *loopCheckTable.At(position);
    // Times are appended as mail arrives, so the oldest is always the first.
    while (!entry.times.IsEmpty() &&
           static_cast<StampSeconds>(static_cast<uint32_t>(*entry.times.First())) + period < now) {
      // times and texts run in parallel, so both lose their first element together; otherwise the
      // texts would no longer match their times.
      entry.times.RemoveAt(1);
      entry.texts.RemoveAt(1);
    }
    // Just noted here, because removing an entry inside the loop would move the later ones up and
    // make the loop skip one.
    emptied = emptied || entry.times.IsEmpty();
  }
  if (emptied) {
    loopCheckTable.RemoveIf([](const MessageLoopEntry& entry) { return entry.times.IsEmpty(); });
  }
}

// Each save is attempted on its own, so one that fails does not keep the later ones from running.
void SaveCachesAndCounters(GatewayServer& gateway) {
  const ConfigStore& config = GatewayServer::Config();
  // Results are ignored throughout: a table that failed stays marked changed.
  static_cast<void>(gateway.addressBlackList.Save());
  static_cast<void>(gateway.autoWhiteList.Save());
  if (config.GetIntById(keyid::InboundBayes) != 0 ||
      config.GetIntById(keyid::InboundBayesLearn) != 0) {
    static_cast<void>(gateway.bayesTables.Save());
  }
  static_cast<void>(gateway.greyTripletTable.Save());
  if (config.GetIntById(keyid::InboundGreyListCacheCompliantIP) != 0) {
    static_cast<void>(gateway.compliantIpCache.Save());
  }
  static_cast<void>(gateway.checksumServiceList.Save());
  static_cast<void>(gateway.WriteCcxAddressFile()); // what failed stays queued
  for (const SwitchedCache& cache : kSwitchedCaches) {
    // The same switch as in InitSenderCheckCaches. A cache that was off there was not loaded, and
    // saving it could replace its file with a table that lacks the stored entries.
    if (config.GetIntById(cache.switchKey) != 0) {
      static_cast<void>((gateway.*cache.table).Save());
    }
  }
  if (!config.GetTextListById(keyid::OutboundBadReciFromAddress).IsEmpty()) {
    static_cast<void>(gateway.badRecipientTable.Save());
  }
  // The two counter files are written on every call, whatever the switches say.
  static_cast<void>(WriteCounterBlock(ProgramFile("StINTR-B.dat"), gateway.IntervalCounters()));
  static_cast<void>(WriteCounterBlock(ProgramFile("StMRTG-B.dat"), gateway.MrtgCounters()));
}

} // namespace brask
