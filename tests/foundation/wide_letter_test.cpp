// The built-in letter class: scripts beyond Latin, marks, digits and symbols, and the order of
// the generated ranges that the binary search relies on.
#include "foundation/wide_letter.h"

#include <gtest/gtest.h>

#include <string>

namespace brask {
namespace {

// Runs sample characters through IsWideLetterChar and IsWideLetterOrDigitChar, then walks the
// range table itself. A row fixes both answers, so a change that moves a character from one class
// to the other shows up. The second test guards the table's shape, which the samples alone could
// not prove.
TEST(WideLetterTest, Classes) {
  struct Case {
    const char* label;
    char16_t ch;
    bool wantLetter;
    bool wantLetterOrDigit;
  } cases[] = {
      {"A", u'A', true, true},
      {"z", u'z', true, true},
      {"digit", u'7', false, true},
      {"space", u' ', false, false},
      {"at sign", u'@', false, false},
      {"feminine ordinal", u'\u00AA', true, true},
      {"multiplication sign", u'\u00D7', false, false},
      {"e acute", u'\u00E9', true, true},
      {"Greek capital omega", u'\u03A9', true, true},
      {"Cyrillic zhe", u'\u0436', true, true},
      {"combining acute accent", u'\u0301', false, false},
      {"combining ypogegrammeni is alphabetic", u'\u0345', true, true},
      {"Devanagari vowel sign", u'\u093E', true, true},
      {"Arabic-Indic digit is no decimal digit here", u'\u0660', false, false},
      {"hiragana", u'\u3042', true, true},
      {"CJK ideograph", u'\u4E2D', true, true},
      {"Hangul syllable", u'\uAC00', true, true},
      {"ideographic space", u'\u3000', false, false},
      {"full-width comma", u'\uFF0C', false, false},
      {"full-width A", u'\uFF21', true, true},
      {"lone surrogate", u'\xD800', false, false},
      {"last character", u'\xFFFF', false, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The two answers differ for u'7' alone; U+0660 is refused by both.
    EXPECT_EQ(IsWideLetterChar(c.ch), c.wantLetter);
    EXPECT_EQ(IsWideLetterOrDigitChar(c.ch), c.wantLetterOrDigit);
  }
}

TEST(WideLetterTest, RangesSortedAndDisjoint) {
  for (int32_t i = 0; i < kWideLetterRangeCount; ++i) {
    SCOPED_TRACE("range " + std::to_string(i));
    // Equality is allowed, because a range may hold a single character.
    EXPECT_LE(kWideLetterRanges[i].first, kWideLetterRanges[i].last);
    // The first range has no predecessor to compare with. For the others a gap of at least one
    // character is required: after a range ending at 0x5A the next may start at 0x5C, not at 0x5B.
    if (i > 0) {
      // Adjacent ranges would have been merged by the generator.
      EXPECT_GT(kWideLetterRanges[i].first, kWideLetterRanges[i - 1].last + 1);
    }
  }
}

} // namespace
} // namespace brask
