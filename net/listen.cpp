// Listen addresses, bind with retries, accepts, datagram receives and the local host data.
#include "net/listen.h"

#include "foundation/date_time.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/host_resolve.h"
#include "net/network_startup.h"
#include "net/platform/resolver.h"
#include "net/sliced_wait.h"
#include "net/socket.h"

#include <cstring>

namespace brask {
namespace {

// Turns a listen setting into a bound socket, takes connections and datagrams from it, and works
// out the host names recorded as its local HostEntry. BindAndListen does one complete attempt and
// ListenWithRetry repeats it with pauses, closing the socket in between. The waits for connections
// and datagrams are cut into short slices with a test of the run flag before each, so that a stop
// request ends them with kStatusStopping. The socket layer must have been started first, or
// binding returns its start error.
constexpr uint32_t kAcceptSliceMs = 1000;
constexpr uint32_t kDatagramSliceMs = 2000;
constexpr uint32_t kListenCloseLingerMs = 60000;
constexpr uint32_t kFirstRetryPauseSeconds = 5;
constexpr uint32_t kSecondRetryPauseSeconds = 10;
// Three attempts have two rounds of pauses between them, so a port that stays taken costs 2 x (5 +
// 10) = 30 seconds of pausing before the error is returned.
constexpr int kListenAttempts = 3;
constexpr uint32_t kPauseStepMs = 100;

// Waits in one-second slices until the listener is readable: 0, 1 stopping, or the wait's error.
int WaitForConnection(const Socket& listener) {
  while (IsRunning()) {
    const int code = WaitSocketHandle(listener.Handle(), kWaitReadable, kAcceptSliceMs);
    if (code == 0) {
      return 0;
    }
    // A timeout only ends the slice: the loop tests the run flag again, so a stop is noticed after
    // about one second at most. Any other code is a real failure and goes to the caller.
    if (code != kStatusTimeout) {
      return code;
    }
  }
  return kStatusStopping;
}

// One accept; peer becomes one entry named with the peer's address text.
int AcceptNow(const Socket& listener, SocketHandle& handleOut, HostEntry& peer) {
  IpAddress address;
  int port = 0;
  const int code = AcceptSocketHandle(listener.Handle(), handleOut, address, port);
  // On failure peer keeps its old content; it is replaced only once a connection has been taken.
  if (code != 0) {
    return code;
  }
  HostAddresses host;
  host.SetAddress(address);
  peer.SetSingle(host);
  return 0;
}

// Serves both address families, because AcceptSocketHandle fills in an IpAddress that carries its
// own family. Without wait there is a single accept attempt and its code is returned as it is.
int AcceptFamily(const Socket& listener, SocketHandle& handleOut, HostEntry& peer, bool wait) {
  if (wait) {
    const int code = WaitForConnection(listener);
    if (code != 0) {
      return code;
    }
  }
  return AcceptNow(listener, handleOut, peer);
}

} // namespace

bool IsAnyAddress(const IpAddress& address) {
  return (address.family == kIpFamilyIpv4 && address.ipv4 == 0) ||
         (address.family == kIpFamilyIpv6 && Ipv6IsZero(address.ipv6));
}

void ParseListenAddress(const SharedString& text, IpAddress& addressOut) {
  const IpAddress ipv4Any = IpAddress::FromIpv4(0);
  if (text.IsBlank() || TextSlice(text).EqualsNoCaseExact(TextSlice("0.0.0.0", 7))) {
    addressOut = ipv4Any;
    return;
  }
  // This spelling has 15 characters, eight zeros and seven colons. Other ways to write the IPv6
  // any-address go through Parse below.
  if (TextSlice(text).EqualsExact(TextSlice("0:0:0:0:0:0:0:0", 15))) {
    addressOut = IpAddress::FromIpv6NetworkOrder(Ipv6Bytes{});
    return;
  }
  if (!IpAddress::Parse(addressOut, text)) {
    addressOut = ipv4Any;
  }
}

int BindAndListen(Socket& socket, const IpAddress& address, int port, bool datagram) {
  return BindAndListen(socket, address, port, datagram, false);
}

int BindAndListen(Socket& socket, const IpAddress& address, int port, bool datagram,
                  bool ipv6Only) {
  const int startError = NetworkStartupError();
  if (startError != 0) {
    return startError;
  }
  const int kind = datagram ? kTransportDatagram : kTransportStream;
  int code = 0;
  if (address.family == kIpFamilyIpv4) {
    code = socket.Create(kind, 0);
    if (code == 0) {
      code = socket.BindIpv4(address.ipv4, port);
    }
  } else if (address.family == kIpFamilyIpv6) {
    code = socket.Create(kind, 1);
    // The option has to be set between Create and the bind, since the bind is what claims the port
    // and the choice cannot be changed afterwards.
    if (code == 0 && ipv6Only) {
      code = SetSocketIpv6Only(socket.Handle(), true);
    }
    if (code == 0) {
      code = socket.BindIpv6(address.ipv6, port);
    }
  } else {
    return kStatusNoIpv6;
  }
  // Only stream sockets listen; a datagram socket is ready to receive once it is bound.
  if (code == 0 && !datagram) {
    code = socket.Listen();
  }
  if (code != 0) {
    return code;
  }
  // The names are filled in only after the socket works, and a failure to find them does not fail
  // the listener.
  static_cast<void>(socket.SetLocalHostFromAddress(address));
  return 0;
}

int ListenWithRetry(Socket& socket, const IpAddress& address, int port, bool datagram) {
  return ListenWithRetry(socket, address, port, datagram, false);
}

int ListenWithRetry(Socket& socket, const IpAddress& address, int port, bool datagram,
                    bool ipv6Only) {
  for (int attempt = 1;; ++attempt) {
    const int code = BindAndListen(socket, address, port, datagram, ipv6Only);
    // The loop has no other limit: the third failure returns here, before any pause, and leaves
    // the socket as that attempt left it.
    if (code == 0 || attempt == kListenAttempts) {
      return code;
    }
    if (!PauseWhileRunning(kFirstRetryPauseSeconds * 1000, kPauseStepMs)) {
      return kStatusStopping;
    }
    // A failed attempt may leave its handle open in the socket, so it is closed before
    // BindAndListen creates a new one.
    static_cast<void>(socket.Close(kListenCloseLingerMs, nullptr));
    if (!PauseWhileRunning(kSecondRetryPauseSeconds * 1000, kPauseStepMs)) {
      return kStatusStopping;
    }
  }
}

int AcceptOnListener(Socket& listener, SocketHandle& handleOut, HostEntry& peer) {
  // Tries without waiting first, so that a backlog of connections is taken without a wait call for
  // each. Whatever error this attempt gives is dropped: the wait and the second accept decide the
  // result.
  const int code = listener.IsIpv6() ? listener.AcceptIpv6(handleOut, peer, false)
                                     : listener.AcceptIpv4(handleOut, peer, false);
  if (code == 0) {
    return 0;
  }
  const int waited = WaitForConnection(listener);
  if (waited != 0) {
    return waited;
  }
  return AcceptNow(listener, handleOut, peer);
}

int LocalHostNames(HostEntry& entryOut) {
  SharedString machineName;
  if (NetworkStartupError() == 0 && MachineHostName(machineName) == 0 && !machineName.IsEmpty()) {
    Socket scratch;
    // The lookup works on a local host and scratch socket, so entryOut is not touched until the
    // name has resolved.
    HostAddresses host = HostAddresses::FromName(machineName);
    SharedString canonical;
    const uint64_t noOptions = 0;
    if (ResolveHostAddresses(scratch, host, canonical, &noOptions) == 0) {
      if (canonical.IsEmpty()) {
        canonical = machineName;
      }
      // Only a name with a dot is lowered: "Mail.Example.ORG" becomes "mail.example.org", while
      // "SERVER1" keeps its case.
      if (canonical.CountChar('.') > 0) {
        canonical.MakeLower();
      }
      entryOut = HostEntry();
      // Positions count from 1. A machine with two addresses gives two entries with the same name
      // and one address each, which lets SetLocalHostFrom pick a single one by address.
      for (uint32_t position = 1; position <= host.addresses.Count(); ++position) {
        HostAddresses named = HostAddresses::FromName(canonical);
        named.addresses.Append(*host.addresses.At(position));
        entryOut.Add(named);
      }
      return 0;
    }
  }
  HostAddresses localhost = HostAddresses::FromName("localhost");
  localhost.addresses.Append(IpAddress::FromIpv4(0x7F000001u));
  entryOut.SetSingle(localhost);
  return 0;
}

int Socket::AcceptIpv4(SocketHandle& handleOut, HostEntry& peer, bool wait) {
  return AcceptFamily(*this, handleOut, peer, wait);
}

int Socket::AcceptIpv6(SocketHandle& handleOut, HostEntry& peer, bool wait) {
  return AcceptFamily(*this, handleOut, peer, wait);
}

int Socket::ReceiveDatagram(ByteBuffer& buffer, uint32_t& countOut, uint32_t& addressOut,
                            int& portOut) {
  IpAddress sender;
  int port = 0;
  const int code = ReceiveDatagram(buffer, countOut, sender, port);
  // The outputs are set only for an IPv4 sender; otherwise they keep the caller's values, although
  // the code and the byte count are still returned.
  if (sender.family == kIpFamilyIpv4) {
    addressOut = sender.ipv4;
    portOut = port;
  }
  return code;
}

int Socket::ReceiveDatagram(ByteBuffer& buffer, uint32_t& countOut, IpAddress& senderOut,
                            int& portOut) {
  countOut = 0;
  if (buffer.Size() > 0) {
    // Clears the whole buffer, so that no bytes of an earlier, longer datagram remain behind a
    // shorter one.
    memset(buffer.Data(), 0, static_cast<size_t>(buffer.Size()));
  }
  while (IsRunning()) {
    if (WaitReadable(kDatagramSliceMs) != 0) {
      PauseTicks(0);
      continue;
    }
    return ReceiveFrom(buffer.Data(), static_cast<uint32_t>(buffer.Size()), countOut, senderOut,
                       portOut);
  }
  return kStatusStopping;
}

int Socket::SetLocalHostFromAddress(const IpAddress& address) {
  if (IsAnyAddress(address)) {
    return SetLocalHostNames();
  }
  HostAddresses host;
  host.SetAddress(address);
  const uint64_t noOptions = 0;
  // The result is ignored because the address alone is enough for an entry, which is stored
  // whether or not a name was found.
  static_cast<void>(ReverseLookupHostName(*this, host, &noOptions));
  local_.SetSingle(host);
  return 0;
}

int Socket::SetLocalHostNames() {
  return LocalHostNames(local_);
}

int Socket::SetLocalHostFrom(const HostEntry& hosts, const IpAddress& address) {
  if (IsAnyAddress(address)) {
    local_ = hosts;
    return 0;
  }
  // The first entry that holds the address wins. IndexOf gives 0 for an address that is not there,
  // and when no entry matches, local_ stays as it was and the result is still 0.
  for (uint32_t position = 1; position <= hosts.Entries().Count(); ++position) {
    const HostAddresses& host = *hosts.Entries().At(position);
    if (host.addresses.IndexOf(address) != 0) {
      local_.SetSingle(host);
      break;
    }
  }
  return 0;
}

void Socket::SetLocalHostName(const SharedString& name) {
  local_.RenameFirst(name);
}

} // namespace brask
