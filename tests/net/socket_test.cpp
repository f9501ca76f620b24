// The socket object over loopback: connects, transfers, peers that close or reset, time-outs,
// waits, datagrams, and the result codes the callers test.
#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/ipv6_class.h"
#include "net/platform/socket_handle.h"
#include "net/sliced_wait.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/capture_sink.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/private_network.h"

namespace brask {
namespace {

// Sets the process-wide running flag to true around each test. Waits in the socket code give up
// with kStatusStopping once the flag is false, and two tests below turn it off, so leaving it off
// would make later tests fail for no reason of their own.
class SocketTest : public ::testing::Test {
protected:
  // Set here as well as in TearDown, so a test does not depend on what ran before it in the same
  // process.
  void SetUp() override { SetRunning(true); }

  void TearDown() override { SetRunning(true); }
};

// A tick count that stands still for its first reading and then reads a whole minute later, so a
// receive that checks its time-out after one attempt finds it passed without waiting.
class JumpingTicks final : public TickSource {
public:
  // The first reading is 1000 and each later one is 61000. The step of 60000 ms comes between the
  // start of a receive and its first check, and the value then stays put, so further readings add
  // no more time.
  uint32_t Now() const override { return readings_++ == 0 ? 1000 : 1000 + 60000; }

  // Returns without sleeping, so code that pauses between attempts costs the test no real time.
  void Pause(uint32_t) const override {}

private:
  // Mutable because Now() is const and still has to count its calls; atomic so that readings from
  // several threads are counted correctly.
  mutable std::atomic<int> readings_{0};
};

const char* FamilyName(bool ipv6) {
  return ipv6 ? "IPv6" : "IPv4";
}

// The size asked for equals the message size, so the receive can end as soon as the last byte is
// in instead of waiting out its 5 seconds.
TEST_F(SocketTest, StreamTransferBothFamilies) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(FamilyName(ipv6));
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(ipv6, client, server));
    EXPECT_EQ(client.IsIpv6(), ipv6);
    const std::string message = "EHLO relay.example\r\n";
    ASSERT_EQ(client.SendAll(message.data(), static_cast<uint32_t>(message.size()), 5000), 0);
    char buffer[64] = {};
    uint32_t count = 0;
    ASSERT_EQ(server.ReceiveWithTimeout(buffer, static_cast<uint32_t>(message.size()), count, 5000),
              0);
    EXPECT_EQ(std::string(buffer, count), message);
    // A read of zero bytes succeeds at once, although the peer has sent nothing more and the
    // connection is still open.
    EXPECT_EQ(server.ReceiveExact(buffer, 0, nullptr), 0);
  }
}

// Both ends of a TCP connection send short writes at once: a data block's short tail or a
// pipelined reply held back for the acknowledgement of the segment before it (Nagle's algorithm)
// waits on the peer's delayed acknowledgement, at every message.
TEST_F(SocketTest, StreamsSendShortWritesWithoutDelay) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(FamilyName(ipv6));
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(ipv6, client, server));
    // Both ends are checked because they get their handles in different ways, one by connecting
    // and one by being accepted, and the option has to be set on each path.
    for (const Socket* end : {&client, &server}) {
      int noDelay = 0;
      socklen_t length = sizeof noDelay;
      ASSERT_EQ(getsockopt(end->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
      EXPECT_NE(noDelay, 0) << (end == &client ? "connected end" : "accepted end");
    }
  }
}

TEST_F(SocketTest, LargeTransferCrossesManyWouldBlocks) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  // 8 MiB, meant to be more than the socket buffers take in one go, so that both sides run into
  // "would block" and have to wait and resume many times.
  std::vector<char> sent(8 << 20);
  for (size_t i = 0; i < sent.size(); ++i) {
    // The factor 7 makes neighbouring bytes differ, and i / 4096 shifts the pattern by one in each
    // block: byte 0 is 0, and byte 4096 is 28672 + 1, which cut to eight bits is 1. A lost,
    // repeated or swapped block of 4096 bytes therefore shows in the comparison; the pattern as a
    // whole repeats only after 1 MiB.
    sent[i] = static_cast<char>(i * 7 + i / 4096);
  }
  std::vector<char> received(sent.size());
  uint32_t count = 0;
  int receiveCode = -1;
  // Reading needs a thread of its own. SendAll returns only when everything is handed over, and
  // with nobody reading it would wait for room until its time-out once the buffers are full.
  std::thread reader([&] {
    receiveCode = server.ReceiveWithTimeout(received.data(), static_cast<uint32_t>(received.size()),
                                            count, 20000);
  });
  EXPECT_EQ(client.SendAll(sent.data(), static_cast<uint32_t>(sent.size()), 20000), 0);
  // The join must come before the checks: receiveCode, count and received are written by the other
  // thread without a lock, and only its end makes them ready to read here.
  reader.join();
  EXPECT_EQ(receiveCode, 0);
  EXPECT_EQ(count, sent.size());
  EXPECT_TRUE(received == sent);
}

// The server sends 3 bytes and closes, while the client asks for 8. Both ways of reading must
// report the close itself; ReceiveWithTimeout also reports how much came before it.
TEST_F(SocketTest, PeerClosingEarly) {
  struct Case {
    const char* label;
    bool exact; // ReceiveExact instead of ReceiveWithTimeout
    int want;
    uint32_t wantCount;
  };

  const Case cases[] = {
      {"orderly close after 3 of 8 bytes", false, kStatusPeerClosed, 3},
      {"ReceiveExact sees the close, not a short read", true, kStatusPeerClosed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    ASSERT_EQ(server.SendAll("abc", 3, 5000), 0);
    // The non-zero first argument makes this an orderly close, so the three bytes arrive ahead of
    // the end of the connection. With 0, as in SendAllResults, the peer would see a reset.
    ASSERT_EQ(server.Close(5000, nullptr), 0);
    EXPECT_FALSE(server.HasHandle());
    char buffer[8] = {};
    // 99 cannot be the result of an 8-byte read, so a call that left the count alone would be
    // noticed.
    uint32_t count = 99;
    if (c.exact) {
      EXPECT_EQ(client.ReceiveExact(buffer, 8, nullptr), c.want);
    } else {
      EXPECT_EQ(client.ReceiveWithTimeout(buffer, 8, count, 5000), c.want);
      EXPECT_EQ(count, c.wantCount);
    }
  }
}

// Goes from a read that gets nothing, through one that gets part of its bytes, to calls that have
// nothing to read and so return 0 without touching the time limit.
TEST_F(SocketTest, ReceiveTimeouts) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  char buffer[8];
  uint32_t count = 0;
  EXPECT_EQ(client.ReceiveWithTimeout(buffer, 8, count, 50), kStatusReadTimeout);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(server.SendAll("xy", 2, 5000), 0);
  // Two of the eight bytes are there, so the call keeps waiting for the other six and ends by
  // time. The caller gets the time-out code together with the partial count and must not take the
  // code to mean that nothing arrived.
  EXPECT_EQ(client.ReceiveWithTimeout(buffer, 8, count, 100), kStatusReadTimeout);
  EXPECT_EQ(count, 2u) << "bytes received before the time-out are counted";
  {
    // ReceiveExact takes no time-out argument, so the test moves the clock instead: the first
    // reading is 1000, the next 61000, and the built-in limit has passed after one attempt. The
    // block keeps the override away from the calls after it, which use real time.
    JumpingTicks ticks;
    TickSourceOverride use(ticks);
    EXPECT_EQ(client.ReceiveExact(buffer, 4, nullptr), kStatusReadTimeout);
  }
  // Nothing is pending on the connection now, so a real read would have to wait or fail. A size of
  // 0 gives 0 instead, and so does a null buffer in the next call.
  EXPECT_EQ(client.ReceiveOnce(buffer, 0, count), 0);
  EXPECT_EQ(client.ReceiveWithTimeout(nullptr, 8, count, 100), 0);
  EXPECT_EQ(client.ReceiveWithTimeout(buffer, 0, count, 100), 0);
  // The count was 2 after the partial read, so the empty reads must have cleared it.
  EXPECT_EQ(count, 0u);
}

TEST_F(SocketTest, SendAllResults) {
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  // Null data with a length and real data with length 0 both count as success. Success here does
  // not mean that ten bytes went out, which is why the server then tries to read one.
  EXPECT_EQ(client.SendAll(nullptr, 10, 1000), 0);
  EXPECT_EQ(client.SendAll("x", 0, 1000), 0);
  char probe;
  uint32_t count = 0;
  EXPECT_EQ(server.ReceiveWithTimeout(&probe, 1, count, 50), kStatusReadTimeout)
      << "nothing may have been sent";

  // The peer reads nothing: the buffers fill and the send times out.
  std::vector<char> big(64 << 20, 'a');
  // 64 MiB is far more than the buffers of both ends hold. Part of it has been handed over when
  // the 300 ms run out, so the time-out does not mean that the peer will see none of the data.
  EXPECT_EQ(client.SendAll(big.data(), static_cast<uint32_t>(big.size()), 300), kStatusSendTimeout);

  // The peer resets: the send fails with the reset, and the process is not ended by SIGPIPE.
  ASSERT_EQ(server.Close(0, nullptr), 0);
  EXPECT_EQ(client.SendAll(big.data(), 1000, 1000), kWsaConnectionReset);
}

// A connected pair whose client has the smallest receive buffer and has read nothing, and whose
// server has filled its send buffer with unread 'r' bytes (repliesOut, sent as far as they went).
void ConnectPairWithUnreadReplies(Socket& client, Socket& server, std::vector<char>& repliesOut) {
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  const int smallest = 1;
  // The kernel raises a request for 1 byte to its own minimum. Setting the size by hand also stops
  // it from growing the buffer on its own, which would let more replies through and make the
  // "full" state depend on the machine.
  ASSERT_EQ(setsockopt(client.Handle(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
  const int sendBuffer = 8192;
  // Kept small for the same reason: with both buffers fixed, 1 MiB of replies is sure not to fit
  // and the send below must time out.
  ASSERT_EQ(setsockopt(server.Handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
  // The vector keeps the whole megabyte, not just the part that was accepted, so its size is an
  // upper bound for what the client can ever read.
  repliesOut.assign(1 << 20, 'r');
  ASSERT_EQ(server.SendAll(repliesOut.data(), static_cast<uint32_t>(repliesOut.size()), 300),
            kStatusSendTimeout)
      << "the buffers are full";
}

// Reads until the connection ends (each read waiting up to 10 s); how it ended.
int ReceiveUntilEnd(Socket& client, std::string& gotOut) {
  char buffer[4096];
  int code = 0;
  while (code == 0) {
    uint32_t count = 0;
    code = client.ReceiveWithTimeout(buffer, sizeof buffer, count, 10000);
    // The append comes before the loop looks at the code, because the call that reports the end
    // may still carry bytes. With 10000 bytes and then a close, two reads give 4096 each and the
    // third gives 1808 together with the close.
    gotOut.append(buffer, count);
  }
  return code;
}

// A last line behind replies the peer has not read: a send without a wait makes room for it at
// once instead of waiting for the peer, and the close without lingering returns while the system
// still holds the data. The peer that reads at last, at once or 3 s after the close (its receive
// window closed meanwhile, its system answering the window probes), gets every byte, the last
// line, then the end of the connection (no reset).
TEST_F(SocketTest, LastLineWithoutWaitReachesAPeerThatReadsLate) {
  for (const int lateMs : {0, 3000}) {
    SCOPED_TRACE("read " + std::to_string(lateMs) + " ms after the close");
    Socket client;
    Socket server;
    std::vector<char> replies;
    ASSERT_NO_FATAL_FAILURE(ConnectPairWithUnreadReplies(client, server, replies));
    const std::string last = "221 closing\r\n";
    // The send buffer is full, so a send that only tried the handle would have to report a
    // time-out. A time limit of 0 must still return 0 with the whole line accepted.
    EXPECT_EQ(server.SendAll(last.data(), static_cast<uint32_t>(last.size()), 0), 0);
    EXPECT_EQ(server.CloseWithoutLinger(nullptr), 0);
    EXPECT_FALSE(server.HasHandle());
    // For the late case this outlasts several rounds of the closed receive window. The server
    // object has already let go of its handle, so delivery rests on the kernel alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));

    std::string got;
    EXPECT_EQ(ReceiveUntilEnd(client, got), kStatusPeerClosed);
    // An ASSERT because the subtractions below are unsigned: with fewer bytes than the last line,
    // they would wrap to a huge position.
    ASSERT_GT(got.size(), last.size());
    EXPECT_EQ(got.substr(got.size() - last.size()), last);
    // Shows that nothing but 'r' stands before the last line. If 5000 reply bytes arrive, got has
    // 5013 bytes and the first other character, the '2' of "221", must be at 5000.
    EXPECT_EQ(got.find_first_not_of('r'), got.size() - last.size());
  }
}

// The time limit on unacknowledged data ends a connection whose peer takes nothing, although its
// system keeps answering the window probes: the sender's side reports the time-out, the peer a
// reset.
TEST_F(SocketTest, UnacknowledgedTimeLimitEndsAConnectionWhosePeerTakesNothing) {
  Socket client;
  Socket server;
  std::vector<char> replies;
  ASSERT_NO_FATAL_FAILURE(ConnectPairWithUnreadReplies(client, server, replies));
  // Set only after the buffers are full, so the 1000 ms apply to data that is already stuck and
  // not to the setup.
  ASSERT_EQ(LimitUnacknowledgedTime(server.Handle(), 1000), 0);
  int error = 0;
  // The kernel notices the limit on its own timers, so the error comes some time after the 1000
  // ms; polling for up to 20 seconds allows for that. The first non-zero error ends the polling
  // and stays in the variable for the check that follows.
  EXPECT_TRUE(
      Eventually([&] { return PendingSocketError(server.Handle(), error) == 0 && error != 0; },
                 std::chrono::seconds(20)));
  EXPECT_EQ(error, kWsaTimedOut);
  std::string got;
  EXPECT_EQ(ReceiveUntilEnd(client, got), kWsaConnectionReset);
  // The client did read what its own system had taken in, but the rest was dropped with the
  // connection.
  EXPECT_LT(got.size(), replies.size());
}

TEST_F(SocketTest, ConnectResults) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(FamilyName(ipv6));
    const int port = ClosedLoopbackPort(ipv6);
    Socket client;
    // The second argument picks the address family, 1 for IPv6 and 0 for IPv4, and has to match
    // the address used in the connect.
    ASSERT_EQ(client.Create(kTransportStream, ipv6 ? 1 : 0), 0);
    EXPECT_EQ(ConnectLoopback(client, ipv6, port, 5000), kWsaConnectionRefused);
    // The code must be left as the thread's last error too, since the wait of kind 5 below hands
    // back exactly that. A socket call in between could replace it.
    EXPECT_EQ(LastSocketError(), kWsaConnectionRefused);
    // Kind 5 is no wait: the thread's last socket error comes back at once.
    EXPECT_EQ(client.WaitSocket(5, 60000), kWsaConnectionRefused);
  }
  // Never created, so there is no handle to connect with; the call answers with the bad-file code
  // instead of making a socket itself.
  Socket none;
  EXPECT_EQ(none.ConnectWithTimeout(kLoopbackIpv4, 25, 1000, nullptr), kWsaBadFile);
}

TEST_F(SocketTest, DatagramConnectReturnsAtOnce) {
  Socket udp;
  ASSERT_EQ(udp.Create(kTransportDatagram, 0), 0);
  EXPECT_TRUE(udp.IsDatagram());
  // Connecting a datagram socket only fixes its peer address and exchanges no packets. Nothing has
  // to listen on port 53, and the 60-second limit never comes into play.
  EXPECT_EQ(udp.ConnectWithTimeout(kLoopbackIpv4, 53, 60000, nullptr), 0);
}

// The any-address listener runs in a network namespace of the test's own, so that it is reachable
// from nowhere else.
TEST_F(SocketTest, Ipv4ClientOfIpv6AnyAddressListenerArrivesMapped) {
  // The body runs in a lambda that is skipped, with false as the result, when the namespace cannot
  // be made. The test then reports that it could not run instead of passing unseen.
  const bool ran = RunInPrivateNetwork([] {
    Socket listener;
    ASSERT_EQ(listener.Create(kTransportStream, 1), 0);
    // All ones stands for "no particular address" here, which makes this the any-address listener.
    // Port 0 lets the system choose, so the port has to be read back before the client can
    // connect.
    ASSERT_EQ(listener.BindIpv6(IpAddress::AllOnes(), 0), 0);
    ASSERT_EQ(listener.Listen(), 0);
    IpAddress local;
    int port = 0;
    ASSERT_EQ(LocalSocketAddress(listener.Handle(), local, port), 0);
    Socket client;
    ASSERT_EQ(client.Create(kTransportStream, 0), 0);
    ASSERT_EQ(client.ConnectWithTimeout(kLoopbackIpv4, port, 5000, nullptr), 0);
    Socket server;
    IpAddress peer;
    ASSERT_NO_FATAL_FAILURE(AcceptInto(listener, server, peer));
    EXPECT_EQ(peer.family, kIpFamilyIpv6);
    // One IPv6 listener serves both families, so callers that look at the peer's family see IPv6
    // even for an IPv4 client and have to test for the mapped form.
    EXPECT_TRUE(Ipv6IsV4Mapped(peer.ipv6));
    EXPECT_EQ(peer.ToText().CStr(), std::string("0:0:0:0:0:ffff:7f00:1"));
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace of the test's own (needs CAP_SYS_ADMIN)";
  }
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// span.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST_F(SocketTest, UnansweredConnectEndsAtItsTimeOut) {
  const bool ran = RunInPrivateNetwork([] {
    for (bool ipv6 : {false, true}) {
      SCOPED_TRACE(FamilyName(ipv6));
      Socket client;
      ASSERT_EQ(client.Create(kTransportStream, ipv6 ? 1 : 0), 0);
      const auto start = std::chrono::steady_clock::now();
      // The address type selects the overload, a 32-bit number for IPv4 or 16 bytes for IPv6, so
      // both are measured against the same limit.
      const int code = ipv6 ? client.ConnectWithTimeout(UnansweredIpv6(), 25, 300, nullptr)
                            : client.ConnectWithTimeout(kUnansweredIpv4, 25, 300, nullptr);
      // Running out of time while connecting has its own meaning here: the code is the general
      // connect failure, not a read or send time-out.
      EXPECT_EQ(code, kStatusConnectFailed);
      const int64_t took = MillisecondsSince(start);
      // The 10 ms below the limit allow for rounding in the wait; the upper bound is loose so that
      // a busy machine does not fail the test.
      EXPECT_GE(took, 290);
      EXPECT_LT(took, 5000);
    }
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace of the test's own (needs CAP_SYS_ADMIN)";
  }
}

TEST_F(SocketTest, UnansweredConnectEndsWithinOneSliceOfAStop) {
  const bool ran = RunInPrivateNetwork([] {
    Socket client;
    ASSERT_EQ(client.Create(kTransportStream, 0), 0);
    // The connect blocks this thread, so the flag is turned off from elsewhere, 200 ms in. The
    // connect's own limit is ten minutes, which leaves the stop as the only thing that can end it
    // in time.
    DelayedAction stopper(std::chrono::milliseconds(200), [] { SetRunning(false); });
    EXPECT_EQ(client.ConnectWithTimeout(kUnansweredIpv4, 25, 600000, nullptr), kStatusStopping);
    // Taken before the join, so that the time spent waiting for the helper is not counted as part
    // of the connect.
    const auto ended = std::chrono::steady_clock::now();
    stopper.Join();
    // A connect that failed for another reason before the stop would end earlier than this.
    EXPECT_GE(stopper.SinceStart(ended).count(), 200);
    // A waiting call looks at the running flag only between slices, so a stop may go unnoticed for
    // one slice; the 1800 ms on top are slack for a loaded machine.
    EXPECT_LE(stopper.SinceAction(ended).count(), int64_t{kWaitSliceMilliseconds} + 1800)
        << "one slice after the stop";
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no network namespace of the test's own (needs CAP_SYS_ADMIN)";
  }
}

// Descriptors from 1024 up do not fit the fixed-size set of select(), so the waits must work
// without that limit.
TEST_F(SocketTest, WaitsOnADescriptorAbove1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Descriptor 1100 has to be allowed, with some room above it; a lower limit says nothing about
  // the socket code, so the test is reported as not runnable.
  if (limit.rlim_cur < 1200) {
    BRASK_CANNOT_RUN(kMachineLacks) << "the descriptor limit is below 1200";
  }
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  // Gives the lowest free descriptor from 1100 up. It is a second descriptor for the same
  // connection, so bytes sent by the server show up on it.
  const int high = fcntl(client.Handle(), F_DUPFD_CLOEXEC, 1100);
  ASSERT_GE(high, 1100);
  Socket highClient;
  highClient.AdoptHandle(high, 0);
  // WaitSocket reports a plain time-out, while WaitReadable and WaitWritable name the direction
  // that timed out. Callers have to test for the code that belongs to the call they use.
  EXPECT_EQ(highClient.WaitSocket(kWaitReadable, 30), kStatusTimeout);
  ASSERT_EQ(server.SendAll("z", 1, 1000), 0);
  EXPECT_EQ(highClient.WaitSocket(kWaitReadable, 5000), 0);
  // Waiting does not consume the byte, so the socket is still readable after the wait above.
  EXPECT_EQ(highClient.WaitReadable(5000), 0);
  EXPECT_EQ(highClient.WaitWritable(5000), 0);
}

TEST_F(SocketTest, WaitsWithoutTimeAnswerAtOnce) {
  Socket none; // no handle: an answer from the system would be an error, not 9 or 10
  EXPECT_EQ(none.WaitReadable(0), kStatusReadTimeout);
  EXPECT_EQ(none.WaitWritable(0), kStatusSendTimeout);
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  EXPECT_EQ(client.WaitSocket(kWaitReadable, 0), kStatusTimeout);
  // With no time WaitSocket still looks at the handle once: a writable socket gives 0, and the
  // unreadable one above gives the time-out.
  EXPECT_EQ(client.WaitSocket(kWaitWritable, 0), 0);
  EXPECT_EQ(client.WaitReadable(20), kStatusReadTimeout);
  SetRunning(false);
  // The socket is writable, yet the answer is the stop: the running flag counts before the state
  // of the handle.
  EXPECT_EQ(client.WaitSocket(kWaitWritable, 1000), kStatusStopping);
  uint32_t count = 0;
  char buffer[4];
  EXPECT_EQ(client.ReceiveWithTimeout(buffer, 4, count, 1000), kStatusStopping);
}

TEST_F(SocketTest, Datagrams) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(FamilyName(ipv6));
    Socket receiver;
    ASSERT_EQ(receiver.Create(kTransportDatagram, ipv6 ? 1 : 0), 0);
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(BindLoopback(receiver, port));
    Socket sender;
    ASSERT_EQ(sender.Create(kTransportDatagram, ipv6 ? 1 : 0), 0);
    int senderPort = 0;
    // The sender is bound only so that its port is known beforehand and can be compared with the
    // one the receiver reports.
    ASSERT_NO_FATAL_FAILURE(BindLoopback(sender, senderPort));
    uint32_t sent = 0;
    // Captures by reference, so every call overwrites sent, and port is the receiver's port filled
    // in above.
    const auto sendTo = [&](const char* data, uint32_t n) {
      return ipv6 ? sender.SendToIpv6(data, n, sent, LoopbackIpv6(), port)
                  : sender.SendToIpv4(data, n, sent, kLoopbackIpv4, port);
    };
    char buffer[16] = {};
    uint32_t count = 0;
    int fromPort = 0;
    // Each branch presets the sender's address to a value that is not loopback, so the check
    // passes only if the receive filled it in. The check is skipped for a failing code, where no
    // address is promised.
    const auto receiveFrom = [&](uint32_t size) {
      if (ipv6) {
        Ipv6Bytes from = IpAddress::AllOnes();
        const int code = receiver.ReceiveFromIpv6(buffer, size, count, from, fromPort);
        EXPECT_TRUE(code != 0 || from == LoopbackIpv6());
        return code;
      }
      uint32_t from = kIpv4Unset;
      const int code = receiver.ReceiveFromIpv4(buffer, size, count, from, fromPort);
      EXPECT_TRUE(code != 0 || from == kLoopbackIpv4);
      return code;
    };

    ASSERT_EQ(sendTo("query", 5), 0);
    EXPECT_EQ(sent, 5u);
    ASSERT_EQ(receiver.WaitReadable(5000), 0);
    EXPECT_EQ(receiveFrom(16), 0);
    EXPECT_EQ(std::string(buffer, count), "query");
    EXPECT_EQ(fromPort, senderPort);

    // A datagram longer than the buffer is an error, not a silently cut answer.
    ASSERT_EQ(sendTo("0123456789abcdef", 16), 0);
    ASSERT_EQ(receiver.WaitReadable(5000), 0);
    EXPECT_EQ(receiveFrom(8), kWsaMessageSize);
    EXPECT_EQ(count, 0u);
    // The datagram has to be sent again: a receive that is too small still takes it off the queue,
    // and the bytes that did not fit are gone.
    ASSERT_EQ(sendTo("0123456789abcdef", 16), 0);
    ASSERT_EQ(receiver.WaitReadable(5000), 0);
    EXPECT_EQ(receiver.ReceiveOnce(buffer, 8, count), kWsaMessageSize);

    // An empty datagram is legal and makes the socket readable, but a receive of zero bytes is
    // reported as the peer having closed. On a datagram socket that code therefore does not mean
    // that the peer is gone.
    ASSERT_EQ(sendTo("", 0), 0);
    ASSERT_EQ(receiver.WaitReadable(5000), 0);
    EXPECT_EQ(receiveFrom(16), kStatusPeerClosed);

    // A datagram receive ends with the first datagram, however short.
    ASSERT_EQ(sendTo("ab", 2), 0);
    EXPECT_EQ(receiver.ReceiveWithTimeout(buffer, 16, count, 5000), 0);
    EXPECT_EQ(count, 2u);
    // The second receive finds nothing left, which shows that the first took the whole datagram.
    // Its count goes back to 0 instead of keeping the 2.
    EXPECT_EQ(receiver.ReceiveWithTimeout(buffer, 16, count, 30), kStatusReadTimeout);
    EXPECT_EQ(count, 0u);
    // A fixed-size read that ends without an error but short: the one case of 118.
    ASSERT_EQ(sendTo("abc", 3), 0);
    EXPECT_EQ(receiver.ReceiveExact(buffer, 8, nullptr), kStatusShortRead);
  }
}

TEST_F(SocketTest, SendDatagramWithoutHandleUsesASocketOfItsOwn) {
  Socket receiver;
  ASSERT_EQ(receiver.Create(kTransportDatagram, 0), 0);
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(BindLoopback(receiver, port));

  struct Case {
    const char* label;
    uint32_t timeout;
    int want;
  };

  const Case cases[] = {
      {"sent", 5000, 0},
      {"time-out 0", 0, kStatusSendTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Never created, so the call has to open a datagram socket itself, and has to close it on the
    // time-out path as well.
    Socket once;
    EXPECT_EQ(once.SendDatagram("ping", 4, kLoopbackIpv4, port, c.timeout), c.want);
    EXPECT_FALSE(once.HasHandle()) << "the socket made for the send is closed again";
    EXPECT_TRUE(once.IsDatagram());
  }
  char buffer[8];
  uint32_t count = 0;
  EXPECT_EQ(receiver.ReceiveWithTimeout(buffer, 8, count, 5000), 0);
  EXPECT_EQ(std::string(buffer, count), "ping");
  // Two sends were tried and one message was read; a second one would turn up here.
  EXPECT_EQ(receiver.ReceiveWithTimeout(buffer, 8, count, 30), kStatusReadTimeout)
      << "the send with time-out 0 sent nothing";
}

TEST_F(SocketTest, CloseAndReset) {
  Socket none;
  // Closing without a handle succeeds at once, and the 60-second linger is not waited for.
  // Clean-up code may therefore close without asking first.
  EXPECT_EQ(none.Close(60000, nullptr), 0);
  EXPECT_EQ(none.CloseRaw(), 0);
  Socket udp;
  ASSERT_EQ(udp.Create(kTransportDatagram, 0), 0);
  EXPECT_EQ(udp.Close(0, nullptr), 0);
  EXPECT_FALSE(udp.HasHandle());

  Socket configured;
  // These settings are made before there is a handle, and they have to survive both Create and
  // Close, so that one object can be used for several connections.
  configured.SetConnectionNumber(42);
  configured.SetSocksProxy("proxy", "user", "secret");
  configured.SetCertCheckOptions(0x1);
  configured.CountTlsAttempt();
  ASSERT_EQ(configured.Create(kTransportStream, 0), 0);
  EXPECT_EQ(configured.Close(0, nullptr), 0);
  EXPECT_EQ(configured.SocksHost().CStr(), std::string("proxy")) << "Close keeps the settings";
  EXPECT_EQ(configured.TlsAttempts(), 1u);
  // Only Reset and Init together are checked here: after both, the settings are back at their
  // defaults and the counters at 0.
  configured.Reset();
  configured.Init();
  EXPECT_EQ(configured.SocksHost().Length(), 0);
  EXPECT_EQ(configured.SocksPort(), kDefaultSocksPort);
  EXPECT_EQ(configured.CertCheckOptions(), kDefaultCertCheckOptions);
  EXPECT_EQ(configured.TlsAttempts(), 0u);
  EXPECT_EQ(configured.ConnectionNumber(), 0u);
}

TEST_F(SocketTest, CreateKinds) {
  struct Case {
    const char* label;
    int kind;
    int ipv6;
    bool datagramBefore;
    bool wantDatagram;
  };

  const Case cases[] = {
      {"TCP", kTransportStream, 0, true, false},
      {"UDP", kTransportDatagram, 1, false, true},
      {"raw ICMPv6", kTransportRaw, 1, false, true},
      {"raw ICMP", kTransportRaw, 0, false, true},
      {"another kind opens TCP and keeps the datagram flag", 7, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket socket;
    // A first Create sets the datagram flag, so the second one has to change or keep it. For "TCP"
    // the flag must go from true to false; kind 7 leaves it as it was.
    if (c.datagramBefore) {
      ASSERT_EQ(socket.Create(kTransportDatagram, 0), 0);
    }
    const int code = socket.Create(c.kind, c.ipv6);
    // Only the raw kinds may be refused for lack of rights; the same code for TCP or UDP fails at
    // the check below.
    if (c.kind == kTransportRaw && code == kWsaAccess) {
      continue; // raw sockets need CAP_NET_RAW
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(socket.IsDatagram(), c.wantDatagram);
    EXPECT_EQ(socket.IsIpv6(), c.ipv6 != 0);
    if (c.kind == 7) {
      // Opened as TCP: listening works only on a stream socket.
      EXPECT_EQ(socket.Listen(), 0);
    }
  }
}

TEST_F(SocketTest, LogLines) {
  struct Case {
    const char* label;
    uint64_t options;
    std::vector<std::string> want;
  };

  // Connection number 42 is padded to four digits, giving "0042: ". Sent and received lines,
  // marked "> " and "< ", appear only with the verbose option, while a plain note is written in
  // each case.
  const Case cases[] = {
      {"quiet", 0, {"0042: note"}},
      {"verbose", kOptionVerbose, {"0042: note", "0042: > MAIL FROM:<a@b>", "0042: < 250 OK"}},
      {"verbose without number",
       kOptionVerbose | kOptionNoNumberPrefix,
       {"note", "> MAIL FROM:<a@b>", "< 250 OK"}},
      {"without number", kOptionNoNumberPrefix, {"note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CaptureSink sink;
    // The sink is a local variable, so it must be unhooked before it goes out of scope, or later
    // log lines would go to a dead object.
    SetLogSink(&sink);
    Socket socket;
    socket.SetConnectionNumber(42);
    socket.WriteLog("note", &c.options);
    socket.LogSent("MAIL FROM:<a@b>", &c.options);
    socket.LogReceived("250 OK", &c.options);
    SetLogSink(nullptr);
    EXPECT_EQ(sink.Lines(), c.want);
  }
  CaptureSink sink;
  SetLogSink(&sink);
  Socket socket;
  // Null options mean neither verbose nor "no number": the sent line is dropped and the note keeps
  // its prefix, 0000 because no connection number was set.
  socket.LogSent("x", nullptr);
  socket.WriteLog("y", nullptr);
  SetLogSink(nullptr);
  EXPECT_EQ(sink.Lines(), std::vector<std::string>{"0000: y"}) << "no options read as 0";
}

TEST(IsTransportError, Codes) {
  struct Case {
    int code;
    bool want;
  };

  // The values sit at the edges: 18 still counts and 19 does not, 9999 does not and 10000 does.
  // Success, the checked codes between the two ranges and a negative code are not transport
  // errors.
  const Case cases[] = {{0, false},    {1, true},     {11, true},    {18, true},
                        {19, false},   {66, false},   {118, false},  {9999, false},
                        {10000, true}, {10054, true}, {11004, true}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsTransportError(c.code), c.want);
  }
}

} // namespace
} // namespace brask
