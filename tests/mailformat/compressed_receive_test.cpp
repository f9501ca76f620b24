// The compressed transfer between two gateways received over loopback: a zlib stream, plain or
// RC4-enciphered, expanded into a file; corrupt, cut-short and wrongly keyed streams, the output
// limit, and the bytes after the count left for the next command.
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/rc4.h"
#include "foundation/status_codes.h"
#include "mailformat/compressed_receive.h"
#include "mailformat/zlib_stream.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/foundation/temp_home.h"
#include "tests/net/loopback_pair.h"

namespace brask {
namespace {

constexpr uint32_t kWaitMs = 5000;

// Deflated leaves plain.bin and deflated.bin in the temporary home and the tests write
// expanded.bin beside them, so a new test needs other names for files it wants to keep.
class CompressedReceiveTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
  }

  // The zlib stream of text, made with the deflating side of ZlibStream.
  std::string Deflated(const std::string& text) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Both files
    // are closed before the result is read back.
    Put("plain.bin", text);
    DiskFile input(SPath("plain.bin"));
    DiskFile output(SPath("deflated.bin"));
    EXPECT_TRUE(input.Open(kFileModeRead));
    EXPECT_TRUE(output.Open(kFileModeCreate));
    ZlibStream stream;
    EXPECT_TRUE(stream.DeflateFile(input, output, -1));
    EXPECT_TRUE(input.Close());
    EXPECT_TRUE(output.Close());
    return ReadFile("deflated.bin");
  }
};

// RC4 is its own inverse, so the receiver gets the plain stream back when it uses the same key.
// The bytes come by value, which leaves the caller's stream unchanged.
std::string Enciphered(std::string bytes, const char* key) {
  Rc4State state{};
  SharedString(key).InitRc4State(state);
  Rc4Crypt(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), state);
  return bytes;
}

TEST_F(CompressedReceiveTest, ExpandsIntoTheFile) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "Received: from host" + std::to_string(i % 97) + ".example\r\n";
  }
  const std::string stream = Deflated(text);
  std::string corrupt = stream;
  // The exclusive or flips four bits, so this byte is certain to differ.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);

  struct Case {
    const char* label;
    std::string wire; // the counted bytes
    bool decipher;
    const char* key;
    uint64_t limit;
    int want;
    bool wantText; // the file holds the whole text
  };

  // The limit row allows one byte less than the text holds, the tightest limit that must still
  // refuse it.
  const Case cases[] = {
      {"plain stream", stream, false, "", UINT64_MAX, 0, true},
      {"enciphered stream", Enciphered(stream, "gateway key"), true, "gateway key", UINT64_MAX, 0,
       true},
      {"wrong key", Enciphered(stream, "gateway key"), true, "other key", UINT64_MAX,
       kStatusExpandData, false},
      {"corrupt stream", corrupt, false, "", UINT64_MAX, kStatusExpandData, false},
      {"stream cut short", stream.substr(0, stream.size() - 10), false, "", UINT64_MAX,
       kStatusExpandData, false},
      {"output over the limit", stream, false, "", text.size() - 1, kStatusInflateLimit, false},
      {"nothing counted", "", false, "", UINT64_MAX, kStatusExpandData, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    const std::string sent = c.wire + "QUIT\r\n";
    // A second thread sends, so that the receiver can drain the socket meanwhile; in one thread
    // SendAll could block once the socket buffers are full.
    std::thread sender([&] {
      EXPECT_EQ(client.SendAll(sent.data(), static_cast<uint32_t>(sent.size()), kWaitMs), 0);
    });
    DiskFile file(SPath("expanded.bin"));
    ASSERT_TRUE(file.Open(kFileModeCreate));
    EXPECT_EQ(ReceiveCompressedToFile(server, file, c.wire.size(), 4096, kWaitMs, 60000, c.decipher,
                                      c.key, c.limit, nullptr),
              c.want);
    sender.join();
    EXPECT_FALSE(file.IsWriteBuffering());
    ASSERT_TRUE(file.Close());
    // The comparison is made first and its result checked, so a failing row demands that the file
    // differs from the whole text, whatever part was written.
    EXPECT_EQ(ReadFile("expanded.bin") == text, c.wantText);
    SharedString line;
    // QUIT was sent but not counted. Reading it here shows that a failed expansion also consumes
    // the counted bytes, and that a count of zero consumes none.
    EXPECT_EQ(server.ReadLine(line, kWaitMs, 512, nullptr), 0) << "the count is read whole";
    EXPECT_STREQ(line.CStr(), "QUIT");
  }
}

TEST_F(CompressedReceiveTest, ReadTimeOut) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  const std::string stream = Deflated("short text");
  // Four bytes go out while the count names the whole stream, so the receiver has to wait for the
  // rest.
  ASSERT_EQ(client.SendAll(stream.data(), 4, kWaitMs), 0);
  DiskFile file(SPath("expanded.bin"));
  ASSERT_TRUE(file.Open(kFileModeCreate));
  EXPECT_EQ(ReceiveCompressedToFile(server, file, stream.size(), 4096, 100, 60000, false, "",
                                    UINT64_MAX, nullptr),
            kStatusReadTimeout);
  // Now the read wait is the long one, 5000 ms, and the session time of 100 ms runs out first.
  EXPECT_EQ(ReceiveCompressedToFile(server, file, stream.size(), 4096, 5000, 100, false, "",
                                    UINT64_MAX, nullptr),
            kStatusReadTimeout)
      << "the session time shows as a read time-out here";
  ASSERT_TRUE(file.Close());
}

} // namespace
} // namespace brask
