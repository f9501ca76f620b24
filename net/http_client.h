// The HTTP/1.1 client that fetches revocation data (CRLs, OCSP answers): one GET of one URL,
// directly, through an HTTP proxy, or through a proxy's CONNECT tunnel for "https"; TLS for
// "https"; Basic credentials from the URL's user information sent with the first request; an
// NTLM handshake on the same connection when the server answers 401 and offers it; at most five
// requests per fetch (the URL and four redirect targets); the body streamed into a temporary
// file whose path goes back to the caller.
//
// The client keeps no state: every call connects, makes its exchange and closes, in the caller's
// thread, on a Socket that the caller owns and that no other thread uses meanwhile. Several
// threads may fetch at once on their own sockets.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

class Socket;

// The most requests of one fetch: the URL itself and four redirect targets.
constexpr uint32_t kHttpMaxRequests = 5;

// Fetches url with GET (proxy: "host[:port]", blank for none). bodyPathOut comes in empty; after
// 0 it holds the path of the temporary file with the response body, or is empty when the answer
// had none (the caller deletes the file). A body larger than bodyLimit bytes gives 202. Options
// bit 0 logs the connection and every request and response line (credentials masked).
//
// Results: 0 (also for a 4xx answer other than 401, and a redirect without a location); 1
// stopping; 18 no connection to the host or proxy; 20, 21 the body file could not be made or
// written; 40 the URL or a redirect location cannot be split; 160 "https" while the client TLS
// layer is not ready; 195 headers or body did not arrive in time; 200 a scheme other than
// "http" and "https"; 201 a sixth request would be needed; 202 no answer, a status of 500 or
// more, a CONNECT refused, authentication refused or impossible, or an answer over its limits;
// the codes of the TLS and socket layers. On any result but 0 no body file is left.
[[nodiscard]] int HttpGet(Socket& socket, const SharedString& url, const SharedString& proxy,
                          SharedString& bodyPathOut, uint64_t bodyLimit, const uint64_t* options);

// The engine behind HttpGet with every input: the method, the caller's extra header lines
// (a "Content-Length:" and a "Content-Type: application/octet-stream" line are added to them
// when a body file is sent and they lack one), the path of a body file to send after the request
// (blank for none; 22 when it cannot be opened), the array that receives the response header
// lines, and the number of requests made before this one (0 for a first call). Follows a
// redirect (300, 301, 302, 303, 307) by calling itself with the location. The results of
// HttpGet.
[[nodiscard]] int HttpRequest(Socket& socket, const SharedString& url, const SharedString& proxy,
                              const SharedString& method, StringArray& headerLines,
                              const SharedString& bodyFile, StringArray& responseLinesOut,
                              SharedString& bodyPathOut, uint32_t depth, uint64_t bodyLimit,
                              const uint64_t* options);

} // namespace brask
