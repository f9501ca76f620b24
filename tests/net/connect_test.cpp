// ConnectViaProxy without a proxy: which addresses are tried, local binds, the connect resolver;
// and the one-shot exchanges QueryOnce and SendOnce, all on loopback.
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/host_resolve.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/net/loopback_pair.h"
#include "tests/net/net_test_util.h"
#include "tests/net/scripted_peer.h"

namespace brask {
namespace {

constexpr uint32_t kConnectMs = 5000;

// An empty address array leaves only the name "target", which is how the resolver test forces a
// lookup.
NetEndpoint EndpointAt(const IpAddressArray& addresses, int port, int kind = kTransportStream) {
  HostAddresses host = HostAddresses::FromName("target");
  host.addresses.Assign(addresses);
  return NetEndpoint(host, port, kind, 0);
}

// A listener on 127.0.0.1 (port chosen by the system) that records whether anyone connected.
struct Listener {
  Socket socket;
  int port = 0;

  Listener() {
    // Checks in a constructor have to be EXPECT, since a failing ASSERT uses a return that a
    // constructor does not allow.
    EXPECT_EQ(socket.Create(kTransportStream, 0), 0);
    BindLoopback(socket, port);
    EXPECT_EQ(socket.Listen(), 0);
  }

  // The peer address of a connection that arrived within the wait; family 0 when none did.
  IpAddress AcceptedPeer(uint32_t waitMs) {
    // Stays at family 0 if the wait runs out or the accept fails, which callers read as no
    // connection.
    IpAddress peer;
    if (socket.WaitSocket(kWaitReadable, waitMs) == 0) {
      SocketHandle handle = kNoSocketHandle;
      int peerPort = 0;
      if (AcceptSocketHandle(socket.Handle(), handle, peer, peerPort) == 0) {
        Socket accepted;
        // Gives the raw handle an owner; otherwise nothing here would close it.
        accepted.AdoptHandle(handle, 0);
      }
    }
    return peer;
  }
};

TEST(ConnectViaProxy, AtMostOneAddressPerFamily) {
  Listener listener;

  struct Case {
    const char* label;
    std::vector<const char*> addresses;
    uint32_t flags;
    int want;
    bool wantAccepted;
  };

  const Case cases[] = {
      // 127.0.0.2 has no listener on the port: refused, and 127.0.0.1 is not tried.
      {"second IPv4 address not tried",
       {"127.0.0.2", "127.0.0.1"},
       kNetIpv6Sockets,
       kWsaConnectionRefused,
       false},
      {"IPv6 first without IPv6 sockets", {"::1", "127.0.0.1"}, 0, kStatusHostNotResolved, false},
      // The listener is an IPv4 socket: ::1 refuses on its port.
      {"IPv4 after a refused IPv6 address", {"::1", "127.0.0.1"}, kNetIpv6Sockets, 0, true},
      {"only an unset address",
       {"255.255.255.255"},
       kNetIpv6Sockets,
       kStatusHostNotResolved,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NetworkFlagsScope flags(c.flags);
    IpAddressArray addresses;
    for (const char* text : c.addresses) {
      IpAddress address;
      if (!IpAddress::Parse(address, TextSlice(text, static_cast<int32_t>(strlen(text))))) {
        // Any text that Parse rejects ends up here, so a mistyped address in the table would
        // silently turn into the unset value.
        address = IpAddress::FromIpv4(kIpv4Unset); // the unset value cannot be written
      }
      addresses.Append(address);
    }
    Socket socket;
    EXPECT_EQ(ConnectViaProxy(socket, EndpointAt(addresses, listener.port), kConnectMs, nullptr),
              c.want);
    EXPECT_EQ(socket.HasHandle(), c.want == 0);
    // A connection that is expected ends the wait as soon as it arrives, so the long limit costs
    // nothing; showing that none came takes the full 200 ms. Accepting it here also empties the
    // queue of the listener, which all rows share.
    EXPECT_EQ(listener.AcceptedPeer(c.wantAccepted ? kConnectMs : 200).family != kIpFamilyNone,
              c.wantAccepted);
  }
}

TEST(ConnectViaProxy, BindsOnlyToASingleLocalAddress) {
  Listener listener;

  struct Case {
    const char* label;
    std::vector<const char*> locals;
    const char* wantPeer;
  };

  // The count goes by family: one IPv4 and one IPv6 local address still make a single IPv4 choice,
  // so the peer sees 127.0.0.3. With two IPv4 addresses neither is bound and the system picks
  // 127.0.0.1.
  const Case cases[] = {
      {"one local IPv4 address", {"127.0.0.3", "::1"}, "127.0.0.3"},
      {"two local IPv4 addresses", {"127.0.0.3", "127.0.0.4"}, "127.0.0.1"},
      {"none", {}, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NetEndpoint endpoint = EndpointAt(Ips({"127.0.0.1"}), listener.port);
    endpoint.localAddresses.Assign(Ips(c.locals));
    Socket socket;
    ASSERT_EQ(ConnectViaProxy(socket, endpoint, kConnectMs, nullptr), 0);
    EXPECT_STREQ(listener.AcceptedPeer(kConnectMs).ToText().CStr(), c.wantPeer);
    // The socket remembers the name of the endpoint, not the address it connected to.
    EXPECT_STREQ(socket.Remote().NameText().CStr(), "target");
  }
}

// Stands in for name lookup: it adds one fixed address on success, or returns the given code and
// leaves the host without addresses. It counts its calls and keeps the last forward argument for
// the test to check.
class FixedResolver : public ConnectResolver {
public:
  FixedResolver(int code, const char* address) : code_(code), address_(address) {}

  int ResolveHost(HostAddresses& host, int forward, const uint64_t* /*options*/) override {
    ++calls;
    lastForward = forward;
    if (code_ == 0) {
      host.addresses.Append(Ip(address_));
    }
    return code_;
  }

  int calls = 0;
  int lastForward = -1;

private:
  int code_;
  // Only the pointer is kept, so the text must outlive the resolver; the test passes a literal.
  const char* address_;
};

TEST(ConnectViaProxy, HostNamesGoToTheConnectResolver) {
  Listener listener;

  struct Case {
    const char* label;
    int resolverCode;
    int want;
  };

  const Case cases[] = {
      {"resolved", 0, 0},
      {"resolver error ends the call", kStatusDnsNoResponse, kStatusDnsNoResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FixedResolver resolver(c.resolverCode, "127.0.0.1");
    SetConnectResolver(&resolver);
    Socket socket;
    const int code =
        ConnectViaProxy(socket, EndpointAt(IpAddressArray(), listener.port), kConnectMs, nullptr);
    // Cleared before any check and before the resolver goes out of scope at the end of this pass,
    // or a later connect would call through a dangling pointer.
    SetConnectResolver(nullptr);
    EXPECT_EQ(code, c.want);
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_EQ(resolver.lastForward, 1);
    EXPECT_EQ(socket.HasHandle(), c.want == 0);
  }
}

TEST(OneShotExchanges, QueryOnceAndSendOnce) {
  // TCP: the reply is shorter than the buffer and the peer closes: 11 with the bytes received.
  {
    ScriptedPeer peer(std::vector<PeerStep>{{"query", "answer"}, {"", "\xff-close"}});
    Socket socket;
    char reply[64] = {};
    uint32_t count = 0;
    // Six bytes do not fill the 64-byte buffer, so the close is what ends the read. The code is
    // therefore not zero although the answer is complete, and count tells how much of the buffer
    // is valid.
    EXPECT_EQ(socket.QueryOnce(EndpointAt(Ips({"127.0.0.1"}), peer.Port()), kConnectMs, "query", 5,
                               reply, sizeof reply, count, nullptr),
              kStatusPeerClosed);
    EXPECT_EQ(std::string(reply, count), "answer");
    EXPECT_FALSE(socket.HasHandle());
    EXPECT_EQ(peer.Received(), "query");
  }
  // UDP: one datagram answers.
  {
    Socket server;
    ASSERT_EQ(server.Create(kTransportDatagram, 0), 0);
    int port = 0;
    // The server is bound before the query starts, so the datagram waits in its queue even if the
    // thread gets going late.
    BindLoopback(server, port);
    std::thread echo([&] {
      char buffer[64];
      uint32_t count = 0;
      uint32_t from = 0;
      int fromPort = 0;
      // The bounded wait lets the thread finish, and the join below return, even if no datagram
      // comes.
      if (server.WaitReadable(kConnectMs) == 0 &&
          server.ReceiveFromIpv4(buffer, sizeof buffer, count, from, fromPort) == 0) {
        uint32_t sent = 0;
        static_cast<void>(server.SendToIpv4("pong", 4, sent, from, fromPort));
      }
    });
    Socket socket;
    char reply[64] = {};
    uint32_t count = 0;
    EXPECT_EQ(socket.QueryOnce(EndpointAt(Ips({"127.0.0.1"}), port, kTransportDatagram), kConnectMs,
                               "ping", 4, reply, sizeof reply, count, nullptr),
              0);
    // Joined before the block ends because the thread uses server by reference. No ASSERT may
    // stand between its start and this line: an early return would destroy a running thread and
    // terminate the program.
    echo.join();
    EXPECT_EQ(std::string(reply, count), "pong");
  }
  // SendOnce: the data arrives, the socket is closed; a refused connect is its error.
  {
    ScriptedPeer peer(std::vector<PeerStep>{{"notice", ""}});
    Socket socket;
    EXPECT_EQ(socket.SendOnce(EndpointAt(Ips({"127.0.0.1"}), peer.Port()), kConnectMs, "notice", 6,
                              nullptr),
              0);
    EXPECT_FALSE(socket.HasHandle());
    EXPECT_EQ(peer.Received(), "notice");
    // Uses the same socket again, which works because the first SendOnce left it without a handle.
    EXPECT_EQ(socket.SendOnce(EndpointAt(Ips({"127.0.0.1"}), ClosedLoopbackPort(false)), kConnectMs,
                              "x", 1, nullptr),
              kWsaConnectionRefused);
  }
}

} // namespace
} // namespace brask
