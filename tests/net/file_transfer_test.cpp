// File transfer over loopback: message data sent with dot-stuffing and received with dot removal
// and strict end detection, counted receives, byte limits, failed writes, time-outs, enciphered
// blocks, the session deadline of a file and the throttle on the injectable tick source.
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/rc4.h"
#include "foundation/status_codes.h"
#include "net/file_transfer.h"
#include "net/line_transfer.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/foundation/temp_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/wire_form.h"

namespace brask {
namespace {

constexpr uint32_t kFileWaitMs = 5000;
constexpr uint64_t kNoLimit = UINT64_MAX;
const std::string kFixtures = std::string(BRASK_FIXTURES) + "/net/";

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A message body of about size bytes whose lines (CR LF) often begin with dots, varied by seed.
std::string DottedText(size_t size, unsigned seed) {
  std::string text;
  unsigned n = seed;
  while (text.size() < size) {
    n = n * 1103515245u + 12345u;
    const size_t length = (n >> 8) % 90;
    const size_t dots = (n >> 20) % 4 == 0 ? (n >> 24) % 3 + 1 : 0;
    text.append(dots, '.');
    for (size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + (i + n) % 26));
    }
    text += "\r\n";
  }
  return text;
}

class FileTransferTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client_, server_));
  }

  void TearDown() override {
    SetRunning(true);
    TempHomeTest::TearDown();
  }

  void Send(Socket& socket, const std::string& bytes) {
    ASSERT_EQ(socket.SendAll(bytes.data(), static_cast<uint32_t>(bytes.size()), kFileWaitMs), 0);
  }

  // Everything the peer sends until it closes.
  static std::string Collect(Socket& socket) {
    SharedString text;
    EXPECT_EQ(socket.ReadUntilClosed(text, kFileWaitMs, 16 << 20), 0);
    return std::string(text.Data(), text.Length());
  }

  // The bytes the socket still holds: exactly want.size() of them, and nothing more.
  static void ExpectLeft(Socket& socket, const std::string& want) {
    std::string got(want.size() + 1, '\0');
    uint32_t count = 0;
    const int code =
        socket.ReceiveWithTimeout(got.data(), static_cast<uint32_t>(got.size()), count, 100);
    EXPECT_EQ(code, kStatusReadTimeout);
    got.resize(count);
    EXPECT_EQ(got, want);
  }

  // Opens a fresh file of the folder for a receiver.
  void OpenTarget(DiskFile& file, const std::string& name) {
    file.SetPath(SPath(name));
    ASSERT_TRUE(file.Open(kFileModeCreate));
  }

  Socket client_;
  Socket server_;
};

TEST(FileSessionDeadline, GrowsWithTheSize) {
  struct Case {
    const char* label;
    uint64_t size;
    uint32_t want;
  };

  const Case cases[] = {
      {"empty file", 0, 300000},
      {"under 100 bytes", 99, 300000},
      {"100 bytes", 100, 301000},
      {"1,000,000 bytes", 1000000, 10300000},
      {"so large the time is capped", uint64_t{1} << 40, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileSessionDeadlineMs(c.size), c.want);
  }
}

TEST(ThrottleTransfer, PausesInSlicesOfASecond) {
  struct Case {
    const char* label;
    uint32_t rate;
    uint32_t elapsed;
    uint64_t bytes;
    uint32_t wantPaused;
    uint32_t wantPauses;
  };

  const Case cases[] = {
      {"40000 bytes in a second at 10000/s: three slices", 10000, 1000, 40000, 3000, 3},
      {"no rate", 0, 1000, 40000, 0, 0},
      {"no time elapsed", 10000, 0, 40000, 0, 0},
      {"fewer bytes than the rate", 10000, 1, 9999, 0, 0},
      {"within the rate", 10000, 4000, 40000, 0, 0},
      {"a pause of 10 ms is skipped", 1000, 1000, 1010, 0, 0},
      {"a pause of 11 ms is taken", 1000, 1000, 1011, 11, 1},
      {"at most 10 seconds", 1000, 1000, 100000, 10000, 10},
      {"a last millisecond is not slept", 1000, 1000, 2001, 1000, 1},
      {"64-bit byte counts", 1000000000, 1000, uint64_t{8} << 30, 7589, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ManualTicks ticks(5000);
    TickSourceOverride use(ticks);
    ThrottleTransfer(c.rate, c.elapsed, c.bytes);
    EXPECT_EQ(ticks.Now() - 5000, c.wantPaused);
    EXPECT_EQ(ticks.Pauses(), c.wantPauses);
  }
  SetRunning(false);
  ManualTicks ticks;
  TickSourceOverride use(ticks);
  ThrottleTransfer(10000, 1000, 40000);
  EXPECT_EQ(ticks.Pauses(), 0u) << "a stopping program does not wait";
  SetRunning(true);
}

TEST_F(FileTransferTest, SendFileAsMessageDataWireBytes) {
  struct Case {
    const char* label;
    std::string file;
    std::string want;
  };

  const std::string big = std::string(kFileSendBlockSize - 2, 'x') + "\r\n.at a block start\r\n";
  const Case cases[] = {
      {"first line begins with a dot", ".x\r\ny\r\n", "..x\r\ny\r\n.\r\n"},
      {"no LF at the end", "abc", "abc\r\n.\r\n"},
      {"empty file", "", "\r\n.\r\n"},
      {"a bare LF at the end is the line end", "abc\n", "abc\r\n.\r\n"},
      {"a bare CR at the end is the line end", "abc\r", "abc\r\n.\r\n"},
      {"CR . CR and CR . LF inside the data", "a\r.\rb\r.\nc\r\n",
       "a\r\n..\r\nb\r\n..\r\nc\r\n.\r\n"},
      // The long first lines (header lines) leave folded at the line limit.
      {"a CR LF split by the block boundary", std::string(kFileSendBlockSize - 1, 'x') + "\r\n.y",
       WireForm(std::string(kFileSendBlockSize - 1, 'x'), true) + "\r\n..y\r\n.\r\n"},
      {"dot line after a block boundary", big,
       WireForm(std::string(kFileSendBlockSize - 2, 'x'), true) +
           "\r\n..at a block start\r\n.\r\n"},
      {"body lines past the line limit", "H: 1\r\n\r\n" + std::string(2000, 'y') + ".z\r\n",
       "H: 1\r\n\r\n" + std::string(998, 'y') + "\r\n" + std::string(998, 'y') + "\r\n" +
           std::string(4, 'y') + ".z\r\n.\r\n"},
      {"the stored message", FixtureBytes("dotted_message.eml"),
       FixtureBytes("dotted_message.ref")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    Put("message.eml", c.file);
    std::thread sender([&] {
      EXPECT_EQ(SendFileAsMessageData(client, SPath("message.eml"), kFileWaitMs, 0, nullptr), 0);
      EXPECT_EQ(client.Close(kFileWaitMs, nullptr), 0);
    });
    const std::string got = Collect(server);
    sender.join();
    EXPECT_EQ(got, c.want);
  }
}

// A counted chunk (BDAT) carries the same lines as DATA without the dot-stuffing, and its measured
// size is the size of what is sent: long lines broken, line ends CR LF.
TEST_F(FileTransferTest, CrLfChunkSizeAndBytes) {
  const std::string files[] = {"", "a\nb\rc\r\n",
                               "Subject: " + std::string(3000, 's') + "\r\n\r\n.x" +
                                   std::string(70000, 'b'),
                               std::string(kFileSendBlockSize - 1, 'x') + "\r\n.y"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 20));
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    Put("chunk.eml", file);
    DiskFile stored(SPath("chunk.eml"));
    ASSERT_TRUE(stored.Open(kFileModeRead));
    uint64_t size = 0;
    ASSERT_TRUE(MeasureCrLfSize(stored, size));
    std::thread sender([&] {
      EXPECT_EQ(SendFileWithCrLf(client, stored, kFileWaitMs, 0), 0);
      EXPECT_EQ(client.Close(kFileWaitMs, nullptr), 0);
    });
    const std::string got = Collect(server);
    sender.join();
    static_cast<void>(stored.Close());
    EXPECT_EQ(got, WireForm(file, false));
    EXPECT_EQ(size, got.size());
  }
}

TEST_F(FileTransferTest, MissingFiles) {
  const uint64_t dotOption = kOptionDotForMissingFile;
  EXPECT_EQ(SendFileAsMessageData(client_, SPath("none.eml"), kFileWaitMs, 0, nullptr),
            kStatusOpenFile);
  EXPECT_EQ(client_.SendFileByPath(SPath("none.eml"), kFileWaitMs), kStatusOpenFile);
  EXPECT_EQ(SendFileAsMessageData(client_, SPath("none.eml"), kFileWaitMs, 0, &dotOption), 0);
  ExpectLeft(server_, ".\r\n");
}

TEST_F(FileTransferTest, ReceiveMessageData) {
  struct Case {
    const char* label;
    std::string input;
    bool close;
    uint64_t limit;
    int want;
    std::string wantFile;
    std::string wantLeft;
  };

  const Case cases[] = {
      {"a line, two leading dots and the pipelined QUIT", "line 1\r\n..x\r\n.\r\nQUIT\r\n", false,
       kNoLimit, 0, "line 1\r\n.x\r\n", "QUIT\r\n"},
      {"LF . CR LF does not end the data", "a\n.\r\nRCPT TO:<x@y>\r\n.\r\n", false, kNoLimit, 0,
       "a\n.\r\nRCPT TO:<x@y>\r\n", ""},
      {"end at once", ".\r\nQUIT\r\n", false, kNoLimit, 0, "", "QUIT\r\n"},
      {"over the limit: read to the end, nothing after it lost",
       "0123456789\r\n0123456789\r\n.\r\nQUIT\r\n", false, 15, kStatusDataOverLimit,
       "0123456789\r\n012", "QUIT\r\n"},
      {"exactly the limit", "0123456789\r\n.\r\n", false, 12, 0, "0123456789\r\n", ""},
      {"no end within the read time-out", "half a message\r\n", false, kNoLimit, kStatusReadTimeout,
       "half a message\r\n", ""},
      {"peer closes before the end", "half\r\n", true, kNoLimit, kStatusPeerClosed, "half\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    Send(client, c.input);
    if (c.close) {
      ASSERT_EQ(client.Close(kFileWaitMs, nullptr), 0);
    }
    DiskFile file;
    ASSERT_NO_FATAL_FAILURE(OpenTarget(file, "received.eml"));
    EXPECT_EQ(server.ReceiveMessageData(file, 200, 60000, 0, c.limit), c.want);
    EXPECT_FALSE(file.IsWriteBuffering());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile("received.eml"), c.wantFile);
    if (!c.close) {
      ExpectLeft(server, c.wantLeft);
    }
  }
}

TEST_F(FileTransferTest, ReceiveMessageDataTimesAndStop) {
  DiskFile file;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(file, "received.eml"));
  EXPECT_EQ(server_.ReceiveMessageData(file, 5000, 150, 0, kNoLimit), kStatusSessionTimeout);
  // No session time at all: over at once.
  EXPECT_EQ(server_.ReceiveMessageData(file, 5000, 0, 0, kNoLimit), kStatusSessionTimeout);
  SetRunning(false);
  EXPECT_EQ(server_.ReceiveMessageData(file, 5000, 60000, 0, kNoLimit), kStatusStopping);
}

// A disk that fills up: the rest of the data is still read, so that it is never taken for
// commands, and the failure is reported.
TEST_F(FileTransferTest, FailedWritesReadOnToTheEnd) {
  DiskFile full(SharedString("/dev/full"));
  ASSERT_TRUE(full.Open(kFileModeUpdate));
  std::string body;
  for (int i = 0; i < 20000; ++i) {
    body += "some line\r\n";
  }
  std::thread sender([&] { Send(client_, body + ".\r\nRSET\r\n"); });
  EXPECT_EQ(server_.ReceiveMessageData(full, kFileWaitMs, 60000, 0, kNoLimit),
            kStatusWriteReceivedData);
  sender.join();
  ExpectLeft(server_, "RSET\r\n");

  Send(client_, "0123456789NOOP\r\n");
  EXPECT_EQ(server_.ReceiveToFile(full, 10, 4, kFileWaitMs, 60000, 0, kNoLimit), kStatusWriteFile);
  ExpectLeft(server_, "NOOP\r\n");
  static_cast<void>(full.Close());
}

TEST_F(FileTransferTest, MessageDataRoundTrip) {
  for (size_t size : {size_t{0}, size_t{1000}, size_t{65536}, size_t{300000}}) {
    SCOPED_TRACE(size);
    const std::string text = DottedText(size, static_cast<unsigned>(size));
    Put("out.eml", text);
    std::thread sender([&] {
      EXPECT_EQ(SendFileAsMessageData(client_, SPath("out.eml"), kFileWaitMs, 0, nullptr), 0);
      EXPECT_EQ(SendCommandLine(client_, "QUIT", kFileWaitMs, nullptr), 0);
    });
    DiskFile file;
    ASSERT_NO_FATAL_FAILURE(OpenTarget(file, "in.eml"));
    EXPECT_EQ(server_.ReceiveMessageData(file, kFileWaitMs, 60000, 0, kNoLimit), 0);
    sender.join();
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(ReadFile("in.eml") == (text.empty() ? std::string("\r\n") : text));
    SharedString line;
    EXPECT_EQ(server_.ReadLine(line, kFileWaitMs, 512, nullptr), 0);
    EXPECT_STREQ(line.CStr(), "QUIT");
  }
}

TEST_F(FileTransferTest, ReceiveToFile) {
  struct Case {
    const char* label;
    std::string input;
    uint64_t count;
    uint32_t block;
    uint64_t limit;
    int want;
    std::string wantFile;
    std::string wantLeft;
  };

  const Case cases[] = {
      {"a chunk and the next command", "0123456789BDAT 4 LAST\r\n", 10, 4, kNoLimit, 0,
       "0123456789", "BDAT 4 LAST\r\n"},
      {"nothing to receive", "QUIT\r\n", 0, 4, kNoLimit, 0, "", "QUIT\r\n"},
      {"over the limit: the chunk is still read whole", "0123456789QUIT\r\n", 10, 4, 6,
       kStatusDataOverLimit, "012345", "QUIT\r\n"},
      {"a block of the default size", std::string(70000, 'b'), 70000, 0, kNoLimit, 0,
       std::string(70000, 'b'), ""},
      {"fewer bytes than the count", "0123", 10, 4, kNoLimit, kStatusReadTimeout, "0123", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    std::thread sender([&] { Send(client, c.input); });
    DiskFile file;
    ASSERT_NO_FATAL_FAILURE(OpenTarget(file, "chunk.bin"));
    // The receive starts once the peer's first bytes are there, and only the case that ends in a
    // read time-out has a short one: it then measures the peer's silence after its bytes, never
    // how soon the sender thread ran on a loaded machine.
    const int ready = server.WaitReadable(kFileWaitMs);
    const uint32_t readMs = c.want == kStatusReadTimeout ? 200 : kFileWaitMs;
    EXPECT_EQ(server.ReceiveToFile(file, c.count, c.block, readMs, 60000, 0, c.limit), c.want);
    sender.join();
    ASSERT_EQ(ready, 0);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFile("chunk.bin"), c.wantFile);
    ExpectLeft(server, c.wantLeft);
  }
  DiskFile file;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(file, "late.bin"));
  EXPECT_EQ(server_.ReceiveToFile(file, 10, 4, 5000, 150, 0, kNoLimit), kStatusSessionTimeout);
}

TEST_F(FileTransferTest, EncipheredBlocksDecipherWithTheKey) {
  const std::string text = DottedText(200000, 3);
  Put("plain.bin", text);
  std::thread sender([&] {
    DiskFile file(SPath("plain.bin"));
    ASSERT_TRUE(file.Open(kFileModeRead));
    EXPECT_EQ(SendFileInBlocks(client_, file, true, "shared key", kFileWaitMs, 0), 0);
    static_cast<void>(file.Close());
    EXPECT_EQ(client_.Close(kFileWaitMs, nullptr), 0);
  });
  std::string got = Collect(server_);
  sender.join();
  ASSERT_EQ(got.size(), text.size());
  EXPECT_NE(got, text);
  Rc4State state{};
  SharedString("shared key").InitRc4State(state);
  Rc4Crypt(reinterpret_cast<uint8_t*>(got.data()), static_cast<int32_t>(got.size()), state);
  EXPECT_TRUE(got == text) << "one key stream runs over all blocks";
}

TEST_F(FileTransferTest, SendFileByPath) {
  const std::string text = DottedText(150000, 11);
  Put("plain.bin", text);
  std::thread sender([&] {
    EXPECT_EQ(client_.SendFileByPath(SPath("plain.bin"), kFileWaitMs), 0);
    EXPECT_EQ(client_.Close(kFileWaitMs, nullptr), 0);
  });
  const std::string got = Collect(server_);
  sender.join();
  EXPECT_TRUE(got == text);
}

// The tick source of a transfer whose file is cut short while it is sent: time goes on by a
// millisecond at each reading (so that the throttle finds a rate) and not at all in a pause, and
// the first pause of the throttle, between two blocks, cuts the file to keepBytes.
class CuttingTicks final : public TickSource {
public:
  CuttingTicks(std::string path, uintmax_t keepBytes)
      : path_(std::move(path)), keepBytes_(keepBytes) {}

  uint32_t Now() const override { return system_.Now() + passed_.fetch_add(1); }

  void Pause(uint32_t milliseconds) const override {
    if (milliseconds > 0 && !cut_.exchange(true)) {
      std::filesystem::resize_file(path_, keepBytes_);
    }
  }

  bool Cut() const { return cut_.load(); }

private:
  SystemTicks system_;
  std::string path_;
  uintmax_t keepBytes_;
  mutable std::atomic<uint32_t> passed_{0};
  mutable std::atomic<bool> cut_{false};
};

// A file cut short (or failing to read) while it is sent is no whole message: the sender stops
// with 22 instead of ending the data as if the file ended there, so the peer never sees the end
// of data (DATA) or the number of bytes announced (BDAT) and cannot take a part for the message.
TEST_F(FileTransferTest, FileCutShortWhileSentIsNeverEnded) {
  struct Case {
    const char* label;
    std::function<int(Socket&, const SharedString&)> send;
  };

  const Case cases[] = {
      {"message data",
       [](Socket& socket, const SharedString& path) {
         return SendFileAsMessageData(socket, path, kFileWaitMs, 1000, nullptr);
       }},
      {"CR LF blocks",
       [](Socket& socket, const SharedString& path) {
         DiskFile file(path);
         EXPECT_TRUE(file.Open(kFileModeRead));
         return SendFileWithCrLf(socket, file, kFileWaitMs, 1000);
       }},
  };
  const std::string text = DottedText(1 << 20, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    Put("message.eml", text);
    const CuttingTicks ticks(Path("message.eml"), 100000);
    std::thread sender([&] {
      const TickSourceOverride use(ticks);
      EXPECT_EQ(c.send(client, SPath("message.eml")), kStatusOpenFile);
      EXPECT_EQ(client.Close(kFileWaitMs, nullptr), 0);
    });
    const std::string got = Collect(server);
    sender.join();
    EXPECT_TRUE(ticks.Cut());
    EXPECT_LT(got.size(), text.size());
    EXPECT_NE(got.substr(got.size() - 5), "\r\n.\r\n");
  }
}

} // namespace
} // namespace brask
