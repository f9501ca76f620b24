// The outbound scheduler on real threads: delivery while the disk is full, the connection maximum
// and the per-host limit against a receiver that never greets, ETRN on its timetable and with every
// outbound connection, the dial-up timetable over a scripted link layer under the test's
// FixedClock, and the release of the dial-up link after its keep-open time.
#include "gateway/gateway_counters.h"
#include "net/dial_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outbound_delivery_fixture.h"
#include "tests/foundation/cannot_run.h"
#include "tests/net/peer_program.h"
#include "tests/net/scripted_link_layer.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

class OutboundSchedulerConcurrency : public OutboundDeliveryTest {
protected:
  void TearDown() override {
    if (gateway_ != nullptr) {
      EXPECT_EQ(gateway_->threads.StopAll(SharedString(), 30), 1);
    }
    SetDialUpLinkLayerOpener(nullptr);
    OutboundDeliveryTest::TearDown();
  }

  void StartScheduler(GatewayServer& gateway) {
    gateway.ready.store(1);
    auto* scheduler = new OutboundScheduler(&gateway);
    ASSERT_EQ(scheduler->Start(true), 1);
  }

  // The largest count of running outbound delivery threads seen in the time given.
  uint32_t MostRunning(GatewayServer& gateway, std::chrono::milliseconds time) {
    uint32_t most = 0;
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      most = std::max(most, gateway.counters[kConnectionsInternetCounter].load());
      std::this_thread::sleep_for(5ms);
    }
    return most;
  }

  LinkScript script_; // outlives the gateway's dial-up object
};

// While the disk is full the listeners refuse mail, but the Internet queues are delivered: each
// message delivered leaves the spool.
TEST_F(OutboundSchedulerConcurrency, FullDiskHoldsNoDeliveryBack) {
  ScriptServer smartHost(R"({"replies":{}})");
  GatewayServer& gateway =
      PrepareOutbound({"ThreadStartupDelay=0", "OutboundSMTPSendTyp=0", "SmartHost=127.0.0.1",
                       "SmartHostPort=" + std::to_string(smartHost.Port())});
  QueueInternet("MSG00131", {"r0@remote.test"});
  QueueInternet("MSG00132", {"r1@other.test"});
  gateway.diskFull.store(1);
  StartScheduler(gateway);

  EXPECT_TRUE(Eventually([&] { return InternetQueued().empty(); }, kLongWait));
  EXPECT_EQ(CountLinesHolding(sink_.Lines(), "Suspending thread because the disk is full"), 0u);
  size_t transfers = 0;
  for (const std::string& command : CommandTexts(smartHost.Commands())) {
    transfers += command == "DATA" ? 1 : 0;
  }
  EXPECT_EQ(transfers, 2u);
}

TEST_F(OutboundSchedulerConcurrency, ConnectionMaximumHoldsTheOtherQueuesBack) {
  const HeldLoopbackPort silent(HeldLoopbackPort::kSilent);
  ASSERT_GT(silent.Port(), 0);
  const std::string port = std::to_string(silent.Port());
  GatewayServer& gateway =
      PrepareOutbound({"OutboundSMTPMaxConnections=2", "OutboundSMTPTimeout_COMMAND=1",
                       "ThreadStartupDelay=0", "SMTPStaticRoute=d.test:127.0.0.1:" + port});
  // One route target: a queue per priority.
  for (int priority = 1; priority <= 5; ++priority) {
    QueueInternet("MSG0010" + std::to_string(priority), {"r0@d.test"}, "sender@example.org",
                  priority);
  }
  ASSERT_EQ(InternetQueueKeys().size(), 5u);
  StartScheduler(gateway);

  // Two threads come up however slowly the machine runs, and a third never joins them.
  uint32_t most = 0;
  EXPECT_TRUE(Eventually(
      [&] {
        most = std::max(most, gateway.counters[kConnectionsInternetCounter].load());
        return most >= 2;
      },
      kLongWait));
  most = std::max(most, MostRunning(gateway, 1500ms));
  EXPECT_EQ(most, 2u);
  EXPECT_EQ(gateway.threads.StopAll(SharedString(), 30), 1);
  EXPECT_EQ(gateway.counters[kConnectionsInternetCounter].load(), 0u);
  EXPECT_EQ(LinesWith("SMTP outbound connection manager started").size(), 1u);
  EXPECT_EQ(LinesWith("SMTP outbound connection manager stopped").size(), 1u);
}

// Three queues for the same host, at most two connections to one host: the queue that comes third
// is put back by the pause of its priority (30, 60 or 120 seconds for priority 1, 2 or 3).
TEST_F(OutboundSchedulerConcurrency, PerHostLimitReschedulesTheThirdQueue) {
  const HeldLoopbackPort silent(HeldLoopbackPort::kSilent);
  const std::string port = std::to_string(silent.Port());
  GatewayServer& gateway =
      PrepareOutbound({"OutboundSMTPConcurrentConnections=2", "OutboundSMTPTimeout_COMMAND=2",
                       "ThreadStartupDelay=0", "SMTPStaticRoute=*.test:127.0.0.1:" + port});
  // One route target: a queue per priority, all three at the same host.
  QueueInternet("MSG00111", {"r0@a.test"}, "sender@example.org", 1);
  QueueInternet("MSG00112", {"r0@b.test"}, "sender@example.org", 2);
  QueueInternet("MSG00113", {"r0@c.test"}, "sender@example.org", 3);
  const StampSeconds start = Now();
  StartScheduler(gateway);

  ASSERT_TRUE(Eventually(
      [&] { return !LinesWith("Rescheduling due a running connection with 127.0.0.1").empty(); },
      kLongWait));
  EXPECT_EQ(LinesWith("Rescheduling due a running connection with 127.0.0.1").size(), 1u);
  // The line is logged just before the queue's new time is stored.
  EXPECT_TRUE(Eventually(
      [&] {
        const std::vector<SpoolMessage> queued = InternetQueued();
        return std::any_of(queued.begin(), queued.end(), [](const SpoolMessage& message) {
          return message.lastStatus == kStatusRescheduled;
        });
      },
      kLongWait));
  size_t rescheduled = 0;
  for (const SpoolMessage& message : InternetQueued()) {
    if (message.lastStatus == kStatusRescheduled) {
      ++rescheduled;
      const StampSeconds pause[] = {30, 60, 120};
      ASSERT_GE(message.priority, 1);
      ASSERT_LE(message.priority, 3);
      EXPECT_EQ(message.nextTry, start + pause[message.priority - 1]);
    }
  }
  EXPECT_EQ(rescheduled, 1u);
}

// ETRN on its own timetable (once per period while nothing is queued) and right after the link
// is opened by every delivery thread.
TEST_F(OutboundSchedulerConcurrency, EtrnByTimetableAndWithEveryConnection) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  auto etrnCount = [&exim] {
    size_t count = 0;
    for (const std::string& command : exim.LoggedCommands()) {
      count += command.rfind("ETRN example.net", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  const std::string port = std::to_string(exim.Port());
  {
    SCOPED_TRACE("timetable");
    GatewayServer& gateway =
        PrepareOutbound({"ETRN=1", "ETRNHost=127.0.0.1", "SMTPOutboundPort=" + port,
                         "ETRNList=example.net", "ETRNEvery=60", "ThreadStartupDelay=0"});
    StartScheduler(gateway);
    EXPECT_TRUE(Eventually([&] { return etrnCount() == 1; }, kLongWait));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(etrnCount(), 1u) << "not due again within the hour";
    clock_.Advance(3600);
    EXPECT_TRUE(Eventually([&] { return etrnCount() == 2; }, kLongWait));
    EXPECT_EQ(gateway.threads.StopAll(SharedString(), 30), 1);
  }
  {
    SCOPED_TRACE("with every outbound connection");
    GatewayServer& gateway = PrepareOutbound(
        {"ETRN=1", "ETRNAtEveryOutboundSMTP=1", "ETRNHost=127.0.0.1", "SMTPOutboundPort=" + port,
         "ETRNList=example.net", "ETRNStart=00:00", "ETRNStop=00:01", "ThreadStartupDelay=0",
         "OutboundSMTPSendTyp=0", "SmartHost=127.0.0.1", "SmartHostPort=" + port});
    QueueInternet("MSG00121", {"r0@remote.test"});
    StartScheduler(gateway);
    // Outside the ETRN window the connection itself asks.
    EXPECT_TRUE(Eventually([&] { return etrnCount() == 3; }, kLongWait));
    EXPECT_TRUE(Eventually([&] { return InternetQueued().empty(); }, kLongWait));
    EXPECT_EQ(exim.Mail("r0"), UnixLines(MessageText("MSG00121")));
  }
}

// The ETRN timetable's days (an upper-case X marks a day, Sunday first) and window (the stop
// minute is not in it).
TEST_F(OutboundSchedulerConcurrency, EtrnDaysAndWindow) {
  EximServer exim;
  if (!exim.Available()) {
    BRASK_CANNOT_RUN(kNeedsTool) << "exim4 needs root and its own configuration";
  }
  auto etrnCount = [&exim] {
    size_t count = 0;
    for (const std::string& command : exim.LoggedCommands()) {
      count += command.rfind("ETRN example.net", 0) == 0 ? 1 : 0;
    }
    return count;
  };

  struct Case {
    const char* label;
    const char* days;
    CalendarDate date; // 2026-03-14 is a Saturday
    TimeOfDay time;
    bool wantEtrn;
  };

  const Case cases[] = {
      {"every day", "XXXXXXX", CalendarDate::Of(2026, 3, 14), TimeOfDay::Of(12, 0, 0), true},
      {"weekdays only, on a Saturday", "-XXXXX-", CalendarDate::Of(2026, 3, 14),
       TimeOfDay::Of(12, 0, 0), false},
      {"weekdays only, on a Monday", "-XXXXX-", CalendarDate::Of(2026, 3, 16),
       TimeOfDay::Of(12, 0, 0), true},
      {"lower-case x marks no day", "xxxxxxx", CalendarDate::Of(2026, 3, 16),
       TimeOfDay::Of(12, 0, 0), false},
      {"the stop minute 23:59 is outside", "XXXXXXX", CalendarDate::Of(2026, 3, 16),
       TimeOfDay::Of(23, 59, 30), false},
      {"the minute before it is inside", "XXXXXXX", CalendarDate::Of(2026, 3, 16),
       TimeOfDay::Of(23, 58, 59), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clock_.SetLocal(c.date, c.time);
    GatewayServer& gateway = PrepareOutbound(
        {"ETRN=1", "ETRNHost=127.0.0.1", "SMTPOutboundPort=" + std::to_string(exim.Port()),
         "ETRNList=example.net", "ETRNDays=" + std::string(c.days), "ThreadStartupDelay=0"});
    const size_t before = etrnCount();
    StartScheduler(gateway);
    if (c.wantEtrn) {
      EXPECT_TRUE(Eventually([&] { return etrnCount() == before + 1; }, kLongWait));
    } else {
      std::this_thread::sleep_for(700ms);
      EXPECT_EQ(etrnCount(), before);
    }
    EXPECT_EQ(gateway.threads.StopAll(SharedString(), 30), 1);
  }
}

// With a dial-up connection that is down, due queues start a delivery thread only when the
// dial-up timetable is due ("DialUpOutboundEvery" 15 minutes here).
TEST_F(OutboundSchedulerConcurrency, DialUpTimetableGatesTheDeliveryThreads) {
  LinkScript& script = script_;
  script.dialCode = kStatusDialUpCommand; // every dial fails: the queue stays due
  SetDialUpLinkLayerOpener([&script] { return std::make_unique<ScriptedLinkLayer>(script); });
  const HeldLoopbackPort silent(HeldLoopbackPort::kSilent);
  GatewayServer& gateway =
      PrepareOutbound({"DialUpOutbound=1", "DialUpOutboundPhoneBook=office",
                       "DialUpOutboundEvery=15", "ThreadStartupDelay=0",
                       "SMTPStaticRoute=d.test:127.0.0.1:" + std::to_string(silent.Port())});
  ASSERT_NE(gateway.dialUp, nullptr);
  QueueInternet("MSG00131", {"r0@d.test"});
  // The script is written under the dial-up object's lock.
  auto dials = [&] {
    LockGuard guard(*gateway.dialUp);
    return script.dials;
  };
  StartScheduler(gateway);

  EXPECT_TRUE(Eventually([&] { return dials() == 1; }, kLongWait));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(dials(), 1) << "the timetable ran a minute ago";
  ASSERT_EQ(InternetQueued().size(), 1u);
  EXPECT_EQ(InternetQueued().front().attempts, 0u) << "a failed dial touches no message";
  clock_.Advance(15 * 60);
  EXPECT_TRUE(Eventually([&] { return dials() == 2; }, kLongWait));
}

TEST_F(OutboundSchedulerConcurrency, DialUpReleaseAfterKeepOpen) {
  LinkScript& script = script_;
  SetDialUpLinkLayerOpener([&script] { return std::make_unique<ScriptedLinkLayer>(script); });
  {
    SCOPED_TRACE("no dial-up connection");
    GatewayServer& gateway = PrepareOutbound({});
    DialUpUse use;
    EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(use, 3), 0);
    EXPECT_TRUE(LinesWith("Dial-up").empty());
  }
  {
    SCOPED_TRACE("two users: the last one hangs up");
    GatewayServer& gateway =
        PrepareOutbound({"DialUpOutbound=1", "DialUpOutboundPhoneBook=office"});
    DialUpUse first;
    DialUpUse second;
    ASSERT_EQ(gateway.OpenOutboundLink(first, 3, false), 0);
    ASSERT_EQ(gateway.OpenOutboundLink(second, 4, false), 0);
    EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(first, 3), 0);
    EXPECT_EQ(LinesWith("0003: Leaving existing Dial-up connection").size(), 1u);
    EXPECT_EQ(gateway.IsDialUpConnected(), 1u);
    EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(second, 4), 0);
    EXPECT_EQ(LinesWith("0004: Dial-up connection closed").size(), 1u);
    EXPECT_EQ(gateway.IsDialUpConnected(), 0u);
    EXPECT_EQ(script.hangUps, 1);
  }
  {
    SCOPED_TRACE("a stop ends the keep-open wait");
    GatewayServer& gateway = PrepareOutbound(
        {"DialUpOutbound=1", "DialUpOutboundPhoneBook=office", "DialUpOutboundKeepOpen=600"});
    DialUpUse use;
    ASSERT_EQ(gateway.OpenOutboundLink(use, 5, false), 0);
    std::atomic<bool> returned{false};
    std::thread closer([&] {
      EXPECT_EQ(gateway.CloseDialUpAfterKeepOpen(use, 5), 0);
      returned.store(true);
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned.load()) << "the line is kept open";
    SetRunning(false);
    EXPECT_TRUE(Eventually([&] { return returned.load(); }, kLongWait));
    closer.join();
    SetRunning(true);
    EXPECT_EQ(gateway.IsDialUpConnected(), 0u);
  }
}

} // namespace
} // namespace brask
