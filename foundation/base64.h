// Base64 (RFC 4648 section 4, the alphabet of RFC 2045) for mail parts, encoded words and SMTP
// AUTH exchanges. The decoders are members of TextSlice (text_slice.h): Base64Decode,
// Base64DecodeToString, Base64DecodeToBuffer and the streaming Base64DecodeChunk. No function
// keeps state; all are thread-safe.
#pragma once

#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// Clears textOut and fills it with the Base64 form of length bytes: four characters for each
// group of three bytes, "==" after a last single byte, "=" after a last pair, no line breaks.
// A length of 0 or less leaves the text empty. Returns textOut's characters.
const char* Base64Encode(const void* data, int32_t length, SharedString& textOut);

} // namespace brask
