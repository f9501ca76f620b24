// Peer programs for the network tests (SOCKS proxies): PeerProgram (tests/net/peer_program.h),
// and programs whose standard output the test reads through a pipe.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/net/peer_program.h"

namespace brask {

// Starts argv (the program looked up on PATH) with its standard output on a pipe. Returns the
// child's pid, or -1 (and a test failure) when it cannot be started; readFdOut receives the
// pipe's reading end, which the caller closes. The child dies with the process that started it.
inline pid_t SpawnWithOutputPipe(const std::vector<std::string>& argv, int& readFdOut) {
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe";
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    DieWithParent(parent);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    ADD_FAILURE() << "fork";
    return -1;
  }
  readFdOut = out[0];
  return pid;
}

} // namespace brask
