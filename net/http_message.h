// The pieces of one HTTP/1.1 exchange (RFC 7230): the endpoints of a URL, the request and CONNECT
// lines, the response header lines with their limits, the status code and connection header,
// and the response body, counted or chunked, streamed into a temporary file.
//
// Results are status codes (foundation/status_codes.h): 0, the program's own codes (20 the
// temporary file could not be made, 21 it could not be written, 195 a total time-out passed, 200
// the scheme is not "http" or "https", 202 the peer's answer is unusable or too large) and the
// codes of the socket layer unchanged. Each function runs in its caller's thread on a Socket that
// only that thread uses.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "foundation/text_slice.h"
#include "net/net_endpoint.h"

#include <cstdint>

namespace brask {

class DiskFile;
class Socket;

constexpr uint32_t kHttpConnectTimeoutMs = 300000;
constexpr uint32_t kHttpSendTimeoutMs = 180000;
constexpr uint32_t kHttpHeaderTimeoutMs = 180000;
constexpr uint32_t kHttpBodyTimeoutMs = 300000;
constexpr uint32_t kHttpLingerMs = 60000;
// Bytes of a body read or written at once.
constexpr uint32_t kHttpBodyBlockSize = 65536;
// The longest response header line or chunk-size line, and the most header lines of one
// response; a peer that sends more gets 202.
constexpr uint32_t kHttpMaxLineLength = 8192;
constexpr int32_t kHttpMaxHeaderLines = 256;

inline constexpr char kHttpUserAgent[] = "qovr/1.0";

// The target and proxy endpoints of a request. The port is the decimal value of portText (80 for
// "http" and 443 for "https" when it is empty or 0); the target has transport kind 2 and option
// word 1 (TLS) for "https". A proxy text that is not blank gives the proxy host and port (80 when
// none or 0 is given); a blank one leaves the proxy with an empty host and port 0 (no proxy).
// 0; 200 when the scheme is neither "http" nor "https" (ASCII case ignored); 40 when a port is
// not a number from 0 to 65535.
[[nodiscard]] int MakeHttpEndpoints(const SharedString& host, const SharedString& portText,
                                    const SharedString& proxy, const SharedString& scheme,
                                    NetEndpoint& targetOut, NetEndpoint& proxyOut);

// Appends "Host: " and the target's host name, with ":" and the port unless it is 80 or 443.
void AppendHostLine(const NetEndpoint& target, StringArray& lines);

// Sends one request in one write within 180 seconds: the request line (the URL as given in
// absolute form when viaProxy is set, else pathWithQuery), "User-Agent:", the Host line,
// "Authorization:" when authorization is not blank (logged masked), "Accept: */*", the caller's
// header lines and the empty line. The codes of Socket::SendLines.
[[nodiscard]] int SendHttpRequest(Socket& socket, const SharedString& method, bool viaProxy,
                                  const SharedString& url, const NetEndpoint& target,
                                  const SharedString& authorization,
                                  const SharedString& pathWithQuery, const StringArray& headerLines,
                                  const uint64_t* options);

// Asks the proxy on the socket for a tunnel to the target (RFC 7231 section 4.3.6) and reads its
// answer: 0 when the proxy answered with a status below 300; 202 for no answer line or any other
// status; else the code of the send or of the header read.
[[nodiscard]] int SendConnectRequest(Socket& socket, const NetEndpoint& target,
                                     const uint64_t* options);

// Reads response header lines up to the empty line into linesOut (appended) within 180 seconds
// in all. 0; 195 when the time passed; 202 when a line is longer than kHttpMaxLineLength or
// there are more than kHttpMaxHeaderLines lines; else the code of Socket::ReadLine.
[[nodiscard]] int ReadHttpHeaderLines(Socket& socket, StringArray& linesOut,
                                      const uint64_t* options);

// The status code of a status line: 0 when the line holds no space; else the decimal number
// after the first space (up to the next space), 599 when that is not a number.
int HttpStatusCode(const SharedString& statusLine);

// False when the first "Connection:" line (RFC 7230 section 6.1) says "close" (ASCII case
// ignored, blanks around it ignored); true otherwise and without such a line.
bool HttpKeepsConnection(const StringArray& lines);

// True when a line begins with the keyword, ASCII case ignored.
bool HasHeaderLine(const StringArray& lines, const TextSlice& keyword);

// Reads the body that the header lines announce (RFC 7230 section 3.3.3): a "Transfer-Encoding:"
// of "chunked" through ReadChunkedBody; else the "Content-Length:" count (the last such line).
// Without a body (no such lines, or a length of 0) bodyPathOut is emptied and the result is 0.
// Otherwise the body goes to a new temporary file, whose path bodyPathOut receives on success
// (the caller deletes it); a "Transfer-Encoding:" other than "chunked" leaves the file empty.
// Each read waits at most readTimeoutMs and all of them totalTimeoutMs. The largest chunk size
// seen is stored in largestChunkOut (0 for a counted body). 0; 20 the file cannot be created; 21
// it cannot be written; 195 the total time passed; 202 a length that is negative or beyond 32
// bits, or a body larger than bodyLimit bytes; else the code of the socket layer. On any error
// no file is left.
[[nodiscard]] int ReadHttpBody(Socket& socket, const StringArray& lines, uint32_t readTimeoutMs,
                               uint32_t totalTimeoutMs, uint64_t bodyLimit,
                               SharedString& bodyPathOut, uint32_t& largestChunkOut,
                               const uint64_t* options);

// Reads a chunked body (RFC 7230 section 4.1) into the open file: chunk-size lines read as
// hexadecimal up to the first other character (extensions ignored), each chunk's data and the
// line after it, until the chunk of size 0 and the line after it. Chunk lines are never logged.
// The codes of ReadHttpBody; the file is not closed here.
[[nodiscard]] int ReadChunkedBody(Socket& socket, DiskFile& file, uint32_t readTimeoutMs,
                                  uint32_t totalTimeoutMs, uint64_t bodyLimit,
                                  uint32_t& largestChunkOut, const uint64_t* options);

} // namespace brask
