// Test helpers: wide texts and line arrays to and from UTF-8, so that expectations read as text
// and failures print readably.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <string>
#include <vector>

#include "tests/foundation/std_strings.h"

namespace brask {

// Identifier of UTF-8 in the charset numbering.
inline constexpr int32_t kUtf8Charset = 10031;

inline std::string Utf8(const WideString& text) {
  const SharedString bytes = WideSlice(text).EncodeCharset(kUtf8Charset);
  return std::string(bytes.Data(), static_cast<size_t>(bytes.Length()));
}

// A wide text from a UTF-16 literal.
inline WideString W(const std::u16string& text) {
  return WideString::FromChars(text.data(), static_cast<int32_t>(text.size()));
}

inline WideString FromUtf8(const std::string& text) {
  return TextSlice(text.data(), static_cast<int32_t>(text.size())).DecodeCharset(kUtf8Charset);
}

inline std::vector<std::string> Utf8Lines(const WideStringArray& lines) {
  std::vector<std::string> out;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    out.push_back(Utf8(*lines.At(i)));
  }
  return out;
}

inline WideStringArray WideLines(const std::vector<std::u16string>& lines) {
  WideStringArray out;
  for (const std::u16string& line : lines) {
    out.Append(WideString::FromChars(line.data(), static_cast<int32_t>(line.size())));
  }
  return out;
}

} // namespace brask
