// Tests of worker threads and the thread registry: numbering and reuse, the start handshake,
// predecessor waits, stopping with time-outs, and the thread-number text.
#include "foundation/log.h"
#include "foundation/process_state.h"
#include "foundation/thread_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/capture_sink.h"
#include "tests/foundation/timed_waits.h"

namespace brask {
namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// A thread that signals ready, then runs until released (release) or, when it obeys stops,
// until its keep-running flag is cleared.
class HeldThread : public ThreadBase {
public:
  HeldThread(ThreadRegistry* registry, bool obeysStop, std::atomic<bool>* release,
             std::atomic<int>* runs = nullptr)
      : ThreadBase(registry), obeysStop_(obeysStop), release_(release), runs_(runs) {}

  uint32_t Run() override {
    if (runs_ != nullptr) {
      runs_->fetch_add(1);
    }
    SignalReady();
    while (!release_->load() && (!obeysStop_ || KeepRunning())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

private:
  bool obeysStop_;
  std::atomic<bool>* release_;
  std::atomic<int>* runs_;
};

// Starts a held thread, waiting for ready; returns its number (the object deletes itself).
uint32_t StartHeld(ThreadRegistry& registry, std::atomic<bool>* release, bool obeysStop = true) {
  auto* thread = new HeldThread(&registry, obeysStop, release);
  EXPECT_EQ(thread->Start(true), 1);
  // Ready was signalled from Run, so the thread is registered and its object still alive.
  return thread->ThreadNumber();
}

class ThreadsTest : public ::testing::Test {
protected:
  void SetUp() override { SetRunning(true); }

  void TearDown() override { SetRunning(true); }
};

using ThreadBaseConcurrency = ThreadsTest;

TEST_F(ThreadBaseConcurrency, NumbersStartAtOneAndReuseTheHighestAfterItEnds) {
  ThreadRegistry registry;
  std::atomic<bool> release1{false}, release2{false}, release3{false}, release4{false};
  EXPECT_EQ(StartHeld(registry, &release1), 1u);
  EXPECT_EQ(StartHeld(registry, &release2), 2u);
  EXPECT_EQ(StartHeld(registry, &release3), 3u);
  EXPECT_EQ(registry.Count(), 3);

  release3 = true;
  ASSERT_TRUE(Eventually([&] { return !registry.IsRegistered(3); }));
  std::atomic<bool> releaseNew{false};
  EXPECT_EQ(StartHeld(registry, &releaseNew), 3u) << "the highest number is reused";

  release2 = true;
  ASSERT_TRUE(Eventually([&] { return !registry.IsRegistered(2); }));
  EXPECT_EQ(StartHeld(registry, &release4), 4u) << "a gap below the last number is not filled";

  EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
  EXPECT_EQ(registry.Count(), 0);
}

// Records the thread it ran on and counts its runs, then ends.
class RecordingThread : public ThreadBase {
public:
  RecordingThread(ThreadRegistry* registry, std::atomic<int>* runs, std::thread::id* ranOn)
      : ThreadBase(registry), runs_(runs), ranOn_(ranOn) {}

  uint32_t Run() override {
    if (ranOn_ != nullptr) {
      *ranOn_ = std::this_thread::get_id();
    }
    runs_->fetch_add(1);
    return 0;
  }

private:
  std::atomic<int>* runs_;
  std::thread::id* ranOn_;
};

std::atomic<int> gJobEnds{0};

TEST_F(ThreadBaseConcurrency, ThreadWhoseWorkEndedRunsTheNextStartedObject) {
  ThreadRegistry registry;
  gJobEnds = 0;
  SetThreadJobEndHook([] { gJobEnds.fetch_add(1); });
  std::atomic<int> runs{0};
  std::thread::id first;
  std::thread::id second;
  ASSERT_EQ((new RecordingThread(&registry, &runs, &first))->Start(false), 1);
  ASSERT_TRUE(Eventually([&] { return registry.IdleCount() == 1; }));
  EXPECT_EQ(gJobEnds.load(), 1) << "the job-end hook runs before the thread waits";
  ASSERT_EQ((new RecordingThread(&registry, &runs, &second))->Start(false), 1);
  ASSERT_TRUE(Eventually([&] { return runs.load() == 2 && registry.IdleCount() == 1; }));
  EXPECT_EQ(first, second) << "the waiting thread was not reused";
  EXPECT_EQ(gJobEnds.load(), 2);
  SetThreadJobEndHook(nullptr);
  EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
  EXPECT_TRUE(Eventually([&] { return registry.IdleCount() == 0; }))
      << "idle threads outlive a stop";
}

TEST_F(ThreadBaseConcurrency, EveryObjectStartedFromManyThreadsRunsOnce) {
  // Starts from several threads at once while earlier threads end and wait: no object handed to a
  // waiting thread may be left unrun, none may run twice.
  constexpr int kStarters = 4;
  constexpr int kEach = 150;
  std::atomic<int> runs{0};
  {
    ThreadRegistry registry;
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
      starters.emplace_back([&] {
        for (int j = 0; j < kEach; ++j) {
          EXPECT_EQ((new RecordingThread(&registry, &runs, nullptr))->Start(j % 3 == 0), 1);
        }
      });
    }
    for (std::thread& starter : starters) {
      starter.join();
    }
    EXPECT_TRUE(Eventually([&] { return runs.load() == kStarters * kEach; }));
    EXPECT_LE(registry.IdleCount(), 64);
  }
  EXPECT_EQ(runs.load(), kStarters * kEach);
}

TEST_F(ThreadBaseConcurrency, DestroyingTheRegistryEndsItsIdleThreadsAtOnce) {
  std::atomic<int> runs{0};
  auto registry = std::make_unique<ThreadRegistry>();
  ASSERT_EQ((new RecordingThread(registry.get(), &runs, nullptr))->Start(false), 1);
  ASSERT_TRUE(Eventually([&] { return registry->IdleCount() == 1; }));
  const auto start = SteadyClock::now();
  registry.reset();
  EXPECT_LT(MsSince(start), 2500) << "the destructor waited out the idle time";
}

// Start with waitForReady returns after SignalReady, or after Run returned without it.
class ReadyProbe : public ThreadBase {
public:
  ReadyProbe(ThreadRegistry* registry, bool signals) : ThreadBase(registry), signals_(signals) {
    SetAutoDelete(false);
  }

  uint32_t Run() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    startupDone = true;
    if (signals_) {
      SignalReady();
      while (!release.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    runReturned = true;
    return 0;
  }

  std::atomic<bool> startupDone{false};
  std::atomic<bool> runReturned{false};
  std::atomic<bool> release{false};

private:
  bool signals_;
};

TEST_F(ThreadBaseConcurrency, StartWaitsForReadyOrForRunToReturn) {
  ThreadRegistry registry;
  ReadyProbe signalling(&registry, true);
  ASSERT_EQ(signalling.Start(true), 1);
  EXPECT_TRUE(signalling.startupDone.load());
  EXPECT_FALSE(signalling.runReturned.load()) << "Start waited longer than for the signal";
  EXPECT_TRUE(signalling.IsInRun());
  EXPECT_EQ(signalling.ThreadNumber(), 1u);
  signalling.release = true;

  ReadyProbe silent(&registry, false);
  ASSERT_EQ(silent.Start(true), 1);
  EXPECT_TRUE(silent.runReturned.load());
  EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
  EXPECT_FALSE(signalling.IsInRun());
}

TEST_F(ThreadBaseConcurrency, PredecessorIsAwaitedUntilItEndsOrForAboutFourSeconds) {
  ThreadRegistry registry;
  std::atomic<bool> releaseFirst{false};
  uint32_t first = StartHeld(registry, &releaseFirst);

  // Ends after 300 ms: the successor registers only after that.
  std::atomic<int> runs{0};
  std::atomic<bool> releaseSecond{false};
  auto* second = new HeldThread(&registry, true, &releaseSecond, &runs);
  second->SetPredecessor(first);
  auto start = SteadyClock::now();
  ASSERT_EQ(second->Start(false), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(runs.load(), 0) << "ran while its predecessor was registered";
  releaseFirst = true;
  ASSERT_TRUE(Eventually([&] { return runs.load() == 1; }));
  EXPECT_LT(MsSince(start), 3900) << "ran only when the wait for the predecessor gave up";
  releaseSecond = true;
  ASSERT_TRUE(Eventually([&] { return registry.Count() == 0; }));

  // A predecessor that never ends: the successor runs anyway after 40 slices of 100 ms.
  std::atomic<bool> releaseStuck{false};
  uint32_t stuck = StartHeld(registry, &releaseStuck);
  std::atomic<bool> releaseThird{false};
  auto* third = new HeldThread(&registry, true, &releaseThird, &runs);
  third->SetPredecessor(stuck);
  start = SteadyClock::now();
  ASSERT_EQ(third->Start(false), 1);
  ASSERT_TRUE(Eventually([&] { return runs.load() == 2; }));
  EXPECT_GE(MsSince(start), 3900);
  EXPECT_TRUE(registry.IsRegistered(stuck));
  releaseStuck = true;
  releaseThird = true;
  EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
}

TEST_F(ThreadBaseConcurrency, PredecessorWaitGivesUpWhenTheRegistryStops) {
  ThreadRegistry registry;
  std::atomic<bool> releaseStuck{false};
  uint32_t stuck = StartHeld(registry, &releaseStuck, /*obeysStop=*/false);
  std::atomic<int> runs{0};
  std::atomic<bool> releaseWaiter{false};
  auto* waiter = new HeldThread(&registry, true, &releaseWaiter, &runs);
  waiter->SetPredecessor(stuck);
  // The creator waits for ready; the stop must release it even though the waiter never runs.
  std::atomic<int> started{-1};
  std::thread creator([&] { started = waiter->Start(true); });
  EXPECT_EQ(registry.StopAll(SharedString(), 1), 0) << "the stuck thread is still registered";
  creator.join();
  EXPECT_EQ(started.load(), 1);
  releaseStuck = true;
  ASSERT_TRUE(Eventually([&] { return registry.Count() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(runs.load(), 0) << "a waiter of a stopping registry must not run";
}

TEST_F(ThreadBaseConcurrency, StopAllClearsFlagsAndReportsTimeOuts) {
  struct Case {
    const char* label;
    bool stubborn;    // one thread ignores the stop
    uint32_t seconds; // StopAll's wait
    int want;
    bool wantLongWait;
    int64_t minMs, maxMs;
  };

  // The long wait begins with the message, so whether it ran is read from the log; the upper
  // bounds leave room for a loaded machine and only catch waits far too long.
  const Case cases[] = {
      {"obedient threads end at once", false, 120, 1, false, 0, 1900},
      {"stubborn, 1 second: only the two short waits", true, 1, 0, false, 1900, 6000},
      {"stubborn, 3 seconds: the short waits and the long one", true, 3, 0, true, 4900, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetRunning(true);
    ThreadRegistry registry;
    std::atomic<bool> release{false};
    StartHeld(registry, &release);
    StartHeld(registry, &release, !c.stubborn);
    StartHeld(registry, &release);
    CaptureSink sink;
    SetLogSink(&sink);
    auto start = SteadyClock::now();
    EXPECT_EQ(registry.StopAll("Signaling threads to stop", c.seconds), c.want);
    int64_t took = MsSince(start);
    SetLogSink(nullptr);
    EXPECT_EQ(sink.Lines(), c.wantLongWait ? std::vector<std::string>{"Signaling threads to stop"}
                                           : std::vector<std::string>{});
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_FALSE(IsRunning());
    EXPECT_FALSE(registry.IsAccepting());
    EXPECT_EQ(registry.Count(), c.stubborn ? 1 : 0);
    release = true;
  }
}

TEST_F(ThreadBaseConcurrency, KillRemainingListsTheThreadsThatDidNotEnd) {
  {
    ThreadRegistry registry;
    std::atomic<bool> release{false};
    StartHeld(registry, &release);
    StartHeld(registry, &release);
    IntArray numbers;
    numbers.Append(99);
    EXPECT_EQ(registry.KillRemaining(numbers), 1);
    EXPECT_EQ(numbers.Count(), 0u);
  }
  SetRunning(true);
  ThreadRegistry registry;
  std::atomic<bool> release{false};
  StartHeld(registry, &release);
  uint32_t stuck = StartHeld(registry, &release, /*obeysStop=*/false);
  IntArray numbers;
  EXPECT_EQ(registry.KillRemaining(numbers), 1);
  ASSERT_EQ(numbers.Count(), 1u);
  EXPECT_EQ(*numbers.At(1), static_cast<int32_t>(stuck));
  EXPECT_TRUE(registry.IsRegistered(stuck)) << "nothing is killed";
  release = true; // the registry's destructor then joins it
}

// Joining a thread that never ends would hang: the registry logs it and ends the process.
TEST(ThreadRegistryDeathTest, ThreadsLeftAtDestructionAreLoggedAndEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetRunning(true);
        std::atomic<bool> never{false};
        auto registry = std::make_unique<ThreadRegistry>();
        StartHeld(*registry, &never, /*obeysStop=*/false);
        registry.reset();
      },
      testing::ExitedWithCode(1), "Thread 1 still running at shutdown");
}

TEST_F(ThreadBaseConcurrency, ThreadStartedAfterStopAllIsAskedToStopAtOnce) {
  ThreadRegistry registry;
  EXPECT_EQ(registry.StopAll(SharedString(), 1), 1);
  std::atomic<bool> never{false};
  auto* late = new HeldThread(&registry, true, &never);
  ASSERT_EQ(late->Start(true), 1); // returns once Run returned: it saw keep-running cleared
  ASSERT_TRUE(Eventually([&] { return registry.Count() == 0; }));
}

TEST_F(ThreadBaseConcurrency, SleepSlicedEndsOnStop) {
  class Sleeper : public ThreadBase {
  public:
    using ThreadBase::ThreadBase;

    uint32_t Run() override {
      SignalReady();
      completed = SleepSliced(60000);
      return 0;
    }

    std::atomic<bool> completed{true};
  };

  ThreadRegistry registry;
  Sleeper sleeper(&registry);
  sleeper.SetAutoDelete(false);
  ASSERT_EQ(sleeper.Start(true), 1);
  auto start = SteadyClock::now();
  EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
  EXPECT_LT(MsSince(start), 1900) << "the sleep did not end within the first short wait";
  EXPECT_FALSE(sleeper.completed.load());
}

// A thread woken from a sliced wait by a stop never goes on as one still meant to run. The stop
// of the registry clears the process run flag and every thread's own flag; a stop signal clears
// the run flag alone, and the registry's stop follows only when the serve loop sees it. The
// second case holds that in-between state for as long as the thread takes to look, so a thread
// that read its own flag alone would go on every time, not only when it woke between the two.
TEST_F(ThreadBaseConcurrency, AThreadWokenByAStopSeesItselfStopped) {
  class Sleeper : public ThreadBase {
  public:
    using ThreadBase::ThreadBase;

    uint32_t Run() override {
      SignalReady();
      slept.store(SleepSliced(60000));
      goesOn.store(KeepRunning());
      woken.store(true);
      return 0;
    }

    std::atomic<bool> slept{true};
    std::atomic<bool> goesOn{true};
    std::atomic<bool> woken{false};
  };

  struct Case {
    const char* label;
    bool registryStops; // else the run flag alone is cleared
  };

  const Case cases[] = {
      {"the registry stops every thread", true},
      {"a stop signal clears the run flag alone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetRunning(true);
    ThreadRegistry registry;
    Sleeper sleeper(&registry);
    sleeper.SetAutoDelete(false);
    ASSERT_EQ(sleeper.Start(true), 1);
    if (c.registryStops) {
      EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
    } else {
      SetRunning(false);
    }
    ASSERT_TRUE(Eventually([&] { return sleeper.woken.load(); }));
    EXPECT_FALSE(sleeper.slept.load());
    EXPECT_FALSE(sleeper.goesOn.load()) << "woken by a stop, it went on as if still meant to run";
    EXPECT_FALSE(sleeper.KeepRunning());
    ASSERT_TRUE(Eventually([&] { return registry.Count() == 0; }));
  }
}

TEST_F(ThreadBaseConcurrency, LogLinesCarryTheThreadNumber) {
  class Logger : public ThreadBase {
  public:
    using ThreadBase::ThreadBase;

    uint32_t Run() override {
      LogLine("narrow");
      LogLineWide(u"wide");
      return 0;
    }
  };

  CaptureSink sink;
  SetLogSink(&sink);
  {
    ThreadRegistry registry;
    std::atomic<bool> release{false};
    StartHeld(registry, &release);
    ASSERT_EQ((new Logger(&registry))->Start(true), 1);
    release = true;
    EXPECT_EQ(registry.StopAll(SharedString(), 5), 1);
  }
  SetLogSink(nullptr);
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"0002: narrow", "0002: wide"}));
}

TEST(ThreadNumberText, WidthGrowsWithLargeNumbersAndNeverFallsBelowFive) {
  struct Step {
    uint32_t number;
    const char* want;
  };

  const Step steps[] = {
      {7, "0007: "},    {9999, "9999: "},     {7, "0007: "},   {12345, "12345: "},
      {7, "00007: "},   {123456, "123456: "}, {7, "000007: "}, {1234567, "1234567: "},
      {7, "0000007: "}, {10000, "10000: "},   {7, "00007: "},  {4294967295u, "4294967295: "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.number);
    EXPECT_STREQ(ThreadNumberText(step.number).CStr(), step.want);
  }
  WideString wide = ThreadNumberWideText(42);
  EXPECT_TRUE(wide == WideString(u"0000042: "));
}

} // namespace
} // namespace brask
