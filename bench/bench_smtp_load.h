// The SMTP load of the benchmarks that run braskgate: the folder of smtp-source and smtp-sink (the
// load tools of the postfix package, unpacked by scripts/postfix_tools.sh), the 64 message texts
// they send, and the wait for a server's first greeting.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/run_command.h"

namespace brask {

// The load: 20 sessions at once sending 200 messages per iteration, one of 64 different texts of
// about 4 KB each time.
inline constexpr int kLoadSessions = 20;
inline constexpr int kLoadMessagesPerIteration = 200;
inline constexpr int kLoadTexts = 64;
inline constexpr size_t kLoadMessageSize = 4096;

// The folder holding usr/sbin/smtp-source and usr/sbin/smtp-sink; empty, with the benchmark
// skipped, when the package cannot be had.
inline std::string LoadToolsFolder(benchmark::State& state) {
  const std::string out = RunCommand("bash " BRASK_BENCH_DIR "/../scripts/postfix_tools.sh");
  if (out.empty()) {
    state.SkipWithError("smtp-source and smtp-sink cannot be had (scripts/postfix_tools.sh)");
  }
  return out.substr(0, out.find('\n'));
}

// Writes count message files into folder: headers and about size bytes of body lines that differ
// per text (with lines that begin with a dot). Returns their paths.
inline std::vector<std::string> WriteLoadTexts(const std::filesystem::path& folder, int count,
                                               size_t size, const std::string& to) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    std::string text = "From: sender" + std::to_string(i) + "@ext.test\nTo: " + to +
                       "\nSubject: message " + std::to_string(i) + "\n\n";
    for (int line = 0; text.size() < size; ++line) {
      text += "line " + std::to_string(line * (i + 3)) + " of text " + std::to_string(i) +
              (line % 5 == 0 ? "\n.leading dot\n" : " with some more words\n");
    }
    const std::filesystem::path path = folder / ("text" + std::to_string(i) + ".eml");
    std::ofstream(path, std::ios::binary) << text;
    paths.push_back(path.string());
  }
  return paths;
}

// True when a connection to address:port gets a "220" greeting within a second.
inline bool GreetsOn(const char* address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &peer.sin_addr);
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  bool greeted = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    char buffer[4] = {};
    greeted = recv(fd, buffer, 3, MSG_WAITALL) == 3 && std::string(buffer, 3) == "220";
  }
  close(fd);
  return greeted;
}

// Waits up to a minute for the greeting.
inline bool WaitForGreetingOn(const char* address, int port) {
  for (int i = 0; i < 600; ++i) {
    if (GreetsOn(address, port)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

} // namespace brask
