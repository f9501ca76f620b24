// IsolationGate: lets any number of holders in together ("shared"), or one holder alone. A holder
// that asks to be alone waits until every shared holder has left, and from its asking on no new
// shared holder enters, so a steady stream of shared work cannot keep it out. Used by the
// processing workers: a message that was being processed when the process died is processed
// alone at the next start, so that a crash during it is its own.
//
// Waits are sliced (100 ms) and end early when keepWaiting returns false (a stop request).
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace brask {

class IsolationGate {
public:
  // Enters shared; false, not entered, when keepWaiting returned false first.
  [[nodiscard]] bool EnterShared(const std::function<bool()>& keepWaiting);
  void LeaveShared();
  // Enters alone; false, not entered, when keepWaiting returned false first.
  [[nodiscard]] bool EnterAlone(const std::function<bool()>& keepWaiting);
  void LeaveAlone();

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t shared_ = 0;       // holders in shared
  uint32_t aloneWaiting_ = 0; // holders waiting to be alone
  bool alone_ = false;        // a holder is in alone
};

} // namespace brask
