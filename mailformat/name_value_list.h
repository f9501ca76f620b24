// NameValueList: the pairs of a header parameter list or a tag list. The leading value of a
// field ("multipart/mixed", "base64") is stored as a pair whose name is that value and whose
// value is empty, so a content type is tested by looking up a pair name.
//
// A list belongs to one thread at a time; its PtrArray lock is never activated.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// RFC 2046 section 5.1.1 allows 70 characters; some writers use a few more.
constexpr int32_t kMaxMimeBoundaryLength = 200;

struct NameValuePair {
  SharedString name;
  SharedString value;
};

class NameValueList : public PtrArray<NameValuePair> {
public:
  NameValueList() = default;
  NameValueList(const NameValueList& source) = default;
  ~NameValueList() override = default;

  // Position of the first pair whose name equals name ignoring ASCII case (same length);
  // 0 when none.
  uint32_t IndexOf(const TextSlice& name) const;
  // Position of the first pair whose name begins with prefix ignoring ASCII case; 0 when none.
  uint32_t FindNamePrefix(const TextSlice& prefix) const;
  // Empties valueOut; for a position inside the list copies that pair's value into it. Returns
  // true when the value is neither empty nor only spaces.
  bool ValueAt(uint32_t position, SharedString& valueOut) const;
  // ValueAt of IndexOf(name): false when the name is absent or its value blank.
  bool GetValue(const TextSlice& name, SharedString& valueOut) const;
  // Appends the pair of an item "name = value": split at the first '=', the name trimmed, the
  // value unquoted (spaces trimmed, enclosing single or double quotes removed repeatedly). An
  // item without '=' gives its trimmed text as the name and an empty value. Pairs with a name
  // already present are appended too (IndexOf finds the first).
  void AddAssignment(const TextSlice& item);
  // The multipart boundary: the value of "boundary" with one pair of enclosing double quotes
  // removed; when a double quote still occurs, the value is cut before the first double quote,
  // ';' or white-space character. Returns true when the boundary is not empty and has at most
  // kMaxMimeBoundaryLength characters (a longer one is none: every possible delimiter is compared
  // with all of it, so a long one would make the reading of a part quadratic).
  bool GetBoundary(SharedString& boundaryOut) const;
};

} // namespace brask
