// Header fields. See header_field.h.
#include "mailformat/header_field.h"

#include "foundation/text_slice.h"
#include "mailformat/header_syntax.h"
#include "mailformat/name_value_list.h"

namespace brask {

// Turns the raw lines of a header field into a name and an unfolded value, and answers lookups by
// name over a list of fields. SetRawLines keeps the lines and leaves the first one to
// SplitFirstLine. The list readers match through HasName, and ParseParameters passes each matching
// value on to the header syntax helpers. List positions start at 1, so 0 can mean "not found".
HeaderField& HeaderField::operator=(const HeaderField& other) {
  if (this != &other) {
    name = other.name;
    value = other.value;
    rawLines.Assign(other.rawLines);
  }
  return *this;
}

HeaderField HeaderField::FromRawLines(const StringArray& lines) {
  HeaderField field;
  (void)field.SetRawLines(lines);
  return field;
}

bool HeaderField::SetRawLines(const StringArray& lines) {
  rawLines.Assign(lines);
  value.Clear();
  bool hasColon = false;
  const uint32_t count = rawLines.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const SharedString& line = *rawLines.At(i);
    if (line.IsEmpty()) {
      continue;
    }
    // An empty first line never gets here, so hasColon stays false even when a later line holds a
    // colon.
    if (i == 1) {
      hasColon = SplitFirstLine(line);
      continue;
    }
    // The fold becomes one space: "text/plain;" followed by a tab and "charset=x" gives
    // "text/plain; charset=x".
    if (line.At(0) != ' ' && IsWhiteSpaceChar(line.At(0))) {
      value.AppendChar(' ');
      value.Append(line.Data() + 1, line.Length() - 1);
    } else {
      value += line;
    }
  }
  // Needed although SplitFirstLine trims too: after a bare "Subject:" the line " hi" leaves the
  // value as " hi".
  if (hasColon) {
    value.Trim();
  }
  return hasColon;
}

bool HeaderField::SplitFirstLine(const SharedString& line) {
  // Only the first colon splits: "Subject : a:b" gives the name "Subject" and the value "a:b".
  const int32_t colon = FindByte(line.Data(), line.Length(), ':');
  if (colon < 0) {
    return false;
  }
  name.AssignSlice(TextSlice(line.Data(), colon));
  name.TrimRight();
  value.AssignSlice(TextSlice(line.Data() + colon + 1, line.Length() - colon - 1));
  value.Trim();
  return true;
}

bool HeaderField::HasName(const TextSlice& text) const {
  if (name.IsEmpty()) {
    return false;
  }
  if (TextSlice(name).EqualsNoCaseExact(text)) {
    return true;
  }
  // The length is compared first, which keeps the index inside text: "Subject:" has 8 characters,
  // the name 7, and the colon is at index 7.
  return text.length == name.Length() + 1 && text.pointer[name.Length()] == ':' &&
         TextSlice(name).EqualsNoCaseExact(TextSlice(text.pointer, name.Length()));
}

SharedString HeaderField::Format() const {
  SharedString text;
  text.Reserve(name.Length() + value.Length() + 2);
  text += name;
  text += ": ";
  text += value;
  return text;
}

int32_t HeaderField::RawLength() const {
  int32_t total = 0;
  const uint32_t count = rawLines.Count();
  for (uint32_t i = 1; i <= count; ++i) {
    total += rawLines.At(i)->Length();
  }
  return total;
}

uint32_t HeaderFieldArray::FindByName(const TextSlice& name) const {
  return FindIf([&](const HeaderField& field) { return field.HasName(name); });
}

void HeaderFieldArray::ParseParameters(const TextSlice& name, NameValueList& pairsOut,
                                       StringArray& rawItemsOut) const {
  // Emptied once, before the loop, so that fields of the same name can add up.
  pairsOut.Clear();
  rawItemsOut.Clear();
  const uint32_t count = Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const HeaderField& field = *At(i);
    if (!field.HasName(name)) {
      continue;
    }
    TextSlice cursor(field.value);
    SkipCommentsAndSpace(cursor);
    // The item limit counts per call, so each matching field may add up to kMaxParameterItems.
    ParseParameterList(cursor, pairsOut, rawItemsOut);
  }
}

void HeaderFieldArray::GetParameters(const TextSlice& name, NameValueList& pairsOut) const {
  StringArray rawItems;
  ParseParameters(name, pairsOut, rawItems);
}

void HeaderFieldArray::CollectValues(const TextSlice& name, StringArray& valuesOut) const {
  valuesOut.Clear();
  const uint32_t count = Count();
  for (uint32_t i = 1; i <= count; ++i) {
    const HeaderField& field = *At(i);
    if (field.HasName(name)) {
      valuesOut.Append(field.value);
    }
  }
}

bool HeaderFieldArray::FirstValue(const TextSlice& name, SharedString& valueOut) const {
  valueOut.Clear();
  const uint32_t position = FindByName(name);
  // The return value alone tells a missing field from one whose value is empty.
  if (position == 0) {
    return false;
  }
  valueOut = At(position)->value;
  return true;
}

} // namespace brask
