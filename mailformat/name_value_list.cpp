// Parameter pairs. See name_value_list.h.
#include "mailformat/name_value_list.h"

#include "foundation/text_slice.h"

namespace brask {

// Keeps header parameters as name/value pairs and reads them back by name. Positions count from 1
// and 0 means not found, so GetValue can hand the result of IndexOf to ValueAt, and GetBoundary
// builds on GetValue. AddAssignment cleans names and values as they enter, so lookups compare
// trimmed names.
uint32_t NameValueList::IndexOf(const TextSlice& name) const {
  return FindIf(
      [&](const NameValuePair& pair) { return TextSlice(pair.name).EqualsNoCaseExact(name); });
}

uint32_t NameValueList::FindNamePrefix(const TextSlice& prefix) const {
  return FindIf(
      [&](const NameValuePair& pair) { return TextSlice(pair.name).StartsWithNoCase(prefix); });
}

bool NameValueList::ValueAt(uint32_t position, SharedString& valueOut) const {
  valueOut.Clear();
  const NameValuePair* pair = At(position);
  if (pair == nullptr) {
    return false;
  }
  valueOut = pair->value;
  return !valueOut.IsBlank();
}

bool NameValueList::GetValue(const TextSlice& name, SharedString& valueOut) const {
  const uint32_t position = IndexOf(name);
  if (position == 0) {
    valueOut.Clear();
    return false;
  }
  return ValueAt(position, valueOut);
}

void NameValueList::AddAssignment(const TextSlice& item) {
  auto pair = std::make_unique<NameValuePair>();
  // Only the first '=' splits, so a value may hold more of them: boundary="a=b" splits at index 8
  // and stores the value a=b.
  const int32_t equals = FindByte(item.pointer, item.length, '=');
  if (equals < 0) {
    pair->name.AssignSlice(item);
  } else {
    pair->name.AssignSlice(TextSlice(item.pointer, equals));
    pair->value.AssignSlice(TextSlice(item.pointer + equals + 1, item.length - equals - 1));
    pair->value.Unquote(false);
  }
  pair->name.Trim();
  AppendOwned(std::move(pair));
}

bool NameValueList::GetBoundary(SharedString& boundaryOut) const {
  if (!GetValue(TextSlice::FromCString("boundary"), boundaryOut)) {
    return false;
  }
  (void)boundaryOut.StripEnclosing('"', '"');
  // A quote that is still inside marks text running on after the value: abc" x is cut at index 3
  // and gives abc. Without a quote, spaces and ';' stay in the boundary.
  if (FindByte(boundaryOut.Data(), boundaryOut.Length(), '"') >= 0) {
    int32_t end = 0;
    while (end < boundaryOut.Length()) {
      const char ch = boundaryOut.At(end);
      if (ch == '"' || ch == ';' || IsWhiteSpaceChar(ch)) {
        break;
      }
      ++end;
    }
    boundaryOut.KeepLeft(end);
  }
  return !boundaryOut.IsEmpty() && boundaryOut.Length() <= kMaxMimeBoundaryLength;
}

} // namespace brask
