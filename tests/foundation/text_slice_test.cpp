// Comparison, wildcard matching and search on TextSlice and WideSlice: the edge cases of each
// routine, and differential tests against a brute-force matcher and a naive search.
#include "foundation/text_slice.h"
#include "foundation/wide_case.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace brask {
namespace {

// Pins down how text slices compare, match wildcards and search, first with tables of hand-written
// cases and then with random texts. S and W wrap literals as slices for the tables. For the random
// part, RandomTexts draws subjects and patterns, ReferenceMatcher computes the answer by plain
// backtracking, and the slice routines must agree with it under the flag sets of kFlagSets. Widen
// turns the same narrow draws into wide ones, so one draw checks both TextSlice and WideSlice. A
// change of matching rules therefore has to be made in the tables and in ReferenceMatcher alike.
TextSlice S(const char* text) {
  return TextSlice::FromCString(text);
}

WideSlice W(const char16_t* text) {
  return WideSlice::FromCString(text);
}

TEST(TextSlice, Compare) {
  struct Case {
    const char* label;
    const char* a;
    const char* b;
    int flags;
    bool want;
  };

  // Trailing spaces on either side do not count until kTextEqualLength is set; a trailing tab does
  // count. With kTextPrefix the argument is the prefix, so "abcdef" against "abc" is true and the
  // reverse is false. Case folding covers A-Z alone: '[' and '{' lie 32 apart like a letter pair
  // and still differ.
  const Case cases[] = {
      {"case differs", "abc", "ABC", 0, false},
      {"case ignored", "abc", "ABC", kTextIgnoreCase, true},
      {"trailing space insignificant", "abc ", "abc", 0, true},
      {"trailing spaces on the other side", "abc", "abc  ", kTextIgnoreCase, true},
      {"trailing tab is significant", "abc\t", "abc", 0, false},
      {"trailing space under equal length", "abc ", "abc", kTextEqualLength, false},
      {"prefix", "abcdef", "abc", kTextPrefix, true},
      {"longer is no prefix", "abc", "abcdef", kTextPrefix, false},
      {"prefix ignoring case", "ABCdef", "abc", kTextPrefix | kTextIgnoreCase, true},
      {"both empty", "", "", kTextEqualLength, true},
      {"empty against spaces", "", "  ", 0, true},
      {"empty prefix", "abc", "", kTextPrefix, true},
      {"high bytes do not fold", "\xC4", "\xE4", kTextIgnoreCase, false},
      {"only A-Z fold", "[", "{", kTextIgnoreCase, false},
      {"exact ignoring case", "Mail", "MAIL", kTextEqualLength | kTextIgnoreCase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(c.a).Compare(S(c.b), c.flags), c.want);
  }
  EXPECT_TRUE(S("abcdef").StartsWith(S("abc")));
  EXPECT_FALSE(S("abc").StartsWith(S("abcdef")));
  EXPECT_TRUE(S("HELO x").StartsWithNoCase(S("helo")));
  // Equals and EqualsNoCase overlook trailing spaces; the Exact variants below refuse the same
  // kind of pair.
  EXPECT_TRUE(S("abc  ").Equals(S("abc")));
  EXPECT_TRUE(S("abc").EqualsNoCase(S("ABC ")));
  EXPECT_FALSE(S("abc ").EqualsExact(S("abc")));
  EXPECT_FALSE(S("abc ").EqualsNoCaseExact(S("ABC")));
}

TEST(TextSlice, EndsWithAndSuffixMatch) {
  struct Case {
    const char* label;
    const char* subject;
    const char* pattern;
    bool wantEndsWith;
    bool wantSuffix;
  };

  // Both routines get the same pairs, and the rows show where they part. A leading space or tab in
  // the pattern tells MatchSuffixNoCase to accept the whole text only, while EndsWithNoCase takes
  // it as a character to be matched. An empty pattern ends an empty text for EndsWithNoCase but
  // matches nothing for MatchSuffixNoCase.
  const Case cases[] = {
      {"suffix ignoring case", "mail.AB.cd", "ab.CD", true, true},
      {"whole text", "ab.cd", "AB.CD", true, true},
      {"longer suffix", "cd", "b.cd", false, false},
      {"empty suffix of non-empty text", "abc", "", false, false},
      {"empty suffix of empty text", "", "", true, false},
      {"leading space asks for the whole text", "ab.cd", " ab.cd", false, true},
      {"leading space refuses a longer text", "mail.ab.cd", " ab.cd", false, false},
      {"leading tab counts as white space", "AB.cd", "\tab.cd", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(c.subject).EndsWithNoCase(S(c.pattern)), c.wantEndsWith);
    EXPECT_EQ(S(c.subject).MatchSuffixNoCase(S(c.pattern)), c.wantSuffix);
  }
}

TEST(TextSlice, MatchWildcard) {
  const int kNoCaseWild = kTextIgnoreCase | kTextWildcards;

  struct Case {
    const char* label;
    const char* subject;
    const char* pattern;
    int flags;
    bool want;
  };

  // A pattern longer than the subject fails before any matching: "a*" (2) against "a" (1) is false
  // although the star could stand for nothing. Before the first star a doubled '*' or '#' is one
  // literal character and counts once, so "a**b" needs three characters. After a star the doubling
  // has no such meaning: "*a**b" counts five and refuses "ab".
  const Case cases[] = {
      {"star suffix", "mail.AB.cd", "*.ab.cd", kNoCaseWild, true},
      {"question mark", "abc", "a?c", kNoCaseWild, true},
      {"question mark needs a character", "ac", "a?c", kNoCaseWild, false},
      {"digit runs", "10.1.22.3", "10.#.#.#", kNoCaseWild, true},
      {"hash needs digits only", "a1x2b", "a#b", kNoCaseWild, false},
      {"hash facing a non-digit is literal", "a#b", "a#b", kNoCaseWild, true},
      {"pattern longer than subject", "a", "a*", kNoCaseWild, false},
      {"star against empty", "", "*", kNoCaseWild, false},
      {"empty pattern, empty subject", "", "", kNoCaseWild, true},
      {"empty pattern, any subject", "a", "", kNoCaseWild, false},
      {"doubled star is one character of the subject", "a*b", "a**b", kNoCaseWild, true},
      {"doubled hash is one character of the subject", "a#b", "a##b", kNoCaseWild, true},
      {"pattern with a pair still longer than subject", "a*", "a**b", kNoCaseWild, false},
      {"doubled stars after a star are two stars", "ab", "*a**b", kNoCaseWild, false},
      {"doubled star is a literal star", "a*bcd", "a**b*", kNoCaseWild, true},
      {"doubled star refuses another character", "axbcd", "a**b*", kNoCaseWild, false},
      {"doubled star with prefix flag", "a*bc", "a**b", kTextWildcards | kTextPrefix, true},
      {"doubled hash is a literal hash", "x#123", "x##1#", kNoCaseWild, true},
      {"doubled hash refuses a digit", "x1123", "x##1#", kNoCaseWild, false},
      {"hash after star acts as star", "xa12zzc", "*a#c", kNoCaseWild, true},
      {"hash after star, one digit", "xa1c", "*a#c", kNoCaseWild, true},
      {"star-hash, two characters", "xy", "*#", kNoCaseWild, true},
      {"star-hash, one character", "x", "*#", kNoCaseWild, false},
      {"star matches the rest", "abcdef", "a*", kNoCaseWild, true},
      {"star is shortest first, then retries", "abcabd", "*abd", kNoCaseWild, true},
      {"star then question marks", "abc", "*??", kNoCaseWild, true},
      {"several stars", "a.b.c.d", "*.*.d", kNoCaseWild, true},
      {"trailing stars after the end", "abcd", "*d*", kNoCaseWild, true},
      {"no match after star", "abc", "*x", kNoCaseWild, false},
      {"case matters without flag 1", "ABC", "a*", kTextWildcards, false},
      {"no wildcards without flag 4", "abc", "a?c", kTextIgnoreCase, false},
      {"literal question mark without flag 4", "a?c", "a?c", 0, true},
      {"prefix", "abcdef", "abc", kTextPrefix, true},
      {"word: space follows", "abc def", "abc", kTextWord | kTextPrefix, true},
      {"word: comma follows", "abc,def", "abc", kTextWord | kTextPrefix, true},
      {"word: letter follows", "abcdef", "abc", kTextWord | kTextPrefix, false},
      {"word without prefix flag before a star", "abc def", "abc", kTextWord, true},
      {"word after star needs prefix flag", "xabc def", "*abc", kTextWord | kTextWildcards, false},
      {"word after star with prefix flag", "xabc def", "*abc",
       kTextWord | kTextWildcards | kTextPrefix, true},
      {"word after star retries to a boundary", "xabcd abc.", "*abc",
       kTextWord | kTextWildcards | kTextPrefix, true},
      {"word after star, no boundary anywhere", "xabcd abcd", "*abc",
       kTextWord | kTextWildcards | kTextPrefix, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(c.subject).MatchWildcard(S(c.pattern), c.flags), c.want);
  }
  EXPECT_TRUE(S("X-Spam: yes").MatchWildcardNoCase(S("x-spam:*")));
  // MatchFromStar is entered with a pattern that begins at its star. An empty subject fails even
  // against "*", and so does an empty pattern.
  EXPECT_TRUE(S("abc").MatchFromStar(S("*c"), kTextWildcards));
  EXPECT_FALSE(S("").MatchFromStar(S("*"), kTextWildcards));
  EXPECT_FALSE(S("abc").MatchFromStar(S(""), kTextWildcards));
}

TEST(TextSlice, MatchPattern) {
  struct Case {
    const char* label;
    const char* subject;
    const char* pattern;
    bool want;
  };

  // The entry itself selects the kind of match. Without wildcards it is a suffix, so "ab.cd"
  // accepts "mail.ab.cd"; with '*' or '#' it must cover the whole text, so "*.cd" refuses
  // "a.cd.x".
  const Case cases[] = {
      {"suffix entry", "mail.ab.cd", "ab.cd", true},
      {"whole text, other case", "AB.CD", "ab.cd", true},
      {"leading space: whole text only", "mail.ab.cd", " ab.cd", false},
      {"leading space: exact text", "ab.cd", " ab.cd", true},
      {"wildcard entry", "a.cd", "*.cd", true},
      {"wildcard entry is a whole match", "a.cd.x", "*.cd", false},
      {"hash makes it a wildcard entry", "host12.ab.cd", "host#.ab.cd", true},
      {"empty entry matches nothing", "abc", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(c.subject).MatchPattern(S(c.pattern)), c.want);
    // The free function has to give the same answer as the member for the same pair.
    EXPECT_EQ(MatchTextPattern(S(c.subject), S(c.pattern)), c.want);
  }
}

TEST(TextSlice, Find) {
  struct Case {
    const char* label;
    const char* text;
    const char* pattern;
    int flags;
    int32_t want;
  };

  // Word mode needs a pattern of at least three characters with white space at both ends; "lo" is
  // searched plainly despite the flag. The result is the index of the word, not of the space
  // before it: " lo " in "hello lo" gives 6. A pattern with a leading star reports 0 when it
  // matches at all, since the star takes in whatever comes first.
  const Case cases[] = {
      {"plain", "hello", "lo", 0, 3},
      {"word: inside a word", "hello", " lo ", kTextWord, -1},
      {"word: after a space", "hello lo", " lo ", kTextWord, 6},
      {"word: at the start, comma after", "lo, hello", " lo ", kTextWord, 0},
      {"word: pattern too short keeps word mode off", "hello", " l", kTextWord, -1},
      {"word: two characters are no word pattern", "hello", "lo", kTextWord, 3},
      {"ignore case", "hello", "LO", kTextIgnoreCase, 3},
      {"case differs", "hello", "LO", 0, -1},
      {"three spaces in word mode", "a   b", "   ", kTextWord, -1},
      {"question mark", "hello", "h?l", kTextWildcards, 0},
      {"doubled star is a literal star", "xa*by", "a**b", kTextWildcards, 1},
      {"hash finds a digit run", "id 12345 x", "d #", kTextWildcards, 1},
      {"leading star", "abcabc", "*ca", kTextWildcards, 0},
      {"leading star, no match", "abcabc", "*x", kTextWildcards, -1},
      {"empty text", "", "a", 0, -1},
      {"empty pattern", "abc", "", 0, -1},
      {"pattern longer than text", "ab", "abc", 0, -1},
      {"skip set: match at the end", "xxxxxxxxxxxxxxxxabc", "abc", 0, 16},
      {"skip set: shift by one over a member", "aaaaaaaaaaaaab", "ab", 0, 12},
      {"skip set ignoring case", "xxxxxxxxxxxxxxxxABC", "abc", kTextIgnoreCase, 16},
      {"skip set with a literal star", "xxxxxxxxxxxxxxa*b", "a*b", 0, 14},
      {"word mode over a long text", "xxxxx hellox hello, yy", " hello ", kTextWord, 13},
      {"high bytes", "caf\xE9 au lait", "\xE9 a", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(c.text).Find(S(c.pattern), c.flags), c.want);
  }
  EXPECT_EQ(S("hello").IndexOf(S("l")), 2);
  // The '?' stands for the E. CHEAPER fails because the R after the matched part is no word
  // boundary.
  EXPECT_TRUE(S("Buy CHEAP pills now").ContainsPatternNoCase(S(" ch?ap ")));
  EXPECT_FALSE(S("Buy CHEAPER pills now").ContainsPatternNoCase(S(" ch?ap ")));
}

// Searches over long texts: a wildcard search ends once the part after its first star has
// failed, which must never hide a match at a later start that fails or succeeds before reaching
// the star; the plain search finds the first occurrence whatever the case mix around it.
TEST(TextSlice, FindInLongTexts) {
  // Long enough that a search which rescans the rest of the text from every start would need
  // billions of steps.
  const std::string as(100000, 'a');
  const std::string bigAs(100000, 'A');

  struct Case {
    const char* label;
    std::string text;
    const char* pattern;
    int flags;
    int32_t want;
  };

  const int kContains = kTextIgnoreCase | kTextWord | kTextWildcards;
  // The indexes follow from the run of 100000 letters. In as + "qxb" the pattern "?q*b" starts at
  // 99999, because '?' takes the last 'a'. In "ab" + as + " ab" the space is at 100002 and the
  // word at 100003. In "12z 34xy" the starts at 0 and 1 fail on 'z' before reaching the star, so
  // the search must go on to 4.
  const Case cases[] = {
      {"star with nothing after it to match", as, "a*b", kTextWildcards, -1},
      {"star whose rest is the last character", as + "b", "a*b", kTextWildcards, 0},
      {"whole-word pattern over one long word", as, " a*b ", kContains, -1},
      {"whole word after a space", "x " + as + "b", " a*b ", kContains, 2},
      {"a start that fails before the star", "aX ab" + as + "c", "ab*c", kTextWildcards, 3},
      {"digit run before the star, star fails", "12xz 34xw" + as, "#x*y", kTextWildcards, -1},
      {"digit runs that fail before the star", "12z 34xy", "#x*y", kTextWildcards, 4},
      {"question mark before the star", as + "qxb", "?q*b", kTextWildcards, 99999},
      {"star failing at the end of the text", as + "b", "b*c", kTextWildcards, -1},
      {"capitals only, then the small letter", bigAs + "b", "ab", kTextIgnoreCase, 99999},
      {"small letters only, capital match last", as + "B", "aB", kTextIgnoreCase, 99999},
      {"exact case skips the other case", bigAs + "ab", "ab", 0, 100000},
      {"word found after many parts of words", "ab" + as + " ab", " ab ", kTextWord, 100003},
      {"digits and ignored case without wildcards", as + "1A#", "a1a#", kTextIgnoreCase, 99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TextSlice text(c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(text.Find(S(c.pattern), c.flags), c.want);
    // Widening character by character keeps the indexes, so the narrow and the wide search share
    // one expected value. This relies on the rows being plain ASCII.
    const std::u16string wide(c.text.begin(), c.text.end());
    const std::string narrowPattern(c.pattern);
    const std::u16string widePattern(narrowPattern.begin(), narrowPattern.end());
    EXPECT_EQ(
        WideSlice(wide.data(), static_cast<int32_t>(wide.size()))
            .Find(WideSlice(widePattern.data(), static_cast<int32_t>(widePattern.size())), c.flags),
        c.want);
  }
}

TEST(TextSlice, StringSearches) {
  SharedString s = "Received: from mail";
  EXPECT_EQ(s.Find(S("from")), 10);
  EXPECT_EQ(s.Find(S("FROM")), -1);
  EXPECT_EQ(s.IndexOfCString("from"), 10);
  EXPECT_EQ(s.IndexOfCString("mail"), 15);
  // An empty or null search text is reported as not found, not as a match at 0.
  EXPECT_EQ(s.IndexOfCString(""), -1);
  EXPECT_EQ(s.IndexOfCString(nullptr), -1);
  EXPECT_TRUE(s.Contains(S("mail")));
  EXPECT_FALSE(s.Contains(S("MAIL")));
  EXPECT_TRUE(s.ContainsNoCase(S("MAIL")));
  WideString w = u"Betreff: Grüße";
  EXPECT_TRUE(w.Contains(W(u"Grü")));
  EXPECT_FALSE(w.Contains(W(u"GRÜ")));
}

TEST(TextSlice, CharacterSearchAndSkips) {
  const char bytes[] = "a,b,c";
  EXPECT_EQ(FindByte(bytes, 5, ','), 1);
  // The count is an exclusive bound: with 1 only index 0 is looked at, and the comma at index 1
  // stays unseen. The next line shows that a null pointer gives -1 even with a count of 5.
  EXPECT_EQ(FindByte(bytes, 1, ','), -1);
  EXPECT_EQ(FindByte(nullptr, 5, ','), -1);
  EXPECT_EQ(FindByteBackward(bytes, 4, ','), 3);
  EXPECT_EQ(FindByteBackward(bytes, 2, ','), 1);
  EXPECT_EQ(FindByteBackward(bytes, 0, ','), -1);
  EXPECT_EQ(FindWideChar(u"ab:c", 4, u':'), 2);
  EXPECT_EQ(FindWideChar(u"ab:c", 2, u':'), -1);

  // Only leading white space goes, so the space after the x stays. Advancing by 5 over the two
  // characters left stops at the end, and a further step on the empty slice leaves its length at 0
  // instead of making it negative.
  TextSlice t = S(" \t\r\n x ");
  t.SkipWhiteSpace();
  EXPECT_TRUE(t.EqualsExact(S("x ")));
  t.Advance(5);
  EXPECT_TRUE(t.IsEmpty());
  t.Advance();
  EXPECT_EQ(t.length, 0);

  WideSlice w = W(u"\u3000\u2003 x");
  w.SkipWhiteSpace();
  EXPECT_TRUE(w.EqualsExact(W(u"x")));
  // The no-break space is not white space here, so both characters remain.
  WideSlice nbsp = W(u"\u00A0x");
  nbsp.SkipWhiteSpace();
  EXPECT_EQ(nbsp.length, 2);
}

TEST(WideSlice, SkipShortPrefix) {
  struct Case {
    const char* label;
    const char16_t* input;
    bool want;
    const char16_t* wantRest;
  };

  // A colon at index 0 to 4 ends a short prefix; it is removed together with the spaces after it.
  // "Fwd1:" has its colon at index 4 and is cut, "Fwd12:" at index 5 and is kept. When the result
  // is false the slice must be unchanged, which wantRest checks.
  const Case cases[] = {
      {"reply prefix", u"Re: hello", true, u"hello"},
      {"German reply prefix", u"AW:  hello", true, u"hello"},
      {"colon at index 4", u"Fwd1: x", true, u"x"},
      {"colon at index 5", u"Fwd12: x", false, u"Fwd12: x"},
      {"colon far away", u"Subject line: x", false, u"Subject line: x"},
      {"colon first", u": x", true, u"x"},
      {"no colon", u"hello", false, u"hello"},
      {"empty", u"", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideSlice w = W(c.input);
    EXPECT_EQ(w.SkipShortPrefix(), c.want);
    EXPECT_TRUE(w.EqualsExact(W(c.wantRest)));
  }
}

TEST(WideSlice, SkipPrefixAndFindText) {
  struct Case {
    const char* label;
    const char16_t* text;
    const char16_t* prefix;
    bool noCase;
    bool want;
    const char16_t* wantRest;
  };

  // SkipPrefixNoCase folds ASCII letters only, unlike the wide comparisons, which also fold
  // letters such as Ä. That keeps U+017F, whose capital is S, from passing for the s of a tag
  // name. A failed skip leaves the slice where it was.
  const Case cases[] = {
      {"exact prefix", u"<br>x", u"<br>", false, true, u"x"},
      {"case differs", u"<BR>x", u"<br>", false, false, u"<BR>x"},
      {"case ignored", u"<BR>x", u"<br>", true, true, u"x"},
      {"only ASCII letters fold", u"\u00C9x", u"\u00E9", true, false, u"\u00C9x"},
      {"long s is no s", u"<\u017Ftyle", u"<style", true, false, u"<\u017Ftyle"},
      {"prefix longer than the text", u"<b", u"<br>", true, false, u"<b"},
      {"whole text", u"href", u"HREF", true, true, u""},
      {"empty prefix", u"abc", u"", false, true, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideSlice slice = W(c.text);
    const bool got = c.noCase ? slice.SkipPrefixNoCase(c.prefix) : slice.SkipPrefix(c.prefix);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(slice.EqualsExact(W(c.wantRest)));
  }

  // The search is case-sensitive: the capital tag takes indexes 1 to 8 and is passed over, and the
  // small one starts at 9.
  EXPECT_EQ(W(u"a</STYLE></style>").FindText(u"</style>"), 9);
  EXPECT_EQ(W(u"abc").FindText(u"abcd"), -1);
  EXPECT_EQ(W(u"abc").FindText(u""), -1);
}

TEST(WideSlice, ComparisonMatchingAndSearch) {
  EXPECT_TRUE(W(u"ÄRGER").CompareNoCase(W(u"ärger")));
  EXPECT_FALSE(W(u"ÄRGER").Compare(W(u"ärger"), 0));
  EXPECT_TRUE(W(u"ПРИВЕТ мир").StartsWithNoCase(W(u"привет")));
  EXPECT_TRUE(W(u"İstanbul").EqualsNoCaseExact(W(u"istanbul")));
  EXPECT_TRUE(W(u"Re: ŁÓDŹ").EndsWithNoCase(W(u"łódź")));
  EXPECT_TRUE(W(u"x.ŁÓDŹ").MatchSuffixNoCase(W(u" x.łódź")));
  EXPECT_TRUE(W(u"Gewinn 1000 €").MatchWildcard(W(u"gewinn # €"), 5));
  EXPECT_TRUE(W(u"Gewinn: ÄÖÜ").MatchPattern(W(u"*äöü")));
  // The outer spaces ask for whole words, '#' takes the digits 4711, and the inner spaces are
  // matched as they stand. The next line fails because "nr" and "Nr" differ once case counts.
  EXPECT_TRUE(W(u"Rechnung Nr 4711 fällig").ContainsPatternNoCase(W(u" nr # FÄLLIG ")));
  EXPECT_FALSE(W(u"Rechnung Nr 4711 fällig").ContainsPattern(W(u" nr # FÄLLIG ")));
  EXPECT_TRUE(W(u"Rechnung Nr 4711 fällig").ContainsPattern(W(u" Nr # fällig ")));
  EXPECT_EQ(W(u"hello").IndexOf(W(u"lo")), 3);
  EXPECT_TRUE(W(u"ab").MatchFromStar(W(u"*b"), kTextWildcards));
  // The first argument is the character of the text, the second that of the pattern; '?' is a
  // wildcard only under kTextWildcards.
  EXPECT_TRUE(WideCharMatches(u'x', u'?', kTextWildcards));
  EXPECT_FALSE(WideCharMatches(u'x', u'?', 0));
  EXPECT_TRUE(WideCharMatches(u'ж', u'Ж', kTextIgnoreCase));
  EXPECT_FALSE(WideCharMatches(u'ж', u'Ж', 0));
  // A capital and its small that differ in the low five bits: the skip set must not skip it.
  EXPECT_EQ(W(u"xxxxxxxxxxxxxxxxxxxxā").Find(W(u"Ā"), kTextIgnoreCase), 20);
  // Here the pair with different low bits is followed by an ASCII letter in the other case, so
  // both characters of the pattern need folding.
  EXPECT_EQ(W(u"xxxxxxxxxxxxxxxxxxxāb").Find(W(u"ĀB"), kTextIgnoreCase), 19);
}

// The brute-force reference: full backtracking over every absorption of every star, with the
// rules of the pattern before its first star ('**' and '##' literal, '#' a whole digit run) and
// the end conditions of the prefix and word flags.
template <typename Char>
class ReferenceMatcher {
public:
  // The fold function is passed in so that one matcher serves both widths: NarrowFold for char,
  // WideCharFold for char16_t.
  ReferenceMatcher(const std::basic_string<Char>& s, const std::basic_string<Char>& p, int flags,
                   std::function<Char(Char)> fold)
      : s_(s), p_(p), flags_(flags), fold_(std::move(fold)) {}

  // The length check comes first because backtracking alone would be more generous: "a*b" against
  // "ab" would match with an empty star, but the pattern counts three characters and the subject
  // has two, so the answer is false.
  bool Match() const { return CheckedLength() <= s_.size() && Head(0, 0); }

  // The search a naive reader writes: every start position, this matcher from there.
  static int32_t NaiveFind(const std::basic_string<Char>& t, std::basic_string<Char> p, int flags,
                           std::function<Char(Char)> fold) {
    if (t.empty() || p.empty()) {
      return -1;
    }
    // A search needs a match that begins at the start position, not one that runs to the end of
    // the text. Without the prefix flag "ab" would not be found in "abc".
    flags |= kTextPrefix;
    // Word mode is decided on the pattern as written, before the spaces are stripped. A pattern of
    // nothing but spaces, such as three of them, becomes empty and finds nothing.
    const bool word =
        (flags & kTextWord) != 0 && p.size() >= 3 && IsSpace(p.front()) && IsSpace(p.back());
    if (word) {
      while (!p.empty() && IsSpace(p.front())) {
        p.erase(0, 1);
      }
      while (!p.empty() && IsSpace(p.back())) {
        p.pop_back();
      }
      if (p.empty()) {
        return -1;
      }
    } else {
      // Without this, Head would ask for a boundary after a pattern that does not qualify as a
      // word.
      flags &= ~kTextWord;
    }
    // Star is called directly, which skips the length check and the loop over starts. A leading
    // star can take in any beginning of the text, so a match is reported at 0 and later starts
    // need no try.
    if ((flags & kTextWildcards) != 0 && p[0] == Char('*')) {
      return ReferenceMatcher(t, p, flags, fold).Star(0, 0) ? 0 : -1;
    }
    // A start is tried only while the rest of the text is at least as long as the pattern as
    // written; a doubled '*' or '#' counts as two here, not as one as in CheckedLength. The
    // unsigned sum also avoids the wraparound of t.size() - p.size() for a short text.
    for (size_t i = 0; i + p.size() <= t.size(); ++i) {
      // The boundary before the word is checked here, since the matcher sees only the text from i
      // on. The boundary after it is left to Head and Star.
      if (word && i > 0 && !IsBoundary(t[i - 1])) {
        continue;
      }
      if (ReferenceMatcher(t.substr(i), p, flags, fold).Match()) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }

private:
  static bool IsSpace(Char c) { return c == Char(' ') || (c >= Char('\t') && c <= Char('\r')); }

  // The end of the text is a boundary too, but Head and Star accept it themselves before they call
  // this.
  static bool IsBoundary(Char c) {
    return IsSpace(c) || c == Char('!') || c == Char(',') || c == Char('.') || c == Char(':') ||
           c == Char(';') || c == Char('?');
  }

  static bool IsDigit(Char c) { return c >= Char('0') && c <= Char('9'); }

  bool Wild() const { return (flags_ & kTextWildcards) != 0; }

  // The pattern length that a subject must reach: a "**" or "##" before the first star is one
  // literal character of the subject.
  size_t CheckedLength() const {
    size_t n = 0;
    // For "x##1*a" the x, the pair and the 1 count three; at the star the remaining two characters
    // are added as they stand, which gives 5.
    for (size_t i = 0; i < p_.size(); ++i, ++n) {
      const bool escape = Wild() && (p_[i] == Char('*') || p_[i] == Char('#'));
      if (escape && i + 1 < p_.size() && p_[i + 1] == p_[i]) {
        ++i;
      } else if (escape && p_[i] == Char('*')) {
        return n + p_.size() - i;
      }
    }
    return n;
  }

  // '?' accepts any character, but only with wildcards on and only as a character of the pattern;
  // a '?' in the subject is ordinary.
  bool Same(Char s, Char p) const {
    if (Wild() && p == Char('?')) {
      return true;
    }
    return s == p || ((flags_ & kTextIgnoreCase) != 0 && fold_(s) == fold_(p));
  }

  // Matches the pattern from i against the subject from j as long as no star has been met; at the
  // first single star it hands over to Star and does not come back. The pair rule and the digit
  // runs exist only here.
  bool Head(size_t i, size_t j) const {
    if (i == p_.size()) {
      if (j == s_.size()) {
        return true;
      }
      // The word flag decides ahead of the prefix flag: "abc" matches the start of "abc def" with
      // kTextWord alone. Star is stricter at this point.
      return (flags_ & kTextWord) != 0 ? IsBoundary(s_[j]) : (flags_ & kTextPrefix) != 0;
    }
    // A subject that is used up fails even if only a star is left in the pattern, in line with
    // "a*" refusing "a".
    if (j == s_.size()) {
      return false;
    }
    const Char p = p_[i];
    if (Wild() && (p == Char('*') || p == Char('#'))) {
      if (i + 1 < p_.size() && p_[i + 1] == p) {
        return s_[j] == p && Head(i + 2, j + 1);
      }
      if (p == Char('*')) {
        return Star(i, j);
      }
      // '#' takes the whole run of digits and gives none back: "#2" fails on "12", because nothing
      // is left for the 2. When it faces a non-digit the code falls through to Same, and '#' must
      // then match itself.
      if (IsDigit(s_[j])) {
        size_t k = j;
        while (k < s_.size() && IsDigit(s_[k])) {
          ++k;
        }
        return Head(i + 1, k);
      }
    }
    return Same(s_[j], p) && Head(i + 1, j + 1);
  }

  bool Star(size_t i, size_t j) const {
    // After a star the word flag has no effect without the prefix flag, so "*abc" with kTextWord
    // refuses "xabc def". Reading s_[j] is within range because the first test has dealt with j at
    // the end.
    if (i == p_.size()) {
      return j == s_.size() ||
             ((flags_ & kTextPrefix) != 0 && ((flags_ & kTextWord) == 0 || IsBoundary(s_[j])));
    }
    if (p_[i] == Char('*')) {
      if (i + 1 == p_.size()) {
        return true;
      }
      // Tries the shortest absorption first and then longer ones: for "*abd" on "abcabd" k = 0
      // fails at the c and k = 3 succeeds. The bound includes s_.size(), so that a star met at the
      // end of the subject still gets one pass with nothing absorbed.
      for (size_t k = j; k <= s_.size(); ++k) {
        if (Star(i + 1, k)) {
          return true;
        }
      }
      return false;
    }
    // A '#' that comes after a star is compared as an ordinary character here, although the tables
    // treat it as a star. That is why Pattern must not leave one there.
    return j < s_.size() && Same(s_[j], p_[i]) && Star(i + 1, j + 1);
  }

  std::basic_string<Char> s_;
  std::basic_string<Char> p_;
  int flags_;
  std::function<Char(Char)> fold_;
};

// Random patterns over letters, '?', '*', '.', '1' and (before the first star only) '#', so
// that the reference's semantics are those the matcher promises to be complete for.
class RandomTexts {
public:
  explicit RandomTexts(uint32_t seed) : rng_(seed) {}

  // Lengths run from 0 to maxLen inclusive, so empty subjects occur. The small alphabet makes
  // chance matches frequent; the period and the space supply word boundaries.
  std::string Subject(size_t maxLen, const std::string& alphabet = "aAbB1.* ") {
    return Draw(alphabet, maxLen);
  }

  std::string Pattern(size_t maxLen) {
    std::string p = Draw("aAbB1.?*#", maxLen);
    // From the first star on, '#' becomes '?': "1#*a#" turns into "1#*a?".
    const size_t star = p.find('*');
    for (size_t i = star == std::string::npos ? p.size() : star; i < p.size(); ++i) {
      if (p[i] == '#') {
        p[i] = '?';
      }
    }
    return p;
  }

  // Pattern, with every '*' and '#' doubled one time in three: escaped pairs before the first
  // star, two stars after it.
  std::string PatternWithPairs(size_t maxLen) {
    std::string p;
    // Working on the result of Pattern keeps its promise: no '#' follows a star, even when the
    // doubling turns the first star into a literal. The result can be up to twice maxLen long.
    for (char c : Pattern(maxLen)) {
      p += c;
      if ((c == '*' || c == '#') && Next(3) == 0) {
        p += c;
      }
    }
    return p;
  }

  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0. The standard
  // fixes the output of mt19937 but not that of the distribution, so the same seed may draw other
  // texts with another standard library.
  uint32_t Next(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

private:
  std::string Draw(const std::string& alphabet, size_t maxLen) {
    const size_t n = Next(static_cast<uint32_t>(maxLen + 1));
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s += alphabet[Next(static_cast<uint32_t>(alphabet.size()))];
    }
    return s;
  }

  std::mt19937 rng_;
};

// Folds A-Z alone, as the narrow table rows demand; adding 32 to other characters would make '['
// equal to '{'.
char NarrowFold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The wide twin of a narrow random text: 'A' and 'a' become U+0100 and U+0101, whose fold
// changes the low bits, so the wide search's skip set is exercised as well.
std::u16string Widen(const std::string& s) {
  std::u16string w;
  for (char c : s) {
    // The other characters keep their values, so wildcards, digits and boundaries mean the same in
    // both widths.
    w += c == 'A' ? u'\u0100' : c == 'a' ? u'\u0101' : static_cast<char16_t>(c);
  }
  return w;
}

// The sets cover the word flag with and without the prefix flag, because the two differ after a
// star, and two sets without wildcards, where '*', '?' and '#' must be plain characters.
const int kFlagSets[] = {kTextWildcards,
                         kTextWildcards | kTextIgnoreCase,
                         kTextWildcards | kTextPrefix,
                         kTextWildcards | kTextIgnoreCase | kTextPrefix | kTextWord,
                         kTextWildcards | kTextWord,
                         kTextIgnoreCase,
                         0};

TEST(TextSliceDifferential, MatchWildcardAgainstBruteForce) {
  RandomTexts random(20260101);
  int matches = 0;
  for (int round = 0; round < 60000; ++round) {
    // '#' is added to the alphabet so that a doubled hash in a pattern has something to match.
    const std::string s = random.Subject(9, "aAbB1.*# ");
    const std::string p = random.PatternWithPairs(7);
    const int flags = kFlagSets[random.Next(std::size(kFlagSets))];
    const bool want = ReferenceMatcher<char>(s, p, flags, NarrowFold).Match();
    const bool got = TextSlice(s.data(), static_cast<int32_t>(s.size()))
                         .MatchWildcard(TextSlice(p.data(), static_cast<int32_t>(p.size())), flags);
    // ASSERT ends the test at the first difference, and the message holds the subject, pattern and
    // flags needed to turn it into a table row.
    ASSERT_EQ(got, want) << "subject '" << s << "' pattern '" << p << "' flags " << flags;
    const std::u16string ws = Widen(s);
    const std::u16string wp = Widen(p);
    const bool wideWant = ReferenceMatcher<char16_t>(ws, wp, flags, WideCharFold).Match();
    // This compares the reference with itself across the widths. If it fails, look at Widen or the
    // fold functions, not at WideSlice.
    ASSERT_EQ(wideWant, want) << "subject '" << s << "' pattern '" << p << "'";
    ASSERT_EQ(WideSlice(ws.data(), static_cast<int32_t>(ws.size()))
                  .MatchWildcard(WideSlice(wp.data(), static_cast<int32_t>(wp.size())), flags),
              wideWant)
        << "wide subject '" << s << "' pattern '" << p << "' flags " << flags;
    matches += want ? 1 : 0;
  }
  // The draw must give both outcomes in useful numbers.
  EXPECT_GT(matches, 3000);
  // Of 60000 rounds more than 5 and fewer than 95 in a hundred must match; otherwise a routine
  // that gives one constant answer would be barely tested. A change to the alphabets or lengths
  // can move this count.
  EXPECT_LT(matches, 57000);
}

TEST(TextSliceDifferential, FindAgainstNaiveSearch) {
  RandomTexts random(777);
  int found = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string t = random.Subject(40);
    std::string p = random.Pattern(5);
    // The spaces make a whole-word pattern only when the drawn flags include kTextWord; otherwise
    // they are characters to find. An empty draw gives two spaces, which is too short for word
    // mode.
    if (random.Next(3) == 0) {
      p = " " + p + " "; // a whole-word pattern
    }
    const int flags = kFlagSets[random.Next(std::size(kFlagSets))];
    const int32_t want = ReferenceMatcher<char>::NaiveFind(t, p, flags, NarrowFold);
    const int32_t got = TextSlice(t.data(), static_cast<int32_t>(t.size()))
                            .Find(TextSlice(p.data(), static_cast<int32_t>(p.size())), flags);
    ASSERT_EQ(got, want) << "text '" << t << "' pattern '" << p << "' flags " << flags;
    const std::u16string wt = Widen(t);
    const std::u16string wp = Widen(p);
    // The wide search is held against a naive search over the wide text, so the folding of U+0100
    // and U+0101 is part of the check.
    ASSERT_EQ(WideSlice(wt.data(), static_cast<int32_t>(wt.size()))
                  .Find(WideSlice(wp.data(), static_cast<int32_t>(wp.size())), flags),
              ReferenceMatcher<char16_t>::NaiveFind(wt, wp, flags, WideCharFold))
        << "wide text '" << t << "' pattern '" << p << "' flags " << flags;
    found += want >= 0 ? 1 : 0;
  }
  // Guards against draws in which nearly all searches end with -1 and the positions go unchecked.
  EXPECT_GT(found, 2000);
}

} // namespace
} // namespace brask
