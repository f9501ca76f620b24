// HTML to text lines and link extraction: the tag and reference rules case by case, the time
// limit and the run flag, unclosed style sheets and links, and a small corpus of HTML bodies
// compared with committed .ref files (BRASK_UPDATE_REFS=1 rewrites them).
#include "foundation/charset.h"
#include "foundation/process_state.h"
#include "foundation/text_replace.h"
#include "mailformat/html_to_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mailformat/golden_ref.h"
#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

// Feeds HTML to the text converter and the link extractor and compares the results with tables,
// with a second way of computing the same answer, and with committed files for whole bodies.
// Convert and Extract change between the wide strings of the code under test and the narrow ones
// compared here. The clock tests share the counter gCalls, which must go back to 0 before a timed
// conversion starts. The run-flag tests switch the flag on again before they check anything, or
// later tests would find conversion stopped.
std::vector<std::string> Convert(const std::vector<std::u16string>& html) {
  WideStringArray out;
  EXPECT_TRUE(HtmlToText(WideLines(html), out));
  return Utf8Lines(out);
}

using Lines = std::vector<std::string>;

TEST(HtmlToText, TagsAndWhiteSpace) {
  struct Case {
    const char* label;
    std::vector<std::u16string> html;
    Lines want;
  };

  // A paragraph end closes the line and adds an empty one, unless the output is empty or already
  // ends with an empty line; a second </p> therefore adds nothing. A cell end leaves a space,
  // which is why the row reads "1 2 " with a blank at its end. A run of white space is reduced to
  // its first character, so a tab can stay a tab.
  const Case cases[] = {
      {"br ends a line", {u"one<br>two"}, {"one", "two"}},
      {"br with space and slash", {u"one<BR />two"}, {"one", "two"}},
      {"br with slash only is an unknown tag", {u"one<br/>two"}, {"onetwo"}},
      {"paragraphs", {u"<p>first</p><p>second</p>"}, {"first", "", "second", ""}},
      {"repeated paragraph end adds nothing", {u"<p>first</p></p></P>"}, {"first", ""}},
      {"no empty line first", {u"</p><h1>text"}, {"text"}},
      {"Word paragraph end", {u"a<o:p></o:p>b"}, {"a", "", "b"}},
      {"headings", {u"<h1>Title</h1>Body"}, {"Title", "Body"}},
      {"list items", {u"<ul><li>one<li>two</li></ul>"}, {"one", "two"}},
      {"table cells and rows", {u"<tr><td>1</td><td>2</td></tr><td>3"}, {"1 2 ", "3"}},
      {"lines are joined with a space", {u"one", u"two"}, {"one two"}},
      {"white space run keeps its first character", {u"a\t \n b"}, {"a\tb"}},
      {"no line begins with white space", {u"<br>  x"}, {"x"}},
      {"link opening and closing are word gaps", {u"see<a href=\"x\">it</a>now"}, {"see it now"}},
      {"empty link is nothing", {u"a<a href></a>b"}, {"ab"}},
      {"comment ends at its first >", {u"<!-- a > b -->c"}, {"b -->c"}},
      {"script is kept", {u"<script>var x = 1;</script>ok"}, {"var x = 1;ok"}},
      {"unclosed tag runs to the end", {u"a<b class=x"}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Convert(c.html), c.want);
  }
}

TEST(HtmlToText, CharacterReferences) {
  struct Case {
    const char* label;
    std::u16string html;
    std::string want;
  };

  // A numeric reference reads at most six digits: "&#0000657;" takes 000065, gives A and leaves
  // "7;" as text. The number is cut to 16 bits: 65601 is 0x10041 and leaves 0x41, again A, while
  // 65536 leaves 0, which is dropped. Decimal reading stops at a letter, so "&#1e;" is character 1
  // and then "e;". That expected text is split into two literals because "\x01e" would be a single
  // hex escape.
  const Case cases[] = {
      {"two nbsp give one space", u"a&nbsp;&nbsp;b", "a b"},
      {"nbsp at line start gives nothing", u"&nbsp;a", "a"},
      {"nbsp in capitals", u"a&NBSP;b", "a b"},
      {"markup references ignore case", u"fish &AMP; chips &lt;b&Gt; &quot;",
       "fish & chips <b> \""},
      {"decoded once", u"&amp;lt;", "&lt;"},
      {"Latin-1 name", u"&Eacute;t&eacute;", "\u00C9t\u00E9"},
      {"Latin-1 names are case significant", u"&EACUTE;", "&EACUTE;"},
      {"umlauts", u"&Auml;&auml;&yuml;&iexcl;", "\u00C4\u00E4\u00FF\u00A1"},
      {"name with digits", u"&frac34;&sup2;", "\u00BE\u00B2"},
      {"name outside the table", u"&euro;", "&euro;"},
      {"name without semicolon", u"a &amp b", "a &amp b"},
      {"decimal", u"caf&#233;", "caf\u00E9"},
      {"hexadecimal", u"caf&#xE9;", "caf\u00E9"},
      {"hexadecimal euro", u"&#x20AC;5", "\u20AC5"},
      {"capital X and lower-case digits", u"&#X20ac;", "\u20AC"},
      {"hex letters only after x", u"&#1e;",
       "\x01"
       "e;"},
      {"seven digits use six", u"&#0000657;", "A7;"},
      {"low 16 bits", u"&#65601;", "A"},
      {"no digits append nothing", u"a&#;b&#x;c&#q", "abcq"},
      {"zero character is dropped", u"a&#0;b&#65536;c", "abc"},
      {"reference space is kept at line start", u"&#32;a", " a"},
      {"lone ampersand", u"a & b", "a & b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Lines got = Convert({c.html});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.want);
  }
}

TEST(HtmlToText, BodyStyleAndEnd) {
  struct Case {
    const char* label;
    std::vector<std::u16string> html;
    Lines want;
  };

  // Skipping a style sheet starts only if a lower-case </style> follows, yet it ends at the first
  // closing tag in any case: "<style>p{}</STYLE>mid</style>end" keeps mid. A closing tag already
  // passed doesn't count for a later <style>, so the y in "<style>x</style>keep<style>y" is text.
  const Case cases[] = {
      {"text before the body is dropped",
       {u"<html><head><title>Title</title></head>", u"<body bgcolor=white>Hello</body></html>"},
       {"Hello"}},
      {"without a body the title stays", {u"<div>Title</div> Text"}, {"Title Text"}},
      {"a second body tag changes nothing", {u"<body>a<br><body>b"}, {"a", "b"}},
      {"everything after the end is ignored", {u"a</HTML>b<br>c"}, {"a"}},
      {"style sheet skipped", {u"<style>p {color:red}</style>after"}, {"after"}},
      {"style with attributes", {u"<style type=\"text/css\">p{}</style>after"}, {"after"}},
      {"skipping stops at a closing tag in any case",
       {u"<style>p{}</STYLE>mid</style>end"},
       {"midend"}},
      {"without a lower-case closing tag nothing is skipped", {u"<style>p{}</STYLE>x"}, {"p{}x"}},
      {"unclosed style tag reads the rest as text", {u"a<style media=all>b"}, {"a media=all>b"}},
      {"one closing tag serves one style sheet", {u"<style>x</style>keep<style>y"}, {"keepy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Convert(c.html), c.want);
  }
}

TEST(HtmlToText, BodyEmptiesTheCallersLines) {
  WideStringArray out;
  out.Append(FromUtf8("earlier"));
  // The body tag throws away what was collected before it, the caller's own line as well as x.
  ASSERT_TRUE(HtmlToText(WideLines({u"x<body>y"}), out));
  EXPECT_EQ(Utf8Lines(out), Lines({"y"}));

  WideStringArray kept;
  kept.Append(FromUtf8("earlier"));
  ASSERT_TRUE(HtmlToText(WideLines({u"</p>y"}), kept));
  EXPECT_EQ(Utf8Lines(kept), Lines({"earlier", "", "y"}))
      << "a paragraph end after the caller's line gives its empty line";
}

// A clock for the time limit: the first call (the start) gives gStart, every later one gStart +
// gLater.
std::atomic<uint32_t> gStart{0};
std::atomic<uint32_t> gLater{0};
// Decides whether FakeTicks gives the start or the later time, and also drives the lambda clocks
// further down. Nothing resets it but the tests themselves.
std::atomic<int> gCalls{0};

uint32_t FakeTicks() {
  return gCalls++ == 0 ? gStart.load() : gStart.load() + gLater.load();
}

TEST(HtmlToText, TimeLimit) {
  struct Case {
    const char* label;
    uint32_t start;
    uint32_t elapsed;
    bool want;
  };

  // The limit counts whole seconds: 900999 ms are 900 and pass, 901000 ms are 901 and stop. In the
  // wrap row the later reading is 0x100, below the start, but the unsigned difference is still
  // 0x200, or 512 ms.
  const Case cases[] = {
      {"900 seconds and 999 ms are within the limit", 1000, 900999, true},
      {"901 seconds end the conversion", 1000, 901000, false},
      {"a wrap of the counter is no jump", 0xFFFFFF00u, 0x200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gStart = c.start;
    gLater = c.elapsed;
    // Without the reset the start would already read as the later time, and the elapsed time would
    // come out as 0.
    gCalls = 0;
    WideStringArray out;
    out.Append(FromUtf8("kept"));
    EXPECT_EQ(HtmlToTextWithTicks(WideLines({u"<p>text</p>more"}), out, FakeTicks), c.want);
    // A stop at the first check comes before any text is converted, so only the caller's line is
    // left.
    EXPECT_EQ(Utf8Lines(out), c.want ? Lines({"kept", "text", "", "more"}) : Lines({"kept"}));
  }
}

TEST(HtmlToText, TimeLimitKeepsWhatWasConverted) {
  // The clock passes the limit after the first check; what was converted stays.
  gStart = 0;
  gLater = 0;
  gCalls = 0;
  std::u16string html = u"first line<br>";
  // Long enough for the clock to be read again before the tail is reached.
  html.append(5000, u'x');
  html += u"<br>tail";
  WideStringArray out;
  // The first two readings, the start and the first check, give 0; from the third on the limit has
  // passed. gStart and gLater play no part in this clock.
  auto ticks = []() -> uint32_t { return gCalls++ < 2 ? 0u : 901000u; };
  EXPECT_FALSE(HtmlToTextWithTicks(WideLines({html}), out, ticks));
  const Lines got = Utf8Lines(out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "first line");
  // How many of the x characters get through is left open; only the finished first line and the
  // missing tail are fixed.
  EXPECT_EQ(std::count(got.begin(), got.end(), std::string("tail")), 0);
}

TEST(HtmlToText, ClearedRunFlagEndsWithTrue) {
  SetRunning(false);
  WideStringArray out;
  const bool result = HtmlToText(WideLines({u"text"}), out);
  SetRunning(true);
  // A stop by the run flag gives true, a stop by the time limit false, so true doesn't prove that
  // the whole input was converted.
  EXPECT_TRUE(result);
  EXPECT_EQ(out.Count(), 0u);
}

// HtmlToJoinedText against JoinWideWords of HtmlToText's lines: fixed cases for each way a line
// ends or the output restarts, and random markup of tags, references and white space (also the
// white space JoinWideWords knows beyond ASCII, and runs of printable ASCII copied a stretch at a
// time), each also cut off by the time limit.
TEST(HtmlToJoinedText, EqualsTheJoinedLines) {
  // White space written as a reference matters most here: "&#32;" keeps its space at a line start
  // where a plain blank is dropped, and the joined text must still treat it as JoinWideWords does.
  std::vector<std::vector<std::u16string>> inputs = {
      {},
      {u""},
      {u"   "},
      {u"one<br>two", u"three"},
      {u"<p>first</p><p>second</p>", u"  <h1>x</h1>"},
      {u"a\t \n b<br>\u2003c\u3000 d&#8195;e&nbsp;&nbsp;f"},
      {u"title<body>a<br>b</body>"},
      {u"x", u"<body>", u"<br><p>y"},
      {u"<style>p{}</style> after <td>1</td><td>2</td></tr>"},
      {u"&#x85;lead&#32;&#9;tail&#x2028;", u"end</html>more"},
      {u"</p></p>\u00a0<li>\u0085</li>"},
      {u"a<br>&#32;<br>b", u"&#9;<br>c"},
      {u"x&#32;y<li>&#9;</li>z", u"w\t<br>\t<p>\u2003</p>v"},
  };
  // A lone < and & are among the pieces, so a tag or reference can begin in one piece and end in
  // another.
  const std::u16string pieces[] = {
      u"<p>",     u"</p>",   u"<br>",   u"<body>", u"<td>",  u"</tr>",         u" ",     u"\t",
      u"\r\n",    u"\u2003", u"\u00a0", u"&nbsp;", u"&#32;", u"&#x85;",        u"&amp;", u"word",
      u"\u00c4b", u"<b>",    u"<",      u"&",      u"x",     u"longer!words~", u"&#9;",  u"<li>"};
  std::mt19937 rng(84);
  for (int n = 0; n < 300; ++n) {
    std::vector<std::u16string> lines(1 + rng() % 3);
    for (std::u16string& line : lines) {
      for (uint32_t k = rng() % 12; k > 0; --k) {
        line += pieces[rng() % std::size(pieces)];
      }
    }
    inputs.push_back(lines);
  }
  for (const auto& input : inputs) {
    const WideStringArray html = WideLines(input);
    SCOPED_TRACE(Utf8(WideStringArray::Join(html, u"|")));
    WideStringArray lines;
    WideString joined = FromUtf8("stale");
    // Both conversions run inside this check, which also fills lines for the comparison below. The
    // stale text in joined must be replaced even when the input gives nothing.
    EXPECT_EQ(HtmlToJoinedText(html, joined), HtmlToText(html, lines));
    ASSERT_EQ(Utf8(joined), Utf8(JoinWideWords(lines)));
  }
  // Cut off by the clock after the first check: the same part converted, the same answer.
  std::u16string longer = u"first<br>";
  longer.append(3000, u'x');
  longer += u"<p>tail";
  auto ticks = []() -> uint32_t { return gCalls++ < 2 ? 0u : 901000u; };
  gCalls = 0;
  WideStringArray lines;
  EXPECT_FALSE(HtmlToTextWithTicks(WideLines({longer}), lines, ticks));
  // The second conversion needs a fresh clock as well, so that both stop at the same point and
  // their parts can be compared.
  gCalls = 0;
  WideString joined;
  EXPECT_FALSE(HtmlToJoinedTextWithTicks(WideLines({longer}), joined, ticks));
  EXPECT_EQ(Utf8(joined), Utf8(JoinWideWords(lines)));
}

// The two lists run side by side: a target and its text share an index.
struct Links {
  std::vector<std::string> targets;
  std::vector<std::string> texts;
  bool result = false;
};

// Targets come back as ANSI bytes and are taken as they are, while texts are turned into UTF-8, so
// beyond ASCII the two lists differ in encoding.
Links Extract(const std::u16string& html) {
  StringArray targets;
  WideStringArray texts;
  Links links;
  links.result =
      ExtractHtmlLinks(WideSlice(html.data(), static_cast<int32_t>(html.size())), targets, texts);
  for (uint32_t i = 1; i <= targets.Count(); ++i) {
    links.targets.push_back(Str(*targets.At(i)));
  }
  links.texts = Utf8Lines(texts);
  return links;
}

TEST(ExtractHtmlLinks, TargetsAndTexts) {
  struct Case {
    const char* label;
    std::u16string html;
    Lines wantTargets;
    Lines wantTexts;
  };

  // A target ends at a space, a double quote or >, so a space right after the equals sign leaves
  // it empty and gives no entry. The text runs to the next </a> whatever element held the href:
  // <link> gets the text of the anchor after it, and a nested link's text appears in both entries.
  // Without a closing tag the last four characters are left out: "tail text" becomes "tail ",
  // trimmed to "tail".
  const Case cases[] = {
      {"anchor",
       u"<p><a href=\"http://a.example/\">Click here</a></p>",
       {"http://a.example/"},
       {"Click here"}},
      {"capitals", u"<A HREF=\"X\">T</A>", {"X"}, {"T"}},
      {"space after the equals sign gives no entry", u"<a href= \"http://a/\">t</a>", {}, {}},
      {"white space before the equals sign", u"<a href \t=\"u\">t</a>", {"u"}, {"t"}},
      {"single quotes are removed", u"<a href='http://a/'>t</a>", {"http://a/"}, {"t"}},
      {"parentheses are removed", u"<a href=(u)>t</a>", {"u"}, {"t"}},
      {"unquoted target ends at a space",
       u"<a href=http://a/ target=_blank>t</a>",
       {"http://a/"},
       {"t"}},
      {"empty target gives no entry", u"<a href=\"\">t</a>", {}, {}},
      {"references in the target",
       u"<a href=\"http://a/?x=1&amp;y=2\">t</a>",
       {"http://a/?x=1&y=2"},
       {"t"}},
      {"markup in the text",
       u"<a href=u><img src=\"i.png\"> <b>Fish &amp; chips</b></a>",
       {"u"},
       {"Fish & chips"}},
      {"text is trimmed and unquoted", u"<a href=u> \"quoted\" </a>", {"u"}, {"quoted"}},
      {"any element with an href",
       u"<link href=\"s.css\"><a href=\"u\">t</a>",
       {"s.css", "u"},
       {"t", "t"}},
      {"nested link is still found",
       u"<a href=\"1\">one <a href=\"2\">two</a>",
       {"1", "2"},
       {"one two", "two"}},
      {"unclosed link text stops four characters before the end",
       u"<a href=u>tail text",
       {"u"},
       {"tail"}},
      {"closing tag letter in capitals", u"<a href=u>t</A>more", {"u"}, {"t"}},
      {"target in the ANSI code page",
       u"<a href=\"http://caf\u00E9.example/\">t</a>",
       {"http://caf\xE9.example/"},
       {"t"}},
      {"href outside a tag is text", u"href=\"u\"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Links got = Extract(c.html);
    EXPECT_EQ(got.targets, c.wantTargets);
    EXPECT_EQ(got.texts, c.wantTexts);
    EXPECT_EQ(got.result, !c.wantTargets.empty());
  }
}

TEST(ExtractHtmlLinks, ClearedRunFlagEndsWithFalse) {
  SetRunning(false);
  const Links got = Extract(u"<a href=u>t</a>");
  SetRunning(true);
  // False doesn't mean empty lists: a target read before the stop is still there.
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.targets, Lines({"u"})) << "the first tag is read before the flag is seen";
}

TEST(ExtractHtmlLinks, UnclosedLinksShareABoundedBudget) {
  // Every link's text would run to the end: their sum grows with the square of the length.
  std::u16string html;
  // 20000 links of 10 characters make 200000. Copied in full, their texts would add up to about
  // two billion characters.
  for (int i = 0; i < 20000; ++i) {
    html += u"<a href=u>";
  }
  const Links got = Extract(html);
  ASSERT_EQ(got.targets.size(), 20000u);
  size_t total = 0;
  for (const std::string& text : got.texts) {
    total += text.size();
  }
  // With these sizes the bound is 200000 + 65536 = 265536.
  EXPECT_LE(total, html.size() + 65536);
  EXPECT_GT(got.texts.front().size(), 1000u) << "the first links keep their text";
}

// The scan as a direct reading of its rules: each link text copied in full and converted in
// full, without the shared look-ahead, the early end of the conversion or the budget.
WideString NaiveClean(const std::u16string& value) {
  WideString wide = WideString::FromChars(value.data(), static_cast<int32_t>(value.size()));
  // With no markup or reference there is nothing to convert. The first trim brings the quotes to
  // the ends, where they can be removed; the second drops blanks that stood inside them.
  if (value.find_first_of(u"<&") == std::u16string::npos) {
    wide.Trim();
    wide.Unquote(true);
    wide.Trim();
    return wide;
  }
  WideStringArray lines;
  (void)HtmlToText(WideLines({value}), lines);
  // Only the first converted line is used. If the conversion gives no line, the raw value stays,
  // markup included.
  if (lines.Count() > 0) {
    wide = *lines.First();
  }
  wide.Trim();
  return wide;
}

Links NaiveExtract(const std::u16string& t) {
  Links links;
  const size_t n = t.size();
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  size_t i = 0;
  while (i < n) {
    if (t[i] == u'<') {
      // After a link, i moves behind the link's own > without leaving this loop, so the text up to
      // the next > is searched as well, and a href found there counts as another link.
      while (i < n && t[i] != u'>') {
        if (i + 4 <= n && lower(t[i]) == u'h' && lower(t[i + 1]) == u'r' &&
            lower(t[i + 2]) == u'e' && lower(t[i + 3]) == u'f') {
          i += 4;
          // White space is passed over before the equals sign only; a space after it ends the
          // target at once.
          while (i < n && IsWideSpaceChar(t[i])) {
            ++i;
          }
          i += (i < n && t[i] == u'=') ? 1 : 0;
          i += (i < n && t[i] == u'"') ? 1 : 0;
          const size_t targetStart = i;
          while (i < n && t[i] != u' ' && t[i] != u'"' && t[i] != u'>') {
            ++i;
          }
          const std::u16string target = t.substr(targetStart, i - targetStart);
          while (i < n && t[i] != u'>') {
            ++i;
          }
          i += i < n ? 1 : 0;
          std::u16string text;
          // More than four characters must remain, which keeps t[j + 3] readable. A </a> at the
          // very end still works, as the loop stops with exactly four left, right in front of it.
          // i stays at the start of the text, so links inside it are found later.
          for (size_t j = i; n - j > 4 && !(t[j] == u'<' && t[j + 1] == u'/' &&
                                            lower(t[j + 2]) == u'a' && t[j + 3] == u'>');
               ++j) {
            text += t[j];
          }
          // Tested before cleaning, so a target that only cleaning makes empty still gives an
          // entry.
          if (!target.empty()) {
            links.targets.push_back(Str(WideToAnsi(NaiveClean(target))));
            links.texts.push_back(Utf8(NaiveClean(text)));
          }
        } else {
          ++i;
        }
      }
    }
    ++i;
  }
  links.result = !links.targets.empty();
  return links;
}

TEST(ExtractHtmlLinks, AgreesWithADirectReadingOnRandomMarkup) {
  const char16_t* const tokens[] = {u"<a href=x>",
                                    u"<A HREF=\"y z\">",
                                    u"</a>",
                                    u"</A>",
                                    u"<link href=s>",
                                    u"<br>",
                                    u"</p>",
                                    u"<body>",
                                    u"<BODY class=b>",
                                    u"<style>",
                                    u"</style>",
                                    u"</STYLE>",
                                    u"word",
                                    u" ",
                                    u"&amp;",
                                    u"&nbsp;",
                                    u"</html>",
                                    u"<p>",
                                    u"<b>",
                                    u"'q'",
                                    u"<a href></a>",
                                    u"\n",
                                    u"<!-- <body> -->",
                                    u"href=w"};
  std::mt19937 rng(26);
  for (int round = 0; round < 3000; ++round) {
    std::u16string html;
    // One to 30 tokens. The inputs stay short because NaiveExtract has no budget and would differ
    // wherever the extractor cuts a text to keep within its own.
    const int count = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < count; ++k) {
      html += tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))];
    }
    SCOPED_TRACE(Utf8(WideString::FromChars(html.data(), static_cast<int32_t>(html.size()))));
    const Links want = NaiveExtract(html);
    const Links got = Extract(html);
    ASSERT_EQ(got.targets, want.targets);
    ASSERT_EQ(got.texts, want.texts);
    ASSERT_EQ(got.result, want.result);
  }
}

// ---- Corpus ---------------------------------------------------------------------------------

std::filesystem::path CorpusFolder() {
  return std::filesystem::path(BRASK_FIXTURES) / "mailformat" / "html";
}

std::vector<std::u16string> ReadHtmlLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::u16string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // With the CR removed, files with CR LF and with LF line ends give the same lines and match
    // the same refs.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const WideString wide = FromUtf8(line);
    lines.emplace_back(wide.Data(), static_cast<size_t>(wide.Length()));
  }
  return lines;
}

TEST(HtmlCorpus, TextAndLinksMatchRefs) {
  std::vector<std::filesystem::path> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder())) {
    if (entry.path().extension() == ".html") {
      bodies.push_back(entry.path());
    }
  }
  // A directory lists its entries in no fixed order; sorting keeps the order of the checks the
  // same between runs.
  std::sort(bodies.begin(), bodies.end());
  // A folder without .html files would otherwise pass with nothing compared.
  ASSERT_FALSE(bodies.empty());
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.filename().string());
    const std::vector<std::u16string> html = ReadHtmlLines(body);
    std::string text;
    for (const std::string& line : Convert(html)) {
      text += line + "\n";
    }
    // replace_extension changes the path it is called on, so it gets a copy: x.html gives
    // x.txt.ref, and body stays intact for the second ref.
    ExpectMatchesRef(std::filesystem::path(body).replace_extension(".txt.ref"), text);

    std::u16string joined;
    // The extractor takes one stretch of text and not lines, so the line ends are put back; a tag
    // spread over two lines is then read as one.
    for (const std::u16string& line : html) {
      joined += line + u"\n";
    }
    const Links links = Extract(joined);
    std::string linkLines;
    for (size_t i = 0; i < links.targets.size(); ++i) {
      linkLines += links.targets[i] + "\t" + links.texts[i] + "\n";
    }
    ExpectMatchesRef(std::filesystem::path(body).replace_extension(".links.ref"), linkLines);
  }
}

} // namespace
} // namespace brask
