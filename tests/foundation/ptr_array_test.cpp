// PtrArray and the typed arrays: positions from 1, growth, ownership, finds and locking.
#include "foundation/ptr_array.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brask {
namespace {

// An item that counts its live instances, to see the array destroy what it owns.
struct Tracked {
  // Number of instances alive now, shared by the whole program. Tests using it set it to 0 first
  // and expect 0 once their array is gone. It is a plain int, so it suits single-threaded tests
  // only.
  static int live;
  int value;

  explicit Tracked(int v) : value(v) { ++live; }

  // Copies must count as well, because the destructor subtracts for them too; otherwise the number
  // would drop below zero. Declaring this constructor also means there is no implicit move, so a
  // temporary handed to the array is still counted when it is copied.
  Tracked(const Tracked& other) : value(other.value) { ++live; }

  ~Tracked() { --live; }
};

int Tracked::live = 0;

// Writes a bar after each item, so empty items remain visible: "a|b|c|||X|" is a, b, c, two empty
// texts and X. An empty array gives an empty string.
std::string ArrayItems(const StringArray& array) {
  std::string out;
  for (uint32_t i = 1; i <= array.Count(); ++i) {
    out += array.At(i)->CStr();
    out += '|';
  }
  return out;
}

TEST(PtrArray, GrowsFromEightByDoublingAndClearKeepsTheBuffer) {
  struct Case {
    uint32_t appends;
    uint32_t wantCapacity;
  };

  // An untouched array has no buffer. The first append makes room for 8, and an append to a full
  // buffer doubles it: the 9th gives 16, the 17th 32, and the 65th 128 by way of 64.
  const Case cases[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {65, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appends);
    IntArray array;
    for (uint32_t i = 0; i < c.appends; ++i) {
      array.Append(static_cast<int32_t>(i));
    }
    EXPECT_EQ(array.Count(), c.appends);
    EXPECT_EQ(array.Capacity(), c.wantCapacity);
  }

  StringArray strings;
  for (int i = 0; i < 9; ++i) {
    strings.Append("x");
  }
  // Nine items left room for 16. Clear drops the items but keeps that room, so the next append
  // does not have to grow the buffer.
  strings.Clear();
  EXPECT_EQ(strings.Count(), 0u);
  EXPECT_EQ(strings.Capacity(), 16u);
  strings.Append("y");
  EXPECT_EQ(strings.Capacity(), 16u);
  EXPECT_EQ(ArrayItems(strings), "y|");
}

TEST(PtrArray, ReserveOnlyGrows) {
  IntArray array;
  // Reserve takes the number as given, 20 and not 32, and returns true only when the buffer really
  // grew.
  EXPECT_TRUE(array.Reserve(20));
  EXPECT_EQ(array.Capacity(), 20u);
  EXPECT_FALSE(array.Reserve(10));
  EXPECT_FALSE(array.Reserve(20));
  EXPECT_EQ(array.Capacity(), 20u);
  EXPECT_FALSE(array.GrowIfFull()); // room left
  for (int i = 0; i < 20; ++i) {
    array.Append(i);
  }
  // All 20 slots are used, so the room doubles from its present size to 40; it does not go back to
  // the 8, 16, 32 steps.
  EXPECT_TRUE(array.GrowIfFull());
  EXPECT_EQ(array.Capacity(), 40u);
}

TEST(PtrArray, PositionsOutsideOneToCountChangeNothing) {
  StringArray array;
  array.Append("a").Append("b").Append("c");

  struct Case {
    const char* label;
    uint32_t position;
    bool wantFound;
    const char* wantAfterRemove;
  };

  const Case cases[] = {
      {"zero", 0, false, "a|b|c|"}, {"count+1", 4, false, "a|b|c|"}, {"first", 1, true, "b|c|"},
      {"middle", 2, true, "a|c|"},  {"last", 3, true, "a|b|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row works on its own copy, because the removal below would shift the positions for the
    // next row.
    StringArray copy = StringArray::CopyConstruct(array);
    // The preset text shows whether a failed GetAt leaves the caller's variable alone.
    SharedString out = "untouched";
    EXPECT_EQ(copy.GetAt(c.position, out), c.wantFound);
    if (!c.wantFound) {
      EXPECT_STREQ(out.CStr(), "untouched");
      EXPECT_EQ(copy.At(c.position), nullptr);
    }
    copy.RemoveStringAt(c.position);
    EXPECT_EQ(ArrayItems(copy), c.wantAfterRemove);
    // The same positions are tried on an array of numbers through RemoveAt. Positions 0 and 4 must
    // leave all three items in place.
    IntArray numbers;
    numbers.Append(1).Append(2).Append(3);
    numbers.RemoveAt(c.position);
    EXPECT_EQ(numbers.Count(), c.wantFound ? 2u : 3u);
  }
}

TEST(PtrArray, InsertAtShiftsUpAndOutOfRangeAppends) {
  struct Case {
    const char* label;
    uint32_t position;
    const char* want;
  };

  // The new item goes in front of the one at the given position, so position 3 of three gives
  // "a|b|x|c|". Position 0 does not mean the front: like each position beyond the count, it
  // appends.
  const Case cases[] = {
      {"zero appends", 0, "a|b|c|x|"},    {"beyond appends", 9, "a|b|c|x|"},
      {"count+1 appends", 4, "a|b|c|x|"}, {"first", 1, "x|a|b|c|"},
      {"last position", 3, "a|b|x|c|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray array;
    array.Append("a").Append("b").Append("c");
    array.InsertAt(c.position, "x");
    EXPECT_EQ(ArrayItems(array), c.want);
  }
  StringArray full;
  for (int i = 0; i < 8; ++i) {
    full.Append("f");
  }
  full.InsertAt(1, "x"); // a full buffer doubles first
  EXPECT_EQ(full.Capacity(), 16u);
  EXPECT_STREQ(full.First()->CStr(), "x");
}

TEST(StringArray, SetAtAndSetAtGrow) {
  struct Case {
    const char* label;
    bool grow;         // SetAtGrow, else SetAt
    uint32_t position; // in the list "a|b|c|"
    bool wantResult;
    const char* want;
  };

  // SetAt needs a position from 1 to the count, while SetAtGrow refuses only 0. For position 6 in
  // a list of three it adds empty texts at 4 and 5 and then puts X at 6.
  const Case cases[] = {
      {"SetAt within the count", false, 2, true, "a|X|c|"},
      {"SetAt at the last item", false, 3, true, "a|b|X|"},
      {"SetAt at 0", false, 0, false, "a|b|c|"},
      {"SetAt beyond the count", false, 4, false, "a|b|c|"},
      {"SetAtGrow within the count", true, 1, true, "X|b|c|"},
      {"SetAtGrow one past the end", true, 4, true, "a|b|c|X|"},
      {"SetAtGrow fills the gap with empty texts", true, 6, true, "a|b|c|||X|"},
      {"SetAtGrow at 0", true, 0, false, "a|b|c|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray array;
    array.Append(SharedString("a")).Append(SharedString("b")).Append(SharedString("c"));
    const bool result = c.grow ? array.SetAtGrow(c.position, SharedString("X"))
                               : array.SetAt(c.position, SharedString("X"));
    EXPECT_EQ(result, c.wantResult);
    EXPECT_EQ(ArrayItems(array), c.want);
  }
}

TEST(PtrArray, SetAtDestroysTheOldItemOnly) {
  // The counter is shared with other tests in the same process, so each user starts it from zero.
  Tracked::live = 0;
  {
    PtrArray<Tracked> array;
    array.Append(Tracked(1)).Append(Tracked(2));
    ASSERT_EQ(Tracked::live, 2);
    // During the call the temporary and the stored copy both exist. Afterwards the temporary is
    // gone, so a count of 2 means the old item was destroyed; had it been kept, the count would be
    // 3.
    EXPECT_TRUE(array.SetAt(1, Tracked(7)));
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(array.At(1)->value, 7);
    EXPECT_EQ(array.At(2)->value, 2);
    // The unique_ptr gives the object away before the position is checked, so a refusal must also
    // destroy it. Position 3 is one past the end here, and a null item is refused even at a valid
    // position.
    EXPECT_FALSE(array.ReplaceOwnedAt(3, std::make_unique<Tracked>(9)));
    EXPECT_FALSE(array.ReplaceOwnedAt(1, nullptr));
    EXPECT_EQ(Tracked::live, 2) << "a refused item is not kept";
    EXPECT_EQ(array.At(1)->value, 7);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(PtrArray, OwnsItsItems) {
  Tracked::live = 0;
  {
    PtrArray<Tracked> array;
    Tracked item(7);
    array.Append(item).Append(item).Append(item);
    EXPECT_EQ(Tracked::live, 4); // three owned copies and the local
    EXPECT_NE(array.At(1), &item);
    array.RemoveAt(2);
    EXPECT_EQ(Tracked::live, 3);
    array.Clear();
    EXPECT_EQ(Tracked::live, 1);
    array.Append(item);
    array.AppendOwned(std::make_unique<Tracked>(8));
    // A null item is ignored and the count stays at 2. A null result from At can then mean only
    // that the position is out of range.
    array.AppendOwned(nullptr);
    EXPECT_EQ(array.Count(), 2u);
    EXPECT_EQ(array.Last()->value, 8);
  }
  EXPECT_EQ(Tracked::live, 0); // the destructor destroyed the rest
}

TEST(PtrArray, FirstAndLastOfAnEmptyArrayAreNull) {
  StringArray array;
  EXPECT_EQ(array.First(), nullptr);
  EXPECT_EQ(array.Last(), nullptr);
  array.Append("only");
  // These are pointers, so equality shows that both calls return the same stored item and not two
  // equal ones.
  EXPECT_EQ(array.First(), array.Last());
}

TEST(PtrArray, AppendAllCopiesAndReserves) {
  StringArray empty;
  StringArray target;
  target.AppendAll(empty);
  EXPECT_EQ(target.Capacity(), 0u); // nothing reserved from an empty source
  StringArray cleared;
  for (int i = 0; i < 9; ++i) {
    cleared.Append("x");
  }
  cleared.Clear(); // empty, but with a buffer of 16 slots
  target.AppendAll(cleared);
  EXPECT_EQ(target.Capacity(), 0u);

  StringArray source;
  for (int i = 0; i < 9; ++i) {
    source.Append(SharedString::FromRepeatedChar('a', i + 1));
  }
  target.Append("first");
  // The target holds one item with room for 8. Ten are needed, so the room doubles to 16 and is
  // not cut to exactly 10, as a direct Reserve would do.
  target.AppendAll(source);
  EXPECT_EQ(target.Count(), 10u);
  EXPECT_EQ(target.Capacity(), 16u); // room for both, reserved in one step
  EXPECT_STREQ(target.At(10)->CStr(), "aaaaaaaaa");
  // Items are shared strings: the copy shares the representation until written.
  EXPECT_EQ(target.At(2)->GetRep(), source.At(1)->GetRep());
  // Position 2 here matches position 1 of the source, because "first" stands ahead of the copied
  // items. Writing must separate the shared text, or the source would read "a!".
  target.At(2)->AppendChar('!');
  EXPECT_STREQ(source.At(1)->CStr(), "a");

  // The room follows the count, not the source's buffer: a list that held 1,100 lines and then
  // one hands one line's room to its copy (the header reader reuses one such list per field).
  StringArray reused;
  for (int i = 0; i < 1100; ++i) {
    reused.Append("folded line");
  }
  reused.Clear();
  reused.Append("Subject: short");
  StringArray copy;
  copy.AppendAll(reused);
  // Doubling from 8 passes 1024, which is too small for 1,100 items, and stops at 2048; Clear
  // keeps that. The copy needs room for one item and gets the first step of 8.
  EXPECT_EQ(reused.Capacity(), 2048u);
  EXPECT_EQ(copy.Capacity(), 8u);
  StringArray assigned;
  assigned.Assign(reused);
  EXPECT_EQ(assigned.Capacity(), 8u);

  // Onto itself: copies of the items present at the start, once.
  StringArray self;
  self.Append("p").Append("q");
  // The number of items to copy must be fixed before the first append. If the loop read the count
  // again each time, every append would raise it and the copying would not end.
  self.AppendAll(self);
  EXPECT_EQ(ArrayItems(self), "p|q|p|q|");
}

TEST(StringArray, FindsAddsAndAssigns) {
  StringArray array;
  // 0 means "not found", which is free for this use because positions start at 1.
  EXPECT_EQ(array.IndexOf("a"), 0u);
  array.Append("a").Append("B").Append("a");

  struct Case {
    const char* label;
    SharedString text;
    uint32_t want;
  };

  // Texts are equal only if length and bytes agree. The two-byte text "a" plus zero is not found,
  // though a C string comparison would take it for "a". The row made from one byte of "ab" is
  // simply "a".
  const Case cases[] = {
      {"first of two", "a", 1}, {"case matters", "b", 0},
      {"exact case", "B", 2},   {"prefix only", SharedString::FromBytes("ab", 1), 1},
      {"longer", "aa", 0},      {"embedded zero", SharedString::FromBytes("a\0", 2), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(array.IndexOf(c.text), c.want);
  }

  EXPECT_FALSE(array.AddIfAbsent("B"));
  EXPECT_TRUE(array.AddIfAbsent("b"));
  EXPECT_EQ(ArrayItems(array), "a|B|a|b|");

  StringArray other;
  other.Append("b").Append("c").Append("c");
  // Each text is looked up in the list as it stands at that moment: "b" is present, the first "c"
  // is added, the second is then found. The result tells whether anything was added, so a repeat
  // gives false.
  EXPECT_TRUE(array.AddMissing(other));
  EXPECT_EQ(ArrayItems(array), "a|B|a|b|c|"); // the second "c" was already there by then
  EXPECT_FALSE(array.AddMissing(other));
  EXPECT_FALSE(array.AddMissing(array));

  StringArray assigned = StringArray::FromString("old");
  assigned.Assign(other);
  EXPECT_EQ(ArrayItems(assigned), "b|c|c|");
  // Assigning to itself must not clear the list first, since that would empty the source as well.
  assigned.Assign(assigned);
  EXPECT_EQ(ArrayItems(assigned), "b|c|c|");
  assigned.DeleteStrings();
  EXPECT_TRUE(assigned.IsEmpty());
}

TEST(PtrArray, CopiesAndMovesAreIndependentArrays) {
  TextRowArray rows;
  StringArray row;
  row.Append("cell1").Append("cell2");
  rows.Append(row);
  row.Append("cell3");
  EXPECT_EQ(rows.At(1)->Count(), 2u); // the row was copied, not referenced

  WideStringArray wide;
  wide.Append(u"eins").Append(u"zwei");
  // Switches locking on for this array. The setting belongs to the array and not to its contents.
  wide.Create();
  WideStringArray copy = WideStringArray::CopyConstruct(wide);
  EXPECT_FALSE(copy.IsLocking()); // a copy starts with locking off
  EXPECT_EQ(copy.Count(), 2u);
  WideStringArray moved(std::move(copy));
  EXPECT_EQ(moved.Count(), 2u);
  EXPECT_TRUE(moved.At(2)->Equals(u"zwei"));
}

// Appenders, removers and readers share one locked array. Under ThreadSanitizer this shows
// that every operation holds the array's lock; the counts show that nothing is lost.
TEST(PtrArrayConcurrency, AppendRemoveAtAndLastOnASharedArray) {
  StringArray array;
  // Locking has to be on before the first thread starts, because the threads call the array's
  // methods without further protection.
  array.Create();
  constexpr int kAppenders = 3;
  constexpr int kRemovers = 2;
  constexpr int kPerAppender = 3000;
  std::atomic<int> removed{0};
  std::atomic<bool> appendersDone{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&array, t] {
      for (int i = 0; i < kPerAppender; ++i) {
        // Lengths run from 1 to 40, since i % 40 lies between 0 and 39. The reader below uses
        // these limits to recognise a damaged item.
        array.Append(SharedString::FromRepeatedChar(static_cast<char>('a' + t), 1 + i % 40));
      }
    });
  }
  for (int t = 0; t < kRemovers; ++t) {
    threads.emplace_back([&] {
      // The order of the two tests matters. Once the flag is seen as true no append can follow, so
      // a count of 0 read after it is final. With the count read first, an item could arrive
      // before the flag is read and be left behind.
      while (!appendersDone || array.Count() > 0) {
        LockGuard guard(array); // test and remove as one step
        if (array.Count() > 0) {
          // An even count removes the first item, which shifts the rest, and an odd count removes
          // the last. Count and RemoveAt run while this thread holds the guard, so the lock must
          // let its owner take it again.
          array.RemoveAt(array.Count() % 2 == 0 ? 1 : array.Count());
          ++removed;
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!appendersDone) {
      (void)array.Last(); // the bare call must be race-free (null or an item)
      // Held for as long as the pointer from Last is in use; without it a remover could destroy
      // the item between the null test and Length.
      LockGuard guard(array);
      const SharedString* last = array.Last();
      if (last != nullptr && (last->Length() < 1 || last->Length() > 40)) {
        ++badReads;
      }
      for (uint32_t i = 1; i <= array.Count(); ++i) {
        if (array.At(i) == nullptr) {
          ++badReads;
        }
      }
    }
  });
  // The appenders are joined before the flag is set. Set earlier, it would let the removers stop
  // at a briefly empty array while items were still to come, and the total of 9,000 would not be
  // reached.
  for (int t = 0; t < kAppenders; ++t) {
    threads[t].join();
  }
  appendersDone = true;
  for (size_t t = kAppenders; t < threads.size(); ++t) {
    threads[t].join();
  }
  EXPECT_EQ(removed.load(), kAppenders * kPerAppender);
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(badReads.load(), 0);
}

TEST(PtrArrayConcurrency, AppendAllFromAnArrayThatChanges) {
  StringArray source;
  source.Create();
  StringArray target;
  target.Create();
  for (int i = 0; i < 200; ++i) {
    source.Append("s");
  }
  std::thread writer([&source] {
    for (int i = 0; i < 2000; ++i) {
      // Appending before removing keeps the source at 200 or 201 items, so it never falls below
      // its starting size. Each of the 20 copies must therefore bring at least the 199 items that
      // the bound below asks for.
      source.Append("w");
      source.RemoveAt(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    target.AppendAll(source);
  }
  writer.join();
  EXPECT_GE(target.Count(), 20u * 199u);
}

} // namespace
} // namespace brask
