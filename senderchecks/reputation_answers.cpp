// The meaning of white-list and country answers, and the reputation cache keys.
#include "senderchecks/reputation_answers.h"

namespace brask {

namespace {

// Number of bits in a mask, and so the first octet value that has no bit of its own.
constexpr uint32_t kOctetBits = 32;
constexpr uint32_t kLoopbackNetwork = 0x7F000000u;
constexpr uint32_t kLoopbackMask = 0xFF000000u;

uint32_t Octet3(const IpAddress& address) {
  return (address.ipv4 >> 8) & 0xFFu;
}

uint32_t Octet4(const IpAddress& address) {
  return address.ipv4 & 0xFFu;
}

bool IsLowerLetter(uint32_t octet) {
  return octet >= 'a' && octet <= 'z';
}

} // namespace

SharedString WhiteListAddressKey(const IpAddress& address) {
  // The suffix keeps this key apart from the bare address text, so storing and looking up must
  // both build it here.
  return address.ToText() + "EI";
}

bool WhiteListAnswerPasses(int32_t categoryMask, int32_t trustMask, const IpAddress& answer) {
  const uint32_t category = Octet3(answer);
  const uint32_t trust = Octet4(answer);
  // Must come before the shifts below: shifting a 32-bit value by 32 or more is undefined.
  if (category >= kOctetBits || trust >= kOctetBits) {
    return true;
  }
  return (static_cast<uint32_t>(categoryMask) & (1u << category)) != 0 &&
         (static_cast<uint32_t>(trustMask) & (1u << trust)) != 0;
}

bool CountryCodeFromAnswer(const IpAddress& answer, SharedString& codeOut) {
  if (answer.family != kIpFamilyIpv4 || (answer.ipv4 & kLoopbackMask) != kLoopbackNetwork) {
    return false;
  }
  const uint32_t first = Octet3(answer);
  const uint32_t second = Octet4(answer);
  // Tested before the letters, since 0 and 2 would fail that test.
  if (first == 0 && second == 2) {
    codeOut = "zz";
    return true;
  }
  if (!IsLowerLetter(first) || !IsLowerLetter(second)) {
    return false;
  }
  const char letters[3] = {static_cast<char>(first), static_cast<char>(second), '\0'};
  codeOut = letters;
  return true;
}

} // namespace brask
