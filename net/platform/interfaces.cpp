// The adapter address list from getifaddrs; the link type of each interface from
// /sys/class/net/<name>/type (its ARPHRD_* number).
#include "net/platform/interfaces.h"

#include "foundation/status_codes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace brask {
namespace {

// GRE over IPv6 (linux/if_arp.h, which cannot be included beside net/if.h).
constexpr int kLinkTypeIp6Gre = 823;

// The interface's ARPHRD_* link type; -1 when it cannot be read.
int LinkType(const char* name) {
  const std::string path = std::string("/sys/class/net/") + name + "/type";
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) {
    return -1;
  }
  int type = -1;
  if (fscanf(file, "%d", &type) != 1) {
    type = -1;
  }
  static_cast<void>(fclose(file));
  return type;
}

bool IsTunnelType(int type) {
  switch (type) {
  case ARPHRD_TUNNEL:
  case ARPHRD_TUNNEL6:
  case ARPHRD_SIT:
  case ARPHRD_IPGRE:
  case kLinkTypeIp6Gre:
  case ARPHRD_NONE: // TUN devices
    return true;
  default:
    return false;
  }
}

} // namespace

int LocalAdapterAddresses(IpAddressArray& list) {
  list.Clear();
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return kStatusHostNotResolved;
  }
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0 || IsTunnelType(LinkType(entry->ifa_name))) {
      continue;
    }
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in in{};
      memcpy(&in, entry->ifa_addr, sizeof in);
      list.Append(IpAddress::FromIpv4(ntohl(in.sin_addr.s_addr)));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 in6{};
      memcpy(&in6, entry->ifa_addr, sizeof in6);
      Ipv6Bytes bytes{};
      memcpy(bytes.data(), in6.sin6_addr.s6_addr, bytes.size());
      list.Append(IpAddress::FromIpv6NetworkOrder(bytes));
    }
  }
  freeifaddrs(interfaces);
  return 0;
}

} // namespace brask
