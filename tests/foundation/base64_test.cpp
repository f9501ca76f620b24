// Base64 encoding and the whole and streaming decoders (RFC 4648 vectors, padding, skipped
// characters, pieces split anywhere).
#include "foundation/base64.h"
#include "foundation/text_slice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace brask {
namespace {

std::string Decoded(const std::string& text, bool* okOut = nullptr) {
  ByteBuffer buffer;
  int32_t count = -1;
  const bool ok =
      TextSlice(text.data(), static_cast<int32_t>(text.size())).Base64Decode(buffer, count);
  if (okOut != nullptr) {
    *okOut = ok;
  }
  return std::string(buffer.Chars() ? buffer.Chars() : "", static_cast<size_t>(count));
}

std::string Encoded(const std::string& bytes) {
  SharedString text("old");
  Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return std::string(text.Data(), text.Length());
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };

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
    if (!c.text.empty()) {
      EXPECT_EQ(Decoded(c.text), c.bytes);
    }
  }
  SharedString text("old");
  EXPECT_STREQ(Base64Encode("abc", -1, text), "");
}

TEST(Base64, WholeDecodeRules) {
  struct Case {
    const char* label;
    std::string text;
    bool wantOk;
    std::string wantBytes;
  };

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
  EXPECT_EQ(std::string(text.Data(), text.Length()), std::string("\0a\0b", 4));
  EXPECT_FALSE(TextSlice().Base64DecodeToString(text));
  EXPECT_TRUE(text.IsEmpty());

  ByteBuffer buffer;
  buffer.Allocate(8);
  std::memset(buffer.Data(), 'x', 8);
  int32_t length = -1;
  ASSERT_TRUE(TextSlice::FromCString("Zm9v").Base64DecodeToBuffer(buffer, length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer.Size(), 8);
  EXPECT_EQ(std::string(buffer.Chars(), 8), std::string("foo\0\0\0\0\0", 8));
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
    bool oneGroup;
    bool wantOk;
    std::string wantBytes;
    std::string wantRest; // "(kept)" when the rest must keep its old value
  };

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
    ASSERT_EQ(Decoded(text), bytes);

    std::string chunked;
    SharedString rest;
    ByteBuffer buffer;
    buffer.Allocate(1024);
    size_t at = 0;
    bool open = true;
    while (at < text.size() && open) {
      const size_t n = std::min(text.size() - at, static_cast<size_t>(1 + random() % 150));
      const std::string piece = std::string(rest.Data(), rest.Length()) + text.substr(at, n);
      at += n;
      rest.Clear();
      int32_t count = 0;
      open = TextSlice(piece.data(), static_cast<int32_t>(piece.size()))
                 .Base64DecodeChunk(buffer, count, rest, false);
      ASSERT_LE(count, buffer.Size());
      chunked.append(buffer.Chars(), static_cast<size_t>(count));
    }
    if (open && !rest.IsEmpty()) {
      chunked += Decoded(std::string(rest.Data(), rest.Length()));
    }
    EXPECT_EQ(chunked, bytes);
  }
}

} // namespace
} // namespace brask
