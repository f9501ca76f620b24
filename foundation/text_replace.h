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

// Builds the text JoinWideWords gives, a piece at a time, onto the end of a string: words are
// added in pieces, and a break (white space, the end of an item) between two words becomes one
// space; none comes first or last. The string grows geometrically when a piece does not
// fit; a caller that knows the total reserves it first. Works on the caller's string only, which
// must outlive the joiner.
class WideWordJoiner {
public:
  explicit WideWordJoiner(WideString& out) : out_(out) {}

  // Appends chars[0, n), none of them white space, to the current word (after one space when a
  // break came before it and the string is not empty).
  void AddWordChars(const char16_t* chars, int32_t n);

  // Ends the current word, as white space does: what follows begins a new one.
  void Break() { space_ = true; }

  // Empties the string and starts again.
  void Clear();

private:
  WideString& out_;
  bool space_ = false;
};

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
