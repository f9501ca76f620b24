// The pieces of an HTTP exchange: endpoints of a URL, status and connection headers, the request
// as it goes on the wire (with the credential masked in the log), header limits, and bodies
// (counted, chunked, absent, too large) read over a loopback connection into temporary files.
#include "foundation/log.h"
#include "foundation/status_codes.h"
#include "net/http_message.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/charset_test_util.h"
#include "tests/net/http_home.h"
#include "tests/net/loopback_pair.h"

namespace brask {
namespace {

StringArray Lines(std::initializer_list<const char*> texts) {
  StringArray lines;
  for (const char* text : texts) {
    lines.Append(text);
  }
  return lines;
}

// Sends bytes from the server side of a pair, then closes it, in a thread of its own.
class PeerWriter {
public:
  PeerWriter(Socket& server, std::string bytes)
      : thread_([&server, bytes = std::move(bytes)] {
          (void)server.SendAll(bytes.data(), static_cast<uint32_t>(bytes.size()), 5000);
          (void)server.Close(0, nullptr);
        }) {}

  PeerWriter(const PeerWriter&) = delete;
  PeerWriter& operator=(const PeerWriter&) = delete;

  ~PeerWriter() { thread_.join(); }

private:
  std::thread thread_;
};

// Everything the peer received until the client closed.
std::string ReceiveAll(Socket& server) {
  std::string received;
  char buffer[4096];
  while (true) {
    uint32_t count = 0;
    const int code = server.ReceiveWithTimeout(buffer, 1, count, 5000);
    received.append(buffer, count);
    if (code != 0) {
      return received;
    }
  }
}

TEST(HttpMessage, MakeEndpoints) {
  struct Case {
    const char* label;
    const char* port;
    const char* proxy;
    const char* scheme;
    int want;
    int32_t wantPort;
    int32_t wantOption;
    int32_t wantProxyPort;
    const char* wantProxyHost;
  };

  const Case cases[] = {
      {"http default port", "", "", "http", 0, 80, 0, 0, ""},
      {"https default port, TLS", "", "", "HTTPS", 0, 443, 1, 0, ""},
      {"port 0 is the default", "0", "", "https", 0, 443, 1, 0, ""},
      {"port given", "8080", "", "http", 0, 8080, 0, 0, ""},
      {"proxy without port", "", "proxy.example", "http", 0, 80, 0, 80, "proxy.example"},
      {"proxy with port 0", "", "proxy.example:0", "http", 0, 80, 0, 80, "proxy.example"},
      {"proxy with port", "", "proxy.example:3128", "https", 0, 443, 1, 3128, "proxy.example"},
      {"blank proxy is none", "", "   ", "http", 0, 80, 0, 0, ""},
      {"file is not supported", "", "", "file", kStatusProtocolNotSupported, 0, 0, 0, ""},
      {"ftp is not supported", "", "", "ftp", kStatusProtocolNotSupported, 0, 0, 0, ""},
      {"port not a number", "80a", "", "http", kStatusParse, 0, 0, 0, ""},
      {"port beyond 16 bits", "65536", "", "http", kStatusParse, 0, 0, 0, ""},
      {"proxy port not a number", "", "proxy:x", "http", kStatusParse, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NetEndpoint target;
    NetEndpoint proxy;
    ASSERT_EQ(MakeHttpEndpoints("Host.Example", c.port, c.proxy, c.scheme, target, proxy), c.want);
    if (c.want != 0) {
      continue;
    }
    EXPECT_EQ(Str(target.host.name), "Host.Example");
    EXPECT_EQ(target.port, c.wantPort);
    EXPECT_EQ(target.transportKind, 2);
    EXPECT_EQ(target.option, c.wantOption);
    EXPECT_EQ(Str(proxy.host.name), c.wantProxyHost);
    EXPECT_EQ(proxy.port, c.wantProxyPort);
    EXPECT_EQ(proxy.option, 0);
  }
}

TEST(HttpMessage, StatusCode) {
  struct Case {
    const char* label;
    const char* line;
    int want;
  };

  const Case cases[] = {
      {"ok", "HTTP/1.1 200 OK", 200},
      {"no reason", "HTTP/1.0 404", 404},
      {"no space", "HTTP/1.1", 0},
      {"not a number", "HTTP/1.1 abc OK", 599},
      {"two spaces", "HTTP/1.1  200 OK", 599},
      {"huge number does not wrap", "HTTP/1.1 99999999999999 X", 999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HttpStatusCode(c.line), c.want);
  }
}

TEST(HttpMessage, KeepsConnectionAndHeaderLines) {
  struct Case {
    const char* label;
    StringArray lines;
    bool wantKeeps;
  };

  Case cases[] = {
      {"no connection line", Lines({"HTTP/1.1 401 X", "Content-Length: 0"}), true},
      {"close", Lines({"HTTP/1.1 401 X", "Connection: close"}), false},
      {"close in capitals with blanks", Lines({"HTTP/1.1 401 X", "CONNECTION:   CLOSE  "}), false},
      {"keep-alive", Lines({"HTTP/1.1 401 X", "connection: keep-alive"}), true},
      {"first line decides", Lines({"Connection: keep-alive", "Connection: close"}), true},
      {"close, then something", Lines({"Connection: close, upgrade"}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HttpKeepsConnection(c.lines), c.wantKeeps);
  }
  const StringArray lines = Lines({"HTTP/1.1 200 OK", "content-TYPE: text/plain"});
  EXPECT_TRUE(HasHeaderLine(lines, TextSlice::FromCString("Content-Type:")));
  EXPECT_FALSE(HasHeaderLine(lines, TextSlice::FromCString("Content-Length:")));
}

TEST(HttpMessage, RequestOnTheWire) {
  struct Case {
    const char* label;
    const char* method;
    bool viaProxy;
    int32_t port;
    const char* authorization;
    StringArray extra;
    std::string want;
  };

  Case cases[] = {
      {"direct, default port", "GET", false, 80, "", Lines({}),
       "GET /ca.crl?x=1 HTTP/1.1\r\nUser-Agent: qovr/1.0\r\nHost: CRL.Example\r\n"
       "Accept: */*\r\n\r\n"},
      {"through a proxy, other port", "GET", true, 8080, "", Lines({}),
       "GET http://CRL.Example:8080/ca.crl?x=1 HTTP/1.1\r\nUser-Agent: qovr/1.0\r\n"
       "Host: CRL.Example:8080\r\nAccept: */*\r\n\r\n"},
      {"port 443 hidden, credentials, extra lines", "POST", false, 443,
       "Basic Ym9iOg==", Lines({"Content-Length:3", "Content-Type: application/ocsp-request"}),
       "POST /ca.crl?x=1 HTTP/1.1\r\nUser-Agent: qovr/1.0\r\nHost: CRL.Example\r\n"
       "Authorization: Basic Ym9iOg==\r\nAccept: */*\r\nContent-Length:3\r\n"
       "Content-Type: application/ocsp-request\r\n\r\n"},
      {"blank authorization left out", "GET", false, 81, "  ", Lines({}),
       "GET /ca.crl?x=1 HTTP/1.1\r\nUser-Agent: qovr/1.0\r\nHost: CRL.Example:81\r\n"
       "Accept: */*\r\n\r\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    const NetEndpoint target(HostAddresses::FromName("CRL.Example"), c.port, 2, 0);
    SharedString url = "http://CRL.Example:";
    url.AppendDecimalInt(c.port);
    url += "/ca.crl?x=1";
    ASSERT_EQ(SendHttpRequest(client, c.method, c.viaProxy, url, target, c.authorization,
                              "/ca.crl?x=1", c.extra, nullptr),
              0);
    ASSERT_EQ(client.Close(0, nullptr), 0);
    EXPECT_EQ(ReceiveAll(server), c.want);
  }
}

TEST(HttpMessage, CredentialsNeverLogged) {
  CaptureSink sink;
  SetLogSink(&sink);
  Socket client;
  Socket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
  const NetEndpoint target(HostAddresses::FromName("crl.example"), 80, 2, 0);
  const uint64_t options = kOptionVerbose;
  const int result = SendHttpRequest(client, "GET", false, "http://crl.example/", target,
                                     "Basic c2VjcmV0OnB3", "/", StringArray(), &options);
  SetLogSink(nullptr);
  ASSERT_EQ(result, 0);
  bool sawMasked = false;
  for (const std::string& line : sink.Lines()) {
    EXPECT_EQ(line.find("c2VjcmV0OnB3"), std::string::npos) << line;
    sawMasked = sawMasked || line.find("Authorization: ********") != std::string::npos;
  }
  EXPECT_TRUE(sawMasked);
}

class HttpBodyTest : public HttpHomeTest {};

TEST_F(HttpBodyTest, Bodies) {
  struct Case {
    const char* label;
    StringArray lines;
    std::string wire;
    uint64_t limit;
    int want;
    bool wantFile;
    std::string wantBody;
    uint32_t wantLargestChunk;
  };

  Case cases[] = {
      {"counted", Lines({"HTTP/1.1 200 OK", "Content-Length: 5"}), "hello and more", 100, 0, true,
       "hello", 0},
      {"later length wins", Lines({"Content-Length: 9", "content-length:  3 "}), "abcdef", 100, 0,
       true, "abc", 0},
      {"length 0 is no body", Lines({"HTTP/1.1 200 OK", "Content-Length: 0"}), "ignored", 100, 0,
       false, "", 0},
      {"no length, no encoding", Lines({"HTTP/1.1 200 OK"}), "ignored", 100, 0, false, "", 0},
      {"chunked with extension and trailer line",
       Lines({"HTTP/1.1 200 OK", "Transfer-Encoding:  Chunked "}),
       "5;name=val\r\nhello\r\n1A\r\n-abcdefghijklmnopqrstuvwxy\r\n0\r\n\r\n", 100, 0, true,
       "hello-abcdefghijklmnopqrstuvwxy", 0x1A},
      {"chunked wins over a length", Lines({"Content-Length: 2", "Transfer-Encoding: chunked"}),
       "3\r\nabc\r\n0\r\n\r\n", 100, 0, true, "abc", 3},
      {"other transfer coding leaves the file empty", Lines({"Transfer-Encoding: gzip"}), "xyz",
       100, 0, true, "", 0},
      {"length at the limit", Lines({"Content-Length: 4"}), "abcd", 4, 0, true, "abcd", 0},
      {"length over the limit", Lines({"Content-Length: 5"}), "abcde", 4, kStatusHttpPermanent,
       false, "", 0},
      {"negative length", Lines({"Content-Length: -5"}), "abcde", 100, kStatusHttpPermanent, false,
       "", 0},
      {"length beyond 32 bits", Lines({"Content-Length: 4294967296"}), "abcde", UINT64_MAX,
       kStatusHttpPermanent, false, "", 0},
      {"chunks over the limit", Lines({"Transfer-Encoding: chunked"}),
       "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", 5, kStatusHttpPermanent, false, "", 0},
      {"huge chunk size", Lines({"Transfer-Encoding: chunked"}), "FFFFFFFFFFFFFFFFFFFF\r\n",
       UINT64_MAX - 1, kStatusHttpPermanent, false, "", 0},
      {"peer closes inside the body", Lines({"Content-Length: 10"}), "short", 100,
       kStatusPeerClosed, false, "", 0},
      {"peer closes inside a chunk", Lines({"Transfer-Encoding: chunked"}), "a\r\nshort", 100,
       kStatusPeerClosed, false, "", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    SharedString path = "stale";
    uint32_t largest = 99;
    int result = 0;
    {
      PeerWriter writer(server, c.wire);
      result = ReadHttpBody(client, c.lines, 5000, 10000, c.limit, path, largest, nullptr);
    }
    EXPECT_EQ(result, c.want);
    if (c.want == 0) {
      EXPECT_EQ(largest, c.wantLargestChunk);
      EXPECT_EQ(path.IsEmpty(), !c.wantFile);
    }
    if (c.want == 0 && c.wantFile) {
      EXPECT_EQ(ReadBytes(path.CStr()), c.wantBody);
      std::filesystem::remove(path.CStr());
    }
    EXPECT_EQ(TempFileCount(), 0);
  }
}

TEST_F(HttpBodyTest, HeaderLimits) {
  struct Case {
    const char* label;
    std::string wire;
    int want;
    uint32_t wantLines;
  };

  std::string manyLines;
  for (int i = 0; i <= kHttpMaxHeaderLines; ++i) {
    manyLines += "X-Line: " + std::to_string(i) + "\r\n";
  }
  const Case cases[] = {
      {"lines up to the empty one", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 0, 2},
      {"empty answer", "\r\n", 0, 0},
      {"line too long",
       "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpMaxLineLength, 'x') + "\r\n\r\n",
       kStatusHttpPermanent, 1},
      {"too many lines", manyLines + "\r\n", kStatusHttpPermanent,
       static_cast<uint32_t>(kHttpMaxHeaderLines)},
      {"peer closes before the empty line", "HTTP/1.1 200 OK\r\n", kStatusPeerClosed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Socket client;
    Socket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(false, client, server));
    StringArray lines;
    int result = 0;
    {
      PeerWriter writer(server, c.wire);
      result = ReadHttpHeaderLines(client, lines, nullptr);
    }
    EXPECT_EQ(result, c.want);
    EXPECT_EQ(lines.Count(), c.wantLines);
  }
}

} // namespace
} // namespace brask
