// Hexadecimal digits and digest texts. See hex_text.h.
#include "foundation/hex_text.h"

namespace brask {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

} // namespace

SharedString ByteToHex(uint8_t byte) {
  // The shift picks the high half and the mask the low one: 0x3C gives digits 3 and 12, "3C".
  const char pair[2] = {kUpperDigits[byte >> 4], kUpperDigits[byte & 0x0F]};
  return SharedString::FromBytes(pair, 2);
}

void AppendUpperHex(SharedString& text, const uint8_t* bytes, int32_t n) {
  if (n <= 0) {
    return;
  }
  // Room for all digits at once, so that the loop need not grow the text step by step.
  text.Reserve(text.Length() + 2 * n);
  for (int32_t i = 0; i < n; ++i) {
    text.AppendChar(kUpperDigits[bytes[i] >> 4]);
    text.AppendChar(kUpperDigits[bytes[i] & 0x0F]);
  }
}

SharedString DigestBytesToHex(const uint8_t* digest) {
  // No terminating zero is stored; the length is passed along instead.
  char text[kDigestSize * 2];
  for (size_t i = 0; i < static_cast<size_t>(kDigestSize); ++i) {
    text[2 * i] = kLowerDigits[digest[i] >> 4];
    text[2 * i + 1] = kLowerDigits[digest[i] & 0x0F];
  }
  return SharedString::FromBytes(text, kDigestSize * 2);
}

SharedString DigestBufferToHex(const ByteBuffer& buffer) {
  // DigestBytesToHex reads kDigestSize bytes without a check, so a shorter buffer must stop here.
  if (buffer.Size() < kDigestSize) {
    return SharedString();
  }
  return DigestBytesToHex(buffer.Data());
}

} // namespace brask
