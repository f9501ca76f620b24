// Replacing, splitting and joining texts: cutting record and CSV lines into fields, joining
// lists back into one line, collapsing white space and enclosing texts. The in-place
// operations are members of SharedString and WideString (shared_string.h, defined in
// text_replace.cpp).
//
// All functions work on the caller's values; list items are read under the list's lock, one
// at a time. Thread-safe in that sense.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"

#include <cstdint>

namespace brask {

// Splitting a line into fields is TextSlice::SplitFields (text_slice.h).

// One new string: every item followed by separator, also the last one ("a, b, "); a null or
// empty separator adds nothing.
SharedString JoinStrings(const StringArray& list, const char* separator);
// The list's items each followed by one space, then white space collapsed and trimmed
// (CollapseAndTrimWide), built in one pass; an all-blank result is the empty text.
WideString JoinWideWords(const WideStringArray& list);

// A new string in which every run of white space, also at either end, is one space.
SharedString CollapseWhiteSpace(const TextSlice& text);
// The wide twin (the wide white-space class).
WideString CollapseWideWhiteSpace(const WideSlice& text);
// CollapseWideWhiteSpace, then leading and trailing white space removed; the empty text when
// nothing else remains.
WideString CollapseAndTrimWide(const WideSlice& text);

// A new string: open, the zero-terminated text (nothing for null), close.
SharedString EncloseText(const char* text, char open, char close);
WideString EncloseWideText(const char16_t* text, char16_t open, char16_t close);

} // namespace brask
