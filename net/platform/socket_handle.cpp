// Sockets on Linux: BSD sockets in non-blocking mode, poll for the waits (select cannot hold
// descriptors from 1024 on), errno turned into socket error numbers by the foundation's table.
#include "net/platform/socket_handle.h"

#include "foundation/platform/socket_error_numbers.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace brask {
namespace {

thread_local int tLastSocketError = 0;

// Records the failure of the call that set errno and returns its socket error number.
int FailWithErrno() {
  const int code = SocketErrorFromErrno(errno);
  tLastSocketError = code;
  return code;
}

int Fail(int code) {
  tLastSocketError = code;
  return code;
}

// A socket address of either family.
struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  sockaddr* Get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// Fills raw from address and port; false for a family other than 1 and 2.
bool ToRawAddress(const IpAddress& address, int port, RawAddress& raw) {
  raw = RawAddress{};
  if (address.family == kIpFamilyIpv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&raw.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = address.ipv4 == kIpv4Unset ? htonl(INADDR_ANY) : htonl(address.ipv4);
    raw.length = sizeof(sockaddr_in);
    return true;
  }
  if (address.family == kIpFamilyIpv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&raw.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    if (Ipv6IsNotAllOnes(address.ipv6)) {
      Ipv6Bytes network = address.ipv6;
      ReverseBytes16(network);
      memcpy(in6->sin6_addr.s6_addr, network.data(), network.size());
    } else {
      in6->sin6_addr = in6addr_any;
    }
    raw.length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Reads address and port from a system address of a full IPv4 or IPv6 length; otherwise leaves
// both as they are.
void FromRawAddress(const sockaddr_storage& storage, socklen_t length, IpAddress& addressOut,
                    int& portOut) {
  if (storage.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    addressOut = IpAddress::FromIpv4(ntohl(in->sin_addr.s_addr));
    portOut = ntohs(in->sin_port);
  } else if (storage.ss_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    Ipv6Bytes network{};
    memcpy(network.data(), in6->sin6_addr.s6_addr, network.size());
    addressOut = IpAddress::FromIpv6NetworkOrder(network);
    portOut = ntohs(in6->sin6_port);
  }
}

int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A TCP stream sends what it is given at once: every writer here hands over whole command groups
// and whole data blocks, and a short last segment held back for the acknowledgement of the one
// before it (Nagle's algorithm, RFC 896) waits on the receiver's delayed acknowledgement.
void DisableSendDelay(int fd) {
  const int on = 1;
  static_cast<void>(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
}

} // namespace

int StartSocketLayer() {
  struct sigaction ignore {};

  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int RecordSocketError(int code) {
  tLastSocketError = code;
  return code;
}

int LastSocketError() {
  return tLastSocketError;
}

int SocketErrorOfErrno() {
  return FailWithErrno();
}

int OpenSocketHandle(bool ipv6, int transportKind, SocketHandle& handleOut) {
  handleOut = kNoSocketHandle;
  const int family = ipv6 ? AF_INET6 : AF_INET;
  int type = SOCK_STREAM;
  int protocol = IPPROTO_TCP;
  if (transportKind == kTransportDatagram) {
    type = SOCK_DGRAM;
    protocol = IPPROTO_UDP;
  } else if (transportKind == kTransportRaw) {
    type = SOCK_RAW;
    protocol = ipv6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
  }
  int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0 && type == SOCK_RAW && (errno == EPERM || errno == EACCES)) {
    // Without CAP_NET_RAW: the kernel's ICMP datagram socket (allowed by
    // net.ipv4.ping_group_range) sends echo requests and receives their replies.
    type = SOCK_DGRAM;
    fd = socket(family, type | SOCK_CLOEXEC, protocol);
    const int on = 1;
    if (fd >= 0 && !ipv6 && setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0) {
      const int code = FailWithErrno();
      close(fd);
      return code;
    }
  }
  if (fd < 0) {
    return FailWithErrno();
  }
  // IPv4 over an IPv6 socket exists for TCP and UDP only; an ICMPv6 socket refuses the option.
  if (ipv6 && transportKind != kTransportRaw) {
    const int off = 0;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
      const int code = FailWithErrno();
      close(fd);
      return code;
    }
  }
  if (type == SOCK_STREAM) {
    DisableSendDelay(fd); // accepted streams get it too, in AcceptSocketHandle
  }
  const int code = SetSocketBlocking(fd, false);
  if (code != 0) {
    close(fd);
    return code;
  }
  handleOut = fd;
  return 0;
}

int SetSocketBlocking(SocketHandle handle, bool blocking) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) {
    return FailWithErrno();
  }
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags && fcntl(handle, F_SETFL, wanted) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int SetSocketIpv6Only(SocketHandle handle, bool only) {
  const int value = only ? 1 : 0;
  if (setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int CloseSocketHandle(SocketHandle handle) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (close(handle) != 0 && errno != EINTR) {
    return FailWithErrno();
  }
  return 0;
}

int BindSocketHandle(SocketHandle handle, const IpAddress& address, int port) {
  RawAddress raw;
  if (!ToRawAddress(address, port, raw)) {
    return Fail(kWsaAfNotSupported);
  }
  // A TCP port whose earlier connections wait in TIME_WAIT (a server restarted at once, also
  // after a crash) may be bound again. On Linux this never lets two sockets listen on one port.
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
    const int on = 1;
    static_cast<void>(setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
  }
  if (bind(handle, raw.Get(), raw.length) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int ListenSocketHandle(SocketHandle handle) {
  if (listen(handle, SOMAXCONN) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int AcceptSocketHandle(SocketHandle handle, SocketHandle& acceptedOut, IpAddress& peerOut,
                       int& peerPortOut) {
  acceptedOut = kNoSocketHandle;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const int fd =
      accept4(handle, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    return FailWithErrno();
  }
  FromRawAddress(storage, length, peerOut, peerPortOut);
  DisableSendDelay(fd);
  acceptedOut = fd;
  return 0;
}

int LocalSocketAddress(SocketHandle handle, IpAddress& addressOut, int& portOut) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return FailWithErrno();
  }
  FromRawAddress(storage, length, addressOut, portOut);
  return 0;
}

int StartSocketConnect(SocketHandle handle, const IpAddress& address, int port) {
  RawAddress raw;
  if (!ToRawAddress(address, port, raw)) {
    return Fail(kWsaAfNotSupported);
  }
  if (connect(handle, raw.Get(), raw.length) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int PendingSocketError(SocketHandle handle, int& errorOut) {
  errorOut = 0;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return FailWithErrno();
  }
  errorOut = SocketErrorFromErrno(error);
  if (errorOut != 0) {
    tLastSocketError = errorOut;
  }
  return 0;
}

int WaitSocketHandle(SocketHandle handle, int kind, uint32_t milliseconds) {
  short events = 0;
  switch (kind) {
  case kWaitWritable:
    events = POLLOUT;
    break;
  case kWaitReadable:
    events = POLLIN;
    break;
  case kWaitExceptional:
    events = POLLPRI;
    break;
  default:
    return Fail(kWsaInvalid);
  }
  const int64_t end = MonotonicMilliseconds() + milliseconds;
  int64_t left = milliseconds;
  while (true) {
    pollfd entry{handle, events, 0};
    const int count = poll(&entry, 1, static_cast<int>(left));
    if (count > 0) {
      if ((entry.revents & POLLNVAL) != 0) {
        return Fail(kWsaNotSocket);
      }
      return 0;
    }
    if (count == 0) {
      return kStatusTimeout;
    }
    if (errno != EINTR) {
      return FailWithErrno();
    }
    // A signal: a stop request ends the wait, any other (pause, continue) resumes it.
    if (!IsRunning()) {
      return kStatusStopping;
    }
    left = end - MonotonicMilliseconds();
    if (left < 0) {
      left = 0;
    }
  }
}

int SendOnSocket(SocketHandle handle, const void* data, uint32_t length, uint32_t& sentOut) {
  sentOut = 0;
  const ssize_t n = send(handle, data, length, MSG_NOSIGNAL);
  if (n < 0) {
    return FailWithErrno();
  }
  sentOut = static_cast<uint32_t>(n);
  return 0;
}

int ReceiveOnSocket(SocketHandle handle, void* buffer, uint32_t size, bool datagram,
                    uint32_t& countOut) {
  countOut = 0;
  // MSG_TRUNC on a datagram socket returns the datagram's full length, which tells a datagram
  // that did not fit (on a stream it would discard data, so it is used only for datagrams).
  const ssize_t n = recv(handle, buffer, size, datagram ? MSG_TRUNC : 0);
  if (n < 0) {
    return FailWithErrno();
  }
  if (datagram && static_cast<size_t>(n) > size) {
    return Fail(kWsaMessageSize);
  }
  countOut = static_cast<uint32_t>(n);
  return 0;
}

int SendToSocket(SocketHandle handle, const void* data, uint32_t length, const IpAddress& address,
                 int port, uint32_t& sentOut) {
  sentOut = 0;
  RawAddress raw;
  if (!ToRawAddress(address, port, raw)) {
    return Fail(kWsaAfNotSupported);
  }
  const ssize_t n = sendto(handle, data, length, MSG_NOSIGNAL, raw.Get(), raw.length);
  if (n < 0) {
    return FailWithErrno();
  }
  sentOut = static_cast<uint32_t>(n);
  return 0;
}

int ReceiveFromSocket(SocketHandle handle, void* buffer, uint32_t size, uint32_t& countOut,
                      IpAddress& senderOut, int& senderPortOut) {
  countOut = 0;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const ssize_t n =
      recvfrom(handle, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&storage), &length);
  if (n < 0) {
    return FailWithErrno();
  }
  if (static_cast<size_t>(n) > size) {
    return Fail(kWsaMessageSize);
  }
  FromRawAddress(storage, length, senderOut, senderPortOut);
  countOut = static_cast<uint32_t>(n);
  return 0;
}

int ShutdownSocket(SocketHandle handle) {
  if (shutdown(handle, SHUT_RDWR) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int SetSocketLinger(SocketHandle handle, uint16_t seconds) {
  linger value{};
  value.l_onoff = 1;
  value.l_linger = seconds;
  if (setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int LimitUnacknowledgedTime(SocketHandle handle, uint32_t milliseconds) {
  // TCP_USER_TIMEOUT (RFC 5482). Linux counts it from the first retransmission, or from the first
  // probe of a closed window until the window opens for the whole next queued segment (a peer that
  // opens it a little now and then does not start the time again), and applies it to a connection
  // it keeps after the close as well.
  const unsigned int value = milliseconds;
  if (setsockopt(handle, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, sizeof value) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int GrowSendBuffer(SocketHandle handle, uint32_t bytes) {
  // The bytes still queued (not yet acknowledged by the peer), then a buffer for them, the new
  // bytes and a segment's worth of the kernel's own bookkeeping. Linux takes a new value as half of
  // the buffer it sets (it doubles what it is given), up to its bound net.core.wmem_max.
  int queued = 0;
  int size = 0;
  socklen_t length = sizeof size;
  if (ioctl(handle, SIOCOUTQ, &queued) != 0 ||
      getsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) {
    return FailWithErrno();
  }
  constexpr int kSegmentRoom = 65536;
  const int64_t wanted = int64_t{queued} + bytes + kSegmentRoom;
  size = static_cast<int>(std::min<int64_t>(std::max<int64_t>(size, wanted), INT32_MAX / 2));
  if (setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
    return FailWithErrno();
  }
  return 0;
}

uint32_t UnreadReceivedBytes(SocketHandle handle) {
  int waiting = 0;
  return ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<uint32_t>(waiting) : 0;
}

bool IsIcmpDatagramHandle(SocketHandle handle) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

int SetUnicastHopLimit(SocketHandle handle, int hops) {
  if (setsockopt(handle, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) != 0) {
    return FailWithErrno();
  }
  return 0;
}

int ReceiveIcmpFromSocket(SocketHandle handle, void* buffer, uint32_t size, uint32_t& countOut,
                          IpAddress& senderOut, int& ttlOut) {
  countOut = 0;
  ttlOut = -1;
  sockaddr_storage storage{};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))]{};
  iovec part{buffer, size};
  msghdr message{};
  message.msg_name = &storage;
  message.msg_namelen = sizeof storage;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(handle, &message, MSG_TRUNC);
  if (n < 0) {
    return FailWithErrno();
  }
  if (static_cast<size_t>(n) > size) {
    return Fail(kWsaMessageSize);
  }
  for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
       item = CMSG_NXTHDR(&message, item)) {
    if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_TTL &&
        item->cmsg_len >= CMSG_LEN(sizeof(int))) {
      memcpy(&ttlOut, CMSG_DATA(item), sizeof(int));
    }
  }
  int port = 0;
  FromRawAddress(storage, message.msg_namelen, senderOut, port);
  countOut = static_cast<uint32_t>(n);
  return 0;
}

} // namespace brask
