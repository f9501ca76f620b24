// Outbound connections through an optional SOCKS proxy, and the one-shot exchanges.
#include "net/connect.h"

#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "net/host_resolve.h"
#include "net/network_startup.h"
#include "net/socket.h"
#include "net/socks.h"

namespace brask {
namespace {

// The linger of a socket closed after a failed proxy handshake.
constexpr uint32_t kSocksFailureLingerMs = 60000;

uint64_t OptionsOf(const uint64_t* options) {
  return options == nullptr ? 0 : *options;
}

// Recognises the marker values that stand for no address. OpenConnection applies this only to a
// host with a single address and reports such a host as not resolved instead of connecting to it.
bool IsUnsetAddress(const IpAddress& address) {
  // The IPv6 marker is the all-ones address; the helper answers the opposite question, hence the
  // negation.
  return (address.family == kIpFamilyIpv4 && address.ipv4 == kIpv4Unset) ||
         (address.family == kIpFamilyIpv6 && !Ipv6IsNotAllOnes(address.ipv6));
}

// The only local address of the family in the list, or the empty address when there is not
// exactly one.
IpAddress SingleLocalAddress(const IpAddressArray& locals, int32_t family) {
  // Keeps the latest match while counting, and the count decides at the end whether it may be
  // used. With two IPv4 locals and one IPv6 local, an IPv4 target gets the empty address and stays
  // unbound, while an IPv6 target is bound to the one IPv6 address.
  IpAddress single;
  uint32_t count = 0;
  for (uint32_t position = 1; position <= locals.Count(); ++position) {
    if (locals.At(position)->family == family) {
      ++count;
      single = *locals.At(position);
    }
  }
  return count == 1 ? single : IpAddress();
}

// One attempt on one address: open, bind when asked, connect (not for raw sockets). Create
// failures and a stop right after it end the whole walk (fatalOut set).
int TryAddress(Socket& socket, const NetEndpoint& endpoint, const IpAddress& address, int port,
               uint32_t timeoutMs, const uint64_t* options, bool& fatalOut) {
  const bool ipv6 = address.family == kIpFamilyIpv6;
  // The next attempt may need the other family, so the handle of the previous one is dropped
  // before a new one is created.
  static_cast<void>(socket.CloseRaw());
  int code = socket.Create(endpoint.transportKind, ipv6 ? 1 : 0);
  // Another address would not cure a failed create or a shutdown, so both end the walk; the create
  // error wins when both apply.
  if (code != 0 || !IsRunning()) {
    fatalOut = true;
    return code != 0 ? code : kStatusStopping;
  }
  const IpAddress local = SingleLocalAddress(endpoint.localAddresses, address.family);
  if (local.family != kIpFamilyNone) {
    // Port 0 leaves the choice of the local port to the system; only the address is fixed.
    code = ipv6 ? socket.BindIpv6(local.ipv6, 0) : socket.BindIpv4(local.ipv4, 0);
    if (code != 0) {
      return code; // an unusable local address fails this address like a refused connect
    }
  }
  if (endpoint.transportKind == kTransportRaw) {
    return 0;
  }
  return ipv6 ? socket.ConnectWithTimeout(address.ipv6, port, timeoutMs, options)
              : socket.ConnectWithTimeout(address.ipv4, port, timeoutMs, options);
}

// Steps 3 to 6: resolve, then try at most one address per family.
int OpenConnection(Socket& socket, const NetEndpoint& endpoint, HostAddresses& host, int port,
                   uint32_t timeoutMs, const uint64_t* options) {
  // A caller that already supplied addresses skips resolution, and their order decides which is
  // tried first.
  if (host.addresses.IsEmpty()) {
    ConnectResolver* resolver = GetConnectResolver();
    const int code = resolver != nullptr ? resolver->ResolveHost(host, 1, options)
                                         : ResolveHost(socket, host, options);
    if (code != 0) {
      return code;
    }
  }
  if (host.addresses.Count() == 1 && IsUnsetAddress(*host.addresses.At(1))) {
    return kStatusHostNotResolved;
  }
  socket.Remote().SetSingle(host);
  const bool ipv6Usable = (NetworkFlags() & kNetIpv6Sockets) != 0;
  bool triedIpv4 = false;
  bool triedIpv6 = false;
  int lastError = kStatusHostNotResolved; // no address could be tried
  for (uint32_t position = 1; position <= host.addresses.Count(); ++position) {
    const IpAddress& address = *host.addresses.At(position);
    bool* tried = nullptr;
    if (address.family == kIpFamilyIpv4) {
      tried = &triedIpv4;
    } else if (address.family == kIpFamilyIpv6 && ipv6Usable) {
      tried = &triedIpv6;
    } else if (address.family == kIpFamilyIpv6) {
      break;
    } else {
      continue;
    }
    // For the list IPv4 a, IPv6 b, IPv4 c, the walk tries a and b and ends at c.
    if (*tried) {
      break;
    }
    *tried = true;
    bool fatal = false;
    // Each attempt gets the full time-out: with 10000 ms, one IPv4 and one IPv6 address can
    // together take about 20 seconds.
    const int code = TryAddress(socket, endpoint, address, port, timeoutMs, options, fatal);
    if (code == 0) {
      return 0;
    }
    if (fatal) {
      return code;
    }
    // The last failure is the one reported: a refusal (10061) followed by a time-out (6) returns
    // 6.
    lastError = code;
  }
  return lastError;
}

} // namespace

int ConnectViaProxy(Socket& socket, const NetEndpoint& endpoint, uint32_t timeoutMs,
                    const uint64_t* options) {
  const uint64_t bits = OptionsOf(options);
  // A working copy: the proxy may replace host and port below, while endpoint keeps the target for
  // the handshake.
  HostAddresses host(endpoint.host);
  int port = endpoint.port;
  const bool socks4 = (bits & kOptionSocks4) != 0;
  // SOCKS4 wins when both bits are set, so at most one handshake runs.
  const bool socks5 = !socks4 && (bits & kOptionSocks5) != 0;
  if (socks4 || socks5) {
    host = HostAddresses::FromName(socket.SocksHost());
    port = static_cast<int>(socket.SocksPort());
    SharedString text(socks4 ? "SOCKS4 via " : "SOCKS5 via ");
    text += socket.SocksHost();
    socket.LogSent(text, options);
  }
  int code = OpenConnection(socket, endpoint, host, port, timeoutMs, options);
  if (code != 0) {
    static_cast<void>(socket.CloseRaw());
    return code;
  }
  if (socks4 || socks5) {
    SharedString boundAddress;
    int boundPort = 0;
    // The proxy receives the target by name, so the target is not resolved on this path. The bound
    // address and port it hands back are not used.
    code = socks4 ? Socks4Connect(socket, kSocksCommandConnect, endpoint.host.name, endpoint.port,
                                  boundAddress, boundPort, options)
                  : Socks5Connect(socket, kSocksCommandConnect, endpoint.host.name, endpoint.port,
                                  boundAddress, boundPort, options);
    if (code != 0) {
      static_cast<void>(socket.Close(kSocksFailureLingerMs, options));
      return code;
    }
  }
  return 0;
}

// Each step runs only if the one before it succeeded. The time-out is applied afresh to connect,
// send, receive and close, so the whole call can last several times timeoutMs.
int Socket::QueryOnce(const NetEndpoint& endpoint, uint32_t timeoutMs, const void* request,
                      uint32_t requestLength, void* reply, uint32_t replySize,
                      uint32_t& replyCountOut, const uint64_t* options) {
  replyCountOut = 0;
  int code = ConnectViaProxy(*this, endpoint, timeoutMs, options);
  if (code == 0) {
    code = SendAll(request, requestLength, timeoutMs);
  }
  if (code == 0) {
    code = ReceiveWithTimeout(reply, replySize, replyCountOut, timeoutMs);
  }
  // The close runs after a failure too. An earlier error takes precedence over the close result,
  // but a failed close after a good exchange is still reported.
  const int closed = Close(timeoutMs, options);
  return code != 0 ? code : closed;
}

int Socket::SendOnce(const NetEndpoint& endpoint, uint32_t timeoutMs, const void* data,
                     uint32_t length, const uint64_t* options) {
  int code = ConnectViaProxy(*this, endpoint, timeoutMs, options);
  if (code == 0) {
    code = SendAll(data, length, timeoutMs);
  }
  const int closed = Close(timeoutMs, options);
  return code != 0 ? code : closed;
}

} // namespace brask
