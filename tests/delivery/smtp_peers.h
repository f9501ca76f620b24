// SMTP peers of the client tests, all on 127.0.0.1: the scripted asyncio server
// (tests/fixtures/delivery/smtp_script_server.py), the aiosmtpd AUTH server and the smtp-sink
// program. Each is started by the test, waited for with a bounded wait, and killed and reaped
// when the object goes.
#pragma once

#include "net/net_endpoint.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/child_process.h"

namespace brask {

inline std::string DeliveryFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/delivery/" + name;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// An endpoint for 127.0.0.1 and the port.
inline NetEndpoint LoopbackEndpoint(int port, int32_t option = kEndpointPlain) {
  HostAddresses host = HostAddresses::FromName("localhost");
  IpAddress address;
  EXPECT_TRUE(IpAddress::Parse(address, TextSlice::FromCString("127.0.0.1")));
  host.addresses.Append(address);
  return NetEndpoint(host, port, 2, option);
}

// A port that was free a moment ago (for programs that take a port on their command line).
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A child that prints its port on its first output line.
class PortPrintingPeer {
public:
  PortPrintingPeer() = default;
  PortPrintingPeer(const PortPrintingPeer&) = delete;
  PortPrintingPeer& operator=(const PortPrintingPeer&) = delete;

  ~PortPrintingPeer() { Stop(); }

  // Starts the program and reads its port within ten seconds; false on failure.
  bool Start(const std::vector<std::string>& argv) {
    pid_ = SpawnWithOutputPipe(argv, output_);
    if (pid_ <= 0) {
      return false;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd entry{output_, POLLIN, 0};
      if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      char buffer[64];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      line.append(buffer, static_cast<size_t>(n));
    }
    port_ = std::atoi(line.c_str());
    return port_ > 0;
  }

  int Port() const { return port_; }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (output_ >= 0) {
      close(output_);
      output_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// The scripted server with the script given as JSON text; its logs go to a folder of its own.
class ScriptServer {
public:
  explicit ScriptServer(const std::string& scriptJson) {
    char pattern[] = "/tmp/brask-smtp-script-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    folder_ = pattern;
    std::ofstream(folder_ + "/script.json") << scriptJson;
    if (!peer_.Start({"/usr/bin/python3", DeliveryFixture("smtp_script_server.py"),
                      folder_ + "/script.json", folder_})) {
      ADD_FAILURE() << "the scripted SMTP server did not start";
    }
  }

  ~ScriptServer() {
    peer_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return peer_.Port(); }

  NetEndpoint Endpoint(int32_t option = kEndpointPlain) const {
    return LoopbackEndpoint(Port(), option);
  }

  // The command lines received so far, each "<connection> <line>". The server writes a line
  // before it answers, so every command the client saw answered is in.
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(folder_ + "/commands.log"));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // One character per command received: '1' when more input was waiting behind it.
  std::string Buffered() const { return ReadWholeFile(folder_ + "/buffered.log"); }

  // The message data of a connection; waits up to five seconds for it to be written.
  std::string Data(int connection) const {
    const std::string path = folder_ + "/data-" + std::to_string(connection) + ".eml";
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ReadWholeFile(path);
  }

private:
  std::string folder_;
  PortPrintingPeer peer_;
};

} // namespace brask
