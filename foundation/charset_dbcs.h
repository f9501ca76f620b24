// The East Asian charsets that the charset dispatch reaches: Big5 (10024), gb2312 (10025), gbk
// (10030), EUC-KR and ks_c_5601-1987 (10028, 10029), iso-2022-jp (10026) and iso-2022-kr
// (10027). Each converts through a mapping table of (code, character) pairs held in the program
// (charset_dbcs_tables.cpp, generated); look-ups go through indexes built once from the pairs and
// give the same result as a search of the pairs from the start: when several codes hold one
// character, the encoder writes the first (lowest) of them.
//
// The readers of one character are members of TextSlice: ReadBig5Char, ReadGb2312Char,
// ReadGbkChar, ReadEucKrChar. Decoders write U+FFFE for a pair they cannot decode and go on after
// it; encoders write "?" (the ISO-2022 encoders: nothing) for a character they cannot encode.
// The tables are constant after their first use; all functions are thread-safe.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

WideString Big5ToWide(const TextSlice& text);
WideString Gb2312ToWide(const TextSlice& text);
WideString GbkToWide(const TextSlice& text);
WideString EucKrToWide(const TextSlice& text);
// iso-2022-jp: ESC ( B (ASCII), ESC ( J (JIS-Roman), ESC $ @ and ESC $ B (JIS X 0208) switch the
// mode; other escape sequences are read as text of the current mode.
WideString Iso2022JpToWide(const TextSlice& text);
// iso-2022-kr: ESC $ ) C is skipped, shift-out and shift-in switch between ASCII and KS X 1001.
WideString Iso2022KrToWide(const TextSlice& text);

SharedString WideToBig5(const WideSlice& text);
// gb2312 searches the GBK table and then the Big5 table (so does its decoder); a code that the
// decoder would read as another character is not used (the character is written as "?").
SharedString WideToGb2312(const WideSlice& text);
SharedString WideToGbk(const WideSlice& text);
SharedString WideToEucKr(const WideSlice& text);
SharedString WideToIso2022Jp(const WideSlice& text);
SharedString WideToIso2022Kr(const WideSlice& text);
// Appends the gb2312 bytes of one character (one byte below 128, two bytes, or "?") to textOut.
void WriteGb2312Char(char16_t ch, SharedString& textOut);

// The mapping tables, for callers that inspect them (tests).
enum class DoubleByteTable { kBig5, kGbk, kKsx1001, kJisx0208 };
// The number of (code, character) pairs of a table.
int32_t DoubleByteTableSize(DoubleByteTable table);
// The character of a code (for the seven-bit tables without 0x8080), U+FFFE when the table has
// no entry for it.
char16_t DoubleByteTableChar(DoubleByteTable table, uint16_t code);
// The first code in table order that holds a character, 0 when none does.
uint16_t DoubleByteTableCode(DoubleByteTable table, char16_t ch);

} // namespace brask
