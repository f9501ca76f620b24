// Shared or alone entry with sliced, stoppable waits.
#include "foundation/isolation_gate.h"

#include <chrono>

namespace brask {

namespace {

// Entrants re-test the counts and the flag under one mutex between timed waits, and leaving or
// giving up wakes all waiters.
constexpr std::chrono::milliseconds kWaitSlice{100};

} // namespace

bool IsolationGate::EnterShared(const std::function<bool()>& keepWaiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (alone_ || aloneWaiting_ != 0) {
    // Called with mutex_ held, which is not recursive, so keepWaiting must not call this gate.
    if (!keepWaiting()) {
      return false;
    }
    changed_.wait_for(lock, kWaitSlice);
  }
  ++shared_;
  return true;
}

void IsolationGate::LeaveShared() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    --shared_;
  }
  changed_.notify_all();
}

bool IsolationGate::EnterAlone(const std::function<bool()>& keepWaiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before the first test, so new shared entrants hold back while the present ones drain.
  ++aloneWaiting_;
  while (alone_ || shared_ != 0) {
    if (!keepWaiting()) {
      --aloneWaiting_;
      lock.unlock();
      // This count alone may have been blocking shared entrants; waking them spares the rest of
      // their slice.
      changed_.notify_all();
      return false;
    }
    changed_.wait_for(lock, kWaitSlice);
  }
  --aloneWaiting_;
  alone_ = true;
  return true;
}

void IsolationGate::LeaveAlone() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    alone_ = false;
  }
  changed_.notify_all();
}

} // namespace brask
