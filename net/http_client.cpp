// HttpGet and HttpRequest: one fetch with its redirects, Basic credentials and NTLM handshake.
#include "net/http_client.h"

#include "foundation/base64.h"
#include "foundation/file_stamp.h"
#include "foundation/message_text.h"
#include "foundation/path_helpers.h"
#include "foundation/status_codes.h"
#include "net/http_message.h"
#include "net/keyword_text.h"
#include "net/net_endpoint.h"
#include "net/ntlm_messages.h"
#include "net/socket.h"
#include "net/url_helpers.h"

namespace brask {

namespace {

#include "net/http_client_rows.inc"

constexpr char kLocation[] = "LOCATION:";
constexpr char kWwwAuthenticate[] = "WWW-AUTHENTICATE:";

// The connection-wide values of one request and its authentication round trips.
struct HttpCall {
  Socket& socket;
  const uint64_t* options;
  const SharedString& url;
  const NetEndpoint& target;
  bool absoluteForm; // the request goes to a proxy, not through a tunnel
  const SharedString& pathWithQuery;
  uint64_t bodyLimit;

  int Send(const SharedString& method, const SharedString& authorization,
           const StringArray& headerLines) const {
    return SendHttpRequest(socket, method, absoluteForm, url, target, authorization, pathWithQuery,
                           headerLines, options);
  }

  // Reads the answer's header lines into linesOut (emptied first); 202 when there is none.
  int ReadAnswer(StringArray& linesOut) const {
    linesOut.DeleteStrings();
    const int result = ReadHttpHeaderLines(socket, linesOut, options);
    if (result != kOk) {
      return result;
    }
    return linesOut.IsEmpty() ? kStatusHttpPermanent : kOk;
  }

  int ReadBody(const StringArray& lines, SharedString& bodyPathOut) const {
    uint32_t largestChunk = 0;
    return ReadHttpBody(socket, lines, kHttpBodyTimeoutMs, kHttpBodyTimeoutMs, bodyLimit,
                        bodyPathOut, largestChunk, options);
  }

  // Reads the body of an answer that is passed over (the page of a 401) and deletes it at once.
  int SkipBody(const StringArray& lines) const {
    SharedString path;
    const int result = ReadBody(lines, path);
    if (result == kOk && !path.IsEmpty()) {
      (void)DeleteFileAt(path);
    }
    return result;
  }
};

bool IsRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

// The trimmed value of the first line that begins with the keyword; false without one.
bool FirstHeaderValue(const StringArray& lines, const char* keyword, SharedString& valueOut) {
  for (uint32_t i = 1; i <= lines.Count(); ++i) {
    if (TakeAfterKeyword(*lines.At(i), TextSlice::FromCString(keyword), valueOut) == 1) {
      valueOut.Trim();
      return true;
    }
  }
  return false;
}

bool StartsWithNoCase(const SharedString& text, const char* prefix) {
  return TextSlice(text).StartsWithNoCase(TextSlice::FromCString(prefix));
}

SharedString Base64Text(const ByteBuffer& buffer, int32_t length) {
  SharedString text;
  Base64Encode(buffer.Data(), length, text);
  return text;
}

// The NTLM handshake (MS-NLMP section 3.1.5.1) on the connection that answered 401: negotiate,
// challenge, authenticate. responseLines holds the 401 answer and receives the final one.
int AuthenticateWithNtlm(const HttpCall& call, const SharedString& login,
                         const SharedString& password, StringArray& responseLines,
                         SharedString& bodyPathOut) {
  SharedString user = login;
  SharedString domain;
  if (SplitNtlmDomain(user, domain) != 0) {
    domain.Clear();
  }
  ByteBuffer negotiate;
  negotiate.Allocate(kNtlmNegotiateBufferSize);
  if (!BuildNtlmNegotiate(negotiate, user, domain)) {
    return kStatusHttpPermanent;
  }
  const StringArray noLines;
  int result =
      call.Send("GET", "NTLM " + Base64Text(negotiate, NtlmNegotiateLength(negotiate)), noLines);
  StringArray lines;
  if (result == kOk) {
    result = call.ReadAnswer(lines);
  }
  if (result != kOk) {
    return result;
  }
  SharedString challengeText;
  if (HttpStatusCode(*lines.At(1)) != 401 ||
      !FirstHeaderValue(lines, kWwwAuthenticate, challengeText) || challengeText.IsBlank() ||
      !StartsWithNoCase(challengeText, "NTLM")) {
    return kStatusHttpPermanent;
  }
  result = call.SkipBody(lines);
  if (result != kOk) {
    return result;
  }
  challengeText.Keep(5, challengeText.Length() - 5);
  challengeText.TrimRightBlanks();
  ByteBuffer challenge;
  challenge.Allocate(kNtlmChallengeBufferSize);
  int32_t challengeLength = 0;
  ByteBuffer authenticate;
  authenticate.Allocate(kNtlmAuthenticateBufferSize);
  if (!TextSlice(challengeText).Base64DecodeToBuffer(challenge, challengeLength) ||
      !BuildNtlmAuthenticate(challenge, challengeLength, authenticate, user, domain, password)) {
    return kStatusHttpPermanent;
  }
  result = call.Send(
      "GET", "NTLM " + Base64Text(authenticate, NtlmAuthenticateLength(authenticate)), noLines);
  if (result == kOk) {
    result = call.ReadAnswer(responseLines);
  }
  if (result != kOk) {
    return result;
  }
  if (HttpStatusCode(*responseLines.At(1)) != 200) {
    return kStatusHttpPermanent;
  }
  return call.ReadBody(responseLines, bodyPathOut);
}

// After a 401 to the first request: refused unless the server offers NTLM on a connection that
// stays open and the Basic credentials of the URL (if any) were not what it asked for.
int Authenticate(const HttpCall& call, const SharedString& user, const SharedString& password,
                 StringArray& responseLines, SharedString& bodyPathOut) {
  const int result = call.SkipBody(responseLines);
  if (result != kOk) {
    return result;
  }
  bool basicOffered = false;
  bool ntlmOffered = false;
  SharedString value;
  for (uint32_t i = 1; i <= responseLines.Count(); ++i) {
    if (TakeAfterKeyword(*responseLines.At(i), TextSlice::FromCString(kWwwAuthenticate), value) ==
        1) {
      value.Trim();
      basicOffered = basicOffered || StartsWithNoCase(value, "BASIC");
      ntlmOffered = ntlmOffered || StartsWithNoCase(value, "NTLM");
    }
  }
  if (user.IsBlank() || basicOffered || !ntlmOffered || !HttpKeepsConnection(responseLines)) {
    return kStatusHttpPermanent;
  }
  return AuthenticateWithNtlm(call, user, password, responseLines, bodyPathOut);
}

// One request and its answer on the open connection. redirectOut receives the location of a
// redirect answer.
int Exchange(const HttpCall& call, const SharedString& user, const SharedString& password,
             const SharedString& method, StringArray& headerLines, const SharedString& bodyFile,
             StringArray& responseLines, SharedString& bodyPathOut, SharedString& redirectOut) {
  const SharedString authorization =
      user.IsBlank() ? SharedString() : BasicCredentials(user, password);
  if (!bodyFile.IsBlank()) {
    if (!HasHeaderLine(headerLines, TextSlice::FromCString("Content-Length:"))) {
      SharedString line = "Content-Length:";
      line.AppendUInt64(FileSizeOfPath(bodyFile), 10);
      headerLines.Append(line);
    }
    if (!HasHeaderLine(headerLines, TextSlice::FromCString("Content-Type:"))) {
      headerLines.Append("Content-Type: application/octet-stream");
    }
  }
  int result = call.Send(method, authorization, headerLines);
  if (result == kOk && !bodyFile.IsBlank()) {
    result = call.socket.SendFileByPath(bodyFile, kHttpSendTimeoutMs);
  }
  if (result == kOk) {
    result = call.ReadAnswer(responseLines);
  }
  if (result != kOk) {
    return result;
  }
  const int status = HttpStatusCode(*responseLines.At(1));
  if (status >= 500) {
    return kStatusHttpPermanent;
  }
  if (IsRedirect(status)) {
    // Without a location there is nothing to follow: the answer counts as done, without a body.
    (void)FirstHeaderValue(responseLines, kLocation, redirectOut);
    return kOk;
  }
  if (status == 401) {
    return Authenticate(call, user, password, responseLines, bodyPathOut);
  }
  return call.ReadBody(responseLines, bodyPathOut);
}

} // namespace

int HttpRequest(Socket& socket, const SharedString& url, const SharedString& proxy,
                const SharedString& method, StringArray& headerLines, const SharedString& bodyFile,
                StringArray& responseLinesOut, SharedString& bodyPathOut, uint32_t depth,
                uint64_t bodyLimit, const uint64_t* options) {
  ++depth;
  if (depth > kHttpMaxRequests) {
    return kStatusTooManyRedirects;
  }
  SharedString scheme, user, password, host, port, pathWithQuery, path, query;
  if (!SplitUrl(url, scheme, user, password, host, port, pathWithQuery, path, query)) {
    return kStatusParse;
  }
  NetEndpoint target;
  NetEndpoint proxyEndpoint;
  int result = MakeHttpEndpoints(host, port, proxy, scheme, target, proxyEndpoint);
  if (result != kOk) {
    return result;
  }
  const bool verbose = options != nullptr && (*options & kOptionVerbose) != 0;
  const bool viaProxy = proxyEndpoint.port != 0;
  const SharedString hostText = target.ToText(target.port != 80 && target.port != 443);
  if (verbose) {
    if (viaProxy) {
      const SharedString proxyText =
          proxyEndpoint.ToText(proxyEndpoint.port != 80 && proxyEndpoint.port != 443);
      socket.WriteLog(ReplaceTwoTags(GetLocalizedText(kRowHttpOpenedViaProxy), "<HOST>",
                                     hostText.CStr(), "<PROXY>", proxyText.CStr()),
                      options);
    } else {
      socket.WriteLog(ReplaceTag(GetLocalizedText(kRowHttpOpened), "<HOST>", hostText), options);
    }
  }

  SharedString redirect;
  result = socket.ConnectHttp(target, proxyEndpoint, options);
  if (result == kOk) {
    // Inside a CONNECT tunnel the request goes to the origin server itself, which gets the
    // origin form (RFC 7230 section 5.3.1); only a proxy gets the absolute URL.
    const HttpCall call{
        socket,        options,  url, target, viaProxy && target.option == kEndpointPlain,
        pathWithQuery, bodyLimit};
    result = Exchange(call, user, password, method, headerLines, bodyFile, responseLinesOut,
                      bodyPathOut, redirect);
  }
  (void)socket.Close(kHttpLingerMs, options);
  if (verbose) {
    if (result != kOk) {
      socket.WriteLog(ErrorText(result), options);
    }
    socket.WriteLog(ReplaceTag(GetLocalizedText(kRowHttpClosed), "<HOST>", hostText), options);
  }
  if (result != kOk && !bodyPathOut.IsBlank()) {
    (void)DeleteFileAt(bodyPathOut);
    bodyPathOut.Clear();
  }
  if (result == kOk && !redirect.IsEmpty()) {
    return HttpRequest(socket, redirect, proxy, method, headerLines, bodyFile, responseLinesOut,
                       bodyPathOut, depth, bodyLimit, options);
  }
  return result;
}

int HttpGet(Socket& socket, const SharedString& url, const SharedString& proxy,
            SharedString& bodyPathOut, uint64_t bodyLimit, const uint64_t* options) {
  StringArray headerLines;
  StringArray responseLines;
  return HttpRequest(socket, url, proxy, "GET", headerLines, SharedString(), responseLines,
                     bodyPathOut, 0, bodyLimit, options);
}

} // namespace brask
