// Listed-string search and match excerpts.
#include "pipeline/listed_strings.h"

#include "classifiers/phrase_scanner.h"
#include "foundation/lock.h"
#include "foundation/text_slice.h"
#include "foundation/wide_case.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

// The character a text character is compared as: itself when case counts, else its fold
// (WideCharFold, whose capitals all lie at U+00C0 and above; below that only 'A'..'Z' fold).
// Held in 32 bits, so that the pass keeps it in a register.
inline uint32_t CompareForm(char16_t ch, bool ignoreCase) {
  if (!ignoreCase) {
    return ch;
  }
  if (ch < 0xC0) {
    return (ch >= u'A' && ch <= u'Z') ? ch + 32U : ch;
  }
  return WideCharFold(ch);
}

bool IsWildcardChar(char16_t ch) {
  return ch == u'*' || ch == u'?' || ch == u'#';
}

// Six bits of a character's compare form, the same for characters that compare equal: when case
// is ignored, of the form with 0x20 set (which 'A'..'Z' and 'a'..'z' share, so the fold is needed
// only from U+00C0 on).
inline uint32_t HashForm(char16_t ch, bool ignoreCase) {
  if (!ignoreCase) {
    return ch & 63U;
  }
  return ((ch < 0xC0 ? ch : WideCharFold(ch)) | 0x20U) & 63U;
}

// The table row of two neighbouring characters.
inline uint32_t BlockHash(char16_t before, char16_t last, bool ignoreCase) {
  return (HashForm(before, ignoreCase) << 6U) | HashForm(last, ignoreCase);
}

// The first sample place from end on (end, end + stride, ...; before tn) whose two characters
// up to it stand in some entry, by the table of offsets (see PlainEntryPass); tn when there is
// none. Kept out of line: this loop reads the text, and inlined into its caller it would share
// the registers with all the caller holds.
template <bool kIgnoreCase>
[[gnu::noinline]] int32_t NextSampleInEntries(const char16_t* t, int32_t tn, int32_t end,
                                              int32_t stride, const uint16_t* offsets) {
  for (; end < tn; end += stride) {
    if (offsets[BlockHash(t[end - 1], t[end], kIgnoreCase)] != 0) {
      return end;
    }
  }
  return tn;
}

// One pass over a text for the plain entries of a short list (those without wildcards), with
// the answers of WideSlice::Find entry by entry: an entry is found at the first place where its
// first character and then the rest compare equal (folded unless case counts), a whole-word
// entry only where a boundary or the text's edge stands on both sides. Each text place is read
// once: the compare forms of it and the next character select, through a table of first two
// characters, whether any entry can begin there; only then are the entries beginning with that
// character compared, in list order, and only those listed before the best one found so far. The
// first place found for an entry is its first place in the text, since the places are read in
// order. Entries with wildcards, and whole-word entries of blanks, are left to WideSlice::Find.
//
// On a longer text, when every entry has at least kMinSampledLength characters, the pass does not
// look at every place. With W the length of the shortest entry (at most kMaxWindow), a match
// holds the characters of its entry's first W at places i to i + W - 1, and so the two characters
// up to one of the places i + 1 to i + W - 1: every (W - 1)-th place of the text is such a sample
// for every match. A table by the two characters' BlockHash holds the offsets (1 to W - 1) at
// which they stand in some entry's first W characters; a sample found there gives the places
// where a match would begin, each compared as above. Those places are all the places where an
// entry can begin, taken in order, so the answer is the same; the text is read once, a sample
// place at a time.
class PlainEntryPass {
public:
  // textLength: the length of the text to be searched, which decides whether to sample it.
  PlainEntryPass(const std::vector<WideString>& entries, bool caseSensitive, int32_t textLength)
      : ignoreCase_(!caseSensitive), searched_(entries.size(), false) {
    asciiHead_.fill(-1);
    for (size_t index = 0; index < entries.size(); ++index) {
      const char16_t* p = entries[index].Data();
      int32_t n = entries[index].Length();
      const bool word = TrimWholeWordPattern(p, n);
      if (n == 0 || std::any_of(p, p + n, IsWildcardChar)) {
        continue;
      }
      plains_.push_back({p, n, word, index, -1});
      searched_[index] = true;
    }
    // Chains of the entries by the compare form of their first character, in list order.
    for (size_t k = plains_.size(); k-- > 0;) {
      Plain& plain = plains_[k];
      const uint32_t first = CompareForm(plain.chars[0], ignoreCase_);
      int32_t& head = HeadOf(first);
      plain.nextSameFirst = head;
      head = static_cast<int32_t>(k);
      uint64_t& row = pairs_[first & 63U];
      row |= plain.length == 1 ? ~uint64_t{0}
                               : uint64_t{1} << (CompareForm(plain.chars[1], ignoreCase_) & 63U);
      window_ = std::min(window_, plain.length);
    }
    if (!plains_.empty() && window_ >= kMinSampledLength && textLength >= kSampledMinText) {
      BuildOffsets();
    }
  }

  // Whether the list has entries this pass searches.
  bool Any() const { return !plains_.empty(); }

  // The list position of the first plain entry (in list order) found in text, and the place of
  // its first match in atOut; listSize (atOut untouched) when none is found.
  size_t FirstFound(const WideString& text, size_t listSize, int32_t& atOut) const {
    int32_t at = -1;
    int32_t best = 0;
    if (!offsets_.empty()) {
      best = ignoreCase_ ? FirstPlainSampled<true>(text, at) : FirstPlainSampled<false>(text, at);
    } else {
      best = ignoreCase_ ? FirstPlain<true>(text, at) : FirstPlain<false>(text, at);
    }
    if (at < 0) {
      return listSize;
    }
    atOut = at;
    return plains_[static_cast<size_t>(best)].index;
  }

  // Whether the entry at position index of the list is one this pass searches.
  bool Searches(size_t index) const { return index < searched_.size() && searched_[index]; }

private:
  struct Plain {
    const char16_t* chars; // the entry without the blanks of a whole-word entry
    int32_t length;
    bool word;
    size_t index; // position in the list
    int32_t nextSameFirst;
  };

  // The position in plains_ of the first plain entry found and its place in atOut; atOut stays
  // -1 when none is found. The case mode is a template argument: the loop reads every character.
  template <bool kIgnoreCase>
  int32_t FirstPlain(const WideString& text, int32_t& atOut) const {
    const char16_t* t = text.Data();
    const int32_t tn = text.Length();
    auto best = static_cast<int32_t>(plains_.size());
    uint32_t current = tn > 0 ? CompareForm(t[0], kIgnoreCase) : 0;
    for (int32_t i = 0; i < tn && best > 0; ++i) {
      const uint32_t next = i + 1 < tn ? CompareForm(t[i + 1], kIgnoreCase) : 0;
      if (((pairs_[current & 63U] >> (next & 63U)) & 1U) != 0) {
        for (int32_t k = Head(current); k >= 0 && k < best; k = plains_[k].nextSameFirst) {
          if (MatchesAt(plains_[k], t, tn, i)) {
            best = k;
            atOut = i;
            break;
          }
        }
      }
      current = next;
    }
    return best;
  }

  // The same as FirstPlain, comparing only at the places the samples give (see above).
  template <bool kIgnoreCase>
  int32_t FirstPlainSampled(const WideString& text, int32_t& atOut) const {
    const char16_t* t = text.Data();
    const int32_t tn = text.Length();
    const int32_t stride = window_ - 1;
    auto best = static_cast<int32_t>(plains_.size());
    for (int32_t end = stride; best > 0; end += stride) {
      end = NextSampleInEntries<kIgnoreCase>(t, tn, end, stride, offsets_.data());
      if (end >= tn) {
        break;
      }
      // The offsets from the largest down: the places in text order.
      for (uint32_t offsets = offsets_[BlockHash(t[end - 1], t[end], kIgnoreCase)];
           offsets != 0 && best > 0;) {
        const int offset = std::bit_width(offsets);
        offsets &= ~(1U << (offset - 1));
        const int32_t i = end - offset;
        for (int32_t k = Head(CompareForm(t[i], kIgnoreCase)); k >= 0 && k < best;
             k = plains_[k].nextSameFirst) {
          if (MatchesAt(plains_[k], t, tn, i)) {
            best = k;
            atOut = i;
            break;
          }
        }
      }
    }
    return best;
  }

  // For each pair of neighbouring characters, the offsets at which the second of them stands in
  // an entry's first window_ characters: offset j (1 to window_ - 1) as bit j - 1.
  void BuildOffsets() {
    window_ = std::min(window_, kMaxWindow);
    offsets_.assign(size_t{64} * 64, 0);
    for (const Plain& plain : plains_) {
      for (int32_t j = 1; j < window_; ++j) {
        offsets_[BlockHash(plain.chars[j - 1], plain.chars[j], ignoreCase_)] |=
            static_cast<uint16_t>(1U << (j - 1));
      }
    }
  }

  int32_t& HeadOf(uint32_t first) {
    if (first < asciiHead_.size()) {
      return asciiHead_[first];
    }
    for (auto& [ch, head] : otherHeads_) {
      if (ch == first) {
        return head;
      }
    }
    otherHeads_.emplace_back(first, -1);
    return otherHeads_.back().second;
  }

  int32_t Head(uint32_t first) const {
    if (first < asciiHead_.size()) {
      return asciiHead_[first];
    }
    for (const auto& [ch, head] : otherHeads_) {
      if (ch == first) {
        return head;
      }
    }
    return -1;
  }

  bool MatchesAt(const Plain& plain, const char16_t* t, int32_t tn, int32_t i) const {
    if (plain.length > tn - i) {
      return false;
    }
    for (int32_t k = 1; k < plain.length; ++k) {
      const char16_t a = t[i + k];
      const char16_t b = plain.chars[k];
      if (a != b && CompareForm(a, ignoreCase_) != CompareForm(b, ignoreCase_)) {
        return false;
      }
    }
    return !plain.word || ((i == 0 || IsWideWordBoundaryChar(t[i - 1])) &&
                           (i + plain.length == tn || IsWideWordBoundaryChar(t[i + plain.length])));
  }

  bool ignoreCase_;
  std::vector<bool> searched_;
  std::vector<Plain> plains_;
  std::array<int32_t, 128> asciiHead_{};
  std::vector<std::pair<uint32_t, int32_t>> otherHeads_;
  std::array<uint64_t, 64> pairs_{};
  // The sampled pass: on texts of at least kSampledMinText characters when the shortest entry
  // has at least kMinSampledLength; window_ is that entry's length (at most kMaxWindow, so that
  // the offsets fit 16 bits), offsets_ the table by BlockHash (empty when not sampling).
  static constexpr int32_t kMinSampledLength = 3;
  static constexpr int32_t kMaxWindow = 17;
  static constexpr int32_t kSampledMinText = 128;
  int32_t window_ = INT32_MAX;
  std::vector<uint16_t> offsets_;
};

// Fills the outs for entry found at position at of text.
bool Found(const WideString& entry, const WideString& text, int32_t at, WideString& entryOut,
           WideString& excerptOut) {
  entryOut = entry;
  excerptOut = ExcerptAtMatch(text, at, MatchLength(entry));
  return true;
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
  } else if (entries.size() < kScanOnceMinEntries) {
    // A short list: its plain entries in one pass, then the others listed before the one found.
    const PlainEntryPass pass(entries, caseSensitive, text.Length());
    if (pass.Any()) {
      int32_t at = -1;
      const size_t found = pass.FirstFound(text, entries.size(), at);
      for (size_t i = 0; i < found; ++i) {
        if (pass.Searches(i)) {
          continue;
        }
        const int32_t other = WideSlice(text).Find(WideSlice(entries[i]), flags);
        if (other >= 0) {
          return Found(entries[i], text, other, entryOut, excerptOut);
        }
      }
      return found < entries.size() && Found(entries[found], text, at, entryOut, excerptOut);
    }
  }
  for (size_t i = first; i < entries.size(); ++i) {
    const int32_t at = WideSlice(text).Find(WideSlice(entries[i]), flags);
    if (at >= 0) {
      return Found(entries[i], text, at, entryOut, excerptOut);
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
