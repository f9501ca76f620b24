// The heuristic text checks over the fixed character classes.
#include "classifiers/heuristic_text_checks.h"

#include "classifiers/heuristic_private.h"
#include "classifiers/heuristic_tables.h"
#include "foundation/message_text.h"
#include "foundation/wide_letter.h"

#include <algorithm>

namespace brask {

namespace {

constexpr uint32_t kSubjectRulePoints = 10;
constexpr int32_t kSenselessLineLength = 80;
constexpr uint32_t kSenselessLinesNeeded = 3;
constexpr int32_t kShortLineLength = 4;
constexpr uint32_t kLayoutMinLines = 12;
constexpr uint32_t kLayoutFirstMarkerMin = 4;
constexpr uint32_t kLayoutMinColonLines = 4;
constexpr int32_t kKeyColonLastPosition = 10;
constexpr int32_t kKeyValueTailLimit = 40;
constexpr uint32_t kKeyValueRunNeeded = 4;

bool IsLineBlank(const WideStringArray& lines, uint32_t lineNumber) {
  const WideString* line = lines.At(lineNumber);
  return line == nullptr || line->IsBlank();
}

bool LineHasColon(const WideString& line) {
  return FindWideChar(line.Data(), line.Length(), u':') >= 0;
}

bool IsQuoteLikeChar(char16_t ch) {
  return ch == u'"' || ch == u'\'' || ch == u'*' || ch == u';' || ch == u'\\' || ch == u'^' ||
         ch == u'`';
}

// One counting rule of ScoreSubjectCharacters: counts until its limit, then fires once.
struct SubjectRule {
  uint32_t limit;
  const MessageRow* reason;
  uint32_t count = 0;
  bool active = true;

  void Count(uint32_t& totalInOut, StringArray& reasonsInOut, std::vector<uint32_t>* pointsOut) {
    if (++count == limit) {
      totalInOut += kSubjectRulePoints;
      reasonsInOut.Append(GetLocalizedText(*reason));
      if (pointsOut != nullptr) {
        pointsOut->push_back(kSubjectRulePoints);
      }
      active = false;
    }
  }
};

bool ContainsWord(const WideString& text, const char16_t* word) {
  return WideSlice(text).ContainsPatternNoCase(WideSlice::FromCString(word));
}

// True when the text contains every word of the set; stops at the first missing one.
bool ContainsAllWords(const WideString& text, std::initializer_list<const char16_t*> words) {
  return std::all_of(words.begin(), words.end(),
                     [&text](const char16_t* word) { return ContainsWord(text, word); });
}

// A key-value line: its first ':' at position 0 to 10 and fewer than 40 characters from the
// ':' to the end of the line.
bool IsKeyValueLine(const WideString& line) {
  const int32_t colon = FindWideChar(line.Data(), line.Length(), u':');
  return colon >= 0 && colon <= kKeyColonLastPosition && line.Length() - colon < kKeyValueTailLimit;
}

} // namespace

bool IsBadHeloName(const SharedString& name) {
  const int32_t n = name.Length();
  const char* p = name.Data();
  if (n > 0 && p[0] == '[' && p[n - 1] == ']') {
    return true;
  }
  if (!TextSlice(name).IsPlainAscii() || n == 0) {
    return true;
  }
  int32_t dots = 0;
  bool onlyDigitsAndDots = true;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] == '.') {
      ++dots;
    } else if (!IsDigitChar(p[i])) {
      onlyDigitsAndDots = false;
    }
  }
  return onlyDigitsAndDots || dots <= 1;
}

namespace {

// The name with every run of digits cut to its first digit. A '#' of a pattern takes the whole
// digit run from wherever it starts inside it, so a digit-run pattern matches the shortened name
// exactly when it matches the name; but the search no longer starts again at every digit of a
// long run, which made it quadratic in the run's length on a name the client chooses.
SharedString ShortenDigitRuns(const SharedString& name) {
  SharedString shortened;
  const char* p = name.Data();
  const int32_t n = name.Length();
  for (int32_t i = 0; i < n; ++i) {
    if (!IsDigitChar(p[i]) || i == 0 || !IsDigitChar(p[i - 1])) {
      shortened += p[i];
    }
  }
  return shortened;
}

} // namespace

bool IsDynamicHostName(const SharedString& name) {
  static constexpr const char* kWords[] = {"dsl", "dynamic", "user", "cable"};
  static constexpr const char* kDigitRunPatterns[] = {"#-#-#-#", "#.#.#.#"};
  const TextSlice text(name);
  if (std::any_of(std::begin(kWords), std::end(kWords), [&text](const char* word) {
        return text.ContainsPatternNoCase(TextSlice::FromCString(word));
      })) {
    return true;
  }
  const SharedString shortened = ShortenDigitRuns(name);
  const TextSlice runs(shortened);
  return std::any_of(std::begin(kDigitRunPatterns), std::end(kDigitRunPatterns),
                     [&runs](const char* pattern) {
                       return runs.ContainsPatternNoCase(TextSlice::FromCString(pattern));
                     });
}

bool IsStrangeSenderAddress(const WideSlice& address) {
  if (address.IsEmpty()) {
    return false;
  }
  if (address.First() == u'-' || address.First() == u'_') {
    return true;
  }
  for (int32_t i = 0; i < address.length; ++i) {
    const char16_t ch = address.pointer[i];
    const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                       IsWideDigitChar(ch) || ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_';
    if (!plain) {
      return true;
    }
  }
  return false;
}

uint32_t MaxCapitalsInMixedWord(const WideString& text) {
  WideString upper = text;
  upper.MakeUpper();
  if (upper == text) {
    return 0;
  }
  const char16_t* chars = text.Data();
  const char16_t* capitals = upper.Data();
  const int32_t n = text.Length();
  uint32_t result = 0;
  uint32_t wordChars = 0;
  uint32_t wordCapitals = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i == n || chars[i] == u' ') {
      // A word made only of capitals (an empty one included) counts nothing.
      if (wordCapitals != wordChars) {
        result = std::max(result, wordCapitals);
      }
      wordChars = 0;
      wordCapitals = 0;
      continue;
    }
    ++wordChars;
    if (IsWideLetterChar(chars[i]) && chars[i] == capitals[i]) {
      ++wordCapitals;
    }
  }
  return result;
}

void ScoreSubjectCharacters(const WideSlice& subject, uint32_t& totalInOut,
                            StringArray& reasonsInOut, std::vector<uint32_t>* pointsOut) {
  SubjectRule quotes{4, &kRowSubjectInvalidChars};
  SubjectRule punctuation{3, &kRowSubjectPunctuatedWords};
  SubjectRule digits{2, &kRowSubjectDigitWords};
  const char16_t* p = subject.pointer;
  const int32_t n = subject.length;
  for (int32_t i = 0; i < n && (quotes.active || punctuation.active || digits.active); ++i) {
    const char16_t ch = p[i];
    const char16_t next = i + 1 < n ? p[i + 1] : 0;
    const char16_t secondNext = i + 2 < n ? p[i + 2] : 0;
    const int32_t left = n - i - 1;
    if (quotes.active && IsQuoteLikeChar(ch)) {
      quotes.Count(totalInOut, reasonsInOut, pointsOut);
    }
    // A letter-mark-letter triple counts only when at least one more character follows it.
    const bool letterTriple = IsWideLetterChar(ch) && left > 2 && IsWideLetterChar(secondNext);
    if (punctuation.active && letterTriple && !IsWideLetterOrDigitChar(next) &&
        !IsWideSpaceChar(next)) {
      punctuation.Count(totalInOut, reasonsInOut, pointsOut);
    }
    if (digits.active && letterTriple && IsWideDigitChar(next)) {
      digits.Count(totalInOut, reasonsInOut, pointsOut);
    }
  }
}

WideString LettersOnly(const WideSlice& text) {
  WideString letters;
  for (int32_t i = 0; i < text.length; ++i) {
    if (IsWideLetterChar(text.pointer[i])) {
      letters += text.pointer[i];
    }
  }
  return letters;
}

uint32_t LongestParagraphRun(const WideStringArray& lines) {
  uint32_t longest = 0;
  uint32_t run = 0;
  const uint32_t count = lines.Count();
  for (uint32_t k = 1; k <= count; ++k) {
    const WideString* line = lines.At(k);
    if (line != nullptr && !line->IsBlank() && IsWideLetterOrDigitChar(line->Data()[0])) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  return longest;
}

bool HasSenselessLines(const WideStringArray& lines) {
  uint32_t found = 0;
  const uint32_t count = lines.Count();
  for (uint32_t k = 1; k <= count; ++k) {
    const WideString* line = lines.At(k);
    if (line == nullptr || line->Length() <= kSenselessLineLength) {
      continue;
    }
    const char16_t* chars = line->Data();
    if (std::none_of(chars, chars + kSenselessLineLength, IsWideWordBoundaryChar) &&
        ++found >= kSenselessLinesNeeded) {
      return true;
    }
  }
  return false;
}

bool IsIsolatedShortLine(const WideStringArray& lines, uint32_t lineNumber) {
  if (lineNumber == 0 || static_cast<uint64_t>(lines.Count()) < uint64_t{lineNumber} + 3) {
    return false;
  }
  const WideString* shortLine = lines.At(lineNumber + 1);
  return IsLineBlank(lines, lineNumber) && !shortLine->IsBlank() &&
         shortLine->Length() <= kShortLineLength && IsLineBlank(lines, lineNumber + 2);
}

int FindProseStockLayout(const WideStringArray& lines) {
  const uint32_t count = lines.Count();
  if (count < kLayoutMinLines) {
    return 0;
  }
  uint32_t marker = 1;
  while (marker <= count && !IsIsolatedShortLine(lines, marker)) {
    ++marker;
  }
  if (marker > count || marker < kLayoutFirstMarkerMin) {
    return 0;
  }
  // The three lines of the marker and the line after it are not part of the block.
  uint32_t blank = 0;
  uint32_t nonBlank = 0;
  uint32_t withColon = 0;
  for (uint32_t m = marker + 4; m <= count; ++m) {
    if (withColon >= kLayoutMinColonLines && IsIsolatedShortLine(lines, m)) {
      return blank == 0 && withColon == nonBlank ? 1 : 2;
    }
    const WideString* line = lines.At(m);
    if (line->IsBlank()) {
      ++blank;
    } else {
      ++nonBlank;
      if (LineHasColon(*line)) {
        ++withColon;
      }
    }
  }
  return 0;
}

bool HasKeyValueRun(const WideStringArray& lines) {
  uint32_t longest = 0;
  uint32_t run = 0;
  const uint32_t count = lines.Count();
  for (uint32_t k = 1; k <= count; ++k) {
    const WideString* line = lines.At(k);
    if (line->IsBlank()) {
      continue;
    }
    if (IsKeyValueLine(*line)) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  return longest >= kKeyValueRunNeeded;
}

bool HasStockQuoteWords(const WideString& text) {
  // "WKN" belongs to each of the three sets and is rare, so it is searched first and once: most
  // texts are passed over after one scan instead of four.
  return ContainsWord(text, u"WKN") &&
         (((ContainsWord(text, u"ALERT") || ContainsWord(text, u"ALARM")) &&
           ContainsAllWords(text, {u"FRANKFURT", u"SYMBOL", u"ISIN"})) ||
          ContainsAllWords(text, {u"Auswahl", u"Kurs", u"Spanne"}) ||
          ContainsAllWords(text, {u"Watch", u"price", u"range"}));
}

bool HasNumericEntityObfuscation(const WideString& text) {
  // The two plain searches only skip the pattern search where it cannot match. In the pattern
  // "##" is a literal '#' and the third '#' a run of digits.
  return FindWideChar(text.Data(), text.Length(), u';') >= 0 &&
         text.Contains(WideSlice::FromCString(u"&#")) &&
         WideSlice(text).ContainsPattern(WideSlice::FromCString(u"&###;"));
}

void ScoreBulkHeaderFields(HeaderFieldArray fields, uint32_t& totalInOut, StringArray& reasonsInOut,
                           std::vector<uint32_t>* pointsOut) {
  const uint32_t count = fields.Count();
  for (uint32_t position = 1; position <= count; ++position) {
    const HeaderField* field = fields.At(position);
    for (const HeuristicNameRow& row : kBulkHeaders) {
      if (field->HasName(TextSlice::FromCString(row.name))) {
        totalInOut += row.points;
        reasonsInOut.Append(ReplaceTag(GetLocalizedText(kRowHeaderHasLine), "<NAME>", row.name));
        if (pointsOut != nullptr) {
          pointsOut->push_back(row.points);
        }
      }
    }
  }
}

} // namespace brask
