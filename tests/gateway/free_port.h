// A port on 127.0.0.1 that nothing uses just now, for the tests that start listeners and peers.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brask {

// A free port on 127.0.0.1 for the socket type (SOCK_STREAM or SOCK_DGRAM).
inline int FreeLoopbackPort(int type = SOCK_STREAM) {
  const int probe = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);
  return static_cast<int>(ntohs(address.sin_port));
}

} // namespace brask
