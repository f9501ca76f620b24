// Child programs of the GUI tests.
#include "tests/panel/harness/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/panel/harness/gui_toolkit.h"

// Starts a child with posix_spawn, keeps its process id in pid_ while it still has to be reaped,
// and reaps it in WaitForExit or, after a kill, in the destructor.
extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace brask {

ChildProgram::~ChildProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool ChildProgram::Start(const std::string& path) {
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  return posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

bool ChildProgram::StartWithArguments(const std::string& path,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, so words must not change once they are taken.
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return posix_spawnp(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool ChildProgram::WaitForExit(std::chrono::milliseconds timeout, int& exitCodeOut) {
  int status = 0;
  const bool ended =
      PumpEventsUntil([&] { return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    return false;
  }
  // The child is reaped by now; clearing the id keeps the destructor from killing an unrelated
  // process that has since been given the same number.
  pid_ = -1;
  exitCodeOut = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

} // namespace brask
