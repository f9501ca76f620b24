// The one-pass pattern search against the foundation's one-pattern searches: random texts and
// patterns built from characters that exercise every rule of the matcher (whole words and their
// boundary characters, '?', '#' before digits and before other characters, "**" and "##", '*',
// case folding of ASCII and of a character outside it), and the heuristic text table scored
// through the scanner against the same table scored row by row.
#include "classifiers/heuristic_tables.h"
#include "classifiers/phrase_scanner.h"
#include "classifiers/script_tag.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/classifiers/reason_lines.h"

namespace brask {
namespace {

using Mode = PhraseScanner::Mode;

// Text characters: letters in both cases, a capital outside ASCII that folds to 'i' (U+0130) and
// one that folds outside ASCII (U+00C4 to U+00E4), digits, blanks and the boundary signs, and the
// wildcard characters themselves as text.
const char16_t kTextChars[] = u"abAB iI\u0130\u00C4\u00E412 .!,#*?x";
// Pattern pieces: the same letters, wildcards, escaped pairs.
const char16_t* const kPatternPieces[] = {u"a", u"b", u"A", u"i",  u"\u00E4", u"1",
                                          u"2", u"#", u"?", u"**", u"##",     u"*",
                                          u" ", u".", u"x", u"ab", u"ba",     u"I"};

// The length runs from 0 to maxLength inclusive, so empty texts occur as well. std::size counts
// the terminating zero of the character array, hence the subtraction.
std::u16string RandomText(std::mt19937& random, size_t maxLength) {
  const size_t length = random() % (maxLength + 1);
  std::u16string text;
  for (size_t i = 0; i < length; ++i) {
    text += kTextChars[random() % (std::size(kTextChars) - 1)];
  }
  return text;
}

// Joins one to four pieces, which can meet to form combinations that are not in the list, such as
// a '#' directly before "##".
std::u16string RandomPattern(std::mt19937& random, bool allowStar) {
  std::u16string pattern;
  const size_t pieces = 1 + random() % 4;
  for (size_t i = 0; i < pieces; ++i) {
    const char16_t* piece = kPatternPieces[random() % std::size(kPatternPieces)];
    // Only the single star is replaced. The pair "**" stands for a star as text and stays in the
    // pattern even when wildcard stars are not allowed.
    if (!allowStar && std::u16string(piece) == u"*") {
      piece = u"?";
    }
    pattern += piece;
  }
  // A third of the patterns get blanks on both sides. The second draw is made for the remaining
  // two thirds, so a ninth get a leading blank only. Since a blank is also a piece, patterns made
  // of nothing but blanks can occur.
  if (random() % 3 == 0) {
    pattern = u" " + pattern + u" "; // whole words
  } else if (random() % 6 == 0) {
    pattern = u" " + pattern; // a leading blank only: plain substring with the blank
  }
  return pattern;
}

struct ModeCase {
  const char* label;
  Mode mode;
};

// The rows must stay in the order of the Mode values, because the failure message below finds its
// label by using the mode as an index.
const ModeCase kModes[] = {
    {"case ignored", Mode::kNoCase},
    {"case kept", Mode::kCase},
    {"counted", Mode::kCount},
};

// Supplies the reference answer from the one-pattern searches. The two modes that look for a
// pattern are turned into 1 or 0 so that they compare directly with the scanner's hits, while the
// counted mode gives the number of occurrences.
uint32_t Expected(Mode mode, const std::u16string& text, const std::u16string& pattern) {
  const WideSlice subject(text.data(), static_cast<int32_t>(text.size()));
  const WideSlice wanted(pattern.data(), static_cast<int32_t>(pattern.size()));
  switch (mode) {
  case Mode::kNoCase:
    return subject.ContainsPatternNoCase(wanted) ? 1 : 0;
  case Mode::kCase:
    return subject.ContainsPattern(wanted) ? 1 : 0;
  case Mode::kCount:
    return static_cast<uint32_t>(
        WideString::FromChars(text.data(), static_cast<int32_t>(text.size()))
            .CountText(pattern.c_str()));
  }
  // Reached only with a value outside the three modes; it gives the function a result on that path
  // as well.
  return 0;
}

// Each round puts 12 patterns into one scanner and runs it over 40 texts, which makes 600 x 12 x
// 40 = 288,000 comparisons.
TEST(PhraseScannerTest, AnswersLikeTheOnePatternSearches) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 600; ++round) {
    // Patterns share the scanner, so keys that are prefixes or suffixes of one another meet.
    std::vector<std::u16string> patterns;
    std::vector<Mode> modes;
    PhraseScanner scanner;
    for (int i = 0; i < 12; ++i) {
      const Mode mode = kModes[random() % std::size(kModes)].mode;
      patterns.push_back(RandomPattern(random, mode != Mode::kCount));
      modes.push_back(mode);
    }
    // Patterns are added in index order because hits[i] is later read as the answer for
    // patterns[i]. The vector is already complete here, so the pointers passed to Add stay valid
    // for the rest of the round; growing it later could move the strings.
    for (size_t i = 0; i < patterns.size(); ++i) {
      scanner.Add(patterns[i].c_str(), modes[i]);
    }
    // Build comes after the last Add and before the first Scan. One build then serves all the
    // texts of the round.
    scanner.Build();
    for (int t = 0; t < 40; ++t) {
      const std::u16string text = RandomText(random, 24);
      std::vector<uint32_t> hits;
      scanner.Scan(WideSlice(text.data(), static_cast<int32_t>(text.size())), hits);
      // Checked with ASSERT because the loop below indexes hits by pattern and must not run past
      // its end.
      ASSERT_EQ(hits.size(), patterns.size());
      for (size_t i = 0; i < patterns.size(); ++i) {
        const uint32_t expected = Expected(modes[i], text, patterns[i]);
        if (hits[i] != expected) {
          // Ends the test at the first difference, with the pattern, mode and text needed to
          // repeat it as a single case.
          FAIL() << "round " << round << " pattern " << i << " ("
                 << kModes[static_cast<int>(modes[i])].label << ") ["
                 << WideSlice(patterns[i].data(), static_cast<int32_t>(patterns[i].size()))
                        .ToAnsi()
                        .CStr()
                 << "] in ["
                 << WideSlice(text.data(), static_cast<int32_t>(text.size())).ToAnsi().CStr()
                 << "]: " << hits[i] << " instead of " << expected;
        }
      }
    }
  }
}

// In "xab ab" the first "ab" follows a letter, so the search must go on to the second. "&###;"
// reads as '&', the pair "##" for one '#', a digit run and ';'. It finds "&#119;", yet not "&#1;",
// whose 4 characters are fewer than the 5 of the pattern.
TEST(PhraseScannerTest, EdgeCasesOfTheSearch) {
  struct Case {
    const char* label;
    const char16_t* pattern;
    Mode mode;
    const char16_t* text;
    uint32_t expected;
  };

  const Case cases[] = {
      {"whole word at the text's end", u" free ", Mode::kNoCase, u"get it FREE", 1},
      {"not inside a longer word", u" free ", Mode::kNoCase, u"freedom", 0},
      {"word ended by a boundary sign", u" boss! ", Mode::kNoCase, u"be your own boss!.", 1},
      {"word followed by a letter", u" boss! ", Mode::kNoCase, u"boss!x", 0},
      {"second occurrence is the whole word", u" ab ", Mode::kNoCase, u"xab ab", 1},
      {"case kept", u" ADV ", Mode::kCase, u"adv ADV", 1},
      {"case kept, only lower case", u" ADV ", Mode::kCase, u"adv", 0},
      {"leading blank only is a substring", u" membership", Mode::kNoCase, u"a memberships", 1},
      {"question mark takes one character", u"target=?_blank", Mode::kNoCase, u"TARGET=\"_blank",
       1},
      {"digit run", u"http://#.#.#.#/", Mode::kNoCase, u"http://10.0.0.1/x", 1},
      {"digit run missing", u"http://#.#.#.#/", Mode::kNoCase, u"http://a.b.c.d/", 0},
      {"hash facing a letter matches itself", u"color:#FFFFFF", Mode::kNoCase, u"color:#ffffff", 1},
      {"pattern needs its written length", u"&###;", Mode::kCase, u"&#1;", 0},
      {"numeric reference", u"&###;", Mode::kCase, u"x&#119;", 1},
      {"star between words", u" lose * pounds ", Mode::kNoCase, u"Lose 20 Pounds now", 1},
      {"star and no end word", u" lose * pounds ", Mode::kNoCase, u"lose lose lose", 0},
      {"folded outside ASCII", u"i", Mode::kNoCase, u"\u0130", 1},
      {"counted overlapping", u"<!--", Mode::kCount, u"<!--<!--", 2},
      {"counted case kept", u"<b>", Mode::kCount, u"<B><b>", 1},
      {"blank pattern never occurs", u"   ", Mode::kNoCase, u"a   b", 0},
      {"empty text", u"a", Mode::kNoCase, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PhraseScanner scanner;
    scanner.Add(c.pattern, c.mode);
    scanner.Build();
    std::vector<uint32_t> hits;
    scanner.Scan(WideSlice::FromCString(c.text), hits);
    EXPECT_EQ(hits[0], c.expected);
    // The line above fixes the scanner's answer, and this one holds the one-pattern search to the
    // same value. If the two ever drift apart, the pair of checks shows which side changed.
    EXPECT_EQ(hits[0], Expected(c.mode, c.text, c.pattern));
  }
}

// The recognised forms are the closing tag, the opening tag followed by a blank, and the tag with
// a blank before its name, in either case of letters. "<script>" with the bracket directly after
// the name is not among them, and the expected false records that.
TEST(ScriptTagTest, FindsTheThreeSpellings) {
  struct Case {
    const char* label;
    const char16_t* text;
    bool expected;
  };

  const Case cases[] = {
      {"closing tag", u"x</SCRIPT>y", true},
      {"opening tag with attributes", u"<Script type=x>", true},
      {"blank before the name", u"< script src=a>", true},
      {"opening tag without a blank", u"<script>alert(1)", false},
      {"blank text", u"    ", false},
      {"empty text", u"", false},
      {"plain word", u"description", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ContainsScriptTag(WideString::FromChars(c.text, WideTextLength(c.text))), c.expected);
  }
}

// The text table through the scanner against the table's rows matched one at a time, on texts
// made of the table's own words so that most rules meet texts that nearly match.
TEST(PhraseScannerTest, TextTableScoresLikeRowByRow) {
  // This test has no fixture to set the language, and the reasons on both sides are localized
  // texts.
  SetCurrentLanguage(kLanguageEnglish);
  // The patterns go in as they are written, with their blanks and wildcard characters, so a '#' or
  // '*' from the table appears here as ordinary text.
  std::vector<std::u16string> words;
  for (const HeuristicPhraseRow& row : kTextPhrases) {
    words.emplace_back(row.pattern);
  }
  for (const CompoundTextRule& rule : kCompoundRules) {
    for (const char16_t* word : rule.firstGroup) {
      words.emplace_back(word);
    }
    for (const char16_t* word : rule.secondGroup) {
      words.emplace_back(word);
    }
  }
  // The joins decide whether a word stays whole: a blank or '!' leaves a boundary after it, while
  // "x" or nothing at all can fuse it with the next word, giving near misses.
  const char16_t* const joins[] = {u"", u" ", u"x", u"!", u".", u"-"};
  std::mt19937 random(62);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int pieces = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < pieces; ++i) {
      std::u16string word = words[random() % words.size()];
      // About half of the words are put into capitals to test that case is ignored. Subtracting 32
      // turns ASCII 'a' to 'z' into 'A' to 'Z'; other characters stay as they are.
      if (random() % 2 == 0) {
        for (char16_t& ch : word) {
          ch = ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
        }
      }
      text += word;
      text += joins[random() % std::size(joins)];
    }
    const WideSlice slice(text.data(), static_cast<int32_t>(text.size()));
    uint32_t total = 0;
    StringArray reasons;
    ScoreTextPhrases(slice, total, reasons);
    uint32_t expectedTotal = 0;
    StringArray expectedReasons;
    // Walks the table in its own order, because the reasons are compared as a sequence. An entry
    // adds its points at most once, however often its words occur, and the null checks choose
    // between a phrase and a compound rule.
    for (const TextTableEntry& entry : kTextTable) {
      if (entry.phrase != nullptr && PhraseMatches(*entry.phrase, slice)) {
        expectedTotal += entry.phrase->points;
        expectedReasons.Append(PhraseReason(kRowTextContainsPhrase, *entry.phrase));
      } else if (entry.compound != nullptr && CompoundRuleHolds(*entry.compound, slice)) {
        expectedTotal += entry.compound->points;
        expectedReasons.Append(GetLocalizedText(*entry.compound->reason));
      }
    }
    // Attaches the random text to both checks below, since the totals alone would not show which
    // words led to a difference.
    SCOPED_TRACE(slice.ToAnsi().CStr());
    EXPECT_EQ(total, expectedTotal);
    EXPECT_EQ(ReasonLines(reasons), ReasonLines(expectedReasons));
  }
}

} // namespace
} // namespace brask
