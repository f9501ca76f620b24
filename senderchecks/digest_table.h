// DigestTable: the bounded store under every cache, address list and Bayes word table of the
// server. Each entry is a 16-byte key (the MD4 digest of a text) with an unsigned 32-bit counter
// and the StampSeconds time of its last use; a full table replaces its least recently used entry,
// so a cache never refuses one. Tables persist in one file format (version 2, little-endian):
//
//   offset 0   int32  version (2)
//   offset 4   int32  message counter
//   offset 8   4 x int32 further header words (kept as read)
//   offset 24  n x 24 bytes DigestSlot records, free slots included
//
// Version 1 files (int32 version 1, int32 message counter, 20-byte records of key and counter up
// to the first zero counter) are read and written back as version 2.
//
// Every operation may be called from any thread: each takes the table's own recursive lock for
// its whole run. Save writes a copy of the slots taken under the lock, so readers are not held up
// by the disk.
#pragma once

#include "foundation/date_time.h"
#include "foundation/lock.h"
#include "foundation/shared_string.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brask {

class DiskFile;

inline constexpr int32_t kDigestKeySize = 16;

// A table key: the 16 bytes of an MD4 digest.
using DigestKey = std::array<uint8_t, kDigestKeySize>;

// One slot, the same 24 bytes in memory and in the file (little-endian). A slot is occupied
// exactly when its time is not 0; a free slot's key and counter mean nothing.
struct DigestSlot {
  uint8_t key[kDigestKeySize];
  uint32_t counter;
  StampSeconds time;
};

static_assert(sizeof(DigestSlot) == 24, "DigestSlot is the 24-byte file record");

// The MD4 digest of the text's bytes exactly as given (no case folding).
DigestKey DigestOfText(const SharedString& text);
DigestKey DigestOfBytes(const void* bytes, size_t length);
// The digest of the text ASCII lower-cased (as SharedString::MakeLower), without a copy of the
// text: the digest of DigestOfText of the lower-cased text.
DigestKey DigestOfLowerText(const SharedString& text);

// Hash of a key for unordered containers (the first eight key bytes; keys are digests).
struct DigestKeyHash {
  size_t operator()(const DigestKey& key) const;
};

// Counter values per key, for DigestTable::ReplaceCounters.
using DigestCounts = std::unordered_map<DigestKey, uint32_t, DigestKeyHash>;

class DigestTable : public Lock {
public:
  static constexpr int32_t kDefaultMaxSlots = 1000;
  // The first allocation of an empty table and the step of later growth.
  static constexpr int32_t kFirstSlots = 500;
  static constexpr int32_t kGrowthSlots = 10000;
  static constexpr int32_t kSlotsPerBucket = 20;
  // Remove frees at most this many slots holding one key.
  static constexpr int32_t kMaxRemovals = 1001;

  // An empty table: no slots, maximum 1000, message counter 1, header words 0, not changed, no
  // file name; its lock is created.
  DigestTable();
  DigestTable(const DigestTable&) = delete;
  DigestTable& operator=(const DigestTable&) = delete;
  ~DigestTable() override;

  // Sets the slot maximum to n when n is above 1000; smaller values leave it unchanged.
  void SetMaxSlots(int32_t n);
  int32_t MaxSlots() const;
  // Occupied slots: allocated minus free (0 when nothing is allocated).
  int32_t UsedSlots() const;
  // The allocated slot count (it never shrinks) and the number of hash buckets.
  int32_t AllocatedSlots() const;
  int32_t BucketCount() const;

  // Adds increment to the key's counter (wrapping) and sets its time; a new key takes a free
  // slot, else the table grows (500 slots first, then 10,000 more at a time up to the maximum),
  // else the least recently used entry is replaced. Returns the key's previous time, 0 for a new
  // key. A time of 0 would mark the slot free while it holds the key, so it is stored as 1.
  StampSeconds Add(const uint8_t* key, uint32_t increment, StampSeconds time);

  StampSeconds Add(const DigestKey& key, uint32_t increment, StampSeconds time) {
    return Add(key.data(), increment, time);
  }

  // Add with the time now; when the key existed and replace is set, the counter becomes value
  // instead of the sum. Returns true.
  bool Touch(const uint8_t* key, uint32_t value, bool replace);
  // Touch with the digest of the text.
  bool TouchText(const SharedString& text, uint32_t value, bool replace);
  // Sets counter and time of a present key (time 0 stored as 1). False when the key is absent.
  bool Set(const uint8_t* key, uint32_t counter, StampSeconds time);
  // Delivers the counter of a present key into counterOut (also when the entry is too old).
  // True when the key is present and maxAgeSeconds is 0 or now minus its time (unsigned 32-bit
  // difference) is at most maxAgeSeconds.
  bool Lookup(const uint8_t* key, uint32_t& counterOut, uint32_t maxAgeSeconds);

  bool Lookup(const DigestKey& key, uint32_t& counterOut, uint32_t maxAgeSeconds) {
    return Lookup(key.data(), counterOut, maxAgeSeconds);
  }

  // Lookup with the digest of the text.
  bool LookupText(const SharedString& text, uint32_t& counterOut, uint32_t maxAgeSeconds);
  // The counter of the key, 0 when absent (no age test).
  uint32_t Count(const uint8_t* key);
  // True with counter and time when the key is present; the outputs are untouched otherwise.
  bool GetEntry(const uint8_t* key, uint32_t& counterOut, StampSeconds& timeOut);
  // GetEntry for count keys under one hold of the lock: entriesOut[i] is the slot of keys[i] when
  // present, else a slot with time 0 (a present entry never has time 0). The chains and slots of
  // a group of keys are asked from memory together, so a run of lookups waits for memory about
  // once per group instead of once per key.
  void GetEntries(const DigestKey* keys, int32_t count, DigestSlot* entriesOut);
  // Frees every slot holding the key (at most 1001). True when one was found.
  bool Remove(const uint8_t* key);
  bool RemoveText(const SharedString& text);

  // Drops entries unused for lifetimeSeconds: nothing when the lifetime is 0 or not below now,
  // else RemoveOlderThan(now - lifetime). Expiry does not mark the table changed.
  void Expire(uint32_t lifetimeSeconds);
  // Frees every occupied slot whose time is at or before cutOff, then repairs duplicates.
  void RemoveOlderThan(StampSeconds cutOff);
  // Counter 0 in every occupied slot; times stay; the table is not marked changed.
  void ResetCounters();
  // Frees every occupied slot whose counter is 0 and marks the table changed.
  void FreeZeroCounters();
  // In one step under the lock: every occupied slot whose key is in counts gets that counter
  // (times stay), every other one, and every one whose count is 0, is freed; marks the table
  // changed. Readers never see a state between the two (a list pack counts into counts first).
  void ReplaceCounters(const DigestCounts& counts);

  // Grows ahead of an import of expectedCount entries: nothing when the table is at its maximum
  // or the count is 0 or less; else to the count raised to at least 500 and to a multiple of
  // 500, cut to the maximum.
  void Reserve(int64_t expectedCount);
  // Enlarges the table to slotCount slots (zeroed); never shrinks.
  void Grow(int32_t slotCount);

  // Adds the other table's slots from slot 0 up to its first free slot (counter as increment,
  // its time); raises this table's message counter by one when at least one was added. The other
  // table is read without its lock: its owner must not change it meanwhile.
  void MergeFrom(const DigestTable& other) NO_THREAD_SAFETY_ANALYSIS;

  // Repairs keys stored in two slots: the lower slot's counter is added to the slot the lookup
  // finds, which keeps the later time; the lower slot is freed, the table marked changed, and
  // one "Fixing duplicate hash data" line is logged per slot freed. Returns true when any was.
  bool RepairDuplicates();

  // Reads a table file (version 2, or version 1 as described above). The path becomes the
  // table's file name also when the load fails. Returns false when the file cannot be opened,
  // has another version, or a read is short; what was read until then stays in the table.
  [[nodiscard]] bool Load(const SharedString& path);
  // Writes the table in version 2 to its file name when it changed since its last save, through
  // a temporary file synced and renamed over the old one (a failure leaves the old file). True
  // on success and when nothing had to be written (unchanged, or no slots); false on a failure,
  // which keeps the table marked changed.
  [[nodiscard]] bool Save();

  SharedString FileName() const;
  // Sets the file name (a list sets its table's name when it is configured).
  void SetFileName(const SharedString& path);

  bool IsChanged() const { return changed_.load(std::memory_order_relaxed); }

  // The message counter; the Bayes tables count their learned messages in it. Read without the
  // lock.
  int32_t MessageCounter() const { return messageCounter_.load(std::memory_order_relaxed); }

  void SetMessageCounter(int32_t value) { messageCounter_.store(value); }

  // The four further header words of the file.
  std::array<int32_t, 4> HeaderWords() const;

  // A copy of slot index (0-based) for inspection; a zeroed slot beyond the allocation.
  DigestSlot SlotAt(int32_t index) const;

private:
  struct ChainEntry {
    uint32_t hash;
    int32_t slot;
  };

  struct EvictionNode {
    int32_t slot;
    StampSeconds time;
  };

  using RepairLog = std::vector<std::pair<int32_t, int32_t>>;

  static uint32_t HashKey(const uint8_t* key);
  int32_t Find(const uint8_t* key, uint32_t hash) const;

  int32_t Find(const uint8_t* key) const { return Find(key, HashKey(key)); }

  StampSeconds AddLocked(const uint8_t* key, uint32_t increment, StampSeconds time);
  void FillSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                StampSeconds time);
  void TakeSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                StampSeconds time);
  void OverwriteSlot(int32_t slot, const uint8_t* key, uint32_t hash, uint32_t counter,
                     StampSeconds time);
  void FreeSlot(int32_t slot);
  void ChainSlot(int32_t slot, uint32_t hash);
  void Unlink(int32_t slot);
  void RebuildChains();
  void GrowLocked(int32_t slotCount);
  void BuildEvictionList();
  void NoteUse(int32_t slot);
  void CompactEvictionList();
  int32_t PopOldest();
  void RepairDuplicatesLocked(RepairLog& logOut);
  void RemoveOlderThanLocked(StampSeconds cutOff, RepairLog& logOut);
  bool LoadLocked(const SharedString& path, RepairLog& logOut);
  bool LoadVersion1(DiskFile& file, RepairLog& logOut);
  static void LogRepairs(const RepairLog& log);

  std::atomic<int32_t> messageCounter_{1};
  std::array<int32_t, 4> headerWords_ GUARDED_BY(*this) = {};
  SharedString fileName_ GUARDED_BY(*this);
  std::atomic<bool> changed_{false};
  int32_t maxSlots_ GUARDED_BY(*this) = kDefaultMaxSlots;
  std::vector<DigestSlot> slots_ GUARDED_BY(*this);
  int32_t freeCount_ GUARDED_BY(*this) = 0;
  int32_t hint_ GUARDED_BY(*this) = -1;
  // Every slot below this index is occupied, so the search for a free slot starts here.
  int32_t firstFreeCandidate_ GUARDED_BY(*this) = 0;
  // One chain per bucket; the entry appended last is the one found first.
  std::vector<std::vector<ChainEntry>> buckets_ GUARDED_BY(*this);
  // Slots in the order of their use, oldest first; a slot may have several nodes, of which only
  // one whose time still matches the slot is live. Compacted once it holds several times the
  // slot count, so it stays bounded.
  std::deque<EvictionNode> eviction_ GUARDED_BY(*this);
  bool evictionActive_ GUARDED_BY(*this) = false;
  // Serialises saves, so that the last snapshot taken is the last one written.
  std::mutex saveMutex_;
};

} // namespace brask
