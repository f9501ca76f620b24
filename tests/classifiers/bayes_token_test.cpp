// The Bayes tokenizer: word characters, tokens with dots and slashes, comments, numbers, length
// limits and the character budget.
#include "classifiers/bayes_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask {
namespace {

struct Cut {
  std::vector<std::u16string> tokens;
  int64_t counter = 0;
};

// Every token of the text under the budget, and the characters counted.
Cut CutAll(const std::u16string& text, int64_t budget = 1 << 30) {
  Cut cut;
  WideSlice cursor(text.data(), static_cast<int32_t>(text.size()));
  const char16_t* token = nullptr;
  int32_t length = 0;
  while (NextBayesToken(cursor, token, length, cut.counter, budget)) {
    cut.tokens.emplace_back(token, static_cast<size_t>(length));
  }
  return cut;
}

TEST(BayesTokenTest, WordCharacters) {
  struct Case {
    const char* label;
    char16_t ch;
    bool want;
  } cases[] = {
      {"digit 0", u'0', true},   {"digit 9", u'9', true},     {"A", u'A', true},
      {"z", u'z', true},         {"slash", u'/', false},      {"colon", u':', false},
      {"at", u'@', false},       {"bracket", u'[', false},    {"backquote", u'`', false},
      {"brace", u'{', false},    {"DEL", u'\x7F', false},     {"NUL", u'\0', false},
      {"128", u'\x80', true},    {"u-umlaut", u'\xFC', true}, {"CJK", u'\x4E2D', true},
      {"high", u'\xFFFF', true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsBayesWordChar(c.ch), c.want);
  }
}

TEST(BayesTokenTest, CutsTokens) {
  struct Case {
    const char* label;
    std::u16string text;
    std::vector<std::u16string> want;
  } cases[] = {
      {"comment opener, digits, decimals, short words",
       u"hello <!-- hidden text --> world 12345 3.14 ab",
       {u"hello", u"<!--", u"world", u"3.14"}},
      {"less-than ends a word and belongs to neither", u"abc<def", {u"abc", u"def"}},
      {"dots and slashes inside stay",
       u"a.b.c x/y/z www.example.com/path",
       {u"a.b.c", u"x/y/z", u"www.example.com/path"}},
      {"leading dot stays, leading slash does not", u".net /usr", {u".net", u"usr"}},
      {"trailing dot and slash are dropped", u"end. dir/ ", {u"end", u"dir"}},
      {"comment closed by --!>", u"<!--x--!>abc", {u"<!--", u"abc"}},
      {"unclosed comment swallows all but the last two", u"<!-- never closed xy", {u"<!--"}},
      {"less-than without comment", u"<b>bold</b>", {u"bold"}},
      {"69 characters kept", std::u16string(69, u'k'), {std::u16string(69, u'k')}},
      {"70 characters dropped whole", std::u16string(70, u'k') + u" tail", {u"tail"}},
      {"non-ASCII letters",
       u"gr\u00FC\u00DFe \x4E2D\x6587\x5B57",
       {u"gr\u00FC\u00DFe", u"\x4E2D\x6587\x5B57"}},
      {"digits with a dot", u"2024.12 10/20", {u"2024.12", u"10/20"}},
      {"empty text", u"", {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CutAll(c.text).tokens, c.want);
  }
}

// The counter is shared by all texts of a message: reading past the budget drops the token under
// way and ends the cutting.
TEST(BayesTokenTest, StopsAtTheBudget) {
  struct Case {
    const char* label;
    int64_t budget;
    std::vector<std::u16string> want;
    int64_t wantCounter;
  } cases[] = {
      {"budget 10 drops the ten letters", 10, {}, 11},
      {"budget 11 returns them", 11, {u"abcdefghij"}, 12},
      {"budget large enough", 100, {u"abcdefghij", u"klm"}, 14},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Cut cut = CutAll(u"abcdefghij klm", c.budget);
    EXPECT_EQ(cut.tokens, c.want);
    EXPECT_EQ(cut.counter, c.wantCounter);
  }
  // A comment's content counts too, without a budget test inside it.
  Cut comment = CutAll(u"<!--12345-->ab", 1000);
  EXPECT_EQ(comment.counter, 14);
}

} // namespace
} // namespace brask
