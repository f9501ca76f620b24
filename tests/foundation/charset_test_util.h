// Conversions between the project's string types and std strings for the charset, codec and
// text tests (std strings from the project's: Str of std_strings.h).
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <string>

#include "tests/foundation/std_strings.h"

namespace brask {

inline WideString Wide(const std::u16string& text) {
  return WideString::FromChars(text.data(), static_cast<int32_t>(text.size()));
}

inline TextSlice Slice(const std::string& bytes) {
  return TextSlice(bytes.data(), static_cast<int32_t>(bytes.size()));
}

} // namespace brask
