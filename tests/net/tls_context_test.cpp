// TLS contexts and handshakes: context results, the server handshake after STARTTLS against
// "openssl s_client", the client handshake and its context fallbacks against "openssl s_server",
// hostile peers, the session texts, and data through a session. Peers run on 127.0.0.1 only.
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/line_transfer.h"
#include "net/network_startup.h"
#include "net/sliced_wait.h"
#include "net/socket.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

#include "net/tls_session_rows.inc"

// Upper limit in milliseconds for single waits of the tests' own connects, sends and reads. It
// bounds a broken run and is no expected duration; where a timeout is the wanted result, the test
// passes a shorter limit of its own.
constexpr uint32_t kTestWaitMs = 10000;

SharedString FixturePath(const char* name) {
  return SharedString(NetFixture(name).c_str());
}

// Whether the socket has input waiting (without taking it).
bool Readable(const Socket& socket) {
  // The timeout of 0 makes poll return at once, so a caller that wants to wait repeats the
  // question. POLLIN is tested apart because poll also returns 1 for an error or a hang-up alone.
  pollfd entry{socket.Handle(), POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// Ticks that move only when the test advances them (or a pause passes), and that count their
// readings: a test can wait until the code under test has taken its start time.
class CountedTicks final : public TickSource {
public:
  // The starting value is chosen by the test, so the handshake's time does not depend on the
  // machine's clock.
  explicit CountedTicks(uint32_t start) : now_(start) {}

  // The reading is counted before the time is loaded. A test that sees reading n counted can
  // therefore advance the time while reading n is still under way, but the value of reading n - 1
  // is settled by then if one thread does the reading.
  uint32_t Now() const override {
    readings_.fetch_add(1);
    return now_.load();
  }

  // Moves the time forward instead of sleeping, so code that pauses sees its full pause pass at
  // once. The yield gives the other threads of the test a chance to run in a loop that does
  // nothing but pause.
  void Pause(uint32_t milliseconds) const override {
    now_.fetch_add(milliseconds);
    std::this_thread::yield();
  }

  void Advance(uint32_t milliseconds) { now_.fetch_add(milliseconds); }

  uint32_t Readings() const { return readings_.load(); }

private:
  // Mutable because Now and Pause are const in the interface but change both members; atomic
  // because a test thread reads the count and advances the time while the handshake runs on
  // another thread.
  mutable std::atomic<uint32_t> now_;
  mutable std::atomic<uint32_t> readings_{0};
};

std::string PortText(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// One line without its CR LF, read with the connection's line reader ("" on failure).
std::string ReadLineFrom(Socket& socket) {
  SharedString line;
  // The check is not fatal because gtest's ASSERT macros return without a value and so need a void
  // function. After a failed read the caller goes on and compares whatever text is here.
  EXPECT_EQ(socket.ReadLine(line, kTestWaitMs, 1000, nullptr), 0);
  return line.CStr();
}

// A fatal failure here ends this function only, not the test that called it. Callers therefore
// wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on to wait for an answer to a line that was
// never sent.
void SendLine(Socket& socket, const char* line) {
  ASSERT_EQ(SendCommandLine(socket, line, kTestWaitMs, nullptr), 0);
}

// Sends the bytes as they are, without adding a line end, so that a test can send a record that
// stops in the middle. The size comes from the string, which may hold zero bytes.
void SendText(Socket& socket, const std::string& text) {
  ASSERT_EQ(socket.SendAll(text.data(), static_cast<uint32_t>(text.size()), kTestWaitMs), 0);
}

// Data that looks like mail and is not: lines of varying length with dots, CR LF, bare LF and
// every byte value, deterministic.
std::string TestPayload(size_t size) {
  std::string data;
  data.reserve(size);
  // A fixed seed gives the same bytes in every run, so a failed comparison can be repeated.
  uint32_t state = 12345;
  while (data.size() < size) {
    // The unsigned arithmetic wraps at 2^32, which is well defined and part of the sequence. The
    // first step turns 12345 into 3554416254; its kind is 12, so the first byte of the payload is
    // 0x16.
    state = state * 1103515245u + 12345u;
    // The kind comes from bits 16 to 19 and the data byte below from bits 8 to 15. As the two do
    // not overlap, the choice of kind does not restrict the values a byte can take.
    const uint32_t kind = (state >> 16) % 16;
    if (kind == 0) {
      // A dot at the start of a line is what SMTP's dot-stuffing would change, so a transfer that
      // wrongly treated the data as mail text would show up in the comparison.
      data += "\r\n.";
    } else if (kind == 1) {
      data += '\n';
    } else {
      data += static_cast<char>(state >> 8);
    }
  }
  // The loop can overshoot, because kind 0 adds three bytes: with one byte still wanted the string
  // ends two bytes too long. The cut restores the exact size that the transfer tests count on.
  data.resize(size);
  return data;
}

// A listener on a free loopback port.
struct LoopbackListener {
  Socket socket;
  int port = 0;

  // Listens as soon as it exists, so a peer process started afterwards can connect before Accept
  // is called. BindLoopback fills in port, which the peer needs for its command line. The checks
  // are not fatal because a constructor cannot use gtest's ASSERT macros.
  LoopbackListener() {
    EXPECT_EQ(socket.Create(kTransportStream, 0), 0);
    BindLoopback(socket, port);
    EXPECT_EQ(socket.Listen(), 0);
  }

  void Accept(Socket& connection) {
    IpAddress peer;
    AcceptInto(socket, connection, peer);
  }
};

// The plain part of an SMTP session up to the go-ahead for STARTTLS (RFC 3207 section 4).
void AnswerUpToStartTls(Socket& connection) {
  // In SMTP the server speaks first; s_client with "-starttls smtp" waits for this greeting before
  // it sends its EHLO.
  ASSERT_NO_FATAL_FAILURE(SendLine(connection, "220 test.invalid ESMTP"));
  // rfind with position 0 looks at the start of the line only, so this tests the prefix and
  // accepts any host name after it.
  EXPECT_EQ(ReadLineFrom(connection).rfind("EHLO ", 0), 0U);
  StringArray reply;
  // The hyphen after 250 says that more lines follow and the space in the next line marks the last
  // one. The client has to see STARTTLS in this reply to go on with it.
  reply.Append("250-test.invalid");
  reply.Append("250 STARTTLS");
  ASSERT_EQ(connection.SendLines(reply, kTestWaitMs, nullptr), 0);
  EXPECT_EQ(ReadLineFrom(connection), "STARTTLS");
  // After this line the client's next bytes are its TLS hello. The caller must start the server
  // handshake next; reading or sending another plain line in between would break into it.
  ASSERT_NO_FATAL_FAILURE(SendLine(connection, "220 2.0.0 Ready to start TLS"));
}

// "openssl s_server" on a free port with the test server certificate, serving count connections
// one after the other; TLS 1.0 to 1.3 are accepted unless the arguments limit them.
std::unique_ptr<OpensslPeer> StartServerPeer(int& portOut, int count,
                                             const std::vector<std::string>& extra,
                                             const std::string& folder = NetFixture("")) {
  portOut = ClosedLoopbackPort(false);
  // Security level 0 is needed for the old protocol versions: at its usual level OpenSSL can
  // refuse TLS 1.0 and 1.1 even where the version itself is enabled. With -naccept the process
  // ends by itself after count connections.
  std::vector<std::string> arguments{"s_server",
                                     "-accept",
                                     PortText(portOut),
                                     "-cert",
                                     NetFixture("server.pem"),
                                     "-key",
                                     NetFixture("server.key"),
                                     "-naccept",
                                     std::to_string(count),
                                     "-cipher",
                                     "DEFAULT:@SECLEVEL=0"};
  // The extra arguments come last so that a -cipher among them replaces the list given above.
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  auto peer = std::make_unique<OpensslPeer>(arguments, folder);
  // s_server prints ACCEPT once it is ready for connections; a client that connected earlier could
  // be refused. The output is added to the failure message because it usually names the bad
  // argument.
  EXPECT_TRUE(peer->WaitForOutput("ACCEPT")) << peer->Output();
  return peer;
}

// Creates the socket anew for each connection, so one Socket object can be closed and connected
// again by a later attempt. A failed Create is returned as it is and no connect is tried.
int ConnectClient(Socket& client, int port) {
  const int created = client.Create(kTransportStream, 0);
  if (created != 0) {
    return created;
  }
  return client.ConnectWithTimeout(kLoopbackIpv4, port, kTestWaitMs, nullptr);
}

class TlsContextTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
    // Start-up makes the default client contexts but no server context, as the two context tests
    // below check. A test that plays the server must call UseServerContext first.
    NetworkStartup();
  }

  // The run flag and the language are global to the process, and tests here clear the one and
  // change the other. Both are restored before the shutdown, so that a following test does not
  // start with a stop request or with Spanish texts.
  void TearDown() override {
    SetRunning(true);
    SetCurrentLanguage(kLanguageEnglish);
    NetworkShutdown();
    TempHomeTest::TearDown();
  }

  // The context is shared by the whole process, so each call replaces the one before. Callers wrap
  // it in ASSERT_NO_FATAL_FAILURE, since a failure here ends only this function.
  static void UseServerContext(int forceMethod) {
    ASSERT_EQ(CreateServerTlsContext(FixturePath("server.pem"), FixturePath("server.key"), "",
                                     forceMethod),
              0);
  }
};

TEST_F(TlsContextTest, ServerContextResults) {
  struct Case {
    const char* label;
    const char* certificate;
    const char* key;
    int forceMethod;
    int want;
  };

  // Method numbers as the server takes them: 4, 5 and 6 fix TLS 1.0, 1.1 and 1.2, 0 and 1
  // negotiate, 2 and 3 are refused, and an unknown number such as 99 negotiates too. The order
  // matters: the failing cases follow successful ones, so a status left over from a good context
  // would be noticed.
  const Case cases[] = {
      {"negotiating", "server.pem", "server.key", 0, 0},
      {"unknown method negotiates", "server.pem", "server.key", 99, 0},
      {"TLS 1.1 only", "server.pem", "server.key", 5, 0},
      {"SSL 2 is gone", "server.pem", "server.key", 2, kStatusTlsNotInitialised},
      {"SSL 3 is gone", "server.pem", "server.key", 3, kStatusTlsNotInitialised},
      {"missing certificate", "missing.pem", "server.key", 0, kStatusTlsCertificateFile},
      {"blank certificate name", "", "server.key", 0, kStatusTlsCertificateFile},
      {"a key is no certificate", "server.key", "server.key", 0, kStatusTlsCertificateFile},
      {"missing key", "server.pem", "missing.key", 0, kStatusTlsKeyFile},
      {"a certificate is no key", "server.pem", "ca.pem", 0, kStatusTlsKeyFile},
      {"key under a pass phrase", "server.pem", "server-encrypted.key", 0, kStatusTlsKeyFile},
      {"key of another certificate", "server.pem", "other.key", 0, kStatusTlsKeyMismatch},
  };
  EXPECT_EQ(ServerTlsStatus(), kStatusTlsNotInitialised) << "no server context before the first";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty name is passed on as empty. FixturePath("") would give the fixture folder instead,
    // and the case would then test a folder in place of a blank setting.
    const SharedString certificate = *c.certificate == 0 ? "" : FixturePath(c.certificate);
    EXPECT_EQ(CreateServerTlsContext(certificate, FixturePath(c.key), "", c.forceMethod), c.want);
    EXPECT_EQ(ServerTlsStatus(), c.want);
    Socket unused;
    EXPECT_EQ(StartTlsServer(unused), c.want == 0 ? kStatusTlsConnect : c.want)
        << "a failed context is never used; a good one fails only on the missing connection";
    EXPECT_EQ(unused.TlsSession(), nullptr);
  }
  NetworkShutdown();
  EXPECT_EQ(ServerTlsStatus(), kStatusTlsNotInitialised) << "shutdown frees the context";
  EXPECT_EQ(ClientTlsStatus(), kStatusTlsNotInitialised);
}

TEST_F(TlsContextTest, ClientContextResults) {
  struct Case {
    const char* label;
    const char* caFile;
    int forceMethod;
    int want;
  };

  // Unlike the server, the client refuses an unknown method: 7 is an error here, while 99
  // negotiates there. The start-up case has to stay first, because each later case replaces the
  // contexts that it looks at.
  const Case cases[] = {
      {"default at start-up", nullptr, -1, 0},
      {"no CA file, method 0", "", 0, 0},
      {"CA file, TLS 1.2", "ca.pem", 6, 0},
      {"missing CA file", "missing.pem", 0, kStatusTlsCertificateFile},
      {"CA file that holds no certificate", "other.key", 1, kStatusTlsCertificateFile},
      {"SSL 2 is gone", "", 2, kStatusTlsNotInitialised},
      {"SSL 3 is gone", "", 3, kStatusTlsNotInitialised},
      {"unknown method", "", 7, kStatusTlsNotInitialised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A null caFile skips the creation, so the status is that of the contexts NetworkStartup made;
    // the -1 beside it is never passed on.
    if (c.caFile != nullptr) {
      const SharedString ca = *c.caFile == 0 ? "" : FixturePath(c.caFile);
      EXPECT_EQ(CreateClientTlsContexts(ca, "", c.forceMethod), c.want);
    }
    EXPECT_EQ(ClientTlsStatus(), c.want);
    // A new socket for each case, because the attempts are counted in the socket and the check
    // below expects a count of exactly 1 or 0.
    Socket unused;
    EXPECT_EQ(StartTlsHandshake(unused, NetEndpoint(), "", "", nullptr),
              c.want == 0 ? kStatusTlsConnect : c.want);
    EXPECT_EQ(unused.TlsAttempts(), c.want == 0 ? 1U : 0U)
        << "an unusable status returns before an attempt is counted";
    EXPECT_EQ(unused.TlsSession(), nullptr);
  }
}

TEST_F(TlsContextTest, ServerHandshakeAfterStartTls) {
  struct Case {
    const char* label;
    int forceMethod;
    std::vector<std::string> clientArguments;
    int want;
    const char* wantVersion;
  };

  // Without the lowered security level the client would offer TLS 1.0 or 1.1 and then refuse it
  // itself, as the default client does in the TLS 1.1 case. The version cases would then test the
  // client's refusal instead of the server's choice.
  const std::vector<std::string> lowLevel{"-cipher", "DEFAULT:@SECLEVEL=0"};
  const auto with = [&lowLevel](const char* version) {
    std::vector<std::string> arguments{version};
    arguments.insert(arguments.end(), lowLevel.begin(), lowLevel.end());
    return arguments;
  };
  const Case cases[] = {
      {"negotiating meets a default client", 0, {}, 0, "TLSv1.3"},
      {"negotiating meets a TLS 1.2 client", 1, {"-tls1_2"}, 0, "TLSv1.2"},
      {"TLS 1.1 server, TLS 1.1 client", 5, with("-tls1_1"), 0, "TLSv1.1"},
      // The client offers TLS 1.1 but refuses it below its security level: it ends the
      // handshake with an alert, which is no version mismatch on the server's side.
      {"TLS 1.1 server, default client", 5, {}, kStatusTlsConnect, nullptr},
      {"TLS 1.1 server, TLS 1.2 client", 5, with("-tls1_2"), kStatusTlsCipher, nullptr},
      {"TLS 1.1 server, TLS 1.0 client", 5, with("-tls1"), kStatusTlsCipher, nullptr},
      {"TLS 1.0 server, TLS 1.0 client", 4, with("-tls1"), 0, "TLSv1"},
      {"TLS 1.2 server, TLS 1.3 client", 6, {"-tls1_3"}, kStatusTlsCipher, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(UseServerContext(c.forceMethod));
    LoopbackListener listener;
    // With -quiet the client prints no session report and does not take letters at the start of an
    // input line as commands, so its output and input are the lines of the session alone.
    std::vector<std::string> arguments{
        "s_client", "-connect", PortText(listener.port), "-starttls", "smtp", "-quiet", "-crlf"};
    arguments.insert(arguments.end(), c.clientArguments.begin(), c.clientArguments.end());
    // The client process starts only now that the listener is open. From here the order is fixed:
    // accept, the plain SMTP part, then the handshake on the same connection.
    OpensslPeer client(arguments);
    Socket connection;
    ASSERT_NO_FATAL_FAILURE(listener.Accept(connection));
    ASSERT_NO_FATAL_FAILURE(AnswerUpToStartTls(connection));
    EXPECT_EQ(StartTlsServer(connection), c.want) << client.Output();
    if (c.want != 0) {
      EXPECT_EQ(connection.TlsSession(), nullptr);
      continue;
    }
    EXPECT_EQ(connection.TlsVersionName(), c.wantVersion);
    // Lines both ways through the session.
    ASSERT_NO_FATAL_FAILURE(SendLine(connection, "250 through the session"));
    EXPECT_TRUE(client.WaitForOutput("250 through the session\r\n")) << client.Output();
    client.Write("first line\nsecond line\n"); // sent with CR LF (-crlf)
    // Both lines can arrive in a single record. The line reader must then keep what follows the
    // first CR LF and hand it out on the second call.
    EXPECT_EQ(ReadLineFrom(connection), "first line");
    EXPECT_EQ(ReadLineFrom(connection), "second line");
    EXPECT_EQ(connection.Close(0, nullptr), 0);
  }
}

TEST_F(TlsContextTest, ServerHandshakeWithBrokenPeers) {
  struct Case {
    const char* label;
    // A std::string and not a C string, because the partial hello contains zero bytes, at which a
    // C string would end.
    std::string send;
    bool closeAfter;
    int want;
  };

  // A ClientHello record that announces 200 bytes and brings 11 (RFC 8446 section 5.1).
  const std::string partialHello("\x16\x03\x01\x00\xC8\x01\x00\x00\xC4\x03\x03", 11);
  // The partial hello consists of a 5-byte record header and 6 bytes of content. Its length field
  // 0x00C8 is 200, so 194 bytes never come and the server finds the end of the stream in
  // mid-record. OpenSSL has an error of its own for input that starts with "GET ", and the two
  // plain-text cases end in different codes.
  const Case cases[] = {
      {"plain-text commands", "EHLO client.invalid\r\nMAIL FROM:<a@b.invalid>\r\n", false,
       kStatusTlsCipher},
      {"half a hello, then closed", partialHello, true, kStatusTlsCipher},
      {"closed before a byte", "", true, kStatusTlsCipher},
      {"an HTTP request", "GET / HTTP/1.0\r\n\r\n", false, kStatusTlsConnect},
  };
  ASSERT_NO_FATAL_FAILURE(UseServerContext(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    if (!c.send.empty()) {
      ASSERT_NO_FATAL_FAILURE(SendText(client, c.send));
    }
    if (c.closeAfter) {
      // Bytes sent before the close still reach the server, followed by the end of the stream.
      // With this end closed no further line can be sent, which is why these cases skip the NOOP
      // check.
      ASSERT_EQ(client.Close(0, nullptr), 0);
    }
    EXPECT_EQ(StartTlsServer(server), c.want);
    EXPECT_EQ(server.TlsSession(), nullptr);
    if (c.closeAfter) {
      continue;
    }
    // The rest of what the peer sent was drained: the plain connection goes on with the next
    // command, not with the tail of the failed hello.
    ASSERT_NO_FATAL_FAILURE(SendLine(client, "NOOP"));
    EXPECT_EQ(ReadLineFrom(server), "NOOP");
  }
}

TEST_F(TlsContextTest, HandshakesEndWhenTheRunFlagIsCleared) {
  ASSERT_NO_FATAL_FAILURE(UseServerContext(0));
  // A server that waits for a hello and a client that waits for the answer, both from silent
  // peers, side by side; the stop request ends both within one wait slice.
  Socket silentClient;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, silentClient, server));
  Socket client;
  Socket silentServer;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, silentServer));
  // The value -1 stands until a thread has stored its result. Each variable is written by one
  // thread and read only after that thread is joined, so no lock is needed.
  int serverCode = -1;
  int clientCode = -1;
  std::thread serverSide([&] { serverCode = StartTlsServer(server); });
  std::thread clientSide(
      [&] { clientCode = StartTlsHandshake(client, NetEndpoint(), "", "", nullptr); });
  // The client's hello has arrived at its silent peer: the client now waits for the answer.
  EXPECT_TRUE(Eventually([&silentServer] { return Readable(silentServer); }));
  const auto stopped = std::chrono::steady_clock::now();
  SetRunning(false);
  serverSide.join();
  clientSide.join();
  EXPECT_EQ(serverCode, kStatusStopping);
  EXPECT_EQ(clientCode, kStatusTlsCipher) << "the client reports any failed wait as 162";
  // The bound is one wait slice plus 4800 ms of leeway for a loaded machine. Neither silent peer
  // sends or closes anything, so only the cleared flag can end the handshakes this early.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped,
            std::chrono::milliseconds(kWaitSliceMilliseconds + 4800));
  EXPECT_EQ(server.TlsSession(), nullptr);
  EXPECT_EQ(client.TlsSession(), nullptr);
}

TEST_F(TlsContextTest, HandshakesEndAfterSixtySeconds) {
  ASSERT_NO_FATAL_FAILURE(UseServerContext(0));

  struct Case {
    const char* label;
    bool serverSide;
  };

  const Case cases[] = {
      {"server: the hello trickles in", true},
      {"client: the answer trickles in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CountedTicks ticks(1000);
    // Replaces the time source before the handshake reads its start time, so the minute passes
    // without being waited for. ticks is declared first and therefore outlives the override that
    // refers to it.
    TickSourceOverride useTicks(ticks);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    // The peer is the end opposite to the one under test: the client's socket when the server
    // shakes hands, the server's socket otherwise.
    Socket& peer = c.serverSide ? client : server;
    // Once the handshake has taken its start time and checked it once (two readings), a minute
    // passes, then the first byte of a record arrives: the handshake must not wait for the rest.
    const uint32_t readings = ticks.Readings();
    std::thread trickle([&peer, &ticks, readings] {
      // Counts from the readings taken before the thread started, since connecting the pair may
      // already have read the time. Advancing before the start time is taken would move the start
      // as well, and no timeout would follow.
      EXPECT_TRUE(Eventually([&] { return ticks.Readings() >= readings + 2; }));
      ticks.Advance(kTlsHandshakeTimeoutMs);
      // One byte makes the socket readable but is only a fifth of a TLS record header. The
      // handshake wakes, still lacks a record and has to look at the time again, which is now at
      // least the whole limit past its start.
      const char byte = 0x16;
      EXPECT_EQ(peer.SendAll(&byte, 1, kTestWaitMs), 0);
    });
    const int code = c.serverSide ? StartTlsServer(server)
                                  : StartTlsHandshake(client, NetEndpoint(), "", "", nullptr);
    trickle.join();
    EXPECT_EQ(code, kStatusTimeout);
  }
}

TEST_F(TlsContextTest, ClientAttemptsWalkTheThreeContexts) {
  struct Case {
    const char* label;
    int forceMethod;
    const char* wantVersions[3];
  };

  // Only the first attempt depends on the configured method. The second offers TLS 1.0 and the
  // third negotiates, so method 4 gives TLS 1.0 twice and then TLS 1.3.
  const Case cases[] = {
      {"method 0 negotiates first", 0, {"TLSv1.3", "TLSv1", "TLSv1.3"}},
      {"method 4 offers TLS 1.0 first", 4, {"TLSv1", "TLSv1", "TLSv1.3"}},
      {"method 6 offers TLS 1.2 first", 6, {"TLSv1.2", "TLSv1", "TLSv1.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(CreateClientTlsContexts("", "", c.forceMethod), 0);
    int port = 0;
    auto server = StartServerPeer(port, 3, {});
    Socket client; // one object for every attempt, as the SMTP client keeps it
    // Each handshake uses up one of the three attempts, even when it succeeds. The count stays
    // with the socket through Close and a new Create; CanRetryTls is true before each of the three
    // and false after the last.
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(attempt + 1);
      EXPECT_TRUE(client.CanRetryTls());
      ASSERT_EQ(ConnectClient(client, port), 0);
      ASSERT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), 0) << server->Output();
      EXPECT_EQ(client.TlsVersionName(), c.wantVersions[attempt]);
      EXPECT_EQ(client.Close(0, nullptr), 0);
    }
    EXPECT_FALSE(client.CanRetryTls());

    // The fourth attempt makes no session and sends nothing.
    LoopbackListener listener;
    // The connection itself still succeeds after the last attempt. It goes to a plain listener
    // because s_server has served its three connections and because the test must see whether
    // bytes arrive.
    ASSERT_EQ(ConnectClient(client, listener.port), 0);
    Socket accepted;
    ASSERT_NO_FATAL_FAILURE(listener.Accept(accepted));
    EXPECT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), kStatusTlsNotInitialised);
    EXPECT_EQ(client.TlsSession(), nullptr);
    char byte = 0;
    uint32_t count = 0;
    // Here the timeout is the wanted result: 300 ms of silence show that the client sent no hello.
    // The wait is short because a passing run spends it in full.
    EXPECT_EQ(accepted.ReceiveWithTimeout(&byte, 1, count, 300), kStatusReadTimeout);
  }
}

TEST_F(TlsContextTest, ClientAgainstServersThatRefuse) {
  struct Case {
    const char* label;
    int forceMethod;
    std::vector<std::string> serverArguments;
    int want;
  };

  // In each case the two sides share no protocol version they accept. The last case shows that the
  // negotiating client does not go down to TLS 1.1, though its second attempt would offer TLS 1.0.
  const Case cases[] = {
      {"TLS 1.0 hello to a TLS 1.2-only server", 4, {"-tls1_2"}, kStatusTlsConnect},
      {"TLS 1.2 hello to a TLS 1.3-only server", 6, {"-tls1_3"}, kStatusTlsConnect},
      {"negotiating client, TLS 1.1-only server", 0, {"-tls1_1"}, kStatusTlsConnect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(CreateClientTlsContexts("", "", c.forceMethod), 0);
    int port = 0;
    auto server = StartServerPeer(port, 1, c.serverArguments);
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    EXPECT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), c.want)
        << server->Output();
    EXPECT_EQ(client.TlsSession(), nullptr);
    // Only the first of the three attempts is used up, so the caller may connect again and try the
    // next context.
    EXPECT_TRUE(client.CanRetryTls());
  }
}

TEST_F(TlsContextTest, ClientCipherListsAndAnonymousServers) {
  struct Case {
    const char* label;
    const char* clientList;
    const char* serverList;
    int want;
    const char* wantCipher; // with a session
  };

  // Anonymous Diffie-Hellman suites work without a certificate. OpenSSL permits them only at
  // security level 0, so the list has to lower the level as well as name the suite.
  const char* anonymous = "ADH-AES128-SHA:@SECLEVEL=0";
  const Case cases[] = {
      {"blank list: the default leaves anonymous ciphers out", "", anonymous, kStatusTlsConnect,
       nullptr},
      {"a configured list is used as given", anonymous, anonymous, kStatusTlsNoCertificate,
       "ADH-AES128-SHA"},
      {"a configured list narrows the choice", "AES128-SHA", "DEFAULT:@SECLEVEL=0", 0,
       "AES128-SHA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(CreateClientTlsContexts("", c.clientList, 6), 0); // TLS 1.2: the list applies
    int port = 0;
    auto server = StartServerPeer(port, 1, {"-cipher", c.serverList});
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    EXPECT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), c.want)
        << server->Output();
    SharedString line;
    SharedString shortText;
    // kStatusTlsNoCertificate is a failure code that still comes with a session, so the
    // description is available in that case. It is missing only where the handshake itself failed.
    EXPECT_EQ(client.CipherDescription(line, shortText), c.wantCipher != nullptr)
        << "a peer without certificate leaves the session to the caller";
    if (c.wantCipher != nullptr) {
      // For the last case the text is "(TLSv1.2:AES128-SHA:128)": protocol version, cipher name
      // and key bits.
      EXPECT_EQ(shortText,
                SharedString(("(TLSv1.2:" + std::string(c.wantCipher) + ":128)").c_str()));
    }
  }
}

TEST_F(TlsContextTest, ClientCertificateOnRequest) {
  struct Case {
    const char* label;
    uint64_t options;
    const char* certificate;
    int want;
    bool wantServerSawClient;
  };

  const Case cases[] = {
      {"presented", kOptionTlsClientCertificate, "client.pem", 0, true},
      {"not asked to present", 0, "client.pem", kStatusTlsConnect, false},
      {"presented but missing", kOptionTlsClientCertificate, "missing.pem", kStatusTlsConnect,
       false},
  };
  // TLS 1.2, where the server's refusal of a missing client certificate ends the handshake.
  ASSERT_EQ(CreateClientTlsContexts(FixturePath("ca.pem"), "", 6), 0);
  // The contexts are made once, while the certificate is given with each handshake. The case
  // without the option follows a successful presentation and so also shows that the earlier
  // certificate does not stay in the shared context.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int port = 0;
    // With a capital V, s_server demands a client certificate and ends the handshake without one;
    // the lower-case form would only ask for it.
    auto server = StartServerPeer(port, 1, {"-Verify", "1", "-CAfile", NetFixture("ca.pem")});
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    const uint64_t options = c.options;
    EXPECT_EQ(StartTlsHandshake(client, NetEndpoint(), FixturePath(c.certificate),
                                FixturePath("client.key"), &options),
              c.want);
    EXPECT_EQ(client.Close(0, nullptr), 0);
    // The output is searched only after the process has ended. Before that the subject line could
    // still be on its way, and a case that expects it to be absent would pass too early.
    server->CloseInput();
    server->WaitForEnd();
    EXPECT_EQ(server->Output().find("subject=CN = Brask Test Client") != std::string::npos,
              c.wantServerSawClient)
        << server->Output();
  }
}

TEST_F(TlsContextTest, ServerNameIsSentForHostNamesOnly) {
  struct Case {
    const char* label;
    const char* host;
    const char* wantName; // null: no server name
  };

  // The TLS server name extension carries host names without a final dot and no IP addresses.
  // Brackets around an address must not make it pass for a host name.
  const Case cases[] = {
      {"host name", "mx.example.invalid", "mx.example.invalid"},
      {"final dot dropped", "localhost.", "localhost"},
      {"IPv4 address", "127.0.0.1", nullptr},
      {"address literal", "[127.0.0.1]", nullptr},
      {"no name", "", nullptr},
  };
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int port = 0;
    // With -servername (and a second certificate for that name) s_server prints the name the
    // client sent.
    auto server = StartServerPeer(port, 1,
                                  {"-servername", "localhost", "-cert2", NetFixture("server.pem"),
                                   "-key2", NetFixture("server.key")});
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    NetEndpoint endpoint;
    endpoint.host.name = c.host;
    // The handshake succeeds in every case, even for a name other than the peer's "localhost":
    // s_server treats such a mismatch as no fatal error, and the client contexts here were made
    // without a CA file.
    EXPECT_EQ(StartTlsHandshake(client, endpoint, "", "", nullptr), 0) << server->Output();
    EXPECT_EQ(client.Close(0, nullptr), 0);
    server->CloseInput();
    server->WaitForEnd();
    if (c.wantName == nullptr) {
      EXPECT_EQ(server->Output().find("Hostname in TLS extension"), std::string::npos)
          << server->Output();
    } else {
      EXPECT_NE(server->Output().find(std::string("Hostname in TLS extension: \"") + c.wantName),
                std::string::npos)
          << server->Output();
    }
  }
}

TEST_F(TlsContextTest, SessionTexts) {
  ASSERT_EQ(CreateClientTlsContexts("", "", 6), 0);
  Socket plain;
  // Preset texts show that a socket without a session leaves both outputs untouched; empty strings
  // could not tell that from being cleared.
  SharedString line = "unchanged";
  SharedString shortText = "TLS";
  EXPECT_EQ(plain.TlsVersionName(), "unknown");
  EXPECT_FALSE(plain.CipherDescription(line, shortText));
  EXPECT_EQ(line, "unchanged");
  EXPECT_EQ(shortText, "TLS");

  int port = 0;
  auto server = StartServerPeer(port, 1, {"-cipher", "ECDHE-RSA-AES128-GCM-SHA256"});
  Socket client;
  ASSERT_EQ(ConnectClient(client, port), 0);
  ASSERT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), 0) << server->Output();

  struct Case {
    uint32_t language;
    const char* wantLine;
  };

  // The German text is in a single-byte character set, where 0xFC is the u with diaeresis. The
  // escape ends before the s, which is no hexadecimal digit.
  const Case cases[] = {
      {kLanguageEnglish, "TLSv1.2, ECDHE-RSA-AES128-GCM-SHA256 with 128 bit encryption"},
      {kLanguageGerman, "TLSv1.2, ECDHE-RSA-AES128-GCM-SHA256 mit 128-Bit-Verschl\xFCsselung"},
      {kLanguageSpanish, "TLSv1.2, ECDHE-RSA-AES128-GCM-SHA256 con cifrado de 128 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetCurrentLanguage(c.language);
    // The line is replaced on each call but the short text is appended to, so "with TLS " becomes
    // "with TLS (TLSv1.2:...:128)". Without this reset the second language would find the first
    // one's text still in front.
    shortText = "with TLS ";
    ASSERT_TRUE(client.CipherDescription(line, shortText));
    EXPECT_EQ(line, c.wantLine);
    EXPECT_EQ(shortText, "with TLS (TLSv1.2:ECDHE-RSA-AES128-GCM-SHA256:128)");
  }
  EXPECT_TRUE(IsWellFormedRow(kRowCipherLine));
  int status = -1;
  // The generator writes to standard output and cmp compares that with the stored file. The status
  // of a pipeline is that of its last command; a generator that fails without output is still
  // noticed, because cmp then compares nothing with the file.
  RunCommand(std::string("python3 ") + BRASK_SOURCE_DIR + "/scripts/gen_message_rows.py " +
                 BRASK_SOURCE_DIR + "/net/tls_session_rows.rows - | cmp -s - " + BRASK_SOURCE_DIR +
                 "/net/tls_session_rows.inc",
             &status);
  EXPECT_EQ(status, 0) << "regenerate net/tls_session_rows.inc";
}

TEST_F(TlsContextTest, MegabyteThroughClientSessions) {
  // 1 << 20 is 1048576 bytes. A TLS record carries at most 16384 bytes of data, so the payload
  // takes at least 64 records and the transfer cannot pass in a single read or write.
  const std::string payload = TestPayload(1 << 20);
  Put("payload.bin", payload);
  ASSERT_EQ(CreateClientTlsContexts("", "", 0), 0);

  // Read: s_server sends the file as an HTTP answer and closes.
  {
    int port = 0;
    // With -WWW s_server serves files relative to its working folder, so it is started in the
    // folder where Put stored the payload.
    auto server = StartServerPeer(port, 1, {"-WWW"}, Path(""));
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    ASSERT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), 0) << server->Output();
    StringArray request;
    request.Append("GET /payload.bin HTTP/1.0");
    // The empty line ends the HTTP request; without it the server would go on waiting for header
    // lines.
    request.Append("");
    ASSERT_EQ(client.SendLines(request, kTestWaitMs, nullptr), 0);
    EXPECT_EQ(ReadLineFrom(client), "HTTP/1.0 200 ok");
    StringArray header;
    // Reads up to the blank line after the header, so the next byte of the session is the
    // payload's first. A header line left unread would end up in the file.
    ASSERT_EQ(ReadLinesUntilEmpty(client, header, kTestWaitMs, 1000, nullptr), 0);
    DiskFile file(SPath("received.bin"));
    ASSERT_TRUE(file.Open(kFileModeCreate));
    EXPECT_EQ(client.ReceiveToFile(file, payload.size(), 0, kTestWaitMs, 60000, 0, UINT64_MAX), 0);
    ASSERT_TRUE(file.Close());
    // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of binary data.
    EXPECT_TRUE(ReadFile("received.bin") == payload);
    SharedString line;
    // The file took exactly payload.size() bytes. That the next read reports the closed peer shows
    // that nothing was left over.
    EXPECT_EQ(client.ReadLine(line, kTestWaitMs, 1000, nullptr), kStatusPeerClosed);
  }
  // Written: s_server prints what arrives; its output is collected while the session sends.
  {
    int port = 0;
    auto server = StartServerPeer(port, 1, {});
    Socket client;
    ASSERT_EQ(ConnectClient(client, port), 0);
    ASSERT_EQ(StartTlsHandshake(client, NetEndpoint(), "", "", nullptr), 0) << server->Output();
    int sent = -1;
    std::thread sender([&] { sent = client.SendFileByPath(SPath("payload.bin"), kTestWaitMs); });
    server->WaitForOutputSize(payload.size());
    sender.join();
    EXPECT_EQ(sent, 0);
    // Searches for the payload instead of comparing the whole output, because s_server also prints
    // lines of its own about the session.
    EXPECT_NE(server->Output().find(payload), std::string::npos)
        << "got " << server->Output().size() << " bytes";
  }
}

TEST_F(TlsContextTest, MegabyteThroughServerSession) {
  const std::string payload = TestPayload(1 << 20);
  Put("payload.bin", payload);
  ASSERT_NO_FATAL_FAILURE(UseServerContext(0));
  LoopbackListener listener;
  OpensslPeer client(
      {"s_client", "-connect", PortText(listener.port), "-starttls", "smtp", "-quiet"});
  Socket connection;
  ASSERT_NO_FATAL_FAILURE(listener.Accept(connection));
  ASSERT_NO_FATAL_FAILURE(AnswerUpToStartTls(connection));
  ASSERT_EQ(StartTlsServer(connection), 0) << client.Output();
  // The client may have printed something before the transfer. Waiting for this size plus the
  // payload's keeps that text from being counted as received data.
  const size_t before = client.Output().size();
  int sent = -1;
  std::thread sender([&] { sent = connection.SendFileByPath(SPath("payload.bin"), kTestWaitMs); });
  client.WaitForOutputSize(before + payload.size());
  sender.join();
  EXPECT_EQ(sent, 0);
  EXPECT_NE(client.Output().find(payload), std::string::npos)
      << "got " << client.Output().size() << " bytes";
}

// Several sessions at once share the contexts while the contexts are made anew beside them: each
// pair shakes hands between this process's own server and client and exchanges a line.
TEST(TlsContextConcurrency, ParallelSessionsShareTheContexts) {
  // This test does not use the fixture, so it sets the run flag and does start-up and shutdown
  // itself. Start-up makes no server context, hence the explicit creation before the first thread.
  SetRunning(true);
  NetworkStartup();
  ASSERT_EQ(CreateServerTlsContext(FixturePath("server.pem"), FixturePath("server.key"), "", 0), 0);
  constexpr int kPairs = 4;
  std::vector<std::thread> threads;
  // Two results for each pair: the server's at pair * 2, the client's right after it, so pair 3
  // uses 6 and 7. The vector has its full size before the threads start and each element has one
  // writer at a time, so no lock is needed.
  std::vector<int> results(kPairs * 2, -1);
  std::atomic<int> finished{0};
  for (int pair = 0; pair < kPairs; ++pair) {
    threads.emplace_back([pair, &results, &finished] {
      Socket client;
      Socket server;
      ConnectPair(false, client, server);
      // Each end waits for the other's messages, so the two handshakes of a pair need a thread
      // each; run one after the other they would wait for each other.
      std::thread serverSide([&] {
        results[pair * 2] = StartTlsServer(server);
        if (results[pair * 2] == 0) {
          const std::string line = "pair " + std::to_string(pair);
          results[pair * 2] = SendCommandLine(server, line.c_str(), kTestWaitMs, nullptr);
        }
      });
      results[pair * 2 + 1] = StartTlsHandshake(client, NetEndpoint(), "", "", nullptr);
      serverSide.join();
      // The line is read only after a good handshake. The code -2 means that a session was made
      // but the wrong line came through it, while -1 would mean that no result was stored.
      if (results[pair * 2 + 1] == 0 && ReadLineFrom(client) != "pair " + std::to_string(pair)) {
        results[pair * 2 + 1] = -2;
      }
      // Counted after the pair's line has been exchanged, so the replacer keeps making contexts
      // until the last pair is done and not merely until it has shaken hands.
      ++finished;
    });
  }
  std::thread replacer([&finished] {
    // round % 2 switches between methods 0 and 1, which both negotiate on the server, so a pair
    // succeeds whichever context it meets.
    for (int round = 0; finished.load() < kPairs; ++round) {
      EXPECT_EQ(CreateServerTlsContext(FixturePath("server.pem"), FixturePath("server.key"), "",
                                       round % 2),
                0);
      EXPECT_EQ(CreateClientTlsContexts("", "", round % 2), 0);
      EXPECT_EQ(ServerTlsStatus(), 0);
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Must come before NetworkShutdown, which frees the contexts that this thread is still
  // replacing. Its loop ends by itself, since the pairs joined above have raised the count to
  // kPairs.
  replacer.join();
  for (int i = 0; i < kPairs * 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], 0);
  }
  NetworkShutdown();
}

} // namespace
} // namespace brask
