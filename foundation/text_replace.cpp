// Replacing, splitting and joining texts (see text_replace.h and the members of SharedString
// and WideString under "Replacing, splitting and joining").
#include "foundation/text_replace.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brask {
namespace {

// Replaces up to count (<= 0: all) non-overlapping occurrences of find by with, left to
// right, resuming after each match so that inserted text is never searched again. The matches
// are counted first, so that the result is reserved at its full length and built in one pass;
// nothing is rebuilt when nothing matched (so a shared text stays shared).
template <typename Str, typename Char>
void ReplaceText(Str& text, const Char* find, int32_t findLength, const Char* with,
                 int32_t withLength, int32_t count) {
  const int32_t length = text.Length();
  if (with == nullptr || findLength <= 0 || length < findLength) {
    return;
  }
  const Char* chars = text.Data();
  // The next match at or after from, or -1.
  auto nextMatch = [&](int32_t from) {
    for (int32_t position = from; position <= length - findLength; ++position) {
      int32_t i = 0;
      while (i < findLength && chars[position + i] == find[i]) {
        ++i;
      }
      if (i == findLength) {
        return position;
      }
    }
    return -1;
  };
  int64_t matches = 0;
  for (int32_t at = nextMatch(0); at >= 0 && (count <= 0 || matches < count);
       at = nextMatch(at + findLength)) {
    ++matches;
  }
  if (matches == 0) {
    return;
  }
  Str result;
  const int64_t resultLength = length + matches * (withLength - findLength);
  if (resultLength > 0 && resultLength < INT32_MAX - 64) {
    result.Reserve(static_cast<int32_t>(resultLength));
  }
  int32_t copiedUpTo = 0;
  for (int64_t replaced = 0; replaced < matches; ++replaced) {
    const int32_t at = nextMatch(copiedUpTo);
    result.Append(chars + copiedUpTo, at - copiedUpTo);
    result.Append(with, withLength);
    copiedUpTo = at + findLength;
  }
  result.Append(chars + copiedUpTo, length - copiedUpTo);
  text = result;
}

// Keeps the characters for which keep(ch) is true; the string is rebuilt only when one goes.
template <typename Str, typename Keep>
void KeepChars(Str& text, Keep keep) {
  const int32_t length = text.Length();
  int32_t first = 0;
  while (first < length && keep(text.At(first))) {
    ++first;
  }
  if (first == length) {
    return;
  }
  text.MakeUnique();
  auto* buffer = text.GetBuffer();
  int32_t out = first;
  for (int32_t i = first + 1; i < length; ++i) {
    if (keep(buffer[i])) {
      buffer[out++] = buffer[i];
    }
  }
  text.SetLength(out);
}

template <typename Str, typename Char>
bool SplitAt(Str& text, Char ch, Str& beforeOut) {
  const int32_t length = text.Length();
  for (int32_t i = 0; i < length; ++i) {
    if (text.At(i) == ch) {
      Str before;
      before.Append(text.Data(), i);
      beforeOut = before;
      text.Keep(i + 1, length - i - 1); // a count of 0 leaves the empty text
      return true;
    }
  }
  return false;
}

template <typename Str, typename Char>
int32_t CountOf(const Str& text, Char ch) {
  int32_t n = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    n += text.At(i) == ch ? 1 : 0;
  }
  return n;
}

template <typename Str, typename Slice, typename IsSpace>
Str Collapse(const Slice& text, IsSpace isSpace) {
  Str result;
  if (text.length > 0) {
    result.Reserve(text.length);
  }
  bool inSpace = false;
  for (int32_t i = 0; i < text.length; ++i) {
    if (isSpace(text.pointer[i])) {
      if (!inSpace) {
        result.AppendChar(' ');
      }
      inSpace = true;
    } else {
      result.AppendChar(text.pointer[i]);
      inSpace = false;
    }
  }
  return result;
}

} // namespace

void SharedString::Replace(const char* find, const char* with, int32_t count) {
  ReplaceText(*this, find, CStringLength(find), with, CStringLength(with), count);
}

void WideString::ReplaceAll(const char16_t* find, const char16_t* with, int32_t count) {
  ReplaceText(*this, find, WideTextLength(find), with, WideTextLength(with), count);
}

void SharedString::ReplaceChar(char from, char to, int32_t count) {
  int32_t replaced = 0;
  for (int32_t i = 0; i < Length() && (count <= 0 || replaced < count); ++i) {
    if (At(i) == from) {
      GetBuffer()[i] = to; // GetBuffer makes the text private on the first write only
      ++replaced;
    }
  }
}

void SharedString::RemoveChar(char ch) {
  KeepChars(*this, [ch](char c) { return c != ch; });
}

void SharedString::RemoveWhiteSpace() {
  KeepChars(*this, [](char c) { return !IsWhiteSpaceChar(c); });
}

bool SharedString::SplitAtChar(char ch, SharedString& beforeOut) {
  return SplitAt(*this, ch, beforeOut);
}

bool WideString::SplitAtChar(char16_t ch, WideString& beforeOut) {
  return SplitAt(*this, ch, beforeOut);
}

int32_t SharedString::CountChar(char ch) const {
  return CountOf(*this, ch);
}

int32_t WideString::CountChar(char16_t ch) const {
  return CountOf(*this, ch);
}

int32_t WideString::CountText(const char16_t* text) const {
  const int32_t n = WideTextLength(text);
  const int32_t length = Length();
  if (n == 0 || length == 0 || n > length) {
    return 0;
  }
  int32_t hits = 0;
  for (int32_t position = 0; position <= length - n; ++position) {
    int32_t i = 0;
    while (i < n && At(position + i) == text[i]) {
      ++i;
    }
    hits += i == n ? 1 : 0; // the search goes on one character after each hit
  }
  return hits;
}

bool TextSlice::SplitFields(char separator, int32_t count, StringArray& listOut) const {
  const TextSlice& line = *this;
  listOut.Clear();
  if (count < 1) {
    return false;
  }
  SharedString field;
  bool quoted = false;
  int32_t fieldNumber = 1;
  bool complete = false;
  for (int32_t i = 0; i < line.length && !complete; ++i) {
    const char ch = line.pointer[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == separator && !quoted) {
      listOut.Append(field);
      field = SharedString();
      if (fieldNumber >= count) {
        complete = true;
      }
      ++fieldNumber;
    } else {
      field.AppendChar(ch);
    }
  }
  if (listOut.Count() < static_cast<uint32_t>(count)) {
    listOut.Append(field);
  }
  const bool gotField = listOut.Count() > 0;
  while (listOut.Count() < static_cast<uint32_t>(count)) {
    listOut.Append(SharedString());
  }
  return gotField;
}

namespace {

template <typename Str, typename Array, typename Char>
Str Join(const Array& list, const Char* separator, int32_t separatorLength) {
  // Sum the lengths first so that the result is reserved in one step.
  int64_t total = 1024;
  uint32_t items = 0;
  {
    LockGuard guard(list);
    items = list.Count();
    for (uint32_t position = 1; position <= items; ++position) {
      total += list.At(position)->Length() + separatorLength + 1;
    }
  }
  Str result;
  result.Reserve(static_cast<int32_t>(total > INT32_MAX - 64 ? INT32_MAX - 64 : total));
  for (uint32_t position = 1;; ++position) {
    Str item;
    if (!list.GetAt(position, item)) {
      break;
    }
    result.AppendString(item);
    result.Append(separator, separatorLength);
  }
  return result;
}

// open, the n characters from chars, close.
template <typename Str, typename Char>
Str Enclosed(const Char* chars, int32_t n, Char open, Char close) {
  Str result;
  result.Reserve(n + 2);
  result.AppendChar(open);
  result.Append(chars, n);
  result.AppendChar(close);
  return result;
}

} // namespace

SharedString JoinStrings(const StringArray& list, const char* separator) {
  return Join<SharedString>(list, separator, CStringLength(separator));
}

WideString WideStringArray::Join(const WideStringArray& list, const char16_t* separator) {
  return brask::Join<WideString>(list, separator, WideTextLength(separator));
}

void WideWordJoiner::AddWordChars(const char16_t* chars, int32_t n) {
  if (n <= 0) {
    return;
  }
  // At most the characters and one space are added.
  const int64_t needed = static_cast<int64_t>(out_.Length()) + n + 1;
  if (needed >= out_.Capacity()) {
    // Past 2 GB Reserve ends the process, as a failed allocation does.
    const int64_t grown = std::max<int64_t>(needed, 2 * static_cast<int64_t>(out_.Capacity()));
    out_.Reserve(static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX)));
  }
  int32_t length = out_.Length();
  char16_t* out = out_.GetBuffer();
  if (space_ && length > 0) {
    out[length++] = u' ';
  }
  space_ = false;
  std::memcpy(out + length, chars, static_cast<size_t>(n) * sizeof(char16_t));
  out_.SetLength(length + n);
}

void WideWordJoiner::Clear() {
  out_.Clear();
  space_ = false;
}

WideString JoinWideWords(const WideStringArray& list) {
  // Joined, collapsed and trimmed in one pass into one buffer: a run of white space (the space
  // between two items included) becomes one space when a character that is not white space
  // follows it and one came before it; white space at either end is dropped.
  LockGuard guard(list);
  const uint32_t items = list.Count();
  int64_t total = 0;
  for (uint32_t position = 1; position <= items; ++position) {
    total += list.At(position)->Length() + 1;
  }
  WideString result;
  if (total == 0 || total > INT32_MAX - 64) {
    return total == 0 ? result : CollapseAndTrimWide(WideStringArray::Join(list, u" "));
  }
  result.Reserve(static_cast<int32_t>(total));
  char16_t* out = result.GetBuffer();
  int32_t length = 0;
  bool space = false;
  for (uint32_t position = 1; position <= items; ++position) {
    const WideString& item = *list.At(position);
    const char16_t* chars = item.Data();
    const int32_t n = item.Length();
    for (int32_t i = 0; i < n;) {
      // A run of printable ASCII characters (none of them white space) is copied at once.
      int32_t end = i;
      while (end < n && chars[end] > 0x20 && chars[end] < 0x7F) {
        ++end;
      }
      const char16_t ch = chars[i];
      // IsWideSpaceChar, with the characters below U+0085 decided here.
      const bool white = end == i && (ch < 0x85 ? (ch == 0x20 || (ch >= 0x09 && ch <= 0x0D))
                                                : IsWideSpaceChar(ch));
      if (white) {
        space = true;
        ++i;
        continue;
      }
      if (space && length > 0) {
        out[length++] = u' ';
      }
      space = false;
      if (end == i) {
        out[length++] = ch;
        ++i;
        continue;
      }
      std::memcpy(out + length, chars + i, static_cast<size_t>(end - i) * sizeof(char16_t));
      length += end - i;
      i = end;
    }
    space = true;
  }
  result.SetLength(length);
  return result;
}

SharedString CollapseWhiteSpace(const TextSlice& text) {
  return Collapse<SharedString>(text, [](char c) { return IsWhiteSpaceChar(c); });
}

WideString CollapseWideWhiteSpace(const WideSlice& text) {
  return Collapse<WideString>(text, [](char16_t c) { return IsWideSpaceChar(c); });
}

WideString CollapseAndTrimWide(const WideSlice& text) {
  WideString collapsed = CollapseWideWhiteSpace(text);
  collapsed.Trim();
  return collapsed;
}

SharedString EncloseText(const char* text, char open, char close) {
  return Enclosed<SharedString>(text, CStringLength(text), open, close);
}

WideString EncloseWideText(const char16_t* text, char16_t open, char16_t close) {
  return Enclosed<WideString>(text, WideTextLength(text), open, close);
}

} // namespace brask
