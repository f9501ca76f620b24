// The vocabulary rule of the Bayes classifier: which UTF-16 code units are word characters and how
// a text is cut into tokens. Pure functions on the caller's data; any thread may call them.
#pragma once

#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// Tokens shorter or longer than these are dropped whole.
inline constexpr int32_t kBayesMinTokenLength = 3;
inline constexpr int32_t kBayesMaxTokenLength = 69;

// True for the digits, the ASCII letters and every code unit of 128 or above.
bool IsBayesWordChar(char16_t ch);

// Cuts the next token from the text under cursor (advanced past what was read). A token is a run
// of word characters in which a '.' or '/' followed by a word character stays (a leading '/'
// does not), of 3 to 69 characters and not all digits; "<!--" opens an HTML comment that yields
// the opener as a token while its content, up to "-->" or "--!>", yields nothing. counter counts
// the characters read (the caller's running count over all texts of a message); once it exceeds
// budget the call returns false and the token under way is dropped. Returns true with tokenOut
// pointing at the token's first character and lengthOut its length; false when the text is
// exhausted or the budget used up.
bool NextBayesToken(WideSlice& cursor, const char16_t*& tokenOut, int32_t& lengthOut,
                    int64_t& counter, int64_t budget);

} // namespace brask
