// Socket::OpenHttpConnection and Socket::ConnectHttp: the connection of one HTTP request,
// directly, to a proxy, or through a proxy's CONNECT tunnel, with TLS for "https".
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/connect.h"
#include "net/http_message.h"
#include "net/net_endpoint.h"
#include "net/network_startup.h"
#include "net/socket.h"
#include "net/tls_context.h"

namespace brask {

namespace {

// The client handshake of an "https" connection. An https request never goes out in plain
// text: without a ready client TLS layer the result is its status.
int StartHttpTls(Socket& socket, const NetEndpoint& target, const uint64_t* options) {
  const int status = ClientTlsStatus();
  if (status != kOk) {
    return status;
  }
  return StartTlsHandshake(socket, target, SharedString(), SharedString(), options);
}

} // namespace

int Socket::OpenHttpConnection(const NetEndpoint& endpoint, const uint64_t* options) {
  const int startup = NetworkStartupError();
  if (startup != kOk) {
    return startup;
  }
  int result = ConnectViaProxy(*this, endpoint, kHttpConnectTimeoutMs, options);
  if (result == kStatusConnectFailed) {
    return kStatusHttpConnectFailed;
  }
  if (result != kOk) {
    return result;
  }
  if (!IsRunning()) {
    return kStatusStopping;
  }
  if (endpoint.option != kEndpointPlain) {
    result = StartHttpTls(*this, endpoint, options);
    if (result != kOk) {
      return result;
    }
  }
  return WaitWritable(kHttpConnectTimeoutMs) == kOk ? kOk : kStatusHttpConnectFailed;
}

int Socket::ConnectHttp(const NetEndpoint& target, const NetEndpoint& proxy,
                        const uint64_t* options) {
  const bool viaProxy = proxy.port != 0;
  const NetEndpoint endpoint(viaProxy ? proxy : target);
  if (!viaProxy || target.option == kEndpointPlain) {
    return OpenHttpConnection(endpoint, options);
  }
  // A tunnel (RFC 7231 section 4.3.6): a plain connection to the proxy, CONNECT, then TLS with
  // the target through it.
  int result = OpenHttpConnection(endpoint, options);
  if (result == kOk) {
    result = SendConnectRequest(*this, target, options);
  }
  if (result == kOk) {
    result = StartHttpTls(*this, target, options);
  }
  return result;
}

} // namespace brask
