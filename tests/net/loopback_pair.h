// Connected TCP socket pairs and bound UDP sockets on 127.0.0.1 and ::1 (port 0 chosen by the
// system), with bounded waits, for the socket tests.
#pragma once

#include "foundation/ip_address.h"
#include "net/platform/socket_handle.h"
#include "net/socket.h"

#include <gtest/gtest.h>

namespace brask {

constexpr uint32_t kLoopbackIpv4 = 0x7F000001u;
constexpr uint32_t kPairWaitMs = 5000;

inline Ipv6Bytes LoopbackIpv6() {
  Ipv6Bytes stored{}; // ::1 in stored order: the last byte of the address first
  stored[0] = 1;
  return stored;
}

// Binds socket (created already) to the loopback address of its family and stores the port.
inline void BindLoopback(Socket& socket, int& portOut) {
  ASSERT_EQ(
      socket.IsIpv6() ? socket.BindIpv6(LoopbackIpv6(), 0) : socket.BindIpv4(kLoopbackIpv4, 0), 0);
  IpAddress address;
  ASSERT_EQ(LocalSocketAddress(socket.Handle(), address, portOut), 0);
  ASSERT_NE(portOut, 0);
}

// Accepts one connection on the listener within kPairWaitMs into accepted (with its peer).
inline void AcceptInto(Socket& listener, Socket& accepted, IpAddress& peerOut) {
  ASSERT_EQ(listener.WaitSocket(kWaitReadable, kPairWaitMs), 0);
  SocketHandle handle = kNoSocketHandle;
  int peerPort = 0;
  ASSERT_EQ(AcceptSocketHandle(listener.Handle(), handle, peerOut, peerPort), 0);
  accepted.AdoptHandle(handle, listener.IsIpv6() ? 1 : 0);
}

// Connects client to port on the loopback address of the family.
inline int ConnectLoopback(Socket& client, bool ipv6, int port, uint32_t timeoutMs) {
  return ipv6 ? client.ConnectWithTimeout(LoopbackIpv6(), port, timeoutMs, nullptr)
              : client.ConnectWithTimeout(kLoopbackIpv4, port, timeoutMs, nullptr);
}

// A connected pair over the loopback address of the family.
inline void ConnectPair(bool ipv6, Socket& client, Socket& server) {
  Socket listener;
  ASSERT_EQ(listener.Create(kTransportStream, ipv6 ? 1 : 0), 0);
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(BindLoopback(listener, port));
  ASSERT_EQ(listener.Listen(), 0);
  ASSERT_EQ(client.Create(kTransportStream, ipv6 ? 1 : 0), 0);
  ASSERT_EQ(ConnectLoopback(client, ipv6, port, kPairWaitMs), 0);
  IpAddress peer;
  ASSERT_NO_FATAL_FAILURE(AcceptInto(listener, server, peer));
}

// A port on the loopback address of the family that nothing listens on (bound, then released).
inline int ClosedLoopbackPort(bool ipv6) {
  Socket probe;
  EXPECT_EQ(probe.Create(kTransportStream, ipv6 ? 1 : 0), 0);
  int port = 0;
  BindLoopback(probe, port);
  EXPECT_EQ(probe.CloseRaw(), 0);
  return port;
}

} // namespace brask
