// The socket's reads, writes, waits and close through a TLS session: decrypted bytes that the
// handle does not show, the peer's close with and without close_notify, and a reset peer.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/tls_pair.h"

namespace brask {
namespace {

class SocketTlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetRunning(true);
    NetworkStartup(); // a TLS write to a reset peer must give an error, not SIGPIPE
  }

  void TearDown() override { NetworkShutdown(); }

  TestTlsContexts contexts_;
};

TEST_F(SocketTlsTest, TransferBothWays) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectTlsPair(contexts_, client, server));
  const std::string greeting = "220 relay.example ESMTP\r\n";
  ASSERT_EQ(server.SendAll(greeting.data(), static_cast<uint32_t>(greeting.size()), 5000), 0);
  char buffer[64] = {};
  uint32_t count = 0;
  ASSERT_EQ(client.ReceiveWithTimeout(buffer, static_cast<uint32_t>(greeting.size()), count, 5000),
            0);
  EXPECT_EQ(std::string(buffer, count), greeting);
  ASSERT_EQ(client.SendAll("QUIT\r\n", 6, 5000), 0);
  ASSERT_EQ(server.ReceiveExact(buffer, 6, nullptr), 0);
  EXPECT_EQ(std::string(buffer, 6), "QUIT\r\n");
}

TEST_F(SocketTlsTest, DecryptedBytesCountAsReadable) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectTlsPair(contexts_, client, server));
  ASSERT_EQ(server.SendAll("0123456789", 10, 5000), 0);
  char buffer[16] = {};
  uint32_t count = 0;
  ASSERT_EQ(client.WaitReadable(5000), 0);
  // The whole record is read from the handle and decrypted; four bytes are handed out.
  ASSERT_EQ(client.ReceiveWithTimeout(buffer, 4, count, 5000), 0);
  EXPECT_EQ(std::string(buffer, count), "0123");
  // The other six wait in the session, not on the handle: a wait on the handle would time out.
  EXPECT_EQ(client.WaitReadable(50), 0);
  ASSERT_EQ(client.ReceiveOnce(buffer, 16, count), 0);
  EXPECT_EQ(std::string(buffer, count), "456789");
  EXPECT_EQ(client.WaitReadable(50), kStatusReadTimeout);
}

TEST_F(SocketTlsTest, PeerClosing) {
  struct Case {
    const char* label;
    bool closeNotify; // the peer ends the session properly before closing the connection
  };

  const Case cases[] = {
      {"close_notify, then the connection ends", true},
      {"the connection ends without close_notify", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectTlsPair(contexts_, client, server));
    ASSERT_EQ(server.SendAll("abc", 3, 5000), 0);
    if (c.closeNotify) {
      ASSERT_EQ(server.Close(5000, nullptr), 0);
      EXPECT_EQ(server.TlsSession(), nullptr);
    } else {
      ASSERT_EQ(server.CloseRaw(), 0);
    }
    char buffer[8] = {};
    uint32_t count = 0;
    EXPECT_EQ(client.ReceiveWithTimeout(buffer, 8, count, 5000), kStatusPeerClosed);
    EXPECT_EQ(count, 3u);
  }
}

TEST_F(SocketTlsTest, SendToAResetPeer) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectTlsPair(contexts_, client, server));
  // The server's session is dropped without close_notify; its linger 0 resets the connection.
  server.AttachTlsSession(nullptr);
  ASSERT_EQ(server.Close(0, nullptr), 0);
  ASSERT_EQ(client.WaitSocket(kWaitReadable, 5000), 0);
  std::string data(4096, 'd');
  int code = 0;
  for (int i = 0; i < 3 && code == 0; ++i) {
    code = client.SendAll(data.data(), static_cast<uint32_t>(data.size()), 5000);
  }
  EXPECT_EQ(code, kWsaConnectionReset);
  EXPECT_TRUE(IsTransportError(code));
}

} // namespace
} // namespace brask
