// Line and message-data reads through a TLS session (decrypted bytes held by the session count
// as input), and the plain bytes read ahead before a handshake, which must never be taken for
// protected input (RFC 3207 section 4.2: commands pipelined after STARTTLS are dropped).
#include "foundation/disk_file.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/file_transfer.h"
#include "net/line_transfer.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/foundation/temp_home.h"
#include "tests/net/tls_pair.h"

namespace brask {
namespace {

// Wait in milliseconds handed to the line sends, line reads and data transfers below, so a peer
// that stops answering ends in a failed check and not in a hung test.
constexpr uint32_t kTlsWaitMs = 5000;

class TransferTlsTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    NetworkStartup();
  }

  void TearDown() override {
    NetworkShutdown();
    TempHomeTest::TearDown();
  }

  // Built with the fixture, before SetUp, and freed after TearDown. The sockets are locals of the
  // test bodies, so their sessions go first.
  TestTlsContexts contexts_;
};

TEST_F(TransferTlsTest, CommandsAndMessageDataThroughTls) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectTlsPair(contexts_, client, server));
  std::string body;
  // Every seventh line starts with a dot, 715 of the 5000, and needs stuffing on the wire. The
  // 125705 bytes cannot fit in one TLS record (at most 16384 bytes of plain text), so the read has
  // to cross record borders.
  for (int i = 0; i < 5000; ++i) {
    body += i % 7 == 0 ? ".dotted line\r\n" : "plain line of the message\r\n";
  }
  Put("out.eml", body);
  // The sending runs in its own thread because both ends live in this process: a body of this size
  // could fill the socket buffers while nobody reads. Nothing waits for a reply, so the server may
  // decrypt the start of the next item together with the current line.
  std::thread sender([&] {
    EXPECT_EQ(SendCommandLine(client, "MAIL FROM:<a@example.org>", kTlsWaitMs, nullptr), 0);
    EXPECT_EQ(SendCommandLine(client, "DATA", kTlsWaitMs, nullptr), 0);
    EXPECT_EQ(SendFileAsMessageData(client, SPath("out.eml"), kTlsWaitMs, 0, nullptr), 0);
    EXPECT_EQ(SendCommandLine(client, "QUIT", kTlsWaitMs, nullptr), 0);
  });
  SharedString line;
  EXPECT_EQ(server.ReadLine(line, kTlsWaitMs, 512, nullptr), 0);
  EXPECT_STREQ(line.CStr(), "MAIL FROM:<a@example.org>");
  EXPECT_EQ(server.ReadLine(line, kTlsWaitMs, 512, nullptr), 0);
  EXPECT_STREQ(line.CStr(), "DATA");
  DiskFile file(SPath("in.eml"));
  ASSERT_TRUE(file.Open(kFileModeCreate));
  EXPECT_EQ(server.ReceiveMessageData(file, kTlsWaitMs, 60000, 0, UINT64_MAX), 0);
  ASSERT_TRUE(file.Close());
  // Equality shows that the doubled dots were undone and the end mark was not stored. A plain
  // comparison avoids printing both texts on a mismatch.
  EXPECT_TRUE(ReadFile("in.eml") == body);
  // QUIT is still readable only if the data read stopped exactly at its end mark.
  EXPECT_EQ(server.ReadLine(line, kTlsWaitMs, 512, nullptr), 0);
  EXPECT_STREQ(line.CStr(), "QUIT");
  sender.join();
}

TEST_F(TransferTlsTest, PlainBytesReadAheadAreDroppedAtTheHandshake) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  const std::string injected = "STARTTLS\r\nRCPT TO:<victim@example.net>\r\n";
  // Both lines go out in one send, so the server's first read can pick up the RCPT line along with
  // STARTTLS. The handshake depends on that: SSL_accept reads the handle directly and would fail
  // on plain text still waiting there.
  ASSERT_EQ(client.SendAll(injected.data(), static_cast<uint32_t>(injected.size()), kTlsWaitMs), 0);
  SharedString line;
  ASSERT_EQ(server.ReadLine(line, kTlsWaitMs, 512, nullptr), 0);
  ASSERT_STREQ(line.CStr(), "STARTTLS");
  ASSERT_NO_FATAL_FAILURE(StartTlsOnPair(contexts_, client, server));
  ASSERT_EQ(SendCommandLine(client, "EHLO protected.example", kTlsWaitMs, nullptr), 0);
  EXPECT_EQ(server.ReadLine(line, kTlsWaitMs, 512, nullptr), 0);
  EXPECT_STREQ(line.CStr(), "EHLO protected.example")
      << "the line pipelined in plain text must not appear inside the session";
}

} // namespace
} // namespace brask
