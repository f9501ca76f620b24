// URL decoding.
#include "net/url_helpers.h"

#include "foundation/hex_text.h"

#include <cstdint>

namespace brask {

SharedString UrlDecode(const TextSlice& text) {
  SharedString out;
  out.Reserve(text.length);
  for (int32_t i = 0; i < text.length; ++i) {
    const char ch = text.pointer[i];
    if (ch == '+') {
      out.AppendChar(' ');
    } else if (ch == '%' && text.length - i > 2) {
      // A non-digit counts as 0x7F, as HexDigitValue gives it; the sum is cut to a byte.
      const uint32_t value =
          uint32_t{HexDigitValue(text.pointer[i + 1])} * 16U + HexDigitValue(text.pointer[i + 2]);
      out.AppendChar(static_cast<char>(value & 0xFFU));
      i += 2;
    } else {
      out.AppendChar(ch);
    }
  }
  return out;
}

} // namespace brask
