// The writer's texts: body charset and encoding choice, header words, folded subjects,
// addresses (crafted display names included), address lists and boundaries.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "mailformat/mime_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/test_home.h"
#include "wide_lines.h"

namespace brask {
namespace {

// The two choices depend on each other: ChooseBodyCharset replaces the charset in place, and
// ChooseBodyEncoding must then be given the replaced value. Cyrillic text in us-ascii first
// becomes utf-8 and only then quoted-printable.
TEST(MimeWriterTexts, BodyCharsetAndEncoding) {
  struct Case {
    std::string label;
    std::vector<std::u16string> lines;
    // The charset the message asks for, which is kept only if it is a named one that can hold the
    // text and the text needs more than us-ascii.
    int32_t charset;
    int32_t wantCharset;
    int32_t wantCode;
  };

  // The longest line that still goes out as 7bit. One character more, as in line76, switches the
  // body to quoted-printable although the text is plain ASCII.
  const std::u16string line75(75, u'a');
  const std::u16string line76(76, u'a');
  // Plain text loses 7bit through a single long line, a leading space, tab or dot, an equals sign
  // or a control character. Other text follows its charset: the Chinese and Korean sets use
  // base64, iso-2022-jp and utf-7 need no encoding because their bytes are 7-bit already, and the
  // rest use quoted-printable.
  const Case cases[] = {
      {"empty list", {}, kCharsetUtf8, kCharsetUsAscii, kWriter7bit},
      {"ascii in utf-8 becomes us-ascii",
       {u"Hello", u"world"},
       kCharsetUtf8,
       kCharsetUsAscii,
       kWriter7bit},
      {"75 characters stay 7bit", {line75}, kCharsetUsAscii, kCharsetUsAscii, kWriter7bit},
      {"76 characters need quoted-printable",
       {line76},
       kCharsetUsAscii,
       kCharsetUsAscii,
       kWriterQuotedPrintable},
      {"leading space", {u" indented"}, kCharsetUsAscii, kCharsetUsAscii, kWriterQuotedPrintable},
      {"leading tab", {u"\tindented"}, kCharsetUsAscii, kCharsetUsAscii, kWriterQuotedPrintable},
      {"leading dot", {u".hidden"}, kCharsetUsAscii, kCharsetUsAscii, kWriterQuotedPrintable},
      {"equals sign", {u"a=b"}, kCharsetUsAscii, kCharsetUsAscii, kWriterQuotedPrintable},
      {"control character", {u"bell\a"}, kCharsetUsAscii, kCharsetUsAscii, kWriterQuotedPrintable},
      {"latin-1 text in us-ascii",
       {u"Gr\u00fc\u00dfe"},
       kCharsetUsAscii,
       kCharsetIso8859_1,
       kWriterQuotedPrintable},
      {"other text in us-ascii",
       {u"\u0418\u0432\u0430\u043d"},
       kCharsetUsAscii,
       kCharsetUtf8,
       kWriterQuotedPrintable},
      {"utf-8 stays", {u"Gr\u00fc\u00dfe"}, kCharsetUtf8, kCharsetUtf8, kWriterQuotedPrintable},
      {"unknown charset gets a named one",
       {u"Gr\u00fc\u00dfe"},
       kCharsetOtherCodePage,
       kCharsetIso8859_1,
       kWriterQuotedPrintable},
      {"big5", {u"\u4e2d\u6587"}, kCharsetBig5, kCharsetBig5, kWriterBase64},
      {"gb2312", {u"\u4e2d\u6587"}, kCharsetGb2312, kCharsetGb2312, kWriterBase64},
      {"ks_c_5601-1987", {u"\ud55c"}, kCharsetKsc5601, kCharsetKsc5601, kWriterBase64},
      {"iso-2022-jp", {u"\u65e5\u672c"}, kCharsetIso2022Jp, kCharsetIso2022Jp, kWriterEncodingNone},
      {"utf-7", {u"\u65e5\u672c"}, kCharsetUtf7, kCharsetUtf7, kWriterEncodingNone},
      {"koi8-r",
       {u"\u0418\u0432\u0430\u043d"},
       kCharsetKoi8R,
       kCharsetKoi8R,
       kWriterQuotedPrintable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideStringArray lines = WideLines(c.lines);
    int32_t charset = c.charset;
    ChooseBodyCharset(lines, charset);
    EXPECT_EQ(charset, c.wantCharset);
    EXPECT_EQ(ChooseBodyEncoding(lines, charset), c.wantCode);
  }
}

TEST(MimeWriterTexts, EncodingNames) {
  // The position in the array is the code. 0, 1 and 8 give "none", and 8 lies just past the last
  // code that has a name of its own.
  const char* const want[] = {"none",           "none",   "quoted-printable",
                              "base64",         "7bit",   "deflate-8bit",
                              "deflate-base64", "binary", "none"};
  for (int32_t code = 0; code <= 8; ++code) {
    EXPECT_EQ(Str(TransferEncodingName(code)), want[code]) << "code " << code;
  }
}

TEST(MimeWriterTexts, HeaderTexts) {
  struct Case {
    std::string label;
    std::u16string text;
    int32_t charset;
    std::string want;
  };

  // The word form follows the charset. Cyrillic in koi8-r is the bytes E9 D7 C1 CE, written in the
  // B form as 6dfBzg==. In utf-7 the character U+65E5 is first turned into +ZeU- and that text is
  // then base64 encoded as K1plVS0=. A charset that is unknown or cannot hold the text is
  // replaced, and the word names the replacement.
  const Case cases[] = {
      {"empty", u"", kCharsetUtf8, ""},
      {"plain ascii as it is", u"Quarterly report", kCharsetUtf8, "Quarterly report"},
      {"latin-1 in the Q form", u"J\u00f6rg", kCharsetIso8859_1, "=?iso-8859-1?Q?J=F6rg?="},
      {"utf-8 in the Q form", u"J\u00f6rg", kCharsetUtf8, "=?utf-8?Q?J=C3=B6rg?="},
      {"koi8-r in the B form", u"\u0418\u0432\u0430\u043d", kCharsetKoi8R, "=?koi8-r?B?6dfBzg==?="},
      {"utf-7 of plain text unchanged", u"Hello", kCharsetUtf7, "Hello"},
      {"utf-7 of other text as a word", u"\u65e5", kCharsetUtf7, "=?utf-7?B?K1plVS0=?="},
      {"unknown charset written as utf-8", u"J\u00f6rg", kCharsetOtherCodePage,
       "=?utf-8?Q?J=C3=B6rg?="},
      {"us-ascii cannot hold it: latin-1", u"J\u00f6rg", kCharsetUsAscii,
       "=?iso-8859-1?Q?J=F6rg?="},
      {"us-ascii cannot hold it: utf-8", u"\u0418", kCharsetUsAscii, "=?utf-8?Q?=D0=98?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideString text =
        WideString::FromChars(c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(Str(EncodeHeaderText(text, c.charset)), c.want);
  }
}

// Builds the expected words with the writer's own encoder, so the folding cases pin where a
// subject is cut and not how a word is spelled.
std::string Word(const std::u16string& text, int32_t charset) {
  return Str(EncodeHeaderWord(W(text), charset));
}

// A subject is cut into words of at most 57 characters, joined by CR LF and a space. A space or
// comma past the 40th character moves the cut forward to that place.
TEST(MimeWriterTexts, SubjectFolding) {
  struct Case {
    std::string label;
    std::u16string subject;
    int32_t charset;
    std::string want;
  };

  // 1 + 56 = 57 characters, the most that fit in one word. The umlaut makes encoding necessary.
  const std::u16string umlaut57 = u"\u00c4" + std::u16string(56, u'a');
  // One character over the limit, so the second word holds just a single "a".
  const std::u16string umlaut58 = u"\u00c4" + std::u16string(57, u'a');
  // 300 = 5 * 57 + 15, hence five full words and a last one that starts at 285. Plain ASCII is
  // encoded here only because of its length; 255 characters still go out as they are.
  const std::u16string ascii300(300, u'b');
  // The cut falls at 45, in front of the space. Readers drop the white space between neighbouring
  // encoded words, so the space has to be inside the second word to survive.
  const std::u16string spaced = std::u16string(45, u'x') + u" " + std::u16string(20, u'y');
  // The comma at index 41 stays with the first word, so the cut comes after 42 characters, whereas
  // a space moves on to the next word.
  const std::u16string comma = std::u16string(41, u'c') + u"," + std::u16string(20, u'd');
  // Comma and space stand at 20 and 21, too early to count. The cut falls at 57, after 35 of the
  // 50 letters f, which leaves 15 for the second word.
  const std::u16string earlyBreak = std::u16string(20, u'e') + u", " + std::u16string(50, u'f');
  const Case cases[] = {
      {"short us-ascii on one line", u"Hello there", kCharsetUsAscii, "Hello there"},
      {"255 characters in us-ascii stay on one line", std::u16string(255, u'g'), kCharsetUsAscii,
       std::string(255, 'g')},
      {"57 characters are one word", umlaut57, kCharsetUtf8, Word(umlaut57, kCharsetUtf8)},
      {"58 characters are two words", umlaut58, kCharsetUtf8,
       Word(umlaut58.substr(0, 57), kCharsetUtf8) + "\r\n " + Word(u"a", kCharsetUtf8)},
      {"300 ascii characters in us-ascii are words too", ascii300, kCharsetUsAscii,
       Word(ascii300.substr(0, 57), kCharsetUsAscii) + "\r\n " +
           Word(ascii300.substr(57, 57), kCharsetUsAscii) + "\r\n " +
           Word(ascii300.substr(114, 57), kCharsetUsAscii) + "\r\n " +
           Word(ascii300.substr(171, 57), kCharsetUsAscii) + "\r\n " +
           Word(ascii300.substr(228, 57), kCharsetUsAscii) + "\r\n " +
           Word(ascii300.substr(285), kCharsetUsAscii)},
      {"a space after 40 characters starts the next word", spaced, kCharsetUtf8,
       Word(spaced.substr(0, 45), kCharsetUtf8) + "\r\n " + Word(spaced.substr(45), kCharsetUtf8)},
      {"a comma after 40 characters ends its word", comma, kCharsetUtf8,
       Word(comma.substr(0, 42), kCharsetUtf8) + "\r\n " + Word(comma.substr(42), kCharsetUtf8)},
      {"breaks before 40 characters do not count", earlyBreak, kCharsetUtf8,
       Word(earlyBreak.substr(0, 57), kCharsetUtf8) + "\r\n " +
           Word(earlyBreak.substr(57), kCharsetUtf8)},
      {"a short subject us-ascii cannot hold", u"Gr\u00fc\u00dfe", kCharsetUsAscii,
       "=?iso-8859-1?Q?Gr=FC=DFe?="},
      {"line breaks in a subject become spaces", u"Hello\r\nBcc: victim@example.org",
       kCharsetUsAscii, "Hello  Bcc: victim@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // CR and LF each become a space, which is why "Hello" and "Bcc:" are two spaces apart in the
    // last case. Display names differ: there both characters are dropped.
    EXPECT_EQ(Str(EncodeSubjectText(W(c.subject), c.charset)), c.want);
  }
  // The result has no line end; adding it is left to the caller.
  EXPECT_EQ(Str(FormatSubjectHeader(W(u"Hi"), kCharsetUsAscii)), "Subject: Hi");
}

TEST(MimeWriterTexts, Addresses) {
  struct Case {
    std::string label;
    std::u16string name;
    int32_t charset;
    std::string want;
  };

  // Quotes are added only where a name needs them. 'Jane Doe' keeps its single quotes as ordinary
  // characters, but the dot in 'J. Doe' calls for double quotes, which then replace the single
  // ones. An encoded word stays unquoted because readers do not decode it inside a quoted string.
  // A name with nothing left after control characters are removed gives the bare address.
  const Case cases[] = {
      {"no name", u"", kCharsetUsAscii, "jane@example.org"},
      {"plain phrase", u"Jane Doe", kCharsetUsAscii, "Jane Doe <jane@example.org>"},
      {"a dot needs quotes", u"J. Doe", kCharsetUsAscii, "\"J. Doe\" <jane@example.org>"},
      {"double quotes kept", u"\"Jane Doe\"", kCharsetUsAscii, "\"Jane Doe\" <jane@example.org>"},
      {"single quotes are phrase characters", u"'Jane Doe'", kCharsetUsAscii,
       "'Jane Doe' <jane@example.org>"},
      {"single quotes around a quoted name become double quotes", u"'J. Doe'", kCharsetUsAscii,
       "\"J. Doe\" <jane@example.org>"},
      {"encoded word unquoted", u"J\u00f6rg", kCharsetIso8859_1,
       "=?iso-8859-1?Q?J=F6rg?= <jane@example.org>"},
      {"B form", u"\u0418\u0432\u0430\u043d", kCharsetKoi8R,
       "=?koi8-r?B?6dfBzg==?= <jane@example.org>"},
      {"quotes and backslashes escaped", u"Doe, \"Jane\" \\ Co", kCharsetUsAscii,
       "\"Doe, \\\"Jane\\\" \\\\ Co\" <jane@example.org>"},
      {"crafted name stays one address", u"Boss\" <boss@corp.example>,\r\nBcc: all@corp.example",
       kCharsetUsAscii,
       "\"Boss\\\" <boss@corp.example>,Bcc: all@corp.example\" <jane@example.org>"},
      {"name of control characters only", u"\r\n", kCharsetUsAscii, "jane@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // In and out parameter: it holds the bare address on entry and the complete header form on
    // return, so it has to be set again for every case.
    SharedString address("jane@example.org");
    FormatMailAddress(address, W(c.name), c.charset);
    EXPECT_EQ(Str(address), c.want);
  }
}

TEST(MimeWriterTexts, AddressLists) {
  MailAddressList list;
  // An empty list gives an empty text, without a stray separator.
  EXPECT_EQ(Str(FormatAddressList(list)), "");
  list.Append(MailAddress(W(u"Jane Doe"), "jane@example.org"));
  MailAddress joerg(W(u"J\u00f6rg"), "joerg@example.de");
  // The charset belongs to the entry, so a single list can mix encoded and plain names.
  joerg.charset = kCharsetIso8859_1;
  list.Append(joerg);
  MailAddress plain(W(u"Max"), "max@example.com");
  plain.charset =
      kCharsetKoi8R; // plain ASCII names are written in us-ascii whatever the entry says
  list.Append(plain);
  // Entries are joined by a space, a comma and a line break with a tab, which makes the next line
  // a continuation of the header field. Nothing follows the last entry.
  EXPECT_EQ(Str(FormatAddressList(list)),
            "Jane Doe <jane@example.org> ,\r\n\t=?iso-8859-1?Q?J=F6rg?= <joerg@example.de> ,\r\n\t"
            "Max <max@example.com>");
}

TEST(MimeWriterTexts, Boundaries) {
  // The home folder has to exist before the context is created. MakeBoundary depends on that
  // context, as the last check shows.
  TestHome home;
  CreateAppContext();
  EXPECT_EQ(Str(MakeBoundary(1)).substr(0, 12), "_NextPart_1_");
  std::vector<std::string> seen;
  // Stops at 9 because the fixed prefix length relies on a one-digit level: 10 characters for
  // "_NextPart_", one digit and an underscore make 12.
  for (uint32_t level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const std::string boundary = Str(MakeBoundary(level));
    // 12 + 8 + 19 = 39. It is an ASSERT because the loops below index the string up to 38.
    ASSERT_EQ(boundary.size(), 39U);
    EXPECT_EQ(boundary.substr(0, 12), "_NextPart_" + std::to_string(level) + "_");
    // Eight characters that are digits or lower-case letters, followed by 19 letters of either
    // case.
    for (size_t i = 12; i < 20; ++i) {
      EXPECT_TRUE(isdigit(boundary[i]) || islower(boundary[i])) << boundary;
    }
    for (size_t i = 20; i < 39; ++i) {
      EXPECT_TRUE(isalpha(boundary[i])) << boundary;
    }
    for (const std::string& other : seen) {
      // Compares from index 12 on, so the level digit alone does not count as a difference; nested
      // multiparts need boundaries that differ in the generated part.
      EXPECT_NE(boundary.substr(12), other.substr(12));
    }
    seen.push_back(boundary);
  }
  DeleteAppContext();
  // Without a context the result is an empty string and not a boundary with only its prefix.
  EXPECT_EQ(Str(MakeBoundary(1)), "");
}

} // namespace
} // namespace brask
