// A plain TCP client of the SMTP server tests: connects from a source address of 127.0.0.0/8 or
// an IPv6 address to the server's loopback address of that family and speaks SMTP one reply at
// a time.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace brask {

// A plain TCP client of the tests: connects from a source address (IPv4, or IPv6 when it holds a
// colon) to the loopback address of its family, reads what the server says first, and speaks
// SMTP commands one reply at a time.
class RawClient {
public:
  // receiveBuffer: the SO_RCVBUF asked for before the connect (0: the system's default; 1: its
  // least, a peer that takes replies as slowly as it can).
  RawClient(const char* source, int port, int receiveBuffer = 0) {
    const bool ipv6 = std::string(source).find(':') != std::string::npos;
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer != 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (ipv6) {
      sockaddr_in6 local{};
      local.sin6_family = AF_INET6;
      EXPECT_EQ(inet_pton(AF_INET6, source, &local.sin6_addr), 1) << source;
      EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << source;
      sockaddr_in6 remote{};
      remote.sin6_family = AF_INET6;
      remote.sin6_port = htons(static_cast<uint16_t>(port));
      remote.sin6_addr = in6addr_loopback;
      EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
      return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
  }

  ~RawClient() { close(fd_); }

  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // The first bytes the server sends within the wait (10 seconds unless given); "CLOSED" when it
  // closed the connection without a word, "SILENT" when nothing came.
  std::string FirstWords(int waitMs = 10000) {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, waitMs) <= 0) {
      return "SILENT";
    }
    char buffer[512];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n <= 0 ? "CLOSED" : std::string(buffer, static_cast<size_t>(n));
  }

  // Sends the bytes.
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Sends the bytes to a server that may have closed the connection meanwhile: false when it
  // did (nothing more is sent then).
  bool TrySend(const std::string& bytes) {
    size_t sent = 0;
    while (open_ && sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      open_ = n > 0;
      sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return open_;
  }

  // True when the server has sent something, or closed, that no Reply has taken yet.
  bool Spoke() {
    pollfd wait{fd_, POLLIN, 0};
    return !pending_.empty() || poll(&wait, 1, 0) > 0;
  }

  // One whole reply (every line up to the one whose fourth character is a blank), its lines
  // joined by "|" without their CR LF; "CLOSED" or "SILENT" as FirstWords, each read waiting up
  // to waitMs.
  std::string Reply(int waitMs = 10000) {
    std::string all;
    while (true) {
      const size_t end = pending_.find("\r\n");
      if (end == std::string::npos) {
        const std::string more = FirstWords(waitMs);
        if (more == "CLOSED" || more == "SILENT") {
          return all + more;
        }
        pending_ += more;
        continue;
      }
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      all += line;
      if (line.size() < 4 || line[3] != '-') {
        return all;
      }
      all += "|";
    }
  }

  // Everything the server sends until it ends the connection, each read waiting up to waitMs.
  // endOut: "END" when the server ended the stream (a FIN), "RESET" when it reset the connection,
  // "SILENT" when nothing came within a wait.
  std::string ReadToEnd(std::string& endOut, int waitMs = 10000) {
    std::string got = pending_;
    pending_.clear();
    while (true) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, waitMs) <= 0) {
        endOut = "SILENT";
        return got;
      }
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        endOut = n == 0 ? "END" : "RESET";
        return got;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
  }

  // Sends the command and CR LF; the reply.
  std::string Ask(const std::string& command) {
    Send(command + "\r\n");
    return Reply();
  }

private:
  int fd_ = -1;
  bool open_ = true; // TrySend found the connection open
  std::string pending_;
};

} // namespace brask
