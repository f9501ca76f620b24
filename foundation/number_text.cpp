// Number texts and in-place conversions of SharedString and WideString: reading and writing
// numbers, widths, case, the OEM code page and control characters. A conversion that finds
// nothing to change leaves a shared string shared.
#include "foundation/number_text.h"

#include "foundation/charset.h"
#include "foundation/hex_text.h"
#include "foundation/text_slice.h"
#include "foundation/wide_case.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace brask {
namespace {

constexpr int32_t kDoubleTextLimit = 64;
constexpr const char* kDefaultDoubleFormat = "%0.2f";

// Reads an optional sign and decimal digits after leading white space; the accumulation wraps
// in the unsigned type (as the callers expect of overlong numbers).
template <typename Unsigned>
Unsigned ReadDecimal(const char* p, int32_t n) {
  int32_t i = 0;
  while (i < n && IsWhiteSpaceChar(p[i])) {
    ++i;
  }
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) {
    negative = p[i] == '-';
    ++i;
  }
  Unsigned value = 0;
  for (; i < n && IsDigitChar(p[i]); ++i) {
    value = static_cast<Unsigned>(value * 10U + static_cast<Unsigned>(p[i] - '0'));
  }
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

// Appends the digits of value in base (2..36, else 10), most significant first.
void AppendDigits(SharedString& text, uint64_t value, int base) {
  if (base < 2 || base > 36) {
    base = 10;
  }
  char digits[64];
  int32_t n = 0;
  do {
    digits[n++] = kBase36Digits[value % static_cast<uint64_t>(base)];
    value /= static_cast<uint64_t>(base);
  } while (value != 0);
  while (n > 0) {
    text.AppendChar(digits[--n]);
  }
}

// Moves p past a run of digits. Returns false when their number passes kDoubleTextLimit: no
// more characters are kept, and a width or precision of billions would cost gigabytes of memory
// or seconds of work in snprintf.
bool SkipBoundedDigits(const char*& p) {
  int32_t value = 0;
  for (; IsDigitChar(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kDoubleTextLimit) {
      return false;
    }
  }
  return true;
}

// True when format is exactly one floating-point conversion ('%', flags, width, precision, one
// of f F e E g G a A) with any other text around it ("%%" counts as text). Anything else (a
// '*' width, a length modifier, %s, %n, a second conversion) would read arguments that are not
// there; a width or precision above kDoubleTextLimit is refused too.
bool IsSingleDoubleFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      continue;
    }
    ++p;
    if (*p == '%') {
      continue;
    }
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
      ++p;
    }
    if (!SkipBoundedDigits(p)) {
      return false;
    }
    if (*p == '.') {
      ++p;
      if (!SkipBoundedDigits(p)) {
        return false;
      }
    }
    if (*p == 0 || std::strchr("fFeEgGaA", *p) == nullptr) {
      return false;
    }
    ++conversions;
  }
  return conversions == 1;
}

// The code-page conversions run only when a byte could change: one of 0x80 or above, or a
// zero byte within the length (the conversion then ends there).
bool NeedsCodePageConversion(const SharedString& text) {
  const char* p = text.Data();
  for (int32_t i = 0; i < text.Length(); ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte >= 0x80 || byte == 0) {
      return true;
    }
  }
  return false;
}

uint8_t AnsiByteToOem(uint8_t byte) {
  uint8_t out = '?';
  return WideCharToOemByte(AnsiByteToWide(byte), out) ? out : static_cast<uint8_t>('?');
}

uint8_t OemByteToAnsi(uint8_t byte) {
  uint8_t out = '?';
  return WideCharToAnsiByte(OemByteToWide(byte), out) ? out : static_cast<uint8_t>('?');
}

// Converts the bytes of a private buffer up to the first zero byte.
void ConvertBytes(char* p, int32_t n, uint8_t (*convert)(uint8_t)) {
  for (int32_t i = 0; i < n && p[i] != 0; ++i) {
    p[i] = static_cast<char>(convert(static_cast<uint8_t>(p[i])));
  }
}

// Maps every character of a string through map; the string is made private only at the first
// character that changes.
template <typename Str, typename Char, typename Map>
void MapChars(Str& text, Map map) {
  const Char* p = text.Data();
  const int32_t n = text.Length();
  int32_t i = 0;
  while (i < n && map(p[i]) == p[i]) {
    ++i;
  }
  if (i == n) {
    return;
  }
  Char* w = text.GetBuffer();
  for (; i < n; ++i) {
    w[i] = map(w[i]);
  }
}

} // namespace

void SharedString::ToInt(int32_t& valueOut) const {
  valueOut = static_cast<int32_t>(ReadDecimal<uint32_t>(Data(), Length()));
}

void SharedString::ToInt64(int64_t& valueOut) const {
  valueOut = static_cast<int64_t>(ReadDecimal<uint64_t>(Data(), Length()));
}

uint32_t TextSlice::ParseHex() {
  uint32_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    value = value * 16U + HexDigitValue(pointer[i]);
  }
  Advance(length);
  return value;
}

void SharedString::AppendInt(int32_t value, int base) {
  if (value < 0 && base == 10) {
    AppendChar('-');
    // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
    AppendDigits(*this, uint32_t{0} - static_cast<uint32_t>(value), 10);
    return;
  }
  AppendDigits(*this, static_cast<uint32_t>(value), base);
}

void SharedString::AppendUnsigned(uint32_t value, int base) {
  AppendDigits(*this, value, base);
}

void SharedString::AppendUInt64(uint64_t value, int base) {
  AppendDigits(*this, value, base);
}

void SharedString::AssignUnsigned(uint32_t value) {
  Clear();
  AppendUnsigned(value, 10);
}

SharedString SharedString::FromInt(int32_t value) {
  SharedString text;
  text.AppendInt(value, 10);
  return text;
}

SharedString SharedString::FromUnsigned(uint32_t value) {
  SharedString text;
  text.AppendUnsigned(value, 10);
  return text;
}

void SharedString::AppendDouble(double value, const char* format) {
  const char* use = kDefaultDoubleFormat;
  if (format != nullptr && *format != 0 && std::strcmp(format, kDefaultDoubleFormat) != 0 &&
      IsSingleDoubleFormat(format)) {
    use = format;
  }
  char buffer[kDoubleTextLimit + 1] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format was checked above to hold exactly one floating-point conversion.
  const int written = std::snprintf(buffer, sizeof buffer, use, value);
#pragma GCC diagnostic pop
  if (written > 0) {
    AppendCString(buffer);
  }
}

SharedString SharedString::FromDouble(double value) {
  SharedString text;
  text.AppendDouble(value, nullptr);
  return text;
}

void SharedString::FitRight(int32_t width, char pad) {
  const int32_t n = Length();
  if (width <= 0) {
    Clear();
    return;
  }
  if (n > width) {
    Keep(n - width, width);
  } else if (n < width) {
    SharedString padded = FromRepeatedChar(pad, width - n);
    padded.AppendString(*this);
    *this = std::move(padded);
  }
}

void SharedString::LeftJustify(int32_t width) {
  const int32_t n = Length();
  if (n > width) {
    KeepLeft(width);
  } else if (n < width) {
    AppendRepeated(' ', width - n);
  }
}

void SharedString::MakeUpper() {
  MapChars<SharedString, char>(
      *this, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
}

void SharedString::MakeLower() {
  MapChars<SharedString, char>(
      *this, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
}

void SharedString::AnsiToOem() {
  if (NeedsCodePageConversion(*this)) {
    ConvertBytes(GetBuffer(), Length(), AnsiByteToOem);
  }
}

void SharedString::OemToAnsi() {
  if (NeedsCodePageConversion(*this)) {
    ConvertBytes(GetBuffer(), Length(), OemByteToAnsi);
  }
}

void SharedString::ReplaceControlChars(char ch) {
  MapChars<SharedString, char>(*this, [ch](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 || byte == 127) ? ch : c;
  });
}

void WideString::MakeUpper() {
  MapChars<WideString, char16_t>(*this, WideCharUpper);
}

void WideString::MakeLower() {
  MapChars<WideString, char16_t>(*this, WideCharLower);
}

void WideString::ReplaceControlChars(char16_t ch) {
  MapChars<WideString, char16_t>(*this, [ch](char16_t c) { return (c < 32 || c == 127) ? ch : c; });
}

SharedString FormatIntZeroPadded(int32_t value, int32_t width) {
  SharedString text = SharedString::FromInt(value);
  text.ZeroPadLeft(width);
  return text;
}

SharedString FormatUnsignedZeroPadded(uint32_t value, int32_t width) {
  SharedString text = SharedString::FromUnsigned(value);
  text.ZeroPadLeft(width);
  return text;
}

SharedString FormatYesNo(bool flag) {
  return SharedString(flag ? "Y" : "N");
}

SharedString AnsiToOemCopy(const SharedString& text) {
  if (!NeedsCodePageConversion(text)) {
    return text;
  }
  // Through a zero-filled work block of length + 1 bytes, so the copy ends at the first zero.
  ByteBuffer block = ByteBuffer::FromString(text);
  ConvertBytes(reinterpret_cast<char*>(block.Data()), block.Size(), AnsiByteToOem);
  return SharedString::FromBufferText(block);
}

} // namespace brask
