// getaddrinfo, getnameinfo and gethostname for the network layer.
#include "net/platform/resolver.h"

#include "foundation/disk_file.h"
#include "foundation/platform/socket_error_numbers.h"
#include "foundation/status_codes.h"
#include "net/platform/socket_handle.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brask {
namespace {

// An address from a resolver answer; false for another family.
bool FromSocketAddress(const sockaddr* raw, IpAddress& addressOut) {
  if (raw->sa_family == AF_INET) {
    sockaddr_in in{};
    memcpy(&in, raw, sizeof in);
    addressOut = IpAddress::FromIpv4(ntohl(in.sin_addr.s_addr));
    return true;
  }
  if (raw->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    memcpy(&in6, raw, sizeof in6);
    Ipv6Bytes bytes{};
    memcpy(bytes.data(), in6.sin6_addr.s6_addr, bytes.size());
    addressOut = IpAddress::FromIpv6NetworkOrder(bytes);
    return true;
  }
  return false;
}

// Some resolver codes (EAI_SYSTEM) leave the real reason in errno, so this must run right after
// the failed call, before anything else can change errno.
int ResolverFailure(int resolverCode) {
  return RecordSocketError(SocketErrorFromResolver(resolverCode, errno));
}

} // namespace

int LookUpHostName(const SharedString& name, SharedString& canonicalOut,
                   IpAddressArray& addressesOut) {
  // Cleared before the lookup, so a failure leaves both outputs empty. For the same reason
  // canonicalOut must not be the object passed as name.
  addressesOut.Clear();
  canonicalOut.Clear();
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME | AI_ADDRCONFIG;
  hints.ai_family = AF_UNSPEC;
  // One answer per address: with no socket type glibc repeats each address for stream, datagram
  // and raw sockets.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answers = nullptr;
  const int result = getaddrinfo(name.CStr(), nullptr, &hints, &answers);
  if (result != 0) {
    return ResolverFailure(result);
  }
  // getaddrinfo puts the canonical name in the first entry only, and a result of 0 means there is
  // at least one entry.
  if (answers->ai_canonname != nullptr) {
    canonicalOut = answers->ai_canonname;
  }
  for (const addrinfo* answer = answers; answer != nullptr; answer = answer->ai_next) {
    IpAddress address;
    // IndexOf gives 0 for an address that is not in the list yet, so a repeated answer is skipped
    // and the order kept.
    if (answer->ai_addr != nullptr && FromSocketAddress(answer->ai_addr, address) &&
        addressesOut.IndexOf(address) == 0) {
      addressesOut.Append(address);
    }
  }
  freeaddrinfo(answers);
  return RecordSocketError(0);
}

int LookUpAddressName(const IpAddress& address, SharedString& nameOut) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.family == kIpFamilyIpv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(address.ipv4);
    length = sizeof(sockaddr_in);
  } else if (address.family == kIpFamilyIpv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    Ipv6Bytes bytes = address.ipv6;
    ReverseBytes16(bytes); // stored order to network order
    memcpy(in6->sin6_addr.s6_addr, bytes.data(), bytes.size());
    length = sizeof(sockaddr_in6);
  } else {
    return RecordSocketError(kWsaAfNotSupported);
  }
  char host[1025] = {};
  char service[32] = {};
  const int result = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host,
                                 sizeof host, service, sizeof service, NI_NUMERICSERV);
  if (result != 0) {
    return ResolverFailure(result);
  }
  nameOut = host;
  return RecordSocketError(0);
}

int MachineHostName(SharedString& nameOut) {
  // The last byte is withheld from gethostname and stays zero, because a name that is cut off may
  // come back without a terminator.
  char name[512] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return RecordSocketError(SocketErrorFromErrno(errno));
  }
  nameOut = name;
  return 0;
}

} // namespace brask

namespace brask {

bool ReadDnsServers(const SharedString& path, StringArray& textsOut) {
  DiskFile file(path);
  if (!file.Open(kFileModeRead)) {
    return false;
  }
  SharedString line;
  while (file.ReadLine(line)) {
    SharedString comment;
    if (line.SplitAtChar('#', comment)) {
      line = comment;
    }
    if (line.SplitAtChar(';', comment)) {
      line = comment;
    }
    line.Trim();
    const TextSlice keyword = TextSlice::FromCString("nameserver");
    // A bare keyword is skipped here, which also makes sure that a character follows the keyword
    // when the separator is read.
    if (line.Length() <= keyword.length || !TextSlice(line).StartsWith(keyword)) {
      continue;
    }
    // Without this test a longer word such as "nameservers" would pass as the keyword.
    const char separator = line.At(keyword.length);
    if (separator != ' ' && separator != '\t') {
      continue;
    }
    SharedString address = line;
    address.Keep(keyword.length, line.Length() - keyword.length);
    address.Trim();
    if (!address.IsEmpty()) {
      textsOut.Append(address);
    }
  }
  (void)file.Close();
  return true;
}

} // namespace brask
