// Test helper: runs a program from an argument vector to its end and returns what it wrote to
// standard output. The wait is bounded: a program still running after the time limit is killed.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/net/child_process.h"

namespace brask {

// The program's standard output; a failure to start, a non-zero exit or a time-out is a test
// failure (the output read so far is returned).
inline std::string RunProgram(const std::vector<std::string>& argv, int limitSeconds = 120) {
  int pipeFd = -1;
  const pid_t pid = SpawnWithOutputPipe(argv, pipeFd);
  if (pid < 0) {
    return {};
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{pipeFd, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) != 1) {
      ADD_FAILURE() << argv[0] << " did not finish in time";
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(pipeFd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFd);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
  return output;
}

} // namespace brask
