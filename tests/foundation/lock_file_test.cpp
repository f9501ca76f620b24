// LockFile: taking, holding and releasing a lock file in the program folder, against another
// object of this process, another process (flock(1)) and left-over files, and mutual exclusion
// under contention.
#include "foundation/lock_file.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/flock_holder.h"
#include "tests/foundation/temp_home.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

constexpr const char* kDataLock = "BRASKDTB.LCK";

class LockFileTest : public TempHomeTest {
protected:
  // Whether flock(1) could take the lock file without waiting.
  bool FlockCanTake(const std::string& name) const {
    std::string probe = "flock -n -x '" + Path(name) + "' true";
    // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): test helper, called from one thread
    return std::system(probe.c_str()) == 0;
  }
};

TEST_F(LockFileTest, AcquireHoldsUntilRelease) {
  LockFile lock;
  lock.SetName(kDataLock);
  EXPECT_FALSE(lock.Acquire(0)); // no try, no file
  EXPECT_FALSE(std::filesystem::exists(Path(kDataLock)));
  EXPECT_FALSE(lock.Release());

  ASSERT_TRUE(lock.Acquire(1));
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_TRUE(std::filesystem::exists(Path(kDataLock)));
  EXPECT_TRUE(lock.Acquire(1)); // held already
  EXPECT_FALSE(FlockCanTake(kDataLock));

  // Another object on the same name, in this process, is kept out too.
  LockFile other;
  other.SetName(kDataLock);
  EXPECT_FALSE(other.Acquire(3));
  EXPECT_FALSE(other.IsHeld());

  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(std::filesystem::exists(Path(kDataLock)));
  EXPECT_FALSE(lock.Release()); // not held any more
  EXPECT_TRUE(other.Acquire(1));
  EXPECT_TRUE(other.Release());
}

TEST_F(LockFileTest, LeftOverFileIsTakenOverAndDestructorKeepsIt) {
  std::ofstream(Path("ZAZADARA.DAD")) << "left by a program that has ended";
  {
    LockFile lock;
    lock.SetName("ZAZADARA.DAD");
    ASSERT_TRUE(lock.Acquire(1));
    EXPECT_EQ(std::filesystem::file_size(Path("ZAZADARA.DAD")), 0u); // emptied
  }
  // Destroyed without a release: the file stays, unlocked, and is taken over again.
  EXPECT_TRUE(std::filesystem::exists(Path("ZAZADARA.DAD")));
  EXPECT_TRUE(FlockCanTake("ZAZADARA.DAD"));
  LockFile again;
  again.SetName("ZAZADARA.DAD");
  EXPECT_TRUE(again.Acquire(1));
}

TEST_F(LockFileTest, AnotherProcessHoldingTheLockMakesAcquireFail) {
  FlockHolder holder(Path(kDataLock), Path("ready"));
  LockFile lock;
  lock.SetName(kDataLock);
  EXPECT_FALSE(lock.Acquire(1)); // fails at once: there is no waiting
  EXPECT_FALSE(lock.Acquire(5));
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(lock.Release());
  EXPECT_TRUE(std::filesystem::exists(Path(kDataLock))); // the holder's file is left alone

  holder.Release();
  EXPECT_TRUE(Eventually([&] { return lock.Acquire(1); }));
  EXPECT_TRUE(lock.Release());
}

// Threads take and release the same lock file as fast as they can, each through its own object
// (its own open file, as another process would have). At no moment may two hold it: a release
// that deleted the file after unlocking it would let one thread hold the deleted file while
// another holds a new one.
class LockFileConcurrency : public TempHomeTest {};

TEST_F(LockFileConcurrency, NeverTwoHolders) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> acquired{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      LockFile lock;
      lock.SetName(kDataLock);
      for (int round = 0; round < kRounds; ++round) {
        if (!lock.Acquire(1)) {
          continue;
        }
        if (holders.fetch_add(1) != 0) {
          overlaps.fetch_add(1);
        }
        acquired.fetch_add(1);
        std::this_thread::yield();
        holders.fetch_sub(1);
        EXPECT_TRUE(lock.Release());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(acquired.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path(kDataLock)));
}

} // namespace
} // namespace brask
