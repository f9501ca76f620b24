// DigestTable: slots, hash chains, growth, replacement of the least recently used entry, expiry
// and the repair of duplicate keys. The file format lives in digest_table_file.cpp.
#include "senderchecks/digest_table.h"

#include "foundation/digest.h"
#include "foundation/log.h"
#include "foundation/message_text.h"

#include <algorithm>
#include <cstring>

namespace brask {
namespace {

#include "senderchecks/digest_rows.inc"

// Time 0 marks a free slot; an entry given time 0 keeps the earliest time that still marks it
// occupied.
StampSeconds OccupiedTime(StampSeconds time) {
  return time == 0 ? 1 : time;
}

// The eviction list is compacted once it holds this many nodes per allocated slot.
constexpr size_t kEvictionNodesPerSlot = 4;

} // namespace

DigestKey DigestOfBytes(const void* bytes, size_t length) {
  DigestKey key;
  // Md4DigestTo writes the digest straight into the key, so the key array must be as long as an
  // MD4 digest, 16 bytes.
  Md4DigestTo(bytes, length, key.data());
  return key;
}

// Hashes the bytes as they stand, so texts differing only in case get different keys. Callers that
// want case ignored lower the text first, as DigestList::KeyOf does.
DigestKey DigestOfText(const SharedString& text) {
  return DigestOfBytes(text.Data(), static_cast<size_t>(text.Length()));
}

// Gives the key DigestOfText would give for the text after ASCII lower-casing, but without
// building a lowered copy. Only A to Z change; bytes of other characters pass through untouched,
// so the result doesn't depend on the locale.
DigestKey DigestOfLowerText(const SharedString& text) {
  Md4Context context;
  const char* chars = text.Data();
  const size_t length = static_cast<size_t>(text.Length());
  char chunk[64];
  for (size_t done = 0; done < length;) {
    // The last chunk may be short: a text of 150 characters is fed as 64, 64 and 22. The chunk
    // borders don't affect the digest, and an empty text skips the loop and yields the digest of
    // no bytes.
    const size_t count = std::min(sizeof chunk, length - done);
    for (size_t i = 0; i < count; ++i) {
      const char c = chars[done + i];
      chunk[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    context.Update(chunk, count);
    done += count;
  }
  DigestKey key;
  Md4Final(key.data(), context);
  return key;
}

size_t DigestKeyHash::operator()(const DigestKey& key) const {
  uint64_t value = 0;
  // The leading eight bytes of a digest are spread well enough to serve as the hash directly.
  // Copying them avoids an unaligned read; the value differs with byte order, so it is only good
  // within one process.
  std::memcpy(&value, key.data(), sizeof value);
  return static_cast<size_t>(value);
}

DigestTable::DigestTable() {
  // Must come before the first LockGuard on this table, since it sets up the lock the other
  // methods take.
  Create();
}

DigestTable::~DigestTable() = default;

// Values up to kDefaultMaxSlots are ignored and the former maximum stays. Slots already allocated
// are not given back; the limit is looked at when the table next has to grow or evict.
void DigestTable::SetMaxSlots(int32_t n) {
  LockGuard guard(*this);
  if (n > kDefaultMaxSlots) {
    maxSlots_ = n;
  }
}

int32_t DigestTable::MaxSlots() const {
  LockGuard guard(*this);
  return maxSlots_;
}

int32_t DigestTable::UsedSlots() const {
  LockGuard guard(*this);
  // Occupied slots are derived from freeCount_, so each path that fills or clears a slot has to
  // keep that count right.
  return static_cast<int32_t>(slots_.size()) - freeCount_;
}

int32_t DigestTable::AllocatedSlots() const {
  LockGuard guard(*this);
  return static_cast<int32_t>(slots_.size());
}

int32_t DigestTable::BucketCount() const {
  LockGuard guard(*this);
  return static_cast<int32_t>(buckets_.size());
}

SharedString DigestTable::FileName() const {
  LockGuard guard(*this);
  return fileName_;
}

void DigestTable::SetFileName(const SharedString& path) {
  LockGuard guard(*this);
  fileName_ = path;
}

std::array<int32_t, 4> DigestTable::HeaderWords() const {
  LockGuard guard(*this);
  return headerWords_;
}

// Returns a copy, so the caller holds nothing that a later growth could move. An index out of
// range gives a blank slot, which looks the same as a free one (time 0).
DigestSlot DigestTable::SlotAt(int32_t index) const {
  LockGuard guard(*this);
  if (index < 0 || index >= static_cast<int32_t>(slots_.size())) {
    return DigestSlot{};
  }
  return slots_[index];
}

// ---- Hash chains ------------------------------------------------------------------------------

uint32_t DigestTable::HashKey(const uint8_t* key) {
  uint32_t hash = 0;
  for (int32_t i = 0; i < kDigestKeySize; ++i) {
    // Unsigned arithmetic wraps by design. Leading bytes 1 and 2 give 1 * 31 + 2 = 33 before the
    // third byte is mixed in.
    hash = hash * 31 + key[i];
  }
  return hash;
}

// Returns the slot holding the key or -1. The caller holds the lock, and the index is good only
// until the table changes. The chain is walked from its end, so the entry chained last wins when a
// key occurs twice.
int32_t DigestTable::Find(const uint8_t* key, uint32_t hash) const {
  if (buckets_.empty() || slots_.empty()) {
    return -1;
  }
  const std::vector<ChainEntry>& chain = buckets_[hash % buckets_.size()];
  for (auto entry = chain.rbegin(); entry != chain.rend(); ++entry) {
    // Comparing the stored hash first avoids touching the slot for most mismatches. The full key
    // comparison decides, because different keys can share a hash.
    if (entry->hash == hash && std::memcmp(slots_[entry->slot].key, key, kDigestKeySize) == 0) {
      return entry->slot;
    }
  }
  return -1;
}

// Needs at least one bucket, or the modulo would divide by zero. Appending makes this slot the
// first that Find reaches.
void DigestTable::ChainSlot(int32_t slot, uint32_t hash) {
  buckets_[hash % buckets_.size()].push_back(ChainEntry{hash, slot});
}

void DigestTable::Unlink(int32_t slot) {
  // The chain is located through the key still stored in the slot, so Unlink has to run before
  // that key is overwritten or cleared.
  uint32_t hash = HashKey(slots_[slot].key);
  std::vector<ChainEntry>& chain = buckets_[hash % buckets_.size()];
  for (size_t i = chain.size(); i > 0; --i) {
    if (chain[i - 1].slot == slot) {
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i - 1));
      return;
    }
  }
}

// Empties every chain and the eviction list, recounts the free slots and chains every occupied
// slot in ascending order, so that of two slots with one key the higher is found.
void DigestTable::RebuildChains() {
  size_t allocated = slots_.size();
  // A table smaller than kSlotsPerBucket still gets one bucket, which keeps the modulo valid.
  // Without slots there are no buckets, a case Find checks for.
  size_t buckets = allocated == 0 ? 0 : std::max<size_t>(1, allocated / kSlotsPerBucket);
  buckets_.resize(buckets);
  // resize keeps the chains that already existed, and their entries were placed for the old bucket
  // count, so they are emptied before the slots are chained again.
  for (std::vector<ChainEntry>& chain : buckets_) {
    chain.clear();
  }
  eviction_.clear();
  evictionActive_ = false;
  freeCount_ = 0;
  // Starts past the end, meaning no free slot; the loop lowers it to the first free slot it meets.
  // No free slot may lie below this index, because AddLocked starts its scan there.
  firstFreeCandidate_ = static_cast<int32_t>(allocated);
  for (size_t i = 0; i < allocated; ++i) {
    if (slots_[i].time == 0) {
      if (freeCount_++ == 0) {
        firstFreeCandidate_ = static_cast<int32_t>(i);
      }
    } else {
      ChainSlot(static_cast<int32_t>(i), HashKey(slots_[i].key));
    }
  }
}

// ---- Slots ------------------------------------------------------------------------------------

void DigestTable::FillSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                           StampSeconds time) {
  // The slot must not be in a chain at this point: it is either free or just unlinked. Its time is
  // stored before NoteUse, which copies it into the eviction node.
  DigestSlot& target = slots_[slot];
  std::memcpy(target.key, key, kDigestKeySize);
  target.counter = counter;
  target.time = time;
  ChainSlot(slot, hash);
  NoteUse(slot);
  changed_ = true;
}

void DigestTable::TakeSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                           StampSeconds time) {
  FillSlot(slot, key, hash, counter, time);
  // Remembers the slot so that the next new key tries the one right after it, without a scan.
  hint_ = slot;
  if (freeCount_ > 0) {
    --freeCount_;
  }
  if (slot == firstFreeCandidate_) {
    firstFreeCandidate_ = slot + 1;
  }
}

void DigestTable::OverwriteSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                                StampSeconds time) {
  // Unlinking first removes the chain entry of the old key while it can still be computed. The
  // slot goes from occupied to occupied, so freeCount_ stays as it is.
  Unlink(slot);
  FillSlot(slot, key, hash, counter, time);
}

// Leaves the slot blank and out of its chain. Eviction nodes that still name it are not searched
// for; they no longer match its time and PopOldest skips them. Setting changed_ is left to the
// caller.
void DigestTable::FreeSlot(int32_t slot) {
  Unlink(slot);
  slots_[slot] = DigestSlot{};
  ++freeCount_;
  firstFreeCandidate_ = std::min(firstFreeCandidate_, slot);
}

// Only enlarges; a smaller or equal count does nothing. The added slots are blank and therefore
// free.
void DigestTable::GrowLocked(int32_t slotCount) {
  if (slotCount <= static_cast<int32_t>(slots_.size())) {
    return;
  }
  bool hadSlots = !slots_.empty();
  eviction_.clear();
  evictionActive_ = false;
  slots_.resize(static_cast<size_t>(slotCount));
  if (hadSlots) {
    // A new bucket count sends most hashes to another bucket, so the occupied slots are chained
    // afresh. This also recounts the free slots and finds the first of them.
    RebuildChains();
    return;
  }
  // The first allocation has nothing to chain: every slot is free, beginning with slot 0.
  buckets_.assign(std::max<size_t>(1, slots_.size() / kSlotsPerBucket), {});
  freeCount_ = slotCount;
  firstFreeCandidate_ = 0;
}

void DigestTable::Grow(int32_t slotCount) {
  LockGuard guard(*this);
  GrowLocked(slotCount);
}

// Allocates once for an expected number of entries, such as the lines of a journal to import,
// instead of growing and rebuilding the chains repeatedly on the way.
void DigestTable::Reserve(int64_t expectedCount) {
  LockGuard guard(*this);
  if (static_cast<int32_t>(slots_.size()) >= maxSlots_ || expectedCount <= 0) {
    return;
  }
  int64_t count = std::max<int64_t>(expectedCount, kFirstSlots);
  // Rounds up to a multiple of kFirstSlots: one entry more than kFirstSlots reserves twice that
  // many. The sum is done in 64 bits and capped at maxSlots_ before it is narrowed.
  count = (count + kFirstSlots - 1) / kFirstSlots * kFirstSlots;
  GrowLocked(static_cast<int32_t>(std::min<int64_t>(count, maxSlots_)));
}

// ---- Eviction list ----------------------------------------------------------------------------

void DigestTable::BuildEvictionList() {
  std::vector<EvictionNode> nodes;
  nodes.reserve(slots_.size() - static_cast<size_t>(freeCount_));
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].time != 0) {
      nodes.push_back(EvictionNode{static_cast<int32_t>(i), slots_[i].time});
    }
  }
  // The stable sort keeps slot order among equal times, so of entries last used in the same second
  // the lower slot is evicted first.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const EvictionNode& a, const EvictionNode& b) { return a.time < b.time; });
  eviction_.assign(nodes.begin(), nodes.end());
  evictionActive_ = true;
}

void DigestTable::NoteUse(int32_t slot) {
  if (!evictionActive_) {
    return;
  }
  // Earlier nodes of the slot are left in place, since finding them would cost a search. Once the
  // slot's time moves on they no longer match and count as stale.
  eviction_.push_back(EvictionNode{slot, slots_[slot].time});
  // With 1000 slots the list is compacted when it passes 4064 nodes. At most one node per slot
  // survives, so thousands of uses fit in before the next compaction and its cost is spread over
  // them.
  if (eviction_.size() > kEvictionNodesPerSlot * slots_.size() + 64) {
    CompactEvictionList();
  }
}

// Keeps, for every slot, only its last node that still matches its time, in list order: the
// order of last use, so the victims stay the least recently used entries.
void DigestTable::CompactEvictionList() {
  std::vector<uint8_t> seen(slots_.size(), 0);
  std::vector<EvictionNode> kept;
  kept.reserve(slots_.size());
  // Walking backwards meets the latest use first. With nodes (3,10), (5,11), (3,12) and slot 3 at
  // time 12, the kept nodes are (3,12) and (5,11); reversing them restores the order (5,11),
  // (3,12).
  for (auto node = eviction_.rbegin(); node != eviction_.rend(); ++node) {
    const DigestSlot& slot = slots_[node->slot];
    if (slot.time != 0 && slot.time == node->time && seen[node->slot] == 0) {
      seen[node->slot] = 1;
      kept.push_back(*node);
    }
  }
  eviction_.assign(kept.rbegin(), kept.rend());
}

// The oldest slot whose node still matches its time; stale nodes are dropped on the way. -1
// when the list runs out, which makes it inactive.
int32_t DigestTable::PopOldest() {
  while (!eviction_.empty()) {
    EvictionNode node = eviction_.front();
    eviction_.pop_front();
    const DigestSlot& slot = slots_[node.slot];
    if (slot.time != 0 && slot.time == node.time) {
      // An emptied list is switched off, so that NoteUse doesn't start a new one holding only the
      // uses from here on. The next eviction builds it again from all slots.
      if (eviction_.empty()) {
        evictionActive_ = false;
      }
      return node.slot;
    }
  }
  evictionActive_ = false;
  return -1;
}

// ---- Adding and finding -----------------------------------------------------------------------

StampSeconds DigestTable::AddLocked(const uint8_t* key, uint32_t increment, StampSeconds time) {
  // Time 0 would make the new slot look free. It also keeps the result clear: 0 means the key was
  // new, anything else is its previous time.
  time = OccupiedTime(time);
  uint32_t hash = HashKey(key);
  int32_t found = Find(key, hash);
  if (found >= 0) {
    DigestSlot& slot = slots_[found];
    StampSeconds previous = slot.time;
    slot.counter += increment;
    slot.time = time;
    changed_ = true;
    NoteUse(found);
    return previous;
  }
  // Each round either stores the key and returns, or enlarges the table and tries again. The order
  // is: the slot after the last one taken, eviction in a full table, a scan for a free slot,
  // growth.
  for (;;) {
    int32_t allocated = static_cast<int32_t>(slots_.size());
    // A table that fills from empty takes slot after slot.
    if (hint_ >= 0 && freeCount_ > 0) {
      int32_t next = hint_ + 1;
      if (next < allocated && slots_[next].time == 0) {
        TakeSlot(next, key, hash, increment, time);
        return 0;
      }
    }
    // Evicts only when no slot is free and the table may not grow. The list is built on the first
    // such call, so a table that never fills up doesn't pay for it.
    if (freeCount_ == 0 && allocated > 0 && allocated >= maxSlots_) {
      if (!evictionActive_ || eviction_.empty()) {
        BuildEvictionList();
      }
      int32_t victim = PopOldest();
      if (victim >= 0) {
        OverwriteSlot(victim, key, hash, increment, time);
        return 0;
      }
    }
    // The neighbour was no use, so the hint is dropped; TakeSlot sets it again from whichever slot
    // is found next.
    hint_ = -1;
    if (freeCount_ > 0) {
      for (int32_t i = firstFreeCandidate_; i < allocated; ++i) {
        if (slots_[i].time == 0) {
          firstFreeCandidate_ = i;
          TakeSlot(i, key, hash, increment, time);
          return 0;
        }
      }
      freeCount_ = 0; // the count was off; every slot is in use
    }
    if (allocated == 0) {
      GrowLocked(kFirstSlots);
      continue;
    }
    if (allocated < maxSlots_) {
      GrowLocked(static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(allocated) + kGrowthSlots, maxSlots_)));
      continue;
    }
    // Last resort for a table at its maximum when neither the eviction list nor the scan produced
    // a slot: a linear search for the oldest entry. The strict comparison picks the lowest slot
    // among equals.
    int32_t oldest = 0;
    for (int32_t i = 1; i < allocated; ++i) {
      if (slots_[i].time < slots_[oldest].time) {
        oldest = i;
      }
    }
    OverwriteSlot(oldest, key, hash, increment, time);
    return 0;
  }
}

// Adds increment to the key's counter and sets its time, creating the entry when there is none.
// Returns the entry's previous time, or 0 for a new one.
StampSeconds DigestTable::Add(const uint8_t* key, uint32_t increment, StampSeconds time) {
  LockGuard guard(*this);
  return AddLocked(key, increment, time);
}

// Changes an existing entry only; a missing key is not created. Counter 0 is allowed and leaves
// the entry in place, since occupancy hangs on the time and not on the counter.
bool DigestTable::Set(const uint8_t* key, uint32_t counter, StampSeconds time) {
  LockGuard guard(*this);
  int32_t found = Find(key);
  if (found < 0) {
    return false;
  }
  slots_[found].counter = counter;
  slots_[found].time = OccupiedTime(time);
  changed_ = true;
  NoteUse(found);
  return true;
}

bool DigestTable::Touch(const uint8_t* key, uint32_t value, bool replace) {
  LockGuard guard(*this);
  StampSeconds now = StampSecondsNow();
  // AddLocked has already added value to an old counter, so replacing takes a second step: a
  // counter of 5 touched with 1 becomes 6, then Set makes it 1. A new entry holds value at once.
  // Set takes the lock again while it is held here, so the lock must allow nesting.
  if (AddLocked(key, value, now) != 0 && replace) {
    return Set(key, value, now);
  }
  return true;
}

bool DigestTable::TouchText(const SharedString& text, uint32_t value, bool replace) {
  DigestKey key = DigestOfText(text);
  return Touch(key.data(), value, replace);
}

bool DigestTable::Lookup(const uint8_t* key, uint32_t& counterOut, uint32_t maxAgeSeconds) {
  // An age limit of 0 accepts entries of any age, so the clock isn't read.
  StampSeconds now = maxAgeSeconds == 0 ? 0 : StampSecondsNow();
  LockGuard guard(*this);
  int32_t found = Find(key);
  if (found < 0) {
    return false;
  }
  // Filled in even when the entry proves too old and the result is false, so callers must go by
  // the return value.
  counterOut = slots_[found].counter;
  return maxAgeSeconds == 0 || static_cast<uint32_t>(now - slots_[found].time) <= maxAgeSeconds;
}

bool DigestTable::LookupText(const SharedString& text, uint32_t& counterOut,
                             uint32_t maxAgeSeconds) {
  DigestKey key = DigestOfText(text);
  return Lookup(key.data(), counterOut, maxAgeSeconds);
}

uint32_t DigestTable::Count(const uint8_t* key) {
  LockGuard guard(*this);
  int32_t found = Find(key);
  // A missing key and an entry whose counter is 0 both give 0; GetEntry tells them apart.
  return found < 0 ? 0 : slots_[found].counter;
}

bool DigestTable::GetEntry(const uint8_t* key, uint32_t& counterOut, StampSeconds& timeOut) {
  LockGuard guard(*this);
  int32_t found = Find(key);
  if (found < 0) {
    return false;
  }
  // Counter and time are read under one lock, so they belong to the same state of the entry.
  counterOut = slots_[found].counter;
  timeOut = slots_[found].time;
  return true;
}

void DigestTable::GetEntries(const DigestKey* keys, int32_t count, DigestSlot* entriesOut) {
  // Find's search, done for a group of keys in steps: each step asks memory for what the next
  // one reads (the chain headers, then the chain ends where the search starts, then the slot of
  // the last entry with the key's hash), so the waits of the group's keys overlap.
  constexpr int32_t kGroup = 16;
  // Held over all groups: the chain pointers gathered below point into buckets_, which a growth in
  // another thread would move.
  LockGuard guard(*this);
  for (int32_t start = 0; start < count; start += kGroup) {
    // The last group may be smaller: 40 keys are handled as 16, 16 and 8.
    const int32_t n = std::min(kGroup, count - start);
    const DigestKey* groupKeys = keys + start;
    DigestSlot* groupOut = entriesOut + start;
    if (buckets_.empty() || slots_.empty()) {
      std::fill(groupOut, groupOut + n, DigestSlot{});
      continue;
    }
    std::array<uint32_t, kGroup> hashes;
    std::array<const std::vector<ChainEntry>*, kGroup> chains;
    for (int32_t i = 0; i < n; ++i) {
      hashes[i] = HashKey(groupKeys[i].data());
      chains[i] = &buckets_[hashes[i] % buckets_.size()];
      __builtin_prefetch(chains[i]);
    }
    // The search walks a chain from its end; the last kPrefetchLines cache lines of each chain
    // are asked for (a chain holds about kSlotsPerBucket entries of 8 bytes).
    constexpr size_t kPrefetchLines = 4;
    constexpr size_t kLineEntries = 64 / sizeof(ChainEntry);
    for (int32_t i = 0; i < n; ++i) {
      const std::vector<ChainEntry>& chain = *chains[i];
      const size_t size = chain.size();
      for (size_t line = 0; line < kPrefetchLines && line * kLineEntries < size; ++line) {
        // Steps back from the chain's end one cache line at a time. With 8 entries per line, a
        // chain of 20 asks for entries 19, 11 and 3, then stops.
        __builtin_prefetch(&chain[size - 1 - line * kLineEntries]);
      }
    }
    // The position in the chain of the last entry with the key's hash, -1 when none has it.
    std::array<std::ptrdiff_t, kGroup> positions;
    for (int32_t i = 0; i < n; ++i) {
      const std::vector<ChainEntry>& chain = *chains[i];
      std::ptrdiff_t at = static_cast<std::ptrdiff_t>(chain.size()) - 1;
      // Looks at the hashes in the chain only; reading a slot here would bring back the wait that
      // the prefetch below is meant to overlap.
      while (at >= 0 && chain[static_cast<size_t>(at)].hash != hashes[i]) {
        --at;
      }
      positions[i] = at;
      if (at >= 0) {
        __builtin_prefetch(&slots_[static_cast<size_t>(chain[static_cast<size_t>(at)].slot)]);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      const std::vector<ChainEntry>& chain = *chains[i];
      // A key that isn't found keeps this blank slot, so the caller recognises it by time 0.
      groupOut[i] = DigestSlot{};
      // Goes on towards the front after a mismatch, because an entry with the same hash may hold
      // another key. The result is the slot Find would choose.
      for (std::ptrdiff_t at = positions[i]; at >= 0; --at) {
        const ChainEntry& entry = chain[static_cast<size_t>(at)];
        if (entry.hash == hashes[i] && std::memcmp(slots_[static_cast<size_t>(entry.slot)].key,
                                                   groupKeys[i].data(), kDigestKeySize) == 0) {
          groupOut[i] = slots_[static_cast<size_t>(entry.slot)];
          break;
        }
      }
    }
  }
}

bool DigestTable::Remove(const uint8_t* key) {
  LockGuard guard(*this);
  bool removed = false;
  // A key can sit in more than one slot until duplicates are repaired, and Find gives one at a
  // time, so the search repeats until nothing is left, for at most kMaxRemovals rounds.
  for (int32_t round = 0; round < kMaxRemovals; ++round) {
    int32_t found = Find(key);
    if (found < 0) {
      break;
    }
    FreeSlot(found);
    changed_ = true;
    removed = true;
  }
  return removed;
}

bool DigestTable::RemoveText(const SharedString& text) {
  DigestKey key = DigestOfText(text);
  return Remove(key.data());
}

// ---- Expiry, counters, merging ----------------------------------------------------------------

void DigestTable::Expire(uint32_t lifetimeSeconds) {
  StampSeconds now = StampSecondsNow();
  // Lifetime 0 means entries don't expire. A lifetime reaching back to time 0 or beyond is refused
  // too, as the subtraction would have no valid cut-off. At time 1000 a lifetime of 60 gives
  // cut-off 940: an entry of 940 goes, one of 941 stays.
  if (lifetimeSeconds == 0 || lifetimeSeconds >= now) {
    return;
  }
  RemoveOlderThan(now - lifetimeSeconds);
}

void DigestTable::RemoveOlderThanLocked(StampSeconds cutOff, RepairLog& logOut) {
  bool freed = false;
  for (DigestSlot& slot : slots_) {
    if (slot.time != 0 && slot.time <= cutOff) {
      // Clears the slot without unlinking it, so chains and free count are out of step until
      // RepairDuplicatesLocked rebuilds them below. No lookup may come in between.
      slot = DigestSlot{};
      freed = true;
    }
  }
  if (!freed) {
    return;
  }
  size_t before = logOut.size();
  RepairDuplicatesLocked(logOut);
  // The rebuild left the eviction list empty and inactive. After a repair it is built at once from
  // the merged times; otherwise that waits until an eviction needs it.
  if (logOut.size() != before) {
    BuildEvictionList();
  }
}

void DigestTable::RemoveOlderThan(StampSeconds cutOff) {
  // Repairs are collected under the lock and logged after its release, so other threads don't wait
  // for the log.
  RepairLog log;
  {
    LockGuard guard(*this);
    RemoveOlderThanLocked(cutOff, log);
  }
  LogRepairs(log);
}

// Entries keep their slots and times, only the counters go to 0. Those not added to again
// afterwards are the ones FreeZeroCounters removes.
void DigestTable::ResetCounters() {
  LockGuard guard(*this);
  for (DigestSlot& slot : slots_) {
    if (slot.time != 0) {
      slot.counter = 0;
    }
  }
}

void DigestTable::FreeZeroCounters() {
  LockGuard guard(*this);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].time != 0 && slots_[i].counter == 0) {
      FreeSlot(static_cast<int32_t>(i));
    }
  }
  changed_ = true;
}

void DigestTable::ReplaceCounters(const DigestCounts& counts) {
  LockGuard guard(*this);
  DigestKey key;
  for (size_t i = 0; i < slots_.size(); ++i) {
    DigestSlot& slot = slots_[i];
    if (slot.time == 0) {
      continue;
    }
    std::memcpy(key.data(), slot.key, kDigestKeySize);
    // Keys absent from counts, or counted 0, lose their entry; the others take the new counter and
    // keep their time. With counters A=5 and B=2 and counts holding only A=1, A becomes 1 and B is
    // freed. Keys known only to counts are not added.
    auto count = counts.find(key);
    if (count == counts.end() || count->second == 0) {
      FreeSlot(static_cast<int32_t>(i));
    } else {
      slot.counter = count->second;
    }
  }
  changed_ = true;
}

void DigestTable::MergeFrom(const DigestTable& other) {
  LockGuard guard(*this);
  bool added = false;
  for (size_t i = 0; i < other.slots_.size(); ++i) {
    DigestSlot slot = other.slots_[i];
    if (slot.time == 0) {
      // The other table is read as an unbroken run from slot 0, the way a table filled from empty
      // lies; the first free slot ends the merge.
      break;
    }
    AddLocked(slot.key, slot.counter, slot.time);
    added = true;
  }
  if (added) {
    // Counts one per merge that brought in at least one entry, however many there were.
    messageCounter_.fetch_add(1);
  }
}

// ---- Duplicate repair -------------------------------------------------------------------------

// One pass gives what repeating "rebuild, repair the first duplicate" until none is left gives:
// after the rebuild the lookup finds the highest slot of each key, and every lower slot of that
// key is folded into it in ascending order.
void DigestTable::RepairDuplicatesLocked(RepairLog& logOut) {
  RebuildChains();
  for (size_t i = 0; i < slots_.size(); ++i) {
    DigestSlot& slot = slots_[i];
    if (slot.time == 0) {
      continue;
    }
    int32_t kept = Find(slot.key);
    // The slot is the only one with its key, or the highest and thus the one to keep.
    if (kept < 0 || kept == static_cast<int32_t>(i)) {
      continue;
    }
    logOut.emplace_back(static_cast<int32_t>(i), kept);
    // Counters are summed and the later time wins, before FreeSlot blanks the lower slot. Slots 2,
    // 5 and 9 with one key and counters 1, 2 and 4 leave slot 9 with 7 and log the pairs (2,9) and
    // (5,9).
    slots_[kept].counter += slot.counter;
    slots_[kept].time = std::max(slots_[kept].time, slot.time);
    FreeSlot(static_cast<int32_t>(i));
    changed_ = true;
  }
}

bool DigestTable::RepairDuplicates() {
  RepairLog log;
  {
    LockGuard guard(*this);
    RepairDuplicatesLocked(log);
  }
  LogRepairs(log);
  return !log.empty();
}

void DigestTable::LogRepairs(const RepairLog& log) {
  for (const auto& [slot, kept] : log) {
    LogLineWithTime(ReplaceTwoTags(GetLocalizedText(kRowFixingDuplicate), "<SLOT>",
                                   SharedString::FromInt(slot).CStr(), "<KEPT>",
                                   SharedString::FromInt(kept).CStr()));
  }
}

} // namespace brask
