// HeaderField: one header field of a message with its raw lines, and HeaderFieldArray, the
// fields of a header block in file order with the parameter readers the parser uses for
// Content-Type, Content-Transfer-Encoding and Content-Disposition.
//
// Plain records with value semantics; a list belongs to one thread at a time.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class NameValueList;

struct HeaderField {
  SharedString name;    // field name without the colon, trailing white space removed
  SharedString value;   // unfolded value, trimmed at both ends
  StringArray rawLines; // the lines exactly as read, without line ends

  HeaderField() = default;
  HeaderField(const HeaderField& other) = default;
  HeaderField& operator=(const HeaderField& other);

  // A field made from its raw lines with SetRawLines.
  static HeaderField FromRawLines(const StringArray& lines);

  // Replaces rawLines by a copy of lines and rebuilds name and value: the first line is split at
  // its colon (SplitFirstLine); each later non-empty line is appended to the value (RFC 5322
  // section 2.2.3 unfolding): a line beginning with a space whole, one beginning with another
  // white-space character as one space and the rest, any other line whole. Empty lines are
  // skipped. Returns true when the first line is not empty and holds a colon; then the value is
  // trimmed at both ends. A field whose first line has no colon keeps an empty name.
  bool SetRawLines(const StringArray& lines);
  // At the first ':' of line: name = the text before it, trailing white space removed, value =
  // the text after it, trimmed. Returns false (nothing changed) for a line without ':'.
  bool SplitFirstLine(const SharedString& line);
  // True when text equals the name ignoring ASCII case (same length), or is the name followed by
  // ':'. An empty name never matches.
  bool HasName(const TextSlice& text) const;
  // "name: value".
  SharedString Format() const;
  // The summed length of the raw lines, line ends not counted.
  int32_t RawLength() const;
};

class HeaderFieldArray : public PtrArray<HeaderField> {
public:
  HeaderFieldArray() = default;
  HeaderFieldArray(const HeaderFieldArray& source) = default;
  ~HeaderFieldArray() override = default;

  // Position of the first field that HasName accepts; 0 when none.
  uint32_t FindByName(const TextSlice& name) const;
  // Empties both outputs, then parses the value of every field named name (HasName) with
  // SkipCommentsAndSpace and ParseParameterList, appending; fields of the same name add up.
  void ParseParameters(const TextSlice& name, NameValueList& pairsOut,
                       StringArray& rawItemsOut) const;
  // ParseParameters without the raw items.
  void GetParameters(const TextSlice& name, NameValueList& pairsOut) const;
  // Empties valuesOut and appends the unfolded value of every field named name, in order.
  void CollectValues(const TextSlice& name, StringArray& valuesOut) const;
  // The unfolded value of the first field named name into valueOut (emptied first). Returns
  // true when there is such a field.
  bool FirstValue(const TextSlice& name, SharedString& valueOut) const;
};

} // namespace brask
