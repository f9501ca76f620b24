// A program on a real terminal for tests: a detached tmux session of its own (private socket,
// program folder BRASK_HOME in a fresh temporary folder) whose pane the test reads and types into.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/run_command.h"
#include "tests/foundation/timed_waits.h"

namespace brask {

class TmuxSession {
public:
  // Runs command (no single quotes in it) in a new detached session of the given size; name
  // tells sessions of one test process apart.
  TmuxSession(const std::string& command, const std::string& name, int width, int height) {
    dir_ = std::filesystem::temp_directory_path() /
           ("brask-tmux-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
    tmux_ = "env -u TMUX BRASK_HOME='" + dir_.string() + "' tmux -f /dev/null -S '" +
            (dir_ / "sock").string() + "' ";
    RunCommand(tmux_ + "new-session -d -s t -x " + std::to_string(width) + " -y " +
               std::to_string(height) + " '" + command + "'");
  }

  ~TmuxSession() {
    RunCommand(tmux_ + "kill-server 2>/dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Capture(const char* flags = "-p -N") {
    return RunCommand(tmux_ + "capture-pane -t t " + flags);
  }

  std::string Format(const char* format) {
    return RunCommand(tmux_ + "display-message -p -t t '" + format + "'");
  }

  void Enter() { RunCommand(tmux_ + "send-keys -t t Enter"); }

  // Polls the pane until it shows text, at most kLongWait; every 50 ms, as each look starts a
  // tmux client, which on a small machine competes with the program on the terminal.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (Capture().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

private:
  std::filesystem::path dir_;
  std::string tmux_;
};

} // namespace brask
