// RFC 2047 encoded words. See encoded_words.h.
#include "mailformat/encoded_words.h"

#include "foundation/base64.h"
#include "foundation/charset.h"
#include "foundation/hex_text.h"

namespace brask {
namespace {

// Appends the bytes of Q-encoded text (RFC 2047 section 4.2) to bytesOut. An "=" that is not
// followed by two hexadecimal digits stands for itself.
void DecodeQText(const TextSlice& text, SharedString& bytesOut) {
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    // More than two characters must remain, counting the "=" itself, or the two digit reads would
    // leave the slice. With "=4" at the very end only two remain, so the "=" is copied as it
    // stands.
    if (ch == '=' && text.length - i > 2) {
      const uint8_t high = HexDigitValue(text.pointer[i + 1]);
      const uint8_t low = HexDigitValue(text.pointer[i + 2]);
      if (high < 16 && low < 16) {
        // For "=C3" high is 12 and low is 3, which gives 12 * 16 + 3 = 195, the byte 0xC3.
        bytesOut.AppendChar(static_cast<char>(high << 4 | low));
        // Skips the two digits; the loop's own increment skips the "=".
        i += 2;
        continue;
      }
    }
    bytesOut.AppendChar(ch == '_' ? ' ' : ch);
  }
}

// Appends the bytes of B-encoded text (RFC 2047 section 4.1) to bytesOut, one group of four
// characters at a time.
void DecodeBText(const TextSlice& text, SharedString& bytesOut) {
  ByteBuffer group;
  SharedString rest;
  int32_t i = 0;
  while (i < text.length) {
    // The last group may hold fewer than four characters; n keeps the slice inside the text.
    const int32_t n = text.length - i < 4 ? text.length - i : 4;
    int32_t count = 0;
    (void)TextSlice(text.pointer + i, n).Base64DecodeChunk(group, count, rest, true);
    // A group without output costs only its first character, and the next group starts one
    // character later. This lets decoding fall back into step after a stray character, and i grows
    // on every round, so the loop ends.
    if (count == 0) {
      bytesOut.AppendChar(text.pointer[i]);
      ++i;
      continue;
    }
    bytesOut.Append(group.Chars(), BoundedTextLength(group.Chars(), count));
    i += n;
  }
}

} // namespace

bool DecodeEncodedWord(TextSlice& cursor, WideString& textOut, int32_t& charsetOut) {
  if (cursor.length < 7 || cursor.pointer[0] != '=' || cursor.pointer[1] != '?') {
    return false;
  }
  cursor.Advance(2);
  const int32_t nameLength = FindByte(cursor.pointer, cursor.length, '?');
  if (nameLength < 0 || cursor.length - nameLength <= 5) {
    return false;
  }
  charsetOut = TextSlice(cursor.pointer, nameLength).CharsetId();
  cursor.Advance(nameLength + 1);
  const char encoding = cursor.First();
  cursor.Advance();
  if (cursor.First() != '?') {
    return false;
  }
  // The "?" in front of the text must be passed before the search for "?=". In "=?x?Q?=41?=" that
  // "?" and the first "=" of the text would otherwise be taken for the end of the word.
  cursor.Advance();
  const int32_t end = TextSlice(cursor).IndexOf(TextSlice("?=", 2));
  if (end < 0) {
    return false;
  }
  const TextSlice encoded(cursor.pointer, end);
  cursor.Advance(end + 2);
  SharedString bytes;
  if (encoding == 'Q' || encoding == 'q') {
    DecodeQText(encoded, bytes);
  } else if (encoding == 'B' || encoding == 'b') {
    DecodeBText(encoded, bytes);
  } else {
    bytes.AssignSlice(encoded);
  }
  // The charset conversion runs once over all the decoded bytes, so a multi-byte character spread
  // over several "=XX" escapes or base64 groups reaches it in one piece.
  textOut += DecodeCharset(bytes, charsetOut);
  return true;
}

WideString DecodeHeaderText(const TextSlice& text, int32_t& charsetInOut) {
  if (text.length < 6 || FindByte(text.pointer, text.length, '?') < 0 ||
      FindByte(text.pointer, text.length, '=') < 0) {
    WideString wide = text.AnsiToWide();
    if (WideSlice(wide).IsPlainAscii()) {
      charsetInOut = kCharsetUsAscii;
    }
    return wide;
  }
  WideString out;
  out.Reserve(text.length);
  // Set again after each decoded word and cleared by the first other byte that is not white space.
  // In "word a word" the "a" clears it, so the space in front of the second word is kept.
  bool onlySpaceSinceWord = true;
  TextSlice cursor = text;
  while (!cursor.IsEmpty()) {
    const char ch = cursor.First();
    bool triedWord = false;
    if (ch == '=' && cursor.length > 1 && cursor.pointer[1] == '?') {
      triedWord = true;
      // A failed attempt leaves the cursor somewhere inside the word, so it is put back from this
      // copy. The "=" is then output as an ordinary character and the scan goes on at the "?",
      // which clears onlySpaceSinceWord.
      const TextSlice saved = cursor;
      WideString word;
      // The caller's charset variable is handed straight through, so after several words it holds
      // the charset of the last one tried.
      if (DecodeEncodedWord(cursor, word, charsetInOut)) {
        if (onlySpaceSinceWord && !out.IsEmpty() && IsWideSpaceChar(out.At(out.Length() - 1))) {
          out.DropLast();
        }
        out += word;
        onlySpaceSinceWord = true;
        continue;
      }
      cursor = saved;
    }
    // The cast to unsigned keeps bytes from 0x80 up from being sign-extended: 0xE4 becomes the
    // character U+00E4.
    out.AppendByteChar(static_cast<uint8_t>(ch));
    if (!triedWord && !IsWhiteSpaceChar(ch)) {
      onlySpaceSinceWord = false;
    }
    cursor.Advance();
  }
  return out;
}

SharedString QEncodeBytes(const TextSlice& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  SharedString out;
  out.Reserve(bytes.length * 3);
  for (int32_t i = 0; i < bytes.length; ++i) {
    // Unsigned, so that byte >> 4 is an index from 0 to 15 into kHex. A space, 0x20, comes out as
    // "=20", and 0xE9 as "=E9".
    const auto byte = static_cast<uint8_t>(bytes.pointer[i]);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      out.AppendChar(static_cast<char>(byte));
    } else {
      out.AppendChar('=');
      out.AppendChar(kHex[byte >> 4]);
      out.AppendChar(kHex[byte & 15]);
    }
  }
  return out;
}

SharedString EncodeWord(const WideString& text, int32_t charsetId, bool quoted) {
  // The text is converted with the same charsetId whose name is written into the word; a reader
  // decodes the bytes by that name, so the two must stay together.
  const SharedString bytes = EncodeCharset(text, charsetId);
  SharedString word("=?");
  word += CharsetName(charsetId);
  if (quoted) {
    word += "?Q?";
    word += QEncodeBytes(bytes);
  } else {
    SharedString encoded;
    (void)Base64Encode(bytes.Data(), bytes.Length(), encoded);
    word += "?B?";
    word += encoded;
  }
  word += "?=";
  return word;
}

} // namespace brask
