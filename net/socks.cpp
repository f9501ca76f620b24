// SOCKS4 and SOCKS5 (RFC 1928, RFC 1929) client handshakes.
#include "net/socks.h"

#include "foundation/ip_address.h"
#include "foundation/status_codes.h"
#include "net/host_resolve.h"
#include "net/socket.h"

#include <array>
#include <cstring>

namespace brask {
namespace {

// Bounds each send of both handshakes separately, not the handshake as a whole.
constexpr uint32_t kSocksSendTimeoutMs = 10000;
// Applies to the SOCKS4 reply only; the SOCKS5 reads go through ReceiveExact, which is given the
// options and no time-out.
constexpr uint32_t kSocksReceiveTimeoutMs = 60000;

// The request buffer of SOCKS4 holds 263 bytes: 8 fixed, the user id and its terminating zero.
constexpr int32_t kSocks4MaxUserId = 254;
// One length byte each (RFC 1928 section 5, RFC 1929 section 2).
constexpr int32_t kSocks5MaxField = 255;

// The method values serve both ways: one is offered in the greeting, and the proxy's choice is
// compared with them.
constexpr uint8_t kSocks5MethodNone = 0x00;
constexpr uint8_t kSocks5MethodPassword = 0x02;
// The address types are used in the request and again to find the length of the reply's tail.
constexpr uint8_t kSocks5TypeIpv4 = 0x01;
constexpr uint8_t kSocks5TypeName = 0x03;
constexpr uint8_t kSocks5TypeIpv6 = 0x04;

// Wipes a buffer that held a password when it goes out of scope.
template <size_t N>
struct SecretBuffer {
  std::array<uint8_t, N> bytes{};

  // explicit_bzero is used because a plain memset on a dying object may be optimized away. As a
  // destructor it covers the early returns too.
  ~SecretBuffer() { explicit_bzero(bytes.data(), bytes.size()); }
};

// Network byte order, high byte first: port 1080 is 0x0438 and goes out as 0x04, 0x38. GetPort is
// the inverse.
void PutPort(uint8_t* at, int port) {
  at[0] = static_cast<uint8_t>((port >> 8) & 0xFF);
  at[1] = static_cast<uint8_t>(port & 0xFF);
}

int GetPort(const uint8_t* at) {
  return (at[0] << 8) | at[1];
}

// The dotted text of four address bytes, or the SOCKS host when they are all zero (the proxy then
// means its own address).
SharedString BoundAddressText(const uint8_t* at, const Socket& socket) {
  const uint32_t value =
      (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
  return value == 0 ? socket.SocksHost() : IpAddress::FromIpv4(value).ToText();
}

// RFC 1929 section 2: VER 0x01, ULEN, UNAME, PLEN, PASSWD; then the 2-byte status.
int Socks5Authenticate(Socket& socket, const uint64_t* options) {
  const SharedString& user = socket.SocksUser();
  const SharedString& password = socket.SocksPassword();
  // Room for the version, two length bytes and two fields of 255 bytes, 513 in all. Nothing here
  // checks the lengths: Socks5Connect must have refused longer fields first, or the copies would
  // overrun the buffer and the length bytes would wrap.
  SecretBuffer<3 + 2 * kSocks5MaxField> message;
  uint8_t* at = message.bytes.data();
  *at++ = 0x01;
  *at++ = static_cast<uint8_t>(user.Length());
  memcpy(at, user.Data(), static_cast<size_t>(user.Length()));
  at += user.Length();
  *at++ = static_cast<uint8_t>(password.Length());
  memcpy(at, password.Data(), static_cast<size_t>(password.Length()));
  at += password.Length();
  const int sent = socket.SendAll(
      message.bytes.data(), static_cast<uint32_t>(at - message.bytes.data()), kSocksSendTimeoutMs);
  // A proxy that drops the connection while the credentials are being sent is reported as having
  // refused them, not as a network error.
  if (sent == kWsaConnectionReset) {
    return kStatusSocks5AuthFailed;
  }
  if (sent != 0) {
    return sent;
  }
  uint8_t answer[2] = {};
  const int received = socket.ReceiveExact(answer, sizeof answer, options);
  if (received != 0) {
    return received;
  }
  // The second byte is the status, and any value but zero is a refusal.
  return answer[1] == 0 ? 0 : kStatusSocks5AuthFailed;
}

// The request of RFC 1928 section 4 into request; its length in lengthOut. 117 for a name longer
// than 255 bytes.
int BuildSocks5Request(int command, const SharedString& target, int port,
                       std::array<uint8_t, 280>& request, uint32_t& lengthOut) {
  request[0] = 0x05;
  request[1] = static_cast<uint8_t>(command);
  request[2] = 0x00;
  IpAddress literal;
  // A literal address is sent in binary; any other target goes out as a name for the proxy to
  // resolve, so no lookup takes place on this side.
  if (IpAddress::Parse(literal, target) && literal.family == kIpFamilyIpv4) {
    request[3] = kSocks5TypeIpv4;
    const uint32_t value = literal.ipv4;
    request[4] = static_cast<uint8_t>(value >> 24);
    request[5] = static_cast<uint8_t>(value >> 16);
    request[6] = static_cast<uint8_t>(value >> 8);
    request[7] = static_cast<uint8_t>(value);
    PutPort(&request[8], port);
    lengthOut = 10;
    return 0;
  }
  if (literal.family == kIpFamilyIpv6) {
    request[3] = kSocks5TypeIpv6;
    // The bytes are reversed in a copy, which leaves the parsed address in its stored order.
    Ipv6Bytes bytes = literal.ipv6;
    ReverseBytes16(bytes); // stored order to network order
    memcpy(&request[4], bytes.data(), bytes.size());
    PutPort(&request[20], port);
    lengthOut = 22;
    return 0;
  }
  // The length must fit the single byte written below. This bound also keeps the longest request
  // at 262 bytes, within the 280 of the buffer.
  if (target.Length() > kSocks5MaxField) {
    return kStatusSocks5Connect;
  }
  request[3] = kSocks5TypeName;
  request[4] = static_cast<uint8_t>(target.Length());
  memcpy(&request[5], target.Data(), static_cast<size_t>(target.Length()));
  PutPort(&request[5 + target.Length()], port);
  // Four head bytes, the length byte, the name and two port bytes: "example.com" with its 11
  // characters makes 18.
  lengthOut = 7 + static_cast<uint32_t>(target.Length());
  return 0;
}

// Reads the reply of RFC 1928 section 6 after its 4-byte head and fills the bound address and
// port (type 1 and 3 only).
int ReadSocks5ReplyTail(Socket& socket, uint8_t addressType, SharedString& boundAddressOut,
                        int& boundPortOut, const uint64_t* options) {
  if (addressType == kSocks5TypeIpv4) {
    // Four address bytes, then the port.
    uint8_t tail[6] = {};
    const int code = socket.ReceiveExact(tail, sizeof tail, options);
    if (code == 0) {
      boundAddressOut = BoundAddressText(tail, socket);
      boundPortOut = GetPort(&tail[4]);
    }
    return code;
  }
  if (addressType == kSocks5TypeName) {
    // A name carries its own length, so that byte has to be read before the size of the rest is
    // known. A length of 0 leaves just the two port bytes to read.
    uint8_t length = 0;
    int code = socket.ReceiveExact(&length, 1, options);
    if (code != 0) {
      return code;
    }
    std::array<uint8_t, 255 + 2> tail{};
    // Exactly the name and port are asked for. A byte left unread would be taken for the first
    // data from the target, and asking for more would wait for bytes the proxy does not owe.
    code = socket.ReceiveExact(tail.data(), uint32_t{length} + 2, options);
    if (code == 0) {
      boundAddressOut = SharedString::FromBytes(reinterpret_cast<const char*>(tail.data()), length);
      boundPortOut = GetPort(&tail[length]);
    }
    return code;
  }
  if (addressType == kSocks5TypeIpv6) {
    uint8_t tail[18] = {};
    const int code = socket.ReceiveExact(tail, sizeof tail, options);
    return code != 0 ? code : kStatusSocks5BadAddressType;
  }
  return kStatusSocks5BadAddressType;
}

} // namespace

// Expects a socket already connected to the proxy. The target is resolved here, because this
// request carries a binary IPv4 address and no name. The bound address and port are written only
// when the proxy grants the request.
int Socks4Connect(Socket& socket, int command, const SharedString& target, int port,
                  SharedString& boundAddressOut, int& boundPortOut, const uint64_t* options) {
  static_cast<void>(options);
  HostAddresses host = HostAddresses::FromName(target);
  // The lookup runs with an options word of its own, set to zero, instead of the caller's.
  const uint64_t noOptions = 0;
  const int resolved = ResolveHost(socket, host, &noOptions);
  if (resolved != 0) {
    return resolved;
  }
  const SharedString& user = socket.SocksUser();
  if (user.Length() > kSocks4MaxUserId) {
    return kStatusSocks4Connect;
  }
  uint32_t targetAddress = kIpv4Unset;
  // Takes the first IPv4 address among the results, passing over other families; position 0 means
  // there was none.
  const uint32_t position =
      host.addresses.FindIf([](const IpAddress& a) { return a.family == kIpFamilyIpv4; });
  if (position != 0) {
    targetAddress = host.addresses.At(position)->ipv4;
  }
  std::array<uint8_t, 263> request{};
  request[0] = 0x04;
  request[1] = static_cast<uint8_t>(command);
  PutPort(&request[2], port);
  request[4] = static_cast<uint8_t>(targetAddress >> 24);
  request[5] = static_cast<uint8_t>(targetAddress >> 16);
  request[6] = static_cast<uint8_t>(targetAddress >> 8);
  request[7] = static_cast<uint8_t>(targetAddress);
  memcpy(&request[8], user.Data(), static_cast<size_t>(user.Length()));
  request[8 + user.Length()] = 0;
  // The length is the 8 fixed bytes, the user id and its zero: a user id "bob" makes 12 bytes.
  int code =
      socket.SendAll(request.data(), 9 + static_cast<uint32_t>(user.Length()), kSocksSendTimeoutMs);
  if (code != 0) {
    return code;
  }
  uint8_t reply[8] = {};
  uint32_t count = 0;
  code = socket.ReceiveWithTimeout(reply, sizeof reply, count, kSocksReceiveTimeoutMs);
  if (code != 0) {
    return code;
  }
  // A receive that reports success may still have delivered fewer than 8 bytes, so silence and a
  // cut-off reply get separate statuses before any byte is interpreted.
  if (count == 0) {
    return kStatusSocks4NoResponse;
  }
  if (count < sizeof reply) {
    return kStatusSocks4Incomplete;
  }
  // The second byte is the result code. Only 90 grants the request; the port and address that
  // follow it are read in that case alone.
  switch (reply[1]) {
  case 90:
    boundPortOut = GetPort(&reply[2]);
    boundAddressOut = BoundAddressText(&reply[4], socket);
    return 0;
  case 91:
    return kStatusSocks4Failed;
  case 92:
    return kStatusSocksTargetConnect;
  case 93:
    return kStatusSocks4Identd;
  default:
    return kStatusSocks4Unknown;
  }
}

// Runs on a socket already connected to the proxy, in strict order: greeting, method choice,
// password exchange if chosen, request, reply. Any failure returns at once and leaves the bound
// address and port of the caller untouched.
int Socks5Connect(Socket& socket, int command, const SharedString& target, int port,
                  SharedString& boundAddressOut, int& boundPortOut, const uint64_t* options) {
  const SharedString& user = socket.SocksUser();
  // Checked before anything is sent; Socks5Authenticate relies on it for its buffer and length
  // bytes.
  if (user.Length() > kSocks5MaxField || socket.SocksPassword().Length() > kSocks5MaxField) {
    return kStatusSocks5Connect;
  }
  std::array<uint8_t, 280> request{};
  uint32_t requestLength = 0;
  // Built ahead of the greeting, so that a target name that is too long fails without any traffic.
  int code = BuildSocks5Request(command, target, port, request, requestLength);
  if (code != 0) {
    return code;
  }
  // RFC 1928 section 3: VER, NMETHODS, METHODS.
  const uint8_t greeting[3] = {0x05, 0x01,
                               user.IsBlank() ? kSocks5MethodNone : kSocks5MethodPassword};
  code = socket.SendAll(greeting, sizeof greeting, kSocksSendTimeoutMs);
  if (code != 0) {
    return code;
  }
  uint8_t method[2] = {};
  code = socket.ReceiveExact(method, sizeof method, options);
  if (code != 0) {
    return code;
  }
  // The proxy's choice decides, and the password exchange must succeed before the request may
  // follow.
  if (method[1] == kSocks5MethodPassword) {
    code = Socks5Authenticate(socket, options);
    if (code != 0) {
      return code;
    }
  } else if (method[1] != kSocks5MethodNone) {
    return kStatusSocks5BadMethod;
  }
  code = socket.SendAll(request.data(), requestLength, kSocksSendTimeoutMs);
  if (code != 0) {
    return code;
  }
  uint8_t head[4] = {};
  code = socket.ReceiveExact(head, sizeof head, options);
  if (code != 0) {
    return code;
  }
  // Collected in locals, because the tail is read before the reply code is judged and a refusal
  // must not reach the caller's outputs.
  SharedString boundAddress;
  int boundPort = 0;
  code = ReadSocks5ReplyTail(socket, head[3], boundAddress, boundPort, options);
  if (code != 0) {
    return code;
  }
  // Codes 1 to 8 map onto consecutive statuses starting at kStatusSocks5GeneralFailure: 1 gives
  // that status itself, 5 gives it plus 4. Those eight status values must therefore stay adjacent
  // and in this order.
  if (head[1] >= 1 && head[1] <= 8) {
    return kStatusSocks5GeneralFailure + head[1] - 1;
  }
  if (head[1] != 0) {
    return kStatusSocks5Unknown;
  }
  boundAddressOut = boundAddress;
  boundPortOut = boundPort;
  return 0;
}

} // namespace brask
