// Test helper: another process that holds flock(2) on a file, through flock(1) from util-linux,
// until it is released or the helper is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/foundation/timed_waits.h"

namespace brask {

// Runs flock(1) on a file in a child process that holds the lock until it is killed. readyPath
// names a file the child writes its process id to once it holds the lock.
class FlockHolder {
public:
  explicit FlockHolder(const std::string& path, const std::string& readyPath) {
    std::string command = "flock -x '" + path + "' sh -c 'echo $$ > \"" + readyPath +
                          "\"; exec sleep 60' >/dev/null 2>&1 &";
    // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): test helper, before any test thread
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Up to kLongWait: a loaded machine can take long to start the shell.
    EXPECT_TRUE(Eventually([&] {
      std::ifstream(readyPath) >> pid_;
      return pid_ > 0;
    })) << "flock(1) did not start";
  }

  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

  ~FlockHolder() { Release(); }

  // Ends the holder; its lock goes shortly after (callers poll for it).
  void Release() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      pid_ = 0;
    }
  }

private:
  pid_t pid_ = 0;
};

} // namespace brask
