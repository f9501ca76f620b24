// The URI-list question of GatewayServer::CheckSurbl in the form the per-message URL check uses:
// the cache settings read once for all names of a message, the name's cache key made once by the
// caller, the cache entries of several names read in one step, and the name as a slice, copied
// into a text of its own only when the zones have to be asked. Compiled into gateway_core; any
// thread.
#pragma once

#include "foundation/date_time.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "senderchecks/digest_table.h"

#include <cstdint>

namespace brask {

class ConfigStore;
class GatewayServer;

// "InboundSURBLCache", "InboundSURBLCacheTTL" and "InboundSLSCachePos" as read at one moment,
// with that moment (StampSecondsNow, read only when entries can grow too old), against which the
// age of a cached answer is measured; CheckSurblNameWithKey reads the time again after it asked the
// zones, so a slow answer does not make the next names' entries look younger.
struct SurblCacheSettings {
  bool useCache = false;
  uint32_t maxAgeSeconds = 0;
  bool cachedPositives = false;
  StampSeconds now = 0;
};

SurblCacheSettings ReadSurblCacheSettings(const ConfigStore& config);

// GatewayServer::CheckSurbl with the cache settings given, for a name whose cache key (the MD4
// digest of its bytes, DigestOfBytes) the caller made. When entry is not null it is the name's
// cache entry as read before (DigestTable::GetEntries: time 0 when absent), used in place of a
// lookup of its own; it must have been read after the last call that set askedOut. askedOut tells
// whether the zones were asked, which changes the cache.
bool CheckSurblNameWithKey(GatewayServer& gateway, const TextSlice& name, bool isAddress,
                           const DigestKey& key, const DigestSlot* entry, SurblCacheSettings& cache,
                           SharedString& infoOut, bool& askedOut);

} // namespace brask
