// Literals, "localhost", the system resolver path, reverse lookups, host lists and the connect
// resolver.
#include "net/host_resolve.h"

#include "foundation/status_codes.h"
#include "foundation/text_slice.h"
#include "net/address_order.h"
#include "net/network_startup.h"
#include "net/platform/interfaces.h"
#include "net/platform/resolver.h"
#include "net/socket.h"

#include <atomic>

namespace brask {
namespace {

// Turns a host name into an ordered address list, and an address back into a name.
// ResolveHostAddresses tries the cheapest source first: a literal, then "localhost", and the
// system resolver last. It filters and orders only what the system resolver returned. ResolveHost
// and ResolveHostNames are built on it, while ReverseLookupHostName goes the other way. The one
// value shared between calls is this pointer to the connect resolver, which the resolving
// functions here do not consult.
std::atomic<ConnectResolver*> gConnectResolver{nullptr};

constexpr uint32_t kLoopbackValue = 0x7F000001u;

uint64_t OptionsOf(const uint64_t* options) {
  return options == nullptr ? 0 : *options;
}

bool Ipv6SocketsUsable() {
  return (NetworkFlags() & kNetIpv6Sockets) != 0;
}

IpAddress Ipv6Loopback() {
  Ipv6Bytes bytes{};
  bytes[15] = 1;
  return IpAddress::FromIpv6NetworkOrder(bytes);
}

// Parsing can succeed and still yield a value that means "no address": kIpv4Unset for IPv4, all
// ones for IPv6. Those, and any other family, count as not set, so ResolveLiteralAddress does not
// take them for a literal.
bool IsSetAddress(const IpAddress& address) {
  return (address.family == kIpFamilyIpv4 && address.ipv4 != kIpv4Unset) ||
         (address.family == kIpFamilyIpv6 && Ipv6IsNotAllOnes(address.ipv6));
}

// The machine's own IPv6 addresses in place of a ::1 answer: every adapter IPv6 address but ::1,
// or the IPv6 any-address when there is none.
void AppendOwnIpv6Addresses(IpAddressArray& addresses) {
  IpAddressArray adapters;
  const IpAddress loopback = Ipv6Loopback();
  bool appended = false;
  if (LocalAdapterAddresses(adapters) == 0) {
    for (uint32_t position = 1; position <= adapters.Count(); ++position) {
      const IpAddress& address = *adapters.At(position);
      if (address.family == kIpFamilyIpv6 && !address.Equals(loopback)) {
        addresses.Append(address);
        appended = true;
      }
    }
  }
  // Covers both a failed adapter query and a machine whose only IPv6 address is ::1, so the caller
  // gets at least one IPv6 entry either way.
  if (!appended) {
    addresses.Append(IpAddress::FromIpv6NetworkOrder(Ipv6Bytes{}));
  }
}

} // namespace

void SetConnectResolver(ConnectResolver* router) {
  gConnectResolver.store(router);
}

ConnectResolver* GetConnectResolver() {
  return gConnectResolver.load();
}

bool ResolveLiteralAddress(HostAddresses& host) {
  IpAddress address;
  if (!IpAddress::Parse(address, host.name) || !IsSetAddress(address)) {
    return false;
  }
  // The list is replaced only after both tests passed, so a name that is no literal leaves earlier
  // addresses in place.
  host.addresses.Clear();
  host.addresses.Append(address);
  return true;
}

int LocalhostAddresses(HostAddresses& host, const uint64_t* options) {
  if (!TextSlice(host.name).EqualsNoCaseExact(TextSlice("localhost", 9))) {
    return kStatusDnsRefused;
  }
  IpAddressArray addresses;
  const IpAddress ipv4 = IpAddress::FromIpv4(kLoopbackValue);
  if ((OptionsOf(options) & kOptionPreferIpv4) != 0) {
    addresses.Append(ipv4);
    if (Ipv6SocketsUsable()) {
      addresses.Append(Ipv6Loopback());
    }
  } else {
    if (Ipv6SocketsUsable()) {
      addresses.Append(Ipv6Loopback());
    }
    addresses.Append(ipv4);
  }
  // Assign replaces whatever the host held, unlike the system resolver path of
  // ResolveHostAddresses, which appends to it.
  host.addresses.Assign(addresses);
  return 0;
}

int ResolveHostAddresses(Socket& /*socket*/, HostAddresses& host, SharedString& canonicalNameOut,
                         const uint64_t* options) {
  if (ResolveLiteralAddress(host)) {
    return 0;
  }
  if (LocalhostAddresses(host, options) == 0) {
    canonicalNameOut = "localhost";
    return 0;
  }
  IpAddressArray answers;
  SharedString canonical;
  if (LookUpHostName(host.name, canonical, answers) != 0) {
    return kStatusHostNotResolved;
  }
  canonicalNameOut = canonical;
  // Decides once for the whole answer list. When it is false, IPv6 answers are dropped in the loop
  // below, and a name with IPv6 answers only can end without addresses.
  const bool takeIpv6 = Ipv6SocketsUsable() && (OptionsOf(options) & kOptionPreferIpv4) == 0;
  const IpAddress loopback = Ipv6Loopback();
  bool sawLoopback = false;
  bool appendedIpv6 = false;
  for (uint32_t position = 1; position <= answers.Count(); ++position) {
    const IpAddress& answer = *answers.At(position);
    if (answer.family == kIpFamilyIpv4) {
      host.addresses.Append(answer);
    } else if (takeIpv6 && answer.Equals(loopback)) {
      sawLoopback = true;
    } else if (takeIpv6) {
      host.addresses.Append(answer);
      appendedIpv6 = true;
    }
  }
  if (sawLoopback && !appendedIpv6) {
    // The name is the machine itself: its reachable IPv6 addresses stand in for ::1.
    AppendOwnIpv6Addresses(host.addresses);
  }
  if (host.addresses.IsEmpty()) {
    return kStatusHostNotResolved;
  }
  IpAddressArray ordered;
  // When OrderAddresses returns false, the host keeps the addresses in the order they were
  // appended.
  if (OrderAddresses(host.addresses, ordered, options)) {
    host.SetAddresses(ordered);
  }
  return 0;
}

int ResolveHost(Socket& socket, HostAddresses& host, const uint64_t* options) {
  SharedString canonical;
  return ResolveHostAddresses(socket, host, canonical, options);
}

int ReverseLookupHostName(Socket& /*socket*/, HostAddresses& host, const uint64_t* /*options*/) {
  const IpAddress first = host.FirstAddress();
  if (first.IsLoopback()) {
    host.name = "localhost";
    return 0;
  }
  if (first.family != kIpFamilyIpv4 && first.family != kIpFamilyIpv6) {
    return kStatusHostNotResolved;
  }
  SharedString name;
  if (LookUpAddressName(first, name) != 0) {
    return kStatusHostNotResolved;
  }
  // Assigned only after the lookup succeeded, which keeps the old name intact on failure.
  host.name = name;
  return 0;
}

int ResolveHostNames(const StringArray& names, HostAddressesArray& hostsOut,
                     const uint64_t* options) {
  // ResolveHostAddresses requires a socket argument but does not use it, so one unconnected socket
  // serves the whole list.
  Socket scratch;
  bool anyResolved = false;
  for (uint32_t position = 1; position <= names.Count(); ++position) {
    HostAddresses host = HostAddresses::FromName(*names.At(position));
    SharedString canonical;
    if (ResolveHostAddresses(scratch, host, canonical, options) == 0) {
      anyResolved = true;
    }
    // Runs for failed names too, so hostsOut still shows them; a result of 0 therefore does not
    // mean that each entry has an address.
    host.SplitByAddress(hostsOut);
  }
  return anyResolved ? 0 : kStatusDnsNoHost;
}

} // namespace brask
