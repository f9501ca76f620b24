// Test helper: smtp_send.py (tests/fixtures/gateway/listener) sending a stream of messages in the
// background while a test restarts or kills the server, with a progress file that tells the test
// when mail is flowing.
#pragma once

#include <chrono>
#include <cstddef>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "tests/foundation/run_command.h"

namespace brask {

class BackgroundSmtpSend {
public:
  // Starts sending count messages from parallel threads, each on its own connection from source
  // to host:port. progressPath names a file (not there yet) that gets one line for each message
  // answered 250 after DATA, as the reply comes. With idPrefix, message N carries
  // "Message-ID: <idPrefix-N@client.test>".
  BackgroundSmtpSend(const std::string& host, int port, const std::string& source,
                     const std::string& from, const std::string& to, int count, int parallel,
                     std::string progressPath, const std::string& idPrefix = "")
      : progress_(std::move(progressPath)) {
    const std::string command =
        std::string("python3 ") + BRASK_FIXTURES + "/gateway/listener/smtp_send.py " + host + " " +
        std::to_string(port) + " " + source + " " + from + " " + to + " " + std::to_string(count) +
        " " + std::to_string(parallel) + " '" + progress_ + "'" +
        (idPrefix.empty() ? std::string() : " " + idPrefix);
    sent_ = std::async(std::launch::async, [command] { return RunCommand(command); });
  }

  BackgroundSmtpSend(const BackgroundSmtpSend&) = delete;
  BackgroundSmtpSend& operator=(const BackgroundSmtpSend&) = delete;

  // How many messages were answered 250 so far.
  size_t Accepted() const {
    std::ifstream in(progress_);
    size_t lines = 0;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>();
         ++it) {
      lines += *it == '\n' ? 1 : 0;
    }
    return lines;
  }

  bool Ended() const {
    return sent_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Waits until at least count messages were answered 250, the sender has ended (it has nothing
  // left to send) or the time is up; true unless the time ran out.
  bool WaitAccepted(size_t count, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Accepted() < count && !Ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits up to the limit for the sender to end; true when it has.
  bool WaitEnded(std::chrono::seconds limit) const {
    return sent_.wait_for(limit) == std::future_status::ready;
  }

  // Once ended: its lines ("DATA 250 ...", "CLOSED", ...) in the order of the messages.
  std::string Output() { return sent_.get(); }

private:
  std::string progress_;
  std::future<std::string> sent_;
};

} // namespace brask
