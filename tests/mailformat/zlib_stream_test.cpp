// zlib streams: inflating in pieces with an output limit, cut and corrupt streams, short writes,
// and whole-file deflating read back.
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "mailformat/zlib_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "temp_folder.h"

namespace brask {
namespace {

// Exercises ZlibStream in both directions on files in a temporary folder. Inflate is the shared
// driver: it feeds a compressed string piece by piece into an output file, hands back the stream's
// failure status and then tears the stream down. The inflate table runs it on data compressed by
// another program, with limits, cuts and damage, and the deflate table uses it to read back what
// DeflateFile wrote. The tests on repeated feeds and short writes drive the stream directly.
class ZlibStreamTest : public TempFolderTest {
protected:
  // The stream of the fixture text, compressed by Python's zlib (deflate_base64.txt decoded).
  static std::string Compressed() {
    const std::string text = Fixture("deflate_base64.txt");
    // The fixture holds a body part followed by a MIME boundary line; only the base64 text before
    // that line may reach the decoder.
    const std::string body = text.substr(0, text.find("\r\n--frontier"));
    SharedString decoded;
    EXPECT_TRUE(
        TextSlice(body.data(), static_cast<int32_t>(body.size())).Base64DecodeToString(decoded));
    // The length is passed explicitly because compressed data may contain zero bytes, which would
    // end a C string early.
    return std::string(decoded.Data(), static_cast<size_t>(decoded.Length()));
  }

  // Feeds input in pieces of piece bytes, the last one with the final flag. Returns whether
  // every feed succeeded; statusOut the stream's failure status.
  bool Inflate(const std::string& input, size_t piece, uint64_t limit, bool readOnlyOutput,
               int& statusOut) {
    // Creates the file first, so that the read-only case can open it. Opening it that way is how a
    // write failure is provoked.
    Put("out.bin", "");
    DiskFile output(SPath("out.bin"));
    EXPECT_TRUE(output.Open(readOnlyOutput ? kFileModeRead : kFileModeCreate));
    ZlibStream stream;
    EXPECT_EQ(stream.InflateInit(limit), 0);
    EXPECT_EQ(stream.OutputSize(), 65536);
    bool ok = true;
    size_t at = 0;
    // The body runs at least once, so empty input still gets one feed with the final flag. Ten
    // bytes in pieces of four go in as 4, 4 and 2, and only the third feed is final.
    do {
      const size_t n = std::min(piece, input.size() - at);
      // Without the final flag a stream cut in the middle would merely seem to wait for more
      // input.
      const bool final = at + n >= input.size();
      ok = stream.InflateFeed(reinterpret_cast<const uint8_t*>(input.data() + at),
                              static_cast<int32_t>(n), output, final);
      at += n;
    } while (ok && at < input.size());
    // Read before the teardown calls, while the stream still holds the outcome of the last feed.
    statusOut = stream.FailureStatus();
    stream.InflateEnd();
    stream.FreeBuffers();
    EXPECT_EQ(stream.OutputSize(), 0);
    (void)output.Close();
    return ok;
  }
};

TEST_F(ZlibStreamTest, InflateCases) {
  const std::string text = Fixture("text.bin");
  const std::string compressed = Compressed();
  std::string corrupt = compressed;
  // XOR with a nonzero value is certain to change the byte, whatever the fixture holds there.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);

  struct Case {
    const char* label;
    std::string input;
    size_t piece;
    uint64_t limit;
    size_t wantSize; // bytes in the output file
    int wantStatus;
    bool readOnlyOutput;
    bool wantOk;
    bool wantPrefix; // the output is a prefix of the text
  };

  // A limit equal to the text size succeeds, and one byte less fails only after exactly size - 1
  // bytes were written. Output from before a failure therefore stays in the file.
  const Case cases[] = {
      {"whole stream in one feed", compressed, compressed.size(), kUnlimitedInflateOutput,
       text.size(), kOk, false, true, true},
      {"one byte at a time", compressed, 1, kUnlimitedInflateOutput, text.size(), kOk, false, true,
       true},
      {"limit exactly the size", compressed, 4096, text.size(), text.size(), kOk, false, true,
       true},
      {"limit one byte short", compressed, 4096, text.size() - 1, text.size() - 1,
       kStatusInflateLimit, false, false, true},
      {"cut stream, final feed fails", compressed.substr(0, compressed.size() / 2), 4096,
       kUnlimitedInflateOutput, 0, kStatusExpandData, false, false, true},
      {"bytes after the end are ignored", compressed + "trailing junk", 1000,
       kUnlimitedInflateOutput, text.size(), kOk, false, true, true},
      {"corrupt stream", corrupt, 4096, kUnlimitedInflateOutput, 0, kStatusExpandData, false, false,
       false},
      {"output cannot be written", compressed, 4096, kUnlimitedInflateOutput, 0, kStatusWriteFile,
       true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = -1;
    EXPECT_EQ(Inflate(c.input, c.piece, c.limit, c.readOnlyOutput, status), c.wantOk);
    EXPECT_EQ(status, c.wantStatus);
    const std::string got = ReadFile("out.bin");
    // Zero in the table means that the size is not checked, not that an empty file is expected.
    if (c.wantSize != 0) {
      EXPECT_EQ(got.size(), c.wantSize);
    }
    if (c.wantPrefix) {
      EXPECT_FALSE(got.empty());
      EXPECT_TRUE(text.compare(0, got.size(), got) == 0);
    }
  }
}

TEST_F(ZlibStreamTest, FeedsAfterAFailureFailToo) {
  Put("out.bin", "");
  DiskFile output(SPath("out.bin"));
  ASSERT_TRUE(output.Open(kFileModeCreate));
  const std::string compressed = Compressed();
  ZlibStream stream;
  ASSERT_EQ(stream.InflateInit(1000), 0);
  // Not marked final, so the failure can come only from the limit of 1000 bytes and not from an
  // early end of input.
  EXPECT_FALSE(stream.InflateFeed(reinterpret_cast<const uint8_t*>(compressed.data()),
                                  static_cast<int32_t>(compressed.size()), output, false));
  EXPECT_EQ(stream.OutputCount(), 1000U);
  // An empty feed brings no new data that could fail, so this shows that the first failure sticks
  // and keeps its status.
  EXPECT_FALSE(stream.InflateFeed(nullptr, 0, output, true));
  EXPECT_EQ(stream.FailureStatus(), kStatusInflateLimit);
  ASSERT_TRUE(output.Close());
  EXPECT_EQ(ReadFile("out.bin").size(), 1000U);
}

TEST_F(ZlibStreamTest, DeflateFileReadsBack) {
  struct Case {
    const char* label;
    std::string content;
    int level;
  };

  // In zlib, level -1 selects the default, 9 the strongest compression and 0 stored blocks.
  const Case cases[] = {
      {"text larger than a window, default level", Fixture("text.bin"), -1},
      {"binary, best compression", Fixture("binary.bin"), 9},
      {"empty file", "", -1},
      {"stored without compression", Fixture("binary.bin"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Put("in.bin", c.content);
    DiskFile input(SPath("in.bin"));
    ASSERT_TRUE(input.Open(kFileModeRead));
    DiskFile output(SPath("deflated.bin"));
    ASSERT_TRUE(output.Open(kFileModeCreate));
    ZlibStream stream;
    EXPECT_TRUE(stream.DeflateFile(input, output, c.level));
    EXPECT_EQ(stream.FailureStatus(), kOk);
    stream.FreeBuffers();
    ASSERT_TRUE(output.Close());
    const std::string deflated = ReadFile("deflated.bin");
    ASSERT_GE(deflated.size(), 2U);
    // The low four bits, 8, name deflate; the high four, 7, give a window of 2^(7 + 8) = 32768
    // bytes.
    EXPECT_EQ(static_cast<uint8_t>(deflated[0]), 0x78); // RFC 1950 header, 32 KB window
    int status = -1;
    EXPECT_TRUE(Inflate(deflated, 777, kUnlimitedInflateOutput, false, status));
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary files.
    EXPECT_TRUE(ReadFile("out.bin") == c.content);
  }
}

TEST_F(ZlibStreamTest, DeflateFileReportsAShortWrite) {
  Put("in.bin", Fixture("binary.bin"));
  // The file has to exist before it can be opened for reading only, which makes the first write of
  // DeflateFile fail.
  Put("deflated.bin", "");
  DiskFile input(SPath("in.bin"));
  ASSERT_TRUE(input.Open(kFileModeRead));
  DiskFile output(SPath("deflated.bin"));
  ASSERT_TRUE(output.Open(kFileModeRead));
  ZlibStream stream;
  EXPECT_FALSE(stream.DeflateFile(input, output, -1));
  EXPECT_EQ(stream.FailureStatus(), kStatusWriteFile);
}

} // namespace
} // namespace brask
