// The structure check of arriving messages: the header-block bounds (of attached messages at every
// level the parser parses too), the header line limit, the part level of nested and sibling
// multiparts, and, for the corpus and for thousands of generated messages of every shape
// the walk distinguishes (nested and sibling multiparts, digests, binary parts with delimiters
// inside lines, stray "--" lines, missing closes, headers cut by a delimiter), fed in pieces of
// every size: the same deepest part level as the MIME parser's walk of the stored file.
#include "mailformat/mail_message.h"
#include "mailformat/message_structure.h"
#include "mailformat/mime_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hostile_messages.h"
#include "temp_context.h"

namespace brask {
namespace {

using Verdict = MessageStructureCheck::Verdict;

// The verdict and the level of the whole text fed in pieces of the size (0: at once).
struct Checked {
  Verdict verdict;
  uint32_t deepest;
};

Checked Check(const std::string& text, size_t piece = 0) {
  MessageStructureCheck check;
  if (piece == 0) {
    check.Feed(text.data(), text.size());
  } else {
    for (size_t at = 0; at < text.size(); at += piece) {
      check.Feed(text.data() + at, std::min(piece, text.size() - at));
    }
  }
  check.Finish();
  return {check.Result(), check.DeepestLevel()};
}

TEST(MessageStructureCheck, BoundsAndLevels) {
  const std::string bigLine = "X-Big: " + std::string(kMaxHeaderBlockBytes, 'x') + "\r\n";
  const std::string tenThousand = FoldedFieldThenFields(1, 9999);
  const std::string tooMany = FoldedFieldThenFields(1, 10000);
  const std::string multipartOpen = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n";

  struct Case {
    const char* label;
    std::string text;
    Verdict want;
    uint32_t wantDeepest;
    bool byteByByte = true;
  };

  const Case cases[] = {
      {"a plain message", "Subject: x\r\n\r\nbody\r\n", Verdict::kAcceptable, 1},
      {"no header, no body", "", Verdict::kAcceptable, 1},
      {"23 nested multiparts: level 24", NestedMultiparts(23), Verdict::kAcceptable, 24},
      {"24 nested multiparts reach level 25", NestedMultiparts(24), Verdict::kTooDeep, 25},
      {"23 multiparts side by side in one: level 25", SiblingMultiparts(23), Verdict::kTooDeep, 25},
      {"22 side by side: level 24", SiblingMultiparts(22), Verdict::kAcceptable, 24},
      {"10,000 fields", FoldedFieldThenFields(1, 9999), Verdict::kAcceptable, 1},
      {"10,001 fields", FoldedFieldThenFields(1, 10000), Verdict::kHeaderTooLarge, 0},
      // The shape of the report: one field folded over 1,100 lines, then 100,000 short ones.
      {"1,100 folded lines and 100,000 fields", FoldedFieldThenFields(1100, 100000),
       Verdict::kHeaderTooLarge, 0},
      {"a header line of 1 MB", bigLine + "\r\nbody\r\n", Verdict::kLineTooLong, 0},
      {"a part header of 10,001 fields",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" +
           FoldedFieldThenFields(1, 10000, "x\r\n") + "--b--\r\n",
       Verdict::kHeaderTooLarge, 0},
      // The line limit: every line of the message, its CR LF not counted.
      {"a body line of 1 MB", "Subject: x\r\n\r\n" + bigLine + bigLine, Verdict::kLineTooLong, 0},
      {"a header line of 998 characters", "X: " + std::string(995, 'x') + "\r\n\r\nbody\r\n",
       Verdict::kAcceptable, 1},
      {"a header line of 999 characters", "X: " + std::string(996, 'x') + "\r\n\r\nbody\r\n",
       Verdict::kLineTooLong, 0},
      {"a folded field of short lines",
       "X: a\r\n " + std::string(990, 'x') + "\r\n " + std::string(990, 'y') + "\r\n\r\nbody\r\n",
       Verdict::kAcceptable, 1},
      {"999 characters ended by a lone LF", "X: " + std::string(996, 'x') + "\n\r\nbody\r\n",
       Verdict::kLineTooLong, 0},
      {"a header line of 5,000 characters", "X: " + std::string(5000, 'x') + "\r\n\r\nbody\r\n",
       Verdict::kLineTooLong, 0},
      {"a long line of a part header",
       multipartOpen + "X: " + std::string(2000, 'x') + "\r\n\r\ntext\r\n--b--\r\n",
       Verdict::kLineTooLong, 0},
      {"a long line of an attached message's header",
       AttachedMessage("X: " + std::string(2000, 'x') + "\r\n\r\nbody\r\n"), Verdict::kLineTooLong,
       0},
      // Broken after 998 octets, this line would reach the next server as a delimiter and the
      // header of a part that no check saw.
      {"a body line that hides a delimiter",
       multipartOpen + "\r\n" + std::string(998, 'x') +
           "--b\r\nContent-Type: application/octet-stream\r\n\r\nAAAA\r\n--b--\r\n",
       Verdict::kLineTooLong, 0},
      {"body lines of 998 characters",
       "Subject: x\r\n\r\n" + std::string(998, 'y') + "\r\n" + std::string(998, 'z') + "\r\n",
       Verdict::kAcceptable, 1},
      {"999 characters in the epilogue",
       multipartOpen + "\r\ntext\r\n--b--\r\n" + std::string(999, 'e') + "\r\n",
       Verdict::kLineTooLong, 0},
      {"a last line of 999 characters without line end",
       "Subject: x\r\n\r\n" + std::string(999, 'y'), Verdict::kLineTooLong, 0},
      {"998 characters and a CR at the end of the data",
       "Subject: x\r\n\r\n" + std::string(998, 'y') + "\r", Verdict::kAcceptable, 1},
      // Attached messages: their header blocks have the same bound.
      {"an attached message of 10,000 fields", AttachedMessage(tenThousand), Verdict::kAcceptable,
       2},
      {"an attached message of 10,001 fields", AttachedMessage(tooMany), Verdict::kHeaderTooLarge,
       0},
      {"the same in base64", AttachedMessage(tooMany, true), Verdict::kHeaderTooLarge, 0},
      {"10,000 fields in base64", AttachedMessage(tenThousand, true), Verdict::kAcceptable, 2},
      {"attached to an attached message", NestedAttachedMessages(tooMany, 2),
       Verdict::kHeaderTooLarge, 0},
      {"a part header of an attached message",
       AttachedMessage("Content-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n" +
                       FoldedFieldThenFields(1, 10000, "x\r\n") + "--in--\r\n"),
       Verdict::kHeaderTooLarge, 0},
      {"a message that is message/rfc822 itself", "Content-Type: message/rfc822\r\n\r\n" + tooMany,
       Verdict::kHeaderTooLarge, 0},
      {"a digest part without Content-Type",
       "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n" + tooMany + "--d--\r\n",
       Verdict::kHeaderTooLarge, 0},
      // Byte by byte through 25 checks is shown by the rows above.
      {"the 25th message level is parsed", NestedAttachedMessages(tooMany, 24),
       Verdict::kHeaderTooLarge, 0, false},
      {"the 26th is not", NestedAttachedMessages(tooMany, 25), Verdict::kAcceptable, 2, false},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
      if (piece == 1 && (c.text.size() > 200000 || !c.byteByByte)) {
        continue; // byte by byte is shown by the smaller rows
      }
      const Checked got = Check(c.text, piece);
      EXPECT_EQ(static_cast<int>(got.verdict), static_cast<int>(c.want));
      // A refusal stops the walk wherever the pieces had taken it.
      if (c.want != Verdict::kHeaderTooLarge && c.want != Verdict::kLineTooLong) {
        EXPECT_EQ(got.deepest, c.wantDeepest);
      }
    }
  }
}

// Messages of every shape the walk tells apart, made from a fixed seed.
class Generator {
public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  std::string Message() {
    std::string text = Maybe(3) ? "Received: from x\r\n\tby y\r\n" : "";
    text += "Subject: generated\r\n";
    Part(text, 0, "", !Maybe(8));
    return text;
  }

private:
  bool Maybe(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(random_) == 0; }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Boundary() {
    static const char* const names[] = {"a", "b", "ab", "a-b", "==x==", "a b"};
    return names[Below(6)];
  }

  std::string LineEnd() { return Maybe(8) ? "\n" : "\r\n"; }

  // Lines of text, some of which look like delimiters of outer or the own boundary.
  std::string TextLines(const std::string& outer) {
    std::string text;
    for (int i = Below(4); i > 0; --i) {
      switch (Below(6)) {
      case 0:
        text += "--" + outer + "x" + LineEnd(); // no delimiter
        break;
      case 1:
        text += "--" + Boundary() + LineEnd();
        break;
      case 2:
        text += "-- not a delimiter" + LineEnd();
        break;
      default:
        text += "text " + std::to_string(Below(100)) + LineEnd();
        break;
      }
    }
    return text;
  }

  // Bytes of a binary part: "--" and boundaries inside lines, lone CRs and LFs.
  std::string BinaryBytes(const std::string& outer) {
    std::string bytes;
    for (int i = Below(6); i > 0; --i) {
      switch (Below(8)) {
      case 0:
        bytes += "x--" + outer + "\r\n";
        break;
      case 7: { // a delimiter inside a line, then a multipart header: a level only there
        const std::string inner = Boundary();
        bytes += "x--" + outer + "\r\nContent-Type: multipart/mixed; boundary=" + inner +
                 "\r\n\r\n--" + inner + "\r\n";
        break;
      }
      case 1:
        bytes += "--" + outer + "x";
        break;
      case 2:
        bytes += "\r";
        break;
      case 3:
        bytes += "-";
        break;
      default:
        bytes += std::string(1 + Below(5), static_cast<char>(Below(256)));
        break;
      }
    }
    return bytes;
  }

  // One part: its header block and its content (a multipart one when asked).
  void Part(std::string& text, int depth, const std::string& outer, bool multipart = false) {
    const int kind = multipart ? 0 : depth > 6 ? 5 + Below(3) : Below(8);
    std::string boundary = Boundary();
    switch (kind) {
    case 0:
    case 1:
    case 2: { // a multipart
      const char* types[] = {"mixed", "alternative", "digest", "related"};
      text += "Content-Type: multipart/" + std::string(types[Below(4)]) + ";" +
              (Maybe(2) ? "\r\n\t" : " ") + "boundary=\"" + boundary + "\"" + LineEnd();
      if (Maybe(10)) {
        text += "Content-Type: text/plain" + LineEnd(); // a second Content-Type adds up
      }
      text += LineEnd() + TextLines(outer);
      for (int i = Below(7); i > 0 && text.size() < kMessageSizeCap; --i) {
        text += "--" + boundary + (Maybe(6) ? " trailing" : "") + LineEnd();
        if (Maybe(5)) { // no header block
          text += TextLines(boundary);
          continue;
        }
        Part(text, depth + 1, boundary, depth < 3 && Maybe(2));
      }
      if (!Maybe(5)) {
        text += "--" + boundary + "--" + LineEnd();
      }
      text += TextLines(outer);
      break;
    }
    case 3: // a binary part
      text += "Content-Type: application/octet-stream" + LineEnd() +
              "Content-Transfer-Encoding: " + (Maybe(2) ? "binary" : "BINARY") + LineEnd() +
              LineEnd() + BinaryBytes(outer) + LineEnd();
      break;
    case 4: // an embedded message, or a digest part without Content-Type
      if (Maybe(2)) {
        text += "Content-Type: message/rfc822" + LineEnd() + LineEnd();
      } else {
        text += LineEnd();
      }
      text += "Subject: inner" + LineEnd() + LineEnd() + TextLines(outer);
      break;
    case 5: // a header cut by a delimiter or a stray "--" line
      text += "Content-Type: text/plain" + LineEnd();
      break;
    default:
      text += "Content-Type: text/plain" + LineEnd() + LineEnd() + TextLines(outer);
      break;
    }
  }

  // Messages stop growing here, so that the parse of each stays short.
  static constexpr size_t kMessageSizeCap = 6000;

  std::mt19937 random_;
};

class MessageStructureParserTest : public TempContextTest {
protected:
  // The deepest level of the parser's walk of the text.
  uint32_t ParserLevel(const std::string& text) {
    Put("message.eml", text);
    MimeParser parser(true);
    MailMessage message;
    int32_t counter = 0;
    const uint64_t options = 0;
    const int result =
        ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options);
    EXPECT_EQ(result, 0);
    return parser.DeepestLevel();
  }

  void ExpectSameLevel(const std::string& text, size_t piece) {
    const Checked got = Check(text, piece);
    const uint32_t want = ParserLevel(text);
    if (want >= static_cast<uint32_t>(kMaxPartLevel)) {
      EXPECT_EQ(static_cast<int>(got.verdict), static_cast<int>(Verdict::kTooDeep));
    } else {
      EXPECT_EQ(static_cast<int>(got.verdict), static_cast<int>(Verdict::kAcceptable));
      EXPECT_EQ(got.deepest, want);
    }
  }
};

// The parser keeps no more of a header block than the bound, at every message level it parses,
// and the check refuses exactly the messages in which the parser met such a block.
TEST_F(MessageStructureParserTest, HeaderCutWhereTheCheckRefuses) {
  const std::string tooMany = FoldedFieldThenFields(1, 10000);
  const std::string tenThousand = FoldedFieldThenFields(1, 9999);

  struct Case {
    const char* label;
    std::string text;
    bool wantCut;
  };

  const Case cases[] = {
      {"the message's header", tooMany, true},
      {"10,000 fields", tenThousand, false},
      {"an attached message", AttachedMessage(tooMany), true},
      {"an attached message in base64", AttachedMessage(tooMany, true), true},
      {"10,000 fields attached in base64", AttachedMessage(tenThousand, true), false},
      {"two levels down", NestedAttachedMessages(tooMany, 2), true},
      {"the 25th message level", NestedAttachedMessages(tooMany, 24), true},
      {"a part of an attached message",
       AttachedMessage("Content-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\n" +
                       FoldedFieldThenFields(1, 10000, "x\r\n") + "--in--\r\n"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("message.eml", c.text);
    MimeParser parser(true);
    MailMessage message;
    int32_t counter = 0;
    const uint64_t options = 0;
    EXPECT_EQ(ParseMessageFile(parser, SPath("message.eml"), message, &counter, false, &options),
              0);
    EXPECT_EQ(parser.HeaderCut(), c.wantCut);
    EXPECT_LE(message.headerFields.Count(), kMaxHeaderBlockFields);
    const Checked got = Check(c.text, 4096);
    EXPECT_EQ(got.verdict == Verdict::kHeaderTooLarge, c.wantCut);
  }
}

TEST_F(MessageStructureParserTest, SameLevelAsTheParserForTheCorpus) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(BRASK_FIXTURES) + "/mailformat/corpus")) {
    if (entry.path().extension() != ".eml") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    ExpectSameLevel(BytesAt(entry.path().string()), 0);
  }
}

TEST_F(MessageStructureParserTest, SameLevelAsTheParserForGeneratedMessages) {
  Generator generator(20261215);
  const size_t pieces[] = {0, 1, 2, 3, 5, 64};
  for (int i = 0; i < 250; ++i) {
    const std::string text = generator.Message();
    SCOPED_TRACE("message " + std::to_string(i) + ":\n" + text.substr(0, 2000));
    ExpectSameLevel(text, pieces[static_cast<size_t>(i) % std::size(pieces)]);
    if (HasFailure()) {
      break; // one message to look at is enough
    }
  }
}

} // namespace
} // namespace brask
