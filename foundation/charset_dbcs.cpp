// Big5, gb2312, gbk, EUC-KR, iso-2022-jp and iso-2022-kr. See charset_dbcs.h.
#include "foundation/charset_dbcs.h"

#include "foundation/charset.h"
#include "foundation/charset_private.h"

#include <memory>

namespace brask {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kShiftOut = 0x0E;
constexpr char kShiftIn = 0x0F;

// Direct indexes over one pair table: the character of every code and the first code of every
// character (0 for none; no table uses code 0). Built once on first use.
class PairIndex {
public:
  explicit PairIndex(const CodePair* pairs)
      : decode_(new char16_t[65536]), encode_(new uint16_t[65536]()) {
    for (int code = 0; code < 65536; ++code) {
      decode_[code] = kUndecodable;
    }
    for (const CodePair* pair = pairs; pair->code != 0; ++pair) {
      decode_[pair->code] = pair->character;
      if (encode_[pair->character] == 0) {
        encode_[pair->character] = pair->code; // the first pair in table order wins
      }
      ++size_;
    }
  }

  char16_t Decode(uint16_t code) const { return decode_[code]; }

  uint16_t Encode(char16_t ch) const { return encode_[ch]; }

  int32_t Size() const { return size_; }

private:
  std::unique_ptr<char16_t[]> decode_;
  std::unique_ptr<uint16_t[]> encode_;
  int32_t size_ = 0;
};

const PairIndex& Big5Index() {
  static const PairIndex index(kBig5Pairs);
  return index;
}

const PairIndex& GbkIndex() {
  static const PairIndex index(kGbkPairs);
  return index;
}

const PairIndex& KsxIndex() {
  static const PairIndex index(kKsx1001Pairs);
  return index;
}

const PairIndex& JisIndex() {
  static const PairIndex index(kJisx0208Pairs);
  return index;
}

const PairIndex& IndexOf(DoubleByteTable table) {
  switch (table) {
  case DoubleByteTable::kBig5:
    return Big5Index();
  case DoubleByteTable::kGbk:
    return GbkIndex();
  case DoubleByteTable::kKsx1001:
    return KsxIndex();
  case DoubleByteTable::kJisx0208:
    break;
  }
  return JisIndex();
}

// Takes the first byte of a slice that is not empty.
uint8_t TakeByte(TextSlice& slice) {
  const auto byte = static_cast<uint8_t>(slice.pointer[0]);
  ++slice.pointer;
  --slice.length;
  return byte;
}

// Reads one character of a code whose lead bytes are the bytes from 0x80 up and whose every
// character has two bytes: the lead byte alone when it is ASCII or the last byte, otherwise what
// decode gives for the code (lead * 256 + trail). An empty slice gives kUndecodable.
template <typename Decode>
char16_t ReadLeadAndTrail(TextSlice& slice, Decode decode) {
  if (slice.length <= 0) {
    return kUndecodable;
  }
  const uint8_t first = TakeByte(slice);
  if (slice.length <= 0 || first < 0x80) {
    return first;
  }
  const uint8_t second = TakeByte(slice);
  return decode(static_cast<uint16_t>(first << 8 | second));
}

// The character of a seven-bit double-byte code whose first byte was taken: the next byte
// completes the code; none left gives kUndecodable.
char16_t TakeTrailAndDecode(TextSlice& rest, uint8_t lead, const PairIndex& index) {
  if (rest.length <= 0) {
    return kUndecodable;
  }
  const uint8_t trail = TakeByte(rest);
  return index.Decode(static_cast<uint16_t>(lead << 8 | trail));
}

// Appends the two bytes of a double-byte code; nothing for 0 (a character the table lacks is
// left out).
void AppendCodeBytes(uint16_t code, SharedString& textOut) {
  if (code != 0) {
    textOut.AppendChar(static_cast<char>(code >> 8));
    textOut.AppendChar(static_cast<char>(code & 0xFF));
  }
}

// Runs a reader over the whole text; ASCII bytes are copied without calling it.
template <typename Reader>
WideString DecodeWith(const TextSlice& text, Reader read) {
  WideString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length); // never more characters than bytes
  char16_t* dst = out.GetBuffer();
  int32_t n = 0;
  TextSlice rest = text;
  while (rest.length > 0) {
    const auto byte = static_cast<uint8_t>(rest.pointer[0]);
    if (byte < 0x80) {
      dst[n++] = byte;
      ++rest.pointer;
      --rest.length;
    } else {
      dst[n++] = read(rest);
    }
  }
  out.SetLength(n);
  return out;
}

// Writes each character below 128 as one byte and every other one as the two bytes the lookup
// gives (0 = not encodable: "?").
template <typename Lookup>
SharedString EncodeWith(const WideSlice& text, Lookup lookup) {
  SharedString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length * 2);
  char* dst = out.GetBuffer();
  int32_t n = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    const char16_t ch = text.pointer[i];
    if (ch < 0x80) {
      dst[n++] = static_cast<char>(ch);
      continue;
    }
    const uint16_t code = lookup(ch);
    if (code == 0) {
      dst[n++] = '?';
    } else {
      dst[n++] = static_cast<char>(code >> 8);
      dst[n++] = static_cast<char>(code & 0xFF);
    }
  }
  out.SetLength(n);
  return out;
}

// EncodeWith over one pair table: each character becomes its first code in the table.
SharedString EncodeWithIndex(const WideSlice& text, const PairIndex& index) {
  return EncodeWith(text, [&index](char16_t ch) { return index.Encode(ch); });
}

// The character the gb2312 reader gives for a code: the GBK table first, then the Big5 table.
char16_t Gb2312Decode(uint16_t code) {
  const char16_t ch = GbkIndex().Decode(code);
  return ch != kUndecodable ? ch : Big5Index().Decode(code);
}

// A Big5 code that the GBK table also holds reads back as the GBK character (U+203E, U+223C and
// U+2641 would come back as others): a character is written only with a code that reads back as
// itself, else it cannot be encoded.
uint16_t Gb2312Code(char16_t ch) {
  uint16_t code = GbkIndex().Encode(ch);
  if (code == 0) {
    code = Big5Index().Encode(ch);
  }
  return code != 0 && Gb2312Decode(code) == ch ? code : 0;
}

uint16_t EucKrCode(char16_t ch) {
  const uint16_t code = KsxIndex().Encode(ch);
  return code != 0 ? static_cast<uint16_t>(code + 0x8080) : 0;
}

bool StartsWith(const TextSlice& slice, const char* bytes, int32_t n) {
  if (slice.length < n) {
    return false;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (slice.pointer[k] != bytes[k]) {
      return false;
    }
  }
  return true;
}

} // namespace

// --- Readers of one character ---

char16_t TextSlice::ReadBig5Char() {
  if (length <= 0) {
    return kUndecodable;
  }
  const uint8_t first = TakeByte(*this);
  if (length <= 0 || first < 0xA1 || first > 0xF9) { // below 0x80 included
    return first;
  }
  const uint8_t second = TakeByte(*this);
  if (!((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE))) {
    return kUndecodable;
  }
  return Big5Index().Decode(static_cast<uint16_t>(first << 8 | second));
}

char16_t TextSlice::ReadGbkChar() {
  return ReadLeadAndTrail(*this, [](uint16_t code) { return GbkIndex().Decode(code); });
}

char16_t TextSlice::ReadGb2312Char() {
  return ReadLeadAndTrail(*this, Gb2312Decode);
}

char16_t TextSlice::ReadEucKrChar() {
  return ReadLeadAndTrail(
      *this, [](uint16_t code) { return KsxIndex().Decode(static_cast<uint16_t>(code - 0x8080)); });
}

// --- Whole decoders ---

WideString Big5ToWide(const TextSlice& text) {
  return DecodeWith(text, [](TextSlice& rest) { return rest.ReadBig5Char(); });
}

WideString Gb2312ToWide(const TextSlice& text) {
  return DecodeWith(text, [](TextSlice& rest) { return rest.ReadGb2312Char(); });
}

WideString GbkToWide(const TextSlice& text) {
  const PairIndex& index = GbkIndex(); // looked up once, not for every character
  return DecodeWith(text, [&index](TextSlice& rest) {
    return ReadLeadAndTrail(rest, [&index](uint16_t code) { return index.Decode(code); });
  });
}

WideString EucKrToWide(const TextSlice& text) {
  return DecodeWith(text, [](TextSlice& rest) { return rest.ReadEucKrChar(); });
}

WideString Iso2022JpToWide(const TextSlice& text) {
  WideString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length);
  const PairIndex& jis = JisIndex();
  enum class Mode { kAscii, kRoman, kJis };
  Mode mode = Mode::kAscii;
  TextSlice rest = text;
  while (rest.length > 0) {
    if (rest.length >= 3 && rest.pointer[0] == kEsc) {
      const char a = rest.pointer[1];
      const char b = rest.pointer[2];
      bool recognised = true;
      if (a == '(' && b == 'B') {
        mode = Mode::kAscii;
      } else if (a == '(' && b == 'J') {
        mode = Mode::kRoman;
      } else if (a == '$' && (b == '@' || b == 'B')) {
        mode = Mode::kJis;
      } else {
        recognised = false;
      }
      if (recognised) {
        rest.pointer += 3;
        rest.length -= 3;
        continue;
      }
    }
    const uint8_t byte = TakeByte(rest);
    if (mode == Mode::kJis) {
      out.AppendChar(TakeTrailAndDecode(rest, byte, jis));
    } else if (mode == Mode::kRoman && byte == '\\') {
      out.AppendChar(u'\u00A5');
    } else if (mode == Mode::kRoman && byte == '~') {
      out.AppendChar(u'\u203E');
    } else {
      out.AppendChar(static_cast<char16_t>(byte));
    }
  }
  return out;
}

WideString Iso2022KrToWide(const TextSlice& text) {
  WideString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length);
  const PairIndex& ksx = KsxIndex();
  static const char kDesignator[4] = {kEsc, '$', ')', 'C'};
  bool shifted = false;
  TextSlice rest = text;
  while (rest.length > 0) {
    if (!shifted && StartsWith(rest, kDesignator, 4)) {
      rest.pointer += 4;
      rest.length -= 4;
      continue;
    }
    const uint8_t byte = TakeByte(rest);
    if (byte == kShiftOut) {
      shifted = true;
    } else if (byte == kShiftIn) {
      shifted = false;
    } else if (byte == ' ' || !shifted) {
      out.AppendChar(static_cast<char16_t>(byte));
    } else {
      out.AppendChar(TakeTrailAndDecode(rest, byte, ksx));
    }
  }
  return out;
}

// --- Encoders ---

SharedString WideToBig5(const WideSlice& text) {
  return EncodeWithIndex(text, Big5Index());
}

SharedString WideToGbk(const WideSlice& text) {
  return EncodeWithIndex(text, GbkIndex());
}

SharedString WideToEucKr(const WideSlice& text) {
  return EncodeWith(text, EucKrCode);
}

void WriteGb2312Char(char16_t ch, SharedString& textOut) {
  if (ch < 0x80) {
    textOut.AppendChar(static_cast<char>(ch));
    return;
  }
  const uint16_t code = Gb2312Code(ch);
  if (code == 0) {
    textOut.AppendChar('?');
    return;
  }
  AppendCodeBytes(code, textOut);
}

SharedString WideToGb2312(const WideSlice& text) {
  return EncodeWith(text, Gb2312Code);
}

SharedString WideToIso2022Jp(const WideSlice& text) {
  SharedString out;
  if (text.length <= 0) {
    return out;
  }
  out.Reserve(text.length * 2);
  const PairIndex& jis = JisIndex();
  static const char kToAscii[3] = {kEsc, '(', 'B'};
  static const char kToRoman[3] = {kEsc, '(', 'J'};
  static const char kToJis[3] = {kEsc, '$', 'B'};
  bool jisMode = false;
  for (int32_t i = 0; i < text.length; ++i) {
    const char16_t ch = text.pointer[i];
    if (ch == u'\u00A5' || ch == u'\u203E') {
      out.Append(kToRoman, 3);
      out.AppendChar(ch == u'\u00A5' ? '\\' : '~');
      out.Append(kToAscii, 3);
      jisMode = false;
    } else if (ch < 0x80) {
      if (jisMode) {
        out.Append(kToAscii, 3);
        jisMode = false;
      }
      out.AppendChar(static_cast<char>(ch));
    } else {
      if (!jisMode) {
        out.Append(kToJis, 3);
        jisMode = true;
      }
      AppendCodeBytes(jis.Encode(ch), out);
    }
  }
  if (jisMode) {
    out.Append(kToAscii, 3);
  }
  return out;
}

SharedString WideToIso2022Kr(const WideSlice& text) {
  SharedString body;
  if (text.length <= 0) {
    return body;
  }
  body.Reserve(text.length * 2 + 4);
  const PairIndex& ksx = KsxIndex();
  bool shifted = false;
  bool anyShift = false;
  for (int32_t i = 0; i < text.length; ++i) {
    const char16_t ch = text.pointer[i];
    if (ch == u' ') {
      body.AppendChar(' ');
    } else if (ch < 0x80) {
      if (shifted) {
        body.AppendChar(kShiftIn);
        shifted = false;
      }
      body.AppendChar(static_cast<char>(ch));
    } else {
      if (!shifted) {
        body.AppendChar(kShiftOut);
        shifted = true;
        anyShift = true;
      }
      AppendCodeBytes(ksx.Encode(ch), body);
    }
  }
  if (shifted) {
    body.AppendChar(kShiftIn);
  }
  if (!anyShift) {
    return body;
  }
  SharedString out;
  out.Reserve(body.Length() + 4);
  out.Append("\x1B$)C", 4);
  out.AppendString(body);
  return out;
}

// --- Table inspection ---

int32_t DoubleByteTableSize(DoubleByteTable table) {
  return IndexOf(table).Size();
}

char16_t DoubleByteTableChar(DoubleByteTable table, uint16_t code) {
  return IndexOf(table).Decode(code);
}

uint16_t DoubleByteTableCode(DoubleByteTable table, char16_t ch) {
  return IndexOf(table).Encode(ch);
}

} // namespace brask
