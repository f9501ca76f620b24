// Non-owning views of narrow and wide text (length and pointer); the bytes need not be
// zero-terminated. Comparison, matching and search operate on these views.
#pragma once

#include <cstdint>

#include "foundation/shared_string.h"

namespace brask {

struct TextSlice {
  int32_t length = 0;
  const char* pointer = nullptr;

  TextSlice() = default;
  TextSlice(const char* p, int32_t n) : length(n), pointer(p) {}
  TextSlice(const SharedString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT
  // A view of a zero-terminated text; length 0 for null.
  static TextSlice FromCString(const char* text) { return {text, CStringLength(text)}; }
};

struct WideSlice {
  int32_t length = 0;
  const char16_t* pointer = nullptr;

  WideSlice() = default;
  WideSlice(const char16_t* p, int32_t n) : length(n), pointer(p) {}
  WideSlice(const WideString& s) : length(s.Length()), pointer(s.Data()) {} // NOLINT
  static WideSlice FromCString(const char16_t* text) { return {text, WideTextLength(text)}; }
};

} // namespace brask
