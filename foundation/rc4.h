// The RC4 stream cipher and its hexadecimal text form ("23" followed by upper-case pairs), used
// for stored passwords and the optional enciphering of files sent over a connection.
//
// An Rc4State belongs to its owner, who keeps it between calls so that one key stream runs across
// several buffers; it is not shared between threads. The free functions are thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The cipher state: the 256-byte permutation and the two indices (0 after the key schedule).
struct Rc4State {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

// Runs the key schedule over keyLength bytes of key into stateOut. An empty key (keyLength <= 0)
// is treated as the single byte 0, since RC4 needs at least one key byte.
void Rc4KeySchedule(const uint8_t* key, int32_t keyLength, Rc4State& stateOut);
// Enciphers or deciphers length bytes in place, continuing the state's key stream.
void Rc4Crypt(uint8_t* data, int32_t length, Rc4State& state);

// "23" followed by two upper-case hexadecimal digits for each byte of the text enciphered under a
// fresh state from the key; "23" alone for an empty text.
SharedString Rc4HexEncipher(const SharedString& text, const SharedString& key);
// Reverses Rc4HexEncipher: the first two characters are passed over unchecked, the following
// (length - 2) / 2 pairs are read (either case) and deciphered, and the result is the text up to
// its first zero byte. A text of fewer than 4 characters gives the empty string. A character that
// is no hexadecimal digit counts as 127, which gives a meaningless byte.
SharedString Rc4HexDecipher(const SharedString& text, const SharedString& key);

} // namespace brask
