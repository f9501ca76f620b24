// The heuristic text checks: host names, sender addresses, subject characters, capitals, line
// layouts, stock tip words, numeric character references and bulk header fields; and the same
// verdicts on non-ASCII text whatever the process locale.
#include "classifiers/heuristic_text_checks.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "tests/classifiers/reason_lines.h"

namespace brask {
namespace {

// Builds the list that the line checks take. Lengths come from the strings themselves, so an empty
// string goes in as an entry of length 0 and holds its place. The layout cases depend on that,
// because blank lines bound the markers and end the runs.
WideStringArray MakeLines(const std::vector<std::u16string>& lines) {
  WideStringArray list;
  for (const std::u16string& line : lines) {
    list.Append(WideString::FromChars(line.data(), static_cast<int32_t>(line.size())));
  }
  return list;
}

// Passes the length along instead of relying on a terminator, so the checks that take a whole
// WideString see the same characters as those given a WideSlice.
WideString Wide(const std::u16string& text) {
  return WideString::FromChars(text.data(), static_cast<int32_t>(text.size()));
}

std::u16string Repeat(char16_t ch, size_t n) {
  return std::u16string(n, ch);
}

// The reasons are compared with English sentences further down, so the language is set before each
// test. It is process state and is not put back afterwards.
class HeuristicTextChecksTest : public ::testing::Test {
protected:
  void SetUp() override { SetCurrentLanguage(kLanguageEnglish); }
};

// A name passes here when it has at least two dots, something besides digits and dots, and no byte
// above 0x7F. So "example.com" with one dot is bad, "mail.example.com" is not, and the final
// letter of "1.2.3.a" is enough to save it. An opening bracket alone does not make an address
// literal. The name with \xFC is written as two literals because a hexadecimal escape takes in all
// hexadecimal digits that follow, and the 'c' of "cher" is one.
TEST_F(HeuristicTextChecksTest, BadHeloName) {
  struct Case {
    const char* label;
    const char* name;
    bool want;
  } cases[] = {
      {"address literal", "[192.0.2.1]", true},
      {"bracket at the start only", "[mail.example.com", false},
      {"dotted address without brackets", "192.0.2.1", true},
      {"only dots", "...", true},
      {"no dot", "localhost", true},
      {"one dot", "example.com", true},
      {"empty", "", true},
      {"byte above 0x7F",
       "mail.b\xFC"
       "cher.example",
       true},
      {"three labels", "mail.example.com", false},
      {"digits and a letter", "1.2.3.a", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsBadHeloName(c.name), c.want);
  }
}

// Two kinds of sign count: a telltale word anywhere in the name, even inside "superusers", or four
// digit runs joined by the same sign throughout. "host-10-20-30-40" has the four runs,
// "host-10-20-30" stops at three, and in "a10b20c30d40" letters stand where the dashes or dots
// would have to be.
TEST_F(HeuristicTextChecksTest, DynamicHostName) {
  struct Case {
    const char* label;
    const char* name;
    bool want;
  } cases[] = {
      {"dsl in capitals", "ADSL-POOL.example.net", true},
      {"cable in capitals", "host.CABLE.example.com", true},
      {"user inside a longer word", "superusers.example.org", true},
      {"dynamic", "dynamic-pool.example.org", true},
      {"four numbers joined by dashes inside a name", "host-10-20-30-40.example.net", true},
      {"four numbers joined by dots inside a name", "x10.20.30.40y.example.net", true},
      {"three numbers only", "host-10-20-30.example.net", false},
      {"digit runs separated by letters", "a10b20c30d40.example.net", false},
      {"plain name", "mail.example.com", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsDynamicHostName(c.name), c.want);
  }
}

// The digit-run patterns are searched in the name with its digit runs shortened; the answers
// must stay those of the search in the name itself, on random names of digits, the joining
// signs, a literal '#' and letters.
TEST_F(HeuristicTextChecksTest, DynamicHostNameAnswersLikeTheDirectSearch) {
  // With 'a' and 'b' as the sole letters, none of the four words searched for below can appear in
  // a random name. The rounds therefore exercise the two digit-run patterns, and the words are
  // left to the cases above.
  const char kChars[] = "0123456789-.#ab";
  // The fixed seed gives the same names on each run, so a failure can be repeated. Taking
  // remainders of the generator's output, instead of using a library distribution, keeps the
  // sequence independent of the standard library.
  std::mt19937 random(62);
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    // Lengths run from 0 to 23. The shortest name that can match has 7 characters, such as
    // "1-2-3-4", so empty and too short names are covered along with matching ones.
    const size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) {
      // The size of the array includes its terminating zero, and the subtraction keeps that out of
      // the names. A zero inside a name would cut it short where c_str() is read.
      name += kChars[random() % (sizeof kChars - 1)];
    }
    const TextSlice text = TextSlice::FromCString(name.c_str());
    bool direct = false;
    for (const char* pattern : {"dsl", "dynamic", "user", "cable", "#-#-#-#", "#.#.#.#"}) {
      // This is the reference answer: each pattern is searched in the unshortened name, and one
      // hit is enough.
      direct = direct || text.ContainsPatternNoCase(TextSlice::FromCString(pattern));
    }
    // A mismatch ends the test at once and prints the name that caused it, so one fault does not
    // yield thousands of messages.
    ASSERT_EQ(IsDynamicHostName(SharedString(name.c_str())), direct) << name;
  }
}

// The first character is held to a stricter rule than the others: '-' and '_' are accepted within
// "john.doe-2_x" but make the address strange when they lead it. A plus sign, a space or a
// non-ASCII letter does so inside the address too. An empty address is not strange.
TEST_F(HeuristicTextChecksTest, StrangeSenderAddress) {
  struct Case {
    const char* label;
    std::u16string address;
    bool want;
  } cases[] = {
      {"plus sign", u"john+news@example.com", true},
      {"space", u"john doe@example.com", true},
      {"leading underscore", u"_john@example.com", true},
      {"leading dash", u"-john@example.com", true},
      {"non-ASCII letter", u"j\u00FCrgen@example.com", true},
      {"letters, digits, dot, dash, underscore", u"john.doe-2_x@example.com", false},
      {"empty", u"", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        IsStrangeSenderAddress(WideSlice(c.address.data(), static_cast<int32_t>(c.address.size()))),
        c.want);
  }
}

// Two conditions are at work. The text as a whole needs a lower-case letter, so "FREE MONEY!!!
// 100%" gives 0 in spite of its signs. The counted word must also hold something other than
// capitals: "FREE" beside "money" gives 0, while "FREE!" gives 4. Words are split at spaces and
// the largest count is returned, so "ABCDEf" with 5 beats "ABc" with 2.
TEST_F(HeuristicTextChecksTest, MaxCapitalsInMixedWord) {
  struct Case {
    const char* label;
    std::u16string text;
    uint32_t want;
  } cases[] = {
      {"no lower-case letter, signs mixed in", u"FREE MONEY!!! 100%", 0},
      {"capital word among lower-case words", u"FREE money", 0},
      {"capital word followed by an exclamation mark", u"FREE! money", 4},
      {"four capitals and two small letters", u"ABCDef", 4},
      {"largest word wins", u"ABc ABCDEf x", 5},
      {"two spaces make an empty word", u"a  Bc", 1},
      {"empty", u"", 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MaxCapitalsInMixedWord(Wide(c.text)), c.want);
  }
}

// Three rules give 10 points each, at most once per subject. Digits need two letter-digit-letter
// triples with a character after the second: "v1agra m3dx" has v1a and m3d followed by x, while
// "m3d" at the very end does not count. Marks need three such triples, and neighbours may share a
// letter, as v-i, i.a and a,g do in "v-i.a,gra". Quote-like characters need four, next to each
// other or apart.
TEST_F(HeuristicTextChecksTest, ScoreSubjectCharacters) {
  const std::string digits = "Subject contains words with digits";
  const std::string punctuation = "Subject contains words with punctuation marks";
  const std::string quotes = "Subject contains a lot of invalid chars";

  struct Case {
    const char* label;
    std::u16string subject;
    uint32_t wantPoints;
    std::vector<std::string> wantReasons;
  } cases[] = {
      {"two digit triples, a character after the second", u"v1agra m3dx", 10, {digits}},
      {"second digit triple ends the subject", u"v1agra m3d", 0, {}},
      {"one digit triple", u"v1agra meds", 0, {}},
      {"four quote-like characters apart", u"\"x 'y *z ;w", 10, {quotes}},
      {"three quote-like characters", u"\"x 'y *z", 0, {}},
      {"other quote-like characters", u"\\^`\\", 10, {quotes}},
      {"three marks between letters", u"v-i.a,gra now", 10, {punctuation}},
      {"a space between letters is no mark", u"v i a g r a", 0, {}},
      {"a rule fires once", u"a1b c2d e3f g4h", 10, {digits}},
      {"rules in the order they fire", u"a1b c2d '''' x", 20, {digits, quotes}},
      {"all three", u"v-i-a-g1r2a ****x", 30, {punctuation, digits, quotes}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting from 5 shows that the points are added to the caller's total. From 0, an assignment
    // would pass unnoticed.
    uint32_t total = 5;
    StringArray reasons;
    ScoreSubjectCharacters(WideSlice(c.subject.data(), static_cast<int32_t>(c.subject.size())),
                           total, reasons);
    EXPECT_EQ(total, 5 + c.wantPoints);
    // The comparison covers order as well as content: reasons stand in the order in which the
    // rules are met along the subject, not in a fixed order of rules.
    EXPECT_EQ(ReasonLines(reasons), c.wantReasons);
  }
}

// Letters are joined without a gap, so "v-i.a g r@a 1" becomes "viagra" and its final digit
// disappears. Letters of other scripts are kept, while the full-width comma is dropped like an
// ASCII sign.
TEST_F(HeuristicTextChecksTest, LettersOnly) {
  struct Case {
    const char* label;
    std::u16string text;
    std::u16string want;
  } cases[] = {
      {"marks and spaces between letters", u"v-i.a g r@a 1", u"viagra"},
      {"Cyrillic", u"\u0416-\u0436!", u"\u0416\u0436"},
      {"ideographs and a full-width comma", u"\u4E2D\u6587\uFF0Cok", u"\u4E2D\u6587ok"},
      {"empty", u"", u""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString got =
        LettersOnly(WideSlice(c.text.data(), static_cast<int32_t>(c.text.size())));
    EXPECT_EQ(std::u16string(got.Data(), static_cast<size_t>(got.Length())), c.want);
  }
}

// The first character decides: a letter or digit continues the run, while a blank line, a leading
// sign or an indent ends it and is not counted itself. In "one", "- item", "two", "three" the runs
// are 1 and 2, so the answer is 2. The case with the longest run last makes sure that a run still
// open at the end of the list is compared too.
TEST_F(HeuristicTextChecksTest, LongestParagraphRun) {
  struct Case {
    const char* label;
    std::vector<std::u16string> lines;
    uint32_t want;
  } cases[] = {
      {"blank line ends a run", {u"Hello", u"world", u"", u"Again"}, 2},
      {"line starting with a sign ends a run", {u"one", u"- item", u"two", u"three"}, 2},
      {"indented line ends a run", {u" indented", u"x"}, 1},
      {"digits start a paragraph line", {u"1. one", u"2. two", u"3"}, 3},
      {"longest run last", {u"a", u"", u"b", u"c", u"d"}, 3},
      {"empty list", {}, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LongestParagraphRun(MakeLines(c.lines)), c.want);
  }
}

// Three lines are needed, not necessarily neighbours, each longer than 80 characters and without a
// break among its first 80. The cases with a doubtful line put it between two long ones, so that
// this one line decides the verdict.
TEST_F(HeuristicTextChecksTest, SenselessLines) {
  // 81 is the shortest length that counts, one more than the limit tested by the next string.
  const std::u16string longLine = Repeat(u'x', 81);
  const std::u16string exactly80 = Repeat(u'x', 80);
  // The line has 101 characters, but its space is the 51st, so it is rejected for the space and
  // not for its length.
  const std::u16string spaced = Repeat(u'x', 50) + u" " + Repeat(u'x', 50);
  // The first 80 characters are unbroken and the full stop is the 81st, just outside the stretch
  // examined.
  const std::u16string boundaryLate = Repeat(u'x', 80) + u". more";

  struct Case {
    const char* label;
    std::vector<std::u16string> lines;
    bool want;
  } cases[] = {
      {"two long lines", {longLine, u"", longLine}, false},
      {"three long lines", {longLine, u"short", longLine, longLine}, true},
      {"a space among the first 80 never counts", {longLine, spaced, longLine}, false},
      {"80 characters are not long", {longLine, exactly80, longLine}, false},
      {"a boundary after the first 80 does not help", {longLine, boundaryLate, longLine}, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HasSenselessLines(MakeLines(c.lines)), c.want);
  }
}

TEST_F(HeuristicTextChecksTest, IsolatedShortLine) {
  struct Case {
    const char* label;
    std::vector<std::u16string> lines;
    uint32_t lineNumber;
    bool want;
  } cases[] = {
      {"marker with a line after it", {u"", u"ab", u"", u"x"}, 1, true},
      {"marker at the very end", {u"", u"ab", u""}, 1, false},
      {"four characters", {u"", u"abcd", u"", u"x"}, 1, true},
      {"five characters", {u"", u"abcde", u"", u"x"}, 1, false},
      {"short line of spaces is blank", {u"", u"  ", u"", u"x"}, 1, false},
      {"line before is not blank", {u"x", u"ab", u"", u"y"}, 1, false},
      {"line after is not blank", {u"", u"ab", u"c", u"y"}, 1, false},
      {"later line number", {u"a", u"", u"ab", u"", u"x"}, 2, true},
      {"line number 0", {u"", u"ab", u"", u"x"}, 0, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsIsolatedShortLine(MakeLines(c.lines), c.lineNumber), c.want);
  }
}

// Three lines of prose, a marker on lines 4 to 6, line 7, the block, a closing marker, a tail.
std::vector<std::u16string> Layout(const std::vector<std::u16string>& block,
                                   const std::u16string& line7 = u"Quote of the day") {
  // Counted from 0, as the checks count, the short line "***" has index 4, line7 has index 6 and
  // the block begins at index 7.
  std::vector<std::u16string> lines = {
      u"Dear reader,", u"today we look at", u"one stock.", u"", u"***", u"", line7};
  lines.insert(lines.end(), block.begin(), block.end());
  // The closing marker needs the last sentence: an isolated short line does not count when the
  // blank line after it ends the text.
  for (const char16_t* tail : {u"", u"--", u"", u"Good luck."}) {
    lines.emplace_back(tail);
  }
  return lines;
}

// The result tells two layouts apart: 1 for an unbroken block of key-value lines, 2 when a blank
// or prose line interrupts it, and 0 when nothing is found. Four key-value lines are needed, so
// three between the same markers give 0.
TEST_F(HeuristicTextChecksTest, ProseStockLayout) {
  const std::vector<std::u16string> fourKeys = {u"Name: Acme", u"WKN: 123456", u"Price: 0.12",
                                                u"Target: 2.00"};
  std::vector<std::u16string> blankInside = fourKeys;
  blankInside.insert(blankInside.begin() + 2, u"");
  std::vector<std::u16string> proseInside = fourKeys;
  proseInside.insert(proseInside.begin() + 1, u"a fine company");
  // Overwriting the three prose lines puts a short line at index 1. The rest of the layout still
  // holds a block that would count by itself, so the 0 comes from the early marker.
  std::vector<std::u16string> earlyMarker = Layout(fourKeys);
  earlyMarker[0] = u"";
  earlyMarker[1] = u"Hi";
  earlyMarker[2] = u"";
  // Lines 3 to 5 form a marker; without the early end the block after line 7 would give 2.
  std::vector<std::u16string> markerOnLine3 = Layout(fourKeys);
  // The short line now has index 3, one before the place where Layout puts it. This is the closest
  // marker that must still end the search.
  markerOnLine3[2] = u"";
  markerOnLine3[3] = u"Hi";
  markerOnLine3[4] = u"";
  const std::vector<std::u16string> eleven = {u"", u"", u"", u"", u"", u"",
                                              u"", u"", u"", u"", u""};

  struct Case {
    const char* label;
    std::vector<std::u16string> lines;
    int want;
  } cases[] = {
      {"key-value block between markers", Layout(fourKeys), 1},
      {"line after the first marker is not examined", Layout(fourKeys, u"no colon here"), 1},
      {"blank line in the block", Layout(blankInside), 2},
      {"prose line in the block", Layout(proseInside), 2},
      {"three key-value lines", Layout({u"Name: Acme", u"WKN: 123456", u"Price: 0.12"}), 0},
      {"marker on line 1 ends the search", earlyMarker, 0},
      {"marker on line 3 ends the search", markerOnLine3, 0},
      {"eleven lines", eleven, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FindProseStockLayout(MakeLines(c.lines)), c.want);
  }
}

// Four key-value lines make a run; blank lines in between are passed over, and prose starts the
// count again. The first colon may have at most index 10, and the line may hold at most 39
// characters from the colon on. In the rows that test these limits the other three lines are
// valid, so the verdict hangs on the first line alone. "long key here: x: 1" fails because its
// first colon has index 13.
TEST_F(HeuristicTextChecksTest, KeyValueRun) {
  // The colon is included in the count: 1 + 38 = 39 characters, the longest tail accepted. The
  // next string is one longer.
  const std::u16string tail39 = u":" + Repeat(u'v', 38);
  const std::u16string tail40 = u":" + Repeat(u'v', 39);

  struct Case {
    const char* label;
    std::vector<std::u16string> lines;
    bool want;
  } cases[] = {
      {"four key-value lines end the text",
       {u"Hello there", u"WKN: 123", u"Kurs: 1,23", u"Ziel: 2", u"Spanne: 5%"},
       true},
      {"blank line inside a run", {u"a: 1", u"b: 2", u"c: 3", u"", u"d: 4", u"end of it"}, true},
      {"prose line breaks a run", {u"a: 1", u"b: 2", u"c: 3", u"text", u"d: 4"}, false},
      {"colon at position 10", {u"abcdefghij: 1", u"b: 2", u"c: 3", u"d: 4"}, true},
      {"colon at position 11", {u"abcdefghijk: 1", u"b: 2", u"c: 3", u"d: 4"}, false},
      {"39 characters from the colon", {u"a" + tail39, u"b: 2", u"c: 3", u"d: 4"}, true},
      {"40 characters from the colon", {u"a" + tail40, u"b: 2", u"c: 3", u"d: 4"}, false},
      {"first colon decides", {u"long key here: x: 1", u"b: 2", u"c: 3", u"d: 4"}, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HasKeyValueRun(MakeLines(c.lines)), c.want);
  }
}

// One complete set of words is enough, and case does not matter. Each failing row leaves a single
// word out of a set, which shows that no set is satisfied in part.
TEST_F(HeuristicTextChecksTest, StockQuoteWords) {
  struct Case {
    const char* label;
    std::u16string text;
    bool want;
  } cases[] = {
      {"alert set", u"Alert! Frankfurt symbol XY, WKN 123, ISIN DE000", true},
      {"alarm in place of alert", u"ALARM Frankfurt Symbol WKN ISIN", true},
      {"alert set without alert or alarm", u"Frankfurt Symbol WKN ISIN", false},
      {"alert set without WKN", u"Alert Frankfurt Symbol ISIN", false},
      {"German set as substrings", u"Auswahl: WKN 123, Kursziel 2, Spanne", true},
      {"English set", u"watch list: wkn 1, price 2, range 3", true},
      {"English set missing a word", u"watch list: wkn 1, price 2", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HasStockQuoteWords(Wide(c.text)), c.want);
  }
}

// The check wants "&#", at least one decimal digit and then ';'. "v&#105;agra" displays as
// "viagra" because 105 is the code of 'i'. The hexadecimal form &#x69; means the same letter but
// is not counted.
TEST_F(HeuristicTextChecksTest, NumericEntityObfuscation) {
  struct Case {
    const char* label;
    std::u16string text;
    bool want;
  } cases[] = {
      {"decimal reference inside a word", u"v&#105;agra", true},
      {"hexadecimal reference", u"v&#x69;agra", false},
      {"no digits", u"&#;", false},
      {"no semicolon", u"&#105 agra", false},
      {"named reference", u"&amp; more; text", false},
      {"reference without the number sign", u"&105;", false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HasNumericEntityObfuscation(Wide(c.text)), c.want);
  }
}

// Names are compared whole and without regard to case, and each field is scored by itself: two
// fields named X-Library give 2 x 13 = 26 points and two reasons. The reason shows the listed
// spelling, not the one in the message.
TEST_F(HeuristicTextChecksTest, ScoreBulkHeaderFields) {
  struct Case {
    const char* label;
    std::vector<const char*> names;
    uint32_t wantPoints;
    std::vector<std::string> wantReasons;
  } cases[] = {
      {"empty list", {}, 0, {}},
      {"name in two fields scores twice",
       {"X-Mailer", "x-library", "X-Library"},
       26,
       {"Header has line \"X-Library\"", "Header has line \"X-Library\""}},
      {"case ignored, listed spelling in the reason", {"X-X"}, 28, {"Header has line \"X-x\""}},
      {"field order first",
       {"X-MailingID", "X-Encoding"},
       56,
       {"Header has line \"X-MailingID\"", "Header has line \"X-Encoding\""}},
      {"longer name", {"X-Encoding-Extra"}, 0, {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeaderFieldArray fields;
    for (const char* name : c.names) {
      HeaderField field;
      field.name = name;
      // The value is the same throughout, so the verdicts in this test depend on the names alone.
      field.value = "1";
      fields.Append(field);
    }
    uint32_t total = 0;
    StringArray reasons;
    ScoreBulkHeaderFields(fields, total, reasons);
    EXPECT_EQ(total, c.wantPoints);
    EXPECT_EQ(ReasonLines(reasons), c.wantReasons);
    EXPECT_EQ(fields.Count(), c.names.size()); // the caller's list is untouched
  }
}

// The character classes are the program's own: a locale without wide character classes (C)
// and a UTF-8 locale give the same verdicts on Greek, Cyrillic, CJK and combining marks.
TEST_F(HeuristicTextChecksTest, NonAsciiVerdictsIgnoreTheLocale) {
  const std::u16string greekLong = Repeat(u'\u03B1', 81);

  // There is one set of expected answers per text and none per locale, so a check that falls back
  // on the locale's character classes fails under at least one of the two.
  struct Verdicts {
    uint32_t subjectPoints;
    uint32_t capitals;
    std::u16string letters;
    bool senseless;
  };

  struct Case {
    const char* label;
    std::u16string text;
    Verdicts want;
  } cases[] = {
      {"Greek digits between letters",
       u"\u0391\u03B21\u03B3\u03B4 \u03B52\u03B6x",
       {10, 1, u"\u0391\u03B2\u03B3\u03B4\u03B5\u03B6x", false}},
      {"Cyrillic capitals and marks",
       u"\u0416\u0416\u0416\u0436-\u0436.\u0436/\u0436 x",
       {10, 3, u"\u0416\u0416\u0416\u0436\u0436\u0436\u0436x", false}},
      {"CJK with digits; ideographs count as capitals",
       u"\u4E2D1\u6587 \u65E52\u672C a",
       {10, 2, u"\u4E2D\u6587\u65E5\u672Ca", false}},
      {"combining mark between letters",
       u"e\u0301e e\u0301e e\u0301e x",
       {10, 0, u"eeeeeex", false}},
      {"combining mark that is a letter",
       u"\u03B1\u0345\u03B1 \u03B1\u0345\u03B1 "
       u"\u03B1\u0345\u03B1 x",
       {0, 0, u"\u03B1\u0345\u03B1\u03B1\u0345\u03B1\u03B1\u0345\u03B1x", false}},
      {"long Greek lines", greekLong, {0, 0, greekLong, true}},
  };

  const char* originalLocale = std::setlocale(LC_ALL, nullptr);
  // The pointer returned by setlocale may be overwritten by the next call, so the name is copied
  // before the loop changes the locale.
  const std::string restore = originalLocale != nullptr ? originalLocale : "C";
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) {
      // A missing locale is reported as a failure, because a skipped one would leave half of the
      // claim untested. The loop goes on so that the other locale is still checked and the restore
      // below is reached.
      ADD_FAILURE() << "locale " << locale << " is not available";
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.label);
      const WideSlice text(c.text.data(), static_cast<int32_t>(c.text.size()));
      uint32_t total = 0;
      StringArray reasons;
      ScoreSubjectCharacters(text, total, reasons);
      EXPECT_EQ(total, c.want.subjectPoints);
      EXPECT_EQ(MaxCapitalsInMixedWord(Wide(c.text)), c.want.capitals);
      const WideString letters = LettersOnly(text);
      EXPECT_EQ(std::u16string(letters.Data(), static_cast<size_t>(letters.Length())),
                c.want.letters);
      // Every text begins with a letter, so three copies make a paragraph of three lines.
      const WideStringArray lines = MakeLines({c.text, c.text, c.text});
      EXPECT_EQ(LongestParagraphRun(lines), 3u);
      // Three copies are just enough for the check, which needs three long lines. Among these
      // texts only the one of 81 Greek letters is long enough.
      EXPECT_EQ(HasSenselessLines(lines), c.want.senseless);
    }
  }
  // The locale belongs to the whole process and would carry over into later tests. The loops use
  // EXPECT and not ASSERT, whose early return would skip this line.
  std::setlocale(LC_ALL, restore.c_str());
}

} // namespace
} // namespace brask
