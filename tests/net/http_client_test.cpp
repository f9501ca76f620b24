// The HTTP client end to end against real peers on loopback: a scripted python3 http.server
// (bodies, status lines, redirects, Basic and NTLM authentication), tinyproxy as the HTTP proxy
// (absolute-form requests, a refused CONNECT, a CONNECT tunnel) and "openssl s_server" for
// "https", with the connection log lines and the guarantee that no credential reaches the log.
#include "foundation/base64.h"
#include "foundation/log.h"
#include "foundation/status_codes.h"
#include "net/http_client.h"
#include "net/network_startup.h"
#include "net/ntlm_messages.h"
#include "net/socket.h"
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/foundation/capture_sink.h"
#include "tests/net/child_process.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/openssl_peer.h"

namespace brask {
namespace {

constexpr uint64_t kHttpNoLimit = uint64_t{1} << 32;

std::string Replace(std::string text, const std::string& tag, const std::string& value) {
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
    text.replace(at, tag.size(), value);
    at += value.size();
  }
  return text;
}

std::string Base64Of(const ByteBuffer& buffer, int32_t length) {
  SharedString text;
  Base64Encode(buffer.Data(), length, text);
  return text.CStr();
}

class HttpClientTest : public HttpHomeTest {
protected:
  void SetUp() override {
    HttpHomeTest::SetUp();
    NetworkStartup();
    ASSERT_EQ(NetworkStartupError(), 0);
    const int port = ClosedLoopbackPort(false);
    port_ = std::to_string(port);
    ASSERT_TRUE(peer_.Start(
        {"/usr/bin/python3", std::string(BRASK_FIXTURES) + "/net/http_peer.py", port_}));
    ASSERT_TRUE(peer_.WaitListening(port));
  }

  void TearDown() override {
    peer_.Stop();
    HttpHomeTest::TearDown();
  }

  // The URL with "PORT" replaced by the peer's port.
  std::string Url(const std::string& text) const { return Replace(text, "PORT", port_); }

  // Fetches the URL; bodyOut receives the body, or "(none)" when no file came back.
  int Fetch(const std::string& url, const std::string& proxy, uint64_t limit, std::string& bodyOut,
            const uint64_t* options = nullptr) {
    Socket socket;
    SharedString path;
    const int result = HttpGet(socket, url.c_str(), proxy.c_str(), path, limit, options);
    bodyOut = "(none)";
    if (!path.IsEmpty()) {
      bodyOut = ReadBytes(path.CStr());
      std::filesystem::remove(path.CStr());
    }
    return result;
  }

  PeerProgram peer_;
  std::string port_;
};

TEST_F(HttpClientTest, Fetches) {
  struct Case {
    const char* label;
    const char* url;
    uint64_t limit;
    int want;
    std::string wantBody;
  };

  const Case cases[] = {
      {"counted body", "http://127.0.0.1:PORT/counted?x=1", kHttpNoLimit, 0, "counted body\r\n"},
      {"chunked body", "http://127.0.0.1:PORT/chunked", kHttpNoLimit, 0, "abcdefghij"},
      {"length 0", "http://127.0.0.1:PORT/empty", kHttpNoLimit, 0, "(none)"},
      {"no length", "http://127.0.0.1:PORT/nolength", kHttpNoLimit, 0, "(none)"},
      {"404 with its page", "http://127.0.0.1:PORT/missing", kHttpNoLimit, 0, "no such page"},
      {"503", "http://127.0.0.1:PORT/error", kHttpNoLimit, kStatusHttpPermanent, "(none)"},
      {"status not a number", "http://127.0.0.1:PORT/badstatus", kHttpNoLimit, kStatusHttpPermanent,
       "(none)"},
      {"status line without a space", "http://127.0.0.1:PORT/nospace", kHttpNoLimit, 0, "xyz"},
      {"peer closes without an answer", "http://127.0.0.1:PORT/silent", kHttpNoLimit,
       kStatusPeerClosed, "(none)"},
      {"four redirects followed", "http://127.0.0.1:PORT/redirect/4", kHttpNoLimit, 0, "arrived"},
      {"a fifth redirect is too many", "http://127.0.0.1:PORT/redirect/5", kHttpNoLimit,
       kStatusTooManyRedirects, "(none)"},
      {"relative location", "http://127.0.0.1:PORT/relative", kHttpNoLimit, kStatusParse, "(none)"},
      {"redirect without a location", "http://127.0.0.1:PORT/nolocation", kHttpNoLimit, 0,
       "(none)"},
      {"body over the limit", "http://127.0.0.1:PORT/big", 99999, kStatusHttpPermanent, "(none)"},
      {"body at the limit", "http://127.0.0.1:PORT/big", 100000, 0, std::string(100000, 'x')},
      {"Basic credentials accepted", "http://alice:s3cret@127.0.0.1:PORT/basic", kHttpNoLimit, 0,
       "basic ok"},
      {"Basic refused although NTLM is offered", "http://alice:wrong@127.0.0.1:PORT/basic",
       kHttpNoLimit, kStatusHttpPermanent, "(none)"},
      {"401 without a user", "http://127.0.0.1:PORT/basic", kHttpNoLimit, kStatusHttpPermanent,
       "(none)"},
      {"NTLM offered on a closing connection", "http://bob:pw@127.0.0.1:PORT/ntlm-close",
       kHttpNoLimit, kStatusHttpPermanent, "(none)"},
      {"NTLM answer without a challenge", "http://bob:pw@127.0.0.1:PORT/ntlm-wrongstep",
       kHttpNoLimit, kStatusHttpPermanent, "(none)"},
      {"file scheme", "file://crl/x.crl", kHttpNoLimit, kStatusProtocolNotSupported, "(none)"},
      {"ftp scheme", "ftp://127.0.0.1:PORT/x", kHttpNoLimit, kStatusProtocolNotSupported, "(none)"},
      {"no slashes after the scheme", "http:127.0.0.1", kHttpNoLimit, kStatusParse, "(none)"},
      {"nothing listening", "http://127.0.0.1:1/", kHttpNoLimit, kWsaConnectionRefused, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string body;
    EXPECT_EQ(Fetch(Url(c.url), "", c.limit, body), c.want);
    EXPECT_EQ(body, c.wantBody);
    EXPECT_EQ(TempFileCount(), 0);
  }
}

TEST_F(HttpClientTest, NtlmExchangeByteForByteWithoutSecretsInTheLog) {
  CaptureSink sink;
  SetLogSink(&sink);
  const uint64_t options = kOptionVerbose;
  std::string body;
  const int result =
      Fetch(Url("http://CORP\\bob:pa55word@127.0.0.1:PORT/ntlm"), "", kHttpNoLimit, body, &options);
  SetLogSink(nullptr);
  ASSERT_EQ(result, 0);

  // The same messages built here: the login split at its backslash, the challenge of the peer.
  ByteBuffer negotiate;
  negotiate.Allocate(kNtlmNegotiateBufferSize);
  ASSERT_TRUE(BuildNtlmNegotiate(negotiate, "bob", "CORP"));
  std::string challengeBytes("NTLMSSP\0\2\0\0\0\6\0\6\0\x30\0\0\0\x05\x82\x08\0", 24);
  challengeBytes += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8) + std::string(16, '\0');
  challengeBytes += std::string("S\0R\0V\0", 6);
  ByteBuffer challenge;
  challenge.Allocate(kNtlmChallengeBufferSize);
  challenge.WriteAt(challengeBytes.data(), static_cast<int32_t>(challengeBytes.size()), 0);
  ByteBuffer authenticate;
  authenticate.Allocate(kNtlmAuthenticateBufferSize);
  ASSERT_TRUE(BuildNtlmAuthenticate(challenge, static_cast<int32_t>(challengeBytes.size()),
                                    authenticate, "bob", "CORP", "pa55word"));
  const std::string negotiateText = Base64Of(negotiate, NtlmNegotiateLength(negotiate));
  const std::string authenticateText = Base64Of(authenticate, NtlmAuthenticateLength(authenticate));
  EXPECT_EQ(body, negotiateText + "\n" + authenticateText + "\n");

  const std::string basic = "Q09SUFxib2I6cGE1NXdvcmQ="; // "CORP\bob:pa55word"
  bool opened = false;
  bool closed = false;
  for (const std::string& line : sink.Lines()) {
    EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    EXPECT_EQ(line.find(basic), std::string::npos) << line;
    EXPECT_EQ(line.find(negotiateText), std::string::npos) << line;
    EXPECT_EQ(line.find(authenticateText), std::string::npos) << line;
    opened = opened || line.find("Connection opened with 127.0.0.1:" + port_) != std::string::npos;
    closed = closed || line.find("Connection closed with 127.0.0.1:" + port_) != std::string::npos;
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(HttpClientTest, ConnectionLogLines) {
  struct Case {
    const char* label;
    uint32_t language;
    std::string wantOpened;
    std::string wantError;
    std::string wantClosed;
  };

  const Case cases[] = {
      {"English", 0, "Connection opened with 127.0.0.1:PORT",
       "Error: Permanent HTTP handling problem", "Connection closed with 127.0.0.1:PORT"},
      {"German", 1,
       "Verbindung ge\xF6"
       "ffnet mit 127.0.0.1:PORT",
       "Dauerhaftes Problem bei der HTTP-Verarbeitung",
       "Verbindung geschlossen mit 127.0.0.1:PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CaptureSink sink;
    SetLogSink(&sink);
    SetCurrentLanguage(c.language);
    const uint64_t options = kOptionVerbose;
    std::string body;
    const int result = Fetch(Url("http://127.0.0.1:PORT/error"), "", kHttpNoLimit, body, &options);
    SetCurrentLanguage(0);
    SetLogSink(nullptr);
    EXPECT_EQ(result, kStatusHttpPermanent);
    const std::vector<std::string> lines = sink.Lines();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_NE(lines.front().find(Url(c.wantOpened)), std::string::npos) << lines.front();
    EXPECT_NE(lines[lines.size() - 2].find(c.wantError), std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find(Url(c.wantClosed)), std::string::npos) << lines.back();
  }
}

// tinyproxy in the foreground on loopback, allowed to tunnel only to connectPort.
class TinyProxy {
public:
  TinyProxy(const std::filesystem::path& folder, int connectPort)
      : port_(ClosedLoopbackPort(false)) {
    const std::string config = (folder / "tinyproxy.conf").string();
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                          << "MaxClients 20\nAllow 127.0.0.1\nConnectPort " << connectPort
                          << "\nLogLevel Warning\n";
    EXPECT_TRUE(process_.Start({"/usr/bin/tinyproxy", "-d", "-c", config}));
    EXPECT_TRUE(process_.WaitListening(port_));
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
  int port_;
  PeerProgram process_;
};

TEST_F(HttpClientTest, ThroughTinyproxy) {
  TinyProxy proxy(home_, ClosedLoopbackPort(false));
  CaptureSink sink;
  SetLogSink(&sink);
  const uint64_t options = kOptionVerbose;
  std::string body;
  const int result =
      Fetch(Url("http://127.0.0.1:PORT/counted"), proxy.Address(), kHttpNoLimit, body, &options);
  SetLogSink(nullptr);
  EXPECT_EQ(result, 0);
  // tinyproxy forwards only requests in absolute form (RFC 7230 section 5.3.2).
  EXPECT_EQ(body, "counted body\r\n");
  bool via = false;
  for (const std::string& line : sink.Lines()) {
    via = via || line.find(Url("Connection opened with 127.0.0.1:PORT via ") + proxy.Address()) !=
                     std::string::npos;
  }
  EXPECT_TRUE(via);

  // A tunnel to a port the proxy does not allow: its refusal ends the fetch.
  EXPECT_EQ(Fetch(Url("https://127.0.0.1:PORT/counted"), proxy.Address(), kHttpNoLimit, body),
            kStatusHttpPermanent);
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(HttpClientTest, HttpsDirectAndThroughATunnel) {
  // "openssl s_server -HTTP" answers "GET /name" with the file, which holds a whole answer.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello https";
  std::ofstream(home_ / "answer.txt", std::ios::binary) << answer;
  const int tlsPort = ClosedLoopbackPort(false);
  OpensslPeer server({"s_server", "-accept", std::to_string(tlsPort), "-cert",
                      NetFixture("server.pem"), "-key", NetFixture("server.key"), "-naccept", "2",
                      "-HTTP"},
                     home_.string());
  ASSERT_TRUE(server.WaitForOutput("ACCEPT")) << server.Output();
  const std::string url = "https://127.0.0.1:" + std::to_string(tlsPort) + "/answer.txt";
  std::string body;
  EXPECT_EQ(Fetch(url, "", kHttpNoLimit, body), 0) << server.Output();
  EXPECT_EQ(body, "hello https");

  TinyProxy proxy(home_, tlsPort);
  EXPECT_EQ(Fetch(url, proxy.Address(), kHttpNoLimit, body), 0) << server.Output();
  EXPECT_EQ(body, "hello https");

  // Without client TLS contexts an "https" request is not sent at all, in particular not in
  // plain text. (The next test's network start makes the contexts again.)
  FreeTlsContexts();
  EXPECT_EQ(Fetch(Url("https://127.0.0.1:PORT/counted"), "", kHttpNoLimit, body),
            kStatusTlsNotInitialised);
  EXPECT_EQ(TempFileCount(), 0);
}

} // namespace
} // namespace brask
