// Charset conversion: the MIME charset identifiers and names, the conversions between the
// program's narrow texts (Windows-1252, the "ANSI" code page), the OEM code page (CP850),
// Latin-1, the single-byte code pages, UTF-8, UTF-7 and UTF-16 wide text, and the choice of the
// smallest charset for outgoing text. The double-byte and ISO-2022 charsets are in
// charset_dbcs.h; the member functions of TextSlice and WideSlice that belong here are declared
// in text_slice.h.
//
// Conventions: a decoder writes U+FFFE (kUndecodable) in place of a byte sequence it cannot
// decode; an encoder writes "?" for a character the charset cannot hold. No conversion fails as a
// whole. The tables are constant and no function keeps state: everything here is thread-safe.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

class StringArray;
class WideStringArray;

// Charset identifiers (10000 .. 10033).
enum : int32_t {
  kCharsetUsAscii = 10000,
  kCharsetIso8859_1 = 10001,
  kCharsetIso8859_2 = 10002, // 10002 .. 10009: iso-8859-2 .. iso-8859-9
  kCharsetIso8859_9 = 10009,
  kCharsetIso8859_10 = 10010,
  kCharsetIso8859_13 = 10011,
  kCharsetIso8859_14 = 10012,
  kCharsetIso8859_15 = 10013,
  kCharsetWindows1250 = 10014, // 10014 .. 10021: windows-1250 .. windows-1257
  kCharsetWindows1252 = 10016,
  kCharsetWindows1257 = 10021,
  kCharsetKoi8R = 10022,
  kCharsetKoi8U = 10023,
  kCharsetBig5 = 10024,
  kCharsetGb2312 = 10025,
  kCharsetIso2022Jp = 10026,
  kCharsetIso2022Kr = 10027,
  kCharsetEucKr = 10028,
  kCharsetKsc5601 = 10029,
  kCharsetGbk = 10030,
  kCharsetUtf8 = 10031,
  kCharsetUtf7 = 10032,
  kCharsetOtherCodePage = 10033, // a Windows code page outside 1250..1257; converted as Latin-1
};

// The character a decoder writes for a sequence it cannot decode.
constexpr char16_t kUndecodable = 0xFFFE;

// --- Names and identifiers ---

// The MIME name of an identifier ("us-ascii", "EUC-KR", ...); empty for 10033 and for any
// identifier outside 10000..10032.
SharedString CharsetName(int32_t charsetId);
// 10014..10021 for the Windows code pages 1250..1257, 10033 for every other code page.
int32_t CodePageCharsetId(int32_t codePage);
// 10000 when every character is below 128 (also for an empty text), 10001 when every character
// is below 256, else 10031 (utf-8).
int32_t ChooseCharsetForText(const WideString& text);

// --- Dispatch by identifier (see TextSlice::DecodeCharset and WideSlice::EncodeCharset) ---

// Converts the bytes of a text in the charset of an identifier to wide text; empty for an empty
// text.
WideString DecodeCharset(const SharedString& text, int32_t charsetId);
// Converts wide text to the bytes of the charset of an identifier.
SharedString EncodeCharset(const WideString& text, int32_t charsetId);

// ChooseCharsetForText over all lines of a list (read under its lock): 10000 for an empty list.
int32_t ChooseCharset(const WideStringArray& lines);
// A new list holding each line of a narrow list converted as AnsiToWide does.
WideStringArray WideFromAnsiList(const StringArray& lines);
// The opposite direction: a new list holding each line converted as WideToAnsi does (plain ASCII
// copied, other characters through Windows-1252, "?" for one it cannot hold).
StringArray AnsiFromWideList(const WideStringArray& lines);

// --- The ANSI (Windows-1252) and OEM (CP850) code pages, one character at a time ---

// The character of one Windows-1252 byte. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the C1 control of the same value, as the Windows
// conversion does, so that every narrow text converts to wide and back unchanged.
char16_t AnsiByteToWide(uint8_t byte);
// The Windows-1252 byte of a character: true and the byte in byteOut, or false when the code
// page cannot hold the character.
[[nodiscard]] bool WideCharToAnsiByte(char16_t ch, uint8_t& byteOut);
// The character of one CP850 byte.
char16_t OemByteToWide(uint8_t byte);
// The CP850 byte of a character: true and the byte, or false when CP850 cannot hold it.
[[nodiscard]] bool WideCharToOemByte(char16_t ch, uint8_t& byteOut);

// --- ANSI texts (see also TextSlice::AnsiToWide and WideSlice::ToAnsi) ---

// Converts a Windows-1252 text to wide text. The result ends before the first zero byte.
WideString AnsiToWide(const SharedString& text);
// The same for a zero-terminated text; a null pointer gives the empty string.
WideString AnsiCStringToWide(const char* text);
// Converts wide text to Windows-1252 ("?" for a character it cannot hold); the result ends
// before the first zero character.
SharedString WideToAnsi(const WideString& text);

// --- Single bytes of a charset ---

// The character of one byte in the charset: bytes below 0x80 are themselves; 10001 and 10033
// widen every byte; 10002..10023 use their table (0xFFFE for an undefined byte); any other
// identifier gives "?" for bytes from 0x80.
char16_t DecodeSingleByte(uint8_t byte, int32_t charsetId);
// The byte of one character: characters below 128 are themselves; 10001 and 10033 write
// characters below 256 as themselves; 10002..10023 write the lowest byte whose table entry is
// the character; every other case gives '?'.
char EncodeSingleByte(char16_t ch, int32_t charsetId);

// --- UTF-8 ---

// Decodes UTF-8 to wide text, one 16-bit character per sequence (see TextSlice::ReadUtf8Char),
// except that a well-formed four-byte sequence (U+10000..U+10FFFF) becomes its surrogate pair.
WideString Utf8ToWide(const TextSlice& text);
// Encodes each 16-bit character in one to three bytes and a surrogate pair in one four-byte
// sequence; a lone surrogate becomes U+FFFD, so the result is always valid UTF-8 (RFC 3629).
// No signature is written.
SharedString WideToUtf8(const WideSlice& text);

// --- UTF-7 (RFC 2152) ---

// Decodes UTF-7: "+-" is "+"; "+" starts a run of Base64 characters that ends at the first other
// byte (a "-" ending it is dropped) and is read as 16-bit characters, high byte first (an odd
// last byte is dropped); every other byte is widened.
WideString Utf7ToWide(const TextSlice& text);
// Encodes UTF-7: letters, digits, the blank and '(),-./:?!<>@_ are written directly, "+" as
// "+-", runs of all other characters as "+", their Base64 form without padding, and "-".
SharedString WideToUtf7(const WideSlice& text);

} // namespace brask
