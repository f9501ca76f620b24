// Hexadecimal text of bytes and digests: the digit values, upper-case pairs for stored
// passwords and lower-case digest texts. All functions are thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// A digest's size in bytes; its text form is twice as many lower-case digits.
constexpr int32_t kDigestSize = 16;

// The value of a hexadecimal digit ('0'..'9', 'A'..'F', 'a'..'f' give 0..15); 127 for every
// other byte.
uint8_t HexDigitValue(char ch);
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
