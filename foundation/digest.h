// The MD4 (RFC 1320) and MD5 (RFC 1321) digests and keyed MD5 (HMAC-MD5, RFC 2104). MD4 gives the
// 16-byte keys of the digest tables and the names of cached files; MD5 and HMAC-MD5 answer
// challenge-response logins. Written out here because the administration program links the
// foundation without a crypto library.
//
// A context belongs to its caller and is not shared between threads; the free functions keep no
// state and are thread-safe.
#pragma once

#include "foundation/hex_text.h"
#include "foundation/shared_string.h"

#include <cstddef>
#include <cstdint>

namespace brask {

// The working state of one MD4 computation. Constructed ready to use (the same as Init).
struct Md4Context {
  uint32_t a = 0x67452301;
  uint32_t b = 0xEFCDAB89;
  uint32_t c = 0x98BADCFE;
  uint32_t d = 0x10325476;
  uint32_t bitCountLow = 0; // message length in bits, low and high word
  uint32_t bitCountHigh = 0;
  uint8_t block[64] = {}; // input not yet hashed

  // Sets the initial chaining words and clears the bit count.
  void Init();
  // Hashes one 64-byte block into the chaining words.
  void Transform(const uint8_t* data);
  // Adds length bytes (nothing for length 0).
  void Update(const void* data, size_t length);
};

// Pads, writes the 16-byte digest to digestOut and zero-fills the context.
void Md4Final(uint8_t* digestOut, Md4Context& context);
// The MD4 digest of a byte range, written to the first 16 bytes of bufferOut (which is grown to
// 16 bytes when it is smaller).
void Md4Digest(const void* data, size_t length, ByteBuffer& bufferOut);

// Inputs of up to this many bytes fit one 64-byte block together with their padding (the 0x80
// byte and the 8-byte bit count, RFC 1320 sections 3.1 and 3.2).
constexpr size_t kMd4OneBlockMax = 55;
// The MD4 digest of the first length bytes of block (length at most kMd4OneBlockMax; the bytes
// after them may hold anything): pads the block in place, hashes it in a single transform, writes
// the 16-byte digest to digestOut and zero-fills the block. For short keys, where the general
// update and final steps cost more than the transform.
void Md4DigestOneBlock(uint8_t (&block)[64], size_t length, uint8_t* digestOut);
// The MD4 digest of a byte range written to digestOut (16 bytes): in one block when the range
// fits (Md4DigestOneBlock), otherwise through Update and Md4Final.
void Md4DigestTo(const void* data, size_t length, uint8_t* digestOut);
// The MD4 digests of four byte ranges side by side: digestsOut[i] receives the digest of
// data[i] (lengths[i] bytes). Ranges of up to kMd4OneBlockMax bytes are hashed together in one
// pass of four-lane vector steps (the steps of one digest wait on each other; four independent
// digests fill the processor's idle units), longer ones as Md4DigestTo does.
void Md4DigestFour(const void* const data[4], const size_t lengths[4], uint8_t (*digestsOut)[16]);

// The working state of one MD5 computation, constructed with the initial chaining words.
struct Md5Context {
  uint32_t a = 0x67452301;
  uint32_t b = 0xEFCDAB89;
  uint32_t c = 0x98BADCFE;
  uint32_t d = 0x10325476;
  uint32_t bitCountLow = 0;
  uint32_t bitCountHigh = 0;
  uint8_t block[64] = {};

  void Transform(const uint8_t* data);
  void Update(const void* data, size_t length);
};

// Pads, writes the 16-byte digest to digestOut and zero-fills the context.
void Md5Final(uint8_t* digestOut, Md5Context& context);
// The MD5 digest of a byte range as 32 lower-case hexadecimal digits.
SharedString Md5Hex(const void* data, size_t length);
// HMAC-MD5 of the message's bytes under the key's bytes as 32 lower-case hexadecimal digits.
SharedString HmacMd5Hex(const SharedString& message, const SharedString& key);

} // namespace brask
