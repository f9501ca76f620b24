// Test helpers of the pipeline tests: wide lists and texts from literals and back, with the
// envelope and pattern-list helpers.
#pragma once

#include "foundation/charset.h"
#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/mailformat/envelope_fixtures.h"
#include "tests/net/list_fixtures.h"

namespace brask {

inline WideStringArray WideList(std::initializer_list<const char16_t*> texts) {
  WideStringArray list;
  for (const char16_t* text : texts) {
    list.Append(WideString(text));
  }
  return list;
}

inline std::u16string U16(const WideString& text) {
  return std::u16string(text.Data(), static_cast<size_t>(text.Length()));
}

// The text as WideToAnsi converts it.
inline std::string Narrow(const WideString& text) {
  return std::string(WideToAnsi(text).CStr());
}

// The lines, each as Narrow converts it.
inline std::vector<std::string> NarrowLines(const WideStringArray& lines) {
  std::vector<std::string> out;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    out.push_back(Narrow(*lines.At(i)));
  }
  return out;
}

} // namespace brask
