// Test helpers for waits on a loaded machine: a condition polled up to a generous deadline, and an
// action (such as a stop request) run on its own thread after a delay, with the moment it ran.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace brask {

// How long a test waits for what another thread or process is to do: the condition ends the wait
// far earlier, so only a slow or overloaded machine comes near it.
inline constexpr std::chrono::milliseconds kLongWait{60000};

// Polls every 10 ms until the condition holds, at most the time given; its last result.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = kLongWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Runs an action on a thread of its own once the delay has passed since construction. A test that
// checks how soon a wait ends after the action measures from the moment the action ran
// (SinceAction), not from the start: on a loaded machine the thread may wake late, and that
// lateness is no fault of the code under test. The action never runs before the delay has passed,
// so SinceStart of a wait that the action ended is at least the delay.
class DelayedAction {
public:
  using Clock = std::chrono::steady_clock;

  DelayedAction(std::chrono::milliseconds delay, std::function<void()> action)
      : start_(Clock::now()), thread_([this, delay, action = std::move(action)] {
          std::this_thread::sleep_until(start_ + delay);
          acted_.store(Clock::now());
          action();
        }) {}

  ~DelayedAction() { Join(); }

  DelayedAction(const DelayedAction&) = delete;
  DelayedAction& operator=(const DelayedAction&) = delete;

  // Waits until the action has run.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  // Milliseconds from construction to the moment given.
  std::chrono::milliseconds SinceStart(Clock::time_point moment) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment - start_);
  }

  // Milliseconds from just before the action ran to the moment given (after Join).
  std::chrono::milliseconds SinceAction(Clock::time_point moment) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment - acted_.load());
  }

private:
  const Clock::time_point start_;
  std::atomic<Clock::time_point> acted_{Clock::time_point::max()};
  std::thread thread_;
};

} // namespace brask
