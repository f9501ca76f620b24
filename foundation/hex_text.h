// Hexadecimal text of bytes and digests: the digit values, upper-case pairs for stored
// passwords and lower-case digest texts. All functions are thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <array>
#include <cstdint>

namespace brask {

// A digest's size in bytes; its text form is twice as many lower-case digits.
constexpr int32_t kDigestSize = 16;

// The value of a hexadecimal digit ('0'..'9', 'A'..'F', 'a'..'f' give 0..15); 127 for every
// other byte.
inline uint8_t HexDigitValue(char ch) {
  // Inline: the quoted-printable decoders look up two digits for every "=XX".
  static constexpr std::array<uint8_t, 256> kValues = [] {
    std::array<uint8_t, 256> values{};
    for (auto& value : values) {
      value = 127;
    }
    for (int i = 0; i < 10; ++i) {
      values['0' + i] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
      values['A' + i] = static_cast<uint8_t>(10 + i);
      values['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
  }();
  return kValues[static_cast<uint8_t>(ch)];
}

// The two upper-case hexadecimal digits of a byte, high half first ("0A" for 10).
SharedString ByteToHex(uint8_t byte);
// Appends two upper-case hexadecimal digits per byte (as ByteToHex gives them) for the n
// bytes at bytes to text.
void AppendUpperHex(SharedString& text, const uint8_t* bytes, int32_t n);
// The 32 lower-case hexadecimal digits of the 16 bytes at digest, first byte first.
SharedString DigestBytesToHex(const uint8_t* digest);
// The same for the first 16 bytes of a buffer; the empty string when it holds fewer.
SharedString DigestBufferToHex(const ByteBuffer& buffer);

} // namespace brask
