// The fixture of the SMTP listener tests: a gateway with the spool folders whose listeners run on
// loopback on ports the system chooses, real clients (swaks, python3 smtplib, plain sockets) from
// addresses of 127.0.0.0/8, and the stop of every thread at the end.
#pragma once

#include "smtpserver/inbound_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "processing_fixture.h"
#include "tests/foundation/run_command.h"

namespace brask {

// A plain TCP client of the tests: connects from a source address (IPv4, or IPv6 when it holds a
// colon) to the loopback address of its family, reads what the server says first, and speaks
// SMTP commands one reply at a time.
class RawClient {
public:
  RawClient(const char* source, int port) {
    if (std::string(source).find(':') != std::string::npos) {
      fd_ = socket(AF_INET6, SOCK_STREAM, 0);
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
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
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

class ListenerTest : public ProcessingTest {
protected:
  void TearDown() override {
    StopThreads();
    ProcessingTest::TearDown();
  }

  // Stops the listeners, the sessions and the workers, then frees the listeners.
  void StopThreads() {
    if (gateway_ != nullptr) {
      static_cast<void>(gateway_->threads.StopAll(SharedString(), 10));
    }
    listeners_.clear();
  }

  // A new gateway (the threads of the one before stopped) with the settings that every listener
  // test needs: no DNS for the peers unless a test asks for it.
  GatewayServer& Gateway(std::vector<std::string> ini) {
    StopThreads();
    SetRunning(true);
    ini.insert(ini.begin(), "ReverseLookup=0");
    return Prepare(ini);
  }

  // Starts a listener on the address and port (0: one the system chooses), marks the gateway
  // ready and returns the port.
  int Listen(GatewayServer& gateway, const char* address, const char* name = "mx.corp.test",
             int port = 0) {
    auto listener = std::make_unique<InboundSmtpListener>(&gateway, address, port, name);
    listener->SetAutoDelete(false);
    EXPECT_EQ(listener->Start(true), 1);
    const int bound = listener->BoundPort();
    EXPECT_GT(bound, 0);
    listeners_.push_back(std::move(listener));
    gateway.ready.store(1);
    return bound;
  }

  // smtp_send.py: one line per message, each on its own connection from source to server.
  static std::vector<std::string> Send(int port, const char* source, const char* from,
                                       const char* to, int count = 1, int parallel = 1,
                                       const char* server = "127.0.0.1") {
    const std::string command = std::string("python3 ") + BRASK_FIXTURES +
                                "/gateway/listener/smtp_send.py " + server + " " +
                                std::to_string(port) + " " + source + " " + from + " " + to + " " +
                                std::to_string(count) + " " + std::to_string(parallel);
    std::istringstream out(RunCommand(command));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::unique_ptr<InboundSmtpListener>> listeners_;
  NetworkLayerForTest network_;
};

} // namespace brask
