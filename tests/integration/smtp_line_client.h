// A plain SMTP client for the whole-program tests and benchmarks: one connection from a chosen
// local address, commands sent a line at a time, each answered by the code of its whole reply.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brask {

// One SMTP exchange on a socket: reads a whole reply (its last line has a blank after the code)
// and gives its code, 0 when the connection ended first.
class SmtpLineClient {
public:
  ~SmtpLineClient() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  // Connects to 127.0.0.1:port from the local address source (a loopback address); replies are
  // awaited up to 60 seconds.
  bool Connect(int port, const char* source) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      return false;
    }
    const timeval timeout{60, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    return bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
           connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }

  int Command(const std::string& line) {
    const std::string bytes = line + "\r\n";
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      return 0;
    }
    return Reply();
  }

  int Reply() {
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (line.size() >= 4 && line[3] == ' ') {
          return std::atoi(line.substr(0, 3).c_str());
        }
        continue;
      }
      char chunk[512];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        return 0;
      }
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

private:
  int fd_ = -1;
  std::string buffer_;
};

} // namespace brask
