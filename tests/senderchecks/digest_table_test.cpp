// DigestTable: maximum and growth, adding and touching, ages and expiry, replacement of the least
// recently used entry (also against a model), counters, merging and removal.
#include "foundation/digest.h"
#include "senderchecks/digest_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/senderchecks/digest_fixture.h"

namespace brask {
namespace {

using DigestTableTest = DigestFixture;

// The digest of the lower-cased text without its copy: the same key as the copy gives, also for
// texts longer than one digest block and for bytes outside ASCII (never folded).
TEST_F(DigestTableTest, DigestOfLowerTextIsTheDigestOfTheLowerCasedText) {
  const std::string longText = "Some.Recipient+" + std::string(100, 'X') + "@Example.ORG";
  const char* const texts[] = {"", "user@example.org", "User@Example.ORG", "\xC4RGER@x.test",
                               longText.c_str()};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    SharedString lowered(text);
    lowered.MakeLower();
    EXPECT_EQ(DigestOfLowerText(text), DigestOfText(lowered));
  }
}

// DigestOfBytes is the MD4 digest of the bytes, also around the one-block limit (55 bytes fit one
// block with their padding, 56 need two) and for longer texts.
TEST_F(DigestTableTest, DigestOfBytesIsTheMd4Digest) {
  const size_t lengths[] = {0, 1, 5, 54, 55, 56, 57, 63, 64, 65, 119, 120, 200};
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string text; // mixed-case letters, so every byte of the block counts
    for (size_t i = 0; i < length; ++i) {
      const char letter = static_cast<char>('a' + static_cast<int>(i * 7 % 26));
      text.push_back(i % 3 == 0 ? static_cast<char>(letter - 32) : letter);
    }
    ByteBuffer md4;
    Md4Digest(text.data(), text.size(), md4);
    const DigestKey key = DigestOfBytes(text.data(), text.size());
    EXPECT_EQ(std::memcmp(key.data(), md4.Data(), kDigestKeySize), 0);
  }
  // RFC 1320 appendix A.5.
  const DigestKey abc = DigestOfBytes("abc", 3);
  const uint8_t want[kDigestKeySize] = {0xa4, 0x48, 0x01, 0x7a, 0xaf, 0x21, 0xd8, 0x52,
                                        0x5f, 0xc1, 0x0a, 0xe8, 0x7a, 0xa6, 0x72, 0x9d};
  EXPECT_EQ(std::memcmp(abc.data(), want, kDigestKeySize), 0);
}

TEST_F(DigestTableTest, SetMaxSlotsIgnoresValuesUpToTheDefault) {
  struct Case {
    const char* label;
    int32_t value;
    int32_t want;
  } cases[] = {
      {"below the default", 500, 1000},
      {"the default itself", 1000, 1000},
      {"negative", -5, 1000},
      {"one above", 1001, 1001},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    table.SetMaxSlots(c.value);
    EXPECT_EQ(table.MaxSlots(), c.want);
  }
}

// The first key allocates 500 slots in 25 buckets; the 501st grows by 10,000 up to the maximum.
TEST_F(DigestTableTest, GrowsFrom500InStepsUpToTheMaximum) {
  struct Case {
    const char* label;
    int32_t maximum;
    int keys;
    int32_t wantSlots;
    int32_t wantBuckets;
  } cases[] = {
      {"first key", 1000, 1, 500, 25},
      {"500 keys fit", 1000, 500, 500, 25},
      {"501st key, maximum 1000", 1000, 501, 1000, 50},
      {"501st key, larger maximum", 50000, 501, 10500, 525},
      {"third step is cut to the maximum", 15000, 10501, 15000, 750},
      {"full table stays at its maximum", 1000, 1500, 1000, 50},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    table.SetMaxSlots(c.maximum);
    for (int i = 0; i < c.keys; ++i) {
      table.Add(Key(i), 1, Now());
    }
    EXPECT_EQ(table.AllocatedSlots(), c.wantSlots);
    EXPECT_EQ(table.BucketCount(), c.wantBuckets);
    EXPECT_EQ(table.UsedSlots(), std::min(c.keys, c.maximum));
  }
}

TEST_F(DigestTableTest, ReserveRoundsUpToWholeSteps) {
  struct Case {
    const char* label;
    int64_t expected;
    int32_t wantSlots;
  } cases[] = {
      {"nothing expected", 0, 0},     {"negative", -3, 0},        {"a few", 7, 500},
      {"exact multiple", 1500, 1500}, {"rounded up", 1501, 2000}, {"cut to maximum", 9999, 5000},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    table.SetMaxSlots(5000);
    table.Reserve(c.expected);
    EXPECT_EQ(table.AllocatedSlots(), c.wantSlots);
  }
}

TEST_F(DigestTableTest, AddSumsAndReturnsThePreviousTime) {
  DigestTable table;
  DigestKey key = Key(1);
  EXPECT_EQ(table.Add(key, 5, 1000), 0u) << "a new key";
  EXPECT_EQ(table.Add(key, 7, 900), 1000u) << "the previous time, also for an older new time";
  uint32_t counter = 0;
  StampSeconds time = 0;
  ASSERT_TRUE(table.GetEntry(key.data(), counter, time));
  EXPECT_EQ(counter, 12u);
  EXPECT_EQ(time, 900u);
  table.Add(key, 0xFFFFFFF6u, 900);
  EXPECT_EQ(table.Count(key.data()), 2u) << "the counter wraps";
  EXPECT_TRUE(table.IsChanged());
}

// Time 0 marks a free slot: an entry given time 0 must still be found and counted as used.
TEST_F(DigestTableTest, AnEntryAddedWithTimeZeroStaysInTheTable) {
  DigestTable table;
  table.Add(Key(1), 1, 0);
  table.Add(Key(2), 1, 0);
  EXPECT_EQ(table.UsedSlots(), 2);
  EXPECT_EQ(table.Count(Key(1).data()), 1u);
  EXPECT_EQ(table.Count(Key(2).data()), 1u);
}

// The grouped lookup gives for every key what GetEntry gives: the slot when present, time 0
// otherwise. Cases: an empty table; fewer keys than a group; several groups with a part group at
// the end; removed and re-added keys; two keys with the same bucket hash (the search must go on
// past a hash match whose key differs); a key asked twice; nothing asked.
TEST_F(DigestTableTest, GetEntriesGivesWhatGetEntryGives) {
  // Same HashKey (h * 31 + byte) as Key(n): the last byte lowered by 31 and the one before raised
  // by 1 keep the sum.
  const auto twin = [](int n) {
    DigestKey key = Key(n);
    key[14] = static_cast<uint8_t>(key[14] + 1);
    key[15] = static_cast<uint8_t>(key[15] - 31);
    return key;
  };

  struct Case {
    const char* label;
    int storedKeys; // Key(0), Key(2), ... up to storedKeys, time 1000 + n, counter n + 1
    int askedKeys;  // Key(0) .. Key(askedKeys - 1)
    bool removeEveryFourth;
    bool storeTwins; // twin(n) for every stored n, added after Key(n)
  } cases[] = {
      {"empty table", 0, 5, false, false},           {"fewer than a group", 10, 12, false, false},
      {"several groups", 300, 41, false, false},     {"removed and re-added", 60, 60, true, false},
      {"same hash, other key", 40, 40, false, true}, {"nothing asked", 10, 0, false, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    for (int n = 0; n < c.storedKeys; n += 2) {
      table.Add(Key(n), static_cast<uint32_t>(n + 1), static_cast<StampSeconds>(1000 + n));
      if (c.storeTwins) {
        table.Add(twin(n), 7, 5);
      }
    }
    if (c.removeEveryFourth) {
      for (int n = 0; n < c.storedKeys; n += 4) {
        table.Remove(Key(n).data());
      }
      table.Add(Key(8), 99, 2000);
    }
    std::vector<DigestKey> keys;
    for (int n = 0; n < c.askedKeys; ++n) {
      keys.push_back(Key(n));
    }
    if (c.storeTwins) {
      keys.push_back(twin(2));
      keys.push_back(twin(3)); // never stored
    }
    if (!keys.empty()) {
      keys.push_back(keys.front());
    }
    std::vector<DigestSlot> entries(keys.size() + 1);
    entries.back().counter = 77; // past the count: never written
    table.GetEntries(keys.data(), static_cast<int32_t>(keys.size()), entries.data());
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      uint32_t counter = 0;
      StampSeconds time = 0;
      const bool present = table.GetEntry(keys[i].data(), counter, time);
      if (i < static_cast<size_t>(c.askedKeys)) { // Key(i): is it where the case put it?
        const int n = static_cast<int>(i);
        const bool removed = c.removeEveryFourth && n % 4 == 0 && n != 8;
        EXPECT_EQ(present, n % 2 == 0 && n < c.storedKeys && !removed);
      }
      if (present) {
        EXPECT_EQ(entries[i].counter, counter);
        EXPECT_EQ(entries[i].time, time);
        EXPECT_EQ(std::memcmp(entries[i].key, keys[i].data(), kDigestKeySize), 0);
      } else {
        EXPECT_EQ(entries[i].time, 0u);
      }
    }
    if (c.storeTwins) { // the twin of a stored key is found with its own counter
      EXPECT_EQ(entries[static_cast<size_t>(c.askedKeys)].counter, 7u);
      EXPECT_EQ(entries[static_cast<size_t>(c.askedKeys) + 1].time, 0u);
    }
    EXPECT_EQ(entries.back().counter, 77u);
  }
}

TEST_F(DigestTableTest, TouchWithReplaceKeepsTheValue) {
  struct Case {
    const char* label;
    bool replace;
    uint32_t want;
  } cases[] = {{"sum", false, 10}, {"replace", true, 7}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    EXPECT_TRUE(table.TouchText("1.2.3.4-spf", 3, c.replace));
    clock_.Advance(5);
    EXPECT_TRUE(table.TouchText("1.2.3.4-spf", 7, c.replace));
    uint32_t counter = 0;
    EXPECT_TRUE(table.LookupText("1.2.3.4-spf", counter, 0));
    EXPECT_EQ(counter, c.want);
    StampSeconds time = 0;
    ASSERT_TRUE(table.GetEntry(DigestOfText("1.2.3.4-spf").data(), counter, time));
    EXPECT_EQ(time, Now());
  }
}

TEST_F(DigestTableTest, LookupTestsTheAgeButDeliversTheCounter) {
  struct Case {
    const char* label;
    int64_t elapsed;
    uint32_t maxAge;
    bool want;
  } cases[] = {
      {"any age", 100000, 0, true},
      {"at the limit", 60, 60, true},
      {"one second over", 61, 60, false},
      {"clock went back", -10, 60, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    table.TouchText("host", 42, false);
    clock_.Advance(c.elapsed);
    uint32_t counter = 0;
    EXPECT_EQ(table.LookupText("host", counter, c.maxAge), c.want);
    EXPECT_EQ(counter, 42u);
    clock_.Advance(-c.elapsed);
  }
  DigestTable table;
  uint32_t counter = 99;
  EXPECT_FALSE(table.LookupText("absent", counter, 0));
  EXPECT_EQ(counter, 99u) << "an absent key leaves the output";
}

TEST_F(DigestTableTest, ExpireRemovesEntriesAtOrBeforeTheCutOff) {
  struct Case {
    const char* label;
    uint32_t lifetime;
    bool wantOld;   // entry used 100 s ago
    bool wantEdge;  // entry used 50 s ago
    bool wantFresh; // entry used now
  } cases[] = {
      {"lifetime 0 removes nothing", 0, true, true, true},
      {"cut-off at the edge entry", 50, false, false, true},
      {"cut-off just before the edge entry", 51, false, true, true},
      {"lifetime beyond now removes nothing", 0xFFFFFFFFu, true, true, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DigestTable table;
    table.Add(Key(1), 1, Now() - 100);
    table.Add(Key(2), 1, Now() - 50);
    table.Add(Key(3), 1, Now());
    table.Expire(c.lifetime);
    EXPECT_EQ(table.Count(Key(1).data()) != 0, c.wantOld);
    EXPECT_EQ(table.Count(Key(2).data()) != 0, c.wantEdge);
    EXPECT_EQ(table.Count(Key(3).data()) != 0, c.wantFresh);
    EXPECT_EQ(table.UsedSlots(), int(c.wantOld) + int(c.wantEdge) + int(c.wantFresh));
  }
}

// A table whose only change since its save is expiry is not written again.
TEST_F(DigestTableTest, ExpiryDoesNotMarkTheTableChanged) {
  DigestTable table;
  table.SetFileName(SPath("Grey-B.dat"));
  table.Add(Key(1), 1, Now() - 100);
  table.Add(Key(2), 1, Now());
  ASSERT_TRUE(table.Save());
  table.Expire(10);
  EXPECT_EQ(table.UsedSlots(), 1);
  EXPECT_FALSE(table.IsChanged());
}

TEST_F(DigestTableTest, AFullTableReplacesTheLeastRecentlyUsedEntry) {
  DigestTable table;
  StampSeconds start = Now();
  for (int i = 0; i < 1000; ++i) {
    table.Add(Key(i), 1, start + i);
  }
  // Key 0 is used again before the table fills up: key 1 is now the oldest.
  table.Add(Key(0), 1, start + 2000);
  table.Add(Key(5000), 1, start + 2001);
  EXPECT_EQ(table.Count(Key(1).data()), 0u);
  EXPECT_EQ(table.Count(Key(0).data()), 2u);
  EXPECT_EQ(table.Count(Key(5000).data()), 1u);
  // The next victims follow the order of use: 2, 3, then 0 is still protected.
  table.Add(Key(5001), 1, start + 2002);
  table.Add(Key(5002), 1, start + 2003);
  EXPECT_EQ(table.Count(Key(2).data()), 0u);
  EXPECT_EQ(table.Count(Key(3).data()), 0u);
  EXPECT_EQ(table.Count(Key(4).data()), 1u);
  EXPECT_EQ(table.UsedSlots(), 1000);
}

// Steady use of a full table: the same few keys touched over and over while new ones arrive
// must not let the list of uses grow without bound, and the victims stay the oldest entries.
TEST_F(DigestTableTest, SteadyReplacementKeepsEvictingTheOldest) {
  DigestTable table;
  StampSeconds time = Now();
  for (int i = 0; i < 1000; ++i) {
    table.Add(Key(i), 1, ++time);
  }
  int next = 1000;
  for (int round = 0; round < 20000; ++round) {
    table.Add(Key(0), 1, ++time); // a hot key, used all the time
    table.Add(Key(1), 1, ++time);
    if (round % 4 == 0) {
      table.Add(Key(next++), 1, ++time);
    }
  }
  EXPECT_NE(table.Count(Key(0).data()), 0u);
  EXPECT_NE(table.Count(Key(1).data()), 0u);
  // The 998 newest cold keys are present, the older ones were replaced.
  for (int k = next - 998; k < next; ++k) {
    ASSERT_NE(table.Count(Key(k).data()), 0u) << k;
  }
  EXPECT_EQ(table.Count(Key(next - 999).data()), 0u);
}

// Random Add, Touch, Lookup, Remove and Expire against a model that replaces the entry with the
// oldest time when the table is full.
TEST_F(DigestTableTest, MatchesAModelWithLeastRecentlyUsedReplacement) {
  struct Entry {
    uint32_t counter;
    StampSeconds time;
  };

  std::mt19937 random(20261214);
  DigestTable table;
  table.SetMaxSlots(1200);
  std::map<int, Entry> model;
  const int kKeys = 3000;
  int evictions = 0;
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    if (random() % 8 == 0) {
      clock_.Advance(random() % 3);
    }
    int id = static_cast<int>(random() % kKeys);
    DigestKey key = Key(id);
    StampSeconds now = Now();
    auto found = model.find(id);
    switch (random() % 10) {
    case 0:
    case 1:
    case 2:
    case 3: { // Add or Touch
      uint32_t value = random() % 5;
      bool touch = random() % 2 == 0;
      bool replace = random() % 2 == 0;
      if (found == model.end() && model.size() == 1200) {
        StampSeconds oldest = model.begin()->second.time;
        for (const auto& item : model) {
          oldest = std::min(oldest, item.second.time);
        }
        if (touch) {
          EXPECT_TRUE(table.Touch(key.data(), value, replace));
        } else {
          EXPECT_EQ(table.Add(key, value, now), 0u);
        }
        int victim = -1;
        for (const auto& [other, entry] : model) {
          uint32_t counter = 0;
          StampSeconds time = 0;
          if (!table.GetEntry(Key(other).data(), counter, time)) {
            ASSERT_EQ(victim, -1) << "two entries gone";
            ASSERT_EQ(entry.time, oldest) << "the victim was not the least recently used";
            victim = other;
          }
        }
        ASSERT_NE(victim, -1);
        model.erase(victim);
        model[id] = Entry{value, now};
        ++evictions;
        break;
      }
      if (touch) {
        EXPECT_TRUE(table.Touch(key.data(), value, replace));
      } else {
        StampSeconds previous = table.Add(key, value, now);
        EXPECT_EQ(previous, found == model.end() ? 0u : found->second.time);
      }
      if (found == model.end()) {
        model[id] = Entry{value, now};
      } else {
        bool replaced = touch && replace;
        found->second = Entry{replaced ? value : found->second.counter + value, now};
      }
      break;
    }
    case 4:
    case 5:
    case 6:
    case 7: { // Lookup
      uint32_t maxAge = random() % 8;
      uint32_t counter = 12345;
      bool present = table.Lookup(key, counter, maxAge);
      if (found == model.end()) {
        EXPECT_FALSE(present);
      } else {
        EXPECT_EQ(counter, found->second.counter);
        EXPECT_EQ(present, maxAge == 0 || now - found->second.time <= maxAge);
      }
      break;
    }
    case 8: // Remove
      EXPECT_EQ(table.Remove(key.data()), found != model.end());
      if (found != model.end()) {
        model.erase(found);
      }
      break;
    default: { // Expire now and then
      if (random() % 20 != 0) {
        break;
      }
      uint32_t lifetime = 300 + random() % 600;
      table.Expire(lifetime);
      std::erase_if(model, [&](const auto& item) { return item.second.time <= now - lifetime; });
      break;
    }
    }
    ASSERT_EQ(table.UsedSlots(), static_cast<int32_t>(model.size()));
  }
  EXPECT_GT(evictions, 100) << "the run must reach the full table";
  for (const auto& [id, entry] : model) {
    uint32_t counter = 0;
    StampSeconds time = 0;
    ASSERT_TRUE(table.GetEntry(Key(id).data(), counter, time)) << id;
    EXPECT_EQ(counter, entry.counter);
    EXPECT_EQ(time, entry.time);
  }
}

// A removed entry's slot is free again: a full table that lost one entry takes the next key
// without replacing another.
TEST_F(DigestTableTest, RemoveFreesTheSlotForTheNextKey) {
  DigestTable table;
  table.SetFileName(SPath("Remove-B.dat"));
  for (int i = 0; i < 1000; ++i) {
    table.Add(Key(i), 1, Now() + i);
  }
  ASSERT_TRUE(table.Save());
  EXPECT_TRUE(table.RemoveText("key500"));
  EXPECT_TRUE(table.IsChanged());
  EXPECT_FALSE(table.Remove(Key(500).data()));
  EXPECT_EQ(table.UsedSlots(), 999);
  table.Add(Key(5000), 1, Now() + 2000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(table.Count(Key(i).data()), i == 500 ? 0u : 1u) << i;
  }
  EXPECT_EQ(table.Count(Key(5000).data()), 1u);
}

TEST_F(DigestTableTest, ResetCountersThenFreeZeroCounters) {
  DigestTable table;
  table.Add(Key(1), 4, Now());
  table.Add(Key(2), 5, Now() - 7);
  table.SetFileName(SPath("Reset-B.dat"));
  ASSERT_TRUE(table.Save());
  table.ResetCounters();
  EXPECT_FALSE(table.IsChanged()) << "resetting counters is no change to save";
  uint32_t counter = 9;
  StampSeconds time = 0;
  ASSERT_TRUE(table.GetEntry(Key(2).data(), counter, time));
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(time, Now() - 7) << "times stay";
  table.Add(Key(2), 1, time);
  table.FreeZeroCounters();
  EXPECT_EQ(table.UsedSlots(), 1);
  EXPECT_EQ(table.Count(Key(1).data()), 0u);
  EXPECT_EQ(table.Count(Key(2).data()), 1u);
  EXPECT_TRUE(table.IsChanged());
}

TEST_F(DigestTableTest, ReplaceCountersKeepsOnlyCountedKeys) {
  DigestTable table;
  for (int i = 0; i < 4; ++i) {
    table.Add(Key(i), 10, Now());
  }
  DigestCounts counts = {{Key(1), 3}, {Key(2), 0}, {Key(9), 5}};
  table.ReplaceCounters(counts);
  EXPECT_EQ(table.UsedSlots(), 1);
  EXPECT_EQ(table.Count(Key(1).data()), 3u);
  EXPECT_EQ(table.Count(Key(9).data()), 0u) << "a count of a key not in the table adds nothing";
}

TEST_F(DigestTableTest, MergeFromAddsUpToTheFirstFreeSlotAndCountsAMessage) {
  DigestTable message;
  message.Add(Key(1), 2, 500);
  message.Add(Key(2), 3, 600);
  message.Add(Key(3), 4, 700);
  ASSERT_TRUE(message.Remove(Key(2).data())); // slot 1 free: the walk stops there
  DigestTable target;
  target.Add(Key(1), 10, 100);
  target.MergeFrom(message);
  EXPECT_EQ(target.MessageCounter(), 2);
  EXPECT_EQ(target.Count(Key(1).data()), 12u);
  EXPECT_EQ(target.Count(Key(3).data()), 0u);
  uint32_t counter = 0;
  StampSeconds time = 0;
  ASSERT_TRUE(target.GetEntry(Key(1).data(), counter, time));
  EXPECT_EQ(time, 500u);

  DigestTable empty;
  target.MergeFrom(empty);
  EXPECT_EQ(target.MessageCounter(), 2) << "a merge that adds nothing counts no message";
}

using DigestTableConcurrency = DigestFixture;

// Several threads add, look up, expire and save at once; the table stays within its maximum and
// its file loads back.
TEST_F(DigestTableConcurrency, ConcurrentUseKeepsTheTableConsistent) {
  DigestTable table;
  table.SetFileName(SPath("Conc-B.dat"));
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < 3000; ++i) {
        SharedString text(("t" + std::to_string(t) + "-" + std::to_string(i % 700)).c_str());
        table.TouchText(text, 1, false);
        uint32_t counter = 0;
        table.LookupText(text, counter, 30);
        if (i % 500 == 0) {
          table.Expire(3600);
          EXPECT_TRUE(table.Save());
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(table.UsedSlots(), 1000);
  ASSERT_TRUE(table.Save());
  DigestTable loaded;
  ASSERT_TRUE(loaded.Load(SPath("Conc-B.dat")));
  EXPECT_EQ(loaded.UsedSlots(), 1000);
}

} // namespace
} // namespace brask
