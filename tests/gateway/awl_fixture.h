// The fixture of the auto-white-list tests: gateway A in this process with its list set up; a
// scripted UDP peer on loopback that records the requests it gets and answers as told; a second
// braskgate started with its own program folder as the real peer B; and a python3 client that
// sends crafted datagrams to a listener and prints the answer.
#pragma once

#include "config/platform/child_process.h"
#include "gateway/auto_white_list.h"
#include "senderchecks/awl_datagram.h"
#include "senderchecks/gateway_caches.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "listener_fixture.h"
#include "loopback_server_settings.h"
#include "tests/net/peer_program.h"

namespace brask {

// One UDP exchange from an ephemeral port of 127.0.0.1: the reply's bytes, or nothing when no
// reply came within waitMs.
inline std::vector<uint8_t> UdpExchange(int port, const std::vector<uint8_t>& datagram,
                                        int waitMs) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::vector<uint8_t> reply;
  if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to) == static_cast<ssize_t>(datagram.size())) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, waitMs) > 0) {
      uint8_t buffer[1024];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n >= 0) {
        reply.assign(buffer, buffer + n);
      }
    }
  }
  close(fd);
  return reply;
}

// A query datagram for the text.
inline std::vector<uint8_t> QueryDatagram(const char* text, uint16_t identifier) {
  std::vector<uint8_t> datagram(kAwlDatagramSize);
  uint32_t length = 0;
  EXPECT_TRUE(BuildAwlRequest(kAwlQuery, identifier, text, datagram.data(), length));
  datagram.resize(length);
  return datagram;
}

// A scripted peer on 127.0.0.1: records the text of every request and answers queries in the
// chosen way.
class ScriptedUdpPeer {
public:
  enum class Reply { Listed, NotListed, WrongIdentifier, WrongKind, WrongAnswer, Empty, None };

  ScriptedUdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~ScriptedUdpPeer() {
    stop_.store(true);
    thread_.join();
    close(fd_);
  }

  ScriptedUdpPeer(const ScriptedUdpPeer&) = delete;
  ScriptedUdpPeer& operator=(const ScriptedUdpPeer&) = delete;

  int Port() const { return port_; }

  void Answer(Reply reply) { reply_.store(reply); }

  // "kind:text" of every request so far.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

private:
  void Serve() {
    while (!stop_.load()) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) {
        continue;
      }
      uint8_t buffer[kAwlDatagramSize] = {};
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < static_cast<ssize_t>(kAwlHeaderSize)) {
        continue;
      }
      const AwlHeader header = ReadAwlHeader(buffer);
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(
            std::to_string(header.kind) + ":" +
            std::string(reinterpret_cast<const char*>(buffer) + kAwlHeaderSize, header.value));
      }
      if (header.kind != kAwlQuery || reply_.load() == Reply::None) {
        continue;
      }
      uint8_t answer[kAwlHeaderSize];
      const Reply reply = reply_.load();
      BuildAwlAnswer(reply == Reply::WrongIdentifier ? header.identifier ^ 1 : header.identifier,
                     reply != Reply::NotListed && reply != Reply::WrongAnswer, answer);
      if (reply == Reply::WrongKind) {
        answer[4] = kAwlQuery;
      }
      if (reply == Reply::WrongAnswer) {
        answer[6] = 3;
      }
      const size_t length = reply == Reply::Empty ? 0 : kAwlHeaderSize;
      sendto(fd_, answer, length, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Reply> reply_{Reply::Listed};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A second braskgate as the peer: its own program folder, its UDP listener on 127.0.0.1 and,
// when smtpAddress is given, its SMTP listener on that address at port 25.
class PeerGateway {
public:
  explicit PeerGateway(std::filesystem::path home) : home_(std::move(home)) {}

  ~PeerGateway() { Stop(); }

  PeerGateway(const PeerGateway&) = delete;
  PeerGateway& operator=(const PeerGateway&) = delete;

  void Start(int udpPort, const std::string& smtpAddress, const std::vector<std::string>& extra) {
    udpPort_ = udpPort;
    std::filesystem::create_directories(home_);
    std::string ini = kLoopbackServerSettings;
    ini += "OutboundAddressWhiteList=1\r\nInboundAWL=1\r\nInboundAWLUDPIPAddress=127.0.0.1\r\n"
           "InboundAWLAllowIP=127.0.0.0/8\r\nVerboseAWL=1\r\nThreadStartupDelay=0\r\n"
           "InboundAWLUDPPort=" +
           std::to_string(udpPort) + "\r\n";
    if (!smtpAddress.empty()) {
      ini += "SMTPIPAddress=" + smtpAddress + "\r\nSMTPInboundPort=25\r\nSMTPRelayReservedIP=1\r\n";
    }
    for (const std::string& line : extra) {
      ini += line + "\r\n";
    }
    std::ofstream(home_ / "brask.ini", std::ios::binary) << ini;
    ASSERT_EQ(StartChildProcessToFile(
                  {"/usr/bin/env", "BRASK_HOME=" + home_.string(), BRASK_GATE_PROGRAM},
                  (home_ / "stdout.txt").string(), child_),
              0);
    // Ready once its listener answers a query (the test address is not listed there yet).
    for (int i = 0; i < 300; ++i) {
      if (!UdpExchange(udpPort, QueryDatagram("ready@peer.invalid", 7), 200).empty()) {
        return;
      }
    }
    FAIL() << "the peer gateway did not answer: " << Log();
  }

  void Stop() {
    if (child_.pid > 0) {
      KillChildProcess(child_);
      child_.pid = 0;
    }
  }

  // The peer's log.
  std::string Log() const {
    std::ifstream in(home_ / "KQ.LOG", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // How many lines of the peer's log hold the text.
  size_t LogLinesHolding(const std::string& text) const {
    std::istringstream in(Log());
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
      count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  // True when the peer's list holds the text, asked with a query datagram.
  bool Holds(const char* text) const {
    const std::vector<uint8_t> reply = UdpExchange(udpPort_, QueryDatagram(text, 0x0101), 4000);
    return reply.size() == kAwlHeaderSize && IsAwlConfirmation(reply.data(), 8, 0x0101);
  }

private:
  std::filesystem::path home_;
  ChildProcess child_;
  int udpPort_ = 0;
};

class AwlTest : public ListenerTest {
protected:
  // Gateway A with the auto white list on and set up, plus the settings given.
  GatewayServer& AwlGateway(std::vector<std::string> ini) {
    ini.insert(ini.begin(), "OutboundAddressWhiteList=1");
    GatewayServer& gateway = Gateway(ini);
    EXPECT_TRUE(InitAutoWhiteList(gateway));
    return gateway;
  }

  // Gateway A with the scripted peer as its UDP peer.
  GatewayServer& WithScriptedPeer(const ScriptedUdpPeer& peer, std::vector<std::string> ini) {
    ini.emplace_back("OutboundAWL=1");
    ini.emplace_back("OutboundAWLIP=127.0.0.1");
    ini.emplace_back("OutboundAWLUDPPort=" + std::to_string(peer.Port()));
    return AwlGateway(ini);
  }

  static StringArray Addresses(std::initializer_list<const char*> texts) {
    StringArray list;
    for (const char* text : texts) {
      list.Append(SharedString(text));
    }
    return list;
  }

  // awl_client.py: sends the datagrams (each "length:identifier:kind:text length:text") from the
  // source address to the port and prints one line per datagram: the answer in hex or "NONE".
  static std::vector<std::string> Client(int port, const char* source,
                                         const std::vector<std::string>& datagrams) {
    std::string command = std::string("python3 ") + BRASK_FIXTURES + "/gateway/awl/awl_client.py " +
                          std::to_string(port) + " " + source;
    for (const std::string& datagram : datagrams) {
      command += " '" + datagram + "'";
    }
    std::istringstream out(RunCommand(command));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
      lines.push_back(line);
    }
    return lines;
  }
};

} // namespace brask
