// Reading inside a multipart structure: delimiter lines, part lines, header blocks, binary parts
// and the parser's part files.
#include "foundation/file_stamp.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_messages.h"
#include "temp_folder.h"

namespace brask {
namespace {

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the literal's closing zero, so N - 1 drops just that one. Passing the length keeps
  // zero bytes inside the text, where building the string from the bare pointer would stop at the
  // first of them.
  return std::string(text, N - 1);
}

// Runs the parser on a real file in the temp folder. NextLine reads through the parser's own file
// object, so it shows where the call under test left the read position.
class MimeReading : public TempFolderTest {
protected:
  // Writes the message and opens it in the parser with the boundaries open (outermost first).
  void Open(MimeParser& parser, const std::string& message,
            const std::vector<std::string>& boundaries) {
    Put("message.eml", message);
    parser.MessageFile().SetPath(SPath("message.eml"));
    ASSERT_TRUE(parser.MessageFile().Open(kFileModeRead));
    // Each further boundary gets the next type number, so nested levels differ in type as well as
    // in boundary.
    int32_t type = kMultipartAlternative;
    for (const std::string& boundary : boundaries) {
      parser.PushMultipart(SharedString(boundary.c_str()), type++);
    }
  }

  static std::string NextLine(MimeParser& parser) {
    SharedString line;
    // The end of the file becomes the text "<end>", so the case tables can expect it like any
    // other line.
    if (!parser.MessageFile().ReadLine(line)) {
      return "<end>";
    }
    return line.CStr();
  }
};

TEST_F(MimeReading, DelimiterLines) {
  struct Case {
    const char* label;
    const char* line;
    bool want;
    uint32_t wantLevels; // open levels afterwards (two before)
  };

  // Blanks may follow a delimiter, other text may not: "--inner--  " closes the level and leaves 1
  // open, while "--inner--x" is no delimiter and leaves both. "--outer" gives false because the
  // innermost boundary alone is compared.
  const Case cases[] = {
      {"part delimiter", "--inner", true, 2},
      {"trailing spaces", "--inner   ", true, 2},
      {"trailing tab", "--inner\t", true, 2},
      {"text right after the boundary", "--innerX", false, 2},
      {"close delimiter", "--inner--", true, 1},
      {"close delimiter with blanks", "--inner--  ", true, 1},
      {"close delimiter with text", "--inner--x", false, 2},
      {"boundary in other case", "--INNER", false, 2},
      {"outer boundary is not tested", "--outer", false, 2},
      {"no leading dashes", "inner", false, 2},
      {"too short", "--", false, 2},
      {"prefix of the boundary", "--inn", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A close delimiter removes a level, so each case needs a parser of its own with both levels
    // open.
    MimeParser parser;
    parser.PushMultipart(SharedString("outer"), kMultipartRelated);
    parser.PushMultipart(SharedString("inner"), kMultipartAlternative);
    EXPECT_EQ(parser.IsDelimiterLine(SharedString(c.line)), c.want);
    EXPECT_EQ(parser.Delimiters().Count(), c.wantLevels);
    // Once the inner level is closed, the type must fall back to that of the outer one, which
    // shows that boundaries and types are removed together.
    EXPECT_EQ(parser.CurrentMultipartType(),
              c.wantLevels == 2 ? kMultipartAlternative : kMultipartRelated);
  }
  // With no level open there is no boundary to compare, so even a bare "--" must not pass as a
  // delimiter with an empty boundary.
  MimeParser empty;
  EXPECT_FALSE(empty.IsDelimiterLine(SharedString("--")));
  EXPECT_FALSE(empty.IsDelimiterLine(SharedString("--x")));
  EXPECT_EQ(empty.CurrentMultipartType(), kMultipartOther);
}

TEST_F(MimeReading, PartLinesAndSkipping) {
  MimeParser parser;
  Open(parser, "one\r\ntwo\r\n--b\r\nthree\r\n--b--\r\nafter\r\n", {"b"});
  SharedString line;
  // Starts as true so that the check below proves ReadPartLine sets the flag to false for an
  // ordinary line.
  bool delimiter = true;
  ASSERT_TRUE(parser.ReadPartLine(line, delimiter));
  EXPECT_STREQ(line.CStr(), "one");
  EXPECT_FALSE(delimiter);
  // Drops "two" and also consumes the "--b" line, so the next line read is "three".
  parser.SkipToDelimiter();
  EXPECT_EQ(NextLine(parser), "three");
  EXPECT_FALSE(parser.ReadPartLine(line, delimiter));
  EXPECT_TRUE(delimiter);
  EXPECT_TRUE(parser.Delimiters().IsEmpty()); // the close delimiter ended the multipart
  // No level is open any more, so the text after the close delimiter is read as ordinary lines.
  ASSERT_TRUE(parser.ReadPartLine(line, delimiter));
  EXPECT_STREQ(line.CStr(), "after");
  // This boundary does not occur in the file. The read then fails with delimiter false, which
  // tells the end of the file from a delimiter, and the open level is dropped from both lists.
  parser.PushMultipart(SharedString("never"), kMultipartOther);
  EXPECT_FALSE(parser.ReadPartLine(line, delimiter));
  EXPECT_FALSE(delimiter);
  EXPECT_TRUE(parser.Delimiters().IsEmpty());
  EXPECT_TRUE(parser.MultipartTypes().IsEmpty());
}

TEST_F(MimeReading, HeaderBlocks) {
  struct Case {
    const char* label;
    std::string message;
    std::vector<std::string> wantFields; // name "=" value
    std::string wantNext;                // the next line read afterwards
    uint32_t wantLevels;
    bool want;
  };

  // An empty line is consumed, but a line starting with dashes stays for the next reader. The
  // result is true for an empty line or a delimiter of the open level, false for a stray dash line
  // or the end of the file. A continuation is joined with one space, so "\tcharset" becomes "
  // charset". A line of spaces opens a field with an empty name, and " more" then continues it,
  // giving "= more".
  const Case cases[] = {
      {"fields, continuation, empty line",
       "Content-Type: text/plain;\r\n\tcharset=us-ascii\r\nX-A: 1\r\n\r\nbody\r\n",
       {"Content-Type=text/plain; charset=us-ascii", "X-A=1"},
       "body",
       1,
       true},
      {"delimiter first: nothing read, the line stays", "--b\r\nX: 1\r\n", {}, "--b", 1, true},
      {"delimiter after fields stays for the body reader",
       "X: 1\r\n--b\r\nY: 2\r\n",
       {"X=1"},
       "--b",
       1,
       true},
      {"close delimiter stays and its level stays open",
       "X: 1\r\n--b--\r\n",
       {"X=1"},
       "--b--",
       1,
       true},
      {"stray dash line ends the block unread",
       "X: 1\r\n--other\r\nrest\r\n",
       {"X=1"},
       "--other",
       1,
       false},
      {"end of file keeps the last field",
       "X: 1\r\n continued",
       {"X=1 continued"},
       "<end>",
       0,
       false},
      {"line of spaces starts a new field",
       "X: 1\r\n   \r\n more\r\n\r\n",
       {"X=1", "= more"},
       "<end>",
       1,
       true},
      {"first line beginning with white space is a field of its own",
       " X: 1\r\nY: 2\r\n\r\n",
       {" X=1", "Y=2"},
       "<end>",
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser;
    Open(parser, c.message, {"b"});
    HeaderFieldArray fields;
    // This leftover field appears in no expected list, so the call must empty the array before
    // filling it.
    fields.Append(HeaderField());
    EXPECT_EQ(parser.ReadHeaderBlock(fields), c.want);
    std::vector<std::string> got;
    // At counts from 1, so the loop runs up to and including Count.
    for (uint32_t i = 1; i <= fields.Count(); ++i) {
      got.push_back(std::string(fields.At(i)->name.CStr()) + "=" + fields.At(i)->value.CStr());
    }
    EXPECT_EQ(got, c.wantFields);
    EXPECT_EQ(NextLine(parser), c.wantNext);
    EXPECT_EQ(parser.Delimiters().Count(), c.wantLevels);
  }
}

// A header block past the bound is read to its end (the walk goes on where it would) but no more
// of it is kept than the bound: the fields before it, their raw lines within its bytes.
TEST_F(MimeReading, HeaderBlocksPastTheBoundAreReadNotKept) {
  const std::string folded = "X-Folded: " + std::string(1000, 'a') + "\r\n";
  std::string oneMegabyteField;
  // Every line after the first starts with a tab, so the text grows past the byte bound while
  // remaining a single field.
  while (oneMegabyteField.size() <= kMaxHeaderBlockBytes) {
    oneMegabyteField += oneMegabyteField.empty() ? folded : "\t" + std::string(1000, 'b') + "\r\n";
  }
  std::string tooManyFields;
  // The <= makes one field more than the bound.
  for (uint32_t i = 0; i <= kMaxHeaderBlockFields; ++i) {
    tooManyFields += "X-F: " + std::to_string(i) + "\r\n";
  }

  struct Case {
    const char* label;
    std::string message;
    uint32_t wantFields;
    bool wantCut;
    std::string wantNext;
    bool want;
  };

  // The first two cases lie on either side of the field bound: 1 + 9999 fields are all kept, while
  // 1 + 10000 lose the last one and set HeaderCut. Cutting does not change the result, which still
  // depends on how the block ends.
  const Case cases[] = {
      {"10,000 fields", FoldedFieldThenFields(1, 9999), 10000, false, "body", true},
      {"10,001 fields", FoldedFieldThenFields(1, 10000), 10000, true, "body", true},
      {"the report's shape", FoldedFieldThenFields(1100, 100000), 10000, true, "body", true},
      {"one field of more than 1 MB", oneMegabyteField + "Y: 1\r\n\r\nbody\r\n", 1, true, "body",
       true},
      {"a cut block ends at the delimiter", tooManyFields + "--b\r\nbody\r\n", 10000, true, "--b",
       true},
      {"a cut block ends at the end of the file", tooManyFields, 10000, true, "<end>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser;
    Open(parser, c.message, {"b"});
    HeaderFieldArray fields;
    EXPECT_EQ(parser.ReadHeaderBlock(fields), c.want);
    EXPECT_EQ(fields.Count(), c.wantFields);
    EXPECT_EQ(parser.HeaderCut(), c.wantCut);
    uint64_t kept = 0;
    for (uint32_t i = 1; i <= fields.Count(); ++i) {
      const StringArray& raw = fields.At(i)->rawLines;
      for (uint32_t k = 1; k <= raw.Count(); ++k) {
        // The 2 stands for the CR LF that ended each raw line in the message.
        kept += static_cast<uint64_t>(raw.At(k)->Length()) + 2;
      }
    }
    EXPECT_LE(kept, kMaxHeaderBlockBytes);
    EXPECT_EQ(NextLine(parser), c.wantNext);
  }
}

TEST_F(MimeReading, BinaryParts) {
  struct Case {
    const char* label;
    std::string message;
    bool want;
    std::string wantPart;
    std::string wantNext;
  };

  // Longer than one 64 KB block of 65536 bytes, so the part cannot be copied from a single block.
  const std::string big(70000, 'x');
  // Unlike in text parts, a delimiter counts even in the middle of a line. "--bx" is data because
  // text follows the boundary. A CR LF before the delimiter belongs to it and is removed, a bare
  // LF is kept. With 65535 bytes of 'y', the first dash is the last byte of the 64 KB block and
  // the second one starts the next.
  const Case cases[] = {
      {"dashes in the data, CR LF before the delimiter removed",
       Bytes("a--b\0--\r\n--bx\r\nc\r\n--b\r\nnext\r\n"), true, Bytes("a--b\0--\r\n--bx\r\nc"),
       "next"},
      {"bare LF before the delimiter stays", "data\n--b\r\nnext\r\n", true, "data\n", "next"},
      {"delimiter in the middle of a line", "abc--b\r\nnext\r\n", true, "abc", "next"},
      {"close delimiter", "z\r\n--b--\r\nepilogue\r\n", true, "z", "epilogue"},
      {"empty part", "--b\r\nnext\r\n", true, "", "next"},
      {"no delimiter: everything up to the end", "a\r\n--c\r\n", false, "a\r\n--c\r\n", "<end>"},
      {"delimiter across the 64 KB block end", big + "\r\n--b\r\nnext\r\n", true, big, "next"},
      {"dash pair at the block end without delimiter", std::string(65535, 'y') + "--bz\r\n", false,
       std::string(65535, 'y') + "--bz\r\n", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MimeParser parser;
    Open(parser, c.message, {"b"});
    DiskFile output;
    CreateOutput(output, "part.bin");
    EXPECT_EQ(parser.CopyBinaryPart(output), c.want);
    // A missing delimiter shows in the return value alone; the status stays 0 in those cases too.
    EXPECT_EQ(parser.PartStatus(), 0);
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(ReadFile("part.bin"), c.wantPart);
    // The read position must be right after the delimiter line, however far the copying had read
    // ahead.
    EXPECT_EQ(NextLine(parser), c.wantNext);
  }
}

TEST_F(MimeReading, PartFilesAreDeletedWithTheParser) {
  Put("one.tmp", "1");
  Put("two.tmp", "2");
  {
    // The inner scope destroys the parser before the check. Built without an argument, it leaves
    // its listed files on disk, so one.tmp is still there for the second half.
    MimeParser keeping;
    keeping.PartFiles().Append(SPath("one.tmp"));
  }
  EXPECT_TRUE(FileExists(SPath("one.tmp")));
  {
    MimeParser deleting(true);
    deleting.PartFiles().Append(SPath("one.tmp"));
    deleting.PartFiles().Append(SPath("two.tmp"));
    // This file was never created; a listed file that is absent must not disturb the deletion of
    // the others.
    deleting.PartFiles().Append(SPath("missing.tmp"));
  }
  EXPECT_FALSE(FileExists(SPath("one.tmp")));
  EXPECT_FALSE(FileExists(SPath("two.tmp")));
}

} // namespace
} // namespace brask
