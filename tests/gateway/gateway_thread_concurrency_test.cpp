// Gateway threads on real threads: the start-up waits hold until the gateway is ready, the
// start-up delay holds a thread and a stop ends it within a slice, and the housekeeping thread
// started by StartWorkerThreads runs until the registry stops it.
#include "foundation/process_state.h"
#include "gateway/gateway_counters.h"
#include "gateway/gateway_server.h"
#include "gateway/gateway_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/gateway/gateway_fixture.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

// What a StartWaiter reports; shared, because the thread deletes its object when it ends.
struct WaiterState {
  std::atomic<bool> passed{false};
  std::atomic<bool> finished{false};
};

// A thread that runs WaitForStart and notes whether it got past it still meant to run.
class StartWaiter final : public GatewayThread {
public:
  StartWaiter(GatewayServer* owner, std::shared_ptr<WaiterState> state)
      : GatewayThread(owner), state_(std::move(state)) {}

  uint32_t Run() override {
    WaitForStart();
    state_->passed.store(KeepRunning());
    state_->finished.store(true);
    return 1;
  }

private:
  std::shared_ptr<WaiterState> state_;
};

class GatewayThreadConcurrency : public GatewayTest {
protected:
  void SetUp() override {
    GatewayTest::SetUp();
    SetRunning(true);
  }

  void TearDown() override {
    SetRunning(true);
    GatewayTest::TearDown();
  }
};

TEST_F(GatewayThreadConcurrency, WaitForStartHoldsUntilReady) {
  GatewayServer& gateway = Build({});
  auto state = std::make_shared<WaiterState>();
  ASSERT_EQ((new StartWaiter(&gateway, state))->Start(false), 1);
  // The thread is registered once it runs; it then gets 300 ms in which it must keep waiting.
  ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == 1; }, kLongWait));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(state->finished.load()) << "the gateway is not ready";
  gateway.ready.store(1);
  EXPECT_TRUE(Eventually([&] { return state->finished.load(); }, kLongWait));
  EXPECT_TRUE(state->passed.load());
  EXPECT_TRUE(Eventually([&] { return gateway.threads.Count() == 0; }, kLongWait));
}

// The stop of the registry, or a stop signal before it (the run flag alone cleared, as the signal
// handler leaves it until the serve loop stops the registry): either ends the delay within a slice
// or so, and the thread does not go on as one still meant to run.
TEST_F(GatewayThreadConcurrency, StartupDelayHoldsAndAStopEndsItWithinASlice) {
  struct Case {
    const char* label;
    bool registryStops; // else the run flag alone is cleared
  };

  const Case cases[] = {
      {"the registry stops", true},
      {"a stop signal, the registry not yet stopped", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetRunning(true);
    GatewayServer& gateway = Build({"ThreadStartupDelay=30"});
    gateway.ready.store(1);
    auto state = std::make_shared<WaiterState>();
    ASSERT_EQ((new StartWaiter(&gateway, state))->Start(false), 1);
    ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == 1; }, kLongWait));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(state->finished.load()) << "30 seconds of delay";
    const auto stop = std::chrono::steady_clock::now();
    if (c.registryStops) {
      ASSERT_EQ(gateway.threads.StopAll(SharedString(), 3), 1);
    } else {
      SetRunning(false);
      ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == 0; }, kLongWait));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 1500ms) << "one slice is 100 ms";
    EXPECT_TRUE(state->finished.load());
    EXPECT_FALSE(state->passed.load()) << "stopped, not through";
  }
}

TEST_F(GatewayThreadConcurrency, StopEndsTheReadyWait) {
  GatewayServer& gateway = Build({});
  auto state = std::make_shared<WaiterState>();
  ASSERT_EQ((new StartWaiter(&gateway, state))->Start(false), 1);
  ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == 1; }, kLongWait));
  ASSERT_EQ(gateway.threads.StopAll(SharedString(), 3), 1);
  EXPECT_TRUE(state->finished.load());
  EXPECT_FALSE(state->passed.load());
}

TEST_F(GatewayThreadConcurrency, HousekeepingThreadRunsUntilStopped) {
  struct Case {
    int32_t connectionType;
    int32_t wantThreads;
  };

  // The housekeeping thread, the removal sync thread, the control file writers of both queue
  // managers and the internal mail server's connection manager, and the outbound scheduler with
  // the connection types that deliver to the Internet.
  const Case cases[] = {{0, 6}, {1, 5}, {2, 6}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectionType);
    std::filesystem::remove(Path("CONST-A.dat"));
    // Port 0: no SMTP listener (the listeners have their own tests).
    GatewayServer& gateway = Build({"SMTPInboundPort=0"});
    ASSERT_TRUE(gateway.StartWorkerThreads(c.connectionType));
    ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == c.wantThreads; }, kLongWait));
    // It serves requests while running.
    gateway.requests[kRequestStatusDump].store(1);
    EXPECT_TRUE(
        Eventually([&] { return std::filesystem::exists(Path("CONST-A.dat")); }, kLongWait));
    EXPECT_EQ(gateway.threads.StopAll(SharedString(), 30), 1);
    EXPECT_EQ(gateway.threads.Count(), 0);
  }
}

// A stop signal clears the run flag before the registry's stop asks each thread: the long-lived
// threads of a pass end on the run flag alone, instead of going round their loops (the
// housekeeping thread's ticks, the start-up waits) until the registry's stop reaches them.
TEST_F(GatewayThreadConcurrency, AStopSignalAloneEndsTheLongLivedThreads) {
  GatewayServer& gateway = Build({"SMTPInboundPort=0"});
  ASSERT_TRUE(gateway.StartWorkerThreads(0));
  ASSERT_TRUE(Eventually([&] { return gateway.threads.Count() == 6; }, kLongWait));
  gateway.ready.store(1);
  SetRunning(false);
  EXPECT_TRUE(Eventually([&] { return gateway.threads.Count() == 0; }, 10000ms))
      << gateway.threads.Count() << " threads go on";
  EXPECT_EQ(gateway.threads.StopAll(SharedString(), 30), 1);
}

} // namespace
} // namespace brask
