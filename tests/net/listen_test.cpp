// Listening: listen addresses, bind with retries on the tick source, accepts and datagram
// receives with the run flag, and the local host data of a listener.
#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/listen.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/net_test_util.h"
#include "tests/net/private_hosts.h"

namespace brask {
namespace {

// These tests open listeners on loopback addresses, mostly with port 0 so that the kernel picks a
// free one, which LocalSocketAddress then reads back for the client. Waits are tested in two ways:
// the bind retries run on a substituted tick source that passes time at once, while accepts and
// datagram receives wait in real time until a delayed action clears the run flag. That flag is
// shared by the process, so it is set before and after each test. The host name test needs private
// namespaces and is reported as unable to run without them.
class ListenTest : public ::testing::Test {
protected:
  void SetUp() override { SetRunning(true); }

  void TearDown() override { SetRunning(true); }
};

TEST_F(ListenTest, ParseListenAddress) {
  struct Case {
    const char* label;
    const char* text;
    const char* want;
    int32_t wantFamily;
  };

  const Case cases[] = {
      {"empty", "", "0.0.0.0", kIpFamilyIpv4},
      {"two blanks", "  ", "0.0.0.0", kIpFamilyIpv4},
      {"IPv4 any-address", "0.0.0.0", "0.0.0.0", kIpFamilyIpv4},
      {"IPv6 any-address", "0:0:0:0:0:0:0:0", "0:0:0:0:0:0:0:0", kIpFamilyIpv6},
      {"IPv4 address", "192.0.2.25", "192.0.2.25", kIpFamilyIpv4},
      {"IPv6 address", "2001:db8::25", "2001:db8:0:0:0:0:0:25", kIpFamilyIpv6},
      {"no address", "mail.example.test", "0.0.0.0", kIpFamilyIpv4},
      {"address with a port", "192.0.2.25:25", "0.0.0.0", kIpFamilyIpv4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IpAddress address = Ip("10.9.9.9");
    ParseListenAddress(SharedString(c.text), address);
    EXPECT_EQ(address.family, c.wantFamily);
    EXPECT_STREQ(address.ToText().CStr(), c.want);
  }
}

TEST_F(ListenTest, AddressOfNoFamilyOpensNothing) {
  Socket socket;
  // A default-made address has no usable family; the call has to fail without leaving an open
  // handle behind.
  EXPECT_EQ(BindAndListen(socket, IpAddress(), 0, false), kStatusNoIpv6);
  EXPECT_FALSE(socket.HasHandle());
}

// A tick source whose pauses pass at once and are recorded together with whether the listening
// socket held a handle then (it does during the first pause after a failed attempt and not
// during the second, after the close). It clears the run flag at a chosen pause.
class RecordingTicks final : public TickSource {
public:
  RecordingTicks(const Socket& socket, uint32_t stopAtPause)
      : socket_(socket), stopAtPause_(stopAtPause) {}

  uint32_t Now() const override { return now_; }

  void Pause(uint32_t milliseconds) const override {
    // The clock moves by the amount asked for, so code that compares Now() with a deadline sees
    // its wait end without any real delay.
    now_ += milliseconds;
    const bool handle = socket_.HasHandle();
    // Neighbouring pauses with the same handle state are added up, so the expected runs do not
    // depend on how a wait is sliced. For example, ten pauses that total 1000 ms with the handle
    // open become the single run {true, 1000}.
    if (runs_.empty() || runs_.back().first != handle) {
      runs_.emplace_back(handle, 0);
    }
    runs_.back().second += milliseconds;
    // The count is raised before the comparison, so the first pause is number 1 and a stopAtPause_
    // of 0 stands for no stop.
    if (++pauses_ == stopAtPause_) {
      SetRunning(false);
    }
  }

  // The pauses as runs of (socket held a handle, milliseconds).
  std::vector<std::pair<bool, uint32_t>> Runs() const { return runs_; }

private:
  const Socket& socket_;
  uint32_t stopAtPause_;
  mutable uint32_t now_ = 0;
  mutable uint32_t pauses_ = 0;
  mutable std::vector<std::pair<bool, uint32_t>> runs_;
};

TEST_F(ListenTest, BusyPortTakesThreeAttemptsWithWaitsOfFiveAndTenSeconds) {
  // This socket keeps the port in use for the whole test, so every bind attempt in the cases meets
  // a busy port.
  Socket holder;
  ASSERT_EQ(holder.Create(kTransportStream, 0), 0);
  int port = 0;
  BindLoopback(holder, port);
  ASSERT_EQ(holder.Listen(), 0);

  struct Case {
    const char* label;
    uint32_t stopAtPause;
    int want;
    std::vector<std::pair<bool, uint32_t>> wantRuns;
  };

  // Three attempts have two gaps between them, each 5000 ms with the failed socket still open and
  // 10000 ms after its close. That makes 30 seconds of recorded time, and no wait follows the last
  // failure. In the second case the tenth pause clears the run flag 1000 ms into the first wait,
  // so the socket is not yet closed.
  const Case cases[] = {
      {"stays busy",
       0,
       kWsaAddressInUse,
       {{true, 5000}, {false, 10000}, {true, 5000}, {false, 10000}}},
      {"stop in the first wait", 10, kStatusStopping, {{true, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stop case clears the flag, so each case sets it again for itself.
    SetRunning(true);
    Socket socket;
    // The tick source keeps a reference to the socket, so it is declared after it; the override
    // comes last and is therefore destroyed before both.
    RecordingTicks ticks(socket, c.stopAtPause);
    TickSourceOverride use(ticks);
    EXPECT_EQ(ListenWithRetry(socket, Ip("127.0.0.1"), port, false), c.want);
    EXPECT_EQ(ticks.Runs(), c.wantRuns);
  }
}

TEST_F(ListenTest, AcceptsAndLocalHostData) {
  // The hosts line has the name in mixed case while the listener is expected to report it in lower
  // case.
  const bool ran = RunWithPrivateHosts("127.0.0.9 Gate.Example.Test gatehost\n", "gatehost", [] {
    // The IPv6 any-address: the local entry holds the machine's names; an IPv4 client arrives
    // IPv4-mapped.
    Socket listener;
    ASSERT_EQ(ListenWithRetry(listener, Ip("::"), 0, false), 0);
    ASSERT_EQ(listener.Local().Entries().Count(), 1u);
    EXPECT_STREQ(listener.Local().NameText().CStr(), "gate.example.test");
    IpAddress bound;
    int port = 0;
    ASSERT_EQ(LocalSocketAddress(listener.Handle(), bound, port), 0);

    SocketHandle handle = kNoSocketHandle;
    HostEntry peer;
    // No client has connected yet, so this shows that an accept on the listener returns at once
    // instead of blocking.
    EXPECT_EQ(listener.AcceptIpv6(handle, peer, false), kWsaWouldBlock);
    Socket client;
    ASSERT_EQ(client.Create(kTransportStream, 0), 0);
    ASSERT_EQ(client.ConnectWithTimeout(kLoopbackIpv4, port, 5000, nullptr), 0);
    ASSERT_EQ(AcceptOnListener(listener, handle, peer), 0);
    Socket session;
    session.AdoptHandle(handle, 1);
    // The last two groups are the IPv4 address in hexadecimal: 7f00 is 127.0 and 1 is 0.1, which
    // gives 127.0.0.1. The peer is named by that text.
    EXPECT_STREQ(peer.NameText().CStr(), "0:0:0:0:0:ffff:7f00:1");
    EXPECT_EQ(IpsText(peer.Primary().addresses), "0:0:0:0:0:ffff:7f00:1");

    // A specific address: one entry named by its reverse lookup.
    Socket specific;
    ASSERT_EQ(BindAndListen(specific, Ip("127.0.0.1"), 0, false), 0);
    EXPECT_STREQ(specific.Local().NameText().CStr(), "localhost");
    specific.SetLocalHostName("mx.example.test");
    EXPECT_STREQ(specific.Local().NameText().CStr(), "mx.example.test");
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no private namespaces (needs CAP_SYS_ADMIN)";
  }
}

TEST_F(ListenTest, SetLocalHostFromTheGatewayHosts) {
  HostEntry gateway;
  HostAddresses first = HostAddresses::FromName("one.example.test");
  first.addresses.Assign(Ips({"192.0.2.1"}));
  HostAddresses second = HostAddresses::FromName("two.example.test");
  second.addresses.Assign(Ips({"192.0.2.2", "2001:db8::2"}));
  gateway.Add(first);
  gateway.Add(second);

  struct Case {
    const char* label;
    const char* address;
    const char* wantName;
    uint32_t wantEntries;
  };

  // The second case matches the second address of the second host, so a search that stops at first
  // addresses would fail. An unknown address still returns 0 and keeps the entry set before the
  // call.
  const Case cases[] = {
      {"any-address copies all", "0.0.0.0", "one.example.test", 2},
      {"address of the second host", "2001:db8::2", "two.example.test", 1},
      {"unknown address leaves the entry", "192.0.2.99", "before", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket socket;
    socket.Local().SetSingle(HostAddresses::FromName("before"));
    EXPECT_EQ(socket.SetLocalHostFrom(gateway, Ip(c.address)), 0);
    EXPECT_STREQ(socket.Local().NameText().CStr(), c.wantName);
    EXPECT_EQ(socket.Local().Entries().Count(), c.wantEntries);
  }
}

TEST_F(ListenTest, AcceptWaitEndsWhenTheRunFlagIsCleared) {
  Socket listener;
  ASSERT_EQ(BindAndListen(listener, Ip("127.0.0.1"), 0, false), 0);
  SocketHandle handle = kNoSocketHandle;
  HostEntry peer;
  DelayedAction stopper(std::chrono::milliseconds(300), [] { SetRunning(false); });
  EXPECT_EQ(AcceptOnListener(listener, handle, peer), kStatusStopping);
  // Taken before Join so that the limit applies to the accept wait itself and not to the joining
  // of the helper thread.
  const auto ended = std::chrono::steady_clock::now();
  stopper.Join();
  EXPECT_LT(stopper.SinceAction(ended), std::chrono::milliseconds(2700));
}

TEST_F(ListenTest, ReceiveDatagram) {
  Socket listener;
  ASSERT_EQ(BindAndListen(listener, Ip("127.0.0.1"), 0, true), 0);
  IpAddress bound;
  int port = 0;
  ASSERT_EQ(LocalSocketAddress(listener.Handle(), bound, port), 0);
  Socket sender;
  ASSERT_EQ(sender.Create(kTransportDatagram, 0), 0);
  int senderPort = 0;
  // Binding the sender first gives it a known port to compare with the one the receiver reports.
  BindLoopback(sender, senderPort);

  struct Case {
    const char* label;
    std::string datagram;
    int want;
  };

  // A datagram without bytes is legal in UDP, but the receive reports it as kStatusPeerClosed with
  // a count of 0.
  const Case cases[] = {
      {"datagram", "hello", 0},
      {"empty datagram", "", kStatusPeerClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t sent = 0;
    ASSERT_EQ(sender.SendToIpv4(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()), sent,
                                kLoopbackIpv4, port),
              0);
    ByteBuffer buffer;
    buffer.Allocate(16);
    // Position 10 lies behind the five bytes of "hello", so a 0 found there afterwards comes from
    // the clearing and not from the datagram.
    buffer.Data()[10] = 'x'; // cleared before the receive
    // Starting at 99 shows that the count is written for the empty datagram as well.
    uint32_t count = 99;
    uint32_t from = 0;
    int fromPort = 0;
    EXPECT_EQ(listener.ReceiveDatagram(buffer, count, from, fromPort), c.want);
    EXPECT_EQ(std::string(buffer.Chars(), count), c.want == 0 ? c.datagram : "");
    EXPECT_EQ(buffer.Data()[10], 0);
    if (c.want == 0) {
      EXPECT_EQ(from, kLoopbackIpv4);
      EXPECT_EQ(fromPort, senderPort);
    }
  }
  // This part comes last because it leaves the run flag cleared; with no datagram waiting, the
  // flag is what ends the receive.
  DelayedAction stopper(std::chrono::milliseconds(300), [] { SetRunning(false); });
  ByteBuffer buffer;
  buffer.Allocate(16);
  uint32_t count = 0;
  uint32_t from = 0;
  int fromPort = 0;
  EXPECT_EQ(listener.ReceiveDatagram(buffer, count, from, fromPort), kStatusStopping);
  stopper.Join();
}

} // namespace
} // namespace brask
