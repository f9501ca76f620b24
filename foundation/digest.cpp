// MD4 (RFC 1320), MD5 (RFC 1321) and HMAC-MD5 (RFC 2104). See digest.h.
#include "foundation/digest.h"

#include <cstring>
#include <initializer_list>

namespace brask {
namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Shared by MD4 and MD5: the bit count, the block buffer and the transform of whole blocks.
template <typename Context>
void UpdateContext(Context& context, const void* data, size_t length) {
  if (length == 0) {
    return;
  }
  const auto* input = static_cast<const uint8_t*>(data);
  size_t used = (context.bitCountLow >> 3) & 0x3F;
  const uint32_t low = context.bitCountLow + static_cast<uint32_t>(length << 3);
  if (low < context.bitCountLow) {
    ++context.bitCountHigh; // carry
  }
  context.bitCountLow = low;
  context.bitCountHigh += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 29);
  if (used != 0) {
    const size_t room = 64 - used;
    if (length < room) {
      std::memcpy(context.block + used, input, length);
      return;
    }
    std::memcpy(context.block + used, input, room);
    context.Transform(context.block);
    input += room;
    length -= room;
  }
  while (length >= 64) {
    context.Transform(input);
    input += 64;
    length -= 64;
  }
  std::memcpy(context.block, input, length);
}

// Padding of RFC 1320 / RFC 1321 section 3.1-3.2, then the digest, then the context is wiped.
template <typename Context>
void FinalContext(uint8_t* digestOut, Context& context) {
  uint8_t bits[8];
  StoreLe32(context.bitCountLow, bits);
  StoreLe32(context.bitCountHigh, bits + 4);
  const size_t used = (context.bitCountLow >> 3) & 0x3F;
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  static const uint8_t kPadding[64] = {0x80};
  UpdateContext(context, kPadding, padLength);
  UpdateContext(context, bits, 8);
  StoreLe32(context.a, digestOut);
  StoreLe32(context.b, digestOut + 4);
  StoreLe32(context.c, digestOut + 8);
  StoreLe32(context.d, digestOut + 12);
  // The wipe of key-derived state: one memset, which the empty asm statement that may read the
  // memory keeps from being optimised away (byte-wise volatile stores cost more than the
  // digest of a short key).
  std::memset(static_cast<void*>(&context), 0, sizeof(Context));
  __asm__ __volatile__("" : : "r"(&context) : "memory");
}

// MD4 round functions, RFC 1320 section 3.4, in forms with the same results that keep the
// newest chaining word x on a short path: the parts without x are ready before x is, so each step
// waits for fewer dependent operations (F: x selects y or z; G: the majority of x, y and z).
// Word is one 32-bit word or a vector of them (the four-lane digest).
template <typename Word>
inline Word Md4F(Word x, Word y, Word z) {
  return z ^ (x & (y ^ z));
}

template <typename Word>
inline Word Md4G(Word x, Word y, Word z) {
  return (x & (y | z)) | (y & z);
}

template <typename Word>
inline Word Md4H(Word x, Word y, Word z) {
  return x ^ (y ^ z);
}

template <int S, typename Word>
inline Word Md4Rotl(Word x) {
  return (x << S) | (x >> (32 - S));
}

// The three rounds of one MD4 transform over the message words x, on the working words a to d.
// Each step adds the round function of the newest words last, so the sum of the older word, the
// input word and the round constant is ready before it.
template <typename Word>
inline void Md4Rounds(const Word (&x)[16], Word& a, Word& b, Word& c, Word& d) {
  for (int i = 0; i < 16; i += 4) {
    a = Md4Rotl<3>((a + x[i]) + Md4F(b, c, d));
    d = Md4Rotl<7>((d + x[i + 1]) + Md4F(a, b, c));
    c = Md4Rotl<11>((c + x[i + 2]) + Md4F(d, a, b));
    b = Md4Rotl<19>((b + x[i + 3]) + Md4F(c, d, a));
  }
  constexpr uint32_t kRound2 = 0x5A827999;
  for (int i = 0; i < 4; ++i) {
    a = Md4Rotl<3>((a + x[i] + kRound2) + Md4G(b, c, d));
    d = Md4Rotl<5>((d + x[i + 4] + kRound2) + Md4G(a, b, c));
    c = Md4Rotl<9>((c + x[i + 8] + kRound2) + Md4G(d, a, b));
    b = Md4Rotl<13>((b + x[i + 12] + kRound2) + Md4G(c, d, a));
  }
  constexpr uint32_t kRound3 = 0x6ED9EBA1;
  constexpr int kOrder[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    const int i = kOrder[k];
    a = Md4Rotl<3>((a + x[i] + kRound3) + Md4H(b, c, d));
    d = Md4Rotl<9>((d + x[i + 8] + kRound3) + Md4H(a, b, c));
    c = Md4Rotl<11>((c + x[i + 4] + kRound3) + Md4H(d, a, b));
    b = Md4Rotl<15>((b + x[i + 12] + kRound3) + Md4H(c, d, a));
  }
}

// MD5 steps, RFC 1321 section 3.4.
template <int S>
inline void Md5F(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + Rotl(a + (d ^ (b & (c ^ d))) + x + t, S);
}

template <int S>
inline void Md5G(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + Rotl(a + (c ^ (d & (b ^ c))) + x + t, S);
}

template <int S>
inline void Md5H(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + Rotl(a + (b ^ c ^ d) + x + t, S);
}

template <int S>
inline void Md5I(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a = b + Rotl(a + (c ^ (b | ~d)) + x + t, S);
}

} // namespace

// --- MD4 ---

void Md4Context::Init() {
  *this = Md4Context();
}

void Md4Context::Transform(const uint8_t* data) {
  uint32_t x[16];
  for (size_t i = 0; i < 16; ++i) {
    x[i] = LoadLe32(data + 4 * i);
  }
  uint32_t aa = a, bb = b, cc = c, dd = d;
  Md4Rounds(x, aa, bb, cc, dd);
  a += aa;
  b += bb;
  c += cc;
  d += dd;
}

void Md4Context::Update(const void* data, size_t length) {
  UpdateContext(*this, data, length);
}

void Md4Final(uint8_t* digestOut, Md4Context& context) {
  FinalContext(digestOut, context);
}

void Md4Digest(const void* data, size_t length, ByteBuffer& bufferOut) {
  Md4Context context;
  context.Update(data, length);
  if (bufferOut.Size() < kDigestSize) {
    bufferOut.Grow(kDigestSize);
  }
  Md4Final(bufferOut.Data(), context);
}

void Md4DigestOneBlock(uint8_t (&block)[64], size_t length, uint8_t* digestOut) {
  block[length] = 0x80;
  std::memset(block + length + 1, 0, 56 - (length + 1));
  StoreLe32(static_cast<uint32_t>(length << 3), block + 56);
  StoreLe32(0, block + 60);
  Md4Context context;
  context.Transform(block);
  StoreLe32(context.a, digestOut);
  StoreLe32(context.b, digestOut + 4);
  StoreLe32(context.c, digestOut + 8);
  StoreLe32(context.d, digestOut + 12);
  // Wiped as Md4Final wipes its context; the empty asm statement keeps the memset.
  std::memset(block, 0, sizeof block);
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

void Md4DigestTo(const void* data, size_t length, uint8_t* digestOut) {
  if (length <= kMd4OneBlockMax) {
    uint8_t block[64];
    if (length != 0) {
      std::memcpy(block, data, length);
    }
    Md4DigestOneBlock(block, length, digestOut);
    return;
  }
  Md4Context context;
  context.Update(data, length);
  Md4Final(digestOut, context);
}

namespace {

// Four 32-bit lanes, one per digest (a GCC/Clang vector type: SSE2 registers on x86-64).
typedef uint32_t Md4Lanes __attribute__((vector_size(16)));

// The same lanes for zero-filling byte buffers sixteen bytes per store: at these sizes a memset
// becomes a string instruction whose start-up costs more than the stores.
typedef uint32_t Md4LanesAlias __attribute__((vector_size(16), may_alias));

// Zero-fills count 16-byte units at p (16-byte aligned). The empty asm statement in the loop keeps
// it from being turned back into a memset, and the stores from being dropped as dead.
inline void ZeroLanes(void* p, size_t count) {
  auto* lanes = static_cast<Md4LanesAlias*>(p);
  for (size_t i = 0; i < count; ++i) {
    lanes[i] = Md4LanesAlias{};
    __asm__ __volatile__("" : : "r"(lanes) : "memory");
  }
}

// One transform of four padded blocks from the initial chaining words; x[i] holds word i of
// each block, one block per lane.
void Md4TransformFour(const Md4Lanes (&x)[16], Md4Lanes (&stateOut)[4]) {
  const Md4Lanes a0 = {0x67452301, 0x67452301, 0x67452301, 0x67452301};
  const Md4Lanes b0 = {0xEFCDAB89, 0xEFCDAB89, 0xEFCDAB89, 0xEFCDAB89};
  const Md4Lanes c0 = {0x98BADCFE, 0x98BADCFE, 0x98BADCFE, 0x98BADCFE};
  const Md4Lanes d0 = {0x10325476, 0x10325476, 0x10325476, 0x10325476};
  Md4Lanes a = a0, b = b0, c = c0, d = d0;
  Md4Rounds(x, a, b, c, d);
  stateOut[0] = a + a0;
  stateOut[1] = b + b0;
  stateOut[2] = c + c0;
  stateOut[3] = d + d0;
}

} // namespace

void Md4DigestFour(const void* const data[4], const size_t lengths[4], uint8_t (*digestsOut)[16]) {
  // The four padded blocks, then their words lane by lane.
  alignas(16) uint8_t blocks[4][64];
  ZeroLanes(blocks, sizeof blocks / 16);
  bool oneBlock[4];
  for (size_t lane = 0; lane < 4; ++lane) {
    const size_t length = lengths[lane];
    oneBlock[lane] = length <= kMd4OneBlockMax;
    uint8_t* block = blocks[lane];
    if (!oneBlock[lane]) {
      continue; // hashed on its own below; its lane hashes the empty block meanwhile
    }
    if (length != 0) {
      std::memcpy(block, data[lane], length);
    }
    block[length] = 0x80;
    StoreLe32(static_cast<uint32_t>(length << 3), block + 56);
  }
  Md4Lanes x[16];
  for (size_t i = 0; i < 16; ++i) {
    x[i] = Md4Lanes{LoadLe32(blocks[0] + 4 * i), LoadLe32(blocks[1] + 4 * i),
                    LoadLe32(blocks[2] + 4 * i), LoadLe32(blocks[3] + 4 * i)};
  }
  Md4Lanes state[4];
  Md4TransformFour(x, state);
  for (size_t lane = 0; lane < 4; ++lane) {
    if (!oneBlock[lane]) {
      Md4DigestTo(data[lane], lengths[lane], digestsOut[lane]);
      continue;
    }
    for (size_t w = 0; w < 4; ++w) {
      StoreLe32(state[w][lane], digestsOut[lane] + 4 * w);
    }
  }
  // Wiped as Md4Final wipes its context.
  ZeroLanes(blocks, sizeof blocks / 16);
  ZeroLanes(x, sizeof x / 16);
}

// --- MD5 ---

void Md5Context::Transform(const uint8_t* data) {
  uint32_t x[16];
  for (size_t i = 0; i < 16; ++i) {
    x[i] = LoadLe32(data + 4 * i);
  }
  uint32_t aa = a, bb = b, cc = c, dd = d;
  // Round 1
  Md5F<7>(aa, bb, cc, dd, x[0], 0xd76aa478);
  Md5F<12>(dd, aa, bb, cc, x[1], 0xe8c7b756);
  Md5F<17>(cc, dd, aa, bb, x[2], 0x242070db);
  Md5F<22>(bb, cc, dd, aa, x[3], 0xc1bdceee);
  Md5F<7>(aa, bb, cc, dd, x[4], 0xf57c0faf);
  Md5F<12>(dd, aa, bb, cc, x[5], 0x4787c62a);
  Md5F<17>(cc, dd, aa, bb, x[6], 0xa8304613);
  Md5F<22>(bb, cc, dd, aa, x[7], 0xfd469501);
  Md5F<7>(aa, bb, cc, dd, x[8], 0x698098d8);
  Md5F<12>(dd, aa, bb, cc, x[9], 0x8b44f7af);
  Md5F<17>(cc, dd, aa, bb, x[10], 0xffff5bb1);
  Md5F<22>(bb, cc, dd, aa, x[11], 0x895cd7be);
  Md5F<7>(aa, bb, cc, dd, x[12], 0x6b901122);
  Md5F<12>(dd, aa, bb, cc, x[13], 0xfd987193);
  Md5F<17>(cc, dd, aa, bb, x[14], 0xa679438e);
  Md5F<22>(bb, cc, dd, aa, x[15], 0x49b40821);
  // Round 2
  Md5G<5>(aa, bb, cc, dd, x[1], 0xf61e2562);
  Md5G<9>(dd, aa, bb, cc, x[6], 0xc040b340);
  Md5G<14>(cc, dd, aa, bb, x[11], 0x265e5a51);
  Md5G<20>(bb, cc, dd, aa, x[0], 0xe9b6c7aa);
  Md5G<5>(aa, bb, cc, dd, x[5], 0xd62f105d);
  Md5G<9>(dd, aa, bb, cc, x[10], 0x02441453);
  Md5G<14>(cc, dd, aa, bb, x[15], 0xd8a1e681);
  Md5G<20>(bb, cc, dd, aa, x[4], 0xe7d3fbc8);
  Md5G<5>(aa, bb, cc, dd, x[9], 0x21e1cde6);
  Md5G<9>(dd, aa, bb, cc, x[14], 0xc33707d6);
  Md5G<14>(cc, dd, aa, bb, x[3], 0xf4d50d87);
  Md5G<20>(bb, cc, dd, aa, x[8], 0x455a14ed);
  Md5G<5>(aa, bb, cc, dd, x[13], 0xa9e3e905);
  Md5G<9>(dd, aa, bb, cc, x[2], 0xfcefa3f8);
  Md5G<14>(cc, dd, aa, bb, x[7], 0x676f02d9);
  Md5G<20>(bb, cc, dd, aa, x[12], 0x8d2a4c8a);
  // Round 3
  Md5H<4>(aa, bb, cc, dd, x[5], 0xfffa3942);
  Md5H<11>(dd, aa, bb, cc, x[8], 0x8771f681);
  Md5H<16>(cc, dd, aa, bb, x[11], 0x6d9d6122);
  Md5H<23>(bb, cc, dd, aa, x[14], 0xfde5380c);
  Md5H<4>(aa, bb, cc, dd, x[1], 0xa4beea44);
  Md5H<11>(dd, aa, bb, cc, x[4], 0x4bdecfa9);
  Md5H<16>(cc, dd, aa, bb, x[7], 0xf6bb4b60);
  Md5H<23>(bb, cc, dd, aa, x[10], 0xbebfbc70);
  Md5H<4>(aa, bb, cc, dd, x[13], 0x289b7ec6);
  Md5H<11>(dd, aa, bb, cc, x[0], 0xeaa127fa);
  Md5H<16>(cc, dd, aa, bb, x[3], 0xd4ef3085);
  Md5H<23>(bb, cc, dd, aa, x[6], 0x04881d05);
  Md5H<4>(aa, bb, cc, dd, x[9], 0xd9d4d039);
  Md5H<11>(dd, aa, bb, cc, x[12], 0xe6db99e5);
  Md5H<16>(cc, dd, aa, bb, x[15], 0x1fa27cf8);
  Md5H<23>(bb, cc, dd, aa, x[2], 0xc4ac5665);
  // Round 4
  Md5I<6>(aa, bb, cc, dd, x[0], 0xf4292244);
  Md5I<10>(dd, aa, bb, cc, x[7], 0x432aff97);
  Md5I<15>(cc, dd, aa, bb, x[14], 0xab9423a7);
  Md5I<21>(bb, cc, dd, aa, x[5], 0xfc93a039);
  Md5I<6>(aa, bb, cc, dd, x[12], 0x655b59c3);
  Md5I<10>(dd, aa, bb, cc, x[3], 0x8f0ccc92);
  Md5I<15>(cc, dd, aa, bb, x[10], 0xffeff47d);
  Md5I<21>(bb, cc, dd, aa, x[1], 0x85845dd1);
  Md5I<6>(aa, bb, cc, dd, x[8], 0x6fa87e4f);
  Md5I<10>(dd, aa, bb, cc, x[15], 0xfe2ce6e0);
  Md5I<15>(cc, dd, aa, bb, x[6], 0xa3014314);
  Md5I<21>(bb, cc, dd, aa, x[13], 0x4e0811a1);
  Md5I<6>(aa, bb, cc, dd, x[4], 0xf7537e82);
  Md5I<10>(dd, aa, bb, cc, x[11], 0xbd3af235);
  Md5I<15>(cc, dd, aa, bb, x[2], 0x2ad7d2bb);
  Md5I<21>(bb, cc, dd, aa, x[9], 0xeb86d391);
  a += aa;
  b += bb;
  c += cc;
  d += dd;
}

void Md5Context::Update(const void* data, size_t length) {
  UpdateContext(*this, data, length);
}

void Md5Final(uint8_t* digestOut, Md5Context& context) {
  FinalContext(digestOut, context);
}

SharedString Md5Hex(const void* data, size_t length) {
  Md5Context context;
  context.Update(data, length);
  uint8_t digest[kDigestSize];
  Md5Final(digest, context);
  return DigestBytesToHex(digest);
}

// RFC 2104 section 2 with B = 64.
SharedString HmacMd5Hex(const SharedString& message, const SharedString& key) {
  uint8_t keyBlock[64] = {};
  if (key.Length() > 64) {
    Md5Context keyContext;
    keyContext.Update(key.Data(), static_cast<size_t>(key.Length()));
    Md5Final(keyBlock, keyContext);
  } else if (key.Length() > 0) {
    std::memcpy(keyBlock, key.Data(), static_cast<size_t>(key.Length()));
  }
  uint8_t innerPad[64];
  uint8_t outerPad[64];
  for (int i = 0; i < 64; ++i) {
    innerPad[i] = keyBlock[i] ^ 0x36;
    outerPad[i] = keyBlock[i] ^ 0x5C;
  }
  uint8_t innerDigest[kDigestSize];
  Md5Context inner;
  inner.Update(innerPad, sizeof innerPad);
  inner.Update(message.Data(), static_cast<size_t>(message.Length()));
  Md5Final(innerDigest, inner);
  Md5Context outer;
  outer.Update(outerPad, sizeof outerPad);
  outer.Update(innerDigest, sizeof innerDigest);
  uint8_t digest[kDigestSize];
  Md5Final(digest, outer);
  // The key material on the stack is wiped before return.
  for (uint8_t* block : {keyBlock, innerPad, outerPad}) {
    volatile uint8_t* wipe = block;
    for (int i = 0; i < 64; ++i) {
      wipe[i] = 0;
    }
  }
  return DigestBytesToHex(digest);
}

} // namespace brask
