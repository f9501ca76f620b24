// Network start-up and shutdown: the start result, the IPv6 probe bit, the bits that survive a
// pass, and writes to a reset connection once the socket layer is started.
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/host_resolve.h"
#include "net/network_startup.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "tests/net/loopback_pair.h"

namespace brask {
namespace {

class NetworkStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetRunning(true);
    ClearNetworkFlags(0xFFFFFFFFu);
  }

  void TearDown() override {
    NetworkShutdown();
    ClearNetworkFlags(0xFFFFFFFFu);
  }
};

// True when this machine can open an IPv6 socket (the probe's own question, asked directly).
bool Ipv6Available() {
  SocketHandle handle = kNoSocketHandle;
  if (OpenSocketHandle(true, kTransportStream, handle) != 0) {
    return false;
  }
  EXPECT_EQ(CloseSocketHandle(handle), 0);
  return true;
}

TEST_F(NetworkStartupTest, PassesOfStartAndShutdown) {
  NetworkShutdown(); // without a start: only the probe bit is cleared
  EXPECT_EQ(NetworkStartupError(), 0);
  EXPECT_FALSE(IsTlsLibraryStarted());

  AddNetworkFlags(kNetIpv6Native | kNetIpv6LinkLocal);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    NetworkStartup();
    EXPECT_EQ(NetworkStartupError(), 0);
    EXPECT_TRUE(IsTlsLibraryStarted());
    EXPECT_EQ((NetworkFlags() & kNetIpv6Sockets) != 0, Ipv6Available());
    NetworkShutdown();
    EXPECT_EQ(NetworkStartupError(), 0) << "a shutdown after a good start leaves no error";
    EXPECT_FALSE(IsTlsLibraryStarted());
    EXPECT_EQ(NetworkFlags(), kNetIpv6Native | kNetIpv6LinkLocal)
        << "the address-kind bits outlive the pass";
  }
}

// A resolver of the test's own: the shutdown must drop the pointer to it, with or without a start.
class RefusingResolver : public ConnectResolver {
public:
  int ResolveHost(HostAddresses& /*host*/, int /*forward*/, const uint64_t* /*options*/) override {
    return kStatusHostNotResolved;
  }
};

TEST_F(NetworkStartupTest, ShutdownClearsTheConnectResolver) {
  RefusingResolver resolver;
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "after a start" : "without a start");
    if (started) {
      NetworkStartup();
    }
    SetConnectResolver(&resolver);
    NetworkShutdown();
    EXPECT_EQ(GetConnectResolver(), nullptr);
  }
}

TEST_F(NetworkStartupTest, WriteToAResetConnectionIsAnErrorNotTheEnd) {
  NetworkStartup();
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  ASSERT_EQ(server.Close(0, nullptr), 0);
  char byte = 'x';
  ASSERT_EQ(client.WaitSocket(kWaitReadable, 5000), 0);
  // A plain write, as the TLS library does it (without MSG_NOSIGNAL): with SIGPIPE left at its
  // default this would end the test process.
  errno = 0;
  for (int i = 0; i < 3 && write(client.Handle(), &byte, 1) == 1; ++i) {
  }
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

} // namespace
} // namespace brask
