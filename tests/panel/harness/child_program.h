// A program under test started as a child process (braskpanel on the test's display, with the
// test's environment), waited for with a bounded wait that keeps the test's own windows alive,
// and killed and reaped if it is still running when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace brask {

class ChildProgram {
public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram();

  // Starts path without arguments. False when it cannot be started.
  [[nodiscard]] bool Start(const std::string& path);
  // Starts path with the arguments (searched on PATH when path has no '/'). False when it cannot
  // be started.
  [[nodiscard]] bool StartWithArguments(const std::string& path,
                                        const std::vector<std::string>& arguments);
  // Waits up to timeout for the end, running the toolkit's events meanwhile. True with the exit
  // code (or 128 + the signal's number) when it ended.
  [[nodiscard]] bool WaitForExit(std::chrono::milliseconds timeout, int& exitCodeOut);

  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

} // namespace brask
