// A scripted TCP peer on 127.0.0.1 for protocol tests: it accepts one connection, then for each
// step reads exactly the length of the bytes it expects (recording what arrived) and answers with
// the step's reply; after the last step (or a short read) it records whatever else arrives until
// the client closes, and closes. Every read waits at most five seconds.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace brask {

struct PeerStep {
  std::string expect; // bytes the client must send (read as many)
  std::string reply;  // bytes sent back; "\xff-close" closes at once instead
};

class ScriptedPeer {
public:
  explicit ScriptedPeer(std::vector<PeerStep> steps) : steps_(std::move(steps)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "scripted peer cannot listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~ScriptedPeer() { Finish(); }

  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return port_; }

  // Waits for the peer to end; everything the client sent, in order.
  const std::string& Received() {
    Finish();
    return received_;
  }

  bool Accepted() {
    Finish();
    return accepted_;
  }

private:
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
  }

  // Reads up to n bytes (fewer when the client closes or goes quiet).
  std::string ReadUpTo(int fd, size_t n) {
    std::string bytes;
    while (bytes.size() < n && Readable(fd)) {
      char buffer[512];
      const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
      if (got <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }

  void Run() {
    if (!Readable(listener_)) {
      return;
    }
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      return;
    }
    accepted_ = true;
    bool going = true;
    for (const PeerStep& step : steps_) {
      const std::string got = ReadUpTo(fd, step.expect.size());
      received_ += got;
      if (got.size() != step.expect.size() || step.reply == "\xff-close") {
        going = false;
        break;
      }
      if (!step.reply.empty() && send(fd, step.reply.data(), step.reply.size(), MSG_NOSIGNAL) < 0) {
        going = false;
        break;
      }
    }
    if (going) {
      received_ += ReadUpTo(fd, 65536);
    }
    close(fd);
  }

  void Finish() {
    if (thread_.joinable()) {
      thread_.join();
    }
    if (listener_ >= 0) {
      close(listener_);
      listener_ = -1;
    }
  }

  std::vector<PeerStep> steps_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
  bool accepted_ = false;
};

} // namespace brask
