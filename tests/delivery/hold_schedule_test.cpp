// The schedule of a held queue against the schedule of the retry delay alone, second by second on
// a test clock: a next hop (the internal server at its registered 300 s, the smart host at its
// 1,800 s) goes away for a while, or comes and goes in cycles, while new mail comes every few
// seconds. The real queue manager holds and probes the queue as its delivery thread would have it
// (a round that meets the hop away fails as a whole and holds the queue; one that meets it up
// delivers every message due and every message that waited for the queue). Beside it runs the
// schedule of a queue held for the whole retry delay after each failed round (the build before
// the probes): no message may arrive later than there, and with the hop away 30 s and back 30 s
// no message waits longer than one probe interval.
#include "delivery/queue_manager.h"
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/mailformat/spool_home.h"

namespace brask {
namespace {

// When the next hop takes connections, by seconds since the start of the run.
using HopUp = std::function<bool(int64_t)>;

// The retry-delay schedule alone: after a round that failed, nothing of the queue is tried until
// the retry delay has passed; new mail is tried at once when the queue is not held.
class RetryDelayQueue {
public:
  explicit RetryDelayQueue(int64_t retry) : retry_(retry) {}

  void Add(int32_t message, int64_t now) { waiting_[message] = std::max(now, heldUntil_); }

  // One second's rounds; deliveredOut gets each delivered message with now.
  void Step(int64_t now, bool up, std::map<int32_t, int64_t>& deliveredOut) {
    if (now < heldUntil_ || waiting_.empty() ||
        std::none_of(waiting_.begin(), waiting_.end(),
                     [now](const auto& entry) { return entry.second <= now; })) {
      return;
    }
    if (up) {
      for (const auto& entry : waiting_) {
        deliveredOut[entry.first] = now;
      }
      waiting_.clear();
      return;
    }
    heldUntil_ = now + retry_;
    for (auto& entry : waiting_) {
      entry.second = std::max(entry.second, heldUntil_);
    }
  }

private:
  int64_t retry_;
  int64_t heldUntil_ = 0;
  std::map<int32_t, int64_t> waiting_; // message -> next try
};

class HoldScheduleTest : public SpoolHomeTest {
protected:
  struct Outcome {
    std::map<int32_t, int64_t> arrived;  // message -> when it came
    std::map<int32_t, int64_t> held;     // message -> delivered by the held queue
    std::map<int32_t, int64_t> retrying; // message -> delivered by the retry delay alone
  };

  // Runs both schedules for `seconds` with a new message every `every` seconds until mailUntil.
  Outcome Run(uint32_t retry, const HopUp& up, int64_t seconds, int64_t every, int64_t mailUntil) {
    FixedClock clock(CalendarDate::Of(2026, 3, 7), TimeOfDay::Of(12, 0, 0));
    ClockOverride useClock(clock);
    const StampSeconds start = StampSecondsNow();
    QueueManager manager;
    RetryDelayQueue before(retry);
    Outcome outcome;
    int32_t number = 0;
    for (int64_t now = 0; now < seconds; ++now) {
      if (now % every == 0 && now < mailUntil) {
        SpoolMessage message;
        message.priority = 3;
        message.nextTry = start + static_cast<StampSeconds>(now);
        message.expiry = start + 7 * 86400;
        message.recipients.Append(EnvelopeRecipient(SharedString("r@internal.test")));
        const int32_t id = manager.AddToQueue(message, SharedString("exch-3-"));
        before.Add(++number, now);
        numbers_[id] = number;
        outcome.arrived[number] = now;
      }
      const bool hopUp = up(now);
      before.Step(now, hopUp, outcome.retrying);
      int32_t key = 0;
      for (int rounds = 0; rounds < 3 && manager.NextDueQueue(key); ++rounds) {
        Round(manager, key, hopUp, retry, now, outcome.held);
      }
      clock.Advance(1);
    }
    return outcome;
  }

  // One round of the queue's delivery thread, taking no time.
  void Round(QueueManager& manager, int32_t key, bool up, uint32_t retry, int64_t now,
             std::map<int32_t, int64_t>& deliveredOut) {
    manager.SetQueueRunning(key, 1);
    if (up) {
      manager.ReleaseQueue(key);
      SpoolMessage message;
      int32_t after = 0;
      int32_t passed = 0;
      while (
          manager.TakeMessageAfter(key, after, QueueManager::MessagePick::kDue, message, &passed)) {
        deliveredOut[numbers_.at(message.queueMessageId)] = now;
        manager.RemoveMessage(key, message.queueMessageId, true, false);
        after = passed;
      }
    } else {
      manager.RecordQueueResult(key, 10061, SharedString(), StringArray(), retry);
      manager.HoldQueue(key, retry);
    }
    manager.SetQueueRunning(key, 0);
  }

  std::map<int32_t, int32_t> numbers_; // queue message id -> message number
};

struct Disturbance {
  std::string label;
  int64_t down; // seconds away (an outage), or in each cycle
  int64_t up;   // seconds back in each cycle; 0 for a single outage
};

TEST_F(HoldScheduleTest, NoMessageLaterThanWithTheRetryDelayAlone) {
  const std::vector<Disturbance> disturbances = {
      {"outage of 30 s", 30, 0},      {"outage of 1 min", 60, 0},
      {"outage of 4.5 min", 270, 0},  {"outage of 7.5 min", 450, 0},
      {"outage of 10 min", 600, 0},   {"10 s up, 50 s down", 50, 10},
      {"30 s up, 30 s down", 30, 30}, {"60 s up, 60 s down", 60, 60},
  };
  constexpr int64_t kBegin = 120;    // the hop goes away this long after the start
  constexpr int64_t kCycling = 1800; // cycles last this long
  for (const uint32_t retry : {300U, 1800U}) {
    for (const Disturbance& disturbance : disturbances) {
      // Phases of the disturbance against the new mail (every 4 s) and the probes.
      for (const int64_t phase : {0, 1, 2, 3, 7, 13, 29}) {
        SCOPED_TRACE(disturbance.label + ", retry " + std::to_string(retry) + " s, phase " +
                     std::to_string(phase));
        const int64_t begin = kBegin + phase;
        const int64_t end = disturbance.up == 0 ? begin + disturbance.down : begin + kCycling;
        const HopUp up = [&](int64_t now) {
          if (now < begin || now >= end) {
            return true;
          }
          if (disturbance.up == 0) {
            return false;
          }
          return (now - begin) % (disturbance.down + disturbance.up) >= disturbance.down;
        };
        numbers_.clear();
        const Outcome outcome = Run(retry, up, end + 3 * retry, 4, end + 60);
        ASSERT_EQ(outcome.retrying.size(), outcome.arrived.size());
        ASSERT_EQ(outcome.held.size(), outcome.arrived.size()) << "a message never delivered";
        int64_t longest = 0;
        int later = 0;
        for (const auto& [message, arrived] : outcome.arrived) {
          const int64_t held = outcome.held.at(message);
          const int64_t retrying = outcome.retrying.at(message);
          if (held > retrying && later++ < 3) {
            ADD_FAILURE() << "message " << message << " came at " << arrived << ", delivered at "
                          << held << " against " << retrying << " with the retry delay alone";
          }
          longest = std::max(longest, held - arrived);
        }
        EXPECT_EQ(later, 0);
        if (disturbance.up == 30 && disturbance.down == 30) {
          EXPECT_LE(longest, static_cast<int64_t>(QueueManager::kProbeSeconds));
        }
      }
    }
  }
}

} // namespace
} // namespace brask
