// SMTP data transparency on blocks: the receiving parser (dot removal, end of data, bare LF and
// CR never starting a line) and the sender's dot-stuffing, each fed in every block size so that
// the state carried between blocks is exercised at every position.
#include "net/message_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/net/wire_form.h"

namespace brask {
namespace {

struct ParseResult {
  std::string data;
  size_t consumed = 0;
  bool ended = false;
};

// Feeds input in blocks of blockSize and collects what the parser gives.
ParseResult ParseInBlocks(const std::string& input, size_t blockSize) {
  MessageDataParser parser;
  ParseResult result;
  std::vector<uint8_t> out(blockSize + 1);
  size_t at = 0;
  while (at < input.size() && !result.ended) {
    const size_t n = std::min(blockSize, input.size() - at);
    uint32_t consumed = 0;
    uint32_t produced = 0;
    result.ended = parser.Feed(reinterpret_cast<const uint8_t*>(input.data()) + at,
                               static_cast<uint32_t>(n), out.data(), consumed, produced);
    EXPECT_TRUE(consumed == n || result.ended) << "a block is scanned whole unless it ends";
    result.data.append(reinterpret_cast<const char*>(out.data()), produced);
    at += consumed;
  }
  result.consumed = at;
  EXPECT_EQ(parser.Ended(), result.ended);
  return result;
}

TEST(MessageDataParser, RemovesDotsAndFindsTheEnd) {
  struct Case {
    const char* label;
    std::string input;
    std::string wantData;
    bool wantEnded;
    std::string wantLeft; // bytes after the end, left unscanned
  };

  const Case cases[] = {
      {"one line and the end", "Subject: x\r\n\r\nbody\r\n.\r\n", "Subject: x\r\n\r\nbody\r\n",
       true, ""},
      {"two leading dots keep one, the pipelined QUIT stays", "line\r\n..x\r\n.\r\nQUIT\r\n",
       "line\r\n.x\r\n", true, "QUIT\r\n"},
      {"end at the very start", ".\r\nRSET\r\n", "", true, "RSET\r\n"},
      {"first line starting with a dot loses it", ".hidden\r\n.\r\n", "hidden\r\n", true, ""},
      {"empty line then end", "\r\n.\r\n", "\r\n", true, ""},
      {"LF . CR LF is data, not the end", "a\n.\r\nMAIL FROM:<x>\r\n.\r\n",
       "a\n.\r\nMAIL FROM:<x>\r\n", true, ""},
      {"CR . CR LF is data, not the end", "a\r.\r\nb\r\n.\r\n", "a\r.\r\nb\r\n", true, ""},
      {"CR LF . LF does not end and loses its dot", "a\r\n.\nb\r\n.\r\n", "a\r\n\nb\r\n", true, ""},
      {"dot CR followed by other bytes keeps the CR", "a\r\n.\rb\r\n.\r\n", "a\r\n\rb\r\n", true,
       ""},
      {"dot CR CR LF is a line of one CR", ".\r\r\n.\r\n", "\r\r\n", true, ""},
      {"dot and blank is no end", ". \r\n.\r\n", " \r\n", true, ""},
      {"a dot inside a line stays", "a.b\r\nc .\r\n.\r\n", "a.b\r\nc .\r\n", true, ""},
      {"dot line after an empty line", "a\r\n\r\n..b\r\n.\r\n", "a\r\n\r\n.b\r\n", true, ""},
      {"a bare LF that begins a line is data", "a\r\n\n.\r\nb\r\n.\r\n", "a\r\n\n.\r\nb\r\n", true,
       ""},
      {"data without an end", "abc\r\n..d", "abc\r\n.d", false, ""},
      {"end line cut after the dot and CR", "abc\r\n.\r", "abc\r\n", false, ""},
      {"bytes 0 and high bytes pass", std::string("a\0\xff\r\n.\r\n", 8),
       std::string("a\0\xff\r\n", 5), true, ""},
  };
  for (const Case& c : cases) {
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize));
      const ParseResult got = ParseInBlocks(c.input, blockSize);
      EXPECT_EQ(got.data, c.wantData);
      EXPECT_EQ(got.ended, c.wantEnded);
      EXPECT_EQ(c.input.substr(got.consumed), c.wantLeft);
    }
  }
}

// The encoder's bytes for the input fed in blocks of the size, each block's within 2 x its size + 2
// bytes; endsWithLineEndOut (when given) gets EndsWithLineEnd at the end.
std::string EncodedInBlocks(const std::string& input, bool stuffDots, size_t blockSize,
                            bool* endsWithLineEndOut = nullptr) {
  WireDataEncoder encoder(stuffDots);
  std::string got;
  std::vector<uint8_t> out(2 * blockSize + 2);
  for (size_t at = 0; at < input.size(); at += blockSize) {
    const size_t n = std::min(blockSize, input.size() - at);
    const uint32_t length = encoder.Encode(reinterpret_cast<const uint8_t*>(input.data()) + at,
                                           static_cast<uint32_t>(n), out.data());
    EXPECT_LE(length, 2 * n + 2);
    got.append(reinterpret_cast<const char*>(out.data()), length);
  }
  got.append(reinterpret_cast<const char*>(out.data()), encoder.Finish(out.data()));
  if (endsWithLineEndOut != nullptr) {
    *endsWithLineEndOut = encoder.EndsWithLineEnd();
  }
  return got;
}

// A text and the bytes the encoder makes of it.
struct EncoderCase {
  const char* label;
  std::string input;
  bool stuffDots;
  std::string want;
};

// The sending side: CR LF line ends only, dots doubled at line starts, in any block size.
TEST(WireDataEncoder, CrLfLineEndsAndDoubledDots) {
  const EncoderCase cases[] = {
      {"first line begins with a dot", ".a\r\nb\r\n", true, "..a\r\nb\r\n"},
      {"a lone dot line", "x\r\n.\r\ny\r\n", true, "x\r\n..\r\ny\r\n"},
      {"two dots become three", "..x\r\n", true, "...x\r\n"},
      {"a bare LF becomes CR LF, the dot after it doubled", "a\n.b", true, "a\r\n..b"},
      {"a bare CR becomes CR LF, the dot after it doubled", "a\r.b", true, "a\r\n..b"},
      // The peer's bytes that a receiver taking a lone CR for a line end would read as the end of
      // the data and a new transaction.
      {"CR . CR inside the data", "a\r.\rMAIL FROM:<x@y>\r\n", true,
       "a\r\n..\r\nMAIL FROM:<x@y>\r\n"},
      {"CR . LF inside the data", "a\r.\nb\r\n", true, "a\r\n..\r\nb\r\n"},
      {"CR CR LF", "a\r\r\nb", true, "a\r\n\r\nb"},
      {"LF CR", "a\n\rb", true, "a\r\n\r\nb"},
      {"a CR at the very end", "a\r", true, "a\r\n"},
      {"dots inside lines stay", "a.b .\r\n", true, "a.b .\r\n"},
      {"only dots and LFs", ".\n.\n.", true, "..\r\n..\r\n.."},
      {"without dot-stuffing", ".a\r.b\n.c\r\n", false, ".a\r\n.b\r\n.c\r\n"},
      {"empty", "", true, ""},
  };
  for (const EncoderCase& c : cases) {
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize));
      bool endsWithLineEnd = false;
      const std::string got = EncodedInBlocks(c.input, c.stuffDots, blockSize, &endsWithLineEnd);
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(endsWithLineEnd, got.size() >= 2 && got.substr(got.size() - 2) == "\r\n");
    }
  }
}

// No line leaves longer than 998 octets (a doubled dot not counted): a longer one is broken, in
// the header block by folding (CR LF and a space), in the body by CR LF alone; the dot that then
// begins a body line is doubled. Any block size gives the same bytes.
TEST(WireDataEncoder, LongLinesAreBrokenAtTheLineLimit) {
  const std::string full(998, 'x');
  const EncoderCase cases[] = {
      {"a body line of 998 octets", "H: 1\r\n\r\n" + full + "\r\n", true,
       "H: 1\r\n\r\n" + full + "\r\n"},
      {"a body line of 999 octets", "H: 1\r\n\r\n" + full + "y\r\n", true,
       "H: 1\r\n\r\n" + full + "\r\ny\r\n"},
      {"a body line of 2,500 octets", "\r\n" + full + full + std::string(504, 'z'), false,
       "\r\n" + full + "\r\n" + full + "\r\n" + std::string(504, 'z')},
      {"the dot that begins the broken rest is doubled", "\r\n" + full + ".y", true,
       "\r\n" + full + "\r\n..y"},
      {"without dot-stuffing it is not", "\r\n" + full + ".y", false, "\r\n" + full + "\r\n.y"},
      {"a leading doubled dot is not counted", "\r\n." + std::string(997, 'x') + "\r\n", true,
       "\r\n.." + std::string(997, 'x') + "\r\n"},
      {"a header line is folded", "Subject: " + full + "\r\n\r\nb", true,
       "Subject: " + std::string(989, 'x') + "\r\n " + std::string(9, 'x') + "\r\n\r\nb"},
      {"the fold's space counts", "X" + full + full + "\r\n", true,
       "X" + std::string(997, 'x') + "\r\n " + std::string(997, 'x') + "\r\n " +
           std::string(2, 'x') + "\r\n"},
      {"a lone LF ends the line", "\r\n" + full + "\n" + full + "\r\n", true,
       "\r\n" + full + "\r\n" + full + "\r\n"},
  };
  for (const EncoderCase& c : cases) {
    ASSERT_EQ(WireForm(c.input, c.stuffDots), c.want) << c.label;
    for (size_t blockSize : {size_t{1}, size_t{7}, size_t{997}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize));
      EXPECT_EQ(EncodedInBlocks(c.input, c.stuffDots, blockSize), c.want);
    }
  }
}

// The encoder scans eight bytes at a time for line breaks: every position of a CR or LF within
// a word, and bytes one bit away from CR and LF (which a faulty zero-byte test would take for
// them), give what a byte-by-byte encoding gives.
TEST(WireDataEncoder, LongLinesMatchAByteByByteEncoding) {
  const char alphabet[] = {'a',    '.',    '\r', '\n',   '\x0c', '\x0e', '\x0b',
                           '\x8d', '\x8a', '\0', '\x01', '\xff', '\x2d', '\x2a'};
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    // Long runs of ordinary bytes with a break every so often, at every offset within a word.
    // Every fourth text has few line breaks and lines past the line limit, half of them in the
    // body (after an empty first line), half in the header block.
    const bool longLines = round % 4 == 0;
    std::string text = longLines && round % 8 == 4 ? "\r\n" : "";
    const size_t size = 1 + random() % (longLines ? 3000 : 300);
    while (text.size() < size) {
      text += random() % (longLines ? 300 : 6) == 0
                  ? alphabet[random() % sizeof alphabet]
                  : alphabet[4 + random() % (sizeof alphabet - 4)];
      if (random() % 3 == 0) {
        text += 'a';
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    for (size_t blockSize : {size_t{7}, size_t{64}, size_t{4096}}) {
      ASSERT_EQ(EncodedInBlocks(text, true, blockSize), WireForm(text, true));
    }
  }
}

// What the sender stuffs and ends with CR LF "." CR LF, the receiver gives back unchanged, for
// texts whose lines end in CR LF and fit the line limit.
TEST(MessageData, StuffedDataParsesBack) {
  const std::string texts[] = {
      "",
      "plain\r\n",
      ".\r\n..\r\n...\r\n",
      "a\r\n.\r\n.b\r\n\r\n.\r\n",
      std::string(70000, '.') + "\r\n.x\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    std::string wire = EncodedInBlocks(text, true, std::max<size_t>(text.size(), 1));
    wire += text.empty() ? "\r\n.\r\n" : ".\r\n";
    const ParseResult got = ParseInBlocks(wire, 5);
    EXPECT_TRUE(got.ended);
    // Lines past the limit come back broken (the dots line here is a header line: folded).
    EXPECT_EQ(got.data, text.empty() ? std::string("\r\n") : WireForm(text, false));
  }
}

} // namespace
} // namespace brask
