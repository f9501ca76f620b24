// RFC 2047 encoded words: decoding header texts that hold "=?charset?B?...?=" and
// "=?charset?Q?...?=" words into UTF-16, and encoding a text as one word.
//
// Nothing here keeps state; every function may be called from any thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// Reads one encoded word "=?charset?E?text?=" from the front of cursor, which stands on its
// "=". On success the decoded text is appended to textOut, cursor stands after the closing "?="
// and the result is true. charsetOut receives the word's charset identifier (an unknown name
// gives iso-8859-1) as soon as the charset name has been read, also when the word turns out to
// be incomplete. On false the cursor has been moved; callers restore it.
// E is "B"/"b" (base64, decoded a group of four at a time; a group's bytes are taken up to the
// first zero byte, a character that yields no group is taken as it stands), "Q"/"q" ("=" and two
// hexadecimal digits a byte, "_" a space, anything else itself) or any other letter (the text as
// it stands).
bool DecodeEncodedWord(TextSlice& cursor, WideString& textOut, int32_t& charsetOut);

// Decodes a header value. A text shorter than 6 characters or without "?" or "=" is converted
// from the ANSI code page, and charsetInOut becomes us-ascii (10000) when the result is plain
// ASCII. Otherwise every encoded word is decoded (charsetInOut takes its charset) and every
// other byte is widened to the character of the same value; white space between two encoded
// words disappears (RFC 2047 section 6.2): after a word, one white-space character in front of
// the next word is removed.
WideString DecodeHeaderText(const TextSlice& text, int32_t& charsetInOut);

// Digits and ASCII letters as they are, every other byte (space included) as "=" and two
// upper-case hexadecimal digits.
SharedString QEncodeBytes(const TextSlice& bytes);

// The whole text as one encoded word in the charset: "=?" name "?Q?" QEncodeBytes "?=" with
// quoted set, else "=?" name "?B?" base64 "?=". Splitting long texts is the caller's task.
SharedString EncodeWord(const WideString& text, int32_t charsetId, bool quoted);

} // namespace brask
