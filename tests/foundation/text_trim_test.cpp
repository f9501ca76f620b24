// Trimming, unquoting and the character classes of SharedString, WideString and slices.
#include "foundation/text_slice.h"
#include "foundation/text_trim.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brask {
namespace {

// Runs every narrow in-place edit through one table: each row builds a fresh SharedString, applies
// its operation and compares the text that is left. A new edge case needs only a new row.
TEST(TextTrim, NarrowOperations) {
  using Op = std::function<void(SharedString&)>;

  struct Case {
    const char* label;
    // Input and want are read up to their first NUL, so a row can't hold text with an embedded
    // NUL.
    const char* input;
    Op op;
    const char* want;
  };

  const Op trim = [](SharedString& s) { s.Trim(); };
  const Op trimBlanks = [](SharedString& s) { s.TrimBlanks(); };
  // The rows pin rules that are easy to break. Trim takes tabs, line ends, \v and \f, while the
  // blanks variants take only the space character. Unquote alternates between dropping spaces and
  // dropping a matching pair: " '"x"' " loses its outer spaces, then the single quotes, then the
  // double quotes, and ends as x. Without a matching pair the spaces still go, so a lone quote
  // between spaces becomes just the quote. TrimAsterisks leaves one star of "***", and
  // DropLeadingAsterisk acts only if the rest holds no *, ? or #.
  const Case cases[] = {
      {"trim both ends", " \t\r\nab c\v\f ", trim, "ab c"},
      {"trim only white space", " \t\n ", trim, ""},
      {"trim right", "  ab \r\n", [](SharedString& s) { s.TrimRight(); }, "  ab"},
      {"trim left", " \tab  ", [](SharedString& s) { s.TrimLeft(); }, "ab  "},
      {"trim keeps a no-break space", "\xA0x\xA0", trim, "\xA0x\xA0"},
      {"blanks leave tabs", "\t a \t", trimBlanks, "\t a \t"},
      {"blanks both ends", "  a b  ", trimBlanks, "a b"},
      {"blanks only", "   ", trimBlanks, ""},
      {"right blanks", " a  ", [](SharedString& s) { s.TrimRightBlanks(); }, " a"},
      {"left blanks", "  a ", [](SharedString& s) { s.TrimLeftBlanks(); }, "a "},
      {"right char", "a,b,,", [](SharedString& s) { s.TrimRightChar(','); }, "a,b"},
      {"left char", "00120", [](SharedString& s) { s.TrimLeftChar('0'); }, "120"},
      {"chop one CR LF", "line\r\n\r\n", [](SharedString& s) { s.ChopCrLf(); }, "line\r\n"},
      {"chop needs the pair", "line\n", [](SharedString& s) { s.ChopCrLf(); }, "line\n"},
      {"leading dot", ".x", [](SharedString& s) { s.DropLeadingDot(); }, "x"},
      {"lone dot stays", ".", [](SharedString& s) { s.DropLeadingDot(); }, "."},
      {"only one dot", "..x", [](SharedString& s) { s.DropLeadingDot(); }, ".x"},
      {"unquote double quotes", "\"x\"", [](SharedString& s) { s.Unquote(false); }, "x"},
      {"unquote leaves parentheses", "(x)", [](SharedString& s) { s.Unquote(false); }, "(x)"},
      {"unquote pairs", "<(x)>", [](SharedString& s) { s.Unquote(true); }, "x"},
      {"unquote nested with spaces", " '\"x\"' ", [](SharedString& s) { s.Unquote(false); }, "x"},
      {"unquote spaces inside", "\" a \"", [](SharedString& s) { s.Unquote(false); }, "a"},
      {"unquote mixed quotes stay", "'x\"", [](SharedString& s) { s.Unquote(false); }, "'x\""},
      {"unquote a lone quote", " \" ", [](SharedString& s) { s.Unquote(false); }, "\""},
      {"unquote empty pair", "\"\"", [](SharedString& s) { s.Unquote(false); }, ""},
      {"unquote a pair around spaces only", "' \"  \" '", [](SharedString& s) { s.Unquote(false); },
       ""},
      {"unquote keeps an inner space before the text", "( < x> )",
       [](SharedString& s) { s.Unquote(true); }, "x"},
      {"asterisks", "**a*", [](SharedString& s) { s.TrimAsterisks(); }, "a"},
      {"asterisks only", "***", [](SharedString& s) { s.TrimAsterisks(); }, "*"},
      {"asterisks inside stay", "*a*b*", [](SharedString& s) { s.TrimAsterisks(); }, "a*b"},
      {"leading asterisk of a suffix", "*.ab.cd", [](SharedString& s) { s.DropLeadingAsterisk(); },
       ".ab.cd"},
      {"leading asterisk with another star", "*ab*",
       [](SharedString& s) { s.DropLeadingAsterisk(); }, "*ab*"},
      {"leading asterisk with a question mark", "*a?",
       [](SharedString& s) { s.DropLeadingAsterisk(); }, "*a?"},
      {"leading asterisk with a hash", "*a#", [](SharedString& s) { s.DropLeadingAsterisk(); },
       "*a#"},
      {"lone asterisk", "*", [](SharedString& s) { s.DropLeadingAsterisk(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString s = c.input;
    c.op(s);
    EXPECT_STREQ(s.CStr(), c.want);
    // EXPECT_STREQ stops at the first NUL, so the stored length is checked separately; an edit
    // that ended the text correctly but kept the old length would pass the line above.
    EXPECT_EQ(s.Length(), static_cast<int32_t>(std::char_traits<char>::length(c.want)));
  }
}

// Checks that an edit with nothing to remove doesn't copy: the text starts and ends with letters
// and has its quotes only inside, so no call here finds anything to take off.
TEST(TextTrim, UnchangedTextsStayShared) {
  const SharedString original = "a \"b\" c";
  SharedString s = original;
  s.Trim();
  s.TrimBlanks();
  s.TrimRight();
  s.TrimLeft();
  s.TrimRightChar('x');
  s.TrimLeftChar('x');
  s.ChopCrLf();
  s.DropLeadingDot();
  s.Unquote(true);
  s.TrimAsterisks();
  s.DropLeadingAsterisk();
  // A failed strip must report false and also leave the representation alone, which the next check
  // covers.
  EXPECT_FALSE(s.StripEnclosing('<', '>'));
  // One comparison after all the calls is enough: original keeps its representation alive, so a
  // copy made by one of them would have a different address.
  EXPECT_EQ(s.GetRep(), original.GetRep());

  // The opposite case: a real change must give the string its own representation, or the edit
  // would show through in original, which shares it until then.
  SharedString changed = original;
  changed.TrimAsterisks(); // nothing to do
  changed.TrimLeftChar('a');
  EXPECT_NE(changed.GetRep(), original.GetRep());
  EXPECT_STREQ(original.CStr(), "a \"b\" c");
}

// A sender may nest quotes deeply in a display name: every layer comes off, and the text in the
// middle stays as it is.
TEST(TextTrim, UnquoteDeepNesting) {
  struct Case {
    const char* label;
    std::string open;
    std::string close;
    bool pairs;
    // An empty want means that the text must come back unchanged, as in the row where parentheses
    // are not accepted as pairs.
    std::string want;
  } cases[] = {
      {"angle brackets", "<", ">", true, "mid dle"},
      {"double quotes with spaces", " \" ", " \" ", false, "mid dle"},
      {"parentheses without pairs stay", "(", ")", false, ""},
  };

  // Large enough to expose work done per layer. The row with spaces has 3 characters on each side
  // of a layer, so its text is 600,007 bytes long; recursing once per layer could exhaust the
  // stack, and copying the rest at each layer would move billions of bytes.
  constexpr int kLayers = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text;
    for (int i = 0; i < kLayers; ++i) {
      text += c.open;
    }
    // The inner space shows that only spaces at the ends of the remaining text are dropped.
    text += "mid dle";
    for (int i = 0; i < kLayers; ++i) {
      text += c.close;
    }
    SharedString s = SharedString::FromBytes(text.data(), static_cast<int32_t>(text.size()));
    s.Unquote(c.pairs);
    EXPECT_EQ(std::string(s.Data(), static_cast<size_t>(s.Length())),
              c.want.empty() ? text : c.want);
  }
}

// Contrasts single-layer removal with Unquote, which keeps going until no pair is left.
TEST(TextTrim, StripEnclosingAndTrimAndUnquote) {
  SharedString s = "<a>";
  EXPECT_TRUE(s.StripEnclosing('<', '>'));
  EXPECT_STREQ(s.CStr(), "a");
  // With the same character as opener and closer, one character must not count as both, so the
  // text needs a length of at least two; "<<" is the shortest that works and leaves an empty
  // string.
  SharedString one = "<";
  EXPECT_FALSE(one.StripEnclosing('<', '<'));
  SharedString two = "<<";
  EXPECT_TRUE(two.StripEnclosing('<', '<'));
  EXPECT_STREQ(two.CStr(), "");

  // Exactly one layer of double quotes comes off after the outer spaces, so ""value"" keeps its
  // inner pair. Single quotes stay, and so does a leading tab, since only spaces are trimmed here.
  EXPECT_STREQ(TrimAndUnquote(SharedString("  \"\"value\"\"  ")).CStr(), "\"value\"");
  EXPECT_STREQ(TrimAndUnquote(SharedString(" 'value' ")).CStr(), "'value'");
  EXPECT_STREQ(TrimAndUnquote(SharedString("\tvalue ")).CStr(), "\tvalue");
}

// Repeats the main narrow rules for UTF-16 text and adds white space beyond ASCII: U+3000, U+2003
// and U+2028 are trimmed, but the no-break space U+00A0 is kept.
TEST(TextTrim, WideOperations) {
  using Op = std::function<void(WideString&)>;

  struct Case {
    const char* label;
    const char16_t* input;
    Op op;
    const char16_t* want;
  };

  const Case cases[] = {
      {"trim wide spaces", u"\u3000\u2003 x\t\u2028", [](WideString& s) { s.Trim(); }, u"x"},
      {"trim keeps no-break space", u"\u00A0x", [](WideString& s) { s.Trim(); }, u"\u00A0x"},
      {"trim right", u" x \u3000", [](WideString& s) { s.TrimRightWhiteSpace(); }, u" x"},
      {"trim left", u"\u2000 x ", [](WideString& s) { s.TrimLeftWhiteSpace(); }, u"x "},
      {"blanks", u"\t x \t", [](WideString& s) { s.TrimBlanks(); }, u"\t x \t"},
      {"right blanks", u"x  ", [](WideString& s) { s.TrimRightBlanks(); }, u"x"},
      {"left blanks", u"  x", [](WideString& s) { s.TrimLeftBlanks(); }, u"x"},
      {"chars", u"ßxß", [](WideString& s) { s.TrimLeftChar(u'ß'); }, u"xß"},
      {"right chars", u"ßxßß", [](WideString& s) { s.TrimRightChar(u'ß'); }, u"ßx"},
      {"unquote", u" '«x»' ", [](WideString& s) { s.Unquote(false); }, u"«x»"},
      {"unquote pairs", u"<\"x\">", [](WideString& s) { s.Unquote(true); }, u"x"},
      {"asterisks", u"**ä*", [](WideString& s) { s.TrimAsterisks(); }, u"ä"},
      {"leading asterisk", u"*.bücher.de", [](WideString& s) { s.DropLeadingAsterisk(); },
       u".bücher.de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WideString s = c.input;
    c.op(s);
    // EXPECT_STREQ has no overload for char16_t, so Equals is used; a failure then prints no text,
    // and the trace label is what identifies the row.
    EXPECT_TRUE(s.Equals(WideString(c.want)));
  }
  WideString quoted = u"(x)";
  EXPECT_TRUE(quoted.StripEnclosing(u'(', u')'));
  EXPECT_TRUE(quoted.Equals(WideString(u"x")));
  // Blank means spaces only, so empty text qualifies and a tab does not.
  EXPECT_TRUE(WideString(u"   ").IsBlank());
  EXPECT_TRUE(WideString().IsBlank());
  EXPECT_FALSE(WideString(u" \t").IsBlank());
}

TEST(TextTrim, Tests) {
  EXPECT_TRUE(SharedString("").IsBlank());
  EXPECT_TRUE(SharedString("  ").IsBlank());
  EXPECT_FALSE(SharedString(" \t").IsBlank());
  // The two characters must both be present and in this order: a single \n is too short and \n\r
  // is reversed.
  EXPECT_TRUE(SharedString("a\r\n").EndsWithCrLf());
  EXPECT_FALSE(SharedString("\n").EndsWithCrLf());
  EXPECT_FALSE(SharedString("a\n\r").EndsWithCrLf());

  EXPECT_TRUE(IsAllSpaces("   ", 3));
  EXPECT_FALSE(IsAllSpaces(" x ", 3));
  // A null pointer counts as all spaces even with a nonzero length, and a length of zero is true
  // whatever the pointer refers to.
  EXPECT_TRUE(IsAllSpaces(nullptr, 5));
  EXPECT_TRUE(IsAllSpaces("x", 0));

  // The accepted range runs from 1 to 0x7F: DEL passes, 0x80 fails, and so does a NUL, which is
  // visible in "a\0b" only because the length is passed explicitly.
  EXPECT_TRUE(IsPlainAscii("abc~\x7f", 5));
  EXPECT_FALSE(IsPlainAscii("ab\x80", 3));
  EXPECT_FALSE(IsPlainAscii("a\0b", 3));
  EXPECT_TRUE(IsPlainAscii("", 0));
  EXPECT_TRUE(TextSlice::FromCString("Subject").IsPlainAscii());
  EXPECT_FALSE(TextSlice::FromCString("Gr\xFC\xDF").IsPlainAscii());
  EXPECT_TRUE(IsPlainAsciiWide(u"abc", 3));
  EXPECT_FALSE(IsPlainAsciiWide(u"ab\u0100", 3));
  EXPECT_FALSE(WideSlice::FromCString(u"é").IsPlainAscii());
  EXPECT_TRUE(WideSlice::FromCString(u"e").IsPlainAscii());

  struct Case {
    const char* label;
    const char* text;
    // Refuses the dot as well; the other characters are judged the same with or without it.
    bool noDot;
    bool want;
  };

  // The refused signs are mostly those with a meaning of their own in mail address syntax. Empty
  // text passes, as it has no character to refuse.
  const Case phrases[] = {
      {"letters, digits, space", "John Smith 3", false, true},
      {"every allowed sign", "!#$%&'*+-./=?^_`{|}~", false, true},
      {"dot refused with noDot", "J. Smith", true, false},
      {"at sign", "a@b", false, false},
      {"comma", "Smith, John", false, false},
      {"double quote", "\"x\"", false, false},
      {"parentheses", "(x)", false, false},
      {"colon", "a:b", false, false},
      {"semicolon", "a;b", false, false},
      {"angle brackets", "<x>", false, false},
      {"square brackets", "[x]", false, false},
      {"backslash", "a\\b", false, false},
      {"tab", "a\tb", false, false},
      {"non-ASCII", "M\xFCller", false, false},
      {"empty", "", true, true},
  };
  for (const Case& c : phrases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        IsPhraseText(c.text, static_cast<int32_t>(std::char_traits<char>::length(c.text)), c.noDot),
        c.want);
  }
  EXPECT_TRUE(IsPhraseChar('.', false));
  EXPECT_FALSE(IsPhraseChar('.', true));
  EXPECT_TRUE(IsPhraseChar(' ', true));
  EXPECT_FALSE(IsPhraseChar('\0', false));

  for (char ch : {'a', 'Z', '0', '!', '-', '.', '_'}) {
    EXPECT_TRUE(IsHostNameChar(ch)) << ch;
  }
  // '\xE4' is negative where char is signed, so this also covers a classifier that would use the
  // raw value as an index or in a range check.
  for (char ch : {'@', ' ', '*', '/', '\xE4', '~'}) {
    EXPECT_FALSE(IsHostNameChar(ch)) << ch;
  }
  for (char ch : {' ', '\t', '!', ',', '.', ':', ';', '?'}) {
    EXPECT_TRUE(IsWordBoundaryChar(ch)) << ch;
  }
  // The apostrophe and hyphen don't end a word, so "don't" stays in one piece; nor does the
  // no-break space, in narrow or in wide text.
  for (char ch : {'-', 'a', '\'', '\xA0'}) {
    EXPECT_FALSE(IsWordBoundaryChar(ch)) << ch;
  }
  EXPECT_TRUE(IsWideWordBoundaryChar(u'\u3000'));
  EXPECT_FALSE(IsWideWordBoundaryChar(u'\u00A0'));
}

} // namespace
} // namespace brask
