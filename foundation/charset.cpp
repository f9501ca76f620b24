// Charset identifiers and names, the ANSI/OEM code pages, Latin-1, the single-byte tables and
// UTF-8. See charset.h.
#include "foundation/charset.h"

#include "foundation/base64.h"
#include "foundation/charset_dbcs.h"
#include "foundation/charset_private.h"
#include "foundation/ptr_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace brask {
namespace {

struct CharsetSpelling {
  const char* name;
  int32_t id;
};

// The accepted spellings in the order they are tried.
constexpr CharsetSpelling kSpellings[] = {
    {"US-ASCII", 10000},       {"ISO-8859-1", 10001},
    {"LATIN1", 10001},         {"ISO-8859-2", 10002},
    {"LATIN2", 10002},         {"ISO-8859-3", 10003},
    {"LATIN3", 10003},         {"ISO-8859-4", 10004},
    {"ISO-8859-5", 10005},     {"ISO-8859-6", 10006},
    {"ISO-8859-7", 10007},     {"ISO-8859-8", 10008},
    {"ISO-8859-9", 10009},     {"ISO-8859-10", 10010},
    {"ISO-8859-13", 10011},    {"ISO-8859-14", 10012},
    {"ISO-8859-15", 10013},    {"WINDOWS-1250", 10014},
    {"WINDOWS-1251", 10015},   {"WINDOWS-1252", 10016},
    {"WINDOWS-1253", 10017},   {"WINDOWS-1254", 10018},
    {"WINDOWS-1255", 10019},   {"WINDOWS-1256", 10020},
    {"WINDOWS-1257", 10021},   {"KOI8-R", 10022},
    {"KOI8-U", 10023},         {"BIG5", 10024},
    {"GB2312", 10025},         {"ISO-2022-JP", 10026},
    {"ISO-2022-KR", 10027},    {"EUC-KR", 10028},
    {"KS_C_5601-1987", 10029}, {"GBK", 10030},
    {"UTF-8", 10031},          {"UNICODE-1-1-UTF-8", 10031},
    {"UTF-7", 10032},          {"UNICODE-1-1-UTF-7", 10032},
};

// Names by identifier, 10000 .. 10032.
constexpr const char* kNames[] = {
    "us-ascii",     "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",
    "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "koi8-r",       "koi8-u",       "big5",
    "gb2312",       "iso-2022-jp",  "iso-2022-kr",  "EUC-KR",       "ks_c_5601-1987",
    "gbk",          "utf-8",        "utf-7",
};

constexpr int kWindows1252Table = kCharsetWindows1252 - kCharsetIso8859_2;

char AsciiUpper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Reverse index of one 128-entry table: (character, byte) sorted by character and then byte, so
// that the first entry of a character is the lowest byte (the first match in table order).
struct ReverseTable {
  std::array<uint32_t, 128> entries{}; // character << 8 | byte

  void Build(const char16_t* high) {
    for (int i = 0; i < 128; ++i) {
      // An undefined byte (0xFFFE) gets a key no character reaches.
      entries[i] = high[i] == kUndecodable
                       ? UINT32_MAX
                       : (static_cast<uint32_t>(high[i]) << 8) | static_cast<uint32_t>(0x80 + i);
    }
    std::sort(entries.begin(), entries.end());
  }

  bool Find(char16_t ch, uint8_t& byteOut) const {
    const uint32_t key = static_cast<uint32_t>(ch) << 8;
    auto it = std::lower_bound(entries.begin(), entries.end(), key);
    if (it == entries.end() || (*it >> 8) != ch) {
      return false;
    }
    byteOut = static_cast<uint8_t>(*it & 0xFF);
    return true;
  }
};

struct ReverseTables {
  std::array<ReverseTable, kSingleByteTableCount> singleByte;
  ReverseTable cp850;

  ReverseTables() {
    for (int t = 0; t < kSingleByteTableCount; ++t) {
      singleByte[t].Build(kSingleByteTables[t]);
    }
    cp850.Build(kCp850High);
  }
};

const ReverseTables& Reverse() {
  static const ReverseTables tables; // built once, thread-safe initialisation
  return tables;
}

// Sequence length by the top six bits of a lead byte: 1 for ASCII, 0 for a continuation byte.
constexpr uint8_t kUtf8LeadLength[64] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 6,
};
// Payload bits of a lead byte by sequence length.
constexpr uint8_t kUtf8LeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// True when none of the eight bytes is zero or has its high bit set.
bool AllPlainAscii(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  return ((word & kHighs) | ((word - kOnes) & ~word & kHighs)) == 0;
}

// The four low bytes of a word moved to the low bytes of its four 16-bit lanes: on a
// little-endian machine the UTF-16 text of four bytes below 0x80 (or of Latin-1 bytes).
uint64_t SpreadToWideLanes(uint64_t fourBytes) {
  uint64_t x = (fourBytes | (fourBytes << 16)) & 0x0000FFFF0000FFFFULL;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
}

bool IsBase64Char(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '+' || byte == '/';
}

// Characters that UTF-7 writes as themselves (RFC 2152 set D and the blank).
bool IsUtf7Direct(char16_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  return ch != 0 && ch < 0x80 && std::strchr(" '(),-./:?!<>@_", static_cast<char>(ch)) != nullptr;
}

// Appends the characters of a UTF-7 run: the Base64 bytes taken in pairs, high byte first.
void AppendUtf7Run(const TextSlice& run, WideString& textOut) {
  if (run.length <= 0) {
    return;
  }
  ByteBuffer bytes;
  int32_t count = 0;
  if (!run.Base64Decode(bytes, count)) {
    return;
  }
  for (int32_t k = 0; k + 1 < count; k += 2) {
    textOut.AppendChar(static_cast<char16_t>(bytes.Data()[k] << 8 | bytes.Data()[k + 1]));
  }
}

// Writes a collected run as "+", its Base64 form without "=", and "-".
void WriteUtf7Run(const char16_t* chars, int32_t n, SharedString& textOut) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[2 * static_cast<size_t>(n)]);
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    bytes[2 * k] = static_cast<uint8_t>(chars[k] >> 8);
    bytes[2 * k + 1] = static_cast<uint8_t>(chars[k] & 0xFF);
  }
  SharedString encoded;
  Base64Encode(bytes.get(), 2 * n, encoded);
  int32_t length = encoded.Length();
  while (length > 0 && encoded.At(length - 1) == '=') {
    --length;
  }
  textOut.AppendChar('+');
  textOut.Append(encoded.Data(), length);
  textOut.AppendChar('-');
}

char16_t HighestChar(const WideString& text) {
  char16_t highest = 0;
  const char16_t* chars = text.Data();
  for (int32_t i = 0; i < text.Length(); ++i) {
    highest = std::max(highest, chars[i]);
  }
  return highest;
}

int32_t CharsetForHighest(char16_t highest) {
  if (highest < 0x80) {
    return kCharsetUsAscii;
  }
  return highest < 0x100 ? kCharsetIso8859_1 : kCharsetUtf8;
}

} // namespace

// --- Names and identifiers ---

int32_t TextSlice::CharsetId() const {
  int32_t n = length;
  while (n > 0 && pointer[n - 1] == ' ') {
    --n;
  }
  for (const CharsetSpelling& spelling : kSpellings) {
    const int32_t nameLength = static_cast<int32_t>(std::strlen(spelling.name));
    if (nameLength != n) {
      continue;
    }
    int32_t i = 0;
    while (i < n && AsciiUpper(pointer[i]) == spelling.name[i]) {
      ++i;
    }
    if (i == n) {
      return spelling.id;
    }
  }
  return kCharsetIso8859_1;
}

SharedString CharsetName(int32_t charsetId) {
  if (charsetId < kCharsetUsAscii || charsetId > kCharsetUtf7) {
    return SharedString();
  }
  return SharedString(kNames[charsetId - kCharsetUsAscii]);
}

int32_t CodePageCharsetId(int32_t codePage) {
  if (codePage >= 1250 && codePage <= 1257) {
    return kCharsetWindows1250 + (codePage - 1250);
  }
  return kCharsetOtherCodePage;
}

int32_t ChooseCharsetForText(const WideString& text) {
  return CharsetForHighest(HighestChar(text));
}

int32_t ChooseCharset(const WideStringArray& lines) {
  char16_t highest = 0;
  WideString line;
  for (uint32_t position = 1; lines.GetAt(position, line); ++position) {
    highest = std::max(highest, HighestChar(line));
  }
  return CharsetForHighest(highest);
}

namespace {

// A new list holding convert(item) for each item of lines, in order.
template <typename Out, typename In, typename Convert>
Out ConvertedList(const In& lines, Convert convert) {
  Out converted;
  typename In::Item line;
  for (uint32_t position = 1; lines.GetAt(position, line); ++position) {
    converted.Append(convert(line));
  }
  return converted;
}

} // namespace

WideStringArray WideFromAnsiList(const StringArray& lines) {
  return ConvertedList<WideStringArray>(lines, AnsiToWide);
}

StringArray AnsiFromWideList(const WideStringArray& lines) {
  return ConvertedList<StringArray>(lines, WideToAnsi);
}

// --- Dispatch ---

WideString TextSlice::DecodeCharset(int32_t charsetId) const {
  if (length <= 0) {
    return WideString();
  }
  switch (charsetId) {
  case kCharsetUsAscii:
    return AnsiToWide();
  case kCharsetIso8859_1:
  case kCharsetOtherCodePage:
    return Latin1ToWide();
  case kCharsetBig5:
    return Big5ToWide(*this);
  case kCharsetGb2312:
    return Gb2312ToWide(*this);
  case kCharsetIso2022Jp:
    return Iso2022JpToWide(*this);
  case kCharsetIso2022Kr:
    return Iso2022KrToWide(*this);
  case kCharsetEucKr:
  case kCharsetKsc5601:
    return EucKrToWide(*this);
  case kCharsetGbk:
    return GbkToWide(*this);
  case kCharsetUtf8:
    return Utf8ToWide(*this);
  case kCharsetUtf7:
    return Utf7ToWide(*this);
  default:
    break;
  }
  WideString out;
  out.Reserve(length);
  char16_t* dst = out.GetBuffer();
  for (int32_t i = 0; i < length; ++i) {
    dst[i] = DecodeSingleByte(static_cast<uint8_t>(pointer[i]), charsetId);
  }
  out.SetLength(length);
  return out;
}

WideString DecodeCharset(const SharedString& text, int32_t charsetId) {
  return TextSlice(text).DecodeCharset(charsetId);
}

SharedString WideSlice::EncodeCharset(int32_t charsetId) const {
  if (length <= 0) {
    return SharedString();
  }
  switch (charsetId) {
  case kCharsetIso8859_1:
  case kCharsetOtherCodePage:
    return ToLatin1();
  case kCharsetBig5:
    return WideToBig5(*this);
  case kCharsetGb2312:
    return WideToGb2312(*this);
  case kCharsetIso2022Jp:
    return WideToIso2022Jp(*this);
  case kCharsetIso2022Kr:
    return WideToIso2022Kr(*this);
  case kCharsetEucKr:
  case kCharsetKsc5601:
    return WideToEucKr(*this);
  case kCharsetGbk:
    return WideToGbk(*this);
  case kCharsetUtf8:
    return WideToUtf8(*this);
  case kCharsetUtf7:
    return WideToUtf7(*this);
  default:
    break;
  }
  SharedString out;
  out.Reserve(length);
  char* dst = out.GetBuffer();
  for (int32_t i = 0; i < length; ++i) {
    dst[i] = EncodeSingleByte(pointer[i], charsetId);
  }
  out.SetLength(length);
  return out;
}

SharedString EncodeCharset(const WideString& text, int32_t charsetId) {
  return WideSlice(text).EncodeCharset(charsetId);
}

// --- ANSI and OEM code pages ---

char16_t AnsiByteToWide(uint8_t byte) {
  if (byte < 0x80) {
    return byte;
  }
  const char16_t ch = kSingleByteTables[kWindows1252Table][byte - 0x80];
  return ch == kUndecodable ? static_cast<char16_t>(byte) : ch;
}

bool WideCharToAnsiByte(char16_t ch, uint8_t& byteOut) {
  // Windows-1252 agrees with Latin-1 below 0x80 and from 0xA0 to 0xFF.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
    byteOut = static_cast<uint8_t>(ch);
    return true;
  }
  if (ch == 0x81 || ch == 0x8D || ch == 0x8F || ch == 0x90 || ch == 0x9D) {
    byteOut = static_cast<uint8_t>(ch);
    return true;
  }
  return Reverse().singleByte[kWindows1252Table].Find(ch, byteOut);
}

char16_t OemByteToWide(uint8_t byte) {
  return byte < 0x80 ? static_cast<char16_t>(byte) : kCp850High[byte - 0x80];
}

bool WideCharToOemByte(char16_t ch, uint8_t& byteOut) {
  if (ch < 0x80) {
    byteOut = static_cast<uint8_t>(ch);
    return true;
  }
  return Reverse().cp850.Find(ch, byteOut);
}

// --- ANSI texts ---

WideString TextSlice::AnsiToWide() const {
  WideString out;
  if (length <= 0 || pointer == nullptr) {
    return out;
  }
  const void* zero = std::memchr(pointer, 0, static_cast<size_t>(length));
  const int32_t n = zero ? static_cast<int32_t>(static_cast<const char*>(zero) - pointer) : length;
  if (n == 0) {
    return out;
  }
  out.Reserve(n);
  char16_t* dst = out.GetBuffer();
  const auto* src = reinterpret_cast<const uint8_t*>(pointer);
  int32_t i = 0;
  // Eight bytes at a time: a group of plain ASCII bytes (the zero bytes are cut off above) is
  // widened without the table look-up, on a little-endian machine by spreading its bytes to
  // 16-bit lanes inside two 64-bit words.
  for (; n - i >= 8; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, src + i, 8);
    if (!AllPlainAscii(word)) {
      for (int k = 0; k < 8; ++k) {
        dst[i + k] = AnsiByteToWide(src[i + k]);
      }
    } else if constexpr (std::endian::native == std::endian::little) {
      const uint64_t low = SpreadToWideLanes(word & 0xFFFFFFFFULL);
      const uint64_t high = SpreadToWideLanes(word >> 32);
      std::memcpy(dst + i, &low, 8);
      std::memcpy(dst + i + 4, &high, 8);
    } else {
      for (int k = 0; k < 8; ++k) {
        dst[i + k] = src[i + k];
      }
    }
  }
  for (; i < n; ++i) {
    dst[i] = AnsiByteToWide(src[i]);
  }
  out.SetLength(n);
  return out;
}

WideString AnsiToWide(const SharedString& text) {
  return TextSlice(text).AnsiToWide();
}

WideString AnsiCStringToWide(const char* text) {
  return TextSlice::FromCString(text).AnsiToWide();
}

SharedString WideSlice::ToAnsi() const {
  SharedString out;
  if (length <= 0 || pointer == nullptr) {
    return out;
  }
  int32_t n = 0;
  while (n < length && pointer[n] != 0) {
    ++n;
  }
  if (n == 0) {
    return out;
  }
  out.Reserve(n);
  char* dst = out.GetBuffer();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t byte = '?';
    if (!WideCharToAnsiByte(pointer[i], byte)) {
      byte = '?';
    }
    dst[i] = static_cast<char>(byte);
  }
  out.SetLength(n);
  return out;
}

SharedString WideToAnsi(const WideString& text) {
  return WideSlice(text).ToAnsi();
}

// --- Latin-1 and single bytes ---

WideString TextSlice::Latin1ToWide() const {
  WideString out;
  if (length <= 0) {
    return out;
  }
  out.Reserve(length);
  char16_t* dst = out.GetBuffer();
  const auto* src = reinterpret_cast<const uint8_t*>(pointer);
  for (int32_t i = 0; i < length; ++i) {
    dst[i] = src[i];
  }
  out.SetLength(length);
  return out;
}

SharedString WideSlice::ToLatin1() const {
  SharedString out;
  if (length <= 0) {
    return out;
  }
  out.Reserve(length);
  char* dst = out.GetBuffer();
  for (int32_t i = 0; i < length; ++i) {
    dst[i] = pointer[i] < 0x100 ? static_cast<char>(pointer[i]) : '?';
  }
  out.SetLength(length);
  return out;
}

char16_t DecodeSingleByte(uint8_t byte, int32_t charsetId) {
  if (byte < 0x80 || charsetId == kCharsetIso8859_1 || charsetId == kCharsetOtherCodePage) {
    return byte;
  }
  if (charsetId >= kCharsetIso8859_2 && charsetId <= kCharsetKoi8U) {
    return kSingleByteTables[charsetId - kCharsetIso8859_2][byte - 0x80];
  }
  return u'?';
}

char EncodeSingleByte(char16_t ch, int32_t charsetId) {
  if (ch < 0x80) {
    return static_cast<char>(ch);
  }
  if (charsetId == kCharsetIso8859_1 || charsetId == kCharsetOtherCodePage) {
    return ch < 0x100 ? static_cast<char>(ch) : '?';
  }
  if (charsetId >= kCharsetIso8859_2 && charsetId <= kCharsetKoi8U) {
    uint8_t byte = 0;
    if (Reverse().singleByte[charsetId - kCharsetIso8859_2].Find(ch, byte)) {
      return static_cast<char>(byte);
    }
  }
  return '?';
}

// --- UTF-8 ---

char16_t TextSlice::ReadUtf8Char() {
  if (length <= 0) {
    return kUndecodable;
  }
  const auto lead = static_cast<uint8_t>(pointer[0]);
  ++pointer;
  --length;
  if (lead < 0x80) {
    return lead == 0 ? kUndecodable : static_cast<char16_t>(lead);
  }
  const int sequenceLength = kUtf8LeadLength[lead >> 2];
  if (sequenceLength == 0) {
    return kUndecodable; // a continuation byte in lead position
  }
  uint32_t value = lead & kUtf8LeadMask[sequenceLength];
  for (int i = 1; i < sequenceLength; ++i) {
    if (length <= 0) {
      return kUndecodable; // the input ends inside the sequence
    }
    const auto next = static_cast<uint8_t>(pointer[0]);
    if ((next & 0xC0) != 0x80) {
      return kUndecodable; // left for the next character
    }
    value = (value << 6) | (next & 0x3F);
    ++pointer;
    --length;
  }
  if ((sequenceLength == 2 && value < 0x80) || (sequenceLength == 3 && value < 0x800)) {
    return kUndecodable; // overlong
  }
  if (sequenceLength > 3 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFF) {
    return kUndecodable;
  }
  return static_cast<char16_t>(value);
}

namespace {

// A well-formed four-byte sequence for U+10000..U+10FFFF at the start of the slice (RFC 3629):
// consumes it and gives its code point; anything else gives 0 and consumes nothing.
uint32_t ReadFourByteSequence(TextSlice& rest) {
  if (rest.length < 4) {
    return 0;
  }
  const auto* src = reinterpret_cast<const uint8_t*>(rest.pointer);
  if (src[0] < 0xF0 || src[0] > 0xF4 || (src[1] & 0xC0) != 0x80 || (src[2] & 0xC0) != 0x80 ||
      (src[3] & 0xC0) != 0x80) {
    return 0;
  }
  const uint32_t value =
      (src[0] & 0x07U) << 18 | (src[1] & 0x3FU) << 12 | (src[2] & 0x3FU) << 6 | (src[3] & 0x3FU);
  if (value < 0x10000 || value > 0x10FFFF) {
    return 0; // overlong or beyond Unicode
  }
  rest.pointer += 4;
  rest.length -= 4;
  return value;
}

} // namespace

WideString Utf8ToWide(const TextSlice& text) {
  WideString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length); // never more characters than bytes
  char16_t* dst = out.GetBuffer();
  int32_t n = 0;
  TextSlice rest = text;
  while (rest.length > 0) {
    const auto* src = reinterpret_cast<const uint8_t*>(rest.pointer);
    int32_t i = 0;
    // Plain ASCII (no zero byte) eight bytes at a time, then byte by byte.
    while (rest.length - i >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, src + i, 8);
      if (!AllPlainAscii(word)) {
        break;
      }
      for (int k = 0; k < 8; ++k) {
        dst[n + k] = src[i + k];
      }
      n += 8;
      i += 8;
    }
    // Byte by byte: ASCII, and well-formed two- and three-byte sequences inline.
    int asciiRun = 0;
    for (;;) {
      const int32_t left = rest.length - i;
      if (left <= 0) {
        break;
      }
      const uint8_t lead = src[i];
      if (lead != 0 && lead < 0x80) {
        dst[n++] = lead;
        i += 1;
      } else if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && (src[i + 1] & 0xC0) == 0x80) {
        dst[n++] = static_cast<char16_t>((lead & 0x1F) << 6 | (src[i + 1] & 0x3F));
        i += 2;
      } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && (src[i + 1] & 0xC0) == 0x80 &&
                 (src[i + 2] & 0xC0) == 0x80) {
        const auto value = static_cast<char16_t>((lead & 0x0F) << 12 | (src[i + 1] & 0x3F) << 6 |
                                                 (src[i + 2] & 0x3F));
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFF) {
          break; // overlong, surrogate or U+FFFF: the general reader decides
        }
        dst[n++] = value;
        i += 3;
      } else {
        break;
      }
      asciiRun = lead < 0x80 ? asciiRun + 1 : 0;
      if (asciiRun >= 16 && rest.length - i >= 8) {
        break; // a long ASCII stretch: back to the eight-byte loop
      }
    }
    rest.pointer += i;
    rest.length -= i;
    if (rest.length <= 0) {
      break;
    }
    const uint32_t supplementary = ReadFourByteSequence(rest);
    if (supplementary != 0) {
      dst[n++] = static_cast<char16_t>(0xD800 + ((supplementary - 0x10000) >> 10));
      dst[n++] = static_cast<char16_t>(0xDC00 + ((supplementary - 0x10000) & 0x3FF));
    } else {
      dst[n++] = rest.ReadUtf8Char();
    }
  }
  out.SetLength(n);
  return out;
}

SharedString WideToUtf8(const WideSlice& text) {
  SharedString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length * 3);
  auto* dst = reinterpret_cast<uint8_t*>(out.GetBuffer());
  int32_t n = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    const char16_t ch = text.pointer[i];
    if (ch < 0x80) {
      dst[n++] = static_cast<uint8_t>(ch);
    } else if (ch < 0x800) {
      dst[n++] = static_cast<uint8_t>(0xC0 | (ch >> 6));
      dst[n++] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
    } else if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.length &&
               text.pointer[i + 1] >= 0xDC00 && text.pointer[i + 1] <= 0xDFFF) {
      // A surrogate pair is one four-byte sequence (RFC 3629), never two three-byte halves.
      const uint32_t value = 0x10000 + ((ch - 0xD800U) << 10) + (text.pointer[i + 1] - 0xDC00U);
      ++i;
      dst[n++] = static_cast<uint8_t>(0xF0 | (value >> 18));
      dst[n++] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
      dst[n++] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
      dst[n++] = static_cast<uint8_t>(0x80 | (value & 0x3F));
    } else {
      // A lone surrogate has no UTF-8 form: U+FFFD (EF BF BD) stands in for it.
      const char16_t c = ch >= 0xD800 && ch <= 0xDFFF ? char16_t{0xFFFD} : ch;
      dst[n++] = static_cast<uint8_t>(0xE0 | (c >> 12));
      dst[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      dst[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  out.SetLength(n);
  return out;
}

// --- UTF-7 ---

WideString Utf7ToWide(const TextSlice& text) {
  WideString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length);
  const auto* src = reinterpret_cast<const uint8_t*>(text.pointer);
  enum class State { kDirect, kAfterPlus, kRun };
  State state = State::kDirect;
  int32_t runStart = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    const uint8_t byte = src[i];
    if (state == State::kAfterPlus) {
      if (byte == '-') {
        out.AppendChar(u'+');
        state = State::kDirect;
        continue;
      }
      if (IsBase64Char(byte)) {
        runStart = i;
        state = State::kRun;
        continue;
      }
      // RFC 2152: a byte that cannot begin a Base64 run ends the shift at once; the stray '+'
      // is dropped and the byte is read as direct text.
      state = State::kDirect;
    }
    if (state == State::kRun) {
      if (IsBase64Char(byte)) {
        continue;
      }
      AppendUtf7Run(TextSlice(text.pointer + runStart, i - runStart), out);
      state = State::kDirect;
      if (byte == '-') {
        continue;
      }
    }
    if (byte == '+') {
      state = State::kAfterPlus;
    } else {
      out.AppendChar(static_cast<char16_t>(byte));
    }
  }
  if (state == State::kRun) {
    AppendUtf7Run(TextSlice(text.pointer + runStart, text.length - runStart), out);
  }
  return out;
}

SharedString WideToUtf7(const WideSlice& text) {
  SharedString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length);
  int32_t runStart = -1;
  for (int32_t i = 0; i < text.length; ++i) {
    const char16_t ch = text.pointer[i];
    const bool direct = IsUtf7Direct(ch);
    if (runStart >= 0) {
      if (!direct) {
        continue;
      }
      WriteUtf7Run(text.pointer + runStart, i - runStart, out);
      runStart = -1;
    }
    if (direct) {
      out.AppendChar(static_cast<char>(ch));
    } else if (ch == u'+') {
      out.Append("+-", 2);
    } else {
      runStart = i;
    }
  }
  if (runStart >= 0) {
    WriteUtf7Run(text.pointer + runStart, text.length - runStart, out);
  }
  return out;
}

} // namespace brask
