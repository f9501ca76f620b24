// A daemon that misbehaves, for the ClamAV client tests: tests/fixtures/classifiers/fake_clamd.py
// on 127.0.0.1 in one of its modes, or a closed port; stopped when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/net/child_process.h"

namespace brask {

class FakeClamd {
public:
  FakeClamd() = default;
  FakeClamd(const FakeClamd&) = delete;
  FakeClamd& operator=(const FakeClamd&) = delete;

  ~FakeClamd() { Stop(); }

  // Starts the script in mode ("silent", "error", "close"); false when it did not report a port.
  // An empty mode starts nothing: the port is then one where nothing listens.
  bool Start(const std::string& mode) {
    if (mode.empty()) {
      port_ = FreeLoopbackTcpPort();
      return port_ != 0;
    }
    const std::string script = std::string(BRASK_FIXTURES) + "/classifiers/fake_clamd.py";
    int fd = -1;
    pid_ = SpawnWithOutputPipe({"python3", script, mode}, fd);
    if (pid_ <= 0) {
      return false;
    }
    std::string line;
    char ch = 0;
    while (read(fd, &ch, 1) == 1 && ch != '\n') {
      line += ch;
    }
    close(fd);
    port_ = line.empty() ? 0 : std::stoi(line);
    return port_ != 0;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  int Port() const { return port_; }

private:
  pid_t pid_ = 0;
  int port_ = 0;
};

} // namespace brask
