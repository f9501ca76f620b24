// MD4, MD5 and HMAC-MD5 against the test suites of RFC 1320, RFC 1321 and RFC 2202, and the
// hexadecimal helpers.
#include "foundation/digest.h"
#include "foundation/hex_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace brask {
namespace {

// One input with its expected digests as 32 lower-case hex digits. The inputs are C strings, so
// their length is taken up to the terminator and none can contain a zero byte.
struct DigestCase {
  const char* input;
  const char* wantMd4;
  const char* wantMd5;
};

// RFC 1320 appendix A.5 and RFC 1321 appendix A.5 use the same seven inputs.
const DigestCase kDigestCases[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9",
     "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Digest, RfcTestSuites) {
  for (const DigestCase& c : kDigestCases) {
    SCOPED_TRACE(c.input);
    // The length leaves out the terminating zero, which would otherwise be hashed too.
    const size_t n = std::string(c.input).size();
    ByteBuffer buffer;
    Md4Digest(c.input, n, buffer);
    EXPECT_STREQ(DigestBufferToHex(buffer).CStr(), c.wantMd4);
    EXPECT_STREQ(Md5Hex(c.input, n).CStr(), c.wantMd5);
  }
}

TEST(Digest, UpdateInPiecesEqualsOneCall) {
  std::string data;
  for (int i = 0; i < 1000; ++i) {
    // Because 7 is odd, i * 7 + 3 takes all 256 byte values before it repeats, zero and values
    // above 0x7F included.
    data.push_back(static_cast<char>(i * 7 + 3));
  }
  ByteBuffer whole;
  Md4Digest(data.data(), data.size(), whole);
  const SharedString wholeMd5 = Md5Hex(data.data(), data.size());
  // Piece sizes that cross and hit the 64-byte block boundary and the 56-byte padding limit.
  for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    SCOPED_TRACE(piece);
    Md4Context md4;
    Md5Context md5;
    for (size_t at = 0; at < data.size(); at += piece) {
      // The last piece is shorter unless the size divides 1000: pieces of 127 end with one of 111
      // bytes.
      const size_t n = std::min(piece, data.size() - at);
      md4.Update(data.data() + at, n);
      md5.Update(data.data() + at, n);
    }
    uint8_t digest[kDigestSize];
    Md4Final(digest, md4);
    EXPECT_STREQ(DigestBytesToHex(digest).CStr(), DigestBufferToHex(whole).CStr());
    // The final step clears the context, and a cleared one is not a fresh one, since MD4 does not
    // start from zeros. It needs Init before further use.
    EXPECT_EQ(md4.a, 0u) << "the context is wiped";
    EXPECT_EQ(md4.bitCountLow, 0u);
    Md5Final(digest, md5);
    EXPECT_STREQ(DigestBytesToHex(digest).CStr(), wholeMd5.CStr());
  }
  Md4Context reused;
  reused.Update("x", 1);
  // Init has to drop the "x" already taken in, so the digest below is the one of empty input.
  reused.Init();
  uint8_t digest[kDigestSize];
  Md4Final(digest, reused);
  EXPECT_STREQ(DigestBytesToHex(digest).CStr(), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

// The one-block digest of short inputs against the general update and final steps, for lengths
// around the 55/56-byte limit where the padding stops fitting the input's block.
TEST(Digest, OneBlockDigestEqualsUpdateAndFinal) {
  // Padding takes at least 9 bytes, one marker and eight for the length. So 55 + 9 = 64 still fits
  // one block and 56 needs a second; likewise 119 fits two blocks and 120 needs a third.
  const size_t lengths[] = {0, 1, 3, 8, 31, 32, 54, 55, 56, 57, 63, 64, 65, 119, 120, 121, 200};
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string data;
    for (size_t i = 0; i < length; ++i) {
      data.push_back(static_cast<char>(i * 37 + 11)); // every byte value class, 0x80 included
    }
    Md4Context context;
    context.Update(data.data(), data.size());
    uint8_t want[kDigestSize];
    Md4Final(want, context);
    uint8_t digest[kDigestSize];
    Md4DigestTo(data.data(), data.size(), digest);
    EXPECT_STREQ(DigestBytesToHex(digest).CStr(), DigestBytesToHex(want).CStr());
    // Md4DigestOneBlock pads inside the caller's 64 bytes, so an input that leaves no room for the
    // padding cannot be given to it.
    if (length > kMd4OneBlockMax) {
      continue;
    }
    // In place: whatever follows the input in the block does not count, and the block is wiped.
    uint8_t block[64];
    std::fill(std::begin(block), std::end(block), static_cast<uint8_t>(0xA5));
    std::copy(data.begin(), data.end(), block);
    Md4DigestOneBlock(block, length, digest);
    EXPECT_STREQ(DigestBytesToHex(digest).CStr(), DigestBytesToHex(want).CStr());
    // The caller's input is gone after the call, so a text that is needed again has to be copied
    // into the block, as done here.
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == 0; }));
  }
  uint8_t abc[kDigestSize];
  Md4DigestTo("abc", 3, abc); // RFC 1320 appendix A.5
  EXPECT_STREQ(DigestBytesToHex(abc).CStr(), "a448017aaf21d8525fc10ae87aa6729d");
}

// Four digests side by side equal four digests one by one, whichever lanes hold inputs that fit
// one block and whichever hold longer ones.
TEST(Digest, FourDigestsEqualOneByOne) {
  // Lanes need different numbers of blocks: in the third group only the lane of 56 bytes needs a
  // second one, and in the last group the lanes need 3, 3, 4 and 2. An empty lane stands beside
  // longer ones in two groups.
  const size_t groups[][4] = {
      {0, 1, 2, 3}, {17, 17, 17, 17}, {54, 55, 56, 3}, {55, 0, 64, 55}, {120, 121, 200, 57}};
  for (const auto& lengths : groups) {
    SCOPED_TRACE(
        testing::PrintToString(std::vector<size_t>(std::begin(lengths), std::end(lengths))));
    std::string texts[4];
    const void* data[4];
    for (size_t lane = 0; lane < 4; ++lane) {
      for (size_t i = 0; i < lengths[lane]; ++i) {
        // The lane number goes into every byte, so digests that ended up in the wrong lane show
        // even when all lengths are equal.
        texts[lane].push_back(static_cast<char>(i * 31 + lane * 7 + 0x41));
      }
      // Taken after the text is complete, because appending can move the string's storage.
      data[lane] = texts[lane].data();
    }
    uint8_t digests[4][kDigestSize];
    Md4DigestFour(data, lengths, digests);
    for (size_t lane = 0; lane < 4; ++lane) {
      uint8_t want[kDigestSize];
      Md4DigestTo(texts[lane].data(), texts[lane].size(), want);
      EXPECT_STREQ(DigestBytesToHex(digests[lane]).CStr(), DigestBytesToHex(want).CStr()) << lane;
    }
  }
}

TEST(Digest, HmacMd5Rfc2202) {
  struct Case {
    const char* label;
    // Key and data are std::string with their own length, as the test vectors contain bytes that
    // are not text.
    std::string key;
    std::string data;
    const char* want;
  };

  // Holds the bytes 1 to 25.
  std::string key25;
  for (int i = 1; i <= 25; ++i) {
    key25.push_back(static_cast<char>(i));
  }
  const Case cases[] = {
      {"1", std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"2", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {"3", std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {"4", key25, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {"5", std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {"6 key longer than a block", std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"7", std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The length is passed on explicitly, so the bytes are not measured as a C string.
    const SharedString key =
        SharedString::FromBytes(c.key.data(), static_cast<int32_t>(c.key.size()));
    const SharedString data =
        SharedString::FromBytes(c.data.data(), static_cast<int32_t>(c.data.size()));
    // The data comes first and the key second. Both have the same type, so swapping them compiles
    // and only gives a wrong digest.
    EXPECT_STREQ(HmacMd5Hex(data, key).CStr(), c.want);
  }
}

TEST(HexText, DigitsAndPairs) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // 127 marks a character that is no hex digit; it lies outside 0 to 15, so callers can tell it
  // from a value.
  EXPECT_EQ(HexDigitValue('g'), 127);
  // With a signed char this character is negative, so it must not be used as a table index
  // unconverted. It is also 'A' with the top bit set, and must not be taken for 10.
  EXPECT_EQ(HexDigitValue('\xC1'), 127);

  struct Case {
    uint8_t byte;
    const char* wantHex;
  };

  // ByteToHex always gives two digits, with a leading zero for small bytes, and in upper case,
  // unlike the lower-case digest texts.
  const Case cases[] = {{0x00, "00"}, {0x05, "05"}, {0x0A, "0A"}, {0xAF, "AF"}, {0xFF, "FF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantHex);
    const SharedString hex = ByteToHex(c.byte);
    EXPECT_STREQ(hex.CStr(), c.wantHex);
    // Turns the pair back into the byte: "AF" is 10 * 16 + 15 = 175.
    EXPECT_EQ(HexDigitValue(hex.At(0)) * 16 + HexDigitValue(hex.At(1)), c.byte);
  }
  ByteBuffer tooSmall;
  // Eight bytes are fewer than the sixteen of a digest; the result is then an empty text, not a
  // shorter one.
  tooSmall.Allocate(8);
  EXPECT_TRUE(DigestBufferToHex(tooSmall).IsEmpty());
}

} // namespace
} // namespace brask
