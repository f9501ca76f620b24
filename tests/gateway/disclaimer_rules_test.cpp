// Disclaimer rules: entry splitting, the files in their encodings, HTML lines made from text
// lines, and the log lines of skipped entries.
#include "gateway/gateway_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using Wides = std::vector<std::u16string>;

class DisclaimerRulesTest : public GatewayTest {
protected:
  // Applies the configuration with these "OutboundDisclaimer" entries (and the verbose switch).
  GatewayServer& Load(const std::vector<std::string>& entries, bool verbose = true) {
    std::vector<std::string> ini{std::string("VerboseDisclaimer=") + (verbose ? "TRUE" : "FALSE")};
    for (const std::string& entry : entries) {
      ini.push_back("OutboundDisclaimer=" + entry);
    }
    return Apply(ini);
  }

  // The log lines from line number first on that begin with "Disclaimer:".
  std::vector<std::string> DisclaimerLines(size_t first = 0) {
    std::vector<std::string> lines;
    const std::vector<std::string> all = sink_.Lines();
    // The caller passes the line count taken before it applied a configuration, so lines from
    // earlier cases stay out.
    for (size_t i = first; i < all.size(); ++i) {
      if (all[i].rfind("Disclaimer:", 0) == 0) {
        lines.push_back(all[i]);
      }
    }
    return lines;
  }

  static std::string ReadAll(const std::string& path) {
    // Binary mode keeps CR LF and the byte-order mark as they are in the file; text mode would
    // change the line ends on Windows.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Positions in these arrays start at 1, and the row must exist because the result of At is
  // dereferenced. The tests assert the count first.
  static Wides Row(const WideTextRowArray& rows, uint32_t position) {
    return WideTexts(*rows.At(position));
  }
};

TEST_F(DisclaimerRulesTest, FileEncodingsAreDetected) {
  // The literal is broken before "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be one oversized character.
  Put("utf8.txt", "\xEF\xBB\xBF"
                  "Gr\xC3\xBC\xC3\x9F"
                  "e\r\nzweite Zeile\r\n");
  // The length is needed because the zero bytes would otherwise end the text after "c". It counts
  // 2 bytes of mark and 6 UTF-16 units of 2 bytes each, four letters with CR and LF: 2 + 12 = 14.
  Put("utf16.txt", std::string("\xFF\xFE"
                               "c\0a\0f\0\xE9\0\r\0\n\0",
                               14));
  // There is no byte-order mark, and a lone byte E9 is not valid UTF-8, so the file must be read
  // as a single-byte code page to give U+00E9.
  Put("ansi.txt", "Ol\xE9\r\n");
  GatewayServer& gateway =
      Load({"@a.example:*:utf8.txt", "@b.example:*:utf16.txt", "@c.example:*:ansi.txt"});
  ASSERT_EQ(gateway.disclaimers.senderPatterns.Count(), 3u);
  EXPECT_EQ(Row(gateway.disclaimers.textLines, 1), (Wides{u"Gr\u00FC\u00DFe", u"zweite Zeile"}));
  EXPECT_EQ(Row(gateway.disclaimers.textLines, 2), (Wides{u"caf\u00E9"}));
  EXPECT_EQ(Row(gateway.disclaimers.textLines, 3), (Wides{u"Ol\u00E9"}));
  // Three entries were accepted and loaded is still 1, so it tells whether there are rules, not
  // how many.
  EXPECT_EQ(gateway.disclaimers.loaded, 1u);
}

TEST_F(DisclaimerRulesTest, HtmlLinesAreMadeFromTextLines) {
  Put("text.txt", "Terms & <conditions>\r\n\r\n   \r\nEnd\r\n");
  GatewayServer& gateway = Load({"*:*:text.txt"});
  ASSERT_EQ(gateway.disclaimers.htmlLines.Count(), 1u);
  // Markup characters are escaped and a line with text gets "<br>". An empty or blank line gets
  // "<p></p>" instead, and the three blanks stay in front of it.
  EXPECT_EQ(Row(gateway.disclaimers.htmlLines, 1),
            (Wides{u"Terms &amp; &lt;conditions&gt;<br>", u"<p></p>", u"   <p></p>", u"End<br>"}));
  EXPECT_TRUE(DisclaimerLines().empty());
}

TEST_F(DisclaimerRulesTest, EntriesAndTheirLogLines) {
  Put("text.txt", "plain\r\n");
  Put("page.html", "<b>html</b>\r\n");

  struct Case {
    const char* label;
    std::string entry;
    bool accepted;
    Wides text;
    Wides html;
    std::string log; // the expected log line, "" for none
  };

  // A missing file alone does not refuse an entry: it is kept when the other file supplies lines.
  // Text can stand in for HTML, as "plain<br>" shows, but HTML yields no text lines. In the last
  // case the colon after the drive letter acts as a separator, so the text file looked for is "C".
  const Case cases[] = {
      {"both files", "@a:@b:text.txt:page.html", true, {u"plain"}, {u"<b>html</b>"}, ""},
      {"HTML file only, text file missing",
       "@a:@b:missing.txt:page.html",
       true,
       {},
       {u"<b>html</b>"},
       "Disclaimer: (1) Unable to read plain text file missing.txt"},
      {"blank text name", "@a:@b::page.html", true, {}, {u"<b>html</b>"}, ""},
      {"HTML file missing",
       "@a:@b:text.txt:none.html",
       true,
       {u"plain"},
       {u"plain<br>"},
       "Disclaimer: (1) Unable to read HTML file none.html"},
      {"one separator",
       "@a:text.txt",
       false,
       {},
       {},
       "Disclaimer: (1) Unable to parse entry @a:text.txt"},
      {"no file at all", "@a:@b:", false, {}, {}, "Disclaimer: (1) Unable to load entry @a:@b:"},
      {"drive letter splits the name",
       "@a:@b:C:\\text.txt",
       false,
       {},
       {},
       "Disclaimer: (1) Unable to read plain text file C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t first = sink_.Lines().size();
    GatewayServer& gateway = Load({c.entry});
    std::vector<std::string> lines = DisclaimerLines(first);
    if (c.log.empty()) {
      // The message is evaluated only when the check fails, so front is not called on an empty
      // list.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end())
          << "got " << (lines.empty() ? std::string("nothing") : lines.front());
    }
    if (!c.accepted) {
      EXPECT_EQ(gateway.disclaimers.senderPatterns.Count(), 0u);
      EXPECT_EQ(gateway.disclaimers.loaded, 0u);
      continue;
    }
    // An accepted entry adds one item to the patterns, the text rows and the HTML rows alike, even
    // if a row has no lines, so one position belongs to one rule.
    ASSERT_EQ(gateway.disclaimers.senderPatterns.Count(), 1u);
    EXPECT_EQ(Row(gateway.disclaimers.textLines, 1), c.text);
    EXPECT_EQ(Row(gateway.disclaimers.htmlLines, 1), c.html);
    EXPECT_EQ(gateway.disclaimers.recipientPatterns.Count(), 1u);
  }
}

TEST_F(DisclaimerRulesTest, PositionsCountEverySkippedEntry) {
  Put("text.txt", "plain\r\n");
  GatewayServer& gateway = Load({"bad", "@a:@b:text.txt", "also bad"});
  EXPECT_EQ(gateway.disclaimers.senderPatterns.Count(), 1u);
  // The number in the log counts the entries as configured, so the last is 3 although only one
  // pattern was stored.
  EXPECT_EQ(DisclaimerLines(), (std::vector<std::string>{
                                   "Disclaimer: (1) Unable to parse entry bad",
                                   "Disclaimer: (3) Unable to parse entry also bad",
                               }));
}

TEST_F(DisclaimerRulesTest, BlanksBelongToTheFields) {
  // The leading blank is part of the file name, since the field after the second colon is not
  // trimmed.
  Put(" text.txt", "spaced\r\n");
  GatewayServer& gateway = Load({});
  StringArray entries;
  entries.Append(" @a.example : @b.example : text.txt");
  DisclaimerRules rules;
  EXPECT_EQ(gateway.LoadDisclaimerRules(entries, rules), 1u);
  ASSERT_EQ(rules.senderPatterns.Count(), 1u);
  EXPECT_STREQ(rules.senderPatterns.At(1)->CStr(), " @a.example ");
  EXPECT_STREQ(rules.recipientPatterns.At(1)->CStr(), " @b.example ");
  EXPECT_EQ(Row(rules.textLines, 1), (Wides{u"spaced"}));
}

// The administration program's Disclaimer page writes its rule into "brask.ini" and its text
// file as UTF-8 with a byte-order mark and CR LF lines: the page's golden configuration and the
// file it writes from every encoding it reads are what the rules read.
TEST_F(DisclaimerRulesTest, TheRuleAndFileOfTheAdministrationPageAreRead) {
  const std::string sheets = std::string(BRASK_FIXTURES) + "/panel/sheets/";
  Put("odisc-pl.txt", ReadAll(sheets + "disclaimer/written.ref"));
  std::vector<std::string> ini{"VerboseDisclaimer=TRUE"};
  const std::string page = ReadAll(sheets + "disclaimer_new.ref");
  // Cuts the page at each CR LF and drops a rest without one. For "a\r\nb\r\n", end is 1 and at
  // moves to 3, then end is 4 and at moves to 6, where the search finds nothing.
  for (size_t at = 0, end = 0; (end = page.find("\r\n", at)) != std::string::npos; at = end + 2) {
    ini.push_back(page.substr(at, end - at));
  }
  // Index 0 is the verbose switch, so the page's first line is at 1. Its two leading colons leave
  // both patterns empty.
  ASSERT_EQ(ini[1], "OutboundDisclaimer=::odisc-pl.txt");
  GatewayServer& gateway = Apply(ini);
  ASSERT_EQ(gateway.disclaimers.senderPatterns.Count(), 1u);
  EXPECT_STREQ(gateway.disclaimers.senderPatterns.At(1)->CStr(), "");
  EXPECT_STREQ(gateway.disclaimers.recipientPatterns.At(1)->CStr(), "");
  EXPECT_EQ(Row(gateway.disclaimers.textLines, 1),
            (Wides{u"Mit freundlichen Gr\u00FC\u00DFen \u2013 \u00E4 \u20AC", u"",
                   u"Diese Nachricht ist vertraulich."}));
  EXPECT_TRUE(DisclaimerLines().empty());
}

TEST_F(DisclaimerRulesTest, QuietWithoutVerboseSwitch) {
  GatewayServer& gateway = Load({"bad", "@a:@b:missing.txt"}, false);
  EXPECT_EQ(gateway.disclaimers.loaded, 0u);
  EXPECT_TRUE(DisclaimerLines().empty());
}

} // namespace
} // namespace brask
