// Non-owning views of narrow and wide text (length and pointer); the bytes need not be
// zero-terminated. Comparison, matching and search operate on these views.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class StringArray;

struct TextSlice {
  int32_t length = 0;
  const char* pointer = nullptr;

  TextSlice() = default;

  TextSlice(const char* p, int32_t n) : length(n), pointer(p) {}

  TextSlice(const SharedString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT

  // A view of a zero-terminated text; length 0 for null.
  static TextSlice FromCString(const char* text) { return {text, CStringLength(text)}; }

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
  // byte that breaks a sequence is not used up. Must not be called on an empty slice.
  char16_t ReadUtf8Char();

  // E-mail address lists (mail_address.cpp).

  // Reads an address list such as the value of a To: field and consumes the slice: entries are
  // separated by commas outside quoted names; each may hold a display name (quoted, or before an
  // address in angle brackets, or a comment after one), an RFC 821 source route and apostrophes
  // around the address. Both lists are cleared, then every entry whose address is valid appends
  // its canonical address to addressesOut and its display name (empty for a bare address) to
  // namesOut, so both keep the same positions; other entries are dropped. Returns true when at
  // least one address was found. Works on the caller's values only; any thread.
  bool ParseAddressList(StringArray& addressesOut, StringArray& namesOut);
};

struct WideSlice {
  int32_t length = 0;
  const char16_t* pointer = nullptr;

  WideSlice() = default;

  WideSlice(const char16_t* p, int32_t n) : length(n), pointer(p) {}

  WideSlice(const WideString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT

  static WideSlice FromCString(const char16_t* text) { return {text, WideTextLength(text)}; }

  // Charset conversion (charset.cpp).

  // Wide text to Windows-1252, "?" for what the code page cannot hold; the result ends before
  // the first zero character.
  SharedString ToAnsi() const;
  // Characters below 256 as the byte of the same value, "?" for every other character.
  SharedString ToLatin1() const;
};

} // namespace brask
