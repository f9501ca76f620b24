// Non-owning views of narrow and wide text (length and pointer); the bytes need not be
// zero-terminated. Comparison, wildcard matching and search operate on these views.
//
// The comparison, matching and search routines work on their own copies of the slices and read
// only the characters in view; any thread may call them while no thread changes the text.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <cstdint>

namespace brask {

class StringArray;

// Flag bits shared by comparison, matching and search (not every routine reads every bit).
inline constexpr int kTextIgnoreCase = 1;   // compare under case folding
inline constexpr int kTextWord = 2;         // matching: the subject may go on only with a boundary
                                            // character; search: whole-word mode
inline constexpr int kTextWildcards = 4;    // '*', '?' and '#' in the pattern are wildcards
inline constexpr int kTextPrefix = 8;       // comparison: other need only be a prefix of this one;
                                            // matching: the subject may go on after the pattern
inline constexpr int kTextEqualLength = 16; // comparison: both must have the same length

// Character classes. Narrow white space is the standard class (space, tab, line feed, vertical
// tab, form feed, carriage return); wide white space is the C library's wide space class
// (Unicode White_Space without the no-break spaces); digits are '0'..'9' in both widths.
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

  // Comparison, matching and search (text_slice.cpp).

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
  // '**' and '##' a literal character. A pattern longer than the subject (an escaped pair
  // counted as one character) never matches.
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
  // ends, which is then trimmed); a match may end before the slice does.
  int32_t Find(const TextSlice& pattern, int flags) const;

  int32_t IndexOf(const TextSlice& pattern) const { return Find(pattern, 0); }

  // Find ignoring case, whole words, with wildcards, found or not.
  bool ContainsPatternNoCase(const TextSlice& pattern) const {
    return Find(pattern, kTextIgnoreCase | kTextWord | kTextWildcards) >= 0;
  }

  // Consumes leading white space.
  void SkipWhiteSpace();

  // Number texts (number_text.cpp).

  // Consumes the whole slice as hexadecimal digits: value x 16 + digit value, wrapping as an
  // unsigned 32-bit number; a byte that is no hexadecimal digit adds 127.
  uint32_t ParseHex();

  // Character classes (text_trim.cpp).

  // True when every byte is non-zero and below 0x80.
  bool IsPlainAscii() const;

  // Charset conversion (charset.cpp).

  // The identifier of the MIME charset named by this text: the accepted spellings compared
  // without regard to ASCII case, trailing blanks ignored; 10001 (iso-8859-1) for any other name.
  int32_t CharsetId() const;
  // Windows-1252 text to wide text; the result ends before the first zero byte.
  WideString AnsiToWide() const;
  // Each byte widened to the character of the same value.
  WideString Latin1ToWide() const;
  // Reads one UTF-8 sequence and advances the slice past it; gives one 16-bit character, or
  // U+FFFE for a zero byte, a stray continuation byte, an overlong or truncated sequence, a
  // surrogate, U+FFFF, or a sequence of four or more bytes (whose value needs two units). A
  // byte that breaks a sequence is not used up. An empty slice gives U+FFFE.
  char16_t ReadUtf8Char();
  // This text in the charset of an identifier as wide text: 10000 as AnsiToWide, 10001 and
  // 10033 as Latin1ToWide, 10024..10030 through the double-byte and ISO-2022 decoders, 10031
  // UTF-8, 10032 UTF-7, every other identifier byte by byte through DecodeSingleByte.
  WideString DecodeCharset(int32_t charsetId) const;
  // Readers of one double-byte character, advancing the slice (charset_dbcs.cpp). A byte below
  // 0x80, or a first byte that is the last of the input, is the character of its value; for
  // Big5 so is a first byte outside 0xA1..0xF9. Otherwise two bytes are used up and their code
  // is looked up (gb2312: the GBK table, then the Big5 table; EUC-KR: the KS X 1001 table less
  // 0x8080); U+FFFE when the table has no entry (Big5: also for a second byte outside 0x40..0x7E
  // and 0xA1..0xFE). An empty slice gives U+FFFE.
  char16_t ReadBig5Char();
  char16_t ReadGb2312Char();
  char16_t ReadGbkChar();
  char16_t ReadEucKrChar();

  // E-mail address lists (mail_address.cpp).

  // Reads an address list such as the value of a To: field and consumes the slice: entries are
  // separated by commas outside quoted names; each may hold a display name (quoted, or before an
  // address in angle brackets, or a comment after one), an RFC 821 source route and apostrophes
  // around the address. Both lists are cleared, then every entry whose address is valid appends
  // its canonical address to addressesOut and its display name (empty for a bare address) to
  // namesOut, so both keep the same positions; other entries are dropped. Returns true when at
  // least one address was found. Works on the caller's values only; any thread.
  bool ParseAddressList(StringArray& addressesOut, StringArray& namesOut);

  // Base64 decoding (base64.cpp). Characters outside the alphabet and "=" (line breaks, blanks)
  // are skipped everywhere; none of these stops on them.

  // Decodes a whole text into bufferOut (grown to at least (count / 4) * 3 + 3 bytes) and sets
  // countOut. Missing padding is tolerated; decoding ends at the first group that holds "=".
  // False only for an empty text (countOut 0); a text without alphabet characters gives true and
  // no bytes.
  [[nodiscard]] bool Base64Decode(ByteBuffer& bufferOut, int32_t& countOut) const;
  // Decodes into textOut (cleared first), which then holds exactly the decoded bytes, zero
  // bytes included. False (and textOut empty) for an empty text.
  [[nodiscard]] bool Base64DecodeToString(SharedString& textOut) const;
  // Decodes into the caller's buffer: on success it is zero-filled, grown when smaller than the
  // data, the bytes are copied to its start and their number is stored in lengthOut. On failure
  // the buffer and lengthOut are left untouched.
  [[nodiscard]] bool Base64DecodeToBuffer(ByteBuffer& bufferOut, int32_t& lengthOut) const;
  // Decodes one piece of a longer Base64 stream (a line, a network read) to the start of
  // bufferOut and sets countOut. An unfinished group at the end of the piece (fewer than four
  // alphabet or "=" characters, with whatever was skipped among them) is stored in restOut for
  // the caller to put in front of the next piece; restOut is assigned only then, otherwise it
  // keeps what it held. Returns true when the piece was used up and the stream may go on, false
  // when the stream ended at its padding (the bytes before the padding are decoded). With
  // oneGroup only the first group is decoded, and the result is true. The buffer grows by 1024
  // bytes, or by half its size when that is more, when fewer than 100 are left; bytes are never
  // written beyond its size. At the end of
  // the stream a rest that is left is decoded with Base64Decode.
  [[nodiscard]] bool Base64DecodeChunk(ByteBuffer& bufferOut, int32_t& countOut,
                                       SharedString& restOut, bool oneGroup) const;

  // IP address readers (ip_address.cpp).

  // Strict dotted IPv4: four decimal parts 0..255 separated by dots, nothing else (no white
  // space); a part without digits counts as 0. Returns the 4 bytes in network order (first
  // part first in memory, as in in_addr), or 0xFFFFFFFF on any error.
  uint32_t ParseIpv4() const;
  // The traditional lenient forms: parts in decimal, octal (leading 0) or hexadecimal (0x),
  // and the short forms a, a.b, a.b.c (the last part fills the remaining bytes). Same result
  // form as ParseIpv4.
  uint32_t ParseIpv4Lenient() const;
  // IPv6 groups with at most one "::" standing for the missing zero groups; embedded IPv4
  // tails are not read. Returns true with the 16 bytes in network order in bytesOut; false on
  // error, with bytesOut untouched.
  [[nodiscard]] bool ParseIpv6(std::array<uint8_t, 16>& bytesOut) const;

  // Splitting into fields (text_replace.cpp).

  // Cuts this line into exactly count fields in listOut (emptied first). A double quote
  // toggles the quoted state and is dropped; the separator outside quotes ends a field; when
  // count fields are complete the rest of the line is ignored; missing fields are appended
  // empty. Returns true when the line gave at least one field (always so for count >= 1); a
  // count below 1 leaves the list empty and returns false. Thread-safe (the list's lock).
  bool SplitFields(char separator, int32_t count, StringArray& listOut) const;
};

struct WideSlice {
  int32_t length = 0;
  const char16_t* pointer = nullptr;

  WideSlice() = default;

  WideSlice(const char16_t* p, int32_t n) : length(n), pointer(p) {}

  WideSlice(const WideString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT

  static WideSlice FromCString(const char16_t* text) { return {text, WideTextLength(text)}; }

  // Comparison, matching and search (text_slice.cpp): the wide twins of the TextSlice
  // operations, with the wide character classes and WideCharFold as case folding.

  bool IsEmpty() const { return length <= 0; }

  char16_t First() const { return pointer[0]; }

  void Advance(int32_t n = 1);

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
  // When the slice begins with the zero-terminated prefix (case significant, or with
  // SkipPrefixNoCase 'A'..'Z' equal to 'a'..'z' and nothing else folded), moves past it and
  // returns true; otherwise changes nothing and returns false. An empty prefix gives true.
  bool SkipPrefix(const char16_t* prefix);
  bool SkipPrefixNoCase(const char16_t* prefix);
  // Position of the first occurrence of the zero-terminated text in the slice (Find without
  // flags: exact, case significant), or -1; -1 also for an empty text.
  int32_t FindText(const char16_t* text) const;
  // When ':' occurs at index 0 to 4, moves past it and the white space after it and returns
  // true ("Re: ", "AW: "); otherwise changes nothing and returns false.
  bool SkipShortPrefix();

  // Character classes (text_trim.cpp).

  // True when every character is non-zero and below 0x80.
  bool IsPlainAscii() const;

  // Charset conversion (charset.cpp).

  // Wide text to Windows-1252, "?" for what the code page cannot hold; the result ends before
  // the first zero character.
  SharedString ToAnsi() const;
  // Characters below 256 as the byte of the same value, "?" for every other character.
  SharedString ToLatin1() const;
  // This wide text in the charset of an identifier: 10001 and 10033 as ToLatin1, 10024..10030
  // through the double-byte and ISO-2022 encoders, 10031 UTF-8, 10032 UTF-7, every other
  // identifier (10000 included) character by character through EncodeSingleByte.
  SharedString EncodeCharset(int32_t charsetId) const;
};

// The list-entry match of subject against pattern (TextSlice::MatchPattern).
bool MatchTextPattern(const TextSlice& subject, const TextSlice& pattern);

} // namespace brask
