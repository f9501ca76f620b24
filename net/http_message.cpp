// Request lines, response header lines, status and connection headers, and response bodies of
// the HTTP client.
#include "net/http_message.h"

#include "config/app_context.h"
#include "foundation/date_time.h"
#include "foundation/disk_file.h"
#include "foundation/hex_text.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "net/keyword_text.h"
#include "net/line_transfer.h"
#include "net/socket.h"
#include "net/transfer_private.h"

#include <algorithm>
#include <cstdint>

namespace brask {

namespace {

// Carries one HTTP exchange over a caller's socket, from endpoints and request lines to a response
// body in a temporary file. The calls follow the order on the wire: endpoints are made first, a
// request is sent, the header lines are read, and ReadHttpBody then uses those lines to tell
// whether a body follows and how it is framed. Header lines must therefore be read in full before
// the body. No state is kept between calls; all of it travels in the arguments. Answers that break
// a size limit end as kStatusHttpPermanent, while most socket errors pass through unchanged.
constexpr char kContentLength[] = "Content-Length:";
constexpr char kTransferEncoding[] = "Transfer-Encoding:";

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Reads a port text: 0 for an empty text; false for anything but decimal digits with a value up
// to 65535.
bool ParsePort(const SharedString& text, int32_t& portOut) {
  uint32_t value = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    if (!IsDigit(text.At(i))) {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(text.At(i) - '0');
    // Testing after each digit keeps the value small enough that the next multiplication cannot
    // overflow, however long the text is. "65536" reaches 6553, then 65536, and is refused.
    if (value > 65535) {
      return false;
    }
  }
  portOut = static_cast<int32_t>(value);
  return true;
}

bool EqualsNoCase(const SharedString& text, const char* word) {
  return TextSlice(text).EqualsNoCaseExact(TextSlice::FromCString(word));
}

// The trimmed value of a Content-Length line: its leading decimal digits (0 without any, as a
// number is read in the rest of the program). False for a negative value or one beyond 32 bits.
bool ParseContentLength(SharedString value, uint64_t& lengthOut) {
  value.Trim();
  if (!value.IsEmpty() && value.At(0) == '-') {
    return false;
  }
  uint64_t length = 0;
  for (int32_t i = value.At(0) == '+' ? 1 : 0; i < value.Length() && IsDigit(value.At(i)); ++i) {
    length = length * 10 + static_cast<uint64_t>(value.At(i) - '0');
    // Checked per digit so that the 64-bit sum cannot wrap on a long run of digits. 4294967295
    // passes and 4294967296 is refused.
    if (length > UINT32_MAX) {
      return false;
    }
  }
  lengthOut = length;
  return true;
}

// A chunk-size line: hexadecimal digits up to the first other character (RFC 7230 section 4.1.1
// chunk extensions follow a ';'). False when the size passes limit.
bool ParseChunkSize(SharedString line, uint64_t limit, uint64_t& sizeOut) {
  line.TrimBlanks();
  uint64_t size = 0;
  for (int32_t i = 0; i < line.Length(); ++i) {
    const uint8_t digit = HexDigitValue(line.At(i));
    // A value above 15 marks a character that is no hexadecimal digit. "1A;x=1" gives 1, then 1 *
    // 16 + 10 = 26, and stops at the ';'.
    if (digit > 15) {
      break;
    }
    size = size * 16 + digit;
    if (size > limit) {
      return false;
    }
  }
  sizeOut = size;
  return true;
}

// Receives exactly count body bytes into the file within the read and total time-outs.
int ReceiveBodyBytes(Socket& socket, DiskFile& file, uint64_t count, uint32_t readTimeoutMs,
                     uint32_t totalTimeoutMs) {
  return socket.ReceiveToFile(file, count, kHttpBodyBlockSize, readTimeoutMs, totalTimeoutMs, 0,
                              count);
}

} // namespace

// Both outputs are written only at the end, so a bad scheme or port leaves them as they were. A
// proxyOut port of 0 is how the caller learns that no proxy is used; a given proxy always ends
// with a non-zero port.
int MakeHttpEndpoints(const SharedString& host, const SharedString& portText,
                      const SharedString& proxy, const SharedString& scheme, NetEndpoint& targetOut,
                      NetEndpoint& proxyOut) {
  int32_t port = 0;
  int32_t option = kEndpointPlain;
  if (EqualsNoCase(scheme, "http")) {
    option = kEndpointPlain;
  } else if (EqualsNoCase(scheme, "https")) {
    option = kEndpointStartsWithTls;
  } else {
    return kStatusProtocolNotSupported;
  }
  if (!ParsePort(portText, port)) {
    return kStatusParse;
  }
  // An empty port text and an explicit "0" both arrive here as 0 and take the scheme's default, so
  // "https" without a port becomes 443.
  if (port == 0) {
    port = option == kEndpointStartsWithTls ? 443 : 80;
  }

  SharedString proxyHost;
  int32_t proxyPort = 0;
  if (!proxy.IsBlank()) {
    SharedString proxyPortText;
    proxyHost = proxy;
    proxyHost.TrimBlanks();
    SharedString rest = proxyHost;
    // With "cache:8080" the host becomes "cache" and rest holds "8080". Without a colon the port
    // text stays empty, and the proxy port falls to 80 below, whatever the scheme of the target.
    if (rest.SplitAtChar(':', proxyHost)) {
      proxyPortText = rest;
    }
    if (!ParsePort(proxyPortText, proxyPort)) {
      return kStatusParse;
    }
    if (proxyPort == 0) {
      proxyPort = 80;
    }
  }
  targetOut = NetEndpoint(HostAddresses::FromName(host), port, kTransportStream, option);
  proxyOut =
      NetEndpoint(HostAddresses::FromName(proxyHost), proxyPort, kTransportStream, kEndpointPlain);
  return kOk;
}

void AppendHostLine(const NetEndpoint& target, StringArray& lines) {
  lines.Append(SharedString("Host: ") + target.ToText(target.port != 80 && target.port != 443));
}

int SendHttpRequest(Socket& socket, const SharedString& method, bool viaProxy,
                    const SharedString& url, const NetEndpoint& target,
                    const SharedString& authorization, const SharedString& pathWithQuery,
                    const StringArray& headerLines, const uint64_t* options) {
  StringArray lines;
  // A proxy needs the whole URL to know where to forward the request; the origin server gets only
  // the path and query.
  lines.Append(method + " " + (viaProxy ? url : pathWithQuery) + " HTTP/1.1");
  lines.Append(SharedString("User-Agent: ") + kHttpUserAgent);
  AppendHostLine(target, lines);
  if (!authorization.IsBlank()) {
    lines.Append(SharedString("Authorization: ") + authorization);
  }
  lines.Append("Accept: */*");
  lines.AppendAll(headerLines);
  // The empty line ends the header section. It has to come after the caller's lines, or the server
  // would take them for body data.
  lines.Append(SharedString());
  return socket.SendLines(lines, kHttpSendTimeoutMs, options);
}

int SendConnectRequest(Socket& socket, const NetEndpoint& target, const uint64_t* options) {
  StringArray lines;
  // The port is written even when it is 80 or 443, because CONNECT requires host and port in its
  // target.
  lines.Append(SharedString("CONNECT ") + target.ToText(true) + " HTTP/1.1");
  AppendHostLine(target, lines);
  lines.Append(SharedString());
  int result = socket.SendLines(lines, kHttpSendTimeoutMs, options);
  if (result != 0) {
    return result;
  }
  StringArray answer;
  result = ReadHttpHeaderLines(socket, answer, options);
  if (result != 0) {
    return result;
  }
  // At(1) is null when the proxy sent no header lines, which counts as a refusal just like a
  // status of 300 or more, such as 407.
  const SharedString* status = answer.At(1);
  if (status == nullptr || HttpStatusCode(*status) >= 300) {
    return kStatusHttpPermanent;
  }
  return kOk;
}

int ReadHttpHeaderLines(Socket& socket, StringArray& linesOut, const uint64_t* options) {
  const int code = ReadLinesUntilEmpty(socket, linesOut, kHttpHeaderTimeoutMs, kHttpMaxLineLength,
                                       options, kHttpMaxHeaderLines);
  // Both codes mean that the answer went over a header limit, so they are folded into the one
  // status for unacceptable answers. Time-outs and other socket errors keep their own code.
  if (code == kStatusLineTooLong || code == kStatusDataOverLimit) {
    return kStatusHttpPermanent;
  }
  return code;
}

int HttpStatusCode(const SharedString& statusLine) {
  int32_t i = 0;
  while (i < statusLine.Length() && statusLine.At(i) != ' ') {
    ++i;
  }
  if (i == statusLine.Length()) {
    return 0;
  }
  ++i;
  int value = 0;
  // The bound stops the loop after at most six significant digits, so the int cannot overflow on a
  // long digit run.
  for (; i < statusLine.Length() && IsDigit(statusLine.At(i)) && value < 100000; ++i) {
    value = value * 10 + (statusLine.At(i) - '0');
  }
  // A status that is missing or zero after the space becomes 599, so callers that test for 500 and
  // above treat it as a server failure. "HTTP/1.1 404 Not Found" gives 404, "HTTP/1.1 OK" gives
  // 599.
  return value == 0 ? 599 : value;
}

// The first Connection line decides and later ones are not looked at. Without one the connection
// counts as open, the HTTP/1.1 default. The NTLM handshake depends on this, since it must continue
// on the same connection.
bool HttpKeepsConnection(const StringArray& lines) {
  SharedString value;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    if (TakeAfterKeyword(*lines.At(i), TextSlice::FromCString("CONNECTION:"), value) == 1) {
      value.TrimBlanks();
      return !EqualsNoCase(value, "CLOSE");
    }
  }
  return true;
}

bool HasHeaderLine(const StringArray& lines, const TextSlice& keyword) {
  SharedString value;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    if (TakeAfterKeyword(*lines.At(i), keyword, value) == 1) {
      return true;
    }
  }
  return false;
}

int ReadChunkedBody(Socket& socket, DiskFile& file, uint32_t readTimeoutMs, uint32_t totalTimeoutMs,
                    uint64_t bodyLimit, uint32_t& largestChunkOut, const uint64_t* options) {
  const uint32_t start = TicksNow();
  // Chunk-size lines are framing, not headers, so they are read with the verbose bit cleared to
  // keep them out of the log.
  const uint64_t quiet = (options != nullptr ? *options : 0) & ~kOptionVerbose;
  const auto readLine = [&](SharedString& lineOut) {
    // Each line may wait for the read time-out, but not past the end of the total time counted
    // from start. With 10 s per read and 3 s left, it waits 3 s.
    const uint32_t timeoutMs = std::min(readTimeoutMs, RemainingMs(start, totalTimeoutMs));
    const int result = socket.ReadLine(lineOut, timeoutMs, kHttpMaxLineLength, &quiet);
    return result == kStatusLineTooLong ? kStatusHttpPermanent : result;
  };
  uint64_t total = 0;
  uint64_t size = 0;
  SharedString line;
  do {
    int result = readLine(line);
    if (result != kOk) {
      return result;
    }
    // The limit passed is what the body may still grow. With bodyLimit 100 and total 60, a line
    // "32" (50 bytes) exceeds the remaining 40 and fails before its data is read. As an accepted
    // size never exceeds the remainder, the subtraction cannot wrap.
    if (!ParseChunkSize(line, bodyLimit - total, size)) {
      return kStatusHttpPermanent;
    }
    // The size is capped before it is narrowed to 32 bits; a plain cast would turn a chunk of 4
    // GiB into 0.
    largestChunkOut =
        std::max(largestChunkOut, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
    if (size > 0) {
      result =
          ReceiveBodyBytes(socket, file, size, readTimeoutMs, RemainingMs(start, totalTimeoutMs));
      if (result != kOk) {
        return result;
      }
      total += size;
    }
    // The CR LF after the chunk's data, or the empty line after the last chunk.
    result = readLine(line);
    if (result != kOk) {
      return result;
    }
  } while (size > 0);
  return kOk;
}

int ReadHttpBody(Socket& socket, const StringArray& lines, uint32_t readTimeoutMs,
                 uint32_t totalTimeoutMs, uint64_t bodyLimit, SharedString& bodyPathOut,
                 uint32_t& largestChunkOut, const uint64_t* options) {
  largestChunkOut = 0;
  uint64_t length = 0;
  bool hasBody = false;
  bool chunked = false;
  SharedString value;
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    const SharedString& line = *lines.At(i);
    if (TakeAfterKeyword(line, TextSlice::FromCString(kContentLength), value) == 1) {
      if (!ParseContentLength(value, length)) {
        return kStatusHttpPermanent;
      }
      // A length of 0 announces no body, but it must not cancel a Transfer-Encoding line seen
      // earlier.
      hasBody = hasBody || length != 0;
    } else if (TakeAfterKeyword(line, TextSlice::FromCString(kTransferEncoding), value) == 1) {
      hasBody = true;
      value.TrimBlanks();
      chunked = EqualsNoCase(value, "chunked");
    }
  }
  bodyPathOut.Clear();
  if (!hasBody) {
    return kOk;
  }
  // A declared length can be refused before a file is made. For a chunked body the total is not
  // known yet, so ReadChunkedBody applies the limit chunk by chunk, and a Content-Length sent
  // alongside is ignored.
  if (!chunked && length > bodyLimit) {
    return kStatusHttpPermanent;
  }
  DiskFile file;
  AppContext* context = GetAppContext();
  if (context == nullptr || !context->CreateTempFile(file)) {
    return kStatusCreateFile;
  }
  int result = kOk;
  if (chunked) {
    result = ReadChunkedBody(socket, file, readTimeoutMs, totalTimeoutMs, bodyLimit,
                             largestChunkOut, options);
  } else if (length != 0) {
    result = ReceiveBodyBytes(socket, file, length, readTimeoutMs, totalTimeoutMs);
  }
  // Close runs whatever the result so far, but its failure is reported only when nothing failed
  // earlier, so the first error reaches the caller.
  if (!file.Close() && result == kOk) {
    result = kStatusWriteFile;
  }
  // The partial file is removed here, and bodyPathOut stays empty because it is set only on
  // success.
  if (result != kOk) {
    (void)DeleteFileAt(file.Path());
    return result;
  }
  // From here on the caller owns the file and has to delete it.
  bodyPathOut = file.Path();
  return kOk;
}

} // namespace brask
