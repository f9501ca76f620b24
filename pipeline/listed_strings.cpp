// Listed-string search and match excerpts.
#include "pipeline/listed_strings.h"

#include "classifiers/phrase_scanner.h"
#include "foundation/text_slice.h"

#include <vector>

namespace brask {

namespace {

// Below these sizes the entries are searched one at a time: building the automaton for a
// handful of entries or a subject line costs more than it saves.
constexpr size_t kScanOnceMinEntries = 16;
constexpr int32_t kScanOnceMinText = 8192;

// The characters a match of the entry spans, as far as the entry says: a whole-word entry
// without its enclosing white space. (A wildcard's run is not known; the entry's length stands.)
int32_t MatchLength(const WideString& entry) {
  const char16_t* p = entry.Data();
  int32_t n = entry.Length();
  (void)TrimWholeWordPattern(p, n);
  return n;
}

// The position (in entries) of the first entry that occurs in text, found in one pass; -1 when
// none does.
int32_t FirstEntryScanned(const std::vector<WideString>& entries, const WideString& text,
                          bool caseSensitive) {
  PhraseScanner scanner;
  const PhraseScanner::Mode mode =
      caseSensitive ? PhraseScanner::Mode::kCase : PhraseScanner::Mode::kNoCase;
  for (const WideString& entry : entries) {
    scanner.Add(entry.Data(), mode);
  }
  scanner.Build();
  std::vector<uint32_t> hits;
  scanner.Scan(WideSlice(text), hits);
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i] != 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

bool HasZeroChar(const WideString& entry) {
  return FindWideChar(entry.Data(), entry.Length(), u'\0') >= 0;
}

} // namespace

bool FindListedString(const WideStringArray& patterns, const WideString& text, bool caseSensitive,
                      WideString& entryOut, WideString& excerptOut) {
  if (text.IsBlank()) {
    return false;
  }
  const int flags = kTextWildcards | kTextWord | (caseSensitive ? 0 : kTextIgnoreCase);
  // Copies share the entries' texts; they keep them alive for the scanner and free the list's
  // lock while searching.
  std::vector<WideString> entries;
  bool scanOnce = text.Length() >= kScanOnceMinText;
  WideString entry;
  for (uint32_t position = 1; patterns.GetAt(position, entry); ++position) {
    if (!entry.IsBlank()) {
      scanOnce = scanOnce && !HasZeroChar(entry); // the scanner reads zero-terminated entries
      entries.push_back(entry);
    }
  }
  size_t first = 0;
  if (scanOnce && entries.size() >= kScanOnceMinEntries) {
    const int32_t found = FirstEntryScanned(entries, text, caseSensitive);
    if (found < 0) {
      return false;
    }
    first = static_cast<size_t>(found);
  }
  for (size_t i = first; i < entries.size(); ++i) {
    const int32_t at = WideSlice(text).Find(WideSlice(entries[i]), flags);
    if (at >= 0) {
      entryOut = entries[i];
      excerptOut = ExcerptAtMatch(text, at, MatchLength(entries[i]));
      return true;
    }
  }
  return false;
}

bool FindListedStringIfAny(const WideStringArray& patterns, const WideString& text,
                           bool caseSensitive, WideString& entryOut, WideString& excerptOut) {
  if (text.IsEmpty() || patterns.IsEmpty()) {
    return false;
  }
  return FindListedString(patterns, text, caseSensitive, entryOut, excerptOut);
}

WideString ExcerptAtMatch(const WideString& text, int32_t position, int32_t length) {
  const int32_t total = text.Length();
  if (position < 0 || position >= total) {
    return WideString();
  }
  const char16_t* chars = text.Data();
  // Start about 15 characters before the match; move left to just after white space, at most 10
  // characters further.
  int32_t start = position < 16 ? 0 : position - 15;
  for (int32_t steps = 0; start > 0 && steps < 10; ++steps) {
    if (IsWideSpaceChar(chars[start])) {
      ++start;
      break;
    }
    --start;
  }
  // End about 16 characters after the match; move right to the next white space, at most 10
  // characters further.
  int64_t end = int64_t{position} + (length > 0 ? length : 0) + 16;
  if (end < total) {
    for (int32_t steps = 0; end < total && steps < 10 && !IsWideSpaceChar(chars[end]); ++steps) {
      ++end;
    }
  } else {
    end = total;
  }
  WideString excerpt = WideString::FromChars(chars + start, static_cast<int32_t>(end) - start);
  excerpt.Trim();
  return excerpt;
}

} // namespace brask
