// Sharing, capacity and cutting rules of SharedString, WideString and ByteBuffer.
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <barrier>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace brask {
namespace {

TEST(SharedString, CopyThenWriteLeavesOriginal) {
  SharedString a = SharedString::FromCString("hello");
  SharedString b = a;
  EXPECT_EQ(a.GetRep(), b.GetRep());
  EXPECT_EQ(a.GetRep()->shareCount.load(), 1);
  b.AppendCString(" world");
  EXPECT_NE(a.GetRep(), b.GetRep());
  EXPECT_STREQ(a.CStr(), "hello");
  EXPECT_EQ(a.Length(), 5);
  EXPECT_STREQ(b.CStr(), "hello world");
  EXPECT_EQ(b.Length(), 11);
  EXPECT_EQ(a.GetRep()->shareCount.load(), 0);
}

TEST(SharedString, EmptyStringsStayOnSharedEmpty) {
  SharedString s;
  EXPECT_TRUE(s.IsSharedEmpty());
  s.Clear();
  s.Keep(0, 3);
  s.DropLast();
  s.DropRight(2);
  s.Append(nullptr, 5);
  s.AppendCString("");
  s.AppendRepeated('x', 0);
  EXPECT_TRUE(s.IsSharedEmpty());
  EXPECT_EQ(s.Capacity(), 0);
  SharedString copy = s;
  EXPECT_TRUE(copy.IsSharedEmpty());
  EXPECT_TRUE(SharedString::FromCString(nullptr).IsSharedEmpty());
  EXPECT_TRUE(SharedString::FromBytes("abc", 0).IsSharedEmpty());
  EXPECT_TRUE(SharedString::FromRepeatedChar('a', -1).IsSharedEmpty());

  s.AppendChar('a');
  EXPECT_FALSE(s.IsSharedEmpty());
  EXPECT_EQ(s.Capacity(), 32);
  EXPECT_EQ(copy.Length(), 0);
  EXPECT_STREQ(copy.CStr(), "");
}

TEST(SharedString, CapacityGrowsIn32Steps) {
  SharedString s;
  s.AppendRepeated('a', 31);
  EXPECT_EQ(s.Capacity(), 32);
  s.AppendChar('b');
  EXPECT_EQ(s.Capacity(), 64);
  EXPECT_EQ(s.Length(), 32);
  EXPECT_EQ(s.Data()[32], 0);

  struct Case {
    const char* label;
    int n;
    int wantCapacity;
  } cases[] = {{"one", 1, 32}, {"31", 31, 32}, {"32", 32, 64}, {"63", 63, 64}, {"64", 64, 96}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString t = SharedString::FromRepeatedChar('z', c.n);
    EXPECT_EQ(t.Capacity(), c.wantCapacity);
    EXPECT_EQ(t.Length(), c.n);
  }
}

// An append loop must not reallocate once per append: a growth that holds text reaches at least
// one and a half times the old capacity (still a multiple of 32), so building 200,000
// characters piece by piece reallocates a few dozen times, not thousands.
TEST(SharedString, AppendLoopsGrowGeometrically) {
  struct Case {
    const char* label;
    int32_t step; // characters per append
    bool wide;
  } cases[] = {{"AppendChar", 1, false},
               {"Append of 7 bytes", 7, false},
               {"AppendRepeated of 100", 100, false},
               {"wide AppendChar", 1, true},
               {"wide Append of 7", 7, true}};

  constexpr int32_t kTotal = 200000;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString narrow;
    WideString wide;
    const char16_t wideChunk[7] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g'};
    int32_t capacity = 0;
    int reallocations = 0;
    for (int32_t length = 0; length < kTotal; length += c.step) {
      if (c.wide) {
        c.step == 1 ? wide.AppendChar(u'x') : wide.Append(wideChunk, c.step);
      } else if (c.step == 100) {
        narrow.AppendRepeated('r', c.step);
      } else {
        c.step == 1 ? narrow.AppendChar('x') : narrow.Append("abcdefg", c.step);
      }
      const int32_t now = c.wide ? wide.Capacity() : narrow.Capacity();
      if (now != capacity) {
        ASSERT_EQ(now % 32, 0);
        if (capacity > 0) {
          ASSERT_GE(now, capacity + capacity / 2) << "grew from " << capacity;
        }
        capacity = now;
        ++reallocations;
      }
    }
    const int32_t length = c.wide ? wide.Length() : narrow.Length();
    EXPECT_EQ(length, (kTotal + c.step - 1) / c.step * c.step);
    EXPECT_LE(reallocations, 30);
    EXPECT_EQ(c.wide ? int{wide.Data()[length]} : int{narrow.Data()[length]}, 0);
  }
  // A copy made for writing still gets the minimal capacity, whatever the appends held back.
  SharedString grown;
  for (int i = 0; i < 1000; ++i) {
    grown.AppendChar('g');
  }
  ASSERT_GT(grown.Capacity(), 1024);
  SharedString copy = grown;
  copy.DropLast();
  EXPECT_EQ(copy.Capacity(), 1024); // 1000 + 1 rounded up to 32
}

TEST(SharedString, CopyForWritingHasMinimalCapacity) {
  SharedString big;
  big.Reserve(500);
  big.AppendCString("abc");
  EXPECT_GE(big.Capacity(), 501);
  SharedString copy = big;
  copy.AppendChar('d');
  EXPECT_EQ(copy.Capacity(), 32);
  EXPECT_STREQ(copy.CStr(), "abcd");
  EXPECT_STREQ(big.CStr(), "abc");
}

TEST(SharedString, ReserveAlwaysLeavesRoomForN) {
  SharedString fresh;
  fresh.Reserve(31);
  EXPECT_EQ(fresh.Capacity(), 64); // n + 2 rounded up to 32

  SharedString s = SharedString::FromRepeatedChar('x', 10);
  ASSERT_EQ(s.Capacity(), 32);
  s.Reserve(200);
  EXPECT_GE(s.Capacity(), 201);
  EXPECT_EQ(s.Length(), 10);
  char* buffer = s.GetBuffer();
  for (int i = 0; i < 200; ++i) {
    buffer[i] = 'y';
  }
  buffer[200] = 0;
  s.SetLength(BoundedTextLength(buffer, s.Capacity()));
  EXPECT_EQ(s.Length(), 200);
}

// A size past 2 GB cannot be held: the process ends as a failed allocation ends it (abort),
// before any size computation overflows and before anything is allocated or written.
TEST(SharedStringDeathTest, GrowthPastTwoGigabytesEndsTheProcess) {
  struct Case {
    const char* label;
    void (*grow)();
  };

  static const char kByte = 'x';
  const Case cases[] = {
      {"reserve the largest count", [] { SharedString().Reserve(INT32_MAX); }},
      {"reserve just past the last capacity", [] { SharedString().Reserve(INT32_MAX - 31); }},
      {"reserve on a string that holds text", [] { SharedString("abc").Reserve(INT32_MAX); }},
      {"wide reserve", [] { WideString().Reserve(INT32_MAX); }},
      {"repeat onto one character", [] { SharedString("a").AppendRepeated('x', INT32_MAX); }},
      {"append onto one character", [] { SharedString("a").Append(&kByte, INT32_MAX); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(c.grow(), ::testing::KilledBySignal(SIGABRT), "");
  }
}

TEST(SharedString, KeepCases) {
  struct Case {
    const char* label;
    const char* text;
    int start;
    int count;
    const char* want;
  } cases[] = {
      {"middle clipped", "abcdef", 2, 10, "cdef"},
      {"start at end", "abcdef", 6, 1, ""},
      {"negative start", "abcdef", -1, 3, "abcdef"},
      {"zero count", "abcdef", 1, 0, ""},
      {"left", "abcdef", 0, 2, "ab"},
      {"start past end", "abc", 9, 2, ""},
      {"count to the end", "abcdef", 2, INT32_MAX, "cdef"},
      {"largest start", "abcdef", INT32_MAX, 1, ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString s = SharedString::FromCString(c.text);
    SharedString other = s;
    s.Keep(c.start, c.count);
    EXPECT_STREQ(s.CStr(), c.want);
    EXPECT_STREQ(other.CStr(), c.text);
  }
  SharedString s = SharedString::FromCString("abc");
  s.DropRight(9);
  EXPECT_STREQ(s.CStr(), "");
  s = SharedString::FromCString("abc");
  s.DropFirst();
  EXPECT_STREQ(s.CStr(), "bc");
  s.DropLast();
  EXPECT_STREQ(s.CStr(), "b");
}

TEST(SharedString, NegativeStartLeavesSharedStringShared) {
  SharedString a = SharedString::FromCString("abc");
  SharedString b = a;
  b.Keep(-1, 2);
  EXPECT_EQ(a.GetRep(), b.GetRep());
}

TEST(SharedString, AppendToItself) {
  SharedString s = SharedString::FromCString("abc");
  s.AppendString(s);
  EXPECT_STREQ(s.CStr(), "abc");
  // A different object sharing the text is not "itself".
  SharedString t = s;
  s += t;
  EXPECT_STREQ(s.CStr(), "abcabc");
  EXPECT_STREQ(t.CStr(), "abc");
  // A slice of the own text survives the reallocation of the append.
  SharedString u = SharedString::FromRepeatedChar('q', 31);
  u.AppendSlice(TextSlice(u.Data() + 1, 5));
  EXPECT_EQ(u.Length(), 36);
  // So do the own characters given by pointer, in both widths.
  SharedString v = SharedString::FromCString("abcdefghijklmnopqrstuvwxyz01234");
  v.Append(v.Data() + 26, 5);
  EXPECT_STREQ(v.CStr(), "abcdefghijklmnopqrstuvwxyz0123401234");
  WideString w = WideString::FromCString(u"abcdefghijklmnopqrstuvwxyz01234");
  w.AppendCString(w.Data() + 28);
  EXPECT_TRUE(w.Equals(u"abcdefghijklmnopqrstuvwxyz01234234"));
}

// At the share limit a copy raises no count: it gets a private copy of the text with the minimal
// capacity, or the shared empty representation for an empty text.
TEST(SharedString, CopyAtTheShareLimit) {
  struct Case {
    const char* label;
    const char* text;
    bool wantSharedEmpty;
    int32_t wantCapacity;
  } const cases[] = {
      {"text: a private copy", "limit", false, 32},
      {"empty text: the shared empty representation", "", true, 0},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString full = SharedString::FromCString(c.text);
    full.Reserve(100); // private, with a capacity the copy does not take over
    auto& count = const_cast<SharedStringRep*>(full.GetRep())->shareCount;
    count.store(INT32_MAX);
    SharedString copy = full;
    SharedString assigned;
    assigned = full;
    EXPECT_EQ(count.load(), INT32_MAX);
    for (const SharedString* s : {&copy, &assigned}) {
      EXPECT_NE(s->GetRep(), full.GetRep());
      EXPECT_EQ(s->IsSharedEmpty(), c.wantSharedEmpty);
      EXPECT_EQ(s->Capacity(), c.wantCapacity);
      EXPECT_STREQ(s->CStr(), c.text);
    }
    count.store(0); // one owner again, so that the representation is freed
  }
}

TEST(SharedString, Concatenation) {
  SharedString left = SharedString::FromCString("ab");
  TextSlice slice = TextSlice::FromCString("cd");
  EXPECT_STREQ(ConcatStrings(left, "xy").CStr(), "abxy");
  EXPECT_STREQ(ConcatStringSlice(left, slice).CStr(), "abcd");
  EXPECT_STREQ(ConcatStringCStr(left, nullptr).CStr(), "ab");
  EXPECT_STREQ(ConcatSliceString(slice, left).CStr(), "cdab");
  EXPECT_STREQ(ConcatSliceCStr(slice, "!").CStr(), "cd!");
  EXPECT_STREQ(ConcatCStrString("<", left).CStr(), "<ab");
  EXPECT_STREQ(ConcatStringChar(left, 'c').CStr(), "abc");
  EXPECT_STREQ(left.CStr(), "ab");
  SharedString shared = ConcatStrings(left, SharedString());
  EXPECT_EQ(shared.GetRep(), left.GetRep()); // left operand shared, not copied
}

TEST(SharedString, EqualsAndLengths) {
  EXPECT_TRUE(SharedString("abc").Equals("abc"));
  EXPECT_FALSE(SharedString("abc").Equals("abc "));
  EXPECT_FALSE(SharedString("abc").Equals("ABC"));
  EXPECT_EQ(CStringLength(nullptr), 0);
  EXPECT_EQ(CStringLength("four"), 4);
  EXPECT_EQ(BoundedTextLength("abcdef", 3), 3);
  EXPECT_EQ(BoundedTextLength("ab\0cd", 5), 2);
  EXPECT_EQ(BoundedTextLength(nullptr, 5), 0);
  const char16_t five[5] = {u'a', u'b', u'c', u'd', u'e'};
  EXPECT_EQ(BoundedWideTextLength(five, 5), 4);
  EXPECT_EQ(BoundedWideTextLength(u"ab", 5), 2);
  EXPECT_EQ(BoundedWideTextLength(five, 0), 0);
  EXPECT_EQ(WideTextLength(u"wide"), 4);
}

TEST(SharedString, AssignAndCopies) {
  SharedString s = "first";
  s.AssignChar('x');
  EXPECT_STREQ(s.CStr(), "x");
  s.AssignCString(nullptr);
  EXPECT_EQ(s.Length(), 0);
  s.AssignCString("hello world");
  s.AssignSlice(TextSlice(s.Data(), 5));
  EXPECT_STREQ(s.CStr(), "hello");
  auto copy = s.DetachCopy();
  EXPECT_STREQ(copy.get(), "hello");
  char out[6];
  s.CopyToBuffer(out);
  EXPECT_STREQ(out, "hello");
  SharedString moved = std::move(s);
  EXPECT_STREQ(moved.CStr(), "hello");
}

TEST(WideString, SharingAndAppends) {
  WideString a = WideString::FromCString(u"grüße");
  WideString b = a;
  b.AppendByteChar(0x1E9);
  b.AppendChar(u'!');
  EXPECT_EQ(a.Length(), 5);
  EXPECT_EQ(b.Length(), 7);
  EXPECT_EQ(b.At(5), u'\xE9');
  EXPECT_EQ(b.Data()[7], 0);
  WideString c = WideString::FromCharAndString(u'<', a);
  EXPECT_TRUE(c.Equals(WideString(u"<grüße")));
  EXPECT_TRUE(a.ConcatSlice(WideSlice::FromCString(u">")).Equals(u"grüße>"));
  EXPECT_TRUE(ConcatWideSliceString(WideSlice(u"xy", 1), a).Equals(u"xgrüße"));
  EXPECT_TRUE(ConcatWideStrings(a, WideString(u"!")).Equals(u"grüße!"));
  EXPECT_TRUE(ConcatWideStringCStr(a, nullptr).Equals(a));
  WideString d = a;
  d.Keep(2, 2);
  EXPECT_TRUE(d.Equals(u"üß"));
  d.DropFirst();
  EXPECT_TRUE(d.Equals(u"ß"));
  WideString e;
  e.AppendRepeated(u'w', 31);
  EXPECT_EQ(e.Capacity(), 32);
  e.AppendChar(u'w');
  EXPECT_EQ(e.Capacity(), 64);
}

TEST(ByteBuffer, Operations) {
  ByteBuffer b;
  EXPECT_EQ(b.Data(), nullptr);
  b.AssignString(SharedString::FromRepeatedChar('a', 10));
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(b.TextLength(), 10);

  ByteBuffer four;
  four.Allocate(4);
  four.AssignString(SharedString::FromRepeatedChar('b', 10));
  EXPECT_EQ(four.Size(), 10);
  EXPECT_EQ(four.TextLength(), 10);
  four.AssignString(SharedString::FromCString("xy"));
  EXPECT_EQ(four.Size(), 10);
  EXPECT_EQ(four.TextLength(), 2);
  four.AssignString(SharedString());
  EXPECT_EQ(four.TextLength(), 0);

  ByteBuffer w;
  w.WriteAt("abc", 3, 5);
  EXPECT_EQ(w.Size(), 8);
  EXPECT_EQ(w.Data()[0], 0);
  EXPECT_EQ(w.Data()[5], 'a');
  w.Grow(4); // never shrinks
  EXPECT_EQ(w.Size(), 8);
  w.Grow(16);
  EXPECT_EQ(w.Data()[7], 'c');
  EXPECT_EQ(w.Data()[15], 0);
  w.WriteAt("zz", 0, 100);           // nothing to write: no growth
  w.WriteAt("zz", 2, INT32_MAX - 1); // a block past 2 GB cannot be described: no write
  w.Allocate(2);                     // a buffer with a block keeps it
  EXPECT_EQ(w.Size(), 16);
  ByteBuffer taken = std::move(w);
  EXPECT_EQ(taken.Data()[7], 'c');
  // The moved-from state is the point here.
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_TRUE(w.Size() == 0 && w.Data() == nullptr);

  ByteBuffer f = ByteBuffer::FromString(SharedString("text"));
  EXPECT_EQ(f.Size(), 5);
  EXPECT_STREQ(f.Chars(), "text");
  EXPECT_STREQ(SharedString::FromBufferText(f).CStr(), "text");
  SharedString s;
  s.AssignBufferText(four);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_TRUE(SharedString::FromBufferText(ByteBuffer()).IsSharedEmpty());
}

// A block filled piece by piece (WriteAt at its end) keeps the exact size after every write,
// holds every byte written, and is not copied once per write; room held back for later writes
// reads as zero bytes when the block is grown into it.
TEST(ByteBuffer, PiecewiseWritesGrowGeometrically) {
  ByteBuffer b;
  std::string want;
  int moves = 0;
  const uint8_t* block = nullptr;
  for (int32_t i = 0; i < 20000; ++i) {
    const char piece[3] = {static_cast<char>('a' + i % 26), '-', static_cast<char>('0' + i % 10)};
    b.WriteAt(piece, 3, b.Size());
    want.append(piece, 3);
    ASSERT_EQ(b.Size(), static_cast<int32_t>(want.size()));
    if (b.Data() != block) {
      block = b.Data();
      ++moves;
    }
  }
  EXPECT_EQ(std::string(b.Chars(), want.size()), want);
  EXPECT_LE(moves, 30);
  const int32_t size = b.Size();
  b.Grow(size + 10);
  EXPECT_EQ(b.Size(), size + 10);
  for (int32_t i = size; i < size + 10; ++i) {
    ASSERT_EQ(b.Data()[i], 0) << "byte " << i;
  }
}

// Copies of one string written in many threads: each write makes its own copy, the original
// and the share count stay consistent.
TEST(SharedStringConcurrency, CopiesWrittenInManyThreads) {
  const SharedString original = SharedString::FromCString("shared text");
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&original, &results, t] {
      for (int i = 0; i < 2000; ++i) {
        SharedString copy = original;
        SharedString second = copy;
        copy.AppendChar(static_cast<char>('0' + t));
        if (i == 0) {
          results[t] = copy.CStr();
        }
        second.Keep(0, 6);
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_STREQ(original.CStr(), "shared text");
  EXPECT_EQ(original.GetRep()->shareCount.load(), 0);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[t], std::string("shared text") + static_cast<char>('0' + t));
  }
}

// The last two owners of a text write at the same moment: both may find it shared and copy it,
// and whichever releases it last frees it, exactly once (a leak or a double free fails the
// sanitizer builds).
TEST(SharedStringConcurrency, LastOwnersWriteAtOnce) {
  constexpr int kRounds = 5000;
  SharedString owners[2];
  std::barrier sync(2);
  auto writer = [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      if (t == 0) {
        SharedString source = SharedString::FromRepeatedChar('s', 40);
        owners[0] = source;
        owners[1] = source;
      }
      sync.arrive_and_wait();
      owners[t].AppendChar(static_cast<char>('0' + t));
      sync.arrive_and_wait();
      if (owners[t].Length() != 41 || owners[t].At(40) != '0' + t ||
          owners[t].GetRep()->shareCount.load() != 0) {
        ADD_FAILURE() << "round " << round << ", owner " << t;
      }
      sync.arrive_and_wait();
    }
  };
  std::thread other(writer, 1);
  writer(0);
  other.join();
}

} // namespace
} // namespace brask
