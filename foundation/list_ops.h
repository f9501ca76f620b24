// Operations on whole lists shared by several subsystems. The string-list operations (finding a
// text ignoring case, blank tests, saving and loading lines in the narrow and three wide
// encodings, splitting a:b pairs) are members of StringArray and WideStringArray declared in
// foundation/ptr_array.h and defined in list_ops.cpp; this header adds the preference list that
// MX-style answers are sorted in and the split of "text:number" entries.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// One entry of a list ordered by preference: a text (an exchanger name), its preference (lower
// is preferred) and a second value that travels with it (a TTL).
struct PreferenceEntry {
  SharedString text;
  int32_t preference = 0;
  int32_t secondValue = 0;
};

class PreferenceArray : public PtrArray<PreferenceEntry> {
public:
  PreferenceArray() = default;
  ~PreferenceArray() override;

  // Sorts the entries by preference, ascending, by selection: for each position i, the first
  // entry with the smallest preference among positions i .. Count() is swapped into position i.
  // The sort is not stable: entries A, B, C with preferences 5, 5, 1 end as C, B, A. Nothing
  // happens for fewer than two entries. Thread-safe (holds the list's lock throughout).
  void SortByPreference();
};

// For every entry of list that holds ':', the text before the first ':' is appended to textsOut
// and the text after it, read as a decimal number (SharedString::ToInt: 0 without digits), to
// numbersOut at the same position; entries without ':' are left out, so the two outputs stay
// parallel. The outputs are not cleared first. Thread-safe (each list's own lock).
void SplitTextNumberPairs(const StringArray& list, StringArray& textsOut, IntArray& numbersOut);

} // namespace brask
