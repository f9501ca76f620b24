// Listed-string search and match excerpts.
#include "pipeline/listed_strings.h"

#include "classifiers/phrase_scanner.h"
#include "foundation/lock.h"
#include "foundation/text_slice.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace brask {

namespace {

// Below these sizes the entries are searched one at a time: building the automaton for a
// handful of entries or a subject line costs more than it saves. Above them the entry-by-entry
// search would read the text once per entry, which costs more than the automaton.
constexpr size_t kScanOnceMinEntries = 16;
constexpr int32_t kScanOnceMinText = 256;
constexpr int64_t kScanOnceMinWork = int64_t{16} * 8192; // entries times text characters

// The characters a match of the entry spans, as far as the entry says: a whole-word entry
// without its enclosing white space. (A wildcard's run is not known; the entry's length stands.)
int32_t MatchLength(const WideString& entry) {
  const char16_t* p = entry.Data();
  int32_t n = entry.Length();
  (void)TrimWholeWordPattern(p, n);
  return n;
}

// A built scanner for one list of entries and one case mode. It holds its own copies of the
// entries, which the scanner reads (zero-terminated) for as long as it lives.
struct BuiltScanner {
  bool caseSensitive = false;
  std::vector<std::u16string> entries;
  PhraseScanner scanner;

  bool Holds(const std::vector<WideString>& list, bool caseFlag) const {
    if (caseFlag != caseSensitive || list.size() != entries.size()) {
      return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      if (entries[i].size() != static_cast<size_t>(list[i].Length()) ||
          entries[i].compare(0, entries[i].size(), list[i].Data(), entries[i].size()) != 0) {
        return false;
      }
    }
    return true;
  }
};

// The scanners of the lists searched last. A configured list is searched for every message with
// the same entries, and building its automaton costs many times more than a scan of a mail text;
// so a built scanner is kept and used again while its list stays the same. Looked up by the
// entries themselves (a changed list simply builds a new scanner); the least recently used of
// kCachedScanners goes. Built scanners are read-only and shared by the threads that scan with
// them; the list of them is guarded by its lock.
class ScannerCache {
public:
  ScannerCache() { lock_.Create(); }

  std::shared_ptr<const BuiltScanner> Get(const std::vector<WideString>& entries,
                                          bool caseSensitive) {
    {
      LockGuard guard(lock_);
      for (size_t i = 0; i < scanners_.size(); ++i) {
        if (scanners_[i]->Holds(entries, caseSensitive)) {
          std::shared_ptr<const BuiltScanner> found = scanners_[i];
          scanners_.erase(scanners_.begin() + static_cast<std::ptrdiff_t>(i));
          scanners_.insert(scanners_.begin(), found);
          return found;
        }
      }
    }
    // Built outside the lock: other threads go on scanning meanwhile.
    auto built = std::make_shared<BuiltScanner>();
    built->caseSensitive = caseSensitive;
    const PhraseScanner::Mode mode =
        caseSensitive ? PhraseScanner::Mode::kCase : PhraseScanner::Mode::kNoCase;
    built->entries.reserve(entries.size());
    for (const WideString& entry : entries) {
      built->entries.emplace_back(entry.Data(), static_cast<size_t>(entry.Length()));
    }
    for (const std::u16string& entry : built->entries) {
      built->scanner.Add(entry.c_str(), mode);
    }
    built->scanner.Build();
    LockGuard guard(lock_);
    scanners_.insert(scanners_.begin(), built);
    if (scanners_.size() > kCachedScanners) {
      scanners_.pop_back();
    }
    return built;
  }

private:
  static constexpr size_t kCachedScanners = 8;
  Lock lock_;
  std::vector<std::shared_ptr<const BuiltScanner>> scanners_ GUARDED_BY(lock_);
};

ScannerCache& Scanners() {
  static ScannerCache cache;
  return cache;
}

// The position (in entries) of the first entry that occurs in text, found in one pass; -1 when
// none does.
int32_t FirstEntryScanned(const std::vector<WideString>& entries, const WideString& text,
                          bool caseSensitive) {
  const std::shared_ptr<const BuiltScanner> built = Scanners().Get(entries, caseSensitive);
  std::vector<uint32_t> hits;
  built->scanner.Scan(WideSlice(text), hits);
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
  if (scanOnce && entries.size() >= kScanOnceMinEntries &&
      static_cast<int64_t>(entries.size()) * text.Length() >= kScanOnceMinWork) {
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
