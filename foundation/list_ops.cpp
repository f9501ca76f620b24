// List operations: case-insensitive finds, blank tests, saving and loading lines (narrow, UTF-8,
// UTF-16LE and ANSI), pair splitting and the preference sort.
//
// The file operations copy the items out under the list's lock and write them after releasing
// it (and read a file completely before appending under the lock), so that no container lock is
// held during file I/O. A copy of a string list shares the item representations, so it is cheap.
// A failed seek before reading (RewindPastBom) leaves nothing to recover: the lines read are
// then what the file holds from where it stands.
#include "foundation/list_ops.h"

#include "foundation/charset.h"
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"

#include <utility>

namespace brask {

// ---------------------------------------------------------------------------------------------
// Finds and blank tests

uint32_t StringArray::FindStringNoCase(const TextSlice& text) const {
  return FindIf(
      [&text](const SharedString& item) { return TextSlice(item).EqualsNoCaseExact(text); });
}

bool StringArray::AddUniqueNoCase(const SharedString& text) {
  LockGuard guard(*this);
  if (FindStringNoCase(text) != 0) {
    return false;
  }
  Append(text);
  return true;
}

bool StringArray::AllBlank() const {
  return FindIf([](const SharedString& item) { return !item.IsBlank(); }) == 0;
}

bool WideStringArray::AllBlankWide() const {
  return FindIf([](const WideString& item) { return !item.IsBlank(); }) == 0;
}

// ---------------------------------------------------------------------------------------------
// Saving and loading

namespace {

// Writes one wide line in the encoding of kind. Returns true when it was written completely.
bool WriteWideLine(DiskFile& file, const WideString& line, int kind) {
  if (kind == kEncodingUtf16) {
    return file.WriteLineWide(line.Data(), line.Length());
  }
  const SharedString bytes = kind == kEncodingUtf8 ? WideToUtf8(line) : WideToAnsi(line);
  return file.WriteLine(bytes.Data(), bytes.Length());
}

// True when the file begins with the UTF-16LE byte-order mark FF FE.
bool StartsWithUtf16Bom(DiskFile& file) {
  uint8_t head[2] = {0, 0};
  return file.SeekTo(0) && file.ReadRaw(head, 2) == 2 && head[0] == 0xFF && head[1] == 0xFE;
}

} // namespace

// The new content goes through a DurableFileWriter: until every line is written and synced the
// file keeps its old content, and a failed write never leaves a torn list behind.
bool StringArray::SaveLines(const SharedString& path, bool devicesInPlace) const {
  const StringArray lines(*this);
  DurableFileWriter writer(path);
  if (devicesInPlace) {
    writer.WriteDevicesInPlace();
  }
  if (!writer.Begin()) {
    return false;
  }
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const SharedString* line = lines.At(i);
    if (!writer.File().WriteLine(line->Data(), line->Length())) {
      return false;
    }
  }
  return writer.Commit();
}

bool StringArray::LoadLines(const SharedString& path) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  StringArray lines;
  SharedString line;
  while (file.ReadLine(line)) {
    lines.Append(line);
  }
  AppendAll(lines);
  return true;
}

bool WideStringArray::SaveWideLines(const SharedString& path, int kind) const {
  const WideStringArray lines(*this);
  DurableFileWriter writer(path);
  if (!writer.Begin() || !writer.File().WriteBom(kind)) {
    return false;
  }
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    if (!WriteWideLine(writer.File(), *lines.At(i), kind)) {
      return false;
    }
  }
  return writer.Commit();
}

bool WideStringArray::LoadWideLines(const SharedString& path) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  const int kind = file.DetectEncoding();
  WideStringArray lines;
  if (kind == kEncodingUtf16) {
    // UTF-16 text without a mark (recognised by its zero second byte) starts at offset 0.
    static_cast<void>(file.RewindPastBom(StartsWithUtf16Bom(file) ? kEncodingUtf16 : 0));
    WideString line;
    while (file.ReadLineWide(line)) {
      lines.Append(line);
    }
  } else {
    static_cast<void>(file.RewindPastBom(kind));
    SharedString line;
    while (file.ReadLine(line)) {
      lines.Append(kind == kEncodingUtf8 ? Utf8ToWide(line) : AnsiToWide(line));
    }
  }
  AppendAll(lines);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pairs

void StringArray::SplitPairs(StringArray& namesOut, StringArray& valuesOut) const {
  for (uint32_t position = 1;; ++position) {
    SharedString value;
    if (!GetAt(position, value)) {
      break;
    }
    SharedString name;
    if (value.SplitAtChar(':', name)) {
      namesOut.Append(name);
      valuesOut.Append(value);
    }
  }
}

void WideStringArray::SplitPairs(StringArray& namesOut, WideStringArray& valuesOut) const {
  for (uint32_t position = 1;; ++position) {
    WideString value;
    if (!GetAt(position, value)) {
      break;
    }
    WideString name;
    if (value.SplitAtChar(u':', name)) {
      namesOut.Append(WideToAnsi(name));
      valuesOut.Append(value);
    }
  }
}

WideString CleanedWideText(const WideString& text) {
  WideString cleaned = text;
  cleaned.TrimBlanks();
  cleaned.StripEnclosing(u'"', u'"');
  return cleaned;
}

uint32_t WideStringArray::AppendCleaned(const WideStringArray& source, WideStringArray& target) {
  uint32_t appended = 0;
  for (uint32_t position = 1;; ++position) {
    WideString text;
    if (!source.GetAt(position, text)) {
      break;
    }
    WideString cleaned = CleanedWideText(text);
    if (!cleaned.IsBlank()) {
      target.Append(cleaned);
      ++appended;
    }
  }
  return appended;
}

void SplitTextNumberPairs(const StringArray& list, StringArray& textsOut, IntArray& numbersOut) {
  for (uint32_t position = 1;; ++position) {
    SharedString value;
    if (!list.GetAt(position, value)) {
      break;
    }
    SharedString text;
    if (value.SplitAtChar(':', text)) {
      int32_t number = 0;
      value.ToInt(number);
      textsOut.Append(text);
      numbersOut.Append(number);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Preference sort

PreferenceArray::~PreferenceArray() = default;

void PreferenceArray::SortByPreference() {
  LockGuard guard(*this);
  const uint32_t count = Count();
  if (count < 2) {
    return;
  }
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t smallest = i;
    for (uint32_t j = i + 1; j <= count; ++j) {
      // Only a strictly smaller preference replaces the current minimum.
      if (At(j)->preference < At(smallest)->preference) {
        smallest = j;
      }
    }
    if (smallest != i) {
      std::swap(*At(i), *At(smallest));
    }
  }
}

} // namespace brask
