// Case mapping of single UTF-16 characters through small sorted tables: a fold table (capital to
// small) for case-insensitive comparison, and a triple table (character, capital, small) for the
// upper- and lower-case conversions. The tables hold the simple one-to-one mappings of the
// Unicode 3.0 character database (scripts/gen_wide_case.py generates wide_case_tables.cpp).
#pragma once

#include <cstdint>

namespace brask {

struct WideCasePair {
  char16_t capital;
  char16_t small;
};

struct WideCaseTriple {
  char16_t character;
  char16_t capital; // kNoCaseMapping when the character has none
  char16_t small;   // kNoCaseMapping when the character has none
};

inline constexpr char16_t kNoCaseMapping = 0xFFFE;
inline constexpr int32_t kWideFoldPairCount = 643;
inline constexpr int32_t kWideCaseTripleCount = 1346;

// Sorted by capital; every capital lies in U+00C0..U+FF3A.
extern const WideCasePair kWideFoldPairs[kWideFoldPairCount];
// Sorted by character; every character is U+0080 or above.
extern const WideCaseTriple kWideCaseTriples[kWideCaseTripleCount];

// The small form used when wide texts are compared without regard to case: 'A'..'Z' become
// 'a'..'z', other characters below 128 stay, a capital of the fold table becomes its small
// (U+0130 becomes 'i'), any other character stays. Pure; thread-safe.
char16_t WideCharFold(char16_t ch);

// The capital form: 'a'..'z' become 'A'..'Z', other characters below 128 stay, from 128 on the
// triple table gives the capital; a character without one stays. Pure; thread-safe.
char16_t WideCharUpper(char16_t ch);

// The small form for conversions: 'A'..'Z' become 'a'..'z', other characters below 128 stay,
// from 128 on the triple table gives the small; a character without one stays. Pure;
// thread-safe.
char16_t WideCharLower(char16_t ch);

} // namespace brask
