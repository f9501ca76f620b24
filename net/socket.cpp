// The connection object: life cycle, handle operations, sliced waits, stream and datagram
// transfer, TLS reads and writes, and the connection's log lines.
#include "net/socket.h"

#include "foundation/date_time.h"
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/thread_base.h"
#include "net/sliced_wait.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace brask {
namespace {

// The linger of Reset: up to a minute for unsent data to reach the peer.
constexpr uint32_t kResetLingerMs = 60000;
// The time-out of ReceiveExact.
constexpr uint32_t kExactReceiveTimeoutMs = 60000;
// How long the system keeps a connection closed without lingering once its peer stops taking what
// is queued for it: long enough for a peer that reads its last replies late or over a lossy
// link, short enough that a peer that never reads (keeping its receive window closed while its
// system answers the window probes) cannot hold the data in the system's memory for minutes.
constexpr uint32_t kUnlingeredCloseLimitMs = 30000;

uint64_t OptionsOf(const uint64_t* options) {
  return options == nullptr ? 0 : *options;
}

IpAddress Ipv6FromStored(const Ipv6Bytes& stored) {
  IpAddress address;
  address.family = kIpFamilyIpv6;
  address.ipv6 = stored;
  return address;
}

int ClampToInt(uint32_t n) {
  return static_cast<int>(std::min<uint32_t>(n, INT_MAX));
}

// The code of a failed SSL_read or SSL_write (result n): 11 the peer closed the session (also
// without close_notify, as peers often end a connection), 10035 the session needs the socket to
// become readable or writable, the socket error number of a failed system call, 8 any other
// failure of the session.
int TlsFailureCode(SSL* session, int n) {
  switch (SSL_get_error(session, n)) {
  case SSL_ERROR_ZERO_RETURN:
    return kStatusPeerClosed;
  case SSL_ERROR_WANT_READ:
  case SSL_ERROR_WANT_WRITE:
    return kWsaWouldBlock;
  case SSL_ERROR_SYSCALL: {
    const int code = SocketErrorOfErrno();
    return code != 0 ? code : kStatusPeerClosed;
  }
  case SSL_ERROR_SSL:
    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      return kStatusPeerClosed;
    }
    return kStatusClientNotResponding;
  default:
    return kStatusClientNotResponding;
  }
}

} // namespace

Socket::Socket() {
  Init();
}

Socket::~Socket() {
  Reset();
}

void Socket::Init() {
  ClearTextsAndHosts();
  handle_ = kNoSocketHandle;
  connectionNumber_ = 0;
  datagram_ = 0;
  ipv6_ = 0;
  verboseRevocation_ = 0;
  tlsAttempts_ = 0;
  peerOutcome_ = TlsPeerOutcome();
  tls_ = nullptr;
  socksPort_ = kDefaultSocksPort;
  certCheckOptions_ = kDefaultCertCheckOptions;
}

void Socket::Reset() {
  static_cast<void>(Close(kResetLingerMs, nullptr));
  FreeTlsSession(false);
  ClearTextsAndHosts();
}

void Socket::ClearTextsAndHosts() {
  socksHost_.Clear();
  socksUser_.Clear();
  socksPassword_.Clear();
  revocationFolder_.Clear();
  revocationProxy_.Clear();
  remote_ = HostEntry();
  peer_ = HostEntry();
  local_ = HostEntry();
}

void Socket::FreeTlsSession(bool notifyPeer) {
  if (tls_ == nullptr) {
    return;
  }
  if (notifyPeer) {
    ERR_clear_error();
    // RFC 8446 section 6.1: send close_notify; a 0 result means the peer's has not arrived yet,
    // so after one yield the second call may complete the bidirectional shutdown.
    if (SSL_shutdown(tls_) == 0) {
      PauseTicks(0);
      static_cast<void>(SSL_shutdown(tls_));
    }
  }
  SSL_free(tls_);
  tls_ = nullptr;
}

void Socket::DropHandle() {
  FreeTlsSession(false);
  static_cast<void>(DiscardBufferedInput());
  static_cast<void>(CloseRaw());
}

void Socket::AdoptHandle(SocketHandle handle, int ipv6) {
  DropHandle();
  handle_ = handle;
  ipv6_ = ipv6;
  datagram_ = 0;
}

void Socket::AttachTlsSession(ssl_st* session) {
  if (session != tls_) {
    FreeTlsSession(false);
  }
  tls_ = session;
  static_cast<void>(DiscardBufferedInput());
}

int Socket::Create(int transportKind, int ipv6) {
  DropHandle(); // a handle left open by the caller is released rather than leaked
  ipv6_ = ipv6;
  if (transportKind == kTransportStream) {
    datagram_ = 0;
  } else if (transportKind == kTransportDatagram || transportKind == kTransportRaw) {
    datagram_ = 1;
  }
  return OpenSocketHandle(ipv6 != 0, transportKind, handle_);
}

int Socket::CloseRaw() {
  if (!HasHandle()) {
    return 0;
  }
  const int code = CloseSocketHandle(handle_);
  handle_ = kNoSocketHandle;
  return code;
}

int Socket::BindIpv4(uint32_t address, int port) {
  return BindSocketHandle(handle_, IpAddress::FromIpv4(address), port);
}

int Socket::BindIpv6(const Ipv6Bytes& address, int port) {
  return BindSocketHandle(handle_, Ipv6FromStored(address), port);
}

int Socket::Listen() {
  return ListenSocketHandle(handle_);
}

int Socket::ConnectWithTimeout(uint32_t address, int port, uint32_t timeoutMs,
                               const uint64_t* options) {
  static_cast<void>(options);
  return ConnectTo(IpAddress::FromIpv4(address), port, timeoutMs);
}

int Socket::ConnectWithTimeout(const Ipv6Bytes& address, int port, uint32_t timeoutMs,
                               const uint64_t* options) {
  static_cast<void>(options);
  return ConnectTo(Ipv6FromStored(address), port, timeoutMs);
}

int Socket::ConnectTo(const IpAddress& address, int port, uint32_t timeoutMs) {
  // The connect never blocks: a blocking connect would run for the system's whole retry time
  // (minutes) and ignore both the time-out and a stop request.
  const int code = StartSocketConnect(handle_, address, port);
  if (code == kWsaIsConnected) {
    return 0;
  }
  const bool pending = code == kWsaInProgress || code == kWsaWouldBlock || code == kWsaAlready;
  if (code != 0 && !pending) {
    if (!IsRunning()) {
      return kStatusStopping;
    }
    return code;
  }
  if (datagram_ != 0) {
    return code;
  }
  const int wait = RunSlicedWait(timeoutMs, false, [this](uint32_t slice) {
    return WaitSocketHandle(handle_, kWaitWritable, slice);
  });
  if (wait == kStatusTimeout) {
    return kStatusConnectFailed;
  }
  if (wait != 0) {
    return wait;
  }
  // Writable: the attempt has ended; its outcome is the socket's pending error.
  int error = 0;
  const int read = PendingSocketError(handle_, error);
  return read != 0 ? read : error;
}

int Socket::Close(uint32_t lingerMs, const uint64_t* options) {
  static_cast<void>(options);
  if (!HasHandle()) {
    return 0;
  }
  FreeTlsSession(true);
  static_cast<void>(DiscardBufferedInput());
  static_cast<void>(ShutdownSocket(handle_)); // fails harmlessly on a socket never connected
  int result = 0;
  if (datagram_ == 0) {
    result = SetSocketLinger(handle_, static_cast<uint16_t>(lingerMs / 1000));
  }
  // Blocking again, so that the close waits out the linger time for unsent data.
  static_cast<void>(SetSocketBlocking(handle_, true));
  const int closed = CloseSocketHandle(handle_);
  if (closed != 0) {
    result = closed;
  }
  handle_ = kNoSocketHandle;
  return result;
}

int Socket::CloseWithoutLinger(const uint64_t* options) {
  static_cast<void>(options);
  if (!HasHandle()) {
    return 0;
  }
  FreeTlsSession(true);
  static_cast<void>(DiscardBufferedInput());
  int result = 0;
  if (datagram_ == 0) {
    // Only now, for the connection the system keeps after the close: set while the session ran,
    // the limit could cut an open session whose peer pauses reading.
    result = LimitUnacknowledgedTime(handle_, kUnlingeredCloseLimitMs);
  }
  static_cast<void>(ShutdownSocket(handle_)); // the end of the connection goes behind the data
  const int closed = CloseSocketHandle(handle_);
  if (closed != 0) {
    result = closed;
  }
  handle_ = kNoSocketHandle;
  return result;
}

void Socket::SetStopGrace(uint32_t graceMs) {
  stopGraceMs_ = graceMs;
  stopSeen_ = false;
}

bool Socket::StopEndsWait() {
  if (IsRunning()) {
    return false;
  }
  if (stopGraceMs_ == 0) {
    return true;
  }
  if (!stopSeen_) {
    stopSeen_ = true;
    stopSeenTick_ = TicksNow();
  }
  return TicksElapsed(stopSeenTick_, TicksNow()) >= stopGraceMs_;
}

int Socket::WaitSocketThroughStop(int kind, uint32_t timeoutMs) {
  constexpr uint32_t kStopLookMs = 1000;
  if (kind != kWaitWritable && kind != kWaitReadable && kind != kWaitExceptional) {
    return LastSocketError();
  }
  uint32_t remaining = timeoutMs;
  while (true) {
    if (StopEndsWait()) {
      return kStatusStopping;
    }
    if (tls_ != nullptr) {
      PauseTicks(0);
    }
    uint32_t slice = std::min(remaining, kStopLookMs);
    if (stopSeen_) {
      const uint32_t spent = TicksElapsed(stopSeenTick_, TicksNow());
      slice = std::min(slice, spent < stopGraceMs_ ? stopGraceMs_ - spent : 0);
    }
    const int code = WaitSocketHandle(handle_, kind, slice);
    if (code == kStatusStopping) {
      continue; // a signal of the stop itself: the grace decides
    }
    if (code != kStatusTimeout) {
      return code;
    }
    remaining -= slice;
    if (remaining == 0) {
      return kStatusTimeout;
    }
  }
}

int Socket::WaitSocket(int kind, uint32_t timeoutMs) {
  if (stopGraceMs_ != 0) {
    return WaitSocketThroughStop(kind, timeoutMs);
  }
  return RunSlicedWait(timeoutMs, tls_ != nullptr, [this, kind](uint32_t slice) {
    if (kind != kWaitWritable && kind != kWaitReadable && kind != kWaitExceptional) {
      return LastSocketError();
    }
    return WaitSocketHandle(handle_, kind, slice);
  });
}

int Socket::WaitReadable(uint32_t timeoutMs) {
  if (timeoutMs == 0) {
    return kStatusReadTimeout;
  }
  if (HasBufferedInput()) {
    return 0;
  }
  const int code = WaitSocket(kWaitReadable, timeoutMs);
  return code == kStatusTimeout ? kStatusReadTimeout : code;
}

int Socket::WaitWritable(uint32_t timeoutMs) {
  if (timeoutMs == 0) {
    return kStatusSendTimeout;
  }
  const int code = WaitSocket(kWaitWritable, timeoutMs);
  return code == kStatusTimeout ? kStatusSendTimeout : code;
}

bool Socket::TlsHasPending() const {
  return tls_ != nullptr && SSL_pending(tls_) > 0;
}

uint64_t Socket::UnreadInput() const {
  uint64_t unread = BufferedCount();
  if (tls_ != nullptr) {
    unread += static_cast<uint64_t>(std::max(SSL_pending(tls_), 0));
  }
  if (handle_ != kNoSocketHandle) {
    unread += UnreadReceivedBytes(handle_);
  }
  return unread;
}

bool Socket::HasBufferedInput() const {
  return BufferedCount() > 0 || TlsHasPending();
}

int Socket::SendSome(const void* data, uint32_t length, uint32_t& sentOut) {
  if (tls_ == nullptr) {
    return SendOnSocket(handle_, data, length, sentOut);
  }
  sentOut = 0;
  ERR_clear_error();
  const int n = SSL_write(tls_, data, ClampToInt(length));
  if (n > 0) {
    sentOut = static_cast<uint32_t>(n);
    return 0;
  }
  return TlsFailureCode(tls_, n);
}

int Socket::SendAll(const void* data, uint32_t length, uint32_t timeoutMs) {
  if (data == nullptr || length == 0) {
    return 0;
  }
  const uint32_t start = TicksNow();
  const auto* next = static_cast<const char*>(data);
  uint32_t remaining = length;
  bool grown = false;
  while (true) {
    uint32_t sent = 0;
    int code = SendSome(next, remaining, sent);
    if (code == kWsaWouldBlock && timeoutMs == 0 && !grown && datagram_ == 0) {
      grown = true;
      if (GrowSendBuffer(handle_, remaining) == 0) {
        code = SendSome(next, remaining, sent);
      }
    }
    if (code == kWsaWouldBlock) {
      PauseTicks(0);
    } else if (code != 0) {
      return code;
    } else if (sent == remaining) {
      return 0;
    } else {
      next += sent;
      remaining -= sent;
      if (timeoutMs == 0 && !grown) {
        continue; // without a wait the rest makes the buffer grow
      }
    }
    if (!IsRunning()) {
      return kStatusStopping;
    }
    const uint32_t elapsed = TicksElapsed(start, TicksNow());
    if (elapsed >= timeoutMs) {
      return kStatusSendTimeout;
    }
    const int wait = WaitSocket(kWaitWritable, timeoutMs - elapsed);
    if (wait == kStatusTimeout) {
      return kStatusSendTimeout;
    }
    if (wait != 0) {
      return wait;
    }
  }
}

int Socket::ReceiveOnce(void* buffer, uint32_t size, uint32_t& countOut) {
  countOut = 0;
  if (size == 0) {
    return 0; // a read of nothing reads 0 bytes, which must not pass for the peer's close
  }
  if (datagram_ == 0 && BufferedCount() == 0 && size < kReadAheadSize) {
    const int code = FillReadAhead();
    if (code != 0) {
      return code;
    }
  }
  if (BufferedCount() > 0) {
    const uint32_t n = std::min(size, BufferedCount());
    std::memcpy(buffer, BufferedBytes(), n);
    ConsumeBuffered(n);
    countOut = n;
    return 0;
  }
  return ReceiveDirect(buffer, size, countOut);
}

int Socket::FillReadAhead() {
  if (readAhead_ == nullptr) {
    readAhead_ = std::make_unique<uint8_t[]>(kReadAheadSize);
  }
  readStart_ = 0;
  readEnd_ = 0;
  uint32_t count = 0;
  const int code = ReceiveDirect(readAhead_.get(), kReadAheadSize, count);
  readEnd_ = count;
  return code;
}

uint32_t Socket::DiscardBufferedInput() {
  const uint32_t dropped = BufferedCount();
  readStart_ = 0;
  readEnd_ = 0;
  return dropped;
}

int Socket::ReceiveDirect(void* buffer, uint32_t size, uint32_t& countOut) {
  countOut = 0;
  if (tls_ != nullptr) {
    ERR_clear_error();
    const int n = SSL_read(tls_, buffer, ClampToInt(size));
    if (n > 0) {
      countOut = static_cast<uint32_t>(n);
      return 0;
    }
    return TlsFailureCode(tls_, n);
  }
  uint32_t count = 0;
  const int code = ReceiveOnSocket(handle_, buffer, size, datagram_ != 0, count);
  if (code != 0) {
    return code;
  }
  if (count == 0) {
    return kStatusPeerClosed; // never looped on: an orderly close reads as 0 bytes forever
  }
  countOut = count;
  return 0;
}

int Socket::ReceiveWithTimeout(void* buffer, uint32_t size, uint32_t& countOut,
                               uint32_t timeoutMs) {
  countOut = 0;
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  const uint32_t start = TicksNow();
  auto* next = static_cast<char*>(buffer);
  uint32_t left = size;
  bool waited = false;
  while (true) {
    uint32_t count = 0;
    const int code = ReceiveOnce(next, left, count);
    if (code != 0 && code != kWsaWouldBlock) {
      return code;
    }
    if (code == kWsaWouldBlock) {
      PauseTicks(0);
    } else {
      countOut += count;
      next += count;
      left -= count;
      if (left == 0 || datagram_ != 0) {
        return 0;
      }
    }
    if (datagram_ != 0 && waited) {
      return code;
    }
    if (!IsRunning()) {
      return kStatusStopping;
    }
    const uint32_t elapsed = TicksElapsed(start, TicksNow());
    if (elapsed >= timeoutMs) {
      return kStatusReadTimeout;
    }
    bool buffered = BufferedCount() > 0;
    if (!buffered && tls_ != nullptr) {
      PauseTicks(0);
      buffered = TlsHasPending(); // decrypted bytes do not make the handle readable
    }
    if (!buffered) {
      const int wait = WaitSocket(kWaitReadable, timeoutMs - elapsed);
      if (wait == kStatusTimeout) {
        return kStatusReadTimeout;
      }
      if (wait != 0) {
        return wait;
      }
    }
    waited = true;
  }
}

int Socket::ReceiveExact(void* buffer, uint32_t size, const uint64_t* options) {
  static_cast<void>(options);
  uint32_t count = 0;
  const int code = ReceiveWithTimeout(buffer, size, count, kExactReceiveTimeoutMs);
  if (code != 0) {
    return code;
  }
  return count < size ? kStatusShortRead : 0;
}

int Socket::SendToIpv4(const void* data, uint32_t length, uint32_t& sentOut, uint32_t address,
                       int port) {
  return SendToSocket(handle_, data, length, IpAddress::FromIpv4(address), port, sentOut);
}

int Socket::SendToIpv6(const void* data, uint32_t length, uint32_t& sentOut,
                       const Ipv6Bytes& address, int port) {
  return SendToSocket(handle_, data, length, Ipv6FromStored(address), port, sentOut);
}

int Socket::ReceiveFrom(void* buffer, uint32_t size, uint32_t& countOut, IpAddress& senderOut,
                        int& portOut) {
  const int code = ReceiveFromSocket(handle_, buffer, size, countOut, senderOut, portOut);
  if (code != 0) {
    return code;
  }
  return countOut == 0 ? kStatusPeerClosed : 0;
}

int Socket::ReceiveFromIpv4(void* buffer, uint32_t size, uint32_t& countOut, uint32_t& addressOut,
                            int& portOut) {
  IpAddress sender;
  int port = 0;
  const int code = ReceiveFrom(buffer, size, countOut, sender, port);
  if (sender.family == kIpFamilyIpv4) {
    addressOut = sender.ipv4;
    portOut = port;
  }
  return code;
}

int Socket::ReceiveFromIpv6(void* buffer, uint32_t size, uint32_t& countOut, Ipv6Bytes& addressOut,
                            int& portOut) {
  IpAddress sender;
  int port = 0;
  const int code = ReceiveFrom(buffer, size, countOut, sender, port);
  if (sender.family == kIpFamilyIpv6) {
    addressOut = sender.ipv6;
    portOut = port;
  }
  return code;
}

int Socket::SendDatagram(const void* data, uint32_t length, uint32_t address, int port,
                         uint32_t timeoutMs) {
  return SendDatagram(data, length, IpAddress::FromIpv4(address), port, timeoutMs);
}

int Socket::SendDatagram(const void* data, uint32_t length, const IpAddress& address, int port,
                         uint32_t timeoutMs) {
  bool ownHandle = false;
  if (!HasHandle()) {
    const int code = Create(kTransportDatagram, address.family == kIpFamilyIpv6 ? 1 : 0);
    if (code != 0) {
      return code;
    }
    ownHandle = true;
  }
  int result = kStatusSendTimeout;
  if (timeoutMs != 0) {
    result = WaitSocket(kWaitWritable, timeoutMs);
    if (result == kStatusTimeout) {
      result = kStatusSendTimeout;
    }
    if (result == 0) {
      uint32_t sent = 0;
      result = SendToSocket(handle_, data, length, address, port, sent);
    }
  }
  if (ownHandle) {
    static_cast<void>(Close(timeoutMs, nullptr));
  }
  return result;
}

SharedString Socket::LogPrefix(const uint64_t* options) const {
  return (OptionsOf(options) & kOptionNoNumberPrefix) != 0 ? SharedString()
                                                           : ThreadNumberText(connectionNumber_);
}

void Socket::WriteLog(const SharedString& text, const uint64_t* options) const {
  LogLineWithTime(LogPrefix(options) + text);
}

void Socket::LogSent(const SharedString& text, const uint64_t* options) const {
  if (LogsProtocolLines(options)) {
    LogLineWithTime(LogPrefix(options) + "> " + text);
  }
}

void Socket::LogReceived(const SharedString& text, const uint64_t* options) const {
  if (LogsProtocolLines(options)) {
    LogLineWithTime(LogPrefix(options) + "< " + text);
  }
}

bool IsTransportError(int code) {
  return code != 0 && ((code >= 1 && code <= 18) || code > 9999);
}

} // namespace brask
