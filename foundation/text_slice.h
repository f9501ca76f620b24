// Non-owning views of narrow and wide text (length and pointer); the bytes need not be
// zero-terminated. Comparison, wildcard matching and search operate on these views.
//
// Every routine here works on its own copies of the slices and reads only the characters in
// view; any thread may call them while no thread changes the text in view.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Flag bits shared by comparison, matching and search (not every routine reads every bit).
inline constexpr int kTextIgnoreCase = 1;   // compare under case folding
inline constexpr int kTextWord = 2;         // matching: the subject may go on only with a boundary
                                            // character; search: whole-word mode
inline constexpr int kTextWildcards = 4;    // '*', '?' and '#' in the pattern are wildcards
inline constexpr int kTextPrefix = 8;       // comparison: other need only be a prefix of this one;
                                            // matching: the subject may go on after the pattern
inline constexpr int kTextEqualLength = 16; // comparison: both must have the same length

// Character classes. Narrow white space is the standard class (space, tab, line feed, vertical
// tab, form feed, carriage return); wide white space is the Unicode White_Space class of the
// Basic Multilingual Plane; digits are '0'..'9' in both widths.
bool IsWhiteSpaceChar(char ch);
bool IsWideSpaceChar(char16_t ch);

inline bool IsDigitChar(char ch) {
  return ch >= '0' && ch <= '9';
}

inline bool IsWideDigitChar(char16_t ch) {
  return ch >= u'0' && ch <= u'9';
}

// White space or one of ! , . : ; ?
bool IsWordBoundaryChar(char ch);
bool IsWideWordBoundaryChar(char16_t ch);

// True when a subject character matches a pattern character: '?' under kTextWildcards, equal
// characters, and under kTextIgnoreCase characters equal after wide folding (WideCharFold).
bool WideCharMatches(char16_t subjectChar, char16_t patternChar, int flags);

// Index of the first byte equal to ch among the n bytes, or -1 (also for null or n <= 0).
int32_t FindByte(const char* bytes, int32_t n, char ch);
// Searches from index start down to 0; the index found or -1.
int32_t FindByteBackward(const char* bytes, int32_t start, char ch);
// The wide FindByte.
int32_t FindWideChar(const char16_t* chars, int32_t n, char16_t ch);

struct TextSlice {
  int32_t length = 0;
  const char* pointer = nullptr;

  TextSlice() = default;

  TextSlice(const char* p, int32_t n) : length(n), pointer(p) {}

  TextSlice(const SharedString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT

  // A view of a zero-terminated text; length 0 for null.
  static TextSlice FromCString(const char* text) { return {text, CStringLength(text)}; }

  bool IsEmpty() const { return length <= 0; }

  char First() const { return pointer[0]; }

  // Consumes n characters from the front (at most the length; nothing at length 0).
  void Advance(int32_t n = 1);

  // This slice against other under the flags (ignore case, prefix, equal length). Without
  // kTextEqualLength and kTextPrefix, spaces (' ' only) at the end of the longer slice are
  // insignificant. True when equal.
  bool Compare(const TextSlice& other, int flags) const;

  bool Equals(const TextSlice& other) const { return Compare(other, 0); }

  bool EqualsNoCase(const TextSlice& other) const { return Compare(other, kTextIgnoreCase); }

  // Other is a prefix of this slice.
  bool StartsWith(const TextSlice& other) const { return Compare(other, kTextPrefix); }

  bool StartsWithNoCase(const TextSlice& other) const {
    return Compare(other, kTextPrefix | kTextIgnoreCase);
  }

  // Same length, same bytes.
  bool EqualsExact(const TextSlice& other) const { return Compare(other, kTextEqualLength); }

  // Same length, equal ignoring case (keywords, header names, commands).
  bool EqualsNoCaseExact(const TextSlice& other) const {
    return Compare(other, kTextEqualLength | kTextIgnoreCase);
  }

  // True when the suffix is not longer than this slice and equals its last characters ignoring
  // case; an empty suffix gives true only for an empty slice.
  bool EndsWithNoCase(const TextSlice& suffix) const;
  // False for an empty pattern. A pattern beginning with white space: the rest must equal the
  // whole slice (ignoring case). Otherwise EndsWithNoCase.
  bool MatchSuffixNoCase(const TextSlice& pattern) const;

  // Wildcard match of this slice (the subject) against pattern: '*' any run (shortest first,
  // one backtracking point), '?' one character, '#' a run of digits (before the first '*'),
  // '**' and '##' a literal character. A pattern longer than the subject never matches.
  bool MatchWildcard(const TextSlice& pattern, int flags) const;

  // MatchWildcard with ignore case and wildcards (header, address and route patterns).
  bool MatchWildcardNoCase(const TextSlice& pattern) const {
    return MatchWildcard(pattern, kTextIgnoreCase | kTextWildcards);
  }

  // The backtracking part of MatchWildcard, for a pattern that begins with '*'.
  bool MatchFromStar(const TextSlice& pattern, int flags) const;
  // The list-entry match: a pattern holding '*', '?' or '#' is MatchWildcardNoCase; any other
  // is MatchSuffixNoCase (it matches every text that ends with it; a leading space asks for the
  // whole text).
  bool MatchPattern(const TextSlice& pattern) const;

  // Position (0-based) of the first match of pattern in this slice, or -1. Flags: ignore case,
  // wildcards, word (only for a pattern of at least 3 characters with white space at both
  // ends, which is then trimmed).
  int32_t Find(const TextSlice& pattern, int flags) const;

  int32_t IndexOf(const TextSlice& pattern) const { return Find(pattern, 0); }

  // Find ignoring case, whole words, with wildcards, found or not.
  bool ContainsPatternNoCase(const TextSlice& pattern) const {
    return Find(pattern, kTextIgnoreCase | kTextWord | kTextWildcards) >= 0;
  }

  // Consumes leading white space.
  void SkipWhiteSpace();
};

struct WideSlice {
  int32_t length = 0;
  const char16_t* pointer = nullptr;

  WideSlice() = default;

  WideSlice(const char16_t* p, int32_t n) : length(n), pointer(p) {}

  WideSlice(const WideString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT

  static WideSlice FromCString(const char16_t* text) { return {text, WideTextLength(text)}; }

  bool IsEmpty() const { return length <= 0; }

  char16_t First() const { return pointer[0]; }

  void Advance(int32_t n = 1);

  // The wide twins of the TextSlice operations; case folding is WideCharFold.
  bool Compare(const WideSlice& other, int flags) const;

  bool CompareNoCase(const WideSlice& other) const { return Compare(other, kTextIgnoreCase); }

  bool StartsWith(const WideSlice& other) const { return Compare(other, kTextPrefix); }

  bool StartsWithNoCase(const WideSlice& other) const {
    return Compare(other, kTextPrefix | kTextIgnoreCase);
  }

  bool EqualsExact(const WideSlice& other) const { return Compare(other, kTextEqualLength); }

  bool EqualsNoCaseExact(const WideSlice& other) const {
    return Compare(other, kTextEqualLength | kTextIgnoreCase);
  }

  bool EndsWithNoCase(const WideSlice& suffix) const;
  bool MatchSuffixNoCase(const WideSlice& pattern) const;
  bool MatchWildcard(const WideSlice& pattern, int flags) const;
  bool MatchFromStar(const WideSlice& pattern, int flags) const;
  bool MatchPattern(const WideSlice& pattern) const;
  int32_t Find(const WideSlice& pattern, int flags) const;

  int32_t IndexOf(const WideSlice& pattern) const { return Find(pattern, 0); }

  bool ContainsPatternNoCase(const WideSlice& pattern) const {
    return Find(pattern, kTextIgnoreCase | kTextWord | kTextWildcards) >= 0;
  }

  // Whole words with wildcards, case significant.
  bool ContainsPattern(const WideSlice& pattern) const {
    return Find(pattern, kTextWord | kTextWildcards) >= 0;
  }

  void SkipWhiteSpace();
  // When ':' occurs at index 0 to 4, moves past it and the white space after it and returns
  // true ("Re: ", "AW: "); otherwise changes nothing and returns false.
  bool SkipShortPrefix();
};

// The list-entry match of subject against pattern (TextSlice::MatchPattern).
bool MatchTextPattern(const TextSlice& subject, const TextSlice& pattern);

} // namespace brask
