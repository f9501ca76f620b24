// Non-owning views of narrow and wide text (length and pointer); the bytes need not be
// zero-terminated. Comparison, matching and search operate on these views.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/shared_string.h"

namespace brask {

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
  // This text in the charset of an identifier as wide text: 10000 as AnsiToWide, 10001 and
  // 10033 as Latin1ToWide, 10024..10030 through the double-byte and ISO-2022 decoders, 10031
  // UTF-8, 10032 UTF-7, every other identifier byte by byte through DecodeSingleByte.
  WideString DecodeCharset(int32_t charsetId) const;
  // Readers of one double-byte character, advancing the slice (charset_dbcs.cpp). A byte below
  // 0x80, or a first byte that is the last of the input, is the character of its value; for
  // Big5 so is a first byte outside 0xA1..0xF9. Otherwise two bytes are used up and their code
  // is looked up (gb2312: the GBK table, then the Big5 table; EUC-KR: the KS X 1001 table less
  // 0x8080); U+FFFE when the table has no entry (Big5: also for a second byte outside 0x40..0x7E
  // and 0xA1..0xFE). Must not be called on an empty slice.
  char16_t ReadBig5Char();
  char16_t ReadGb2312Char();
  char16_t ReadGbkChar();
  char16_t ReadEucKrChar();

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
  // bytes when fewer than 100 are left; bytes are never written beyond its size. At the end of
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
  // This wide text in the charset of an identifier: 10001 and 10033 as ToLatin1, 10024..10030
  // through the double-byte and ISO-2022 encoders, 10031 UTF-8, 10032 UTF-7, every other
  // identifier (10000 included) character by character through EncodeSingleByte.
  SharedString EncodeCharset(int32_t charsetId) const;
};

} // namespace brask
