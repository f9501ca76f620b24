// Lock and LockGuard: off until Create, recursive, and excluding other threads once on.
#include "foundation/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brask {
namespace {

TEST(Lock, OffUntilCreateAndOffAgainAfterDeleteSection) {
  Lock lock;
  EXPECT_FALSE(lock.IsLocking());
  lock.Enter(); // no section: nothing happens, and nothing is left held
  lock.Leave();
  { LockGuard guard(lock); }
  lock.Create();
  EXPECT_TRUE(lock.IsLocking());
  lock.DeleteSection();
  EXPECT_FALSE(lock.IsLocking());
  EXPECT_EQ(lock.Section(), nullptr);
}

TEST(Lock, RecursiveEnterFromOneThread) {
  Lock lock;
  lock.Create();
  LockGuard outer(lock);
  LockGuard inner(lock); // would deadlock on a non-recursive section
  lock.Enter();
  lock.Leave();
  SUCCEED();
}

TEST(LockConcurrency, GuardExcludesOtherThreads) {
  Lock lock;
  lock.Create();
  int counter = 0; // deliberately not atomic: the lock alone must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&lock, &counter] {
      for (int i = 0; i < 20000; ++i) {
        LockGuard guard(lock);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(LockConcurrency, TryLockFailsWhileAnotherThreadHolds) {
  Lock lock;
  lock.Create();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    LockGuard guard(lock);
    held = true;
    while (!release) {
      std::this_thread::yield();
    }
  });
  while (!held) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(lock.Section()->try_lock());
  release = true;
  holder.join();
  ASSERT_TRUE(lock.Section()->try_lock());
  lock.Section()->unlock();
}

} // namespace
} // namespace brask
