// The openssl command-line program as the TLS peer of a test: "openssl s_server" or "s_client"
// started from an argument vector (in the certificate fixture folder unless told), in a group of
// its own, with its standard input on a pipe (both programs end when it closes) and its standard
// output and error collected from a second pipe. Every wait is bounded; the destructor kills the
// group and reaps the child.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/net/peer_program.h"

namespace brask {

inline std::string NetFixture(const std::string& name) {
  return std::string(BRASK_FIXTURES) + "/net/" + name;
}

class OpensslPeer {
public:
  // Starts "openssl" with the arguments in the folder; a failed start is a test failure.
  explicit OpensslPeer(const std::vector<std::string>& arguments,
                       const std::string& folder = NetFixture("")) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
      pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    // Own process group (the destructor kills the group); killed when the test process dies.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      DieWithParent(parent);
      setpgid(0, 0);
      dup2(input[0], 0);
      dup2(output[1], 1);
      dup2(output[1], 2);
      if (chdir(folder.c_str()) == 0) {
        execvp("openssl", pointers.data());
      }
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (pid_ < 0) {
      ADD_FAILURE() << "openssl did not start";
    }
  }

  ~OpensslPeer() {
    CloseInput();
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) {
      close(output_);
    }
  }

  OpensslPeer(const OpensslPeer&) = delete;
  OpensslPeer& operator=(const OpensslPeer&) = delete;

  // Writes the text to the program's standard input.
  void Write(const std::string& text) {
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Closes the program's standard input: both programs end their connection and exit.
  void CloseInput() {
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
  }

  // Collects output until it holds the text (true) or timeoutMs passed or the output ended.
  bool WaitForOutput(const std::string& text, int timeoutMs = 10000) {
    return CollectUntil([&] { return output_text_.find(text) != std::string::npos; }, timeoutMs);
  }

  // Collects output until at least size bytes are in or timeoutMs passed.
  bool WaitForOutputSize(size_t size, int timeoutMs = 20000) {
    return CollectUntil([&] { return output_text_.size() >= size; }, timeoutMs);
  }

  // Collects the output until the program closes it (exits), within timeoutMs.
  bool WaitForEnd(int timeoutMs = 10000) {
    return CollectUntil([this] { return output_ < 0; }, timeoutMs);
  }

  const std::string& Output() const { return output_text_; }

private:
  template <typename Done>
  bool CollectUntil(Done done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (output_ < 0) {
        return false; // ended without what was waited for
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        return false;
      }
      pollfd entry{output_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left)) <= 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) {
        close(output_);
        output_ = -1; // the program ended
        continue;
      }
      output_text_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string output_text_;
};

} // namespace brask
