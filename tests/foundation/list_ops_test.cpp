// List operations: finds ignoring case, blank tests, saving and loading lines in every encoding,
// pair splitting and the (unstable) preference sort.
#include "foundation/disk_file.h"
#include "foundation/list_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/std_strings.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// Builds a list in the order given, so the first item sits at position 1; the lists count from 1,
// which leaves 0 free to mean "not found".
StringArray Strings(std::initializer_list<const char*> items) {
  StringArray list;
  for (const char* item : items) {
    list.Append(item);
  }
  return list;
}

WideStringArray WideStrings(std::initializer_list<const char16_t*> items) {
  WideStringArray list;
  for (const char16_t* item : items) {
    list.Append(item);
  }
  return list;
}

// Ends each item with '|' instead of putting it between items, so an empty item still shows: "a",
// "", "y" becomes "a||y|", and an empty list becomes "".
std::string Items(const StringArray& list) {
  std::string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out += Str(*list.At(i));
    out += '|';
  }
  return out;
}

std::u16string Items(const WideStringArray& list) {
  std::u16string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out += Str(*list.At(i));
    out += u'|';
  }
  return out;
}

// The first match in list order wins, even over a later one in the exact case: "ABC" gives 3,
// where "abc" stands, not 4. Length counts too, so "aBc " matches only "abc " at 1.
TEST(ListOps, FindStringNoCaseNeedsTheSameLength) {
  StringArray list = Strings({"abc ", "xyz", "abc", "ABC"});

  struct Case {
    const char* label;
    const char* text;
    uint32_t want;
  } cases[] = {
      {"other case, same length", "ABC", 3},      {"trailing space counts", "aBc ", 1},
      {"prefix is not enough", "ab", 0},          {"empty text", "", 0},
      {"8-bit bytes compare exactly", "\xc4", 0},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(list.FindStringNoCase(TextSlice::FromCString(c.text)), c.want);
    EXPECT_EQ(list.ContainsStringNoCase(TextSlice::FromCString(c.text)), c.want != 0);
  }
  // "XYZ" is refused because "xyz" is already there; "xyz " is one character longer, so it is new
  // and brings the four items to five.
  EXPECT_FALSE(list.AddUniqueNoCase("XYZ"));
  EXPECT_TRUE(list.AddUniqueNoCase("xyz "));
  EXPECT_EQ(list.Count(), 5u);
  EXPECT_EQ(StringArray().FindStringNoCase(TextSlice::FromCString("a")), 0u);
}

// A list without items counts as blank. Only plain spaces are blank characters, so a tab or, in
// the wide test, a no-break space makes the answer false.
TEST(ListOps, AllBlank) {
  EXPECT_TRUE(StringArray().AllBlank());
  EXPECT_TRUE(Strings({"", "   "}).AllBlank());
  EXPECT_FALSE(Strings({" ", "x"}).AllBlank());
  EXPECT_FALSE(Strings({"\t"}).AllBlank()); // a tab is not blank
  EXPECT_TRUE(WideStringArray().AllBlankWide());
  EXPECT_TRUE(WideStrings({u"", u"  "}).AllBlankWide());
  EXPECT_FALSE(WideStrings({u" ", u"\u00a0"}).AllBlankWide());
}

TEST(ListOps, SplitPairsAtTheFirstColon) {
  StringArray names = Strings({"kept"});
  StringArray values = Strings({"kept"});
  // Splitting appends to both outputs, hence the "kept" entries. "abc" has no colon and adds to
  // neither list, while ":x" and "y:" add an empty name or an empty value, so a name and its value
  // keep the same position.
  Strings({"a:b:c", "abc", ":x", "y:"}).SplitPairs(names, values);
  EXPECT_EQ(Items(names), "kept|a||y|");
  EXPECT_EQ(Items(values), "kept|b:c|x||");

  StringArray wideNames;
  WideStringArray wideValues;
  // Wide pairs give 8-bit names and wide values: in the names U+00FC becomes the byte FC and the
  // euro sign becomes 80, as in Windows-1252. "no pair" is dropped.
  WideStrings({u"\u00fcber:Stra\u00dfe:1", u"no pair", u"\u20ac:\u65e5"})
      .SplitPairs(wideNames, wideValues);
  // The literal is broken after \xfc because 'b' and 'e' are hex digits and would otherwise be
  // read as part of the escape.
  EXPECT_EQ(Items(wideNames), "\xfc"
                              "ber|\x80|");
  EXPECT_EQ(Items(wideValues), u"Stra\u00dfe:1|\u65e5|");
}

// A text without a colon adds to neither output. A number is read from the start of the value up
// to the first character that does not fit: " -12kb" gives -12, and a value without a leading
// number, such as "" or "b:7", gives 0.
TEST(ListOps, SplitTextNumberPairsKeepsTheOutputsParallel) {
  StringArray texts;
  IntArray numbers;
  SplitTextNumberPairs(Strings({"spam:5", "text", "bayes:", "size: -12kb", "a:b:7"}), texts,
                       numbers);
  EXPECT_EQ(Items(texts), "spam|bayes|size|a|");
  // Stops the test here when the count is wrong, since the lines below dereference positions 1 to
  // 4.
  ASSERT_EQ(numbers.Count(), 4u);
  EXPECT_EQ(*numbers.At(1), 5);
  EXPECT_EQ(*numbers.At(2), 0);
  EXPECT_EQ(*numbers.At(3), -12);
  EXPECT_EQ(*numbers.At(4), 0) << "the value after the first ':' is \"b:7\"";
}

// The cases fix the order of the steps: outer blanks go first, then one pair of quotes, and the
// result is tested for blankness last. So " a " in quotes keeps its blanks, while two quoted
// blanks are dropped.
TEST(ListOps, AppendCleanedDropsBlankTexts) {
  struct Case {
    const char* label;
    const char16_t* text;
    const char16_t* want; // null: dropped
  };

  const Case cases[] = {
      {"blanks around", u"  Out of office ", u"Out of office"},
      {"one pair of quotes", u" \"quoted\" ", u"quoted"},
      {"blanks inside the quotes stay", u"\" a \"", u" a "},
      {"only the outer pair", u"\"\"x\"\"", u"\"x\""},
      {"a lone quote stays", u"\"", u"\""},
      {"blank", u"   ", nullptr},
      {"empty quotes", u"\"\"", nullptr},
      {"quoted blanks", u"\"  \"", nullptr},
      {"a tab is no blank", u"\t", u"\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideStringArray target = WideStrings({u"kept"});
    const uint32_t appended = WideStringArray::AppendCleaned(WideStrings({c.text}), target);
    EXPECT_EQ(appended, c.want == nullptr ? 0u : 1u);
    // A dropped text must leave the target at "kept|"; a kept one is added behind it, as in
    // "kept|quoted|".
    EXPECT_EQ(Items(target),
              std::u16string(u"kept|") + (c.want == nullptr ? u"" : std::u16string(c.want) + u"|"));
  }
}

// Threads adding the same names in other cases to one shared list: the test and the append are
// one step under the list's lock, so every name ends up in the list once.
TEST(ListOpsConcurrency, AddUniqueNoCaseAddsEachNameOnce) {
  StringArray list;
  // Called once here, before another thread can reach the list.
  list.Create();
  std::vector<std::thread> threads;
  std::atomic<int> added{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t; the list and the
    // counter are shared by reference and outlive the threads, which are joined below.
    threads.emplace_back([&list, &added, t] {
      for (int i = 0; i < 200; ++i) {
        std::string name = "host" + std::to_string(i) + ".example";
        // Odd threads use upper case, so "host7.example" and "HOST7.EXAMPLE" compete for one
        // place.
        if (t % 2 == 1) {
          for (char& ch : name) {
            // std::toupper is undefined for negative values other than EOF, and a plain char can
            // be negative, hence the cast to unsigned char first.
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          }
        }
        if (list.AddUniqueNoCase(name.c_str())) {
          ++added;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Of the 800 attempts, 200 may succeed, one for each name whatever its case. A gap between test
  // and append could let two threads add the same name and push both counts higher.
  EXPECT_EQ(added.load(), 200);
  EXPECT_EQ(list.Count(), 200u);
}

std::string Names(const PreferenceArray& list) {
  std::string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out += Str(list.At(i)->text);
    out += std::to_string(list.At(i)->secondValue);
  }
  return out;
}

// Entries are named with their second value, so the test also sees that it travels along.
TEST(ListOps, SortByPreferenceIsASelectionSortAndNotStable) {
  struct Entry {
    const char* text;
    int32_t preference;
  };

  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* want;
  } cases[] = {
      {"equal pair swapped past", {{"A", 5}, {"B", 5}, {"C", 1}}, "C2B1A0"},
      {"equal first and second", {{"A", 10}, {"C", 10}, {"B", 5}}, "B2C1A0"},
      {"equal preferences keep order when nothing smaller",
       {{"A", 7}, {"B", 7}, {"C", 7}},
       "A0B1C2"},
      {"negative and mixed", {{"A", 3}, {"B", -1}, {"C", 2}, {"D", -1}}, "B1D3C2A0"},
      {"one entry", {{"A", 9}}, "A0"},
      {"empty", {}, ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PreferenceArray list;
    // Numbers the entries from 0 in input order, so the digit after each letter in the wanted text
    // is the entry's place before sorting.
    int32_t n = 0;
    for (const Entry& e : c.entries) {
      list.Append(PreferenceEntry{e.text, e.preference, n++});
    }
    list.SortByPreference();
    EXPECT_EQ(Names(list), c.want);
  }
}

// A fresh program folder per test (BRASK_HOME), removed afterwards.
class ListOpsFiles : public TempHomeTest {};

TEST_F(ListOpsFiles, SaveLinesAndLoadThemBack) {
  // Each line is written with CR LF behind it, the last one too, so an empty line is a bare CR LF;
  // the byte E4 goes out unchanged.
  ASSERT_TRUE(Strings({"a", "", "b c", "\xe4"}).SaveLines(SPath("list.txt")));
  EXPECT_EQ(ReadFile("list.txt"), "a\r\n\r\nb c\r\n\xe4\r\n");

  // Loading appends to what the list already holds, which "kept" makes visible.
  StringArray loaded = Strings({"kept"});
  ASSERT_TRUE(loaded.LoadLines(SPath("list.txt")));
  EXPECT_EQ(Items(loaded), "kept|a||b c|\xe4|");

  // Saving replaces the old content; an empty list gives an empty file.
  ASSERT_TRUE(StringArray().SaveLines(SPath("list.txt")));
  EXPECT_EQ(ReadFile("list.txt"), "");

  // A line ends at LF, and a CR directly before it is removed; a CR elsewhere is content, as in
  // "\rz". The last line counts even without a line end.
  Put("mixed.txt", "x\ny\r\n\rz\r\nlast");
  StringArray mixed;
  ASSERT_TRUE(mixed.LoadLines(SPath("mixed.txt")));
  EXPECT_EQ(Items(mixed), "x|y|\rz|last|");

  // A failed load returns false and leaves the list as it was. Saving does not create missing
  // folders, so it fails too.
  StringArray untouched = Strings({"kept"});
  EXPECT_FALSE(untouched.LoadLines(SPath("missing.txt")));
  EXPECT_EQ(Items(untouched), "kept|");
  EXPECT_FALSE(untouched.SaveLines(SPath("no/such/folder/list.txt")));
}

TEST_F(ListOpsFiles, WideLinesRoundTripInEveryEncoding) {
  // Characters of several planes of the BMP: Latin-1, the euro sign, CJK, a check mark.
  const WideStringArray wide =
      WideStrings({u"Gr\u00fc\u00dfe", u"", u"\u65e5\u672c\u8a9e \u2713", u"plain \u20ac"});
  // Leaves out the CJK and check mark line, whose characters have no ANSI byte and could not
  // survive the round trip.
  const WideStringArray ansi = WideStrings({u"Gr\u00fc\u00dfe", u"", u"plain \u20ac"});

  struct Case {
    const char* label;
    int kind;
    const WideStringArray& lines;
    // Empty for UTF-16, whose bytes are worked out from the lines in the loop below instead.
    std::string wantBytes;
  } cases[] = {
      {"utf-8 with mark", kEncodingUtf8, wide,
       "\xef\xbb\xbfGr\xc3\xbc\xc3\x9f"
       "e\r\n\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x9c\x93\r\nplain \xe2\x82\xac\r\n"},
      {"utf-16le with mark", kEncodingUtf16, wide, ""},
      {"ansi without mark", kEncodingAnsi, ansi,
       "Gr\xfc\xdf"
       "e\r\n\r\nplain \x80\r\n"},
      {"unknown kind is ansi", 7, ansi,
       "Gr\xfc\xdf"
       "e\r\n\r\nplain \x80\r\n"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.lines.SaveWideLines(SPath("wide.txt"), c.kind));
    const std::string bytes = ReadFile("wide.txt");
    if (c.kind == kEncodingUtf16) {
      // Starting with the mark U+FEFF lets the same loop check it as the bytes FF FE; a euro sign,
      // U+20AC, must come out as AC 20.
      std::u16string units = u"\ufeff";
      for (uint32_t i = 1; i <= c.lines.Count(); ++i) {
        units += Str(*c.lines.At(i)) + u"\r\n";
      }
      // FF FE, then every character low byte first.
      ASSERT_EQ(bytes.size(), units.size() * 2);
      for (size_t i = 0; i < units.size(); ++i) {
        // The cast keeps bytes from 80 up from comparing as negative numbers where char is signed.
        EXPECT_EQ(static_cast<uint8_t>(bytes[2 * i]), units[i] & 0xFF) << i;
        EXPECT_EQ(static_cast<uint8_t>(bytes[2 * i + 1]), units[i] >> 8) << i;
      }
    } else {
      EXPECT_EQ(bytes, c.wantBytes);
    }
    // Loading is not told the encoding and must find it from the bytes just saved.
    WideStringArray loaded = WideStrings({u"kept"});
    ASSERT_TRUE(loaded.LoadWideLines(SPath("wide.txt")));
    EXPECT_EQ(Items(loaded), u"kept|" + Items(c.lines));
  }
}

// A mark decides when there is one; UTF-16 is also recognised without it. UTF-8 is not: the bytes
// C3 A9 are one character after a mark, but two ANSI characters without one.
TEST_F(ListOpsFiles, LoadWideLinesDetectsTheEncoding) {
  struct Case {
    const char* label;
    // Holds zero bytes in the UTF-16 case, which is why that string is built with its length of
    // 10; without it the text would end after "a".
    std::string bytes;
    std::u16string want;
  } cases[] = {
      {"utf-16 without mark", std::string("a\0\n\0b\0\r\0\n\0", 10), u"a|b|"},
      {"utf-8 mark and lf only", "\xef\xbb\xbf\xc3\xa9\nx", u"\u00e9|x|"},
      {"ansi", "\x80 \xe9\r\n", u"\u20ac \u00e9|"},
      {"utf-8 without mark reads as ansi", "\xc3\xa9", u"\u00c3\u00a9|"},
      {"empty file", "", u""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Put("in.txt", c.bytes);
    WideStringArray loaded;
    // An empty file loads successfully and adds no lines, unlike a missing file, which returns
    // false.
    ASSERT_TRUE(loaded.LoadWideLines(SPath("in.txt")));
    EXPECT_EQ(Items(loaded), c.want);
  }
  WideStringArray untouched = WideStrings({u"kept"});
  EXPECT_FALSE(untouched.LoadWideLines(SPath("missing.txt")));
  EXPECT_EQ(Items(untouched), u"kept|");
  EXPECT_FALSE(untouched.SaveWideLines(SPath("no/such/folder/x.txt"), kEncodingUtf8));
}

} // namespace
} // namespace brask
