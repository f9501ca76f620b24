// Lock and LockGuard: off until Create, recursive, and excluding other threads once on.
#include "foundation/lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/foundation/timed_waits.h"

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

// True when another thread can take the lock at this moment.
bool FreeForAnotherThread(const Lock& lock) {
  bool taken = false;
  std::thread other([&lock, &taken] {
    taken = lock.Section()->try_lock();
    if (taken) {
      lock.Section()->unlock();
    }
  });
  other.join();
  return taken;
}

TEST(Lock, RecursiveEnterFromOneThread) {
  // A non-recursive section would deadlock on the nested enter: the nesting runs in a child
  // process, which the test ends when it has not finished within the deadline.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Lock lock;
    lock.Create();
    bool heldInside = false;
    {
      LockGuard outer(lock);
      {
        LockGuard inner(lock);
        lock.Enter();
        lock.Leave();
      }
      // Leaving the inner levels must not release the outer one.
      heldInside = !FreeForAnotherThread(lock);
    }
    _exit(heldInside && FreeForAnotherThread(lock) ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  if (!Eventually([&] { return (ended = waitpid(child, &status, WNOHANG)) != 0; })) {
    kill(child, SIGKILL);
    (void)waitpid(child, &status, 0);
    FAIL() << "the nested enter did not return within " << kLongWait.count() << " ms";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the outer level was released with the inner ones";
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
