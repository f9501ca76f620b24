// The wide letter class: whether a UTF-16 character is a letter (the Unicode Alphabetic
// property), from a table built into the program (scripts/gen_wide_letter.py generates
// wide_letter_tables.cpp). Unlike the C library's iswalpha, the answer does not depend on the
// process locale, so a verdict on a text is the same under LANG=C and under a UTF-8 locale.
#pragma once

#include <cstdint>

namespace brask {

struct WideCharRange {
  char16_t first;
  char16_t last; // inclusive
};

inline constexpr int32_t kWideLetterRangeCount = 420;

// Sorted, disjoint ranges of the Alphabetic characters of the Basic Multilingual Plane.
extern const WideCharRange kWideLetterRanges[kWideLetterRangeCount];

// True for a letter: an Alphabetic character (Latin, Greek, Cyrillic, CJK ideographs, kana,
// Hangul, combining vowel signs ...). Digits, white space, punctuation and symbols are not
// letters; neither is a lone surrogate. Pure; thread-safe.
bool IsWideLetterChar(char16_t ch);

// A letter or a decimal digit '0'..'9'. Pure; thread-safe.
bool IsWideLetterOrDigitChar(char16_t ch);

} // namespace brask
