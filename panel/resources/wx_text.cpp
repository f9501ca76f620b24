// Conversions between the toolkit's Unicode strings and the store's Windows-1252 and UTF-16 texts.
#include "panel/resources/wx_text.h"

#include "foundation/charset.h"

namespace brask {
namespace {

// Converts text one character at a time between wxString and the two stored forms. The narrow
// direction goes through the code page helpers, while the wide direction does its own surrogate
// arithmetic, and WideFromWx undoes what WxFromWide does for well-formed pairs. The functions
// share no state and build their result in a local string.
constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint32_t kFirstSupplementary = 0x10000;

bool IsHighSurrogate(char16_t ch) {
  return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char16_t ch) {
  return ch >= 0xDC00 && ch <= 0xDFFF;
}

} // namespace

wxString WxFromAnsi(const SharedString& text) {
  wxString out;
  out.reserve(static_cast<size_t>(text.Length()));
  for (int32_t i = 0; i < text.Length(); ++i) {
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed.
    // Byte 0x80 must be looked up as 128, not as -128.
    out += wxUniChar(static_cast<uint32_t>(AnsiByteToWide(static_cast<uint8_t>(text.At(i)))));
  }
  return out;
}

wxString WxFromAnsi(const char* text) {
  return text == nullptr ? wxString() : WxFromAnsi(SharedString(text));
}

wxString WxFromWide(const WideString& text) {
  wxString out;
  out.reserve(static_cast<size_t>(text.Length()));
  const int32_t n = text.Length();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = text.At(i);
    uint32_t code = ch;
    if (IsHighSurrogate(ch) && i + 1 < n && IsLowSurrogate(text.At(i + 1))) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = kFirstSupplementary + ((uint32_t{ch} - 0xD800) << 10) + (text.At(i + 1) - 0xDC00u);
      ++i;
    } else if (IsHighSurrogate(ch) || IsLowSurrogate(ch)) {
      code = kReplacementChar;
    }
    out += wxUniChar(code);
  }
  return out;
}

bool AnsiFromWx(const wxString& text, SharedString& textOut, int32_t* badIndexOut) {
  SharedString out;
  out.Reserve(static_cast<int32_t>(text.length()));
  int32_t index = 0;
  for (const wxUniChar ch : text) {
    const uint32_t code = ch.GetValue();
    uint8_t byte = 0;
    // The range test must come before the cast to 16 bits, otherwise U+10041 would be cut to
    // 0x0041 and pass as "A".
    if (code > 0xFFFF || !WideCharToAnsiByte(static_cast<char16_t>(code), byte)) {
      if (badIndexOut != nullptr) {
        *badIndexOut = index;
      }
      return false;
    }
    out.AppendChar(static_cast<char>(byte));
    ++index;
  }
  // Assigned only after the last character has converted, so a refused text leaves the caller's
  // old value alone.
  textOut = out;
  return true;
}

SharedString AnsiFromWxOrQuestionMarks(const wxString& text) {
  SharedString out;
  out.Reserve(static_cast<int32_t>(text.length()));
  for (const wxUniChar ch : text) {
    const uint32_t code = ch.GetValue();
    uint8_t byte = '?';
    if (code > 0xFFFF || !WideCharToAnsiByte(static_cast<char16_t>(code), byte)) {
      byte = '?';
    }
    out.AppendChar(static_cast<char>(byte));
  }
  return out;
}

WideString WideFromWx(const wxString& text) {
  WideString out;
  for (const wxUniChar ch : text) {
    const uint32_t code = ch.GetValue();
    if (code >= kFirstSupplementary) {
      // The reverse of WxFromWide: 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower bits
      // 0x200 give D83D DE00.
      const uint32_t v = code - kFirstSupplementary;
      out.AppendChar(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.AppendChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.AppendChar(static_cast<char16_t>(code));
    }
  }
  return out;
}

} // namespace brask
