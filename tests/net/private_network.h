// Runs test code in a network namespace of its own: only the loopback interface, up, and the
// documentation networks 192.0.2.0/24 and 2001:db8::/32 routed into it without a local address,
// so that a SYN sent there is dropped (not forwarded, never answered). Nothing the code sends
// leaves the namespace.
#pragma once

#include "foundation/ip_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace brask {

// An address of each dropped network: 192.0.2.1 as an IPv4 value, 2001:db8::1 in stored order.
constexpr uint32_t kUnansweredIpv4 = 0xC0000201u;

inline Ipv6Bytes UnansweredIpv6() {
  Ipv6Bytes stored{}; // reverse order: the last byte of the address first
  stored[0] = 0x01;
  stored[12] = 0xB8;
  stored[13] = 0x0D;
  stored[14] = 0x01;
  stored[15] = 0x20;
  return stored;
}

// Routes 2001:db8::/32 to the loopback interface.
inline bool AddIpv6DocumentationRoute() {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  in6_rtmsg route{};
  const unsigned char prefix[4] = {0x20, 0x01, 0x0D, 0xB8};
  memcpy(route.rtmsg_dst.s6_addr, prefix, sizeof prefix);
  route.rtmsg_dst_len = 32;
  route.rtmsg_metric = 1;
  route.rtmsg_flags = RTF_UP;
  route.rtmsg_ifindex = static_cast<int>(if_nametoindex("lo"));
  const bool ok = ioctl(fd, SIOCADDRT, &route) == 0;
  close(fd);
  return ok;
}

inline bool SetUpPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  ifreq lo{};
  strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  rtentry route{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  dst->sin_family = AF_INET;
  dst->sin_addr.s_addr = htonl(0xC0000200u);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  mask->sin_family = AF_INET;
  mask->sin_addr.s_addr = htonl(0xFFFFFF00u);
  route.rt_flags = RTF_UP;
  char device[] = "lo";
  route.rt_dev = device;
  ok = ok && ioctl(fd, SIOCADDRT, &route) == 0;
  close(fd);
  return ok && AddIpv6DocumentationRoute();
}

// Adds the IPv4 address as a /32 alias ("lo:1") of the namespace's loopback interface: a client
// address of the test that is neither loopback nor private. Inside RunInPrivateNetwork only.
inline bool AddLoopbackAlias(const char* ipv4) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  ifreq alias{};
  strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  inet_pton(AF_INET, ipv4, &address->sin_addr);
  bool ok = ioctl(fd, SIOCSIFADDR, &alias) == 0;
  address->sin_addr.s_addr = htonl(0xFFFFFFFFu);
  ok = ok && ioctl(fd, SIOCSIFNETMASK, &alias) == 0;
  close(fd);
  return ok;
}

// struct in6_ifreq of <linux/ipv6.h>, which clashes with <netinet/in.h>.
struct Ipv6InterfaceRequest {
  in6_addr address;
  uint32_t prefixLength;
  int interfaceIndex;
};

// Adds the IPv6 address (a /128) to the namespace's loopback interface, so that a test client can
// bind it as its source: a peer of a /64 of its own. Inside RunInPrivateNetwork only. Loopback
// runs no duplicate address detection, but the address stays tentative (no socket can bind it)
// until a kernel worker has passed it, which on a loaded machine takes a while: true once a
// socket could bind it, within ten seconds.
inline bool AddLoopbackIpv6(const char* ipv6) {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  Ipv6InterfaceRequest request{};
  bool ok = inet_pton(AF_INET6, ipv6, &request.address) == 1;
  request.prefixLength = 128;
  request.interfaceIndex = static_cast<int>(if_nametoindex("lo"));
  ok = ok && ioctl(fd, SIOCSIFADDR, &request) == 0;
  sockaddr_in6 local{};
  local.sin6_family = AF_INET6;
  local.sin6_addr = request.address;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool bound = false;
  while (ok && !bound && std::chrono::steady_clock::now() < deadline) {
    bound = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(fd);
  return bound;
}

// Runs body on a new thread inside a new network namespace (the calling thread's namespace is not
// touched). Returns false, without running body, when the namespace cannot be made (the test
// lacks CAP_SYS_ADMIN).
inline bool RunInPrivateNetwork(const std::function<void()>& body) {
  bool made = false;
  std::thread runner([&] {
    made = SetUpPrivateNetwork();
    if (made) {
      body();
    }
  });
  runner.join();
  return made;
}

} // namespace brask
