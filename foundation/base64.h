// Base64 (RFC 4648 section 4, the alphabet of RFC 2045) for mail parts, encoded words and SMTP
// AUTH exchanges. The decoders are members of TextSlice (text_slice.h): Base64Decode,
// Base64DecodeToString, Base64DecodeToBuffer and the streaming Base64DecodeChunk; Base64Stream
// decodes a stream given in pieces of any size while holding at most three characters. No
// function keeps state; all are thread-safe. A Base64Stream belongs to one thread.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Clears textOut and fills it with the Base64 form of length bytes: four characters for each
// group of three bytes, "==" after a last single byte, "=" after a last pair, no line breaks.
// A length of 0 or less leaves the text empty. Returns textOut's characters.
const char* Base64Encode(const void* data, int32_t length, SharedString& textOut);

// A Base64 stream decoded piece by piece, with the same bytes as Base64DecodeChunk over the same
// text (its rest put in front of the next piece, and decoded with Base64Decode at the end):
// characters outside the alphabet and "=" are skipped, a group that holds "=" ends the data, and a
// last group without padding gives the bytes its characters hold. Unlike a carried rest, what it
// keeps between pieces is at most three values, whatever the peer puts between them.
class Base64Stream {
public:
  // Decodes n characters to out, which holds at least n / 4 * 3 + 3 bytes; returns the bytes
  // written. Nothing once the data have ended.
  uint32_t Decode(const char* text, uint32_t n, uint8_t* out);
  // The end of the stream: the bytes of a last group without padding (at most two) go to out.
  uint32_t Finish(uint8_t* out);

  // True once a group with padding ended the data.
  bool Ended() const { return ended_; }

private:
  uint8_t group_[4] = {};
  int used_ = 0;
  bool ended_ = false;
};

} // namespace brask
