// Comparison, wildcard matching and search on narrow and wide slices. One template per routine
// serves both widths; they differ only in the character classes and the case folding.
#include "foundation/text_slice.h"

#include "foundation/wide_case.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace brask {
namespace {

template <typename Char>
struct Chars;

template <>
struct Chars<char> {
  static bool IsSpace(char c) { return IsWhiteSpaceChar(c); }

  static bool IsDigit(char c) { return IsDigitChar(c); }

  static bool IsBoundary(char c) { return IsWordBoundaryChar(c); }

  // Only 'A'..'Z' fold; bytes of 0x80 and above compare exactly.
  static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

  // Index of the first of the n characters that equals ch (or its other case), or n.
  static int32_t SkipTo(const char* p, int32_t n, char ch, bool ignoreCase) {
    const char lower = Fold(ch);
    if (!ignoreCase || !(lower >= 'a' && lower <= 'z')) {
      const void* hit = std::memchr(p, static_cast<unsigned char>(ch), static_cast<size_t>(n));
      return hit == nullptr ? n : static_cast<int32_t>(static_cast<const char*>(hit) - p);
    }
    const char upper = static_cast<char>(lower - 32);
    int32_t i = 0;
    while (i < n && p[i] != lower && p[i] != upper) {
      ++i;
    }
    return i;
  }

  // Finds the places of one character (and its other case) in the first n characters of a text,
  // in increasing order. memchr finds each case; the next place of each is kept until passed,
  // so a whole scan reads the text once per case.
  class FirstCharScan {
  public:
    FirstCharScan(const char* t, int32_t n, char ch, bool ignoreCase) : t_(t), n_(n) {
      const char lower = Fold(ch);
      const bool letter = ignoreCase && lower >= 'a' && lower <= 'z';
      a_ = letter ? lower : ch;
      b_ = letter ? static_cast<char>(lower - 32) : ch;
    }

    // The first place at or after from, or n.
    int32_t Next(int32_t from) {
      if (from >= n_) {
        return n_;
      }
      if (nextA_ < from) {
        nextA_ = Find(a_, from);
      }
      if (a_ == b_) {
        return nextA_;
      }
      if (nextB_ < from) {
        nextB_ = Find(b_, from);
      }
      return std::min(nextA_, nextB_);
    }

  private:
    int32_t Find(char ch, int32_t from) const {
      const void* hit =
          std::memchr(t_ + from, static_cast<unsigned char>(ch), static_cast<size_t>(n_ - from));
      return hit == nullptr ? n_ : static_cast<int32_t>(static_cast<const char*>(hit) - t_);
    }

    const char* t_;
    int32_t n_;
    char a_;
    char b_;
    int32_t nextA_ = -1;
    int32_t nextB_ = -1;
  };
};

template <>
struct Chars<char16_t> {
  static bool IsSpace(char16_t c) { return IsWideSpaceChar(c); }

  static bool IsDigit(char16_t c) { return IsWideDigitChar(c); }

  static bool IsBoundary(char16_t c) { return IsWideWordBoundaryChar(c); }

  static char16_t Fold(char16_t c) { return WideCharFold(c); }

  static int32_t SkipTo(const char16_t* p, int32_t n, char16_t ch, bool ignoreCase) {
    int32_t i = 0;
    if (!ignoreCase) {
      while (i < n && p[i] != ch) {
        ++i;
      }
      return i;
    }
    const char16_t folded = Fold(ch);
    while (i < n && p[i] != ch && Fold(p[i]) != folded) {
      ++i;
    }
    return i;
  }

  // The places of one character (or, ignoring case, of every character with its fold) in the
  // first n characters of a text, in increasing order.
  class FirstCharScan {
  public:
    FirstCharScan(const char16_t* t, int32_t n, char16_t ch, bool ignoreCase)
        : t_(t), n_(n), ch_(ch), ignoreCase_(ignoreCase) {}

    // The first place at or after from, or n.
    int32_t Next(int32_t from) const {
      return from >= n_ ? n_ : from + SkipTo(t_ + from, n_ - from, ch_, ignoreCase_);
    }

  private:
    const char16_t* t_;
    int32_t n_;
    char16_t ch_;
    bool ignoreCase_;
  };
};

// Equal, or equal after folding under kTextIgnoreCase.
template <typename Char>
inline bool SameChar(Char s, Char p, int flags) {
  return s == p || ((flags & kTextIgnoreCase) != 0 && Chars<Char>::Fold(s) == Chars<Char>::Fold(p));
}

// A subject character against an ordinary pattern character: '?' under kTextWildcards, else
// SameChar.
template <typename Char>
inline bool CharMatches(Char s, Char p, int flags) {
  return ((flags & kTextWildcards) != 0 && p == Char('?')) || SameChar(s, p, flags);
}

// The candidate test of the search: CharMatches, or '#' facing a digit under kTextWildcards.
template <typename Char>
inline bool CandidateMatches(Char t, Char p, int flags) {
  return CharMatches(t, p, flags) ||
         ((flags & kTextWildcards) != 0 && p == Char('#') && Chars<Char>::IsDigit(t));
}

template <typename Char>
bool CompareChars(const Char* a, int32_t an, const Char* b, int32_t bn, int flags) {
  an = std::max(an, 0);
  bn = std::max(bn, 0);
  if ((flags & kTextEqualLength) != 0) {
    if (an != bn) {
      return false;
    }
  } else if ((flags & kTextPrefix) != 0 && an < bn) {
    return false;
  }
  if (an == 0 && bn == 0) {
    return true;
  }
  const int32_t n = std::min(an, bn);
  for (int32_t i = 0; i < n; ++i) {
    if (!SameChar(a[i], b[i], flags)) {
      return false;
    }
  }
  if (an == bn || (flags & kTextPrefix) != 0) {
    return true;
  }
  // Only spaces may follow in the longer one.
  const Char* rest = an > bn ? a : b;
  const int32_t restEnd = std::max(an, bn);
  for (int32_t i = n; i < restEnd; ++i) {
    if (rest[i] != Char(' ')) {
      return false;
    }
  }
  return true;
}

template <typename Char>
bool EndsWithNoCaseChars(const Char* s, int32_t sn, const Char* suffix, int32_t xn) {
  sn = std::max(sn, 0);
  xn = std::max(xn, 0);
  if (xn > sn) {
    return false;
  }
  if (xn == 0) {
    return sn == 0;
  }
  return CompareChars(s + (sn - xn), xn, suffix, xn, kTextEqualLength | kTextIgnoreCase);
}

template <typename Char>
bool MatchSuffixChars(const Char* s, int32_t sn, const Char* p, int32_t pn) {
  if (pn <= 0) {
    return false;
  }
  if (Chars<Char>::IsSpace(p[0])) {
    return CompareChars(s, sn, p + 1, pn - 1, kTextEqualLength | kTextIgnoreCase);
  }
  return EndsWithNoCaseChars(s, sn, p, pn);
}

// The backtracking matcher for a pattern that begins with '*'. Only the most recent star (or
// '#' acting as one) is remembered, so the work is at most subject length x pattern length.
template <typename Char>
bool MatchFromStarChars(const Char* s, int32_t sn, const Char* p, int32_t pn, int flags) {
  if (sn <= 0 || pn <= 0) {
    return false;
  }
  const Char* backS = s;
  int32_t backSn = 0; // no subject position remembered yet
  const Char* backP = p;
  int32_t backPn = pn;
  while (sn > 0) {
    if (pn == 0) {
      if ((flags & kTextPrefix) != 0 && ((flags & kTextWord) == 0 || Chars<Char>::IsBoundary(*s))) {
        return true;
      }
    } else {
      const Char pc = *p;
      if (*s == pc && pc != Char('*')) {
        // The common case first: equal characters ('#' facing '#' is no digit run).
        ++s;
        --sn;
        ++p;
        --pn;
        continue;
      }
      if (pc == Char('*') || (pc == Char('#') && Chars<Char>::IsDigit(*s))) {
        ++p;
        --pn;
        if (pn == 0) {
          return true; // a trailing star takes the rest
        }
        backS = s;
        backSn = sn;
        backP = p;
        backPn = pn;
        continue;
      }
      if (CharMatches(*s, pc, flags)) {
        ++s;
        --sn;
        ++p;
        --pn;
        continue;
      }
    }
    // Mismatch: the star absorbs one more character.
    p = backP;
    pn = backPn;
    if (backSn == 0) {
      break;
    }
    ++backS;
    --backSn;
    // A restart where the subject character cannot match the literal after the star would
    // mismatch at once; skip such positions in one scan (same result, fewer rounds).
    const Char first = *p;
    if (first != Char('*') && first != Char('#') &&
        !(first == Char('?') && (flags & kTextWildcards) != 0)) {
      const int32_t skip =
          Chars<Char>::SkipTo(backS, backSn, first, (flags & kTextIgnoreCase) != 0);
      backS += skip;
      backSn -= skip;
    }
    s = backS;
    sn = backSn;
  }
  while (pn > 0 && (*p == Char('*') || *p == Char('#'))) {
    ++p;
    --pn;
  }
  return pn == 0;
}

// The pattern's length as the length pre-check counts it: every character counts one, except
// that an escaped "**" or "##" before the first star stands for one character of the subject.
template <typename Char>
int32_t PatternLengthForCheck(const Char* p, int32_t pn, int flags) {
  if ((flags & kTextWildcards) == 0) {
    return pn;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < pn; ++i, ++n) {
    if (p[i] != Char('*') && p[i] != Char('#')) {
      continue;
    }
    if (i + 1 < pn && p[i + 1] == p[i]) {
      ++i; // the pair is one literal character
    } else if (p[i] == Char('*')) {
      return n + (pn - i); // from the first star on, every character counts
    }
  }
  return n;
}

// starFailedOut (optional) is set when matching reached the pattern's first star (one that is
// not doubled) and the backtracking matcher found no match from there.
template <typename Char>
bool MatchWildcardChars(const Char* s, int32_t sn, const Char* p, int32_t pn, int flags,
                        bool* starFailedOut = nullptr) {
  sn = std::max(sn, 0);
  pn = std::max(pn, 0);
  if (PatternLengthForCheck(p, pn, flags) > sn) {
    return false;
  }
  const bool wild = (flags & kTextWildcards) != 0;
  while (sn > 0 && pn > 0) {
    const Char sc = *s;
    const Char pc = *p;
    if (sc == pc && pc != Char('*') && pc != Char('#')) {
      ++s;
      --sn;
      ++p;
      --pn;
      continue;
    }
    if (wild && (pc == Char('*') || pc == Char('#'))) {
      if (pn >= 2 && p[1] == pc) {
        // "**" and "##" stand for one literal character.
        if (sc != pc) {
          return false;
        }
        ++s;
        --sn;
        p += 2;
        pn -= 2;
        continue;
      }
      if (pc == Char('*')) {
        const bool matched = MatchFromStarChars(s, sn, p, pn, flags);
        if (!matched && starFailedOut != nullptr) {
          *starFailedOut = true;
        }
        return matched;
      }
      if (Chars<Char>::IsDigit(sc)) {
        while (sn > 0 && Chars<Char>::IsDigit(*s)) {
          ++s;
          --sn;
        }
        ++p;
        --pn;
        continue;
      }
      // '#' facing a non-digit compares as an ordinary character.
    }
    if (!CharMatches(sc, pc, flags)) {
      return false;
    }
    ++s;
    --sn;
    ++p;
    --pn;
  }
  if (pn > 0) {
    return false;
  }
  if (sn == 0) {
    return true;
  }
  if ((flags & kTextWord) != 0) {
    return Chars<Char>::IsBoundary(*s);
  }
  return (flags & kTextPrefix) != 0;
}

template <typename Char>
bool HasWildcard(const Char* p, int32_t pn) {
  for (int32_t i = 0; i < pn; ++i) {
    if (p[i] == Char('*') || p[i] == Char('?') || p[i] == Char('#')) {
      return true;
    }
  }
  return false;
}

template <typename Char>
bool MatchPatternChars(const Char* s, int32_t sn, const Char* p, int32_t pn) {
  if (HasWildcard(p, pn)) {
    return MatchWildcardChars(s, sn, p, pn, kTextIgnoreCase | kTextWildcards);
  }
  return MatchSuffixChars(s, sn, p, pn);
}

// True when the text at i is a whole word of n characters: a boundary (or the text's edge)
// before and after it.
template <typename Char>
bool IsWholeWordAt(const Char* t, int32_t tn, int32_t i, int32_t n) {
  return (i == 0 || Chars<Char>::IsBoundary(t[i - 1])) &&
         (i + n == tn || Chars<Char>::IsBoundary(t[i + n]));
}

// The search for a pattern without wildcards: the candidates are the places of its first
// character (found by memchr, or memmem for the whole pattern when case counts), each followed by
// a compare of the rest. Takes the flags of FindChars (kTextPrefix set).
template <typename Char>
int32_t FindPlainChars(const Char* t, int32_t tn, const Char* p, int32_t pn, int flags, bool word) {
  const int32_t lastStart = tn - pn;
  const bool ignoreCase = (flags & kTextIgnoreCase) != 0;
  if constexpr (std::is_same_v<Char, char>) {
    if (!ignoreCase) {
      for (int32_t i = 0; i <= lastStart;) {
        const void* hit = memmem(t + i, static_cast<size_t>(tn - i), p, static_cast<size_t>(pn));
        if (hit == nullptr) {
          return -1;
        }
        i = static_cast<int32_t>(static_cast<const char*>(hit) - t);
        if (!word || IsWholeWordAt(t, tn, i, pn)) {
          return i;
        }
        ++i;
      }
      return -1;
    }
  }
  typename Chars<Char>::FirstCharScan scan(t, lastStart + 1, p[0], ignoreCase);
  for (int32_t i = scan.Next(0); i <= lastStart; i = scan.Next(i + 1)) {
    int32_t k = 1;
    while (k < pn && SameChar(t[i + k], p[k], flags)) {
      ++k;
    }
    if (k == pn && (!word || IsWholeWordAt(t, tn, i, pn))) {
      return i;
    }
  }
  return -1;
}

// The search for a pattern with wildcards: every position whose character can match the
// pattern's first one is tried with the matcher. Once the matcher has reached the pattern's
// first star and failed from there, every later start fails too (it reaches that star at the
// same place or later, and a star that may absorb fewer characters cannot match where one that
// may absorb more did not), so the search ends: a text is searched in time linear in its length.
template <typename Char>
int32_t FindWildcardChars(const Char* t, int32_t tn, const Char* p, int32_t pn, int flags,
                          bool word) {
  for (int32_t i = 0; i <= tn - pn; ++i) {
    if (!CandidateMatches(t[i], p[0], flags) ||
        (word && i > 0 && !Chars<Char>::IsBoundary(t[i - 1]))) {
      continue;
    }
    bool starFailed = false;
    if (MatchWildcardChars(t + i, tn - i, p, pn, flags, &starFailed)) {
      return i;
    }
    if (starFailed) {
      return -1;
    }
  }
  return -1;
}

template <typename Char>
int32_t FindChars(const Char* t, int32_t tn, const Char* p, int32_t pn, int flags) {
  if (tn <= 0 || pn <= 0) {
    return -1;
  }
  flags |= kTextPrefix;
  bool word = false;
  if ((flags & kTextWord) != 0 && pn >= 3 && Chars<Char>::IsSpace(p[0]) &&
      Chars<Char>::IsSpace(p[pn - 1])) {
    while (pn > 0 && Chars<Char>::IsSpace(*p)) {
      ++p;
      --pn;
    }
    while (pn > 0 && Chars<Char>::IsSpace(p[pn - 1])) {
      --pn;
    }
    if (pn == 0) {
      return -1;
    }
    word = true;
  } else {
    flags &= ~kTextWord;
  }
  if ((flags & kTextWildcards) != 0 && p[0] == Char('*')) {
    return MatchFromStarChars(t, tn, p, pn, flags) ? 0 : -1;
  }
  if (pn > tn) {
    return -1;
  }
  if ((flags & kTextWildcards) != 0 && HasWildcard(p, pn)) {
    return FindWildcardChars(t, tn, p, pn, flags, word);
  }
  return FindPlainChars(t, tn, p, pn, flags, word);
}

template <typename Slice>
void AdvanceSlice(Slice& s, int32_t n) {
  n = std::min(n, s.length);
  if (n > 0) {
    s.pointer += n;
    s.length -= n;
  }
}

} // namespace

bool IsWhiteSpaceChar(char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Unicode White_Space without the no-break spaces (U+00A0, U+2007, U+202F), as the C library's
// wide space class.
bool IsWideSpaceChar(char16_t ch) {
  if (ch <= 0x20) {
    return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
  }
  if (ch < 0x85) {
    return false;
  }
  return ch == 0x85 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A && ch != 0x2007) ||
         ch == 0x2028 || ch == 0x2029 || ch == 0x205F || ch == 0x3000;
}

bool IsWordBoundaryChar(char ch) {
  return IsWhiteSpaceChar(ch) || ch == '!' || ch == ',' || ch == '.' || ch == ':' || ch == ';' ||
         ch == '?';
}

bool IsWideWordBoundaryChar(char16_t ch) {
  return IsWideSpaceChar(ch) || ch == u'!' || ch == u',' || ch == u'.' || ch == u':' ||
         ch == u';' || ch == u'?';
}

bool WideCharMatches(char16_t subjectChar, char16_t patternChar, int flags) {
  return CharMatches(subjectChar, patternChar, flags);
}

int32_t FindByte(const char* bytes, int32_t n, char ch) {
  if (bytes == nullptr || n <= 0) {
    return -1;
  }
  const void* hit = std::memchr(bytes, static_cast<unsigned char>(ch), static_cast<size_t>(n));
  return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - bytes);
}

int32_t FindByteBackward(const char* bytes, int32_t start, char ch) {
  if (bytes == nullptr) {
    return -1;
  }
  for (int32_t i = start; i >= 0; --i) {
    if (bytes[i] == ch) {
      return i;
    }
  }
  return -1;
}

int32_t FindWideChar(const char16_t* chars, int32_t n, char16_t ch) {
  if (chars == nullptr) {
    return -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (chars[i] == ch) {
      return i;
    }
  }
  return -1;
}

// TextSlice

void TextSlice::Advance(int32_t n) {
  AdvanceSlice(*this, n);
}

bool TextSlice::Compare(const TextSlice& other, int flags) const {
  return CompareChars(pointer, length, other.pointer, other.length, flags);
}

bool TextSlice::EndsWithNoCase(const TextSlice& suffix) const {
  return EndsWithNoCaseChars(pointer, length, suffix.pointer, suffix.length);
}

bool TextSlice::MatchSuffixNoCase(const TextSlice& pattern) const {
  return MatchSuffixChars(pointer, length, pattern.pointer, pattern.length);
}

bool TextSlice::MatchWildcard(const TextSlice& pattern, int flags) const {
  return MatchWildcardChars(pointer, length, pattern.pointer, pattern.length, flags);
}

bool TextSlice::MatchFromStar(const TextSlice& pattern, int flags) const {
  return MatchFromStarChars(pointer, length, pattern.pointer, pattern.length, flags);
}

bool TextSlice::MatchPattern(const TextSlice& pattern) const {
  return MatchPatternChars(pointer, length, pattern.pointer, pattern.length);
}

int32_t TextSlice::Find(const TextSlice& pattern, int flags) const {
  return FindChars(pointer, length, pattern.pointer, pattern.length, flags);
}

void TextSlice::SkipWhiteSpace() {
  int32_t n = 0;
  while (n < length && IsWhiteSpaceChar(pointer[n])) {
    ++n;
  }
  Advance(n);
}

bool MatchTextPattern(const TextSlice& subject, const TextSlice& pattern) {
  return subject.MatchPattern(pattern);
}

// WideSlice

void WideSlice::Advance(int32_t n) {
  AdvanceSlice(*this, n);
}

bool WideSlice::Compare(const WideSlice& other, int flags) const {
  return CompareChars(pointer, length, other.pointer, other.length, flags);
}

bool WideSlice::EndsWithNoCase(const WideSlice& suffix) const {
  return EndsWithNoCaseChars(pointer, length, suffix.pointer, suffix.length);
}

bool WideSlice::MatchSuffixNoCase(const WideSlice& pattern) const {
  return MatchSuffixChars(pointer, length, pattern.pointer, pattern.length);
}

bool WideSlice::MatchWildcard(const WideSlice& pattern, int flags) const {
  return MatchWildcardChars(pointer, length, pattern.pointer, pattern.length, flags);
}

bool WideSlice::MatchFromStar(const WideSlice& pattern, int flags) const {
  return MatchFromStarChars(pointer, length, pattern.pointer, pattern.length, flags);
}

bool WideSlice::MatchPattern(const WideSlice& pattern) const {
  return MatchPatternChars(pointer, length, pattern.pointer, pattern.length);
}

int32_t WideSlice::Find(const WideSlice& pattern, int flags) const {
  return FindChars(pointer, length, pattern.pointer, pattern.length, flags);
}

void WideSlice::SkipWhiteSpace() {
  int32_t n = 0;
  while (n < length && IsWideSpaceChar(pointer[n])) {
    ++n;
  }
  Advance(n);
}

namespace {

inline char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// Moves the slice past the prefix when it begins with it, comparing through fold.
template <typename Fold>
bool SkipPrefixWith(WideSlice& slice, const char16_t* prefix, Fold fold) {
  const int32_t n = WideTextLength(prefix);
  if (n > slice.length) {
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (fold(slice.pointer[i]) != fold(prefix[i])) {
      return false;
    }
  }
  slice.Advance(n);
  return true;
}

} // namespace

bool WideSlice::SkipPrefix(const char16_t* prefix) {
  return SkipPrefixWith(*this, prefix, [](char16_t c) { return c; });
}

bool WideSlice::SkipPrefixNoCase(const char16_t* prefix) {
  return SkipPrefixWith(*this, prefix, AsciiLower);
}

int32_t WideSlice::FindText(const char16_t* text) const {
  return Find(WideSlice::FromCString(text), 0);
}

bool WideSlice::SkipShortPrefix() {
  const int32_t n = std::min(length, 5);
  for (int32_t i = 0; i < n; ++i) {
    if (pointer[i] == u':') {
      Advance(i + 1);
      SkipWhiteSpace();
      return true;
    }
  }
  return false;
}

// SharedString and WideString searches

int32_t SharedString::Find(const TextSlice& pattern) const {
  return TextSlice(*this).Find(pattern, 0);
}

int32_t SharedString::IndexOfCString(const char* text) const {
  return Find(TextSlice::FromCString(text));
}

bool SharedString::Contains(const TextSlice& pattern) const {
  return Find(pattern) >= 0;
}

bool SharedString::ContainsNoCase(const TextSlice& pattern) const {
  return TextSlice(*this).Find(pattern, kTextIgnoreCase) >= 0;
}

bool SharedString::IsBlankOrStar() const {
  return IsBlank() || (Length() == 1 && At(0) == '*');
}

bool SharedString::MatchesPattern(const SharedString& pattern) const {
  return pattern.IsBlankOrStar() || MatchTextPattern(*this, pattern);
}

bool WideString::Contains(const WideSlice& pattern) const {
  return WideSlice(*this).Find(pattern, 0) >= 0;
}

} // namespace brask
