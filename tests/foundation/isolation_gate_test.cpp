// The isolation gate of the processing workers: shared holders go in together; a holder that
// asks to be alone waits for them to leave, and no new shared holder enters before it has been
// in; a stop request ends either wait.
#include "foundation/isolation_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

const auto kAlways = [] { return true; };

TEST(IsolationGateConcurrency, AloneWaitsForSharedAndKeepsNewSharedOut) {
  IsolationGate gate;
  ASSERT_TRUE(gate.EnterShared(kAlways));
  ASSERT_TRUE(gate.EnterShared(kAlways)); // shared holders go in together
  // Each waiter's predicate tells the test that it waits (it is asked before every slice).
  std::atomic<bool> aloneWaits{false};
  std::atomic<bool> aloneIn{false};
  std::thread alone([&] {
    EXPECT_TRUE(gate.EnterAlone([&] { return aloneWaits.exchange(true) || true; }));
    aloneIn.store(true);
  });
  ASSERT_TRUE(Eventually([&] { return aloneWaits.load(); }));
  std::atomic<bool> lateWaits{false};
  std::atomic<bool> lateIn{false};
  std::thread late([&] {
    EXPECT_TRUE(gate.EnterShared([&] { return lateWaits.exchange(true) || true; }));
    lateIn.store(true);
    gate.LeaveShared();
  });
  ASSERT_TRUE(Eventually([&] { return lateWaits.load(); })); // kept out while alone waits
  gate.LeaveShared();
  EXPECT_FALSE(aloneIn.load());
  gate.LeaveShared();
  ASSERT_TRUE(Eventually([&] { return aloneIn.load(); }));
  EXPECT_FALSE(lateIn.load());
  alone.join();
  gate.LeaveAlone();
  late.join();
  EXPECT_TRUE(lateIn.load());
}

TEST(IsolationGateConcurrency, AStopEndsTheWait) {
  IsolationGate gate;
  ASSERT_TRUE(gate.EnterShared(kAlways));
  std::atomic<bool> stop{false};
  std::atomic<int> result{-1};
  std::thread alone([&] { result.store(gate.EnterAlone([&] { return !stop.load(); }) ? 1 : 0); });
  DelayedAction stopper(std::chrono::milliseconds(50), [&] { stop.store(true); });
  alone.join();
  EXPECT_EQ(result.load(), 0);
  // The stopped one left nothing behind: shared holders go on entering.
  ASSERT_TRUE(gate.EnterShared(kAlways));
  gate.LeaveShared();
  gate.LeaveShared();
  ASSERT_TRUE(gate.EnterAlone(kAlways));
  EXPECT_FALSE(gate.EnterShared([] { return false; }));
  gate.LeaveAlone();
}

} // namespace
} // namespace brask
