// The writer's encoders byte for byte: base64 line lengths, quoted-printable breaks and escapes,
// the deflate forms read back by the parser's decoders, binary copies, text bodies, missing
// inputs and failing outputs.
#include "config/app_context.h"
#include "foundation/charset.h"
#include "foundation/status_codes.h"
#include "mailformat/mime_parser.h"
#include "mailformat/mime_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "tests/config/test_home.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"

namespace brask {
namespace {

// Runs the writer's encoders over real files and judges the output in three ways: against exact
// strings, with python3's decoders and with the message parser. Encode takes bytes from an input
// file through one encoder to an output file; DecodeWithParser and PythonDecode go the other way,
// so a test can compare what comes back with what went in. The small functions after the fixture
// give the writer's file methods one signature, so that tables and loops can hold them. The files
// under home_ have fixed names and are overwritten by the next run, so a result is read back
// before another starts. An application context exists for the length of each test.
class MimeWriterEncoders : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the context is created, so a TEMP set in the caller's environment cannot reach
    // it.
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    ASSERT_NE(CreateAppContext(), nullptr);
  }

  void TearDown() override { DeleteAppContext(); }

  using Encoder = std::function<int(MimeWriter&, DiskFile&, const SharedString&)>;

  // Writes input to a file, runs encode from it into a new output file and returns the output.
  std::string Encode(const std::string& input, const Encoder& encode, int& statusOut) {
    home_.Write("input.bin", input);
    DiskFile output(SharedString(home_.Path("output.txt").c_str()));
    EXPECT_TRUE(output.Open(kFileModeCreate));
    MimeWriter writer;
    // The status goes to the caller unchecked, so each test decides which result it wants. The
    // output is closed before it is read back.
    statusOut = encode(writer, output, SharedString(home_.Path("input.bin").c_str()));
    EXPECT_TRUE(output.Close());
    return home_.Read("output.txt");
  }

  // Decodes an encoded part with the message parser's decoder for its form.
  std::string DecodeWithParser(const std::string& encoded, bool deflate8bit) {
    // The part has no headers, since the decoder starts directly at the body. The closing boundary
    // must begin its own line, so the encoded text has to end with CR LF.
    home_.Write("part.eml", encoded + "--frontier--\r\n");
    MimeParser parser;
    parser.MessageFile().SetPath(SharedString(home_.Path("part.eml").c_str()));
    EXPECT_TRUE(parser.MessageFile().Open(kFileModeRead));
    // Makes "frontier" the open boundary, so the decoder can tell the last line of the file from
    // encoded data.
    parser.PushMultipart(SharedString("frontier"), kMultipartOther);
    DiskFile output(SharedString(home_.Path("decoded.bin").c_str()));
    EXPECT_TRUE(output.Open(kFileModeCreate));
    if (deflate8bit) {
      parser.DecodeDeflate8bitPart(output);
    } else {
      parser.DecodeDeflateBase64Part(output);
    }
    EXPECT_EQ(parser.PartStatus(), kOk);
    EXPECT_TRUE(output.Close());
    return home_.Read("decoded.bin");
  }

  // python3's decoder of a transfer encoding ("base64" or "quopri") over each text, in one run.
  std::vector<std::string> PythonDecode(const std::string& module,
                                        const std::vector<std::string>& encoded) {
    std::string args;
    for (size_t i = 0; i < encoded.size(); ++i) {
      // The index keeps the names apart, and the arguments keep the order of the list, so result i
      // belongs to text i.
      const std::string name = "oracle" + std::to_string(i) + ".txt";
      home_.Write(name, encoded[i]);
      args += " " + home_.Path(name);
    }
    const std::string call = module == "base64" ? "base64.b64decode(d)" : "quopri.decodestring(d)";
    int status = -1;
    // The script needs a real newline before "for", because Python accepts no compound statement
    // after "import x;" on one line. Printing hex gives one line for each file whatever bytes were
    // decoded, line ends included.
    const std::string out = RunCommand(
        "python3 -c \"import sys," + module +
            "\nfor f in sys.argv[1:]:\n d=open(f,'rb').read(); print(" + call + ".hex())\" " + args,
        &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> decoded;
    // Each output line becomes one entry. "613d" followed by a newline gives start 0 and end 4, so
    // the pairs "61" and "3d" become "a=". An empty line skips the inner loop and still adds an
    // empty string, which keeps the entries in step with the files.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string bytes;
      for (size_t i = start; i + 1 < end; i += 2) {
        bytes += static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16));
      }
      decoded.push_back(bytes);
    }
    return decoded;
  }

  // The same seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
  // low 8 bits of one generator value.
  static std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& ch : bytes) {
      ch = static_cast<char>(random());
    }
    return bytes;
  }

  TestHome home_;
};

int Base64(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.WriteBase64File(out, path);
}

int QuotedPrintable(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.WriteQuotedPrintableFile(out, path);
}

int Deflate8bit(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.WriteDeflate8bitFile(out, path);
}

int DeflateBase64(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.WriteDeflateBase64File(out, path);
}

// Unlike the text copy, this leaves line ends in the input alone and only adds CR LF after the
// last byte: 5 bytes in, 7 out.
int Binary(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.WriteBinaryFile(out, path);
}

int TextCopy(MimeWriter& w, DiskFile& out, const SharedString& path) {
  return w.CopyTextFile(out, path);
}

TEST_F(MimeWriterEncoders, Base64Lines) {
  struct Case {
    std::string label;
    size_t size;
    std::string wantShape; // line lengths, "|" for each CR LF
  };

  // 57 bytes are 19 groups of 3 and so 76 characters, a full line. Byte 58 starts a new line with
  // one padded group of 4. The final "|" is the empty line that closes the block. An empty shape
  // leaves out the shape check, but the bytes are still decoded and compared.
  const Case cases[] = {
      {"empty file gives the empty line", 0, "|"},
      {"one byte", 1, "4||"},
      {"57 bytes give one full line", 57, "76||"},
      {"58 bytes give a line of 4 more", 58, "76|4||"},
      {"114 bytes give two full lines", 114, "76|76||"},
      {"a block and a bit", 30721, ""},
  };
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string input = RandomBytes(c.size, 7);
    int status = -1;
    const std::string out = Encode(input, Base64, status);
    ASSERT_EQ(status, kOk);
    std::string shape;
    // Moves past each CR LF. For 58 bytes the lines found are 76, 4 and 0 characters long, which
    // gives "76|4||"; a length of 0 adds only the bar.
    for (size_t start = 0, end; start < out.size(); start = end + 2) {
      end = out.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "unterminated line";
      shape += (end > start ? std::to_string(end - start) : "") + "|";
    }
    if (!c.wantShape.empty()) {
      EXPECT_EQ(shape, c.wantShape);
    }
    inputs.push_back(input);
    outputs.push_back(out);
  }
  // Compared as a plain condition, so a failure does not print the random bytes.
  EXPECT_TRUE(PythonDecode("base64", outputs) == inputs);
}

TEST_F(MimeWriterEncoders, QuotedPrintableLines) {
  struct Case {
    std::string label;
    std::string line;
    std::string want;
  };

  const std::string letters100(100, 'q');
  // The limit of 76 is tested after a whole character or escape is written. With 75 letters, "=E9"
  // runs to 78 before the soft break, so an escape is not split. A soft break needs a following
  // byte: 76 letters get none, 77 get one. Spaces, tabs and dots are escaped by position, so the
  // same byte can appear both ways.
  const Case cases[] = {
      {"empty line", "", "\r\n"},
      {"100 letters break after 76 with =", letters100,
       std::string(76, 'q') + "=\r\n" + std::string(24, 'q') + "\r\n"},
      {"leading space", " indented", "=20indented\r\n"},
      {"trailing tab", "end\t", "end=09\r\n"},
      {"inner white space stays", "a b\tc", "a b\tc\r\n"},
      {"lone dot", ".", "=2E\r\n"},
      {"inner dot stays", "a.b", "a.b\r\n"},
      {"equals and high bytes", "1=1 \xfc\x7f", "1=3D1 =FC=7F\r\n"},
      {"escape completes before the break", std::string(75, 'a') + "\xe9xyz",
       std::string(75, 'a') + "=E9=\r\nxyz\r\n"},
      {"dot after a soft break is encoded", std::string(76, 'a') + ".b",
       std::string(76, 'a') + "=\r\n=2Eb\r\n"},
      {"last byte never gets a soft break", std::string(77, 'a'),
       std::string(76, 'a') + "=\r\na\r\n"},
      {"line of exactly 76", std::string(76, 'a'), std::string(76, 'a') + "\r\n"},
  };
  std::vector<std::string> lines;
  std::vector<std::string> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    home_.Write("qp.txt", "");
    DiskFile output(SharedString(home_.Path("qp.txt").c_str()));
    ASSERT_TRUE(output.Open(kFileModeCreate));
    MimeWriter writer;
    // The line goes in without its line end and the writer adds CR LF. That is why the text
    // expected from Python has CR LF appended.
    EXPECT_EQ(
        writer.WriteQuotedPrintableLine(
            output, SharedString::FromBytes(c.line.data(), static_cast<int32_t>(c.line.size()))),
        kOk);
    ASSERT_TRUE(output.Close());
    const std::string got = home_.Read("qp.txt");
    EXPECT_EQ(got, c.want);
    lines.push_back(c.line + "\r\n");
    outputs.push_back(got);
  }
  EXPECT_TRUE(PythonDecode("quopri", outputs) == lines);
}

TEST_F(MimeWriterEncoders, LineFiles) {
  struct Case {
    std::string label;
    Encoder encoder;
    std::string input;
    std::string want;
  };

  // A bare LF comes out as CR LF, and a last line without an end gets one. The closing empty line
  // is left out when the last line is already blank, and a line of spaces counts as blank even
  // though it is written as "=20=20". The binary strings carry explicit lengths because they start
  // with a zero byte.
  const Case cases[] = {
      {"quoted-printable adds an empty line", QuotedPrintable, "a=b\nc\r\n", "a=3Db\r\nc\r\n\r\n"},
      {"no empty line after a blank last line", QuotedPrintable, "a\r\n  \r\n", "a\r\n=20=20\r\n"},
      {"no empty line for an empty file", QuotedPrintable, "", ""},
      {"text copy keeps lines", TextCopy, "From: x\nSubject: y\r\n\r\nbody",
       "From: x\r\nSubject: y\r\n\r\nbody\r\n\r\n"},
      {"text copy after a blank last line", TextCopy, "a\r\n\r\n", "a\r\n\r\n"},
      {"binary keeps every byte", Binary, std::string("\0\r\n\x80.", 5),
       std::string("\0\r\n\x80.\r\n", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    EXPECT_EQ(Encode(c.input, c.encoder, status), c.want);
    EXPECT_EQ(status, kOk);
  }
}

TEST_F(MimeWriterEncoders, DeflateFormsReadBack) {
  struct Case {
    std::string label;
    std::string input;
  };

  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "Line " + std::to_string(i) + " of the report.\r\n\t=. \n";
  }
  const Case cases[] = {
      {"random bytes", RandomBytes(100000, 3)},
      {"text", text},
      {"empty", ""},
      {"every byte value",
       [] {
         std::string all;
         // 37 is odd, so multiplying by it modulo 256 reaches each byte value once per round; b =
         // 7 gives 259, which is 3. The 40 rounds shift the sequence and make 10240 bytes.
         for (int round = 0; round < 40; ++round) {
           for (int b = 0; b < 256; ++b) {
             all += static_cast<char>((b * 37 + round) & 0xFF);
           }
         }
         return all;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    const std::string eight = Encode(c.input, Deflate8bit, status);
    ASSERT_EQ(status, kOk);
    // Guards the substr below, which would throw on a shorter string. The CR LF it checks is also
    // what DecodeWithParser needs before its boundary.
    ASSERT_GE(eight.size(), 2U);
    EXPECT_EQ(eight.substr(eight.size() - 2), "\r\n");
    // Lines of at most 256 characters; between the line ends the troublesome bytes appear only
    // escaped, and "=" only as the escape character (an escape pair may span a line end).
    std::string stream;
    // The lines are joined without their ends first, so an escape pair split over two lines is
    // seen whole by the next loop.
    for (size_t start = 0, end; start < eight.size(); start = end + 2) {
      end = eight.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 256U);
      stream += eight.substr(start, end - start);
    }
    // Each character here is 64 above a byte that must not stand bare: 0 pairs with "@", 9 with
    // "I", the dot (46) with "n" (110) and "=" (61) with "}" (125).
    const std::string escaped("@IJMZ`n}");
    for (size_t i = 0; i < stream.size(); ++i) {
      const char ch = stream[i];
      if (ch == '=') {
        // An escape character must have a partner, so the stream may not end in "=". The check
        // also keeps the index below in range.
        ASSERT_LT(i + 1, stream.size());
        EXPECT_NE(escaped.find(stream[i + 1]), std::string::npos) << "at " << i;
        // Steps over the partner, so it is not judged as a bare byte.
        ++i;
      } else {
        // The length of 7 is needed because the set begins with a zero byte, which would otherwise
        // end the string at once.
        EXPECT_EQ(std::string("\0\t\r\n\x1a .", 7).find(ch), std::string::npos)
            << "byte " << int(static_cast<unsigned char>(ch)) << " at " << i;
      }
    }
    EXPECT_TRUE(DecodeWithParser(eight, true) == c.input);
    const std::string base64 = Encode(c.input, DeflateBase64, status);
    ASSERT_EQ(status, kOk);
    EXPECT_TRUE(DecodeWithParser(base64, false) == c.input);
  }
}

TEST_F(MimeWriterEncoders, MissingInputAndFailingOutput) {
  const Encoder encoders[] = {Base64,        QuotedPrintable, Deflate8bit,
                              DeflateBase64, Binary,          TextCopy};
  for (const Encoder& encoder : encoders) {
    DiskFile output(SharedString(home_.Path("out.txt").c_str()));
    ASSERT_TRUE(output.Open(kFileModeCreate));
    MimeWriter writer;
    // The same writer is used again below, so a failed open must not affect its next call.
    EXPECT_EQ(encoder(writer, output, SharedString(home_.Path("missing.bin").c_str())),
              kStatusWriterOpenFile);
    ASSERT_TRUE(output.Close());

    // An output open only for reading refuses every write.
    home_.Write("input.bin", "some\r\nlines\r\n");
    home_.Write("readonly.txt", "");
    DiskFile readOnly(SharedString(home_.Path("readonly.txt").c_str()));
    ASSERT_TRUE(readOnly.Open(kFileModeRead));
    // The input has to hold some lines: quoted-printable writes nothing for an empty file, so no
    // write would be refused.
    EXPECT_EQ(encoder(writer, readOnly, SharedString(home_.Path("input.bin").c_str())),
              kStatusWriterWriteFile);
  }
}

TEST_F(MimeWriterEncoders, BodyLines) {
  struct Case {
    std::string label;
    std::vector<std::u16string> lines;
    int32_t code;
    int32_t charset;
    // Asks for an empty line after the body. It has no effect when the list is empty or the last
    // line is blank.
    bool blankLine;
    std::string want;
  };

  // In Big5 the base64 character is A4 A4; with CR LF the bytes A4 A4 0D 0A encode to "pKQNCg==".
  // That form ends with an empty line even though blankLine is false. The charset is applied
  // before the transfer encoding, so the same word gives "=C3=BC" in UTF-8 and "=FC" in Latin-1.
  const Case cases[] = {
      {"7bit with a final empty line",
       {u"Hello", u"world"},
       kWriter7bit,
       kCharsetUsAscii,
       true,
       "Hello\r\nworld\r\n\r\n"},
      {"7bit without", {u"Hello"}, kWriter7bit, kCharsetUsAscii, false, "Hello\r\n"},
      {"no empty line after a blank last line",
       {u"Hello", u"  "},
       kWriter7bit,
       kCharsetUsAscii,
       true,
       "Hello\r\n  \r\n"},
      {"empty list writes nothing", {}, kWriter7bit, kCharsetUsAscii, true, ""},
      {"quoted-printable in the charset",
       {u"Gr\u00fc\u00dfe"},
       kWriterQuotedPrintable,
       kCharsetUtf8,
       true,
       "Gr=C3=BC=C3=9Fe\r\n\r\n"},
      {"quoted-printable in latin-1",
       {u"Gr\u00fc\u00dfe"},
       kWriterQuotedPrintable,
       kCharsetIso8859_1,
       false,
       "Gr=FC=DFe\r\n"},
      {"base64 of the lines with CR LF",
       {u"\u4e2d"},
       kWriterBase64,
       kCharsetBig5,
       false,
       "pKQNCg==\r\n\r\n"},
      {"none: the charset's bytes as they are",
       {u"\u65e5"},
       kWriterEncodingNone,
       kCharsetIso2022Jp,
       false,
       "\x1b$BF|\x1b(B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    home_.Write("body.txt", "");
    DiskFile output(SharedString(home_.Path("body.txt").c_str()));
    ASSERT_TRUE(output.Open(kFileModeCreate));
    MimeWriter writer;
    EXPECT_EQ(writer.WriteBodyLines(output, WideLines(c.lines), c.code, c.charset, c.blankLine),
              kOk);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(home_.Read("body.txt"), c.want);
  }
  // The temporary file of a base64 body does not stay behind.
  EXPECT_FALSE(std::filesystem::exists(home_.Path("TEMP")) &&
               !std::filesystem::is_empty(home_.Path("TEMP")));
}

} // namespace
} // namespace brask
