// RFC 2047 words: decoding against Python's email.header (fixture), white space between words,
// the ANSI path, Q encoding and words made by EncodeWord read back.
#include "foundation/charset.h"
#include "mailformat/encoded_words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wide_lines.h"

namespace brask {
namespace {

// Decodes header text holding RFC 2047 words, builds such words with EncodeWord, and compares the
// results as UTF-8 or plain bytes. Decode hands a byte string with its length to DecodeHeaderText.
// Its charset argument goes both ways: the caller puts in a starting value, and the decoder keeps
// or replaces it. LoadRows supplies the fixture rows for the first test, while the other tests
// carry their own tables. The last test joins both directions by decoding what EncodeWord made.
std::string Decode(const std::string& text, int32_t& charset) {
  return Utf8(DecodeHeaderText(TextSlice(text.data(), static_cast<int32_t>(text.size())), charset));
}

struct WordRow {
  std::string label;
  std::string input;
  std::string want;
};

// encoded_words.tsv: label TAB input TAB want; "\t" in the input stands for a tab.
std::vector<WordRow> LoadRows() {
  // A file that cannot be opened yields no rows and no error here; the caller's check on the
  // number of rows turns that into a failure.
  std::ifstream in(std::string(BRASK_FIXTURES) + "/mailformat/encoded_words.tsv");
  std::vector<WordRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    WordRow row;
    // The row is new for each line, so a missing field stays empty. The third field also ends at a
    // tab, so a wanted text cannot hold one.
    std::getline(fields, row.label, '\t');
    std::getline(fields, row.input, '\t');
    std::getline(fields, row.want, '\t');
    // Each replacement removes a backslash and adds none, so searching again from the start comes
    // to an end. Only the input is treated this way.
    for (size_t at = row.input.find("\\t"); at != std::string::npos; at = row.input.find("\\t")) {
      row.input.replace(at, 2, "\t");
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(EncodedWords, DecodeLikeTheReferenceDecoder) {
  const std::vector<WordRow> rows = LoadRows();
  ASSERT_GE(rows.size(), 10U);
  for (const WordRow& row : rows) {
    SCOPED_TRACE(row.label);
    int32_t charset = 10033;
    EXPECT_EQ(Decode(row.input, charset), row.want) << "input " << row.input;
  }
}

TEST(EncodedWords, CharsetOutput) {
  struct Case {
    const char* label;
    const char* input;
    int32_t start;
    int32_t want;
  };

  // Except in the two rows that expect no change, start differs from want, so a decoder that
  // leaves the value alone fails. In "last word wins" koi8-r stands for 10022 and utf-8 for 10031;
  // the value goes in as 10001 and must come out as 10031.
  const Case cases[] = {
      {"plain ASCII text", "Hello world", 10031, 10000},
      {"short text with 8-bit byte keeps the charset", "Gr\xfc\xdf", 10031, 10031},
      {"word sets its charset", "x =?koi8-r?Q?=F0?=", 10031, 10022},
      {"unknown charset is iso-8859-1", "=?x-none?Q?a?=", 10031, 10001},
      {"last word wins", "=?koi8-r?Q?a?= =?utf-8?Q?b?=", 10001, 10031},
      {"question mark and equals without a word", "a=b?c text", 10033, 10033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t charset = c.start;
    (void)Decode(c.input, charset);
    EXPECT_EQ(charset, c.want);
  }
}

TEST(EncodedWords, TextOutsideWords) {
  struct Case {
    const char* label;
    std::string input;
    std::string want;
  };

  // In the failed-word row "=?x" remains as text, and the blanks on both sides of it remain too.
  const Case cases[] = {
      // Without "=" and "?" the text goes through the ANSI code page: 0x80 is the euro sign.
      {"ANSI path", "Preis \x80 5", "Preis \u20ac 5"},
      // Beside an encoded word each byte is widened to the character of its value.
      {"bytes beside a word", "\xe9 =?utf-8?Q?x?=", "\u00e9 x"},
      {"space before the first word after text stays", "a =?utf-8?Q?b?=", "a b"},
      {"leading blank in front of the first word goes", " =?utf-8?Q?b?=", "b"},
      {"failed word does not end the white-space run",
       "=?utf-8?Q?a?= =?x =?utf-8?Q?b?=", "a =?x b"},
      {"word then text", "=?utf-8?Q?a?= and", "a and"},
      {"too short for a word", "=?a?b", "=?a?b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t charset = 10031;
    EXPECT_EQ(Decode(c.input, charset), c.want);
  }
}

TEST(EncodedWords, QEncodeBytes) {
  // Only letters and digits pass unchanged. A space becomes =20 and not the underscore short form,
  // so a real underscore has to be written as =5F.
  EXPECT_STREQ(QEncodeBytes(TextSlice::FromCString("az AZ 09_=?\xff")).CStr(),
               "az=20AZ=2009=5F=3D=3F=FF");
  EXPECT_STREQ(QEncodeBytes(TextSlice()).CStr(), "");
}

TEST(EncodedWords, EncodeWordReadsBack) {
  struct Case {
    const char* label;
    const char16_t* text;
    int32_t charset;
    bool quoted;
    const char* wantWord;
  };

  const Case cases[] = {
      {"quoted latin-1", u"Gr\u00fc\u00dfe", 10001, true, "=?iso-8859-1?Q?Gr=FC=DFe?="},
      {"base64 utf-8", u"\u00e9t\u00e9", 10031, false, "=?utf-8?B?w6l0w6k=?="},
      {"quoted koi8-r", u"\u041f", 10022, true, "=?koi8-r?Q?=F0?="},
      {"empty text", u"", 10031, false, "=?utf-8?B?\?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SharedString word = EncodeWord(WideString(c.text), c.charset, c.quoted);
    EXPECT_STREQ(word.CStr(), c.wantWord);
    // For empty text only the form of the word is checked; it is not decoded again.
    if (c.text[0] == 0) {
      continue;
    }
    // Zero is none of the expected numbers, so a match below shows that the decoder took the
    // charset from the word's name.
    int32_t charset = 0;
    EXPECT_EQ(Utf8(DecodeHeaderText(word, charset)), Utf8(WideString(c.text)));
    EXPECT_EQ(charset, c.charset);
  }
}

} // namespace
} // namespace brask
