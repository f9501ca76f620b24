// Typed arrays of the foundation's item types (see ptr_array.h).
#include "foundation/ptr_array.h"

namespace brask {

// Defines the array destructors and the StringArray operations built from several PtrArray calls.
// The changing ones hold the list's lock throughout, which works because the calls inside take the
// same recursive lock again.
StringArray::~StringArray() = default;

WideStringArray::~WideStringArray() = default;

IntArray::~IntArray() = default;

TextRowArray::~TextRowArray() = default;

WideTextRowArray::~WideTextRowArray() = default;

StringArray StringArray::FromString(const SharedString& text) {
  StringArray array;
  array.Append(text);
  return array;
}

void StringArray::Assign(const StringArray& other) {
  // Clear would otherwise destroy the items before AppendAll could copy them.
  if (&other == this) {
    return;
  }
  LockGuard guard(*this);
  Clear();
  AppendAll(other);
}

uint32_t StringArray::IndexOf(const SharedString& text) const {
  return FindIf([&text](const SharedString& item) { return item.Equals(text); });
}

bool StringArray::AddIfAbsent(const SharedString& text) {
  LockGuard guard(*this);
  if (IndexOf(text) != 0) {
    return false;
  }
  Append(text);
  return true;
}

bool StringArray::AddMissing(const StringArray& other) {
  LockGuard guard(*this);
  bool added = false;
  for (uint32_t position = 1;; ++position) {
    SharedString text;
    if (!other.GetAt(position, text)) {
      break;
    }
    // Sees the items added in earlier rounds, so a text that occurs twice in other is appended
    // once.
    if (AddIfAbsent(text)) {
      added = true;
    }
  }
  return added;
}

bool StringArray::SetAtGrow(uint32_t position, const SharedString& text) {
  if (position == 0) {
    return false;
  }
  LockGuard guard(*this);
  if (SetAt(position, text)) {
    return true;
  }
  // With 2 items and position 5, empty texts fill 3 and 4, and text lands at 5.
  while (Count() + 1 < position) {
    Append(SharedString());
  }
  Append(text);
  return true;
}

} // namespace brask
