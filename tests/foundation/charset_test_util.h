// Conversions between the project's string types and std strings for the charset and codec tests.
#pragma once

#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <string>

namespace brask {

inline std::u16string ToU16(const WideString& text) {
  return std::u16string(text.Data(), static_cast<size_t>(text.Length()));
}

inline std::string ToBytes(const SharedString& text) {
  return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

inline WideString Wide(const std::u16string& text) {
  return WideString::FromChars(text.data(), static_cast<int32_t>(text.size()));
}

inline TextSlice Slice(const std::string& bytes) {
  return TextSlice(bytes.data(), static_cast<int32_t>(bytes.size()));
}

} // namespace brask
