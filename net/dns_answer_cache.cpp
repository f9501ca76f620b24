// The DNS client's answer cache. See dns_answer_cache.h.
#include "net/dns_answer_cache.h"

#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/status_codes.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace brask {
namespace {

struct CachedAnswer {
  int status = 0;
  std::vector<DnsRecord> records;
  int32_t aa = 0;
  int32_t ad = 0;
  StampSeconds stored = 0;
  StampSeconds expiry = 0; // the last second in which the entry may be used
  uint64_t serial = 0;     // the number of the put that stored it
};

// A key in the order of the puts, with the serial of its put: an entry removed early and stored
// again later has a newer serial, so its older place in the order is recognised as stale.
struct StoredKey {
  std::string key;
  uint64_t serial = 0;
};

class AnswerCache {
public:
  AnswerCache() { lock_.Create(); }

  Lock lock_;
  uint32_t limit_ GUARDED_BY(lock_) = 0;
  std::unordered_map<std::string, CachedAnswer> entries_ GUARDED_BY(lock_);
  // The keys in the order they were stored; the front goes first when the cache is full. The
  // place of an entry removed early stays here until it reaches the front (then it is skipped)
  // or the order is compacted.
  std::deque<StoredKey> order_ GUARDED_BY(lock_);
  uint64_t puts_ GUARDED_BY(lock_) = 0;

  // True when the place in the order belongs to a held entry.
  bool Live(const StoredKey& place) const REQUIRES(lock_) {
    const auto found = entries_.find(place.key);
    return found != entries_.end() && found->second.serial == place.serial;
  }

  void Clear() REQUIRES(lock_) {
    entries_.clear();
    order_.clear();
  }
};

AnswerCache& Cache() {
  static AnswerCache cache;
  return cache;
}

// The lifetime one record allows: its TTL, for an SOA record no more than its MINIMUM field
// (RFC 2308 section 5). A TTL with the top bit set counts as 0 (RFC 2181 section 8). The OPT
// pseudo-record's TTL field holds EDNS flags (RFC 6891 section 6.1.3) and sets no limit.
uint32_t RecordLifetime(const DnsRecord& record) {
  if (record.type == kDnsTypeOpt) {
    return UINT32_MAX;
  }
  int32_t ttl = std::max(record.ttl, 0);
  if (record.type == kDnsTypeSoa) {
    ttl = std::min(ttl, std::max(record.value6, 0));
  }
  return static_cast<uint32_t>(ttl);
}

} // namespace

std::string DnsAnswerCacheKey(const HostAddresses& server, int port, const SharedString& name,
                              uint8_t queryType, uint8_t queryBits) {
  const SharedString address = server.FirstAddress().ToText();
  std::string key;
  key.reserve(static_cast<size_t>(server.name.Length() + address.Length() + name.Length()) + 16);
  key.append(server.name.CStr(), static_cast<size_t>(server.name.Length()));
  key += '\0';
  key.append(address.CStr(), static_cast<size_t>(address.Length()));
  key += '\0';
  key += std::to_string(port);
  key += '\0';
  key += static_cast<char>(queryType);
  key += static_cast<char>(queryBits);
  key.append(name.CStr(), static_cast<size_t>(name.Length()));
  return key;
}

uint32_t DnsCacheLifetime(int status, const DnsAnswerList& records, uint32_t first) {
  if (status == kOk) {
    if (records.Count() < first) {
      return 0;
    }
    uint32_t lifetime = UINT32_MAX;
    for (uint32_t i = first; i <= records.Count(); ++i) {
      lifetime = std::min(lifetime, RecordLifetime(*records.At(i)));
    }
    return lifetime == UINT32_MAX ? 0 : lifetime; // an OPT record alone gives no lifetime
  }
  if (status == kStatusDnsNameError) {
    for (uint32_t i = 1; i <= records.Count(); ++i) {
      if (records.At(i)->type == kDnsTypeSoa) {
        return RecordLifetime(*records.At(i));
      }
    }
  }
  return 0;
}

void SetDnsAnswerCacheLimit(uint32_t entries) {
  AnswerCache& cache = Cache();
  LockGuard guard(cache.lock_);
  cache.limit_ = entries;
  cache.Clear();
}

uint32_t DnsAnswerCacheLimit() {
  AnswerCache& cache = Cache();
  LockGuard guard(cache.lock_);
  return cache.limit_;
}

void ClearDnsAnswerCache() {
  AnswerCache& cache = Cache();
  LockGuard guard(cache.lock_);
  cache.Clear();
}

uint32_t DnsAnswerCacheCount() {
  AnswerCache& cache = Cache();
  LockGuard guard(cache.lock_);
  return static_cast<uint32_t>(cache.entries_.size());
}

bool DnsAnswerCacheGet(const HostAddresses& server, int port, const SharedString& name,
                       uint8_t queryType, uint8_t queryBits, int& statusOut,
                       DnsAnswerList& recordsOut, int32_t& aaOut, int32_t& adOut) {
  AnswerCache& cache = Cache();
  {
    LockGuard guard(cache.lock_);
    if (cache.limit_ == 0 || cache.entries_.empty()) {
      return false;
    }
  }
  const std::string key = DnsAnswerCacheKey(server, port, name, queryType, queryBits);
  const StampSeconds now = StampSecondsNow();
  LockGuard guard(cache.lock_);
  const auto found = cache.entries_.find(key);
  if (found == cache.entries_.end()) {
    return false;
  }
  const CachedAnswer& entry = found->second;
  if (now == 0 || now < entry.stored || now > entry.expiry) {
    cache.entries_.erase(found);
    return false;
  }
  statusOut = entry.status;
  for (const DnsRecord& record : entry.records) {
    recordsOut.Append(record);
  }
  aaOut = entry.aa;
  adOut = entry.ad;
  return true;
}

void DnsAnswerCachePut(const HostAddresses& server, int port, const SharedString& name,
                       uint8_t queryType, uint8_t queryBits, int status,
                       const DnsAnswerList& records, uint32_t first, int32_t aa, int32_t ad) {
  if (DnsAnswerCacheLimit() == 0) {
    return;
  }
  const uint32_t lifetime = DnsCacheLifetime(status, records, first);
  const StampSeconds now = StampSecondsNow();
  if (lifetime == 0 || now == 0) {
    return;
  }
  CachedAnswer entry;
  entry.status = status;
  if (status == kOk) {
    for (uint32_t i = first; i <= records.Count(); ++i) {
      entry.records.push_back(*records.At(i));
    }
  }
  entry.aa = aa;
  entry.ad = ad;
  entry.stored = now;
  // The answer may be used in the seconds now .. now + lifetime - 1: its lifetime counts from
  // the moment it arrived, which lies somewhere in the second now.
  entry.expiry = lifetime - 1 > UINT32_MAX - now ? UINT32_MAX : now + (lifetime - 1);
  std::string key = DnsAnswerCacheKey(server, port, name, queryType, queryBits);

  AnswerCache& cache = Cache();
  LockGuard guard(cache.lock_);
  if (cache.limit_ == 0) {
    return;
  }
  entry.serial = ++cache.puts_;
  const uint64_t serial = entry.serial;
  const auto found = cache.entries_.find(key);
  const bool held = found != cache.entries_.end();
  if (held) {
    // A newer answer to the same question: it takes the place of the old one at the back.
    found->second = std::move(entry);
  } else {
    while (cache.entries_.size() >= cache.limit_ && !cache.order_.empty()) {
      if (cache.Live(cache.order_.front())) {
        cache.entries_.erase(cache.order_.front().key);
      }
      cache.order_.pop_front();
    }
  }
  // Places of entries removed early (expired on lookup) or stored again stay in the order until
  // they reach its front; keep the order from growing without bound when that happens often.
  if (cache.order_.size() >= 2 * static_cast<size_t>(cache.limit_)) {
    std::deque<StoredKey> kept;
    for (StoredKey& place : cache.order_) {
      if (cache.Live(place)) {
        kept.push_back(std::move(place));
      }
    }
    cache.order_.swap(kept);
  }
  cache.order_.push_back(StoredKey{key, serial});
  if (!held) {
    cache.entries_.emplace(std::move(key), std::move(entry));
  }
}

} // namespace brask
