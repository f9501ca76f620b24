// Transfer decoders over fixtures made by Python's base64, quopri and zlib and by sharutils'
// uuencode (scripts/make_mailformat_fixtures.py), and the edge cases of each encoding.
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_folder.h"

namespace brask {
namespace {

// Feeds encoded bodies through the MIME parser's transfer decoders and looks at the bytes written,
// the part status and the line the parser stands at afterwards. TransferDecoding::Run turns a
// Decoder value into a member call on a fresh parser; the two quoted-printable values differ only
// in the CR flag. Bodies end with the delimiter of the boundary "frontier" and a line "next part",
// so a decoder that stops early or reads too far shows by the wrong next line. Begin and end lines
// of uuencode are tested apart, on single strings.
enum class Decoder {
  kBase64,
  kQuotedPrintable,
  kQuotedPrintableCr,
  kUuencode,
  kDeflate8bit,
  kDeflateBase64
};

class TransferDecoding : public TempFolderTest {
protected:
  // Decodes message (whose part ends at "--frontier") with the parser as the message parser
  // calls the decoder, and returns the part file's bytes. nextOut receives the line after the
  // delimiter.
  std::string Run(Decoder decoder, const std::string& message, std::string& nextOut, int& statusOut,
                  uint64_t inflateLimit = kDefaultPartInflateLimit, bool* plainAscii = nullptr) {
    Put("message.eml", message);
    MimeParser parser;
    parser.SetInflateLimit(inflateLimit);
    parser.MessageFile().SetPath(SPath("message.eml"));
    EXPECT_TRUE(parser.MessageFile().Open(kFileModeRead));
    // Must precede the decoding: it gives the parser the boundary by which the decoders recognise
    // the end of the part.
    parser.PushMultipart(SharedString("frontier"), kMultipartOther);
    DiskFile output;
    CreateOutput(output, "part.bin");
    bool ascii = true;
    bool delimiter = true;
    switch (decoder) {
    case Decoder::kBase64:
      // The flag goes in and out, so a caller that passes plainAscii chooses its entry value and
      // sees the result; the others get a local one.
      parser.DecodeBase64Part(output, plainAscii != nullptr ? *plainAscii : ascii);
      break;
    case Decoder::kQuotedPrintable:
    case Decoder::kQuotedPrintableCr:
      parser.DecodeQuotedPrintablePart(output, decoder == Decoder::kQuotedPrintableCr);
      break;
    case Decoder::kUuencode:
      parser.DecodeUuencodedPart(output, delimiter);
      // An "end" line can finish the data before the delimiter is reached. The rest of the part is
      // then skipped here, or ReadLine below would return a leftover line of the part.
      if (!delimiter) {
        parser.SkipToDelimiter();
      }
      break;
    case Decoder::kDeflate8bit:
      parser.DecodeDeflate8bitPart(output);
      break;
    case Decoder::kDeflateBase64:
      parser.DecodeDeflateBase64Part(output);
      break;
    }
    statusOut = parser.PartStatus();
    // Closed before ReadFile so that the complete output is on disk when it is read back.
    EXPECT_TRUE(output.Close());
    SharedString line;
    nextOut = parser.MessageFile().ReadLine(line) ? line.CStr() : "<end>";
    return ReadFile("part.bin");
  }
};

TEST_F(TransferDecoding, ReferenceFixtures) {
  struct Case {
    const char* fixture;
    Decoder decoder;
    std::string want;
  };

  const std::string binary = Fixture("binary.bin");
  const std::string text = Fixture("text.bin");
  // Fixture returns an empty string for a file it cannot read; the size check keeps a missing
  // fixture from serving as the expected value.
  ASSERT_EQ(binary.size(), 4101U);
  const Case cases[] = {
      {"base64_odd_lines.txt", Decoder::kBase64, binary},
      {"base64_after_padding.txt", Decoder::kBase64, "Hello, base64!"},
      {"quoted_printable.txt", Decoder::kQuotedPrintable, Fixture("quoted_printable.bin")},
      {"uuencoded.txt", Decoder::kUuencode, binary},
      {"deflate_8bit.txt", Decoder::kDeflate8bit, text},
      {"deflate_base64.txt", Decoder::kDeflateBase64, text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string next;
    int status = -1;
    const std::string got = Run(c.decoder, Fixture(c.fixture), next, status);
    EXPECT_EQ(got.size(), c.want.size());
    EXPECT_TRUE(got == c.want);
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(next, "next part");
  }
}

TEST_F(TransferDecoding, TruncatedStreamKeepsWhatWasInflated) {
  std::string next;
  int status = -1;
  const std::string got =
      Run(Decoder::kDeflateBase64, Fixture("deflate_truncated.txt"), next, status);
  const std::string text = Fixture("text.bin");
  EXPECT_GT(got.size(), 65536U);
  EXPECT_LT(got.size(), text.size());
  // True only if got is a prefix of the text: what was inflated before the cut must be correct,
  // not merely long enough.
  EXPECT_TRUE(text.compare(0, got.size(), got) == 0);
  EXPECT_EQ(status, kOk); // malformed input is no output failure
  EXPECT_EQ(next, "next part");
}

TEST_F(TransferDecoding, ExpandingStreamStopsAtTheLimit) {
  std::string next;
  int status = -1;
  // With a limit of 100,000 the output holds exactly that many bytes, the status tells that it was
  // cut, and the parser still moves on past the delimiter.
  const std::string got =
      Run(Decoder::kDeflateBase64, Fixture("deflate_expanding.txt"), next, status, 100000);
  EXPECT_EQ(got, std::string(100000, '\0'));
  EXPECT_EQ(status, kStatusInflateLimit);
  EXPECT_EQ(next, "next part");
}

TEST_F(TransferDecoding, QuotedPrintableLines) {
  struct Case {
    const char* label;
    std::string lines;
    bool addCr;
    std::string want;
  };

  // The line break before the delimiter is not part of the data, so no expected value ends in one.
  // With addCr an escaped LF becomes CR LF, but an escaped CR earlier in the line prevents this,
  // even with a character between them.
  const Case cases[] = {
      {"soft break joins the next line", "abc=\r\ndef\r\nghi", false, "abcdef\r\nghi"},
      {"escaped equals sign", "1 =3D 1", false, "1 = 1"},
      {"lower-case hex digits", "=e9=E9", false, "\xe9\xe9"},
      {"escaped LF alone", "a=0Ab", false, "a\nb"},
      {"escaped LF gets a CR", "a=0Ab", true, "a\r\nb"},
      {"escaped CR LF gets no extra CR", "a=0D=0Ab", true, "a\r\nb"},
      {"escaped CR, text, escaped LF", "a=0Dx=0Ab", true, "a\rx\nb"},
      {"last line without a line break", "one\r\ntwo", false, "one\r\ntwo"},
      {"equals and one character: the equals is dropped", "ab=C", false, "abC"},
      {"stray equals dropped", "a=ZZb", false, "aZZb"},
      {"equals with one hex digit", "a=4Gb", false, "a4Gb"},
      {"empty lines are line breaks", "a\r\n\r\nb", false, "a\r\n\r\nb"},
      {"soft break on the last line", "end=", false, "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string next;
    int status = -1;
    const std::string got = Run(c.addCr ? Decoder::kQuotedPrintableCr : Decoder::kQuotedPrintable,
                                c.lines + "\r\n--frontier\r\nnext part\r\n", next, status);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(next, "next part");
  }
}

TEST_F(TransferDecoding, Base64EdgeCases) {
  struct Case {
    const char* label;
    std::string lines;
    std::string want;
    bool asciiOnEntry;
    bool wantAscii;
  };

  // "AGE=" holds the bytes 0 and 'a', hence the explicit length of 2, as a plain literal would end
  // at the zero. The decoder may clear the flag but does not set it: ASCII data leave a cleared
  // flag cleared.
  const Case cases[] = {
      {"plain text stays ASCII", "aGVsbG8=", "hello", true, true},
      {"a zero byte is not ASCII", "AGE=", std::string("\0a", 2), true, false},
      {"8-bit byte is not ASCII", "6Q==", "\xe9", true, false},
      {"flag clear on entry stays clear", "aGVsbG8=", "hello", false, false},
      {"group split over three lines", "aG\r\nVsb\r\nG8=", "hello", true, true},
      {"missing padding at the end of the part", "aGVsbG8", "hello", true, true},
      {"blanks and junk between characters", "aG Vs\tbG*8=", "hello", true, true},
      {"padding in the middle of a line ends the data", "aGk=aGk=", "hi", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string next;
    int status = -1;
    bool ascii = c.asciiOnEntry;
    const std::string got = Run(Decoder::kBase64, c.lines + "\r\n--frontier\r\nnext part\r\n", next,
                                status, kDefaultPartInflateLimit, &ascii);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(ascii, c.wantAscii);
    EXPECT_EQ(next, "next part");
  }
}

TEST_F(TransferDecoding, UuencodedLines) {
  struct Case {
    const char* label;
    std::string lines;
    size_t wantSize;
  };

  // The first character gives the byte count as its code minus 32: 'M' is 77, so 45 bytes, which
  // take 15 groups of four characters, or 60.
  const std::string full = "M" + std::string(60, '!');
  // '#' is 35 and announces 3 bytes. "0V%T" stands for the values 16, 54, 5 and 52, whose 24 bits
  // are "Cat". Only complete groups count, so "M0V%T" gives 3 bytes despite its count of 45.
  const Case cases[] = {
      {"count M gives 45 bytes", full, 45},
      {"count # gives 3 bytes", "#0V%T", 3},
      {"short last group gives nothing", "#0V%", 0},
      {"count larger than the characters", "M0V%T", 3},
      {"lines with a leading blank or back-quote are skipped", " 0V%T\r\n`\r\n#0V%T", 3},
      {"begin line skipped, end line ends", "begin 644 a.bin\r\n#0V%T\r\nend\r\n#0V%T", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string next;
    int status = -1;
    const std::string got =
        Run(Decoder::kUuencode, c.lines + "\r\n--frontier\r\nnext part\r\n", next, status);
    EXPECT_EQ(got.size(), c.wantSize);
    if (c.wantSize == 3) {
      EXPECT_EQ(got, "Cat");
    }
    EXPECT_EQ(next, "next part");
  }
}

TEST(Uuencode, BeginAndEndLines) {
  struct Case {
    const char* line;
    const char* wantName;
    bool wantBegin;
    bool wantEnd;
  };

  // A begin line needs lower-case "begin", a mode of digits, a blank and a name. Blanks around the
  // name are dropped, those inside stay, and the name remains empty when the line is refused.
  // "end" may be followed by a blank and more text, but not directly by letters.
  const Case cases[] = {
      {"begin 644 report.pdf", "report.pdf", true, false},
      {"begin 0644  spaced name.txt  ", "spaced name.txt", true, false},
      {"begin 644 x", "x", true, false},
      {"begin 644 ", "", false, false},
      {"begin x644 a.txt", "", false, false},
      {"Begin 644 a.txt", "", false, false},
      {"begin 644a.txt", "", false, false},
      {"end", "", false, true},
      {"end  trailing", "", false, true},
      {"ending", "", false, false},
      {"en", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SharedString name;
    EXPECT_EQ(ParseUuBeginLine(SharedString(c.line), name), c.wantBegin);
    EXPECT_STREQ(name.CStr(), c.wantName);
    EXPECT_EQ(IsUuEndLine(SharedString(c.line)), c.wantEnd);
  }
}

} // namespace
} // namespace brask
