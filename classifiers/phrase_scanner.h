// PhraseScanner: answers for many search patterns on one text in a single pass, with the same
// answers as the foundation's searches one pattern at a time:
//   kNoCase  WideSlice::ContainsPatternNoCase (case ignored, whole words, wildcards)
//   kCase    WideSlice::ContainsPattern (case kept, whole words, wildcards)
//   kCount   WideString::CountText (case kept, no wildcards, overlapping occurrences counted)
//
// The patterns are put into one automaton over wide-folded characters (Aho-Corasick): a pattern
// without wildcards is found where the automaton ends on it; a pattern with '?' or '#' is keyed
// by its literal beginning, and every place where that beginning occurs is checked with the
// foundation's matcher, anchored there. Each character of the text is folded once and read once,
// so a scan takes time linear in the text's length (plus the checks at the places found). A
// pattern the automaton cannot key (one with '*', one that begins with a wildcard) is searched
// with WideSlice::Find itself, which is linear too.
//
// Build a scanner once (Add, then Build); a built scanner is read-only and may be used by any
// number of threads at once.
#pragma once

#include "foundation/text_slice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brask {

// The pattern search's reading of a whole-word pattern: longer than two characters with white
// space at both ends means the words between, without that white space. Narrows p and n to them
// and returns true; otherwise leaves both as they are and returns false.
bool TrimWholeWordPattern(const char16_t*& p, int32_t& n);

class PhraseScanner {
public:
  enum class Mode : uint8_t { kNoCase, kCase, kCount };

  // Adds a pattern (zero-terminated; it must outlive the scanner) and returns its number, 0 for
  // the first one. Only before Build.
  uint32_t Add(const char16_t* pattern, Mode mode);
  // Makes the automaton; call once after the last Add.
  void Build();

  uint32_t PatternCount() const { return static_cast<uint32_t>(patterns_.size()); }

  // One answer per pattern number: for kNoCase and kCase 1 when the pattern occurs, else 0; for
  // kCount the number of occurrences. hitsOut is resized to PatternCount().
  void Scan(const WideSlice& text, std::vector<uint32_t>& hitsOut) const;

private:
  enum class Kind : uint8_t { kPlain, kAnchored, kDirect };

  struct Pattern {
    const char16_t* text = nullptr; // as added
    const char16_t* body = nullptr; // without the blanks of a whole-word pattern
    int32_t length = 0;             // of body
    int32_t keyLength = 0;          // characters of body the automaton reads
    Mode mode = Mode::kNoCase;
    Kind kind = Kind::kPlain;
    bool word = false;
    bool never = false; // a pattern that cannot occur in any text (empty after trimming)
  };

  // Answers one pattern at a place where its key ends (hit position start).
  void Check(uint32_t number, const char16_t* text, int32_t length, int32_t start,
             std::vector<uint32_t>& hitsOut) const;
  uint8_t ClassOf(char16_t folded) const;
  // The class of a text character as it stands (folded first).
  uint8_t ClassOfChar(char16_t ch) const;

  std::vector<Pattern> patterns_;
  // Character classes of the folded key characters; class 0 stands for every other character.
  std::array<uint8_t, 128> asciiClass_{};
  std::vector<std::pair<char16_t, uint8_t>> otherClass_; // sorted by character
  // The class of every character below 256 as it stands in a text (folding included), so that
  // the scan reads one table entry for most characters.
  std::array<uint8_t, 256> lowCharClass_{};
  uint32_t classCount_ = 1;
  // The automaton: next_[state * classCount_ + class] holds the next state's row (its number
  // times classCount_), with kHasOutputs set when that state or one on its failure chain ends a
  // key; the pattern numbers whose key ends in a state (outputStart_[state] ..
  // outputStart_[state + 1] in outputs_), and for each state the nearest state on its failure
  // chain that has outputs (0: none).
  static constexpr uint32_t kHasOutputs = 0x80000000U;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> outputStart_;
  std::vector<uint32_t> outputs_;
  std::vector<uint32_t> firstOutput_;
  std::vector<uint32_t> outputLink_;
  std::vector<uint32_t> direct_; // patterns searched one at a time
};

} // namespace brask
