// A python3 fixture script of the classifier tests run as a peer (tests/fixtures/classifiers/):
// started with its arguments, its first line of output read as its report (a port, "ready"), and
// stopped and reaped when the object goes.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/net/child_process.h"
#include "tests/net/peer_program.h"

namespace brask {

class ScriptPeer {
public:
  // Starts the script (a file name in tests/fixtures/classifiers) and returns the first line it
  // prints; empty when it ends or closes its output first.
  std::string Start(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"python3",
                                     std::string(BRASK_FIXTURES) + "/classifiers/" + script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int fd = -1;
    const pid_t pid = SpawnWithOutputPipe(argv, fd);
    if (pid <= 0) {
      return {};
    }
    program_.Adopt(pid);
    std::string line;
    char ch = 0;
    while (read(fd, &ch, 1) == 1 && ch != '\n') {
      line += ch;
    }
    close(fd);
    return line;
  }

  void Stop() { program_.Stop(); }

private:
  PeerProgram program_;
};

} // namespace brask
