// Test helpers: the project's string types as std strings, so that expectations compare with
// literals and failures print readably. One copy for every test binary: file-local copies of these
// would collide when the test files of a binary are compiled together (unity builds).
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <string>
#include <vector>

namespace brask {

inline std::string Str(const SharedString& text) {
  return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

inline std::u16string Str(const WideString& text) {
  return std::u16string(text.Data(), static_cast<size_t>(text.Length()));
}

// The texts of a list, first to last.
inline std::vector<std::string> Texts(const StringArray& values) {
  std::vector<std::string> texts;
  for (uint32_t i = 1; i <= values.Count(); ++i) {
    texts.push_back(Str(*values.At(i)));
  }
  return texts;
}

} // namespace brask
