// RC4 against RFC 6229 and its hexadecimal text form.
#include "foundation/rc4.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace brask {
namespace {

// Checks the cipher against published key streams and its text form by enciphering and deciphering
// again. A key is first turned into an Rc4State, directly or through SharedString::InitRc4State,
// and Rc4Crypt then changes bytes in place while advancing that state. RC4 combines data and key
// stream by XOR, so the helper here gets the bare stream by enciphering zero bytes.
std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& key, size_t n) {
  Rc4State state;
  Rc4KeySchedule(key.data(), static_cast<int32_t>(key.size()), state);
  std::vector<uint8_t> bytes(n, 0);
  Rc4Crypt(bytes.data(), static_cast<int32_t>(n), state);
  return bytes;
}

TEST(Rc4, Rfc6229KeyStreams) {
  struct Case {
    const char* label;
    std::vector<uint8_t> key;
    size_t offset;
    std::vector<uint8_t> want;
  };

  const Case cases[] = {
      {"40-bit key, offset 0",
       {0x01, 0x02, 0x03, 0x04, 0x05},
       0,
       {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18,
        0xa8}},
      {"40-bit key, offset 16",
       {0x01, 0x02, 0x03, 0x04, 0x05},
       16,
       {0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5, 0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09,
        0x19}},
      {"64-bit key, offset 0",
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
       0,
       {0x97, 0xab, 0x8a, 0x1b, 0xf0, 0xaf, 0xb9, 0x61, 0x32, 0xf2, 0xf6, 0x72, 0x58, 0xda, 0x15,
        0xa8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stream can only be produced from its start. For offset 16 the helper makes 32 bytes, and
    // the comparison skips the first 16.
    const std::vector<uint8_t> stream = KeyStream(c.key, c.offset + c.want.size());
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + static_cast<long>(c.offset), stream.end()),
              c.want);
  }
}

TEST(Rc4, StateContinuesAcrossCalls) {
  const SharedString key("KeyText");
  std::vector<uint8_t> whole(30), split(30);
  for (int i = 0; i < 30; ++i) {
    whole[i] = split[i] = static_cast<uint8_t>(i * 13);
  }
  Rc4State one;
  key.InitRc4State(one);
  Rc4Crypt(whole.data(), 30, one);
  Rc4State two;
  key.InitRc4State(two);
  // 10 and 20 bytes through one state must equal 30 bytes in one call. A new state for the second
  // part would restart the stream, and the bytes from position 10 on would differ.
  Rc4Crypt(split.data(), 10, two);
  Rc4Crypt(split.data() + 10, 20, two);
  EXPECT_EQ(whole, split);
  EXPECT_EQ(one.i, two.i);
  EXPECT_EQ(one.j, two.j);
}

TEST(Rc4, HexForm) {
  const SharedString key("TorvQuilan");
  // The text form is the prefix "23" followed by two digits per byte, so an empty text leaves just
  // the prefix.
  EXPECT_STREQ(Rc4HexEncipher("", key).CStr(), "23");
  const SharedString stored = Rc4HexEncipher("secret \xE4\xFF", key);
  // "secret " has 7 bytes and two more follow, which makes 9 bytes or 18 digits after the prefix.
  // The last two lie above 127 and would show a mistake with signed characters.
  EXPECT_EQ(stored.Length(), 2 + 2 * 9);
  EXPECT_EQ(std::string(stored.CStr()).find_first_not_of("230123456789ABCDEF"), std::string::npos)
      << "upper-case digits after the prefix";
  EXPECT_STREQ(Rc4HexDecipher(stored, key).CStr(), "secret \xE4\xFF");
  // A wrong key is not reported as an error; the call simply returns a different text.
  EXPECT_STRNE(Rc4HexDecipher(stored, "OtherKeyXX").CStr(), "secret \xE4\xFF");

  // Lower-case digits read the same; a dangling last digit is ignored.
  std::string lower = stored.CStr();
  for (char& ch : lower) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  EXPECT_STREQ(Rc4HexDecipher(lower.c_str(), key).CStr(), "secret \xE4\xFF");
  EXPECT_STREQ(Rc4HexDecipher((lower + "7").c_str(), key).CStr(), "secret \xE4\xFF");

  // One digit after the prefix does not make a whole byte, so nothing is left to decipher.
  EXPECT_TRUE(Rc4HexDecipher("23A", key).IsEmpty());
  EXPECT_TRUE(Rc4HexDecipher("", key).IsEmpty());
  // The result ends at the first deciphered zero byte: enciphering zero bytes gives the key
  // stream, deciphering it gives zeros.
  Rc4State state;
  key.InitRc4State(state);
  uint8_t stream[2] = {0, 0};
  Rc4Crypt(stream, 2, state);
  // Two prefix characters and four digits fill six places; the seventh stays zero and ends the
  // string.
  char text[7] = {'2', '3'};
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 2; ++i) {
    // The high half of each byte comes first: 0x4F would be written as "4" and then "F".
    text[2 + 2 * i] = kDigits[stream[i] >> 4];
    text[3 + 2 * i] = kDigits[stream[i] & 15];
  }
  EXPECT_TRUE(Rc4HexDecipher(text, key).IsEmpty());
}

TEST(Rc4, EmptyKeyIsUsable) {
  Rc4State empty;
  // RC4 key setup normally repeats the key by taking the position modulo its length, which is
  // undefined for length 0. A null key must therefore never be read or divided by.
  Rc4KeySchedule(nullptr, 0, empty);
  const uint8_t zero = 0;
  Rc4State zeroKey;
  Rc4KeySchedule(&zero, 1, zeroKey);
  EXPECT_EQ(std::vector<uint8_t>(empty.s, empty.s + 256),
            std::vector<uint8_t>(zeroKey.s, zeroKey.s + 256));
}

} // namespace
} // namespace brask
