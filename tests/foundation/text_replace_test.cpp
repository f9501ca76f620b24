// Replacing, splitting, joining, collapsing and counting texts.
#include "foundation/text_replace.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "tests/foundation/std_strings.h"

namespace brask {
namespace {

std::string Fields(const StringArray& list) {
  std::string out;
  for (uint32_t i = 1; i <= list.Count(); ++i) {
    out += "[" + Str(*list.At(i)) + "]";
  }
  return out;
}

// Fewer than maxItems items, each of fewer than maxPieces pieces picked at random.
template <size_t N>
WideStringArray RandomItems(std::mt19937& random, const std::u16string (&pieces)[N],
                            size_t maxItems, size_t maxPieces) {
  WideStringArray items;
  for (size_t i = random() % maxItems; i > 0; --i) {
    std::u16string item;
    for (size_t k = random() % maxPieces; k > 0; --k) {
      item += pieces[random() % N];
    }
    items.Append(WideString::FromChars(item.data(), static_cast<int32_t>(item.size())));
  }
  return items;
}

TEST(TextReplace, Replace) {
  struct Case {
    const char* label;
    const char* text;
    const char* find;
    const char* with;
    int32_t count;
    const char* want;
  };

  const Case cases[] = {
      {"no overlap, all", "aaaa", "aa", "a", 0, "aa"},
      {"count 1", "aaaa", "aa", "a", 1, "aaa"},
      {"negative count means all", "aaaa", "aa", "a", -3, "aa"},
      {"inserted text not searched", "ab", "a", "aa", 0, "aab"},
      {"placeholder", "Dear <USER>, <USER>!", "<USER>", "Ann", 0, "Dear Ann, Ann!"},
      {"empty with deletes", "a-b-c", "-", "", 0, "abc"},
      {"null with changes nothing", "a-b-c", "-", nullptr, 0, "a-b-c"},
      {"empty find changes nothing", "abc", "", "x", 0, "abc"},
      {"null find changes nothing", "abc", nullptr, "x", 0, "abc"},
      {"find longer than text", "ab", "abc", "x", 0, "ab"},
      {"whole text", "abc", "abc", "", 0, ""},
      {"match at the end", "xyab", "ab", "Z", 0, "xyZ"},
      {"case matters", "ABab", "ab", "-", 0, "AB-"},
      {"count 2 of 3", "a.b.c.d", ".", "::", 2, "a::b::c.d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString text(c.text);
    const SharedString shared = text;
    text.Replace(c.find, c.with, c.count);
    EXPECT_EQ(Str(text), c.want);
    EXPECT_EQ(Str(shared), c.text); // copies are not changed
  }
  WideString wide(u"aaaa");
  wide.ReplaceAll(u"aa", u"a");
  EXPECT_EQ(Str(wide), u"aa");
  wide = u"\u00e4-\u00e4";
  wide.ReplaceAll(u"\u00e4", u"ae", 1);
  EXPECT_EQ(Str(wide), u"ae-\u00e4");
}

TEST(TextReplace, CharacterOperations) {
  SharedString text("a.b.c.d");
  text.ReplaceChar('.', '/', 2);
  EXPECT_EQ(Str(text), "a/b/c.d");
  text.ReplaceChar('.', '/');
  EXPECT_EQ(Str(text), "a/b/c/d");
  EXPECT_EQ(text.CountChar('/'), 3);
  text.RemoveChar('/');
  EXPECT_EQ(Str(text), "abcd");
  SharedString spaced(" a\tb\r\n c\v\fd ");
  const SharedString copy = spaced;
  spaced.RemoveWhiteSpace();
  EXPECT_EQ(Str(spaced), "abcd");
  EXPECT_EQ(Str(copy), " a\tb\r\n c\v\fd "); // a shared copy keeps its text
  SharedString nothing;
  nothing.RemoveWhiteSpace();
  nothing.RemoveChar('x');
  EXPECT_TRUE(nothing.IsSharedEmpty());
  EXPECT_EQ(WideString(u"a\u00e9a").CountChar(u'a'), 2);
}

TEST(TextReplace, SplitAtChar) {
  struct Case {
    const char* text;
    bool wantFound;
    const char* wantBefore;
    const char* wantAfter;
  };

  const Case cases[] = {
      {"key:value:x", true, "key", "value:x"},
      {":rest", true, "", "rest"},
      {"end:", true, "end", ""},
      {"none", false, "old", "none"},
      {"", false, "old", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SharedString text(c.text);
    SharedString before("old");
    EXPECT_EQ(text.SplitAtChar(':', before), c.wantFound);
    EXPECT_EQ(Str(before), c.wantBefore);
    EXPECT_EQ(Str(text), c.wantAfter);
  }
  WideString wide(u"k=v");
  WideString key;
  EXPECT_TRUE(wide.SplitAtChar(u'=', key));
  EXPECT_EQ(Str(key), u"k");
  EXPECT_EQ(Str(wide), u"v");
}

TEST(TextReplace, SplitFields) {
  struct Case {
    const char* label;
    const char* line;
    int32_t count;
    bool wantOk;
    const char* want;
  };

  const Case cases[] = {
      {"rest ignored", "a|b|c", 2, true, "[a][b]"},
      {"padded", "a", 3, true, "[a][][]"},
      {"quoted separator", "x|\"b|c\"|d", 3, true, "[x][b|c][d]"},
      {"doubled quote leaves nothing", "a\"\"b|c", 2, true, "[ab][c]"},
      {"empty line", "", 2, true, "[][]"},
      {"empty fields kept", "||", 3, true, "[][][]"},
      {"trailing separator", "a|", 2, true, "[a][]"},
      {"exact count", "a|b|c", 3, true, "[a][b][c]"},
      {"one field", "a|b", 1, true, "[a]"},
      {"open quote runs to the end", "\"a|b", 2, true, "[a|b][]"},
      {"count 0", "a|b", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StringArray list;
    list.Append("stale");
    EXPECT_EQ(TextSlice::FromCString(c.line).SplitFields('|', c.count, list), c.wantOk);
    EXPECT_EQ(Fields(list), c.want);
  }
}

TEST(TextReplace, JoinAndCollapse) {
  StringArray list;
  EXPECT_EQ(Str(JoinStrings(list, ", ")), "");
  list.Append("a").Append("b");
  EXPECT_EQ(Str(JoinStrings(list, ", ")), "a, b, ");
  EXPECT_EQ(Str(JoinStrings(list, nullptr)), "ab");
  EXPECT_EQ(Str(JoinStrings(list, "")), "ab");
  EXPECT_GE(JoinStrings(list, ", ").Capacity(), 1024); // reserved in one step

  WideStringArray words;
  words.Append(u" a ").Append(u"b  c");
  EXPECT_EQ(Str(WideStringArray::Join(words, u";")), u" a ;b  c;");
  EXPECT_EQ(Str(JoinWideWords(WideStringArray::CopyConstruct(words))), u"a b c");
  WideStringArray blanks;
  blanks.Append(u"  ").Append(u"\u3000"); // ideographic space is wide white space
  EXPECT_TRUE(JoinWideWords(std::move(blanks)).IsEmpty());
  EXPECT_TRUE(JoinWideWords(WideStringArray()).IsEmpty());
  // The one-pass join gives what joining and then collapsing and trimming gives, for items with
  // white space of every kind at their ends and inside, empty and blank items, and the no-break
  // spaces that are not white space.
  const std::u16string pieces[] = {u"a",      u"bc",     u" ",      u"\t",     u"\r\n",
                                   u"",       u"\u0085", u"\u00A0", u"\u2007", u"\u3000",
                                   u"\u2002", u"\u00E9", u"x y",    u"\u202F"};
  std::mt19937 random(84);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const WideStringArray items = RandomItems(random, pieces, 6, 5);
    EXPECT_EQ(Str(JoinWideWords(items)),
              Str(CollapseAndTrimWide(WideStringArray::Join(items, u" "))));
  }

  struct Case {
    const char* input;
    const char* want;
  };

  const Case cases[] = {{"  a \t\r\n b  ", " a b "}, {"ab", "ab"}, {"", ""}, {"\t", " "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Str(CollapseWhiteSpace(TextSlice::FromCString(c.input))), c.want);
  }
  EXPECT_EQ(Str(CollapseWideWhiteSpace(WideSlice::FromCString(u"\u2002x\u2003 y"))), u" x y");
  EXPECT_EQ(Str(CollapseAndTrimWide(WideSlice::FromCString(u"\u2002x\u2003 y\n"))), u"x y");
  // No-break spaces are not white space.
  EXPECT_EQ(Str(CollapseAndTrimWide(WideSlice::FromCString(u"\u00a0x"))), u"\u00a0x");
}

// Feeds the items to joiner as a reader of markup does: the characters that are not white space
// in pieces of at most pieceLength, a break at white space and at the end of each item.
void FeedWords(WideWordJoiner& joiner, const WideStringArray& items, size_t pieceLength) {
  for (uint32_t i = 1; i <= items.Count(); ++i) {
    const std::u16string item = Str(*items.At(i));
    for (size_t k = 0; k < item.size();) {
      if (IsWideSpaceChar(item[k])) {
        joiner.Break();
        ++k;
        continue;
      }
      size_t end = k;
      while (end < item.size() && end - k < pieceLength && !IsWideSpaceChar(item[end])) {
        ++end;
      }
      joiner.AddWordChars(item.data() + k, static_cast<int32_t>(end - k));
      k = end;
    }
    joiner.Break();
  }
}

// The incremental joiner gives what joining and then collapsing and trimming gives: words added
// a character at a time and in whole, into a string without room (so that it grows), onto a text
// already there, and again after Clear. The items mix long words, non-ASCII words, empty and
// blank items with the characters at either edge of the printable ASCII range and of the
// white-space class: U+0020 and U+0021, U+007E and U+007F, U+0084 and U+0085, U+0008 and U+0009,
// U+000D and U+000E.
TEST(TextReplace, WideWordJoinerBuildsTheJoinedWords) {
  const std::u16string pieces[] = {u"abcdefghijklmnopq",
                                   u"!~",
                                   u"\u007f",
                                   u"\u0084",
                                   u"\u0085",
                                   u"\b",
                                   u"\t",
                                   u"\r\n",
                                   u"\u000e",
                                   u" ",
                                   u"   ",
                                   u"",
                                   u"\u00A0",
                                   u"\u00E9t\u00E9",
                                   u"\u041F\u0440\u0438\u0432\u0435\u0442",
                                   u"\u3000",
                                   u"\u2028",
                                   u"w",
                                   u"xyz"};
  std::mt19937 random(8484);
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const WideStringArray items = RandomItems(random, pieces, 7, 9);
    const std::u16string want = Str(CollapseAndTrimWide(WideStringArray::Join(items, u" ")));
    EXPECT_EQ(Str(JoinWideWords(items)), want);
    WideString byChar;
    WideWordJoiner charJoiner(byChar);
    FeedWords(charJoiner, items, 1);
    EXPECT_EQ(Str(byChar), want);
    WideString byWord;
    WideWordJoiner wordJoiner(byWord);
    FeedWords(wordJoiner, items, 1000);
    EXPECT_EQ(Str(byWord), want);
    // Onto a text already there: the first word joins it unless a break came first.
    WideString after = WideString::FromChars(u"start", 5);
    WideWordJoiner onto(after);
    FeedWords(onto, items, 3);
    EXPECT_EQ(Str(after).substr(0, 5), u"start");
    EXPECT_EQ(Str(CollapseAndTrimWide(WideSlice(after.Data() + 5, after.Length() - 5))), want);
    // After Clear, as from the start.
    charJoiner.Clear();
    EXPECT_TRUE(byChar.IsEmpty());
    FeedWords(charJoiner, items, 2);
    EXPECT_EQ(Str(byChar), want);
  }
}

TEST(TextReplace, EncloseAndCountText) {
  EXPECT_EQ(Str(EncloseText("id", '<', '>')), "<id>");
  EXPECT_EQ(Str(EncloseText(nullptr, '"', '"')), "\"\"");
  EXPECT_EQ(Str(EncloseWideText(u"x", u'[', u']')), u"[x]");

  struct Case {
    const char16_t* text;
    const char16_t* find;
    int32_t want;
  };

  const Case cases[] = {{u"aaaa", u"aa", 3}, {u"abab", u"ab", 2}, {u"ab", u"abc", 0},
                        {u"ab", u"", 0},     {u"", u"a", 0},      {u"xyz", u"xyz", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
    EXPECT_EQ(WideString(c.text).CountText(c.find), c.want);
  }
}

} // namespace
} // namespace brask
