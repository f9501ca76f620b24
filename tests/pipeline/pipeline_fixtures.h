// Test helpers of the pipeline tests: wide lists and texts from literals, with the envelope and
// pattern-list helpers.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <initializer_list>
#include <string>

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

} // namespace brask
