// Trimming, unquoting and character classes. Each operation first tests whether anything
// would change, so that a shared string that needs no change stays shared; a change is one cut
// (SharedString::Keep) of the private representation.
#include "foundation/text_trim.h"

#include "foundation/text_slice.h"

#include <type_traits>

namespace brask {
namespace {

// Trims, unquotes and classifies text for the narrow and the wide string types. The templates in
// the unnamed namespace hold the logic: they scan inward from the ends to find a start and an end,
// then cut the text to that range. The SharedString and WideString members only bind a character
// type, the sides to trim and a character test. The slice methods and free functions further down
// change nothing and answer questions about raw characters. No state is kept between calls.
bool IsAsciiLetterOrDigit(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || IsDigitChar(ch);
}

// Removes the characters that pass test from the front and (with right) the end.
template <typename Str, typename Test>
void TrimWhere(Str& text, bool left, bool right, Test test) {
  // Both scans finish with p before the cut, so the pointer is never used after Keep has changed
  // the text.
  const auto* p = text.Data();
  const int32_t n = text.Length();
  int32_t start = 0;
  if (left) {
    while (start < n && test(p[start])) {
      ++start;
    }
  }
  int32_t end = n;
  if (right) {
    // Stopping at start rather than 0 keeps the length from going negative when every character
    // passes the test. For "  ab " the bounds become 2 and 4, which gives Keep(2, 2).
    while (end > start && test(p[end - 1])) {
      --end;
    }
  }
  if (start == 0 && end == n) {
    return;
  }
  // Reached only when a non-empty text consists wholly of matching characters; an empty text has
  // already returned above.
  if (start == end) {
    text.Keep(0, 0);
    return;
  }
  text.Keep(start, end - start);
}

// An empty text counts as blank. Only the space is accepted, so a tab or line break makes the
// result false.
template <typename Str, typename Char>
bool IsBlankText(const Str& text) {
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (text.At(i) != Char(' ')) {
      return false;
    }
  }
  return true;
}

template <typename Str, typename Char>
bool StripPair(Str& text, Char open, Char close) {
  const int32_t n = text.Length();
  // The length test comes first: it guards both At calls and keeps a lone quote from serving as
  // opening and closing character at once. A text of exactly the two characters becomes empty.
  if (n < 2 || text.At(0) != open || text.At(n - 1) != close) {
    return false;
  }
  text.Keep(1, n - 2);
  return true;
}

// Finds the bounds first and cuts once, so that deeply nested quotes cost linear time.
template <typename Str, typename Char>
void UnquoteText(Str& text, bool pairs) {
  const Char* p = text.Data();
  int32_t start = 0;
  int32_t end = text.Length();
  // Each pass strips outer spaces, then one pair, so spaces between nested quotes go too. For "
  // 'ab' " with its double quotes the bounds run 0..8, 1..7, 2..6 and 3..5, leaving ab.
  for (;;) {
    while (start < end && p[start] == Char(' ')) {
      ++start;
    }
    while (end > start && p[end - 1] == Char(' ')) {
      --end;
    }
    if (end - start < 2) {
      break;
    }
    const Char first = p[start];
    const Char last = p[end - 1];
    // Only the two outermost characters are compared, and they must be of the same kind; round and
    // angle brackets count only with pairs set.
    const bool quoted =
        (first == Char('\'') && last == Char('\'')) || (first == Char('"') && last == Char('"')) ||
        (pairs &&
         ((first == Char('(') && last == Char(')')) || (first == Char('<') && last == Char('>'))));
    if (!quoted) {
      break;
    }
    ++start;
    --end;
  }
  // The bounds may have moved because of spaces alone, so a text without quotes can still be cut
  // here.
  if (start == 0 && end == text.Length()) {
    return;
  }
  text.Keep(start, end - start);
}

// One character always survives in a non-empty text: "***" gives start 2 and end 3, so a single
// "*" remains, while "**a*" becomes "a".
template <typename Str, typename Char>
void TrimAsterisksText(Str& text) {
  const int32_t n = text.Length();
  int32_t start = 0;
  while (n - start > 1 && text.At(start) == Char('*')) {
    ++start;
  }
  int32_t end = n;
  while (end - start >= 2 && text.At(end - 1) == Char('*')) {
    --end;
  }
  if (start != 0 || end != n) {
    text.Keep(start, end - start);
  }
}

// The asterisk goes only when no '*', '?' or '#' follows it. "*.txt" becomes ".txt", "*a*" stays
// as it is, and a lone "*" becomes empty.
template <typename Str, typename Char>
void DropLeadingAsteriskText(Str& text) {
  const int32_t n = text.Length();
  if (n == 0 || text.At(0) != Char('*')) {
    return;
  }
  for (int32_t i = 1; i < n; ++i) {
    const Char c = text.At(i);
    if (c == Char('*') || c == Char('?') || c == Char('#')) {
      return;
    }
  }
  text.Keep(1, n - 1);
}

template <typename Char>
bool IsPlainAsciiChars(const Char* chars, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // Where char is signed, the byte 0xE4 reads as -28; the unsigned type of the same width turns
    // it back into 228, which the range test refuses.
    const auto c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(chars[i]));
    if (c == 0 || c >= 0x80) {
      return false;
    }
  }
  return true;
}

} // namespace

// SharedString

void SharedString::TrimRight() {
  TrimWhere(*this, false, true, IsWhiteSpaceChar);
}

void SharedString::TrimLeft() {
  TrimWhere(*this, true, false, IsWhiteSpaceChar);
}

void SharedString::Trim() {
  TrimWhere(*this, true, true, IsWhiteSpaceChar);
}

void SharedString::TrimRightChar(char ch) {
  TrimWhere(*this, false, true, [ch](char c) { return c == ch; });
}

void SharedString::TrimLeftChar(char ch) {
  TrimWhere(*this, true, false, [ch](char c) { return c == ch; });
}

void SharedString::TrimRightBlanks() {
  TrimRightChar(' ');
}

void SharedString::TrimLeftBlanks() {
  TrimLeftChar(' ');
}

// Both sides go through one TrimWhere call, so the text is cut at most once, which chaining the
// left and right versions would not ensure.
void SharedString::TrimBlanks() {
  TrimWhere(*this, true, true, [](char c) { return c == ' '; });
}

// Removes a single line end: "a\r\n\r\n" keeps its first "\r\n", and a lone "\n" at the end stays.
void SharedString::ChopCrLf() {
  if (EndsWithCrLf()) {
    DropRight(2);
  }
}

// A text that is just "." is kept, and "..a" loses only its first dot.
void SharedString::DropLeadingDot() {
  if (Length() > 1 && At(0) == '.') {
    DropFirst();
  }
}

bool SharedString::IsBlank() const {
  return IsBlankText<SharedString, char>(*this);
}

bool SharedString::EndsWithCrLf() const {
  const int32_t n = Length();
  return n >= 2 && At(n - 2) == '\r' && At(n - 1) == '\n';
}

bool SharedString::StripEnclosing(char open, char close) {
  return StripPair(*this, open, close);
}

void SharedString::Unquote(bool pairs) {
  UnquoteText<SharedString, char>(*this, pairs);
}

void SharedString::TrimAsterisks() {
  TrimAsterisksText<SharedString, char>(*this);
}

void SharedString::DropLeadingAsterisk() {
  DropLeadingAsteriskText<SharedString, char>(*this);
}

// WideString

void WideString::TrimRightWhiteSpace() {
  TrimWhere(*this, false, true, IsWideSpaceChar);
}

void WideString::TrimLeftWhiteSpace() {
  TrimWhere(*this, true, false, IsWideSpaceChar);
}

void WideString::Trim() {
  TrimWhere(*this, true, true, IsWideSpaceChar);
}

void WideString::TrimRightChar(char16_t ch) {
  TrimWhere(*this, false, true, [ch](char16_t c) { return c == ch; });
}

void WideString::TrimLeftChar(char16_t ch) {
  TrimWhere(*this, true, false, [ch](char16_t c) { return c == ch; });
}

void WideString::TrimRightBlanks() {
  TrimRightChar(u' ');
}

void WideString::TrimLeftBlanks() {
  TrimLeftChar(u' ');
}

void WideString::TrimBlanks() {
  TrimWhere(*this, true, true, [](char16_t c) { return c == u' '; });
}

bool WideString::IsBlank() const {
  return IsBlankText<WideString, char16_t>(*this);
}

bool WideString::StripEnclosing(char16_t open, char16_t close) {
  return StripPair(*this, open, close);
}

// Unlike StripEnclosing, this repeats through nested pairs and removes the spaces around each
// level.
void WideString::Unquote(bool pairs) {
  UnquoteText<WideString, char16_t>(*this, pairs);
}

void WideString::TrimAsterisks() {
  TrimAsterisksText<WideString, char16_t>(*this);
}

void WideString::DropLeadingAsterisk() {
  DropLeadingAsteriskText<WideString, char16_t>(*this);
}

// Slices and free functions

bool TextSlice::IsPlainAscii() const {
  return IsPlainAsciiChars(pointer, length);
}

bool WideSlice::IsPlainAscii() const {
  return IsPlainAsciiChars(pointer, length);
}

// The null test sits in the loop condition, so a null pointer skips the loop and yields true
// without a read.
bool IsAllSpaces(const char* bytes, int32_t n) {
  for (int32_t i = 0; bytes != nullptr && i < n; ++i) {
    if (bytes[i] != ' ') {
      return false;
    }
  }
  return true;
}

bool IsPlainAscii(const char* bytes, int32_t n) {
  return bytes == nullptr || IsPlainAsciiChars(bytes, n);
}

bool IsPlainAsciiWide(const char16_t* chars, int32_t n) {
  return chars == nullptr || IsPlainAsciiChars(chars, n);
}

// The dot is settled first because noDot alone decides it; that is why the switch does not list
// it.
bool IsPhraseChar(char ch, bool noDot) {
  if (ch == '.') {
    return !noDot;
  }
  if (ch == ' ' || IsAsciiLetterOrDigit(ch)) {
    return true;
  }
  switch (ch) {
  case '!':
  case '#':
  case '$':
  case '%':
  case '&':
  case '\'':
  case '*':
  case '+':
  case '-':
  case '/':
  case '=':
  case '?':
  case '^':
  case '_':
  case '`':
  case '{':
  case '|':
  case '}':
  case '~':
    return true;
  default:
    return false;
  }
}

bool IsPhraseText(const char* bytes, int32_t n, bool noDot) {
  for (int32_t i = 0; bytes != nullptr && i < n; ++i) {
    if (!IsPhraseChar(bytes[i], noDot)) {
      return false;
    }
  }
  return true;
}

bool IsHostNameChar(char ch) {
  return IsAsciiLetterOrDigit(ch) || ch == '!' || ch == '-' || ch == '.' || ch == '_';
}

// Works on its own parameter, so the caller's text keeps its content. The spaces must go first,
// since StripEnclosing looks only at the very first and last characters. Spaces inside the quotes
// are kept, which Unquote would remove.
SharedString TrimAndUnquote(SharedString text) {
  text.TrimBlanks();
  text.StripEnclosing('"', '"');
  return text;
}

} // namespace brask
