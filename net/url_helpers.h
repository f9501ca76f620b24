// Helpers for URLs as the HTTP client and the link checks meet them.
//
// Everything here works on the caller's values: no shared state, any thread.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

namespace brask {

// Decodes the form encoding of a URL or query: "+" becomes a space, "%" with two more
// characters in the slice becomes the byte (h x 16 + l) mod 256, where h and l are the values of
// the two characters as hexadecimal digits and any other character counts as 0x7F; a "%"
// without two characters after it and every other byte are copied. Returns the decoded bytes.
SharedString UrlDecode(const TextSlice& text);

} // namespace brask
