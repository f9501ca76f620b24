// Base64 encoding and the whole and streaming decoders (RFC 4648 vectors, padding, skipped
// characters, pieces split anywhere), and Base64Stream against the carried-rest decoding.
#include "foundation/base64.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace brask {
namespace {

// Checks Base64 encoding and three ways of decoding: a whole text at once, chunks whose unfinished
// tail is handed back as a rest, and a Base64Stream that keeps its own state between calls. Tables
// of cases fix the rules for padding, skipped characters and short groups. The random tests then
// use one decoder as the reference for the next: the whole decode for the chunks, the carried rest
// for the stream. A caller of the chunk decoder has to put the rest in front of the next piece and
// decode what is left at the end.
std::string Decoded(const std::string& text, bool* okOut = nullptr) {
  ByteBuffer buffer;
  // Starts at -1, so a decoder that left it unset would make the string below impossible to build.
  // For the empty text, which fails, it must come back as 0.
  int32_t count = -1;
  const bool ok =
      TextSlice(text.data(), static_cast<int32_t>(text.size())).Base64Decode(buffer, count);
  if (okOut != nullptr) {
    *okOut = ok;
  }
  return std::string(buffer.Chars() ? buffer.Chars() : "", static_cast<size_t>(count));
}

std::string Encoded(const std::string& bytes) {
  // The old content shows whether the encoder replaces the text: encoding no bytes must leave it
  // empty.
  SharedString text("old");
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return std::string(text.Data(), text.Length());
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };

  // The last row needs its explicit length for the zero byte and reaches the end of the alphabet:
  // 00 FF FE splits into 0, 15, 63 and 62, written A, P, / and +.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\0\xFF\xFE", 3), "AP/+"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Encoded(c.bytes), c.text);
    // Decoding an empty text fails, which WholeDecodeRules covers.
    if (!c.text.empty()) {
      EXPECT_EQ(Decoded(c.text), c.bytes);
    }
  }
  SharedString text("old");
  // A negative length gives an empty text; the string is not measured instead.
  EXPECT_STREQ(Base64Encode("abc", -1, text), "");
}

TEST(Base64, WholeDecodeRules) {
  struct Case {
    const char* label;
    std::string text;
    bool wantOk;
    std::string wantBytes;
  };

  // A group is four letters, counted without the skipped characters. At the end two letters give
  // one byte and three give two, but a lone letter holds just 6 bits and gives nothing: Zm9vY is
  // foo. Padding ends the decoding, so the Zm9v after Zg== is not read. A text of line breaks
  // succeeds with no bytes, while an empty one fails.
  const Case cases[] = {
      {"missing padding of a pair", "Zm8", true, "fo"},
      {"missing padding of a byte", "Zg", true, "f"},
      {"lone character gives nothing", "Zm9vY", true, "foo"},
      {"line breaks and blanks are skipped", "Zm9v\r\nYm\tFy \r\n", true, "foobar"},
      {"stops at the first padded group", "Zg==Zm9v", true, "f"},
      {"padding first in a group", "Zm9v====Zm9v", true, "foo"},
      {"padding second in a group", "Zm9vZ===", true, "foo"},
      {"other characters are skipped", "Zm!9v*", true, "foo"},
      {"line breaks only", "\r\n\r\n", true, ""},
      {"empty text fails", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool ok = false;
    EXPECT_EQ(Decoded(c.text, &ok), c.wantBytes);
    EXPECT_EQ(ok, c.wantOk);
  }
}

TEST(Base64, DecodeToStringAndBuffer) {
  SharedString text("previous");
  ASSERT_TRUE(TextSlice::FromCString("AGEAYg==").Base64DecodeToString(text));
  // The bytes are 00 61 00 62, so the comparison has to go by length and not stop at a zero byte.
  EXPECT_EQ(std::string(text.Data(), text.Length()), std::string("\0a\0b", 4));
  // On failure the string is emptied, unlike the buffer and length further down, which stay as
  // they were.
  EXPECT_FALSE(TextSlice().Base64DecodeToString(text));
  EXPECT_TRUE(text.IsEmpty());

  ByteBuffer buffer;
  buffer.Allocate(8);
  // Filled with x to show that the five bytes behind the three decoded ones are set to zero, while
  // the size stays 8.
  std::memset(buffer.Data(), 'x', 8);
  int32_t length = -1;
  ASSERT_TRUE(TextSlice::FromCString("Zm9v").Base64DecodeToBuffer(buffer, length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer.Size(), 8);
  EXPECT_EQ(std::string(buffer.Chars(), 8), std::string("foo\0\0\0\0\0", 8));
  // Sixteen characters give 12 bytes, more than the 8 the buffer has, so it must grow.
  ASSERT_TRUE(TextSlice::FromCString("Zm9vYmFyYmF6cXV4").Base64DecodeToBuffer(buffer, length));
  EXPECT_EQ(length, 12);
  EXPECT_GE(buffer.Size(), 12);
  EXPECT_EQ(std::string(buffer.Chars(), 12), "foobarbazqux");

  length = 99;
  EXPECT_FALSE(TextSlice().Base64DecodeToBuffer(buffer, length));
  EXPECT_EQ(length, 99) << "a failure leaves the length untouched";
  EXPECT_EQ(std::string(buffer.Chars(), 12), "foobarbazqux");
}

TEST(Base64, ChunkRules) {
  struct Case {
    const char* label;
    std::string piece;
    // Stops after the first complete group; the characters behind it are neither decoded nor put
    // in the rest.
    bool oneGroup;
    // False once padding has ended the data, which tells the caller to feed no further piece.
    bool wantOk;
    std::string wantBytes;
    std::string wantRest; // "(kept)" when the rest must keep its old value
  };

  // The rest starts where the last whole group ended and keeps the skipped characters: Zm9vYm\r\n
  // gives foo and the rest Ym\r\n. It is left alone when padding ends the data, when one group was
  // asked for and when the piece is empty.
  const Case cases[] = {
      {"whole groups", "Zm9vYmFy", false, true, "foobar", ""},
      {"short tail goes to rest", "Zm9vYm", false, true, "foo", "Ym"},
      {"line end goes to rest", "Zm9v\r\n", false, true, "foo", "\r\n"},
      {"unfinished group after skipped characters goes to rest", "Zm9vYm\r\n", false, true, "foo",
       "Ym\r\n"},
      {"padding ends the stream after the bytes before it", "Zm9vYg==", false, false, "foob",
       "(kept)"},
      {"padding first in a group gives no byte", "Zm9v====", false, false, "foo", "(kept)"},
      {"one group only", "Zm9vYmFy", true, true, "foo", "(kept)"},
      {"empty piece", "", false, true, "", "(kept)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteBuffer buffer;
    buffer.Allocate(1024);
    int32_t count = -1;
    SharedString rest("(kept)");
    const bool ok = TextSlice(c.piece.data(), static_cast<int32_t>(c.piece.size()))
                        .Base64DecodeChunk(buffer, count, rest, c.oneGroup);
    EXPECT_EQ(ok, c.wantOk);
    EXPECT_EQ(std::string(buffer.Chars(), static_cast<size_t>(count)), c.wantBytes);
    EXPECT_EQ(std::string(rest.Data(), rest.Length()), c.wantRest);
  }
}

// Feeds a stream in pieces the way a line-by-line decoder does (rest in front of each piece, the
// rest left at the end decoded whole) and compares with one whole decode.
TEST(Base64, ChunkedDecodeEqualsWholeDecode) {
  // The fixed seed gives every run the same data, so a failing round can be repeated.
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes(random() % 3000, '\0');
    for (char& b : bytes) {
      b = static_cast<char>(random());
    }
    std::string encoded = Encoded(bytes);
    std::string text;
    const size_t lineLength = 4 + random() % 80; // not always a multiple of four
    for (size_t at = 0; at < encoded.size(); at += lineLength) {
      text += encoded.substr(at, lineLength);
      text += (round % 3 == 0) ? " \r\n" : "\r\n";
    }
    if (round % 2 == 0) {
      while (!text.empty() && text[text.size() - 3] == '=') {
        text.erase(text.size() - 3, 1); // no padding at all
      }
    }
    // The whole decode is proved first, so that a mismatch at the end points to the chunks.
    ASSERT_EQ(Decoded(text), bytes);

    std::string chunked;
    SharedString rest;
    ByteBuffer buffer;
    buffer.Allocate(1024);
    size_t at = 0;
    bool open = true;
    while (at < text.size() && open) {
      // From 1 to 150 characters, so that cuts can fall inside a group or between CR and LF.
      const size_t n = std::min(text.size() - at, static_cast<size_t>(1 + random() % 150));
      const std::string piece = std::string(rest.Data(), rest.Length()) + text.substr(at, n);
      at += n;
      // Already copied into piece. A call that meets padding leaves the rest untouched, and the
      // old characters would otherwise still be in it.
      rest.Clear();
      int32_t count = 0;
      open = TextSlice(piece.data(), static_cast<int32_t>(piece.size()))
                 .Base64DecodeChunk(buffer, count, rest, false);
      // Fatal, because the append below reads count bytes from the buffer.
      ASSERT_LE(count, buffer.Size());
      chunked.append(buffer.Chars(), static_cast<size_t>(count));
    }
    // What is left may be a group without padding, which the whole decoder accepts. After padding
    // there is nothing more to decode.
    if (open && !rest.IsEmpty()) {
      chunked += Decoded(std::string(rest.Data(), rest.Length()));
    }
    EXPECT_EQ(chunked, bytes);
  }
}

// The bytes of a text decoded as a line decoder decodes it: Base64DecodeChunk line by line with
// its rest carried, the rest left at the end decoded whole.
std::string CarriedRestDecoded(const std::string& text) {
  std::string decoded;
  SharedString rest;
  ByteBuffer buffer;
  buffer.Allocate(1024);
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    // The line feed belongs to the piece; a last line without one runs to the end of the text.
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    const std::string piece = std::string(rest.Data(), rest.Length()) + text.substr(at, end - at);
    at = end;
    rest.Clear();
    int32_t count = 0;
    const bool open = TextSlice(piece.data(), static_cast<int32_t>(piece.size()))
                          .Base64DecodeChunk(buffer, count, rest, false);
    decoded.append(buffer.Chars(), static_cast<size_t>(count));
    // Padding was met, so the lines after it are dropped and no rest is decoded.
    if (!open) {
      return decoded;
    }
  }
  if (!rest.IsEmpty()) {
    decoded += Decoded(std::string(rest.Data(), rest.Length()));
  }
  return decoded;
}

// The text through a Base64Stream in pieces of the size (0: at once).
std::string StreamDecoded(const std::string& text, size_t piece, bool& endedOut) {
  Base64Stream stream;
  std::string decoded;
  const size_t step = piece == 0 ? std::max<size_t>(text.size(), 1) : piece;
  for (size_t at = 0; at < text.size(); at += step) {
    const size_t n = std::min(step, text.size() - at);
    // Leaves room for a group begun in earlier pieces: with three letters held, a piece of 5
    // completes two groups, 6 bytes, and 5 / 4 * 3 + 3 is 6.
    std::string out(n / 4 * 3 + 3, '\0');
    const uint32_t count = stream.Decode(text.data() + at, static_cast<uint32_t>(n),
                                         reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_LE(count, out.size());
    decoded.append(out.data(), count);
  }
  // Taken before Finish, so it tells whether padding was met in the text itself.
  endedOut = stream.Ended();
  uint8_t rest[4];
  // Finish writes what an unfinished group still holds and returns the number of bytes. The array
  // is filled before append reads it, since arguments are evaluated before the call.
  decoded.append(reinterpret_cast<const char*>(rest), stream.Finish(rest));
  return decoded;
}

TEST(Base64, StreamDecodesAsTheCarriedRest) {
  struct Case {
    const char* label;
    std::string text;
    std::string want;
    bool wantEnded; // before Finish
  };

  // TQ==TWFu gives M alone because padding closes the data, and padding as the first character
  // closes it with no byte. Without padding the stream stays open even when the last group is
  // short, as in TWFuTWE.
  const Case cases[] = {
      {"plain groups", "TWFu", "Man", false},
      {"padding ends the data", "TQ==TWFu", "M", true},
      {"one padding character", "TWE=TWFu", "Ma", true},
      {"a group split by line breaks and blanks", "T\r\nW F\r\nu", "Man", false},
      {"a last group without padding", "TWFuTWE", "ManMa", false},
      {"a single last value gives nothing", "TWFuT", "Man", false},
      {"only skipped characters", "*** \r\n", "", false},
      {"padding first in a group", "=TWF", "", true},
      {"empty", "", "", false},
  };
  for (const Case& c : cases) {
    // Pieces of 1 split the groups at every place, pieces of 3 run across the groups of four, and
    // 0 passes the text in one call.
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
      bool ended = false;
      EXPECT_EQ(StreamDecoded(c.text, piece, ended), c.want);
      EXPECT_EQ(ended, c.wantEnded);
      EXPECT_EQ(CarriedRestDecoded(c.text), c.want);
    }
  }
}

// Random lines with skipped characters, missing padding and text after the padding: the same
// bytes as the carried-rest decoding, in pieces of any size.
TEST(Base64, StreamEqualsCarriedRestDecoding) {
  std::mt19937 random(1215);
  // None of these is in the standard alphabet, and the zero byte checks that the decoders go by
  // length and not by a terminator.
  const char noise[] = {' ', '\t', '*', '\r', '-', '\0', '\xff'};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string bytes(random() % 2000, '\0');
    for (char& b : bytes) {
      b = static_cast<char>(random());
    }
    std::string text;
    for (const char ch : Encoded(bytes)) {
      if (random() % 40 == 0) {
        text += noise[random() % sizeof noise];
      }
      if (random() % 70 == 0) {
        text += "\r\n";
      }
      if (ch != '=' || round % 3 != 0) {
        text += ch; // every third round without padding
      }
    }
    // Behind padding this tail must be ignored. Without padding, as in round 9 or when the byte
    // count is a multiple of three, its letters are decoded too, so the result is compared with
    // the carried-rest decoding and not with bytes.
    if (round % 4 == 1) {
      text += "after the padding\r\n";
    }
    const std::string want = CarriedRestDecoded(text);
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{5}, size_t{77}}) {
      bool ended = false;
      EXPECT_EQ(StreamDecoded(text, piece, ended), want) << "pieces of " << piece;
    }
  }
}

} // namespace
} // namespace brask
