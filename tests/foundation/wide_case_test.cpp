// The generated wide case tables: their sizes, order and the mappings the comparison and the
// case conversions rely on.
#include "foundation/wide_case.h"

#include <gtest/gtest.h>

namespace brask {
namespace {

// Checks the generated fold and case tables directly, then the three functions WideCharFold,
// WideCharUpper and WideCharLower. The size and order checks come first, since a lookup is only as
// good as the table under it. Single characters then go through all three functions, and a last
// pass ties the fold table to the lower-case mapping.
TEST(WideCase, TablesHaveTheirSizesAndOrder) {
  ASSERT_EQ(kWideFoldPairCount, 643);
  ASSERT_EQ(kWideCaseTripleCount, 1346);
  EXPECT_EQ(kWideFoldPairs[0].capital, 0x00C0);
  EXPECT_EQ(kWideFoldPairs[kWideFoldPairCount - 1].capital, 0xFF3A);
  // Strictly ascending also rules out duplicates, so a capital has at most one fold.
  for (int32_t i = 1; i < kWideFoldPairCount; ++i) {
    ASSERT_LT(kWideFoldPairs[i - 1].capital, kWideFoldPairs[i].capital) << "pair " << i;
  }
  for (int32_t i = 1; i < kWideCaseTripleCount; ++i) {
    ASSERT_LT(kWideCaseTriples[i - 1].character, kWideCaseTriples[i].character) << "triple " << i;
  }
  // With the ascending order just proven, checking the first entry is enough: no triple holds an
  // ASCII character.
  EXPECT_GE(kWideCaseTriples[0].character, 0x80);
  for (const WideCaseTriple& t : kWideCaseTriples) {
    // A triple that maps neither way would say nothing, so at least one side must be a real
    // mapping.
    ASSERT_TRUE(t.capital != kNoCaseMapping || t.small != kNoCaseMapping)
        << static_cast<int>(t.character);
  }
}

TEST(WideCase, CharacterMappings) {
  struct Case {
    const char* label;
    char16_t input;
    char16_t wantFold;
    char16_t wantUpper;
    char16_t wantLower;
  };

  // A character without a mapping comes back unchanged: U+00DF gives U+00DF three times, and
  // 0xFFFE comes back as itself.
  const Case cases[] = {
      {"ascii capital", u'A', u'a', u'A', u'a'},
      {"ascii small", u'z', u'z', u'Z', u'z'},
      {"ascii other", u'@', u'@', u'@', u'@'},
      {"dotted capital I folds to i", 0x0130, u'i', 0x0130, u'i'},
      {"dotless small i", 0x0131, 0x0131, u'I', 0x0131},
      {"y diaeresis has its capital at U+0178", 0x00FF, 0x00FF, 0x0178, 0x00FF},
      {"capital Y diaeresis", 0x0178, 0x00FF, 0x0178, 0x00FF},
      {"micro sign: small only, below the fold range", 0x00B5, 0x00B5, 0x039C, 0x00B5},
      {"sharp s has no simple capital", 0x00DF, 0x00DF, 0x00DF, 0x00DF},
      {"A with grave", 0x00C0, 0x00E0, 0x00C0, 0x00E0},
      {"A with macron folds by one", 0x0100, 0x0101, 0x0100, 0x0101},
      {"Cyrillic", 0x0416, 0x0436, 0x0416, 0x0436},
      {"title-case DZ with caron", 0x01C5, 0x01C6, 0x01C4, 0x01C6},
      {"Greek capital with prosgegrammeni: lower but no fold", 0x1F88, 0x1F88, 0x1F88, 0x1F80},
      {"Greek small with ypogegrammeni", 0x1F80, 0x1F80, 0x1F88, 0x1F80},
      {"lunate sigma as in Unicode 3.0", 0x03F2, 0x03F2, 0x03A3, 0x03F2},
      {"fullwidth Z, last pair", 0xFF3A, 0xFF5A, 0xFF3A, 0xFF5A},
      {"circled A", 0x24B6, 0x24D0, 0x24B6, 0x24D0},
      {"Latin B with stroke came after 3.0", 0x0243, 0x0243, 0x0243, 0x0243},
      {"Georgian small has no capital in 3.0", 0x10D0, 0x10D0, 0x10D0, 0x10D0},
      {"not a letter", 0x2022, 0x2022, 0x2022, 0x2022},
      {"none marker itself", 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WideCharFold(c.input), c.wantFold);
    EXPECT_EQ(WideCharUpper(c.input), c.wantUpper);
    EXPECT_EQ(WideCharLower(c.input), c.wantLower);
  }
}

// Every fold pair is also a lower-case mapping of the triple table, so comparison and
// conversion agree wherever the fold table speaks.
TEST(WideCase, FoldPairsAgreeWithLowerCase) {
  // This holds in one direction only: U+1F88 lowers to U+1F80 yet folds to itself, so lower case
  // must not stand in for the fold.
  for (const WideCasePair& p : kWideFoldPairs) {
    ASSERT_EQ(WideCharLower(p.capital), p.small) << std::hex << static_cast<int>(p.capital);
  }
}

} // namespace
} // namespace brask
