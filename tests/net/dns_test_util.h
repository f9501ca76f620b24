// Helpers of the DNS tests: messages written as hexadecimal text, and the reverse.
#pragma once

#include "foundation/shared_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {

// The bytes of a hexadecimal text; spaces and dashes between pairs are ignored.
inline std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char ch : hex) {
    if (std::isxdigit(static_cast<unsigned char>(ch)) != 0) {
      digits += ch;
    }
  }
  EXPECT_EQ(digits.size() % 2, 0u) << hex;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A zero-filled buffer of exactly the bytes (at least one byte), so that AddressSanitizer sees
// any read past the message.
inline ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
  ByteBuffer buffer;
  buffer.Allocate(std::max<int32_t>(1, static_cast<int32_t>(bytes.size())));
  if (!bytes.empty()) {
    buffer.WriteAt(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  }
  return buffer;
}

// Upper-case hexadecimal pairs separated by spaces.
inline std::string ToHex(const uint8_t* bytes, int32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) {
      text += ' ';
    }
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

} // namespace brask
