// The one-pass pattern search: an Aho-Corasick automaton over wide-folded characters whose hits
// are confirmed with the foundation's own rules, so that every answer equals the one-pattern
// search's.
#include "classifiers/phrase_scanner.h"

#include "foundation/wide_case.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace brask {

bool TrimWholeWordPattern(const char16_t*& p, int32_t& n) {
  if (n < 3 || !IsWideSpaceChar(p[0]) || !IsWideSpaceChar(p[n - 1])) {
    return false;
  }
  while (n > 0 && IsWideSpaceChar(*p)) {
    ++p;
    --n;
  }
  while (n > 0 && IsWideSpaceChar(p[n - 1])) {
    --n;
  }
  return true;
}

namespace {

constexpr uint32_t kNoState = UINT32_MAX;
constexpr uint32_t kMaxClasses = 256;

bool IsWildcardChar(char16_t ch) {
  return ch == u'*' || ch == u'?' || ch == u'#';
}

char16_t FoldChar(char16_t ch) {
  if (ch < 128) {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
  }
  return WideCharFold(ch);
}

// The whole-word test of the search: a boundary character (or the text's edge) on both sides.
bool IsWholeWordAt(const char16_t* text, int32_t length, int32_t start, int32_t n) {
  return (start == 0 || IsWideWordBoundaryChar(text[start - 1])) &&
         (start + n == length || IsWideWordBoundaryChar(text[start + n]));
}

// Occurrences of a plain text, overlapping ones included (for a counted pattern whose
// characters did not fit into the automaton's classes).
uint32_t CountExact(const WideSlice& text, const WideSlice& pattern) {
  uint32_t hits = 0;
  for (int32_t i = 0; i + pattern.length <= text.length; ++i) {
    if (std::equal(pattern.pointer, pattern.pointer + pattern.length, text.pointer + i)) {
      ++hits;
    }
  }
  return hits;
}

} // namespace

uint32_t PhraseScanner::Add(const char16_t* pattern, Mode mode) {
  Pattern entry;
  entry.text = pattern;
  entry.mode = mode;
  entry.body = pattern;
  entry.length = WideTextLength(pattern);
  if (mode == Mode::kCount) {
    // A plain text, counted wherever it stands.
    entry.keyLength = entry.length;
    entry.never = entry.length == 0;
  } else {
    // The search's own reading of the pattern: longer than two characters with white space at
    // both ends means whole words of the pattern without that white space.
    const char16_t* p = entry.body;
    int32_t n = entry.length;
    entry.word = TrimWholeWordPattern(p, n);
    entry.body = p;
    entry.length = n;
    entry.never = n == 0;
    const bool star = std::find(p, p + n, u'*') != p + n;
    const bool wild = std::any_of(p, p + n, IsWildcardChar);
    entry.keyLength = static_cast<int32_t>(std::find_if(p, p + n, IsWildcardChar) - p);
    if (star || (wild && entry.keyLength == 0)) {
      entry.kind = Kind::kDirect;
    } else if (wild) {
      entry.kind = Kind::kAnchored;
    }
  }
  patterns_.push_back(entry);
  return static_cast<uint32_t>(patterns_.size() - 1);
}

uint8_t PhraseScanner::ClassOfChar(char16_t ch) const {
  return ch < lowCharClass_.size() ? lowCharClass_[ch] : ClassOf(WideCharFold(ch));
}

uint8_t PhraseScanner::ClassOf(char16_t folded) const {
  if (folded < 128) {
    return asciiClass_[folded];
  }
  const auto it = std::lower_bound(
      otherClass_.begin(), otherClass_.end(), folded,
      [](const std::pair<char16_t, uint8_t>& e, char16_t c) { return e.first < c; });
  return (it != otherClass_.end() && it->first == folded) ? it->second : 0;
}

void PhraseScanner::Build() {
  // Classes for every folded key character; a pattern whose characters would need more classes
  // than there are is searched directly.
  for (Pattern& entry : patterns_) {
    if (entry.never || entry.kind == Kind::kDirect) {
      continue;
    }
    for (int32_t i = 0; i < entry.keyLength; ++i) {
      const char16_t folded = FoldChar(entry.body[i]);
      if (ClassOf(folded) != 0) {
        continue;
      }
      if (classCount_ == kMaxClasses) {
        entry.kind = Kind::kDirect;
        break;
      }
      const auto cls = static_cast<uint8_t>(classCount_++);
      if (folded < 128) {
        asciiClass_[folded] = cls;
      } else {
        otherClass_.insert(std::lower_bound(otherClass_.begin(), otherClass_.end(),
                                            std::make_pair(folded, uint8_t{0})),
                           {folded, cls});
      }
    }
  }
  // The trie of the keys.
  const uint32_t classes = classCount_;
  next_.assign(classes, kNoState);
  std::vector<std::vector<uint32_t>> ends(1);
  for (uint32_t number = 0; number < patterns_.size(); ++number) {
    const Pattern& entry = patterns_[number];
    if (entry.never || entry.kind == Kind::kDirect) {
      if (entry.kind == Kind::kDirect && !entry.never) {
        direct_.push_back(number);
      }
      continue;
    }
    uint32_t state = 0;
    for (int32_t i = 0; i < entry.keyLength; ++i) {
      const uint32_t cell = state * classes + ClassOf(FoldChar(entry.body[i]));
      if (next_[cell] == kNoState) {
        next_[cell] = static_cast<uint32_t>(ends.size());
        ends.emplace_back();
        next_.resize(next_.size() + classes, kNoState);
      }
      state = next_[cell];
    }
    ends[state].push_back(number);
  }
  // Failure links in breadth-first order, folded into a complete transition table.
  const auto states = static_cast<uint32_t>(ends.size());
  std::vector<uint32_t> failure(states, 0);
  std::vector<uint32_t> firstOutput(states, 0);
  outputLink_.assign(states, 0);
  std::deque<uint32_t> queue;
  for (uint32_t c = 0; c < classes; ++c) {
    uint32_t& target = next_[c];
    if (target == kNoState) {
      target = 0;
    } else {
      queue.push_back(target);
    }
  }
  while (!queue.empty()) {
    const uint32_t state = queue.front();
    queue.pop_front();
    firstOutput[state] = ends[state].empty() ? firstOutput[failure[state]] : state;
    outputLink_[state] = firstOutput[failure[state]];
    for (uint32_t c = 0; c < classes; ++c) {
      uint32_t& target = next_[state * classes + c];
      const uint32_t fallback = next_[failure[state] * classes + c];
      if (target == kNoState) {
        target = fallback;
      } else {
        failure[target] = fallback;
        queue.push_back(target);
      }
    }
  }
  outputStart_.assign(states + 1, 0);
  outputs_.clear();
  for (uint32_t state = 0; state < states; ++state) {
    outputStart_[state] = static_cast<uint32_t>(outputs_.size());
    outputs_.insert(outputs_.end(), ends[state].begin(), ends[state].end());
  }
  outputStart_[states] = static_cast<uint32_t>(outputs_.size());
  // The state where a walk finds its first outputs: the state itself or one on its chain.
  firstOutput_ = std::move(firstOutput);
  // The transitions as rows with the outputs flag, so that a scan step reads one entry and the
  // output tables only where a key ends. A table too large for the flag is a limit of the
  // pattern set, far beyond any table of this program.
  if (static_cast<uint64_t>(states) * classes >= kHasOutputs) {
    std::abort();
  }
  for (uint32_t& target : next_) {
    target = (target * classes) | (firstOutput_[target] != 0 ? kHasOutputs : 0);
  }
  for (uint32_t ch = 0; ch < lowCharClass_.size(); ++ch) {
    lowCharClass_[ch] = ClassOf(FoldChar(static_cast<char16_t>(ch)));
  }
}

void PhraseScanner::Check(uint32_t number, const char16_t* text, int32_t length, int32_t start,
                          std::vector<uint32_t>& hitsOut) const {
  const Pattern& entry = patterns_[number];
  const WideSlice body(entry.body, entry.length);
  if (entry.kind == Kind::kAnchored) {
    // The one-pattern search tries only starts from which the whole pattern (as written) fits,
    // and in word mode only starts after a boundary; the matcher checks the rest.
    if (start > length - entry.length ||
        (entry.word && start > 0 && !IsWideWordBoundaryChar(text[start - 1]))) {
      return;
    }
    const int flags = (entry.mode == Mode::kNoCase ? kTextIgnoreCase : 0) | kTextWildcards |
                      kTextPrefix | (entry.word ? kTextWord : 0);
    if (WideSlice(text + start, length - start).MatchWildcard(body, flags)) {
      hitsOut[number] = 1;
    }
    return;
  }
  // A plain key: the automaton found it under folding; case-kept modes compare exactly.
  if (entry.mode != Mode::kNoCase &&
      !std::equal(entry.body, entry.body + entry.length, text + start)) {
    return;
  }
  if (entry.mode == Mode::kCount) {
    ++hitsOut[number];
  } else if (!entry.word || IsWholeWordAt(text, length, start, entry.length)) {
    hitsOut[number] = 1;
  }
}

void PhraseScanner::Scan(const WideSlice& text, std::vector<uint32_t>& hitsOut) const {
  hitsOut.assign(patterns_.size(), 0);
  const char16_t* chars = text.pointer;
  const int32_t length = std::max(text.length, 0);
  const uint32_t classes = classCount_;
  uint32_t row = 0;
  for (int32_t k = 0; k < length; ++k) {
    const uint32_t cell = next_[row + ClassOfChar(chars[k])];
    row = cell & ~kHasOutputs;
    if ((cell & kHasOutputs) == 0) {
      continue;
    }
    for (uint32_t at = firstOutput_[row / classes]; at != 0; at = outputLink_[at]) {
      for (uint32_t i = outputStart_[at]; i < outputStart_[at + 1]; ++i) {
        const uint32_t number = outputs_[i];
        if (patterns_[number].mode == Mode::kCount || hitsOut[number] == 0) {
          Check(number, chars, length, k - patterns_[number].keyLength + 1, hitsOut);
        }
      }
    }
  }
  for (const uint32_t number : direct_) {
    const Pattern& entry = patterns_[number];
    const WideSlice pattern = WideSlice::FromCString(entry.text);
    if (entry.mode == Mode::kCount) {
      hitsOut[number] = CountExact(text, pattern);
    } else {
      const bool found = entry.mode == Mode::kNoCase ? text.ContainsPatternNoCase(pattern)
                                                     : text.ContainsPattern(pattern);
      hitsOut[number] = found ? 1 : 0;
    }
  }
}

} // namespace brask
