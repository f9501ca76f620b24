// Text lines to HTML lines for disclaimers.
#include "mailformat/text_to_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mailformat/wide_lines.h"

namespace brask {
namespace {

// Converts a table of text lines to HTML in one call and compares the results by index: a line
// that is empty or only spaces ends in an empty paragraph, the other lines end in a break, and
// markup characters are escaped.
TEST(TextToHtml, EscapeAndLines) {
  struct Case {
    const char* label;
    std::u16string line;
    std::string want;
  };

  const Case cases[] = {
      {"empty line", u"", "<p></p>"},
      {"spaces only", u"   ", "   <p></p>"},
      {"tab is not blank", u"\t", "\t<br>"},
      {"angle brackets", u"a <b> c", "a &lt;b&gt; c<br>"},
      {"quote and ampersand", u"\"R&D\"", "&quot;R&amp;D&quot;<br>"},
      {"single quote stays", u"it's", "it's<br>"},
      {"already escaped text is escaped again", u"&amp;", "&amp;amp;<br>"},
      {"non-ASCII stays", u"Gr\u00FC\u00DFe", "Gr\u00FC\u00DFe<br>"},
  };
  std::vector<std::u16string> input;
  std::vector<std::string> want;
  for (const Case& c : cases) {
    input.push_back(c.line);
    want.push_back(c.want);
  }
  const std::vector<std::string> got = Utf8Lines(TextLinesToHtml(WideLines(input)));
  // The count is asserted before the loop because want and cases are indexed by positions in got,
  // so a surplus line would read past their ends.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(got[i], want[i]);
  }
  EXPECT_EQ(Utf8(HtmlEscape(FromUtf8("<a href=\"x\">&</a>"))),
            "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
}

} // namespace
} // namespace brask
