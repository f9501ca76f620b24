// SOCKS4 and SOCKS5 handshakes through ConnectViaProxy: byte-exact frames against a scripted
// loopback peer, over-long credentials, then real connections through dante-server (SOCKS4 and
// SOCKS5) and microsocks (user name and password) on loopback ports.
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/socket.h"
#include "net/socks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/foundation/cannot_run.h"
#include "tests/net/child_process.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/net_test_util.h"
#include "tests/net/peer_program.h"
#include "tests/net/private_hosts.h"
#include "tests/net/scripted_peer.h"

namespace brask {
namespace {

using namespace std::string_literals;

// Limits the connection to the proxy and, in the tests with real proxies, each send and receive
// through the tunnel.
constexpr uint32_t kSocksConnectMs = 5000;
// Stands in a script where reply bytes would stand and has the peer end the connection, which is
// how the cut-short reply below turns into a closed peer.
const std::string kClose = "\xff-close";

// A socket set up for the proxy at 127.0.0.1:port.
void UseProxy(Socket& socket, int port, const std::string& user, const std::string& password) {
  // Sets the proxy and the login but not the protocol version; that comes from the options given
  // to ConnectViaProxy, so the same setup serves SOCKS4 and SOCKS5.
  socket.SetSocksProxy(SharedString("127.0.0.1"), SharedString(user.c_str()),
                       SharedString(password.c_str()));
  socket.SetSocksPort(static_cast<uint32_t>(port));
}

NetEndpoint Target(const char* name, int port) {
  // The text may be a host name or an address in IPv4 or IPv6 form. Which one it is decides the
  // address type in the SOCKS5 request.
  return NetEndpoint(HostAddresses::FromName(SharedString(name)), port, kTransportStream, 0);
}

TEST(SocksFrames, HandshakesAgainstAScriptedPeer) {
  struct Case {
    const char* label;
    uint64_t options;
    std::string user;
    std::string password;
    const char* target;
    // Pairs of what the client must send and what the peer then answers, in order. Together the
    // expected parts are the exact byte stream of the handshake.
    std::vector<PeerStep> steps;
    int want;
  };

  // The s suffix matters in all these frames: it keeps the zero bytes, where a plain literal
  // turned into a string would end at the first one.
  const std::string ok5 = "\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x19"s;
  // The byte before the name is its length, 0x0c for the 12 letters of "mail.example", and the
  // last two are the port, high byte first: 0x0019 is 25, the port given to Target below.
  const std::string nameRequest = "\x05\x01\x00\x03\x0c"s + "mail.example" + "\x00\x19"s;
  // An empty user name makes the client offer the method without login; a user name makes it offer
  // only the login. Refusal codes of SOCKS5 follow the general failure in sequence, starting at
  // reply 1, so reply 5 becomes kStatusSocks5GeneralFailure + 4, while reply 9 is past the known
  // ones and becomes the unknown status. SOCKS4 codes 91, 92 and 93 each have a status of their
  // own, and 99 (0x63) falls to the unknown one.
  const Case cases[] = {
      {"SOCKS5 without user, 12-byte name target",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\x00"s}, {nameRequest, ok5}},
       0},
      {"SOCKS5 with user: RFC 1929 sub-negotiation, IPv4 target, name in the reply",
       kOptionSocks5,
       "u1",
       "secret",
       "192.0.2.10",
       {{"\x05\x01\x02"s, "\x05\x02"s},
        {"\x01\x02u1\x06secret"s, "\x01\x00"s},
        {"\x05\x01\x00\x01\xc0\x00\x02\x0a\x00\x19"s, "\x05\x00\x00\x03\x05proxy\x00\x19"s}},
       0},
      {"SOCKS5 IPv6 target",
       kOptionSocks5,
       "",
       "",
       "2001:db8::1",
       {{"\x05\x01\x00"s, "\x05\x00"s},
        {"\x05\x01\x00\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x19"s,
         ok5}},
       0},
      {"SOCKS5 authentication refused",
       kOptionSocks5,
       "u1",
       "wrong",
       "mail.example",
       {{"\x05\x01\x02"s, "\x05\x02"s}, {"\x01\x02u1\x05wrong"s, "\x01\x01"s}},
       kStatusSocks5AuthFailed},
      {"SOCKS5 no acceptable method",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\xff"s}},
       kStatusSocks5BadMethod},
      {"SOCKS5 connection refused by the target",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\x00"s}, {nameRequest, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocks5GeneralFailure + 4},
      {"SOCKS5 unknown reply code",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\x00"s}, {nameRequest, "\x05\x09\x00\x01\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocks5Unknown},
      {"SOCKS5 IPv6 bound address is refused after its 18 bytes",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\x00"s}, {nameRequest, "\x05\x00\x00\x04"s + std::string(18, '\0')}},
       kStatusSocks5BadAddressType},
      {"SOCKS5 reply cut short",
       kOptionSocks5,
       "",
       "",
       "mail.example",
       {{"\x05\x01\x00"s, "\x05\x00"s}, {nameRequest, "\x05\x00\x00"s}, {"", kClose}},
       kStatusPeerClosed},
      {"SOCKS4 granted",
       kOptionSocks4,
       "ident",
       "",
       "127.0.0.7",
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07ident\x00"s, "\x00\x5a\x00\x00\x00\x00\x00\x00"s}},
       0},
      {"SOCKS4 rejected (91)",
       kOptionSocks4,
       "",
       "",
       "127.0.0.7",
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x5b\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocks4Failed},
      {"SOCKS4 identd unreachable (92)",
       kOptionSocks4,
       "",
       "",
       "127.0.0.7",
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x5c\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocksTargetConnect},
      {"SOCKS4 user ids differ (93)",
       kOptionSocks4,
       "",
       "",
       "127.0.0.7",
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x5d\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocks4Identd},
      {"SOCKS4 other code",
       kOptionSocks4,
       "",
       "",
       "127.0.0.7",
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x63\x00\x00\x00\x00\x00\x00"s}},
       kStatusSocks4Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new peer for each case, so that what it received belongs to this handshake alone.
    ScriptedPeer peer(c.steps);
    Socket socket;
    UseProxy(socket, peer.Port(), c.user, c.password);
    const uint64_t options = c.options;
    EXPECT_EQ(ConnectViaProxy(socket, Target(c.target, 25), kSocksConnectMs, &options), c.want);
    // The handle survives only a complete handshake. After any failure the socket has already been
    // closed, so the caller cannot go on using a half-open tunnel.
    EXPECT_EQ(socket.HasHandle(), c.want == 0);
    EXPECT_STREQ(socket.Remote().NameText().CStr(), "127.0.0.1"); // the proxy was connected to
    // The result is dropped on purpose: after a failed handshake there is no handle left to close.
    static_cast<void>(socket.CloseRaw());
    std::string sent;
    for (const PeerStep& step : c.steps) {
      sent += step.expect;
    }
    // Equality also catches bytes sent too many. After a refused login, for instance, the stream
    // must end with the login and hold no connect request.
    EXPECT_EQ(peer.Received(), sent);
  }
}

// The lengths are checked after the connection to the proxy is made but before the first frame, so
// not even the opening greeting goes out.
TEST(SocksFrames, OverLongFieldsAreRefusedBeforeAnythingIsSent) {
  // SOCKS5 gives each of these lengths in a single byte, so 255 is the most it can carry and 256
  // would wrap to 0. For SOCKS4 the limit is lower, as a user id of 255 bytes is refused already.
  const std::string long255(255, 'a');
  const std::string long256(256, 'b');
  // 252 letters and the four of ".com" make 256, one more than the length byte can hold.
  const std::string name256 = std::string(252, 'c') + ".com";

  struct Case {
    const char* label;
    uint64_t options;
    std::string user;
    std::string password;
    std::string target;
    int want;
  };

  const Case cases[] = {
      {"SOCKS4 user id of 255 bytes", kOptionSocks4, long255, "", "127.0.0.7",
       kStatusSocks4Connect},
      {"SOCKS5 user of 256 bytes", kOptionSocks5, long256, "pw", "mail.example",
       kStatusSocks5Connect},
      {"SOCKS5 password of 256 bytes", kOptionSocks5, "user", long256, "mail.example",
       kStatusSocks5Connect},
      {"SOCKS5 target name of 256 bytes", kOptionSocks5, "", "", name256, kStatusSocks5Connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The script waits for something the client never sends, so the peer stays silent and merely
    // records whatever arrives.
    ScriptedPeer peer(std::vector<PeerStep>{{"?", ""}});
    Socket socket;
    UseProxy(socket, peer.Port(), c.user, c.password);
    const uint64_t options = c.options;
    EXPECT_EQ(ConnectViaProxy(socket, Target(c.target.c_str(), 25), kSocksConnectMs, &options),
              c.want);
    EXPECT_FALSE(socket.HasHandle());
    // Without this, the empty record below would also be found if the client had never connected
    // at all.
    EXPECT_TRUE(peer.Accepted());
    EXPECT_EQ(peer.Received(), "");
  }
}

// Calls the two handshake functions directly, because ConnectViaProxy has no way to hand back the
// bound address and port. The test therefore creates and connects the socket itself first.
TEST(SocksFrames, BoundAddressOfTheAnswer) {
  struct Case {
    const char* label;
    bool socks4;
    std::vector<PeerStep> steps;
    const char* wantAddress;
    int wantPort;
  };

  const Case cases[] = {
      {"SOCKS4 zero address means the proxy",
       true,
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x5a\x04\x00\x00\x00\x00\x00"s}},
       "127.0.0.1",
       1024},
      {"SOCKS4 address given",
       true,
       {{"\x04\x01\x00\x19\x7f\x00\x00\x07\x00"s, "\x00\x5a\x00\x50\xc0\x00\x02\x01"s}},
       "192.0.2.1",
       80},
      {"SOCKS5 name",
       false,
       {{"\x05\x01\x00"s, "\x05\x00"s},
        {"\x05\x01\x00\x01\x7f\x00\x00\x07\x00\x19"s, "\x05\x00\x00\x03\x02gw\x01\x00"s}},
       "gw",
       256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedPeer peer(c.steps);
    Socket socket;
    UseProxy(socket, peer.Port(), "", "");
    ASSERT_EQ(socket.Create(kTransportStream, 0), 0);
    // Both handshake functions expect a socket that is already connected to the proxy; they only
    // exchange frames on it.
    ASSERT_EQ(socket.ConnectWithTimeout(kLoopbackIpv4, peer.Port(), kSocksConnectMs, nullptr), 0);
    SharedString bound;
    int boundPort = 0;
    const int code = c.socks4 ? Socks4Connect(socket, kSocksCommandConnect, "127.0.0.7", 25, bound,
                                              boundPort, nullptr)
                              : Socks5Connect(socket, kSocksCommandConnect, "127.0.0.7", 25, bound,
                                              boundPort, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(bound.CStr(), c.wantAddress);
    EXPECT_EQ(boundPort, c.wantPort);
    static_cast<void>(socket.CloseRaw());
  }
}

// The SOCKS4 request carries an IPv4 address, so a host name has to be resolved on this side
// first. SOCKS5 leaves that to the proxy, as the "mail.example" cases above show.
TEST(SocksFrames, UnresolvableSocks4TargetSendsNothing) {
  // Runs with a hosts file of its own that lists only localhost, so the answer does not depend on
  // the resolver of the machine.
  const bool ran = RunWithPrivateHosts("127.0.0.1 localhost\n", "gatehost", [] {
    ScriptedPeer peer(std::vector<PeerStep>{{"?", ""}});
    Socket socket;
    UseProxy(socket, peer.Port(), "", "");
    const uint64_t options = kOptionSocks4;
    EXPECT_EQ(
        ConnectViaProxy(socket, Target("nowhere.example.test", 25), kSocksConnectMs, &options),
        kStatusHostNotResolved);
    // The lookup failed before any frame was built, so the proxy never learns of the attempt.
    EXPECT_EQ(peer.Received(), "");
  });
  if (!ran) {
    BRASK_CANNOT_RUN(kNeedsRoot) << "no private namespaces (needs CAP_SYS_ADMIN)";
  }
}

// A target on 127.0.0.1 that answers "ping" with "pong" on one connection.
class EchoTarget {
public:
  // A script of a single step, so each object is good for one ping; every pass through a proxy
  // needs a new one.
  EchoTarget() : peer_(std::vector<PeerStep>{{"ping", "pong"}}) {}

  int Port() const { return peer_.Port(); }

  ScriptedPeer& Peer() { return peer_; }

private:
  ScriptedPeer peer_;
};

// Sends "ping" through the connected socket and expects "pong".
void ExpectPong(Socket& socket) {
  // An ASSERT here leaves only this helper. The callers carry on and still close their socket.
  ASSERT_EQ(socket.SendAll("ping", 4, kSocksConnectMs), 0);
  char reply[4] = {};
  uint32_t count = 0;
  EXPECT_EQ(socket.ReceiveWithTimeout(reply, sizeof reply, count, kSocksConnectMs), 0);
  // Built with the count because the four bytes have no terminating zero.
  EXPECT_EQ(std::string(reply, count), "pong");
}

// Runs a real proxy program from a temporary directory that holds its configuration and process-id
// file. A test calls one of the Start functions first and goes on only if it returns true;
// TearDown stops the program whichever way the test ended.
class RealProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the six X characters.
    char pattern[] = "/tmp/brask-socks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    // The proxy is stopped before the directory goes, since its files live there.
    proxy_.Stop();
    // With an error code argument remove_all does not throw, so a leftover file cannot fail a test
    // that passed.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // dante-server on 127.0.0.1:port, without authentication, to loopback targets only.
  bool StartDante(int port) {
    const std::string config = dir_ + "/danted.conf";
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before the proxy is started and reads it.
    std::ofstream(config) << "logoutput: stderr\n"
                          << "internal: 127.0.0.1 port = " << port << "\n"
                          << "external: 127.0.0.1\n"
                          << "clientmethod: none\nsocksmethod: none\n"
                          << "user.privileged: root\nuser.unprivileged: nobody\n"
                          << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                          << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    // Each step runs only if the one before it succeeded. Waiting until the port listens is needed
    // because the program starts on its own, and a connect right after the start could be refused.
    return std::filesystem::exists("/usr/sbin/danted") &&
           proxy_.Start({"/usr/sbin/danted", "-f", config, "-p", dir_ + "/danted.pid"}) &&
           proxy_.WaitListening(port);
  }

  // Needs no configuration file, as everything is passed on the command line. The login is
  // required of every client, which lets the test try a wrong password.
  bool StartMicrosocks(int port, const std::string& user, const std::string& password) {
    return std::filesystem::exists("/usr/bin/microsocks") &&
           proxy_.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u",
                         user, "-P", password}) &&
           proxy_.WaitListening(port);
  }

  std::string dir_;
  PeerProgram proxy_;
};

TEST_F(RealProxyTest, DanteSocks4AndSocks5) {
  const int port = FreeLoopbackPort();
  if (!StartDante(port)) {
    BRASK_CANNOT_RUN(kNeedsTool) << "dante-server is not installed or does not start";
  }
  // One running proxy serves both versions in turn; only the option and the user name change.
  for (const uint64_t options : {kOptionSocks4, kOptionSocks5}) {
    SCOPED_TRACE(options == kOptionSocks4 ? "SOCKS4" : "SOCKS5");
    EchoTarget target;
    Socket socket;
    // SOCKS4 sends the name as a plain user id. For SOCKS5 it has to stay empty: a user name would
    // make the client offer the login method, and this proxy is set up without one.
    UseProxy(socket, port, options == kOptionSocks4 ? "brask" : "", "");
    ASSERT_EQ(
        ConnectViaProxy(socket, Target("127.0.0.1", target.Port()), kSocksConnectMs, &options), 0);
    ExpectPong(socket);
    static_cast<void>(socket.CloseRaw());
  }
}

TEST_F(RealProxyTest, MicrosocksWithUserAndPassword) {
  const int port = FreeLoopbackPort();
  if (!StartMicrosocks(port, "relay", "s3cret")) {
    BRASK_CANNOT_RUN(kNeedsTool) << "microsocks is not installed or does not start";
  }
  const uint64_t options = kOptionSocks5;
  {
    // The inner block closes the first connection and ends its target before the wrong password is
    // tried on the same proxy.
    EchoTarget target;
    Socket socket;
    UseProxy(socket, port, "relay", "s3cret");
    ASSERT_EQ(
        ConnectViaProxy(socket, Target("127.0.0.1", target.Port()), kSocksConnectMs, &options), 0);
    ExpectPong(socket);
    static_cast<void>(socket.CloseRaw());
  }
  Socket refused;
  UseProxy(refused, port, "relay", "wrong");
  // The login is refused before the target is named, so it does not matter that nothing listens on
  // the target port; a different status would show that the handshake went further.
  EXPECT_EQ(
      ConnectViaProxy(refused, Target("127.0.0.1", FreeLoopbackPort()), kSocksConnectMs, &options),
      kStatusSocks5AuthFailed);
  EXPECT_FALSE(refused.HasHandle());
}

} // namespace
} // namespace brask
